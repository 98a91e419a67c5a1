// Our click remover against unmodified DUMB's, driven directly: the same clicks recorded
// in both, the same samples handed to both, and every sample and offset must come out the
// same. The modules reach only the sums that music makes; here the steps also wrap the
// offset past what an int holds, where its magnitude can decay past 0, and several
// clicks share a position (as a voice's end and the next chunk's start do), some of them
// cancelling.

#include <dumb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Unmodified DUMB's click remover, under the names cmake/PrefixSymbols.cmake gave it.
extern "C" {
DUMB_CLICK_REMOVER** upstream_dumb_create_click_remover_array(int n);
void upstream_dumb_record_click(DUMB_CLICK_REMOVER* cr, long pos, sample_t step);
void upstream_dumb_remove_clicks_array(int n, DUMB_CLICK_REMOVER** cr, sample_t** samples, long length,
                                       float halflife);
void upstream_dumb_click_remover_get_offset_array(int n, DUMB_CLICK_REMOVER** cr, sample_t* offset);
void upstream_dumb_destroy_click_remover_array(int n, DUMB_CLICK_REMOVER** cr);
}

namespace trelkin::testing {
namespace {

enum class Steps { Music, AnyInt, Extremes, Large };

struct ClickCase {
  const char* name;
  int channels;  // 1: mono; 2: a stereo pair; 3: a pair and a lone channel
  Steps steps;
};

// For GoogleTest's messages.
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class Xorshift {
 public:
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 11);
  }

 private:
  std::uint64_t state_ = 88172645463325252ULL;
};

sample_t Step(Steps kind, Xorshift& r) {
  switch (kind) {
    case Steps::Music:
      return static_cast<sample_t>(r.Next() % 2000001) - 1000000;
    case Steps::AnyInt:
      return static_cast<sample_t>(r.Next());
    case Steps::Extremes: {
      const sample_t few[] = {INT32_MIN, 1 << 30, -(1 << 30), (1 << 30) - 1, 1, -1, 2, -2};
      return few[r.Next() % 8];
    }
    case Steps::Large:
      return static_cast<sample_t>(static_cast<std::uint32_t>(r.Next() % (1u << 28)) * (1 + r.Next() % 8));
  }
  return 0;
}

class ClickRemoverIdentity : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickRemoverIdentity, RemovesClicksLikeUnmodifiedDumb) {
  const ClickCase& c = GetParam();
  const int n = c.channels;
  const int buffers = (n + 1) / 2;  // DUMB's layout: a buffer per pair, interleaved
  Xorshift r;
  for (int song = 0; song < 200; ++song) {
    DUMB_CLICK_REMOVER** theirs = upstream_dumb_create_click_remover_array(n);
    DUMB_CLICK_REMOVER** ours = dumb_create_click_remover_array(n);
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(ours, nullptr);
    for (int call = 0; call < 12; ++call) {
      const long length = 1 + static_cast<long>(r.Next() % 3000);
      std::vector<sample_t> a(static_cast<std::size_t>(length) * 2 * buffers);
      for (sample_t& s : a) s = static_cast<sample_t>(r.Next());
      std::vector<sample_t> b = a;
      sample_t* pa[2] = {a.data(), a.data() + length * 2};
      sample_t* pb[2] = {b.data(), b.data() + length * 2};
      // Chunk boundaries that many clicks share, and anywhere else.
      const long shared[] = {0, length / 3, length / 2, length};
      const int clicks = static_cast<int>(r.Next() % 60);
      for (int k = 0; k < clicks; ++k) {
        const int channel = static_cast<int>(r.Next() % n);
        const long pos = r.Next() % 3 == 0 ? shared[r.Next() % 4] : static_cast<long>(r.Next() % (length + 1));
        const sample_t step = Step(c.steps, r);
        upstream_dumb_record_click(theirs[channel], pos, step);
        dumb_record_click(ours[channel], pos, step);
        if (r.Next() % 4 == 0) {  // cancelled where it was made
          const sample_t back = static_cast<sample_t>(0u - static_cast<std::uint32_t>(step));
          upstream_dumb_record_click(theirs[channel], pos, back);
          dumb_record_click(ours[channel], pos, back);
        }
      }
      const float halflife = 100.0f + static_cast<float>(r.Next() % 600);
      upstream_dumb_remove_clicks_array(n, theirs, pa, length, halflife);
      dumb_remove_clicks_array(n, ours, pb, length, halflife);
      ASSERT_EQ(a, b) << "song " << song << ", call " << call;
      sample_t offsetA[3] = {}, offsetB[3] = {};
      upstream_dumb_click_remover_get_offset_array(n, theirs, offsetA);
      dumb_click_remover_get_offset_array(n, ours, offsetB);
      for (int i = 0; i < n; ++i) ASSERT_EQ(offsetA[i], offsetB[i]) << "song " << song << ", call " << call;
    }
    upstream_dumb_destroy_click_remover_array(n, theirs);
    dumb_destroy_click_remover_array(n, ours);
  }
}

const ClickCase kClickCases[] = {
    {"MonoMusic", 1, Steps::Music},        {"MonoAnyInt", 1, Steps::AnyInt},
    {"MonoExtremes", 1, Steps::Extremes},  {"PairMusic", 2, Steps::Music},
    {"PairAnyInt", 2, Steps::AnyInt},      {"PairExtremes", 2, Steps::Extremes},
    {"PairLarge", 2, Steps::Large},        {"PairAndLoneExtremes", 3, Steps::Extremes},
    {"PairAndLoneLarge", 3, Steps::Large},
};

INSTANTIATE_TEST_SUITE_P(Clicks, ClickRemoverIdentity, ::testing::ValuesIn(kClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trelkin::testing
