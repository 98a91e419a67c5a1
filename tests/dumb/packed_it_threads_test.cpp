// DUMB's IT reader on two threads at once, without the plug-in's lock: a player may read
// a playlist's titles on one thread while it loads the song to play on another, and a
// host other than ours may call DUMB that way. Packed samples are where the reader used
// to share its decompressor's block between loads (the asan build shows any slip).

#include <dumb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/module_writer.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr int kLoads = 5000;

// Loads the file again and again, after the other thread is ready; the loads that failed.
int LoadRepeatedly(const std::string& path, std::atomic<int>& ready) {
  ready.fetch_add(1);
  while (ready.load() < 2) {
  }
  int failed = 0;
  for (int i = 0; i < kLoads; ++i) {
    DUH* module = dumb_load_it_quick(path.c_str());
    if (!module) ++failed;
    unload_duh(module);
  }
  return failed;
}

TEST(PackedItOnTwoThreads, EachLoadKeepsItsOwnDecompressor) {
  dumb_register_stdfiles();
  ModuleRecipe eight = OneSecond(ModuleFormat::It);
  eight.fault = Fault::ItPackedWidthZero;
  ModuleRecipe sixteen = OneSecond(ModuleFormat::It);
  sixteen.fault = Fault::ItPacked16WidthTooWide;
  const std::string dir = ScratchDir();
  const std::string paths[] = {dir + "/packed8.it", dir + "/packed16.it"};
  ASSERT_TRUE(WriteModuleFile(paths[0], eight));
  ASSERT_TRUE(WriteModuleFile(paths[1], sixteen));

  std::atomic<int> ready{0};
  int failed[2] = {0, 0};
  std::thread first([&] { failed[0] = LoadRepeatedly(paths[0], ready); });
  std::thread second([&] { failed[1] = LoadRepeatedly(paths[1], ready); });
  first.join();
  second.join();
  EXPECT_EQ(failed[0], 0);
  EXPECT_EQ(failed[1], 0);
  dumb_exit();
}

}  // namespace
}  // namespace trelkin
