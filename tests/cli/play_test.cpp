// play, to a sound card that is ALSA's file plug-in: the test's own ALSA configuration
// makes the default device one that writes what it is given to a file, which is then
// compared with what render writes.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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
  // Whether the card was given exactly render's bytes: the device, fed by a callback of
  // whole periods, may play a period's silence before the first frame and after the
  // last (under a tenth of a second each, at 44.1 kHz stereo), and nothing else.
  ::testing::AssertionResult PlayedExactly(const std::string& rendered) const {
    const std::string played = ReadFile(played_);
    constexpr std::size_t kMostSilence = 4410 * 4;
    const std::size_t at = played.find(rendered);
    if (at == std::string::npos) {
      return ::testing::AssertionFailure() << played.size() << " bytes played hold not the " << rendered.size()
                                           << " rendered";
    }
    const std::size_t after = played.size() - at - rendered.size();
    const bool silent = played.find_first_not_of('\0') >= at &&
                        played.find_first_not_of('\0', at + rendered.size()) == std::string::npos;
    if (!silent || at > kMostSilence || after > kMostSilence) {
      return ::testing::AssertionFailure() << "render's bytes came after " << at << " bytes and before " << after
                                           << (silent ? " of silence" : ", not all silence");
    }
    return ::testing::AssertionSuccess();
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
  EXPECT_TRUE(PlayedExactly(a));

  ASSERT_EQ(unlink(played_.c_str()), 0);
  const Outcome two = PlayThrough({"play", a_, b_});
  EXPECT_EQ(two.code, 0) << two.err;
  EXPECT_TRUE(PlayedExactly(a + Rendered(b_)));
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
  EXPECT_TRUE(PlayedExactly(Rendered(a_) + Rendered(b_)));
}

// --loop lets the song go on past its loop; --limit and --seek cut it as render's do.
TEST_F(Play, LoopSeekAndLimit) {
  const Outcome outcome = PlayThrough({"play", a_, "--loop", "--seek", "0.5s", "--limit", "2.5s"});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  const std::string rendered = Rendered(a_, {"--loop", "--seek", "500", "--limit-ms", "2500"});
  EXPECT_EQ(rendered.size(), 110250u * 4);
  EXPECT_TRUE(PlayedExactly(rendered));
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

// On a terminal: the keys, once, then a progress line of position, length and title,
// rewritten in place; q ends a song that would loop for ever.
TEST_F(Play, OnATerminalShowsProgressAndTakesKeys) {
  const std::string keys =
      "keys: space pause, left/right seek 10 s, shift or ,/. 1 s, n next file, p previous file, h help, q quit\n";
  const Outcome shown = Run({"play", a_}, Stdout::Console, {"ALSA_CONFIG_PATH=" + config_});
  EXPECT_EQ(shown.code, 0) << shown.out;
  // DUMB's rounding makes the song a frame short of its second.
  EXPECT_EQ(shown.out.substr(0, keys.size() + 24), keys + "\r0:00.0 / 0:01.0  First\r") << shown.out;
  const std::string end = "\r0:00.9 / 0:01.0  First\r0:00.9 / 0:01.0  First\n";
  EXPECT_EQ(shown.out.substr(shown.out.size() - end.size()), end) << shown.out;

  TypeKeys("q");
  const Outcome quit = Run({"play", a_, "--loop"}, Stdout::Console, {"ALSA_CONFIG_PATH=" + config_});
  EXPECT_TRUE(quit.exited);
  EXPECT_EQ(quit.code, 0) << quit.out;

  // h (or ?) shows the keys again, on a line of their own above the progress line.
  TypeKeys("?q");
  const Outcome help = Run({"play", a_, "--loop"}, Stdout::Console, {"ALSA_CONFIG_PATH=" + config_});
  EXPECT_EQ(help.code, 0) << help.out;
  EXPECT_EQ(help.out.find(keys), 0u) << help.out;
  EXPECT_NE(help.out.find("\r" + keys, keys.size()), std::string::npos) << help.out;
}

// Keys typed ahead are taken one by one: n leaves the first file at once, p goes back
// to it from the second, which then plays after it. With several files the progress line
// names each.
TEST_F(Play, KeysGoToTheNextAndThePreviousFile) {
  TypeKeys("np");
  const Outcome outcome = Run({"play", a_, b_}, Stdout::Console, {"ALSA_CONFIG_PATH=" + config_});
  EXPECT_EQ(outcome.code, 0) << outcome.out;
  // Each file's progress line ends with a line feed; what follows its times names it.
  std::vector<std::string> order;
  for (std::size_t at = 0; (at = outcome.out.find("\r0:00.0 / 0:01.0  ", at)) != std::string::npos;
       at = outcome.out.find('\n', at)) {
    order.push_back(outcome.out.substr(at + 18, outcome.out.find('\r', at + 1) - at - 18));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1/2  a.xm  First", "2/2  b.it  Second", "1/2  a.xm  First",
                                            "2/2  b.it  Second"}))
      << outcome.out;
  EXPECT_TRUE(PlayedExactly(Rendered(a_) + Rendered(b_)));
}

