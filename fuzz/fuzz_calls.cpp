// The plug-in's slots called in any order with any arguments, as a careless or hostile
// host might call them: a script of calls (call_script.h) over a few tiny fixture modules
// written at start-up, and over the module that the input may carry after its script
// (the seeds carry the tests' modules and the corpus's real ones), so that the calls meet
// whatever a real file holds and libFuzzer's mutations reach both. Each script starts
// after Init and ends with Quit, so that whatever a script leaves allocated shows up as a
// leak.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "call_script.h"
#include "decoder.h"
#include "fuzz_support.h"
#include "support/duh_fixture.h"
#include "support/module_writer.h"

namespace trelkin::fuzz {
namespace {

using testing::ModuleFormat;
using testing::ModuleRecipe;

// A seek makes DUMB play every tick up to the target: seconds of work under ASan for an
// hour, and most random targets are days away. Seeks of modules are folded below half a
// minute, far past the fixtures' ends; the .duh tone starts anywhere at once, so it takes
// every target as given, INT32_MAX included. (DecoderTest covers INT32_MAX on a module.)
constexpr std::int32_t kNearSeekMs = 30 * 1000;
// What a script may decode in all: a minute of the song (a stored rate of 1 Hz makes
// every frame a second of it), and 2^18 frames (a rate of 2^31 Hz makes them very short).
constexpr double kSongBudgetUnits = 60.0 * 65536.0;
constexpr double kFrameBudget = 1 << 18;
constexpr int kMaxCalls = 256;
constexpr std::size_t kTextUnits = 260;  // the host's buffers for names and file types

constexpr std::int32_t kStoredValues[11][kStoreChoices] = {
    {44100, 8000, 48000, 22050, 0, -1, 1, INT32_MAX},                 // SampleRate
    {256, 1, 0, -5, 64, 1000, INT32_MAX, INT32_MIN},                  // ItMaxToMix
    {100, 0, 50, 250, -100, 100000, INT32_MAX, INT32_MIN},            // Volume
    {2, 0, 1, 3, -1, 100, INT32_MAX, INT32_MIN},                      // ResamplingQuality
    {1, 0, 1, 0, -1, 2, INT32_MAX, INT32_MIN},                        // InitialRunthrough
    {0, 1, 0, 1, -1, 2, INT32_MAX, INT32_MIN},                        // LoopedPlayback
    {0, 1, 0, 1, -1, 2, INT32_MAX, INT32_MIN},                        // Mono
    {0, 1, 0, 1, -1, 2, INT32_MAX, INT32_MIN},                        // 8Bit
    {100, 0, 200, 50, -1, 201, INT32_MAX, INT32_MIN},                 // StereoSeparation
    {1, 2, 3, 100, 0, 101, INT32_MAX, INT32_MIN},                     // PlayCount
    {0, 1, 1000, 60000, -1, 60001, INT32_MAX, INT32_MIN},             // FadeOut
};
static_assert(kSettingTable.size() == 11, "one row of choices per setting");

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::int32_t Int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Harness {
  std::vector<std::u16string> paths;  // by FileSelector; kNullPath's is unused
  bool trace = false;                 // $TRELKIN_FUZZ_TRACE: each call on stderr, to study an input
};

Harness& State() {
  static Harness harness;
  return harness;
}

ModuleRecipe Recipe(ModuleFormat format) {
  ModuleRecipe r = testing::OneSecond(format);
  r.title = "fuzz fixture";
  return r;
}

void WriteFixtures() {
  const std::string dir = PrivateDir();
  const auto put = [&](FileSelector at, const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = dir + "/" + name;
    if (!WriteBytes(path, bytes.data(), bytes.size())) std::abort();
    State().paths[at] = Wide(path);
  };
  State().paths.assign(kFileCount, u"");
  put(kOneMod, "one.mod", testing::WriteModule(Recipe(ModuleFormat::Mod)));
  put(kOneS3m, "one.s3m", testing::WriteModule(Recipe(ModuleFormat::S3m)));
  put(kOneXm, "one.xm", testing::WriteModule(Recipe(ModuleFormat::Xm)));
  put(kOneIt, "one.it", testing::WriteModule(Recipe(ModuleFormat::It)));
  ModuleRecipe envelope = Recipe(ModuleFormat::It);
  envelope.itEnvelopeNodes = 3;
  put(kEnvelopeIt, "envelope.it", testing::WriteModule(envelope));
  ModuleRecipe loop = Recipe(ModuleFormat::Xm);
  loop.orders = 2;
  loop.loopBack = true;
  put(kLoopXm, "loop.xm", testing::WriteModule(loop));
  ModuleRecipe stop = Recipe(ModuleFormat::Xm);
  stop.xmSpeedZero = true;
  put(kStopXm, "stop.xm", testing::WriteModule(stop));
  put(kToneDuh, "tone.duh", testing::WriteDuh(65536));
  ModuleRecipe slow = Recipe(ModuleFormat::It);
  slow.rows = 1;
  slow.speed = 31;
  slow.tempo = 32;
  put(kSlowTickIt, "slow.it", testing::WriteModule(slow));
  const std::string text = "not a module, whatever its name says\n";
  put(kGarbage, "garbage.mod", std::vector<unsigned char>(text.begin(), text.end()));
  put(kEmptyFile, "empty.it", {});
  put(kCarried, "carried.mod", {});  // each input writes its own
  State().paths[kMissing] = Wide(dir + "/missing.xm");
  for (std::size_t i = 0; i < kFileCount; ++i) {
    Require(i == kNullPath || !State().paths[i].empty(), "every fixture has a path");
  }
}

// Writes the module an input carries, named as a player would find it named: for the
// format its first bytes say (DUMB loads by content; the name is for the extension test).
void WriteCarried(const std::uint8_t* file, std::size_t size) {
  const auto has = [&](std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return size >= at + n && std::memcmp(file + at, text, n) == 0;
  };
  const char* name = has(0, "IMPM")                ? "carried.it"
                     : has(0, "Extended Module: ") ? "carried.xm"
                     : has(44, "SCRM")             ? "carried.s3m"
                     : has(0, "DUH!")              ? "carried.duh"
                                                   : "carried.mod";
  const std::string path = PrivateDir() + "/" + name;
  if (!WriteBytes(path, file, size)) std::abort();
  State().paths[kCarried] = Wide(path);
  if (State().trace) std::fprintf(stderr, "carried module: %zu bytes, as %s\n", size, name);
}

const Utf16Char* PathFor(std::uint8_t selector) {
  const auto at = static_cast<FileSelector>(selector % kFileCount);
  return at == kNullPath ? nullptr : State().paths[at].c_str();
}

// The state a script builds up, for the bounds above.
struct Run {
  FileSelector open = kNullPath;
  double songUnits = 0;  // decoded so far
  double frames = 0;
};

void DoStore(Script& s) {
  const std::uint8_t mode = s.Byte();
  if (mode % 4 == 0) {
    // Whatever text: the store's reader must take it.
    std::string text;
    for (std::uint8_t n = s.Byte(); n > 0 && !s.Done(); --n) text += static_cast<char>(s.Byte());
    WriteStoreText(text);
    if (State().trace) std::fprintf(stderr, "  store text: %s\n", text.c_str());
    return;
  }
  Settings settings;
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) {
    settings.*kSettingTable[i].field = kStoredValues[i][s.Byte() % kStoreChoices];
  }
  WriteSettings(settings);
  if (State().trace) {
    for (const SettingInfo& info : kSettingTable) std::fprintf(stderr, "  %s=%d\n", info.name, settings.*info.field);
  }
}

void DoSeek(Script& s, Run& run) {
  std::int32_t ms = s.Int32();
  if (ms > kNearSeekMs && run.open != kToneDuh) ms %= kNearSeekMs + 1;
  const int reached = Slots().Seek(ms);
  if (State().trace) std::fprintf(stderr, "  Seek(%d) = %d\n", static_cast<int>(ms), reached);
  Require(reached >= -1, "Seek gives a position or -1");
}

void DoDecode(Script& s, Run& run) {
  const std::uint8_t sizeClass = s.Byte() % kSizeClassCount;
  const std::uint8_t low = s.Byte();
  const std::uint8_t high = s.Byte();
  const std::uint8_t flags = s.Byte();
  std::uint32_t length = 4096;
  switch (sizeClass) {
    case kTiny: length = low % 8; break;
    case kAny: length = low | (static_cast<std::uint32_t>(high) << 8); break;
    case kMaxBlock: length = kMaxDecodeBytes; break;
    default: break;
  }
  // Keep within the script's song time: at the current format, each frame is delta units.
  const RenderFormat& format = Decoder().format;
  const std::uint32_t frameBytes = static_cast<std::uint32_t>(format.channels * format.bits / 8);
  const double frames = static_cast<double>(length / frameBytes);
  const double units = frames * format.delta;
  if (Decoder().renderer && (run.songUnits + units > kSongBudgetUnits || run.frames + frames > kFrameBudget)) return;
  run.songUnits += units;
  run.frames += frames;

  // Exactly length bytes, so that ASan sees any write past them (malloc(0) included).
  void* buffer = std::malloc(length);
  WaveBlock block{(flags & kNullSecond) ? nullptr : buffer, length, 0xFFFFFFFFu};
  const int result = Slots().Decode((flags & kNullFirst) ? nullptr : &block);
  if (State().trace) {
    std::fprintf(stderr, "  Decode(%u bytes%s%s) = %d, %u recorded\n", length, (flags & kNullFirst) ? ", no block" : "",
                 (flags & kNullSecond) ? ", no data" : "", result, block.recorded);
  }
  Require(result >= -1 && result <= 1, "Decode returns -1, 0 or 1");
  if (result == 0) {
    Require(block.recorded > 0 && block.recorded <= length && block.recorded % frameBytes == 0,
            "Decode records whole frames within the block");
  }
  std::free(buffer);
}

constexpr const char* kOpNames[kOpCount] = {
    "Init",    "Quit",        "GetCapabilities", "GetName",   "SetEqualizer", "GetFileTypeCount", "GetFileType",
    "IsValidFile", "OpenFile", "Seek",           "StartDecode", "Decode",     "StopDecode",       "CloseFile",
    "GetTag",  "GetFileTag",  "OpenStream",      "DecodeStream", "CloseStream", "Store"};

void Call(Script& s, Run& run) {
  const PluginDescriptor& d = Slots();
  const auto op = static_cast<Op>(s.Byte() % kOpCount);
  if (State().trace) std::fprintf(stderr, "call %s\n", kOpNames[op]);
  switch (op) {
    case kInit:
      d.Init();
      testing::RegisterTestSignalType();  // Quit's dumb_exit() forgets it
      break;
    case kQuit:
      d.Quit();
      run.open = kNullPath;
      break;
    case kGetCapabilities:
      d.GetCapabilities();
      break;
    case kGetName: {
      std::vector<Utf16Char> name(kTextUnits);
      Require(d.GetName((s.Byte() & kNullFirst) ? nullptr : name.data()) == 1, "GetName gives 1");
      break;
    }
    case kSetEqualizer: {
      std::uint8_t equalizer[64] = {};
      d.SetEqualizer((s.Byte() & kNullFirst) ? nullptr : equalizer);
      break;
    }
    case kGetFileTypeCount:
      Require(d.GetFileTypeCount() == 4, "four file types");
      break;
    case kGetFileType: {
      const std::int32_t index = s.Int32();
      const std::uint8_t flags = s.Byte();
      std::vector<Utf16Char> extension(kTextUnits), description(kTextUnits);
      d.GetFileType(index, (flags & kNullFirst) ? nullptr : extension.data(),
                    (flags & kNullSecond) ? nullptr : description.data());
      break;
    }
    case kIsValidFile:
      d.IsValidFile(PathFor(s.Byte()));
      break;
    case kOpenFile: {
      const std::uint8_t selector = s.Byte();
      const std::uint8_t flags = s.Byte();
      FileInfo info;
      run.open = static_cast<FileSelector>(selector % kFileCount);
      const int result = d.OpenFile(PathFor(selector), (flags & kNullFirst) ? nullptr : &info);
      if (State().trace) std::fprintf(stderr, "  OpenFile(fixture %d) = %d\n", run.open, result);
      break;
    }
    case kSeek:
      DoSeek(s, run);
      break;
    case kStartDecode:
      d.StartDecode();
      break;
    case kDecode:
      DoDecode(s, run);
      break;
    case kStopDecode:
      d.StopDecode();
      break;
    case kCloseFile:
      d.CloseFile();
      run.open = kNullPath;
      break;
    case kGetTag: {
      TagRecord tag;
      d.GetTag((s.Byte() & kNullFirst) ? nullptr : &tag);
      break;
    }
    case kGetFileTag: {
      const std::uint8_t selector = s.Byte();
      TagRecord tag;
      d.GetFileTag(PathFor(selector), (s.Byte() & kNullFirst) ? nullptr : &tag);
      break;
    }
    case kOpenStream: {
      std::uint8_t stream[64] = {}, info[64] = {};
      const bool null = s.Byte() & kNullFirst;
      d.OpenStream(null ? nullptr : stream, null ? nullptr : info, nullptr);
      break;
    }
    case kDecodeStream: {
      std::uint8_t stream[64] = {}, block[64] = {}, info[64] = {};
      const bool null = s.Byte() & kNullFirst;
      d.DecodeStream(null ? nullptr : stream, null ? nullptr : block, null ? nullptr : info, nullptr);
      break;
    }
    case kCloseStream:
      d.CloseStream();
      break;
    case kStore:
      DoStore(s);
      break;
    case kOpCount:
      break;
  }
}

}  // namespace
}  // namespace trelkin::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trelkin::fuzz::State().trace = std::getenv("TRELKIN_FUZZ_TRACE") != nullptr;
  trelkin::fuzz::WriteFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trelkin::fuzz;
  const trelkin::PluginDescriptor& d = Slots();
  WriteStoreText("");  // the defaults, until the script stores others
  d.Init();
  trelkin::testing::RegisterTestSignalType();
  // The script, and after the first mark the module it carries.
  const std::uint8_t* end = data + size;
  const std::uint8_t* mark = std::search(data, end, kModuleMark, kModuleMark + kModuleMarkSize);
  const std::uint8_t* module = mark == end ? end : mark + kModuleMarkSize;
  WriteCarried(module, static_cast<std::size_t>(end - module));
  Script script(data, static_cast<std::size_t>(mark - data));
  Run run;
  for (int calls = 0; calls < kMaxCalls && !script.Done(); ++calls) Call(script, run);
  d.Quit();
  return 0;
}
