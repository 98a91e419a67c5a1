// The settings store where there is no registry: a small text file of Name=value lines,
// one per setting, with the registry's value names and decimal 32-bit values. It lives
// at $TRELKIN_CONFIG, else $XDG_CONFIG_HOME/trelkin/settings, else
// ~/.config/trelkin/settings.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "settings_store.h"
#include "trim.h"

namespace trelkin {
namespace {

// A real store is a few hundred bytes; anything far larger is not one of ours.
constexpr off_t kMaxStoreBytes = 64 * 1024;

std::string StorePath() {
  if (const char* path = std::getenv("TRELKIN_CONFIG"); path && *path) return path;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/trelkin/settings";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::string(home) + "/.config/trelkin/settings";
  }
  return {};
}

bool ReadAll(const std::string& path, std::string& out) {
  // Not blocking: opening a FIFO for reading would otherwise wait for a writer, and the
  // player with it. (Only regular files are read, and for them the flag changes nothing.)
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStoreBytes;
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = read(fd, &out[got], out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
  }
  close(fd);
  return ok;
}

// A decimal 32-bit integer and nothing else.
bool ParseInt32(std::string_view text, std::int32_t& value) {
  if (text.empty() || text.size() > 11) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool MakeParents(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void LoadSettings(Settings& settings) {
  std::string text;
  if (!ReadAll(StorePath(), text)) return;
  const std::string_view all = text;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, eq));
    for (const SettingInfo& info : kSettingTable) {
      std::int32_t value;
      if (name == info.name && ParseInt32(Trim(line.substr(eq + 1)), value)) {
        settings.*info.field = value;
      }
    }
  }
}

bool SaveSettings(const Settings& settings) {
  const std::string path = StorePath();
  if (path.empty() || !MakeParents(path)) return false;

  std::string text;
  for (const SettingInfo& info : kSettingTable) {
    text += info.name;
    text += '=';
    text += std::to_string(settings.*info.field);
    text += '\n';
  }

  // Written beside the store and renamed over it, so that a reader never sees half a
  // store, and a full disk or a crash leaves the old one in place.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace trelkin
