// play, to a sound card that is ALSA's file plug-in: the test's own ALSA configuration
// makes the default device one that writes what it is given to a file, which is then
// compared with what render writes.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli_support.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

class Play : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    played_ = Path("played.raw");
    config_ = Path("alsa.conf");
    WriteBytes(config_, "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + played_ +
                            "\"\n  format \"raw\"\n}\n");
    a_ = WriteSecondLong(ModuleFormat::Xm, "First", "a.xm");
    b_ = WriteSecondLong(ModuleFormat::It, "Second", "b.it");
  }

  Outcome PlayThrough(const std::vector<std::string>& args) {
    return Run(args, Stdout::Pipe, {"ALSA_CONFIG_PATH=" + config_});
  }
  // What render writes: it asks for the audio in the player's blocks, as play does (DUMB's
  // last bits can depend on the block).
  std::string Rendered(const std::string& song, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"render", song};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    return outcome.out;
  }
  // How much the card has been given so far, without reading it back: an endless play
  // writes faster than a busy machine could read the whole file, which would then never
  // end.
  off_t PlayedBytes() const {
    struct stat st;
    return stat(played_.c_str(), &st) == 0 ? st.st_size : 0;
  }

  std::string played_;
  std::string config_;
  std::string a_;
  std::string b_;
};

// The card gets exactly render's bytes, file after file, and nothing is said.
TEST_F(Play, PlaysWhatRenderWritesFileAfterFile) {
  const Outcome one = PlayThrough({"play", a_});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.err, "");
  EXPECT_EQ(one.out, "");
  const std::string a = Rendered(a_);
  EXPECT_TRUE(ReadFile(played_) == a) << ReadFile(played_).size() << " bytes played, " << a.size() << " rendered";

  ASSERT_EQ(unlink(played_.c_str()), 0);
  const Outcome two = PlayThrough({"play", a_, b_});
  EXPECT_EQ(two.code, 0) << two.err;
  EXPECT_TRUE(ReadFile(played_) == a + Rendered(b_));
}

// A file that can't be played is reported, the others still play, and the exit code
// says that one failed.
TEST_F(Play, AFailedFileDoesntStopTheOthers) {
  WriteBytes(Path("junk.mod"), "not a module");
  const Outcome outcome = PlayThrough({"play", a_, Path("junk.mod"), Path("missing.xm"), b_});
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 1);
  EXPECT_EQ(outcome.err, "trelkin-host: " + Path("junk.mod") + ": not a module the plug-in can play\n" +
                             "trelkin-host: " + Path("missing.xm") + ": cannot open: No such file or directory\n");
  EXPECT_TRUE(ReadFile(played_) == Rendered(a_) + Rendered(b_));
}

// --loop lets the song go on past its loop; --limit and --seek cut it as render's do.
TEST_F(Play, LoopSeekAndLimit) {
  const Outcome outcome = PlayThrough({"play", a_, "--loop", "--seek", "0.5s", "--limit", "2.5s"});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  const std::string rendered = Rendered(a_, {"--loop", "--seek", "500", "--limit-ms", "2500"});
  EXPECT_EQ(rendered.size(), 110250u * 4);
  EXPECT_TRUE(ReadFile(played_) == rendered);
}

// Endless play ends on a signal, with the conventional status.
TEST_F(Play, ASignalEndsIt) {
  const Started host = Start({"play", a_, "--loop"}, {"ALSA_CONFIG_PATH=" + config_});
  for (int i = 0; i < 6000 && PlayedBytes() < 1000000; ++i) usleep(10000);
  kill(host.pid, SIGTERM);
  const Outcome outcome = Wait(host);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 128 + SIGTERM) << outcome.err;
  EXPECT_EQ(outcome.err, "");
}

// On a terminal: a progress line of position, length and title, rewritten in place, and
// the keys; q ends a song that would loop for ever.
TEST_F(Play, OnATerminalShowsProgressAndTakesKeys) {
  const Outcome shown = Run({"play", a_}, Stdout::Console, {"ALSA_CONFIG_PATH=" + config_});
  EXPECT_EQ(shown.code, 0) << shown.out;
  // DUMB's rounding makes the song a frame short of its second.
  EXPECT_EQ(shown.out, "\r0:00 / 0:01  First\r0:00 / 0:01  First\n");

  TypeKeys("q");
  const Outcome quit = Run({"play", a_, "--loop"}, Stdout::Console, {"ALSA_CONFIG_PATH=" + config_});
  EXPECT_TRUE(quit.exited);
  EXPECT_EQ(quit.code, 0) << quit.out;
}

// No sound card: one clear line, and exit code 1.
TEST_F(Play, WithoutASoundCardSaysSo) {
  WriteBytes(config_, "pcm.!default {\n  type hw\n  card 99\n}\n");
  ExpectOneLineFailure(PlayThrough({"play", a_}), 1, "cannot open the sound card: ");
}

}  // namespace
}  // namespace trelkin::testing
