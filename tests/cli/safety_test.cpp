// render never costs the user a file: not the module, not an older output, and no
// partial file is left behind by a failure or an interruption.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli_support.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

class Safety : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    out_ = Path("out");
    ASSERT_EQ(mkdir(out_.c_str(), 0755), 0);
    song_ = WriteSecondLong(ModuleFormat::Xm, "Keep", "out/song.xm");
    moduleBytes_ = ReadFile(song_);
  }

  // The output folder holds exactly these names: nothing half-written is left over.
  void ExpectFolderHolds(const std::vector<std::string>& names) { EXPECT_EQ(ListDir(out_), names); }

  std::string out_;
  std::string song_;
  std::string moduleBytes_;
};

struct SameFileCase {
  const char* name;
  std::string output;  // in the output folder
  bool link;           // output is made a symbolic link to the module
};
void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class OutputIsTheInput : public Safety, public ::testing::WithParamInterface<SameFileCase> {};

// However the module is named as the output, it is refused as a wrong command line, and
// the module is left exactly as it was.
TEST_P(OutputIsTheInput, IsRefusedAndTheModuleKept) {
  const std::string output = out_ + "/" + GetParam().output;
  if (GetParam().link) {
    ASSERT_EQ(symlink("song.xm", output.c_str()), 0);
  }
  ExpectOneLineFailure(Run({"render", song_, "-o", output}), 2, "that is the module itself");
  EXPECT_TRUE(ReadFile(song_) == moduleBytes_);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputIsTheInput,
                         ::testing::Values(SameFileCase{"SamePath", "song.xm", false},
                                           SameFileCase{"SpelledOtherwise", "./../out/song.xm", false},
                                           SameFileCase{"SymbolicLink", "link.wav", true}),
                         [](const ::testing::TestParamInfo<SameFileCase>& info) { return std::string(info.param.name); });

// A render that fails part way (here the file size limit stands in for a full disk)
// leaves the old output as it was, and no partial file beside it.
TEST_F(Safety, AFailedRenderKeepsTheOldOutput) {
  const std::string oldWav = out_ + "/pre.wav";
  WriteBytes(oldWav, "the older render");
  // 64 blocks of 512 bytes: far less than the song's 176 kB. Without the signal the
  // kernel would end the host instead of failing its write.
  const std::vector<std::string> limited = {"/bin/sh", "-c", "ulimit -f 64; trap '' XFSZ; exec \"$0\" \"$@\""};
  ExpectOneLineFailure(RunVia(limited, {"render", song_, "-o", oldWav, "-f"}), 1, "cannot write " + oldWav);
  EXPECT_EQ(ReadFile(oldWav), "the older render");
  ExpectFolderHolds({"pre.wav", "song.xm"});

  // Written through a link, the file it names is replaced and the link stays.
  ASSERT_EQ(symlink("pre.wav", (out_ + "/link.wav").c_str()), 0);
  const Outcome throughLink = Run({"render", song_, "-o", out_ + "/link.wav", "-f"});
  EXPECT_EQ(throughLink.code, 0) << throughLink.err;
  EXPECT_EQ(ReadFile(oldWav).substr(0, 4), "RIFF");
  char target[64] = {};
  EXPECT_EQ(readlink((out_ + "/link.wav").c_str(), target, sizeof target - 1), 7);
  ExpectFolderHolds({"link.wav", "pre.wav", "song.xm"});
}

