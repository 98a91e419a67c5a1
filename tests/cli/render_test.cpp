// render: the plug-in's PCM written exactly as recorded, as raw bytes, WAV or FLAC, to
// a file or to standard output.

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "cli_support.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

class Render : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    song_ = WriteSecondLong(ModuleFormat::It, "Render");
  }

  // The whole song as raw PCM, through a file (replaced, if there is one already).
  std::string RenderRaw(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"render", song_, "-o", Path("reference.raw"), "--force"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");
    return ReadFile(Path("reference.raw"));
  }

  std::string song_;
};

// 1.000 s at 44100 Hz of 16-bit stereo: 44100 frames, give or take the one DUMB's
// rounding of its steps may cost.
TEST_F(Render, RawIsOneSecondOfTheStreamTheFileInfoDescribes) {
  const std::string raw = RenderRaw();
  EXPECT_EQ(raw.size() % 4, 0u);
  EXPECT_LE(std::abs(static_cast<long>(raw.size() / 4) - 44100), 1) << raw.size();

  // Standard output carries the same bytes, raw unless asked otherwise, and is where
  // the audio goes without -o.
  const Outcome toStdout = Run({"render", song_, "-o", "-"});
  EXPECT_EQ(toStdout.code, 0) << toStdout.err;
  EXPECT_EQ(toStdout.err, "");
  EXPECT_TRUE(toStdout.out == raw);
  const Outcome byDefault = Run({"render", song_});
  EXPECT_TRUE(byDefault.out == raw);
}

struct EncodedCase {
  const char* name;
  const char* output;  // in the scratch folder, or "-"
  std::vector<std::string> extra;
  Stdout stdoutKind;
  int format;           // SF_FORMAT_WAV or SF_FORMAT_FLAC
  bool sizesInHeader;   // false: a stream of unknown length
};
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

class RenderEncoded : public Render, public ::testing::WithParamInterface<EncodedCase> {};

