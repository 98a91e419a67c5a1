#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace trelkin::fuzz {
namespace {

struct Folder {
  std::string path;
  pid_t owner = getpid();
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trelkin-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("trelkin fuzz: mkdtemp");
      std::abort();
    }
    path = pattern;
    setenv("TRELKIN_CONFIG", (path + "/settings").c_str(), 1);
  }
  ~Folder() {
    // A harness's child that leaves by exit() (unmodified DUMB calls it on packed stereo
    // IT samples) runs this too: the folder is its parent's, still in use.
    if (getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const PluginDescriptor& Slots() { return *mapGetDecoder(); }

const std::string& PrivateDir() {
  static const Folder folder;  // removed at a normal exit; a crash leaves it for study
  return folder.path;
}

void WriteStoreText(const std::string& text) {
  WriteBytes(PrivateDir() + "/settings", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void WriteSettings(const Settings& settings) {
  std::ostringstream text;
  for (const SettingInfo& info : kSettingTable) text << info.name << '=' << settings.*info.field << '\n';
  WriteStoreText(text.str());
}

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  return std::fclose(f) == 0 && ok;
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "trelkin fuzz: broken contract: %s\n", what);
  std::abort();
}

}  // namespace trelkin::fuzz