// A finished render replaces the old output, with the old file's permissions; a new
// one gets a new file's.
TEST_F(Safety, ASuccessfulRenderReplacesTheOldOutput) {
  const std::string oldWav = out_ + "/pre.wav";
  WriteBytes(oldWav, "the older render");
  ASSERT_EQ(chmod(oldWav.c_str(), 0640), 0);
  ASSERT_EQ(Run({"render", song_, "-o", oldWav, "--force"}).code, 0);
  ASSERT_EQ(Run({"render", song_, "-o", out_ + "/new.wav"}).code, 0);
  const std::string wav = ReadFile(oldWav);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_TRUE(wav == ReadFile(out_ + "/new.wav"));
  struct stat st;
  ASSERT_EQ(stat(oldWav.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat((out_ + "/new.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  ExpectFolderHolds({"new.wav", "pre.wav", "song.xm"});
}

// With looped playback a song never ends: to a regular file (named, or standard output
// redirected to one) that is refused unless --limit-ms ends it; a pipe may take an
// endless stream, as `| aplay` does.
TEST_F(Safety, AnEndlessRenderToAFileIsRefused) {
  WriteStore(store(), "LoopedPlayback=1\n");
  const std::string wav = out_ + "/endless.wav";
  // Limited, so that before this refusal existed the test failed instead of filling the disk.
  const std::vector<std::string> limited = {"/bin/sh", "-c", "ulimit -f 2048; trap '' XFSZ; exec \"$0\" \"$@\""};
  ExpectOneLineFailure(RunVia(limited, {"render", song_, "-o", wav}), 2, "--limit-ms");
  ExpectOneLineFailure(RunVia(limited, {"render", song_, "-o", "-"}, Stdout::File), 2, "--limit-ms");
  ExpectFolderHolds({"song.xm"});

  const Outcome limitedRender = Run({"render", song_, "-o", wav, "--limit-ms", "2500"});
  EXPECT_EQ(limitedRender.code, 0) << limitedRender.err;
  EXPECT_EQ(ReadSoundFile(wav).Frames(), 110250);

  // To a pipe the stream runs until its reader leaves; here head takes 1 MB of it.
  const Outcome piped = RunVia({"/bin/sh", "-c", "\"$0\" \"$@\" | head -c 1000000"}, {"render", song_});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(piped.out.size(), 1000000u);
}

// A WAV file's sizes stop at 4 GiB: a render known to pass that (8 h 20 min of 16-bit
// stereo at 44100 Hz) is refused up front, before anything is written, instead of
// getting a header that cuts it short for every reader. Just under is allowed to start.
TEST_F(Safety, AWavFileThatWouldPassFourGibIsRefused) {
  WriteStore(store(), "LoopedPlayback=1\n");
  const std::vector<std::string> limited = {"/bin/sh", "-c", "ulimit -f 2048; trap '' XFSZ; exec \"$0\" \"$@\""};
  ExpectOneLineFailure(RunVia(limited, {"render", song_, "-o", out_ + "/long.wav", "--limit-ms", "30000000"}), 2,
                       "a WAV file holds at most 4 GiB");
  ExpectFolderHolds({"song.xm"});
  // 6 h 45 min fits; the file size limit ends it early here, as a full disk would.
  ExpectOneLineFailure(RunVia(limited, {"render", song_, "-o", out_ + "/long.wav", "--limit-ms", "24300000"}), 1,
                       "File too large");
  ExpectFolderHolds({"song.xm"});
}

// The file that can't be made is the one named: here the temporary file, whose name (the
// target's, hidden and with six characters more) passes the system's 255 bytes where the
// target's doesn't; and, for a user whom permissions bind, a folder that can't be
// written, though the file in it can.
TEST_F(Safety, ATemporaryFileThatCantBeMadeIsNamed) {
  const std::string target = out_ + "/" + std::string(250, 'n') + ".wav";
  WriteBytes(target, "old");
  const Outcome tooLong = Run({"render", song_, "-o", target, "-f"});
  ExpectOneLineFailure(tooLong, 1, "the temporary file it is written to first, " + out_ + "/." +
                                       std::string(250, 'n') + ".wav.XXXXXX, could not be made: File name too long");
  EXPECT_EQ(ReadFile(target), "old");
  ASSERT_EQ(unlink(target.c_str()), 0);

  if (geteuid() == 0) GTEST_SKIP() << "permissions don't bind the superuser";
  WriteBytes(out_ + "/pre.wav", "old");
  ASSERT_EQ(chmod(out_.c_str(), 0555), 0);
  const Outcome denied = Run({"render", song_, "-o", out_ + "/pre.wav", "-f"});
  chmod(out_.c_str(), 0755);
  ExpectOneLineFailure(denied, 1, out_ + "/.pre.wav.XXXXXX, could not be made: Permission denied");
}

class Interrupted : public Safety, public ::testing::WithParamInterface<int> {};

// SIGINT, SIGTERM and SIGHUP in the middle of a render: the temporary file is removed,
// the old output kept, and the exit status is the conventional 128 + the signal.
TEST_P(Interrupted, RemovesThePartialFileAndExitsWithTheSignal) {
  WriteStore(store(), "LoopedPlayback=1\n");  // an hour of audio: far longer than the test
  const std::string oldWav = out_ + "/pre.wav";
  WriteBytes(oldWav, "the older render");
  const Started host = Start({"render", song_, "-o", oldWav, "--limit-ms", "3600000", "-f"});
  // Until the render has begun writing: a third name in the folder.
  for (int i = 0; i < 6000 && ListDir(out_).size() < 3; ++i) usleep(10000);
  ASSERT_EQ(ListDir(out_).size(), 3u) << "the render never began";
  usleep(100000);
  kill(host.pid, GetParam());
  const Outcome outcome = Wait(host);
  EXPECT_TRUE(outcome.exited) << "ended by the signal itself";
  EXPECT_EQ(outcome.code, 128 + GetParam()) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ReadFile(oldWav), "the older render");
  ExpectFolderHolds({"pre.wav", "song.xm"});
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Int" : info.param == SIGTERM ? "Term" : "Hup");
                         });

}  // namespace
}  // namespace trelkin::testing
