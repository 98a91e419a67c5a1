// The plug-in on a processor without SSE2, which the rest of the DLL is built for:
// trelkin-nosse2.dll is trelkin.dll's own objects with the processor check answering
// "no" (processor_without_sse2.cpp). The player must get no descriptor, which it takes
// for a DLL that is not a decoder and skips, and loading, asking and unloading must
// not fail.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_interface.h"
#include "plugin_host.h"

namespace trelkin {
namespace {

// Beside trelkin.dll, as the build puts it.
std::filesystem::path WithoutSse2Path() {
  return std::filesystem::u8path(host::DefaultPluginPath()).parent_path() / "trelkin-nosse2.dll";
}

using GetDecoder = PluginDescriptor*(TRELKIN_CALL*)();

TEST(WithoutSse2, MapGetDecoderReturnsNoDescriptor) {
  const HMODULE dll = LoadLibraryW(WithoutSse2Path().c_str());
  ASSERT_NE(dll, nullptr) << "cannot load " << WithoutSse2Path().u8string() << " (error " << GetLastError() << ")";
  const auto getDecoder = reinterpret_cast<GetDecoder>(reinterpret_cast<void*>(GetProcAddress(dll, "mapGetDecoder")));
  ASSERT_NE(getDecoder, nullptr);
  EXPECT_EQ(getDecoder(), nullptr);
  EXPECT_EQ(getDecoder(), nullptr) << "asked a second time, as a host may";
  EXPECT_TRUE(FreeLibrary(dll));
}

TEST(WithoutSse2, HostRefusesThePluginWithItsReason) {
  std::string error;
  const auto host = host::PluginHost::Load(WithoutSse2Path().u8string(), &error);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(error, "mapGetDecoder returned no descriptor");
}

}  // namespace
}  // namespace trelkin