// A playlist's entries play in order, relative ones from the list's folder; comments go,
// a URL is skipped with a word, and a missing entry is named while the others play.
TEST_F(Play, PlaylistsAndFolders) {
  ASSERT_EQ(mkdir(Path("lists").c_str(), 0755), 0);
  WriteBytes(Path("lists/songs.m3u8"), "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,First\r\n../a.xm\r\nhttp://example.org/x.xm\r\n" +
                                           b_ + "\r\nmissing.xm\r\n");
  const Outcome m3u = PlayThrough({"play", Path("lists/songs.m3u8")});
  EXPECT_EQ(m3u.code, 1);
  EXPECT_EQ(m3u.err, "trelkin-host: " + Path("lists/songs.m3u8") + ": http://example.org/x.xm: a URL, skipped (only "
                     "files play)\ntrelkin-host: " + Path("lists/missing.xm") + ": cannot open: No such file or directory\n");
  const std::string ab = Rendered(a_) + Rendered(b_);
  EXPECT_TRUE(PlayedExactly(ab));

  ASSERT_EQ(unlink(played_.c_str()), 0);
  WriteBytes(Path("songs.pls"), "[playlist]\nFile1=a.xm\nTitle1=First\nFile2=b.it\nNumberOfEntries=2\n");
  const Outcome pls = PlayThrough({"play", Path("songs.pls")});
  EXPECT_EQ(pls.code, 0) << pls.err;
  EXPECT_TRUE(PlayedExactly(ab));

  // A folder: its modules and those below it, in path order, and nothing else.
  ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("dir/a").c_str(), 0755), 0);
  WriteSecondLong(ModuleFormat::It, "Second", "dir/a/z.it");
  WriteSecondLong(ModuleFormat::Xm, "First", "dir/b.xm");
  WriteBytes(Path("dir/notes.txt"), "not a module");
  ASSERT_EQ(unlink(played_.c_str()), 0);
  const Outcome folder = PlayThrough({"play", Path("dir")});
  EXPECT_EQ(folder.code, 0) << folder.err;
  EXPECT_TRUE(PlayedExactly(Rendered(Path("dir/a/z.it")) + Rendered(Path("dir/b.xm"))));

  // A list of nothing that plays is said, and so is a folder without a module.
  WriteBytes(Path("urls.m3u"), "http://example.org/x.xm\n");
  ASSERT_EQ(mkdir(Path("empty").c_str(), 0755), 0);
  const Outcome nothing = PlayThrough({"play", "-q", Path("urls.m3u"), Path("empty"), "--repeat-all"});
  EXPECT_EQ(nothing.code, 1);
  EXPECT_EQ(nothing.err, "trelkin-host: " + Path("urls.m3u") + ": no file in the playlist\ntrelkin-host: " +
                             Path("empty") + ": no module in the folder\n");
}

