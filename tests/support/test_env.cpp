#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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

namespace {

// The folder of this test process's own, made at its first use under the system's
// temporary folder with a name that no other run has, and removed with all it holds
// when the process ends. CTest runs each test in a process of its own, so runs side by
// side never meet, and none leaves anything behind.
class ProcessScratch {
 public:
  ProcessScratch() {
    std::random_device random;
    const fs::path base = fs::path(::testing::TempDir());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = base / ("trelkin-tests-" + std::to_string(random()) + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) path_ = candidate;  // false: it exists, try another
    }
  }
  ~ProcessScratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ProcessScratch(const ProcessScratch&) = delete;
  ProcessScratch& operator=(const ProcessScratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path PrivateTempDir() {
  static const ProcessScratch scratch;
  return scratch.path();
}

fs::path TestFolderPath() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  std::replace(name.begin(), name.end(), '/', '_');
  return PrivateTempDir() / name;
}

}  // namespace

std::string ScratchDir() {
  const fs::path dir = TestFolderPath();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string TestFolder() {
  const fs::path dir = TestFolderPath();
  std::error_code ignored;
  fs::create_directories(dir, ignored);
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
