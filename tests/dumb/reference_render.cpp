// Renders a module with DUMB directly and writes a header line (length, title) and the
// PCM to stdout. Built twice, against our patched DUMB and against Debian's libdumb1, so
// that a script can prove that the patches change nothing for valid modules; and for
// Windows, so that another can prove that the DLL's DUMB renders what the native one does.
//
//   reference_render FILE RATE CHANNELS BITS VOLUME QUALITY RUNTHROUGH LOOPED SECONDS
//   reference_render --write-fixtures FOLDER   writes the crafted modules and the mixer
//                                              fixtures there, to be rendered as above

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "support/crafted_modules.h"
#include "support/mixer_fixtures.h"
#include "support/oracle.h"

namespace {

// A file name of the fixture's name: its letters and digits, each run of others one '-'.
std::string FileName(const char* prefix, const char* name, trelkin::testing::ModuleFormat format) {
  std::string out = prefix;
  for (const char* c = name; *c; ++c) {
    const bool kept = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (kept) {
      out += *c;
    } else if (out.back() != '-') {
      out += '-';
    }
  }
  return out + trelkin::testing::Extension(format);
}

int WriteFixtures(const std::string& folder) {
  using namespace trelkin::testing;  // NOLINT: the fixtures' namespace
  for (const Crafted& c : CraftedModules()) {
    if (!WriteModuleFile(folder + "/" + FileName("crafted-", c.name, c.recipe.format), c.recipe)) return 1;
  }
  for (const MixerFixture& f : MixerFixtures()) {
    if (!WriteModuleFile(folder + "/" + FileName("mixer-", f.name, ModuleFormat::It), MixerFixtureRecipe(f)))
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-fixtures") == 0) return WriteFixtures(argv[2]);
  if (argc != 10) {
    std::fprintf(stderr,
                 "usage: %s FILE RATE CHANNELS BITS VOLUME QUALITY RUNTHROUGH LOOPED SECONDS\n",
                 argv[0]);
    return 2;
  }
#if defined(_WIN32)
  // The PCM as it is: a text-mode stdout would put a CR before every byte 10.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  trelkin::testing::OracleParams p;
  p.rate = std::atoi(argv[2]);
  p.channels = std::atoi(argv[3]);
  p.bits = std::atoi(argv[4]);
  p.volume = static_cast<float>(std::atof(argv[5]));
  p.quality = std::atoi(argv[6]);
  p.runthrough = std::atoi(argv[7]) != 0;
  p.looped = std::atoi(argv[8]) != 0;
  // 64 bits: long is 32 on Windows, where 100000 s at 22050 Hz would overflow it.
  const long long maxFrames = std::atoll(argv[9]) * p.rate;

  trelkin::testing::OracleStream stream;
  if (!stream.Open(argv[1], p)) {
    std::printf("refused\n");
    return 0;
  }
  const char* title = stream.Title();
  std::printf("length=%ld title=%s\n", stream.LengthUnits(), title ? title : "(none)");
  std::vector<unsigned char> block(4096 * 4);
  for (long long done = 0; done < maxFrames;) {
    const long n = stream.Render(4096, block.data());
    if (n <= 0) break;
    std::fwrite(block.data(), static_cast<std::size_t>(p.channels * p.bits / 8), static_cast<std::size_t>(n), stdout);
    done += n;
  }
  return 0;
}
