// Cancelling the options form, where the store is a file: the form only reads it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "options_form.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using testing::ReadFile;
using testing::UsePrivateStore;
using testing::WriteStore;

TEST(OptionsFormCancel, LeavesTheStoreByteForByte) {
  const std::string store = UsePrivateStore();
  const std::string text = "# kept as it is\nVolume = 250\nSampleRate=1\n";
  WriteStore(store, text);
  OpenOptions();  // the user cancels: AcceptOptions is never reached
  EXPECT_EQ(ReadFile(store), text);

  const std::string none = UsePrivateStore();
  OpenOptions();
  EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace trelkin
