// The host against a stand-in plug-in that logs its calls and fails on request: the
// order the slots are called in, and the handling of failures the real plug-in
// never produces on demand.

#include <string>

#include "cli_support.h"
#include "support/test_env.h"

namespace trelkin::testing {
namespace {

class WithFakePlugin : public CliTest {
 protected:
  // Runs the host on the stand-in, failing the named slot, and returns the outcome;
  // the calls it logged are in Calls(), a run of Decode calls shown once.
  Outcome RunFake(std::vector<std::string> args, const std::string& fail = "") {
    args.insert(args.begin(), {"--plugin", TRELKIN_FAKE_PLUGIN_PATH});
    return Run(args, Stdout::Pipe, {"FAKE_PLUGIN_LOG=" + Path("calls"), "FAKE_PLUGIN_FAIL=" + fail});
  }
  std::string Calls() const {
    std::string collapsed;
    std::string previous;
    const std::string log = ReadFile(Path("calls"));
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string call = log.substr(start, end - start);
      if (call == "Decode" && previous == "Decode") continue;
      collapsed += (collapsed.empty() ? "" : " ") + call;
      previous = call;
    }
    return collapsed;
  }
};

struct OrderCase {
  const char* name;
  std::vector<std::string> args;
  const char* calls;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class CallOrder : public WithFakePlugin, public ::testing::WithParamInterface<OrderCase> {};

// The player's order: Init first and Quit last; per file OpenFile, then StartDecode,
// Seek and Decode, then StopDecode and CloseFile.
TEST_P(CallOrder, FollowsThePlayer) {
  const Outcome outcome = RunFake(GetParam().args);
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(Calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CallOrder,
    ::testing::Values(
        OrderCase{"Info", {"info", "a.fake", "b.fake"}, "Init OpenFile GetTag CloseFile OpenFile GetTag CloseFile Quit"},
        OrderCase{"Render", {"render", "a.fake", "-o", "-"}, "Init OpenFile GetTag StartDecode Decode StopDecode CloseFile Quit"},
        OrderCase{"RenderSeek",
                  {"render", "a.fake", "-o", "-", "--seek", "50"},
                  "Init OpenFile GetTag StartDecode Seek Decode StopDecode CloseFile Quit"},
        OrderCase{"Tag", {"tag", "a.fake"}, "Init GetFileTag Quit"},
        OrderCase{"Check", {"check", "a.fake"}, "Init IsValidFile Quit"},
        OrderCase{"About", {"about"}, "Init GetName GetCapabilities GetFileTypeCount GetFileType Quit"},
        OrderCase{"Options", {"options"}, "Init ShowConfig Quit"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The bytes written are exactly the bytes each Decode recorded, in order: 0.1 s of
// samples counting up from 0, however the blocks fall.
TEST_F(WithFakePlugin, WritesExactlyTheRecordedBytes) {
  const Outcome outcome = RunFake({"render", "a.fake", "-o", "-", "--block", "1000"});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  const std::vector<std::int16_t> samples = Samples16(outcome.out);
  ASSERT_EQ(samples.size(), 4410u * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<std::int16_t>(i)) << i;
}

struct FailureCase {
  const char* slot;  // what FAKE_PLUGIN_FAIL names
  const char* fragment;
  const char* calls;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.slot; }
std::string CaseName(const char* slot) {
  std::string name = slot;
  const std::size_t slash = name.find("/ENOMEM");
  return slash == std::string::npos ? name : name.substr(0, slash) + "OutOfMemory";
}

class SlotFailure : public WithFakePlugin, public ::testing::WithParamInterface<FailureCase> {};

// Each failure is one line and exit code 1; the slots opened so far are still closed
// in order, Quit last; and the output file is not left half-written.
TEST_P(SlotFailure, IsReportedAndCleanedUp) {
  const std::string out = Path("out.wav");
  ExpectOneLineFailure(RunFake({"render", "a.fake", "-o", out, "--seek", "10"}, GetParam().slot), 1,
                       GetParam().fragment);
  EXPECT_EQ(Calls(), GetParam().calls);
  EXPECT_FALSE(Exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotFailure,
    ::testing::Values(FailureCase{"OpenFile", "a.fake: cannot open", "Init OpenFile Quit"},
                      FailureCase{"StartDecode", "could not start decoding", "Init OpenFile GetTag StartDecode CloseFile Quit"},
                      FailureCase{"Seek", "the seek to 10 ms didn't happen",
                                  "Init OpenFile GetTag StartDecode Seek StopDecode CloseFile Quit"},
                      FailureCase{"Decode", "Decode returned -1",
                                  "Init OpenFile GetTag StartDecode Seek Decode StopDecode CloseFile Quit"},
                      FailureCase{"EmptySlots", "empty slots", ""},
                      // Out of memory inside the plug-in is said as such, whichever slot it was.
                      FailureCase{"OpenFile/ENOMEM", "a.fake: out of memory", "Init OpenFile Quit"},
                      FailureCase{"StartDecode/ENOMEM", "a.fake: out of memory",
                                  "Init OpenFile GetTag StartDecode CloseFile Quit"},
                      FailureCase{"Seek/ENOMEM", "the seek to 10 ms didn't happen (out of memory)",
                                  "Init OpenFile GetTag StartDecode Seek StopDecode CloseFile Quit"},
                      FailureCase{"Decode/ENOMEM", "out of memory",
                                  "Init OpenFile GetTag StartDecode Seek Decode StopDecode CloseFile Quit"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return CaseName(info.param.slot); });

// Only a file the host created is deleted after a failure: one that was there before
// is the user's (it may be a device, such as /dev/full), and stays.
TEST_F(WithFakePlugin, FailureKeepsAnOutputItDidNotCreate) {
  const std::string out = Path("existing.raw");
  WriteBytes(out, "old contents");
  ExpectOneLineFailure(RunFake({"render", "a.fake", "-o", out, "-f"}, "Decode"), 1, "Decode returned -1");
  EXPECT_TRUE(Exists(out));
}

}  // namespace
}  // namespace trelkin::testing
