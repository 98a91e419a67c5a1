// fuzz_seeds OUT [CORPUS]: writes the seed inputs of each harness into OUT/<harness>/:
// tiny modules of every format from the tests' module writer, the crafted files of the
// crafted-module tests and a .duh from the tests' DUH fixture (fuzz_module), call scripts
// over fuzz_calls' fixtures and scripts carrying each of fuzz_module's files (fuzz_calls),
// paths and titles (fuzz_text), and fuzz_module's modules behind fuzz_mixer's control
// bytes with IT modules of the mixer's edge cases (fuzz_mixer). Modules found in CORPUS,
// when given, become fuzz_module, fuzz_calls and fuzz_mixer seeds too; they are copied at
// run time and never kept in git.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "call_script.h"
#include "module_input.h"
#include "support/crafted_modules.h"
#include "support/duh_fixture.h"
#include "support/module_writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace trelkin::fuzz {
namespace {

using testing::ModuleFormat;
using testing::ModuleRecipe;

bool Save(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes WithControl(std::uint8_t control, const Bytes& file) {
  Bytes input{control};
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

std::vector<std::pair<std::string, Bytes>> Modules() {
  std::vector<std::pair<std::string, Bytes>> modules;
  const std::pair<ModuleFormat, const char*> formats[] = {
      {ModuleFormat::Mod, "mod"}, {ModuleFormat::S3m, "s3m"}, {ModuleFormat::Xm, "xm"}, {ModuleFormat::It, "it"}};
  for (const auto& [format, name] : formats) {
    ModuleRecipe r = testing::OneSecond(format);
    r.title = std::string("seed ") + name;
    modules.emplace_back(std::string("one-") + name, testing::WriteModule(r));
    ModuleRecipe loop = r;
    loop.orders = 3;
    loop.loopBack = true;
    modules.emplace_back(std::string("loop-") + name, testing::WriteModule(loop));
    ModuleRecipe tiny = r;
    tiny.rows = 1;
    tiny.speed = 1;
    tiny.tempo = 255;
    modules.emplace_back(std::string("tiny-") + name, testing::WriteModule(tiny));
    if (format == ModuleFormat::Xm) {
      ModuleRecipe stop = r;
      stop.xmSpeedZero = true;
      modules.emplace_back("stop-xm", testing::WriteModule(stop));
    }
    if (format == ModuleFormat::It) {
      ModuleRecipe envelope = r;
      envelope.itEnvelopeNodes = 3;
      modules.emplace_back("envelope-it", testing::WriteModule(envelope));
      ModuleRecipe duplicate = r;
      duplicate.itDuplicateEvent = true;
      modules.emplace_back("duplicate-it", testing::WriteModule(duplicate));
    }
  }
  modules.emplace_back("tone-duh", testing::WriteDuh(65536));
  // Every crafted file that DUMB used to fail on: the fuzzers begin where the faults were.
  int n = 0;
  for (const testing::Crafted& crafted : testing::CraftedModules())
    modules.emplace_back("crafted-" + std::to_string(n++), testing::WriteModule(crafted.recipe));
  return modules;
}

// IT modules whose sample has the loops and steps that the mixer treats apart.
std::vector<std::pair<std::string, Bytes>> MixerEdges() {
  using Loop = testing::ItSampleShape::Loop;
  using Packing = testing::ItSampleShape::Packing;
  const std::pair<const char*, testing::ItSampleShape> shapes[] = {
      {"edge-pingpong", {800, false, Loop::PingPong, 100, 700, 8363}},
      {"edge-pingpong16", {300, true, Loop::PingPong, 20, 299, 96000}},
      {"edge-loop1", {64, false, Loop::Forward, 50, 51, 8363}},
      {"edge-loop2-16", {64, true, Loop::Forward, 62, 64, 44100}},
      {"edge-pingpong1", {64, true, Loop::PingPong, 7, 8, 8363}},
      {"edge-unlooped", {3000, true, Loop::Off, 0, 0, 8363}},
      {"edge-slow", {64, true, Loop::Forward, 0, 64, 1}},
      {"edge-fast", {4000, false, Loop::Forward, 0, 4000, 256000000}},
      // Many loops a frame, or about a frame a frame over a loop of one.
      {"edge-huge-loop1", {64, false, Loop::Forward, 50, 51, 4194304}},
      {"edge-huge-loop2-16", {64, true, Loop::Forward, 62, 64, 8388608}},
      {"edge-huge-pingpong1-16", {64, true, Loop::PingPong, 7, 8, 4194304}},
      {"edge-huge-pingpong2-stereo", {64, false, Loop::PingPong, 30, 32, 5000000, Packing::None, true}},
      {"edge-frame-loop1", {64, false, Loop::Forward, 20, 21, 70000}},
      {"edge-frame-pingpong1-16", {64, true, Loop::PingPong, 40, 41, 50000}},
      // Packed, for the decompressors: small 8-bit steps (IT 2.14), 16-bit deltas of deltas (2.15).
      {"edge-packed8", {2000, false, Loop::Forward, 0, 2000, 8363, Packing::It214}},
      {"edge-packed16", {2000, true, Loop::Forward, 0, 2000, 8363, Packing::It215}},
      {"edge-stereo8", {700, false, Loop::Forward, 30, 650, 22050, Packing::None, true}},
      {"edge-stereo16-pingpong", {600, true, Loop::PingPong, 40, 590, 8363, Packing::None, true}},
      {"edge-surround16-pingpong", {500, true, Loop::PingPong, 50, 480, 11025, Packing::None, false, true}},
      {"edge-surround8", {700, false, Loop::Forward, 40, 700, 16000, Packing::None, false, true}},
      {"edge-surround-stereo8", {600, false, Loop::Forward, 0, 600, 8363, Packing::None, true, true}},
  };
  std::vector<std::pair<std::string, Bytes>> modules;
  for (const auto& [name, shape] : shapes) {
    ModuleRecipe r;
    r.format = ModuleFormat::It;
    r.title = name;
    r.speed = 3;
    r.rows = 16;
    r.itSample = shape;
    modules.emplace_back(name, testing::WriteModule(r));
  }
  return modules;
}

class ScriptWriter {
 public:
  ScriptWriter& Call(Op op) { return Put(op); }
  ScriptWriter& Put(std::uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  ScriptWriter& Int32(std::int32_t v) {
    for (int i = 0; i < 4; ++i) Put(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return *this;
  }
  ScriptWriter& Open(FileSelector file) { return Call(kOpenFile).Put(file).Put(0); }
  ScriptWriter& Decode(DecodeSize size, std::uint16_t bytes = 0) {
    return Call(kDecode).Put(size).Put(bytes & 0xFF).Put(bytes >> 8).Put(0);
  }
  ScriptWriter& Seek(std::int32_t ms) { return Call(kSeek).Int32(ms); }
  const Bytes& Bytes_() const { return bytes_; }

 private:
  Bytes bytes_;
};

std::vector<std::pair<std::string, Bytes>> Scripts() {
  std::vector<std::pair<std::string, Bytes>> scripts;
  for (int f = 0; f < kFileCount; ++f) {
    ScriptWriter s;
    const auto file = static_cast<FileSelector>(f);
    s.Open(file).Call(kStartDecode).Decode(kUsual).Decode(kUsual).Decode(kUsual).Seek(500).Decode(kUsual);
    s.Call(kGetTag).Put(0).Call(kStopDecode).Call(kCloseFile).Call(kGetFileTag).Put(file).Put(0);
    scripts.emplace_back("play-" + std::to_string(f), s.Bytes_());
  }
  {
    ScriptWriter s;  // odd block sizes, and Decode before StartDecode
    s.Open(kOneIt).Decode(kUsual).Call(kStartDecode).Decode(kTiny, 1).Decode(kTiny, 3).Decode(kTiny, 0);
    s.Decode(kAny, 4095).Decode(kAny, 65535).Decode(kMaxBlock).Call(kDecode).Put(kUsual).Put(0).Put(0).Put(kNullSecond);
    scripts.emplace_back("block-sizes", s.Bytes_());
  }
  {
    ScriptWriter s;  // the seek extremes, on the fixture that takes them
    s.Open(kToneDuh).Call(kStartDecode).Seek(INT32_MAX).Decode(kUsual).Seek(INT32_MIN).Decode(kUsual);
    s.Seek(-1).Seek(0).Seek(999).Decode(kTiny, 4);
    s.Open(kSlowTickIt).Call(kStartDecode).Seek(INT32_MIN).Seek(29999).Decode(kUsual);
    scripts.emplace_back("seek-extremes", s.Bytes_());
  }
  {
    ScriptWriter s;  // the player's own orders: stop then Seek(0), seeks while stopped and
                     // past a speed-zero end, each followed by StartDecode
    s.Open(kStopXm).Call(kStartDecode).Decode(kUsual).Call(kStopDecode).Seek(0).Seek(5000);
    s.Call(kStartDecode).Decode(kUsual).Seek(400).Call(kStartDecode).Decode(kMaxBlock).Decode(kUsual);
    s.Seek(300).Call(kStartDecode).Decode(kUsual).Call(kStopDecode).Seek(0).Call(kStartDecode).Decode(kUsual);
    scripts.emplace_back("player-orders", s.Bytes_());
  }
  {
    ScriptWriter s;  // stored settings: odd values, then text
    s.Call(kStore).Put(1);
    for (int i = 0; i < 8; ++i) s.Put(static_cast<std::uint8_t>(i));
    s.Open(kOneXm).Call(kStartDecode).Decode(kUsual).Call(kCloseFile);
    s.Call(kStore).Put(1);
    for (int i = 0; i < 8; ++i) s.Put(static_cast<std::uint8_t>(7 - i));
    s.Open(kEnvelopeIt).Call(kStartDecode).Decode(kUsual).Call(kCloseFile);
    const std::string text = "SampleRate=8000\nMono=1\n8Bit=1\nVolume=250\nLoopedPlayback=1\n";
    s.Call(kStore).Put(0).Put(static_cast<std::uint8_t>(text.size()));
    for (char c : text) s.Put(static_cast<std::uint8_t>(c));
    s.Open(kLoopXm).Call(kStartDecode).Decode(kMaxBlock).Decode(kMaxBlock);
    scripts.emplace_back("settings", s.Bytes_());
  }
  {
    ScriptWriter s;  // the rest of the table, and calls after Quit, then Init again
    s.Call(kGetName).Put(0).Call(kGetCapabilities).Call(kGetFileTypeCount);
    for (int i = -1; i <= 4; ++i) s.Call(kGetFileType).Int32(i).Put(0);
    for (int f = 0; f < kFileCount; ++f) s.Call(kIsValidFile).Put(static_cast<std::uint8_t>(f));
    s.Call(kSetEqualizer).Put(0).Call(kOpenStream).Put(0).Call(kDecodeStream).Put(0).Call(kCloseStream);
    s.Open(kOneMod).Call(kStartDecode).Call(kQuit).Decode(kUsual).Seek(10).Open(kOneS3m).Call(kGetTag).Put(0);
    s.Call(kInit).Open(kOneS3m).Call(kStartDecode).Decode(kUsual).Open(kToneDuh).Decode(kUsual);
    s.Call(kStartDecode).Decode(kUsual).Call(kInit).Decode(kUsual);
    scripts.emplace_back("table", s.Bytes_());
  }
  return scripts;
}

// The calls that a carried module gets: the player's opening and playing, a seek there
// and back, a stop, its tag read again from the file. The run-through is stored off
// first, as a real module's takes a second or more under ASan, and once more with the
// defaults (run-through included) when asked, for the writer's short modules.
Bytes CarriedScript(bool runthrough) {
  ScriptWriter s;
  if (!runthrough) {
    s.Call(kStore).Put(1);  // each setting's first choice, its default, but no run-through
    for (const SettingInfo& info : kSettingTable) s.Put(std::strcmp(info.name, "InitialRunthrough") == 0);
  }
  s.Call(kIsValidFile).Put(kCarried).Open(kCarried).Call(kGetTag).Put(0).Call(kStartDecode);
  s.Decode(kUsual).Decode(kUsual).Decode(kUsual).Seek(5000).Decode(kUsual).Decode(kMaxBlock);
  s.Call(kStopDecode).Seek(0).Call(kStartDecode).Decode(kUsual).Call(kCloseFile);
  s.Call(kGetFileTag).Put(kCarried).Put(0);
  return s.Bytes_();
}

// A script followed by the module it plays (call_script.h).
Bytes Carrying(const Bytes& script, const Bytes& file) {
  Bytes input = script;
  input.insert(input.end(), kModuleMark, kModuleMark + kModuleMarkSize);
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

Bytes Text(std::uint8_t flags, const std::u16string& units) {
  Bytes input{flags};
  for (char16_t u : units) {
    input.push_back(static_cast<unsigned char>(u & 0xFF));
    input.push_back(static_cast<unsigned char>(u >> 8));
  }
  return input;
}

std::vector<std::pair<std::string, Bytes>> Texts() {
  const std::u16string longName(300, u'a');
  const std::u16string texts[] = {
      u"song.mod",
      u"C:\\Music\\Song.XM",
      u"/home/user/tracks/a.s3m",
      u"x.It",
      u"noextension",
      u"dir.mod/file",
      u"a.it.",
      u".xm",
      u"music.mod\u0000.txt",
      u"\xD800.mod",
      u"song\xDC00.xm",
      u"\xD83C\xDFB5 \x66F2.it",
      longName + u".mod",
      u"a." + std::u16string(20, u'm'),
      u"a." + std::u16string(21, u'm'),
      u"Ol\u00E9 \u00E4\u00F6\u00FC \u20AC.S3M",
  };
  std::vector<std::pair<std::string, Bytes>> seeds;
  int n = 0;
  for (const auto& t : texts) {
    // With NULs dropped and kept; a title buffer of 255 units (the tag's), and of 3.
    seeds.emplace_back("text-" + std::to_string(n++), Text(static_cast<std::uint8_t>(254), t));
    seeds.emplace_back("text-" + std::to_string(n++), Text(static_cast<std::uint8_t>(7), t));
  }
  return seeds;
}

bool WriteAll(const fs::path& dir, const std::vector<std::pair<std::string, Bytes>>& seeds) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& [name, bytes] : seeds) {
    if (bytes.empty() || !Save(dir / name, bytes)) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (dir / name).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace trelkin::fuzz

int main(int argc, char** argv) {
  using namespace trelkin::fuzz;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT [CORPUS]\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::vector<std::pair<std::string, Bytes>> modules;
  std::vector<std::pair<std::string, Bytes>> scripts = Scripts();
  for (const auto& [name, file] : Modules()) {
    // Played with the default settings, and once more in mono, 8-bit, at 8000 Hz, looped,
    // with aliasing, seeking to the middle.
    modules.emplace_back(name, WithControl(kRunthrough, file));
    modules.emplace_back(name + "-odd", WithControl(kRunthrough | kMono | kEightBit | kLowRate | kLooped | kSeekToMiddle, file));
    scripts.emplace_back("carried-" + name, Carrying(CarriedScript(false), file));
    // (The crafted files include a song whose run-through takes its full three hours.)
    if (name.rfind("crafted-", 0) != 0) {
      scripts.emplace_back("carried-" + name + "-runthrough", Carrying(CarriedScript(true), file));
    }
  }
  int corpusSeeds = 0;
  if (argc == 3) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(argv[2], ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name[0] == '.') continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Without the run-through: a real module's takes a second or more under ASan.
      modules.emplace_back("corpus-" + name, WithControl(0, file));
      scripts.emplace_back("corpus-" + name, Carrying(CarriedScript(false), file));
      ++corpusSeeds;
    }
    std::printf("fuzz_seeds: %d corpus modules, each a seed of fuzz_module, fuzz_calls and fuzz_mixer\n", corpusSeeds);
  }
  // fuzz_mixer: the same files, behind its two control bytes (cubic at 44100 Hz, and
  // aliasing in mono 8-bit at 30 % in blocks of 4098 bytes), and the mixer's edge cases
  // at each quality, into a stereo and a mono mix.
  std::vector<std::pair<std::string, Bytes>> mixes;
  for (const auto& [name, input] : modules) {
    const Bytes file(input.begin() + 1, input.end());
    mixes.emplace_back(name, WithControl(2 << kQualityShift, WithControl(0, file)));
    mixes.emplace_back(name + "-mono", WithControl(kMono | kEightBit, WithControl(1 | (1 << 6), file)));
  }
  for (const auto& [name, file] : MixerEdges()) {
    mixes.emplace_back(name, WithControl(kRunthrough | (2 << kQualityShift), WithControl(0, file)));
    mixes.emplace_back(name + "-linear", WithControl(kLooped | (1 << kQualityShift), WithControl(2 | (2 << 4), file)));
    // Cubic into a mono mix at -100 % and 11025 Hz; aliasing at 250 %, a frame first.
    mixes.emplace_back(name + "-mono", WithControl(kMono | (2 << kQualityShift), WithControl(7 | (3 << 4), file)));
    mixes.emplace_back(name + "-aliasing", WithControl(0, WithControl(4 | (3 << 6), file)));
  }
  const bool ok = WriteAll(out / "fuzz_module", modules) && WriteAll(out / "fuzz_calls", scripts) &&
                  WriteAll(out / "fuzz_text", Texts()) && WriteAll(out / "fuzz_mixer", mixes);
  return ok ? 0 : 1;
}