// Whatever the container and wherever it goes, it decodes back to exactly the raw PCM.
TEST_P(RenderEncoded, DecodesBackToTheRawPcm) {
  const EncodedCase& c = GetParam();
  const std::vector<std::int16_t> raw = Samples16(RenderRaw());
  const bool toStdout = std::string(c.output) == "-";
  const std::string path = toStdout ? Path("captured") : Path(c.output);
  std::vector<std::string> args = {"render", song_, "-o", toStdout ? "-" : path};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const Outcome outcome = Run(args, c.stdoutKind);
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  if (toStdout) WriteBytes(path, outcome.out);

  const SoundFile sound = ReadSoundFile(path);
  ASSERT_TRUE(sound.opened) << sf_strerror(nullptr);
  EXPECT_EQ(sound.format & SF_FORMAT_TYPEMASK, c.format);
  EXPECT_EQ(sound.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.rate, 44100);
  EXPECT_TRUE(sound.samples == raw) << sound.samples.size() << " samples against " << raw.size();
  if (c.sizesInHeader) {
    EXPECT_EQ(sound.headerFrames, static_cast<std::int64_t>(raw.size() / 2));
  }
  // Each says what it holds: the title, and the program and settings that made it.
  EXPECT_EQ(sound.title, "Render");
  EXPECT_EQ(sound.comment.rfind("Rendered by trelkin-host ", 0), 0u) << sound.comment;
  EXPECT_NE(sound.comment.find("SampleRate=44100, ItMaxToMix=256, Volume=100, ResamplingQuality=Cubic"),
            std::string::npos)
      << sound.comment;

  if (c.format == SF_FORMAT_WAV) {
    // The data chunk is the plug-in's bytes as they came, after a header (with the
    // LIST/INFO chunk of the tags before the data) whose sizes are filled in when the
    // output could seek, else left at 0xFFFFFFFF.
    const std::string wav = ReadFile(path);
    const std::size_t data = WavDataOffset(wav);
    ASSERT_NE(data, std::string::npos);
    const std::size_t list = wav.substr(0, data).find("LIST");
    ASSERT_NE(list, std::string::npos);
    EXPECT_EQ(wav.substr(list + 8, 4), "INFO");
    ASSERT_EQ(wav.size(), data + raw.size() * 2);
    const std::string unknown(4, '\xFF');
    EXPECT_EQ(wav.substr(4, 4) == unknown, !c.sizesInHeader);
    EXPECT_EQ(wav.substr(data - 4, 4) == unknown, !c.sizesInHeader);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RenderEncoded,
    ::testing::Values(EncodedCase{"WavFile", "out.wav", {}, Stdout::Pipe, SF_FORMAT_WAV, true},
                      EncodedCase{"WavFileUpperCase", "OUT.WAV", {}, Stdout::Pipe, SF_FORMAT_WAV, true},
                      EncodedCase{"FlacFile", "out.flac", {}, Stdout::Pipe, SF_FORMAT_FLAC, true},
                      EncodedCase{"FormatOverridesName", "out.raw", {"--format", "wav"}, Stdout::Pipe,
                                  SF_FORMAT_WAV, true},
                      EncodedCase{"FormatInCapitals", "out.raw", {"--format", "FLAC"}, Stdout::Pipe,
                                  SF_FORMAT_FLAC, true},
                      EncodedCase{"WavToPipe", "-", {"--format", "wav"}, Stdout::Pipe, SF_FORMAT_WAV, false},
                      EncodedCase{"FlacToPipe", "-", {"--format", "flac"}, Stdout::Pipe, SF_FORMAT_FLAC, false},
                      EncodedCase{"WavToRedirectedStdout", "-", {"--format", "wav"}, Stdout::File, SF_FORMAT_WAV,
                                  true}),
    [](const ::testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

// The stored settings choose the stream (8-bit unsigned mono at 22050 Hz here), and
// every container carries it unchanged.
TEST_F(Render, WritesTheSampleFormatOfTheFileInfo) {
  WriteStore(store(), "Mono=1\n8Bit=1\nSampleRate=22050\n");
  const std::string raw = RenderRaw();
  EXPECT_LE(std::abs(static_cast<long>(raw.size()) - 22050), 1) << raw.size();

  ASSERT_EQ(Run({"render", song_, "-o", Path("out.wav")}).code, 0);
  const std::string wav = ReadFile(Path("out.wav"));
  EXPECT_TRUE(wav.substr(WavDataOffset(wav), raw.size()) == raw);
  const SoundFile fromWav = ReadSoundFile(Path("out.wav"));
  EXPECT_EQ(fromWav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  EXPECT_EQ(fromWav.channels, 1);
  EXPECT_EQ(fromWav.rate, 22050);
  EXPECT_EQ(fromWav.Frames(), static_cast<std::int64_t>(raw.size()));

  ASSERT_EQ(Run({"render", song_, "-o", Path("out.flac")}).code, 0);
  const SoundFile fromFlac = ReadSoundFile(Path("out.flac"));
  EXPECT_EQ(fromFlac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_S8);
  EXPECT_EQ(fromFlac.channels, 1);
  EXPECT_EQ(fromFlac.rate, 22050);
  ASSERT_EQ(fromFlac.samples.size(), raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    ASSERT_EQ(fromFlac.samples[i], (static_cast<unsigned char>(raw[i]) - 128) * 256) << "sample " << i;
  }
}

// flac's own test passes the stream both on a pipe, where nothing can be rewritten,
// and in a file, where the length and MD5 sum are completed at the end.
TEST_F(Render, FlacPassesTheReferenceDecodersTest) {
  const std::string flac = TRELKIN_FLAC_TOOL;
  const Outcome piped = RunVia({"/bin/sh", "-c", "\"$0\" \"$@\" | " + flac + " -t -s -"},
                               {"render", song_, "-o", "-", "--format", "flac"});
  EXPECT_EQ(piped.code, 0) << piped.err;
  // The one remark allowed: a stream can't carry the MD5 sum, known only at its end.
  EXPECT_EQ(piped.err.find("ERROR"), std::string::npos) << piped.err;
  const std::string file = Path("checked.flac");
  const Outcome inFile =
      RunVia({"/bin/sh", "-c", "\"$0\" \"$@\" && " + flac + " -t -s " + file}, {"render", song_, "-o", file});
  EXPECT_EQ(inFile.code, 0) << inFile.err;
  EXPECT_EQ(inFile.err, "");
  // On a file STREAMINFO knows the length: 1.000 s, give or take DUMB's one frame.
  const SoundFile sound = ReadSoundFile(file);
  EXPECT_LE(std::abs(static_cast<long>(sound.headerFrames) - 44100), 1) << sound.headerFrames;
}

// By default each Decode call gets the block that GSPlayer gives for the stream's format
// (the last block of a song can depend on it): 1024 bytes, doubled for a rate above
// 11025 Hz, above 22050 Hz, for stereo and for 16 bits.
TEST_F(Render, TheDefaultBlockIsThePlayers) {
  const struct {
    const char* store;
    const char* block;
  } cases[] = {
      {"", "16384"},
      {"SampleRate=8000\nMono=1\n8Bit=1\n", "1024"},
      {"SampleRate=22050\nMono=1\n", "4096"},
      {"SampleRate=11025\n8Bit=1\n", "2048"},
  };
  // A note struck just before the end, so that the click it makes is still being
  // smoothed away when the song ends, and what the last block holds depends on its size.
  ModuleRecipe recipe;
  recipe.format = ModuleFormat::It;
  recipe.speed = 1;
  recipe.tempo = 255;
  recipe.rows = 3;
  recipe.orders = 4;
  song_ = Path("struck.it");
  ASSERT_TRUE(WriteModuleFile(song_, recipe));
  for (const auto& c : cases) {
    WriteStore(store(), c.store);
    const std::string players = RenderRaw({"--block", c.block});
    EXPECT_EQ(RenderRaw(), players) << c.store;
    EXPECT_NE(RenderRaw({"--block", "4"}), players) << c.store;
  }
}

class RenderBlocks : public Render, public ::testing::WithParamInterface<const char*> {};

// The block size changes how the audio is asked for, never the audio: odd sizes, the
// smallest, and most of the song at once.
TEST_P(RenderBlocks, ProduceTheSameBytes) {
  const std::string reference = RenderRaw();
  const Outcome outcome = Run({"render", song_, "-o", "-", "--block", GetParam()});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_TRUE(outcome.out == reference) << outcome.out.size() << " bytes against " << reference.size();
}

INSTANTIATE_TEST_SUITE_P(Sizes, RenderBlocks, ::testing::Values("4", "6", "1001", "65536", "131072"));

struct LimitCase {
  const char* name;
  std::vector<std::string> args;
  long frames;  // -1: the whole song
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class RenderLimit : public Render, public ::testing::WithParamInterface<LimitCase> {};

// --limit-ms cuts at exactly floor(limit x rate / 1000) frames, whatever the block size
// and wherever the seek started; a limit past the end changes nothing.
TEST_P(RenderLimit, CutsAtTheFrame) {
  const std::string whole = RenderRaw();
  std::vector<std::string> args = {"render", song_, "-o", "-"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Outcome outcome = Run(args);
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  if (GetParam().frames < 0) {
    EXPECT_TRUE(outcome.out == whole);
  } else {
    EXPECT_EQ(outcome.out.size(), static_cast<std::size_t>(GetParam().frames) * 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RenderLimit,
    ::testing::Values(LimitCase{"QuarterSecond", {"--limit-ms", "250"}, 11025},
                      LimitCase{"OddBlock", {"--limit-ms", "250", "--block", "1001"}, 11025},
                      LimitCase{"SmallestBlock", {"--limit-ms", "1", "--block", "4"}, 44},
                      LimitCase{"LargestBlock", {"--limit-ms", "250", "--block", "16777216"}, 11025},
                      LimitCase{"AfterSeek", {"--seek", "500", "--limit-ms", "250"}, 11025},
                      LimitCase{"PastTheEnd", {"--limit-ms", "5000"}, -1},
                      LimitCase{"Milliseconds", {"--limit", "250ms"}, 11025},
                      LimitCase{"Seconds", {"--limit", "0.25s"}, 11025},
                      LimitCase{"MinutesSeconds", {"--limit-ms", "0:00.250"}, 11025},
                      LimitCase{"MinutesOnly", {"--limit", "0:05"}, -1},
                      LimitCase{"HoursMinutesSeconds", {"--limit", "0:00:00.250"}, 11025},
                      LimitCase{"HoursPastTheEnd", {"--limit", "1:00:00"}, -1},
                      LimitCase{"MinutesWithUnit", {"--limit", "0.005m"}, 13230},
                      LimitCase{"HoursWithUnit", {"--limit", "0.001h"}, -1},
                      LimitCase{"SeekInSeconds", {"--seek", "0.5s", "--limit", "0.25s"}, 11025},
                      LimitCase{"KilobyteBlock", {"--limit-ms", "250", "--block", "4k"}, 11025}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Seeking after StartDecode starts the output there: half a second in leaves the other
// half (DUMB's rounding allowing a frame either way).
TEST_F(Render, SeekStartsThereAndZeroIsTheStart) {
  const std::string whole = RenderRaw();
  const Outcome half = Run({"render", song_, "-o", "-", "--seek", "500"});
  EXPECT_EQ(half.code, 0) << half.err;
  EXPECT_EQ(half.err, "");
  EXPECT_LE(std::abs(static_cast<long>(half.out.size() / 4) - static_cast<long>(whole.size() / 4 - 22050)), 1)
      << half.out.size();
  const Outcome zero = Run({"render", song_, "-o", "-", "--seek", "0"});
  EXPECT_TRUE(zero.out == whole);
}

// A seek past the song's end is said so on stderr, with the song's length, unless -q:
// the stream then ends, or with looping on, DUMB plays on through the song's loop. -v
// says where any seek landed.
TEST_F(Render, SaysWhereASeekWentAndWhenItPassedTheEnd) {
  const Outcome past = Run({"render", song_, "-o", "-", "--seek", "1:30"});
  EXPECT_EQ(past.code, 0);
  EXPECT_EQ(past.out, "");
  EXPECT_EQ(past.err, "trelkin-host: " + song_ +
                          ": the seek to 1:30.000 is past the song's end (0:01.000): nothing of it is left to play\n");
  const Outcome looped = Run({"render", song_, "-o", "-", "--seek", "1:30", "--loop", "--limit", "1s"});
  EXPECT_EQ(looped.out.size(), 44100u * 4);
  EXPECT_EQ(looped.err, "trelkin-host: " + song_ +
                            ": the seek to 1:30.000 is past the song's end (0:01.000): what follows is the song "
                            "played on through its loop\n");
  EXPECT_EQ(Run({"-q", "render", song_, "-o", "-", "--seek", "1:30"}).err, "");
  const Outcome verbose = Run({"render", song_, "-o", "-", "--seek", "500", "-v"});
  EXPECT_NE(verbose.err.find("trelkin-host: plug-in: "), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("\ntrelkin-host: " + song_ + ": the seek reached 0:00.500\n"), std::string::npos)
      << verbose.err;
}

// With stderr on a terminal, a render to a file shows its progress in tenths of a
// second, and ends the line.
TEST_F(Render, OnATerminalShowsProgress) {
  const Outcome outcome = Run({"render", song_, "-o", Path("shown.wav")}, Stdout::Console);
  EXPECT_EQ(outcome.code, 0) << outcome.out;
  // Redrawn only when the tenth changes (blocks of 92.9 ms), and once more at the end;
  // DUMB's rounding makes the song a frame short of its second.
  EXPECT_EQ(outcome.out,
            "\r0:00.0 / 0:01.0\r0:00.1 / 0:01.0\r0:00.2 / 0:01.0\r0:00.3 / 0:01.0\r0:00.4 / 0:01.0\r0:00.5 / 0:01.0"
            "\r0:00.6 / 0:01.0\r0:00.7 / 0:01.0\r0:00.8 / 0:01.0\r0:00.9 / 0:01.0\r0:00.9 / 0:01.0\n");
}

// Several files: the progress line names the one it is at; on a narrow terminal the
// line is cut before the last column, so that \r can still rewrite it.
TEST_F(Render, TheProgressLineNamesTheFileAndFitsTheTerminal) {
  const std::string xm = WriteSecondLong(ModuleFormat::Xm, "Other", "other.xm");
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  const Outcome named = Run({"render", song_, xm, "-o", Path("out/")}, Stdout::Console);
  EXPECT_EQ(named.code, 0) << named.out;
  EXPECT_NE(named.out.find("\r0:00.0 / 0:01.0  1/2  song.it\r"), std::string::npos) << named.out;
  EXPECT_NE(named.out.find("\r0:00.9 / 0:01.0  2/2  other.xm\n"), std::string::npos) << named.out;

  SetTerminalColumns(12);
  const Outcome narrow = Run({"render", song_, xm, "-o", Path("out/"), "-f"}, Stdout::Console);
  EXPECT_EQ(narrow.code, 0) << narrow.out;
  EXPECT_NE(narrow.out.find("\r0:00.5 / 0:\r"), std::string::npos) << narrow.out;
  for (std::size_t start = 0, end; (end = narrow.out.find_first_of("\r\n", start + 1)) != std::string::npos;
       start = end) {
    EXPECT_LE(end - start - 1, 11u) << narrow.out.substr(start, end - start);
  }
}

// A reader that leaves early (| head) ends the render quietly, with SIGPIPE's status.
TEST_F(Render, ABrokenPipeEndsQuietly) {
  const Outcome status = RunVia({"/bin/sh", "-c", "(\"$0\" \"$@\"; echo $? >&2) | head -c 1000 >/dev/null"},
                                {"render", song_});
  // The host's stderr and then the shell's status: nothing but the status.
  EXPECT_EQ(status.err, "141\n");
}

// Several files go to a folder, each output named after its module, WAV unless asked
// otherwise; each is what rendering it alone gives. One that fails doesn't stop the rest.
TEST_F(Render, SeveralFilesGoToAFolder) {
  const std::string xm = WriteSecondLong(ModuleFormat::Xm, "Other", "other.song.xm");
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  const Outcome outcome = Run({"render", song_, xm, "-o", Path("out/")});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(ListDir(Path("out")), (std::vector<std::string>{"other.song.wav", "song.wav"}));
  ASSERT_EQ(Run({"render", xm, "-o", Path("alone.wav")}).code, 0);
  EXPECT_TRUE(ReadFile(Path("out/other.song.wav")) == ReadFile(Path("alone.wav")));

  // A folder named as one that isn't there is made, deeper folders too; one that fails
  // doesn't stop the rest.
  WriteBytes(Path("bad.mod"), "no module");
  const Outcome flac = Run({"render", Path("bad.mod"), song_, "--output-dir", Path("flac"), "--format", "flac"});
  EXPECT_EQ(flac.code, 1);
  EXPECT_EQ(flac.err, "trelkin-host: " + Path("bad.mod") + ": not a module the plug-in can play\n");
  const Outcome deeper = Run({"render", song_, xm, "-o", Path("made/deeper/")});
  EXPECT_EQ(deeper.code, 0) << deeper.err;
  EXPECT_EQ(ListDir(Path("made/deeper")), (std::vector<std::string>{"other.song.wav", "song.wav"}));
  EXPECT_EQ(ListDir(Path("flac")), std::vector<std::string>{"song.flac"});

  // An existing folder is one without the separator at the end too.
  ASSERT_EQ(mkdir(Path("bare").c_str(), 0755), 0);
  const Outcome bare = Run({"render", song_, xm, "-o", Path("bare")});
  EXPECT_EQ(bare.code, 0) << bare.err;
  EXPECT_EQ(ListDir(Path("bare")), (std::vector<std::string>{"other.song.wav", "song.wav"}));

  // A folder renders every module in and below it.
  ASSERT_EQ(mkdir(Path("mods").c_str(), 0755), 0);
  WriteSecondLong(ModuleFormat::It, "Inner", "mods/inner.it");
  WriteBytes(Path("mods/notes.txt"), "not a module");
  const Outcome folder = Run({"render", Path("mods"), "-o", Path("from-folder/")});
  EXPECT_EQ(folder.code, 0) << folder.err;
  EXPECT_EQ(ListDir(Path("from-folder")), std::vector<std::string>{"inner.wav"});

  // Two modules of one name would write one file.
  const std::string twin = WriteSecondLong(ModuleFormat::Mod, "Twin", "song.mod");
  ExpectOneLineFailure(Run({"render", song_, twin, "-o", Path("out/")}), 2, "would both be written to");
}

// A module the plug-in refuses never costs an existing file, and never leaves a new one.
TEST_F(Render, RefusedModuleLeavesOutputsAlone) {
  const std::string junk = Path("junk.it");
  WriteBytes(junk, "this is not a module");
  WriteBytes(Path("kept.wav"), "precious");
  ExpectOneLineFailure(Run({"render", junk, "-o", Path("kept.wav"), "--force"}), 1,
                       "not a module the plug-in can play");
  EXPECT_EQ(ReadFile(Path("kept.wav")), "precious");
  ExpectOneLineFailure(Run({"render", junk, "-o", Path("new.wav")}), 1, "junk.it");
  EXPECT_FALSE(Exists(Path("new.wav")));
}

// An output that exists is the user's: replaced only with --force (-f), and otherwise
// refused before the plug-in is called, naming it. In a folder every output that exists
// is found before anything is written. Standard output and devices are no such file.
TEST_F(Render, AnExistingOutputIsReplacedOnlyWithForce) {
  const std::string old = Path("old.wav");
  WriteBytes(old, "precious");
  ExpectOneLineFailure(Run({"render", song_, "-o", old}), 2, old + " already exists: give --force (-f) to replace it");
  EXPECT_EQ(ReadFile(old), "precious");
  for (const char* force : {"--force", "-f"}) {
    WriteBytes(old, "precious");
    const Outcome forced = Run({"render", song_, "-o", old, force});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(ReadFile(old).substr(0, 4), "RIFF");
  }
  EXPECT_EQ(Run({"render", song_, "-o", "/dev/null"}).code, 0);

  const std::string xm = WriteSecondLong(ModuleFormat::Xm, "Other", "other.xm");
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  WriteBytes(Path("out/other.wav"), "older");
  ExpectOneLineFailure(Run({"render", song_, xm, "-o", Path("out/")}), 2,
                       Path("out/other.wav") + " already exists: give --force (-f) to replace them");
  EXPECT_EQ(ListDir(Path("out")), std::vector<std::string>{"other.wav"});
  EXPECT_EQ(Run({"render", song_, xm, "-o", Path("out/"), "-f"}).code, 0);
  EXPECT_EQ(ListDir(Path("out")), (std::vector<std::string>{"other.wav", "song.wav"}));
}

struct ExtensionCase {
  const char* name;
  const char* output;
  std::vector<std::string> extra;
  int code;
  const char* begins;  // the output's first bytes, when written
};
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class RenderExtension : public Render, public ::testing::WithParamInterface<ExtensionCase> {};

// The output's extension names the format; one that names a format this program doesn't
// write is refused (exit 2), unless --format says what to write.
TEST_P(RenderExtension, NamesTheFormatOrIsRefused) {
  const ExtensionCase& c = GetParam();
  std::vector<std::string> args = {"render", song_, "-o", Path(c.output), "--limit", "0.1s"};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const Outcome outcome = Run(args);
  if (c.code != 0) {
    ExpectOneLineFailure(outcome, c.code, "is not a format this program writes");
    EXPECT_FALSE(Exists(Path(c.output)));
    return;
  }
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  const std::string written = ReadFile(Path(c.output));
  EXPECT_EQ(written.size(), std::string(c.begins).empty() ? 4410u * 4 : written.size());
  EXPECT_EQ(written.substr(0, std::string(c.begins).size()), c.begins);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RenderExtension,
    ::testing::Values(ExtensionCase{"Mp3", "out.mp3", {}, 2, ""}, ExtensionCase{"Ogg", "out.OGG", {}, 2, ""},
                      ExtensionCase{"Mp3AsWav", "out.mp3", {"--format", "wav"}, 0, "RIFF"},
                      ExtensionCase{"Raw", "out.raw", {}, 0, ""}, ExtensionCase{"Pcm", "out.PCM", {}, 0, ""},
                      ExtensionCase{"NoExtension", "out", {}, 0, ""},
                      ExtensionCase{"HiddenName", ".out", {}, 0, ""},
                      ExtensionCase{"Flac", "out.flac", {}, 0, "fLaC"}),
    [](const ::testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

// Standard output sent to a file named .wav or .flac is written in that format, as -o
// would write it; a file of any other name, and a pipe, get raw PCM.
TEST_F(Render, StandardOutputToANamedFileTakesItsFormat) {
  ASSERT_EQ(Run({"render", song_, "-o", Path("named.wav")}).code, 0);
  for (const std::string name : {"redirected.wav", "redirected.out"}) {
    const Outcome outcome = RunVia({"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + Path(name)}, {"render", song_});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
  }
  EXPECT_TRUE(ReadFile(Path("redirected.wav")) == ReadFile(Path("named.wav")));
  EXPECT_TRUE(ReadFile(Path("redirected.out")) == Run({"render", song_}).out);
}

// A full-scale sample is where DUMB's mix most likely clipped: after the render one line
// says how many there were, with the remedy; -q silences it, and a render without any
// says nothing (as every other render test sees).
TEST_F(Render, SaysHowManySamplesWereClipped) {
  const std::vector<std::string> fake = {"FAKE_PLUGIN_FULL_SCALE=1234"};
  const Outcome loud = Run({"--plugin", TRELKIN_FAKE_PLUGIN_PATH, "render", "a.fake", "-o", Path("loud.wav")},
                           Stdout::Pipe, fake);
  EXPECT_EQ(loud.code, 0) << loud.err;
  EXPECT_EQ(loud.err, "trelkin-host: a.fake: 1234 samples at full scale, where the mix was clipped; a lower volume "
                      "(--volume 60) leaves room\n");
  const Outcome quiet = Run({"-q", "--plugin", TRELKIN_FAKE_PLUGIN_PATH, "render", "a.fake", "-o", "-"},
                            Stdout::Pipe, fake);
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  // Several files: one line for the run, after the last, naming each that clipped.
  const Outcome two = Run({"--plugin", TRELKIN_FAKE_PLUGIN_PATH, "render", "a.fake", "b.fake", "-o", Path("two/")},
                          Stdout::Pipe, fake);
  EXPECT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(two.err, "trelkin-host: samples at full scale, where the mix was clipped: a.fake (1234), b.fake (1234); "
                     "a lower volume (--volume 60) leaves room\n");
  // Already at 60 or below, the remedy is lower still.
  const Outcome low = Run({"--plugin", TRELKIN_FAKE_PLUGIN_PATH, "render", "a.fake", "-o", "-", "--volume", "50"},
                          Stdout::Pipe, fake);
  EXPECT_NE(low.err.find("a lower volume (below --volume 50) leaves room\n"), std::string::npos) << low.err;
}

// The plug-in's run-through stops at 3 hours and reports 3:00:00 for a longer song: that
// length is a lower bound, not the song's end, so a seek beyond it is no seek past the end.
TEST_F(Render, ALengthOfThreeHoursIsNoEnd) {
  ModuleRecipe recipe;  // 600 rows of 19.9 s: 3 h 19 min
  recipe.speed = 255;
  recipe.tempo = 32;
  recipe.rows = 200;
  recipe.orders = 3;
  const std::string song = Path("long.it");
  ASSERT_TRUE(WriteModuleFile(song, recipe));
  const Outcome past = Run({"-v", "render", song, "-o", "-", "--seek", "3:10:00", "--limit", "0.1s"});
  EXPECT_EQ(past.code, 0) << past.err;
  EXPECT_EQ(past.out.size(), 4410u * 4);
  EXPECT_EQ(past.err.find("past the song's end"), std::string::npos) << past.err;
  EXPECT_NE(past.err.find(song + ": the seek reached 3:10:00.000\n"), std::string::npos) << past.err;
}

}  // namespace
}  // namespace trelkin::testing