// play's options may come before the file, for the implicit play; --shuffle plays each
// file once; --repeat-all comes round to the first again after the last.
TEST_F(Play, OptionsFirstShuffleAndRepeatAll) {
  const Outcome first = PlayThrough({"--limit", "0.5s", a_});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_TRUE(PlayedExactly(Rendered(a_, {"--limit", "500"})));

  ASSERT_EQ(unlink(played_.c_str()), 0);
  const Outcome shuffled = PlayThrough({"play", "--shuffle", a_, b_});
  EXPECT_EQ(shuffled.code, 0) << shuffled.err;
  EXPECT_TRUE(PlayedExactly(Rendered(a_) + Rendered(b_)) || PlayedExactly(Rendered(b_) + Rendered(a_)));

  TypeKeys("nnnq");
  const Outcome repeated = Run({"play", "--repeat-all", a_, b_}, Stdout::Console, {"ALSA_CONFIG_PATH=" + config_});
  EXPECT_EQ(repeated.code, 0) << repeated.out;
  std::vector<std::string> order;
  for (std::size_t at = 0; (at = repeated.out.find("\r0:00.0 / 0:01.0  ", at)) != std::string::npos;
       at = repeated.out.find('\n', at)) {
    order.push_back(repeated.out.substr(at + 18, 4));
  }
  // Typed ahead, the keys skip four files; should the host read the terminal before they
  // arrive, it plays some through first: either way, after the last comes the first.
  ASSERT_GE(order.size(), 4u) << repeated.out;
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i % 2 == 0 ? "1/2 " : "2/2 ") << repeated.out;
}

// play says what render says of a seek: past the end, or with -v where it landed.
TEST_F(Play, SaysWhereASeekWent) {
  const Outcome past = PlayThrough({"play", a_, "--seek", "1:30"});
  EXPECT_EQ(past.code, 0) << past.err;
  EXPECT_EQ(past.err, "trelkin-host: " + a_ +
                          ": the seek to 1:30.000 is past the song's end (0:01.000): nothing of it is left to play\n");
  const Outcome landed = PlayThrough({"-v", "play", a_, "--seek", "0.5s"});
  EXPECT_NE(landed.err.find("trelkin-host: " + a_ + ": the seek reached 0:00.500\n"), std::string::npos)
      << landed.err;
}

// A file named first, no subcommand before it, plays, as with other players.
TEST_F(Play, AFileNamedFirstPlays) {
  const Outcome outcome = PlayThrough({"-q", a_, b_});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(PlayedExactly(Rendered(a_) + Rendered(b_)));
}

// Clipped samples are said after each file, as render says them.
TEST_F(Play, SaysHowManySamplesWereClipped) {
  const Outcome outcome = Run({"--plugin", TRELKIN_FAKE_PLUGIN_PATH, "play", "a.fake"}, Stdout::Pipe,
                              {"ALSA_CONFIG_PATH=" + config_, "FAKE_PLUGIN_FULL_SCALE=99"});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "trelkin-host: a.fake: 99 samples at full scale, where the mix was clipped; a lower volume "
                         "(--volume 60) leaves room\n");
}

// A device that fails as it plays (ALSA's file plug-in writing to a full disk) is one
// line in the host's words: neither PortAudio's debug prints nor ALSA's own lines.
TEST_F(Play, ADeviceThatFailsMidPlayIsOneLine) {
  WriteBytes(config_, "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"/dev/full\"\n"
                      "  format \"raw\"\n}\n");
  ExpectOneLineFailure(PlayThrough({"play", a_}), 1, "cannot play: ");
}

// No sound card: one clear line that points to render, and exit code 1.
TEST_F(Play, WithoutASoundCardSaysSo) {
  WriteBytes(config_, "pcm.!default {\n  type hw\n  card 99\n}\n");
  const Outcome outcome = PlayThrough({"play", a_});
  ExpectOneLineFailure(outcome, 1, "cannot open the sound card: ");
  EXPECT_NE(outcome.err.find("(render writes the audio to a file instead)\n"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace trelkin::testing
