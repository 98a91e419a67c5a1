// The plug-in under the player's two threads. GSPlayer's interface thread calls Seek,
// under the player's own lock, for every seek and for every Stop (a Seek(0)); meanwhile
// its player thread calls StartDecode at the first play after an open and StopDecode at
// the end of a stream, outside that lock. Each trial here opens the file and releases
// both threads at once, so that their calls overlap as closely as the machine allows:
// - the first start: Seek(t) beside StartDecode, in either order, must play from t;
// - the end of a stream: Seek(0) beside StopDecode, then playback and seeks beside each
//   other, must leave nothing freed twice (the asan build runs this too).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/module_writer.h"
#include "support/plugin_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr std::uint32_t kBlock = 4096;
constexpr std::int32_t kSoughtMs = 1500;
constexpr int kTrials = 3000;

// Two threads that each run their part of a step when the test releases them together,
// spinning until then so that neither is still waking up when the other starts.
class TwoThreads {
 public:
  TwoThreads() : ui_([this] { Loop(0); }), player_([this] { Loop(1); }) {}
  ~TwoThreads() {
    Run(nullptr, nullptr);
    ui_.join();
    player_.join();
  }
  // Runs ui on the interface thread and player on the player thread, at the same moment,
  // and returns when both are done; null parts end the threads.
  void Run(void (*ui)(const PluginDescriptor&), void (*player)(const PluginDescriptor&)) {
    parts_[0] = ui;
    parts_[1] = player;
    done_.store(0);
    step_.fetch_add(1);
    while (done_.load() != 2) std::this_thread::yield();
  }
  void Bind(const PluginDescriptor* slots) { slots_ = slots; }

 private:
  void Loop(int which) {
    for (int seen = 0;;) {
      while (step_.load() == seen) {
      }
      seen = step_.load();
      auto part = parts_[which];
      if (!part) {
        done_.fetch_add(1);
        return;
      }
      part(*slots_);
      done_.fetch_add(1);
    }
  }

  const PluginDescriptor* slots_ = nullptr;
  void (*parts_[2])(const PluginDescriptor&) = {nullptr, nullptr};
  std::atomic<int> step_{0};
  std::atomic<int> done_{0};
  std::thread ui_;
  std::thread player_;
};

// The player's own lock, which its interface thread holds around every Seek.
std::mutex playerLock;

void SeekToTheSoughtTime(const PluginDescriptor& d) {
  const std::lock_guard<std::mutex> lock(playerLock);
  d.Seek(kSoughtMs);
}

void Stop(const PluginDescriptor& d) {
  const std::lock_guard<std::mutex> lock(playerLock);
  d.Seek(0);
}

void SeekAround(const PluginDescriptor& d) {
  for (std::int32_t ms : {250, 2000, 0, 900}) {
    const std::lock_guard<std::mutex> lock(playerLock);
    d.Seek(ms);
  }
}

void Start(const PluginDescriptor& d) { d.StartDecode(); }
void EndOfStream(const PluginDescriptor& d) { d.StopDecode(); }

void PlayAFewBlocks(const PluginDescriptor& d) {
  std::vector<unsigned char> pcm(kBlock);
  d.StartDecode();
  for (int n = 0; n < 4; ++n) {
    WaveBlock block{pcm.data(), kBlock, 0};
    d.Decode(&block);
  }
  d.StopDecode();
}

std::vector<unsigned char> FirstBlock(const PluginDescriptor& d) {
  std::vector<unsigned char> pcm(kBlock);
  WaveBlock block{pcm.data(), kBlock, 0};
  if (d.Decode(&block) != 0) pcm.clear();
  return pcm;
}

TEST_F(PluginTest, SurvivesThePlayersTwoThreads) {
  ModuleRecipe recipe = OneSecond(ModuleFormat::It);
  recipe.orders = 3;  // 3 s, and every 100 ms of it unlike the one before
  const std::string path = ScratchDir() + "/threads.it";
  ASSERT_TRUE(WriteModuleFile(path, recipe));
  const auto wide = U16(path);
  const PluginDescriptor& d = slots();
  FileInfo info;

  // What the first block must hold when playback starts at the sought time, and at 0.
  ASSERT_EQ(d.OpenFile(wide.c_str(), &info), 1);
  ASSERT_EQ(d.Seek(kSoughtMs), kSoughtMs);
  ASSERT_EQ(d.StartDecode(), 1);
  const std::vector<unsigned char> sought = FirstBlock(d);
  ASSERT_EQ(d.StartDecode(), 1);
  ASSERT_NE(FirstBlock(d), sought);
  d.CloseFile();

  TwoThreads threads;
  threads.Bind(&d);
  int lostSeeks = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    ASSERT_EQ(d.OpenFile(wide.c_str(), &info), 1);
    threads.Run(SeekToTheSoughtTime, Start);
    if (FirstBlock(d) != sought) ++lostSeeks;
    threads.Run(Stop, EndOfStream);
    threads.Run(SeekAround, PlayAFewBlocks);
    d.StopDecode();
    d.CloseFile();
  }
  std::printf("%d trials, %d seeks lost\n", kTrials, lostSeeks);
  EXPECT_EQ(lostSeeks, 0) << "of " << kTrials << " trials";
}

}  // namespace
}  // namespace trelkin
