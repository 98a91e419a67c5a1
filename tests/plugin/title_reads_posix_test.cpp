// Title reads beside playback, through trelkin-held.so (held_module_file_posix.cpp): the
// player reads playlist titles on its interface thread while its player thread decodes.
// A title read held in the middle of DUMB's reader must hold up none of Decode, Seek and
// GetTag, and one that fails must leave the playing module alone. No clock is read: were
// the title read to take the plug-in's lock, the playback calls here would wait on it for
// ever, and the test would fail on CTest's timeout.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "support/module_writer.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

constexpr std::uint32_t kBlock = 16384;

class TitleReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const auto held = std::filesystem::path(host::DefaultPluginPath()).parent_path() / "trelkin-held.so";
    host_ = host::PluginHost::Load(held.string(), &error);
    ASSERT_NE(host_, nullptr) << error;
    store_ = UsePrivateStore();
    slots().Init();
    ModuleRecipe song = OneSecond(ModuleFormat::It);
    song.title = "Playing";
    song.orders = 3;  // every 100 ms unlike the one before
    dir_ = ScratchDir();
    playing_ = U16(dir_ + "/playing.it");
    ASSERT_TRUE(WriteModuleFile(dir_ + "/playing.it", song));
  }
  void TearDown() override {
    if (host_) slots().Quit();
  }
  const PluginDescriptor& slots() const { return host_->slots(); }

  // What the player's calls give, in order: two blocks, a seek, a block, the title.
  struct Playback {
    std::vector<unsigned char> pcm;
    std::int32_t reached = -1;
    std::basic_string<Utf16Char> title;
    bool operator==(const Playback& o) const { return pcm == o.pcm && reached == o.reached && title == o.title; }
  };
  void Decode(Playback& p) {
    std::vector<unsigned char> block(kBlock);
    WaveBlock wave{block.data(), kBlock, 0};
    ASSERT_EQ(slots().Decode(&wave), 0);
    p.pcm.insert(p.pcm.end(), block.begin(), block.begin() + wave.recorded);
  }
  Playback PlayOn() {
    Playback p;
    Decode(p);
    Decode(p);
    p.reached = slots().Seek(1500);
    Decode(p);
    TagRecord tag{};
    if (slots().GetTag(&tag) == 1) p.title = tag.text[0];
    return p;
  }
  Playback PlayFromTheStart() {
    FileInfo info;
    EXPECT_EQ(slots().OpenFile(playing_.c_str(), &info), 1);
    EXPECT_EQ(slots().StartDecode(), 1);
    return PlayOn();
  }

  std::unique_ptr<host::PluginHost> host_;
  std::string store_;
  std::string dir_;
  std::basic_string<Utf16Char> playing_;
};

TEST_F(TitleReadsTest, AHeldTitleReadHoldsUpNoPlayback) {
  const Playback alone = PlayFromTheStart();
  ASSERT_EQ(alone.reached, 1500);
  ASSERT_EQ(alone.title, U16("Playing"));

  ModuleRecipe listed = OneSecond(ModuleFormat::Xm);
  listed.title = "Listed";
  const std::string path = dir_ + "/listed.held.xm";
  ASSERT_TRUE(WriteModuleFile(path, listed));
  const std::string gate = path + ".gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);

  FileInfo info;
  ASSERT_EQ(slots().OpenFile(playing_.c_str(), &info), 1);
  ASSERT_EQ(slots().StartDecode(), 1);
  TagRecord listedTag{};
  int listedResult = -1;
  std::thread interface([&] { listedResult = slots().GetFileTag(U16(path).c_str(), &listedTag); });
  // Returns once the title read is inside DUMB's reader, where it waits for our byte.
  const int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Playback beside = PlayOn();
  ASSERT_EQ(write(fd, "x", 1), 1);
  close(fd);
  interface.join();

  EXPECT_TRUE(beside == alone);
  EXPECT_EQ(listedResult, 1);
  EXPECT_EQ(std::basic_string<Utf16Char>(listedTag.text[0]), U16("Listed"));
}

TEST_F(TitleReadsTest, AFailedTitleReadLeavesThePlayingModule) {
  const Playback alone = PlayFromTheStart();
  FileInfo info;
  ASSERT_EQ(slots().OpenFile(playing_.c_str(), &info), 1);
  ASSERT_EQ(slots().StartDecode(), 1);
  TagRecord tag{};
  EXPECT_EQ(slots().GetFileTag(U16(dir_ + "/listed.throws.xm").c_str(), &tag), 0);
  EXPECT_TRUE(PlayOn() == alone);
}

}  // namespace
}  // namespace trelkin
