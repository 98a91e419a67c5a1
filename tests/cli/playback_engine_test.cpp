// play's engine against a sound card of the test's own, whose clock is the test's: it
// plays only the frames the test tells it to, taking from the card's ring what keeps
// its own hold full, as a device's callback does. Nothing here depends on how fast the
// machine is: what is held is counted in frames.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "clip_report.h"
#include "decode_loop.h"
#include "fed_card.h"
#include "keyboard.h"
#include "module_path.h"
#include "playback.h"
#include "plugin_host.h"
#include "session.h"
#include "support/module_writer.h"
#include "support/test_env.h"
#include "text_convert.h"

namespace trelkin::testing {
namespace {

using host::Key;

// The device holds this much, as a real one does its latency: 50 ms.
constexpr std::uint32_t kHeldFrames = 2205;
constexpr std::size_t kFrameBytes = 4;  // the fixtures' 16-bit stereo

class TestCard final : public host::CardDevice {
 public:
  bool Start(host::PcmRing& ring, std::string* /*error*/) override {
    ring_ = &ring;
    return true;
  }
  void Pause(bool /*paused*/) override {}
  bool PlayOut(std::string* /*error*/) override { return true; }
  std::uint32_t latencyFrames() const override { return kHeldFrames; }

  // The clock moves on by so many frames, a period at a time: the oldest frames held
  // are played, and the hold is topped up from the ring after each period (waiting for
  // the decoder, as a callback briefly does), so that it is full when the clock stops.
  // Only the test's thread calls it, after the card has started.
  void Advance(std::uint32_t frames) {
    while (ring_.load() == nullptr) std::this_thread::yield();
    constexpr std::uint32_t kPeriod = 256;
    TopUp();
    for (std::uint32_t done = 0; done < frames;) {
      const std::uint32_t n = std::min(kPeriod, frames - done);
      played += held_.substr(0, n * kFrameBytes);
      held_.erase(0, n * kFrameBytes);
      done += n;
      TopUp();
    }
  }

  std::string played;

 private:
  void TopUp() {
    const std::size_t want = kHeldFrames * kFrameBytes - held_.size();
    std::string taken(want, '\0');
    taken.resize(ring_.load()->Take(reinterpret_cast<unsigned char*>(&taken[0]), want, 60000));
    held_ += taken;
  }

  std::atomic<host::PcmRing*> ring_{nullptr};
  std::string held_;  // taken from the ring, not yet played
};

class ScriptedKeys final : public host::KeySource {
 public:
  Key Read() override { return next_.exchange(Key::None); }
  void Press(Key key) { next_.store(key); }

 private:
  std::atomic<Key> next_{Key::None};
};

class PlaybackEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    plugin_ = host::PluginHost::Load(host::DefaultPluginPath(), &error);
    ASSERT_NE(plugin_, nullptr) << error;
    UsePrivateStore();
    song_ = {ScratchDir() + "/song.xm", std::nullopt};
    song_.wide = host::Utf8ToUtf16(song_.text);
    ASSERT_TRUE(WriteModuleFile(song_.text, OneSecond(ModuleFormat::Xm)));
  }

  // The song as render has it: every block in turn, from the start.
  std::string Linear(const host::Session& session) {
    host::Playback playback(session);
    EXPECT_TRUE(playback.Open(song_));
    EXPECT_TRUE(playback.Start());
    std::string pcm;
    std::string block(host::PlayerBlock(playback.layout()), '\0');
    for (bool ended = false;;) {
      WaveBlock wave = {reinterpret_cast<unsigned char*>(&block[0]), static_cast<std::uint32_t>(block.size()), 0};
      EXPECT_EQ(playback.Decode(wave, &ended), "");
      if (ended) break;
      pcm.append(block, 0, wave.recorded);
    }
    return pcm;
  }

  std::unique_ptr<host::PluginHost> plugin_;
  host::PathArgument song_;
};

