// pcm_difference BITS A B: compares two outputs of reference_render (a header line, then
// PCM of BITS-bit samples: unsigned 8-bit or signed 16-bit little-endian) and prints
// "SAMPLES DIFFERING LARGEST": the samples compared, how many differ, and the largest
// difference between two of them. A length mismatch counts every missing sample as a
// difference of 0 and is reported in a fourth field, the frames' difference in samples.

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool ReadAll(const char* path, std::vector<unsigned char>* bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\n') {
  }
  unsigned char block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes->insert(bytes->end(), block, block + n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BITS A B\n", argv[0]);
    return 2;
  }
  const int bits = std::atoi(argv[1]);
  std::vector<unsigned char> a, b;
  if ((bits != 8 && bits != 16) || !ReadAll(argv[2], &a) || !ReadAll(argv[3], &b)) return 2;
  const std::size_t width = bits / 8;
  const std::size_t sa = a.size() / width, sb = b.size() / width;
  const std::size_t n = sa < sb ? sa : sb;
  long long differing = static_cast<long long>(sa > sb ? sa - sb : sb - sa);
  long largest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    long x, y;
    if (bits == 8) {
      x = a[i];
      y = b[i];
    } else {
      x = static_cast<short>(a[2 * i] | (a[2 * i + 1] << 8));
      y = static_cast<short>(b[2 * i] | (b[2 * i + 1] << 8));
    }
    const long d = x > y ? x - y : y - x;
    if (d != 0) ++differing;
    if (d > largest) largest = d;
  }
  std::printf("%zu %lld %ld %lld\n", sa > sb ? sa : sb, differing, largest,
              static_cast<long long>(sa) - static_cast<long long>(sb));
  return 0;
}
