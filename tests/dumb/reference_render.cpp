// Renders a module with DUMB directly and writes a header line (length, title) and the
// PCM to stdout. Built twice, against our patched DUMB and against Debian's libdumb1, so
// that a script can prove that the patches change nothing for valid modules; and for
// Windows, so that another can prove that the DLL's DUMB renders what the native one does.
//
//   reference_render FILE RATE CHANNELS BITS VOLUME QUALITY RUNTHROUGH LOOPED SECONDS

#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "support/oracle.h"

int main(int argc, char** argv) {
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