// A seek back is heard after exactly what the device held: nothing of the blocks the
// decoder had run ahead with (four of the player's, 16384 frames) plays after the key.
TEST_F(PlaybackEngine, ASeekIsHeardAfterTheDevicesHoldOnly) {
  host::Session session(plugin_->slots());
  const std::string linear = Linear(session);
  ASSERT_GT(linear.size(), 20000 * kFrameBytes);

  auto device = std::make_unique<TestCard>();
  TestCard& card = *device;
  host::FedCard fed({2, 44100, 16}, std::move(device));
  ScriptedKeys keys;
  host::LoopEnd end = host::LoopEnd::Failed;
  {
    host::Playback playback(session);
    ASSERT_TRUE(playback.Open(song_));
    ASSERT_TRUE(playback.Start());
    host::LoopOptions options;
    options.verbosity = host::Verbosity::Quiet;
    host::SampleCounts counts;
    std::thread loop([&] { end = host::RunDecodeLoop(playback, fed, options, &keys, &counts); });

    constexpr std::uint32_t kBefore = 8820;  // 0.2 s
    card.Advance(kBefore);
    const std::uint64_t drops = fed.ring().drops();
    keys.Press(Key::Back);  // 10 s back from 0.2 s: the start
    fed.ring().WaitForDrop(drops);
    constexpr std::uint32_t kAfter = 4410;
    card.Advance(kHeldFrames + kAfter);
    keys.Press(Key::Quit);
    loop.join();
  }
  EXPECT_EQ(end, host::LoopEnd::Quit);
  const std::size_t key = 8820 * kFrameBytes;
  const std::size_t held = kHeldFrames * kFrameBytes;
  ASSERT_EQ(card.played.size(), key + held + 4410 * kFrameBytes);
  // Up to the key, and the device's hold after it, the song as it was going on.
  EXPECT_TRUE(card.played.compare(0, key + held, linear, 0, key + held) == 0);
  // Then at once the song from its start again.
  EXPECT_TRUE(card.played.compare(key + held, std::string::npos, linear, 0, 4410 * kFrameBytes) == 0);
}

// A quit is taken while the device takes nothing at all: the decoder, a full ring
// ahead, is stuck on no write, and decodes no block more after the key.
TEST_F(PlaybackEngine, AQuitEndsItWhileTheCardIsFull) {
  host::Session session(plugin_->slots());
  auto device = std::make_unique<TestCard>();
  TestCard& card = *device;
  host::FedCard fed({2, 44100, 16}, std::move(device));
  ScriptedKeys keys;
  host::Playback playback(session);
  ASSERT_TRUE(playback.Open(song_));
  ASSERT_TRUE(playback.Start());
  host::LoopOptions options;
  options.verbosity = host::Verbosity::Quiet;
  host::LoopEnd end = host::LoopEnd::Failed;
  host::SampleCounts counts;
  std::thread loop([&] { end = host::RunDecodeLoop(playback, fed, options, &keys, &counts); });
  while (fed.ring().Queued() < fed.ring().capacity()) std::this_thread::yield();
  const std::uint64_t pushed = fed.ring().pushed();
  keys.Press(Key::Quit);
  loop.join();
  EXPECT_EQ(end, host::LoopEnd::Quit);
  EXPECT_EQ(pushed, fed.ring().capacity());
  EXPECT_EQ(fed.ring().pushed(), pushed);
  EXPECT_TRUE(card.played.empty());
}

// The clipping note names only the files where more than one sample in 10,000 was at
// full scale, once for the run, and nothing when there are none.
TEST(ClipReport, NamesTheFilesWorthAWord) {
  host::ClipReport none;
  none.Add("quiet.xm", 0, 88200);
  none.Add("few.it", 8, 264600);  // 8 in 3 s
  EXPECT_EQ(none.Text(100), "");

  host::ClipReport one = none;
  one.Add("loud.xm", 27, 264600);
  EXPECT_EQ(one.Text(100), "loud.xm: 27 samples at full scale, where the mix was clipped; a lower volume "
                           "(--volume 60) leaves room");
  // Played again, a file's counts add up: 8 + 60 in 6 s is worth it.
  host::ClipReport again = one;
  again.Add("few.it", 60, 264600);
  EXPECT_EQ(again.Text(50), "samples at full scale, where the mix was clipped: few.it (68), loud.xm (27); a lower "
                            "volume (below --volume 50) leaves room");
}

}  // namespace
}  // namespace trelkin::testing
