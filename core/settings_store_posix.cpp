// The settings store where there is no registry: a small text file of Name=value lines,
// one per setting, with the registry's value names and decimal 32-bit values. It lives
// at $TRELKIN_CONFIG, else $XDG_CONFIG_HOME/trelkin/settings, else
// ~/.config/trelkin/settings.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings_store.h"
#include "trim.h"

namespace trelkin {
namespace {

// A real store is a few hundred bytes; anything far larger is not one of ours.
constexpr off_t kMaxStoreBytes = 64 * 1024;

// Nothing here allocates: the store is read at every file open, inside the player's call,
// and an allocation that failed there would have nowhere to go. The system takes no
// longer path than PATH_MAX, so a fixed buffer of that size loses none.
struct StorePath {
  char text[PATH_MAX];
  bool ok = false;  // a path was found and fits
};

bool Join(StorePath& path, const char* dir, const char* rest) {
  const int n = std::snprintf(path.text, sizeof path.text, "%s%s", dir, rest);
  path.ok = n > 0 && static_cast<std::size_t>(n) < sizeof path.text;
  return path.ok;
}

StorePath FindStore() {
  StorePath path;
  if (const char* env = std::getenv("TRELKIN_CONFIG"); env && *env) {
    Join(path, env, "");
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    Join(path, xdg, "/trelkin/settings");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    Join(path, home, "/.config/trelkin/settings");
  }
  return path;
}

// The whole store, at most kMaxStoreBytes, into out; its length, or -1 when there is no
// regular file of that size to read.
long ReadAll(const char* path, char (&out)[kMaxStoreBytes]) {
  // Not blocking: opening a FIFO for reading would otherwise wait for a writer, and the
  // player with it. (Only regular files are read, and for them the flag changes nothing.)
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  long got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStoreBytes) {
    got = 0;
    while (got < st.st_size) {
      const ssize_t n = read(fd, out + got, static_cast<std::size_t>(st.st_size - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
  }
  close(fd);
  return got;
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

bool MakeParents(const char* path) {
  char dir[PATH_MAX];
  for (const char* slash = std::strchr(path + 1, '/'); slash; slash = std::strchr(slash + 1, '/')) {
    const auto n = static_cast<std::size_t>(slash - path);
    std::memcpy(dir, path, n);
    dir[n] = 0;
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void LoadSettings(Settings& settings) {
  const StorePath path = FindStore();
  if (!path.ok) return;
  char text[kMaxStoreBytes];
  const long size = ReadAll(path.text, text);
  if (size < 0) return;
  const std::string_view all(text, static_cast<std::size_t>(size));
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
  const StorePath path = FindStore();
  if (!path.ok || !MakeParents(path.text)) return false;

  // Each line is a name of a few letters and an 11-character number at most.
  char text[kSettingTable.size() * 64];
  std::size_t used = 0;
  for (const SettingInfo& info : kSettingTable) {
    const int n = std::snprintf(text + used, sizeof text - used, "%s=%d\n", info.name,
                                static_cast<int>(settings.*info.field));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text - used) return false;
    used += static_cast<std::size_t>(n);
  }

  // Written beside the store and renamed over it, so that a reader never sees half a
  // store, and a full disk or a crash leaves the old one in place.
  char temp[PATH_MAX + 8];
  std::snprintf(temp, sizeof temp, "%s.XXXXXX", path.text);
  const int fd = mkstemp(temp);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, std::string_view(text, used)) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp, path.text) != 0) {
    unlink(temp);
    return false;
  }
  return true;
}

bool SettingsFileLocation(char* out, std::size_t size) {
  const StorePath path = FindStore();
  if (!path.ok || size == 0) return false;
  const int n = std::snprintf(out, size, "%s", path.text);
  return n >= 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace trelkin
