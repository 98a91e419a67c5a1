#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text_convert.h"

namespace fs = std::filesystem;

namespace trelkin::testing {

// The host's own converters, which keep even lone surrogates (as WTF-8), so that a test
// can name any path the player could pass.
std::basic_string<Utf16Char> U16(const std::string& utf8) {
  return host::Utf8ToUtf16Lossless(utf8).value_or(std::basic_string<Utf16Char>{});
}

std::string U8(const Utf16Char* text) { return host::Utf16ToUtf8Lossless(text); }

std::string ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::path(::testing::TempDir()) / "trelkin-tests" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void WriteStore(const std::string& store, const Settings& settings) {
  std::ostringstream text;
  for (const SettingInfo& info : kSettingTable) text << info.name << '=' << settings.*info.field << '\n';
  WriteStore(store, text.str());
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> CorpusModules() {
  std::vector<std::string> modules;
  const char* dir = std::getenv("TRELKIN_CORPUS");
  std::string path = dir && *dir ? dir : TRELKIN_DEFAULT_CORPUS;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      modules.push_back(entry.path().string());
    }
  }
  std::sort(modules.begin(), modules.end());
  return modules;
}

}  // namespace trelkin::testing
