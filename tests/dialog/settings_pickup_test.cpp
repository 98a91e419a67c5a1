// Settings saved by the dialog while a song plays reach the next song, as the plug-in
// reads the store at every OpenFile, and not the song that is playing.

#include <cstdint>
#include <vector>

#include "dialog_fixture.h"
#include "tiny_module.h"

namespace trelkin::testing {
namespace {

class SettingsPickup : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    module_ = WriteTinyModule();
    ASSERT_FALSE(module_.empty()) << "cannot write the module";
  }

  void TearDown() override {
    if (!module_.empty()) DeleteFileW(module_.c_str());
    DialogTest::TearDown();
  }

  // Bytes of PCM from Decode until the end of the stream; -1 if it doesn't end.
  long long DecodeToEnd() {
    std::vector<unsigned char> buffer(4096);
    long long total = 0;
    // The module lasts about a second, a few dozen blocks; far more means it never ends.
    for (int i = 0; i < 10000; ++i) {
      WaveBlock block{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
      const int status = slots().Decode(&block);
      if (status != 0) return status == 1 ? total : -1;
      total += block.recorded;
    }
    return -1;
  }

  std::wstring module_;
};

TEST_F(SettingsPickup, RateSavedWhileASongPlaysReachesTheNextOpenOnly) {
  // The length of the whole stream at 44100 Hz, played from the start without a break.
  FileInfo reference{};
  ASSERT_EQ(slots().OpenFile(module_.c_str(), &reference), 1);
  EXPECT_EQ(reference.sampleRate, 44100);
  ASSERT_EQ(slots().StartDecode(), 1);
  const long long referenceBytes = DecodeToEnd();
  ASSERT_GT(referenceBytes, 0);
  slots().StopDecode();
  slots().CloseFile();

  // The song is playing when the user changes the rate.
  FileInfo playing{};
  ASSERT_EQ(slots().OpenFile(module_.c_str(), &playing), 1);
  ASSERT_EQ(slots().StartDecode(), 1);
  std::vector<unsigned char> buffer(4096);
  WaveBlock first{buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
  ASSERT_EQ(slots().Decode(&first), 0);
  const FileInfo returned = playing;
  const int result = RunOptions(slots(), owner(), [](DialogUser& user) {
    user.Type(kSampleRate, L"22050");
    user.Click(IDOK);
  });
  ASSERT_EQ(result, 1);
  EXPECT_EQ(ReadKey(), KeyHolding(With(Defaults(), {{"SampleRate", 22050}})));
  // The FileInfo the host was given stays as it was, and so does the stream it describes:
  // the rest of the song comes at 44100 Hz, to the same length as the reference.
  EXPECT_EQ(playing.sampleRate, returned.sampleRate);
  EXPECT_EQ(playing.channels, returned.channels);
  EXPECT_EQ(playing.durationMs, returned.durationMs);
  EXPECT_EQ(first.recorded + DecodeToEnd(), referenceBytes);
  slots().StopDecode();
  slots().CloseFile();

  // The next song is opened at the new rate: half as many frames for the same length.
  FileInfo next{};
  ASSERT_EQ(slots().OpenFile(module_.c_str(), &next), 1);
  EXPECT_EQ(next.sampleRate, 22050);
  EXPECT_EQ(next.channels, reference.channels);
  EXPECT_EQ(next.bits, reference.bits);
  EXPECT_EQ(next.durationMs, reference.durationMs);
  ASSERT_EQ(slots().StartDecode(), 1);
  const long long nextBytes = DecodeToEnd();
  const long long frameBytes = reference.channels * reference.bits / 8;
  EXPECT_NEAR(static_cast<double>(nextBytes * 2), static_cast<double>(referenceBytes), 2.0 * frameBytes)
      << "bytes at 22050 Hz: " << nextBytes << "; at 44100 Hz: " << referenceBytes;
  slots().StopDecode();
  slots().CloseFile();
}

}  // namespace
}  // namespace trelkin::testing
