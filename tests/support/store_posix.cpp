// The private store where the settings live in a file: $TRELKIN_CONFIG, which the store
// reads before any other place, pointed into the running test's own folder. A load or a
// save that may crash or hang runs in a child process.

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "settings_store.h"
#include "support/settings_fixture.h"
#include "support/store_fixture.h"
#include "support/store_sets.h"
#include "test_env.h"

namespace trelkin::testing {

std::string UsePrivateStore() {
  const std::string path = ScratchDir() + "/settings";
  setenv("TRELKIN_CONFIG", path.c_str(), 1);
  return path;
}

void WriteStore(const std::string& store, const std::string& lines) { WriteFile(store, lines); }

void AddStoredValue(const std::string& store, const char* name, std::int32_t value) {
  std::ofstream(store, std::ios::binary | std::ios::app) << name << '=' << value << '\n';
}

namespace {

std::string FolderOf(const std::string& store) { return std::filesystem::path(store).parent_path().string(); }

// Points the store somewhere else than the private store's place.
void MoveStoreTo(const std::string& path) { setenv("TRELKIN_CONFIG", path.c_str(), 1); }

// What a child process sent back before it ended, and how it ended. A crash or a hang in
// the child is then a failure of one case, not the end of the run; the guard ends a child
// that takes longer than any store could need.
struct ChildOutcome {
  bool hung = false;
  int status = 0;  // waitpid's
  std::string sent;
  bool ExitedWith(int code) const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

ChildOutcome RunInChild(const std::function<std::string()>& body,
                        std::chrono::seconds guard = std::chrono::seconds(30)) {
  ChildOutcome outcome;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string sent = body();
    const bool written = write(fds[1], sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
    _exit(written ? 0 : 3);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return outcome;
  }
  const auto deadline = std::chrono::steady_clock::now() + guard;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
      outcome.hung = true;
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.sent.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  waitpid(child, &outcome.status, 0);
  return outcome;
}

// Whether the child ended by itself; a failure of the running case if not.
bool EndedWell(const ChildOutcome& outcome, const char* what) {
  if (outcome.hung) {
    ADD_FAILURE() << "the " << what << " never ended";
    return false;
  }
  if (!outcome.ExitedWith(0)) {
    ADD_FAILURE() << "the " << what << " crashed, status " << outcome.status;
    return false;
  }
  return true;
}

// Writes contents as the store and returns its path.
std::string WriteAt(const std::string& store, const std::string& contents) {
  WriteStore(store, contents);
  return store;
}

}  // namespace

std::vector<UnreadableValue> UnreadableValues() {
  std::vector<UnreadableValue> values;
  for (const char* text : {"loud", "", "2147483648", "-2147483649", "12abc", "0x10", "99999999999999999999", "-",
                           "1 2"}) {
    values.push_back({text, [text](const std::string& store, const char* name) {
                        std::ofstream(store, std::ios::binary | std::ios::app) << name << '=' << text << '\n';
                      }});
  }
  return values;
}

std::vector<GarbageStore> GarbageStores() {
  return {
      {"random bytes",
       [](const std::string& store) {
         std::mt19937 random(20240611);
         std::string bytes(60000, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         WriteAt(store, bytes);
       }},
      {"a line of 200000 letters, then a good line",
       [](const std::string& store) { WriteAt(store, std::string(200000, 'x') + "\nVolume=5\n"); }},
      {"4096 bytes of a repeating pattern",
       [](const std::string& store) {
         std::string binary;
         for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
         WriteAt(store, binary);
       }},
      {"a 10 MiB line of digits, then good lines",
       [](const std::string& store) { WriteAt(store, "Volume=" + std::string(10 << 20, '7') + "\nMono=1\n"); }},
      {"a 10 MiB line without a newline",
       [](const std::string& store) { WriteAt(store, "Volume=5" + std::string(10 << 20, ' ')); }},
      {"a value of 60000 digits without a newline",
       [](const std::string& store) { WriteAt(store, "Volume=" + std::string(60000, '5')); }},
      {"a name of 60000 letters", [](const std::string& store) { WriteAt(store, std::string(60000, 'V') + "=5\n"); }},
      {"NULs inside names and values",
       [](const std::string& store) {
         static const char kLines[] =
             "Volume=5\0\nMo\0no=1\n\0SampleRate=8000\n8Bit\0=1\nLoopedPlayback=\0" "1\nItMaxToMix=\0\n";
         WriteAt(store, std::string(kLines, sizeof kLines - 1));
       }},
      {"nothing but NULs", [](const std::string& store) { WriteAt(store, std::string(4096, '\0')); }},
      {"a sparse file of 1 TiB, which reading whole would need 1 TiB of memory for",
       [](const std::string& store) {
         WriteAt(store, "Volume=5\n");
         if (truncate(store.c_str(), 1LL << 40) != 0) ADD_FAILURE() << "truncate: " << std::strerror(errno);
       }},
      {"a folder", [](const std::string& store) { std::filesystem::create_directories(store + "/Volume=5"); }},
      {"a dangling symlink",
       [](const std::string& store) { std::filesystem::create_symlink(FolderOf(store) + "/gone", store); }},
      {"a symlink to itself", [](const std::string& store) { std::filesystem::create_symlink(store, store); }},
      {"a symlink to an endless device",
       [](const std::string& store) { std::filesystem::create_symlink("/dev/zero", store); }},
      {"a FIFO that nothing writes to (opening it to read would wait for a writer)",
       [](const std::string& store) {
         if (mkfifo(store.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
       }},
      {"a socket",
       [](const std::string& store) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         EXPECT_LT(store.size(), sizeof address.sun_path);
         std::strncpy(address.sun_path, store.c_str(), sizeof address.sun_path - 1);
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
           ADD_FAILURE() << "socket: " << std::strerror(errno);
         }
         if (fd >= 0) close(fd);
       }},
      {"a path through a file",
       [](const std::string& store) { MoveStoreTo(WriteAt(store, "Volume=5\n") + "/settings"); }},
      {"a name too long for the system",
       [](const std::string& store) { MoveStoreTo(FolderOf(store) + "/" + std::string(300, 's')); }},
      // A file that can't be read is left out: the tests run as root, who reads any file
      // whatever its permissions, and the cases above already fail open() and read().
  };
}

std::vector<UnwritableStore> UnwritableStores() {
  return {
      {"a folder that the saving user can't write into",
       [](const std::string& store) {
         const std::string folder = FolderOf(store) + "/folder";
         std::filesystem::create_directories(folder);
         MoveStoreTo(WriteAt(folder + "/settings", "Volume=5\n"));
         chmod(folder.c_str(), 0555);
       },
       [](const std::string& store) { chmod((FolderOf(store) + "/folder").c_str(), 0755); }, true},
      {"a folder where the store should be",
       [](const std::string& store) {
         std::filesystem::create_directories(store + "/inside");
         WriteAt(store + "/inside/file", "Volume=5\n");
       },
       nullptr, false},
      {"a file where its folder should be",
       [](const std::string& store) {
         const std::string file = FolderOf(store) + "/folder";
         WriteAt(file, "Volume=5\n");
         MoveStoreTo(file + "/settings");
       },
       nullptr, false},
  };
}

// Every entry in the store's folder, by its path from there: a file's bytes, or a mark for
// anything else.
std::string StoreSnapshot(const std::string& store) {
  const std::string dir = FolderOf(store);
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    entries[name] = entry.is_regular_file() ? "file: " + ReadFile(entry.path().string()) : "not a file";
  }
  std::string snapshot;
  for (const auto& [name, contents] : entries) snapshot += name + " = " + contents + "\n";
  return snapshot;
}

std::optional<Settings> LoadGuarded() {
  const ChildOutcome outcome = RunInChild([] {
    Settings s = Defaults();
    LoadSettings(s);
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
  });
  if (!EndedWell(outcome, "load")) return std::nullopt;
  Settings loaded;
  if (outcome.sent.size() != sizeof loaded) {
    ADD_FAILURE() << "the load sent " << outcome.sent.size() << " bytes";
    return std::nullopt;
  }
  std::memcpy(&loaded, outcome.sent.data(), sizeof loaded);
  return loaded;
}

std::optional<bool> SaveGuarded(const Settings& settings, bool unprivileged) {
  // Root writes into any folder whatever its permissions: the child becomes nobody.
  const bool dropRoot = unprivileged && geteuid() == 0;
  const ChildOutcome outcome = RunInChild([&settings, dropRoot] {
    if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      return std::string("still root");
    }
    return std::string(SaveSettings(settings) ? "saved" : "failed");
  });
  if (!EndedWell(outcome, "save")) return std::nullopt;
  if (outcome.sent != "saved" && outcome.sent != "failed") {
    ADD_FAILURE() << "the save's child: " << outcome.sent;
    return std::nullopt;
  }
  return outcome.sent == "saved";
}

// Each save is flushed to the disk, so a few hundred take long enough to overlap many loads.
BackgroundSaver::BackgroundSaver(const std::string& /*store: in the environment, which the child inherits*/) {
  constexpr int kSaves = 400;
  const pid_t child = fork();
  if (child == 0) {
    for (int i = 1; i <= kSaves; ++i) {
      if (!SaveSettings(i % 2 ? kStoreSetB : kStoreSetA)) _exit(1);
    }
    _exit(0);
  }
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  started_ = true;
  process_ = child;
}

BackgroundSaver::~BackgroundSaver() {
  if (started_ && !ended_) waitpid(static_cast<pid_t>(process_), nullptr, 0);
}

bool BackgroundSaver::Running() {
  if (!started_ || ended_) return false;
  int status = 0;
  const pid_t done = waitpid(static_cast<pid_t>(process_), &status, WNOHANG);
  if (done == 0) return true;
  ended_ = true;
  succeeded_ = done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return false;
}

bool BackgroundSaver::Succeeded() { return !Running() && succeeded_; }

}  // namespace trelkin::testing
