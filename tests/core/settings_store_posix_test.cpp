// The file store: read what exists, write all at once, never clamp, and say when a save fails.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "decoder.h"
#include "settings_store.h"
#include "support/decoder_fixture.h"
#include "support/settings_fixture.h"
#include "support/store_sets.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using testing::Defaults;
using testing::kStoreSetA;
using testing::kStoreSetB;
using testing::ReadFile;
using testing::UsePrivateStore;
using testing::WriteStore;

bool operator==(const Settings& a, const Settings& b) {
  for (const SettingInfo& info : kSettingTable) {
    if (a.*info.field != b.*info.field) return false;
  }
  return true;
}

// Each bad value keeps its field; the good value after it still loads.
TEST(SettingsStore, UnreadableValuesKeepTheirFieldAndSpareTheOthers) {
  struct Case {
    const char* value;
  } cases[] = {{"loud"}, {""}, {"2147483648"}, {"-2147483649"}, {"12abc"}, {"0x10"},
               {"99999999999999999999"}, {"-"}, {"1 2"}};
  for (const Case& c : cases) {
    WriteStore(UsePrivateStore(), std::string("Volume=") + c.value + "\nMono=1\n");
    Settings s = Defaults();
    LoadSettings(s);
    EXPECT_EQ(s.volume, 100) << "Volume=" << c.value;
    EXPECT_EQ(s.mono, 1) << "Volume=" << c.value;
  }
}

// The file's own syntax: comments, unknown lines and names, CR LF line ends and spaces
// around the value are passed over, and values are still taken as stored.
TEST(SettingsStore, LinesItDoesNotKnowArePassedOver) {
  WriteStore(UsePrivateStore(),
             "# comment\nSampleRate=96000\r\nVolume=250\nunknown line\nFoo=3\n"
             "ResamplingQuality=-7\nItMaxToMix = 2147483647 \n8Bit=-2147483648\n");
  Settings s = Defaults();
  LoadSettings(s);
  EXPECT_EQ(s.sampleRate, 96000);
  EXPECT_EQ(s.volume, 250);
  EXPECT_EQ(s.resamplingQuality, -7);
  EXPECT_EQ(s.itMaxToMix, 2147483647);
  EXPECT_EQ(s.eightBit, INT32_MIN);
  EXPECT_EQ(s.mono, 0);
}

// The file a save writes: the eight lines in the table's order, and no temporary file left.
TEST(SettingsStore, SaveWritesTheEightLinesInOrder) {
  const std::string path = testing::ScratchDir() + "/new/folder/settings";
  setenv("TRELKIN_CONFIG", path.c_str(), 1);
  Settings saved = {22050, 64, 250, 0, 0, 1, 1, 1};
  EXPECT_TRUE(SaveSettings(saved));
  EXPECT_EQ(ReadFile(path),
            "SampleRate=22050\nItMaxToMix=64\nVolume=250\nResamplingQuality=0\n"
            "InitialRunthrough=0\nLoopedPlayback=1\nMono=1\n8Bit=1\n");
  Settings loaded = Defaults();
  LoadSettings(loaded);
  EXPECT_TRUE(loaded == saved);
  // No temporary file is left beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SettingsStore, ReadOnlyFolderLeavesTheStoreAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string path = UsePrivateStore();
  WriteStore(path, "Volume=5\n");
  const std::string dir = std::filesystem::path(path).parent_path().string();
  chmod(dir.c_str(), 0500);
  SaveSettings(Defaults());
  chmod(dir.c_str(), 0700);
  EXPECT_EQ(ReadFile(path), "Volume=5\n");
}

// A disk that fills up half-way through the write: the old store stays whole, and no
// temporary file is left behind.
TEST(SettingsStore, FullDiskLeavesTheStoreAsItWas) {
  const std::string path = UsePrivateStore();
  WriteStore(path, "Volume=5\n");
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 40;  // room for a few lines of the eight
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tiny);
  const bool saved = SaveSettings(Defaults());
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFile(path), "Volume=5\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SettingsStore, SaveOverAFolderFailsSilently) {
  const std::string path = UsePrivateStore();
  std::filesystem::create_directories(path + "/inside");
  EXPECT_FALSE(SaveSettings(Defaults()));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  Settings s = Defaults();
  s.volume = 3;
  LoadSettings(s);  // a folder is no store
  EXPECT_EQ(s.volume, 3);
}

TEST(SettingsStore, GarbageStoreLoadsNothing) {
  const std::string path = UsePrivateStore();
  std::string garbage(200000, 'x');  // far larger than any store
  garbage += "\nVolume=5\n";
  WriteStore(path, garbage);
  Settings s = Defaults();
  LoadSettings(s);
  EXPECT_TRUE(s == Defaults());

  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  WriteStore(path, binary);
  LoadSettings(s);
  EXPECT_TRUE(s == Defaults());
}

TEST(SettingsStore, LocationFollowsTheEnvironment) {
  const std::string dir = testing::ScratchDir();
  unsetenv("TRELKIN_CONFIG");
  setenv("XDG_CONFIG_HOME", (dir + "/xdg").c_str(), 1);
  setenv("HOME", (dir + "/home").c_str(), 1);
  SaveSettings(Defaults());
  EXPECT_TRUE(std::filesystem::exists(dir + "/xdg/trelkin/settings"));

  unsetenv("XDG_CONFIG_HOME");
  SaveSettings(Defaults());
  EXPECT_TRUE(std::filesystem::exists(dir + "/home/.config/trelkin/settings"));

  setenv("TRELKIN_CONFIG", (dir + "/chosen").c_str(), 1);
  SaveSettings(Defaults());
  EXPECT_TRUE(std::filesystem::exists(dir + "/chosen"));
}

// What a child process sent back before it ended, and how it ended. A crash or a hang in
// the child is then a failure of one test, not the end of the run; the guard ends a child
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

std::string AsBytes(const Settings& s) { return std::string(reinterpret_cast<const char*>(&s), sizeof s); }

// Every entry under dir, by its path from dir: a file's bytes, or a mark for anything else.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    entries[name] = entry.is_regular_file() ? "file:" + ReadFile(entry.path().string()) : "not a file";
  }
  return entries;
}

class StoreStressTest : public testing::DecoderTest {};

// One process saves A and B in turn while this one opens a file again and again: every
// open must see one whole save, all of A or all of B, never some of each. The store is
// written beside itself and renamed over the old one, so a reader finds either file whole.
TEST_F(StoreStressTest, EveryOpenSeesOneWholeSave) {
  const std::string song = Write(OneSecond(testing::ModuleFormat::It), "song.it");
  ASSERT_TRUE(SaveSettings(kStoreSetA));
  constexpr int kSaves = 400;  // each flushed to the disk
  const pid_t writer = fork();
  ASSERT_GE(writer, 0) << std::strerror(errno);
  if (writer == 0) {
    for (int i = 1; i <= kSaves; ++i) {
      if (!SaveSettings(i % 2 ? kStoreSetB : kStoreSetA)) _exit(1);
    }
    _exit(0);
  }
  long reads = 0, torn = 0, changes = 0;
  int last = 0;  // 1 for A, 2 for B
  int status = 0;
  bool writing = true;
  while (writing) {
    writing = waitpid(writer, &status, WNOHANG) == 0;  // then one read after the last save
    FileInfo info{};
    ASSERT_EQ(Open(song, &info), 1);
    ++reads;
    const Settings& read = *Decoder().settings;
    const bool isA = AsBytes(read) == AsBytes(kStoreSetA) && info.sampleRate == 22050 && info.channels == 1 &&
                     info.bits == 8;
    const bool isB = AsBytes(read) == AsBytes(kStoreSetB) && info.sampleRate == 48000 && info.channels == 2 &&
                     info.bits == 16;
    if (!isA && !isB) {
      if (torn++ == 0) ADD_FAILURE() << "read " << reads << " is neither A nor B";
      continue;
    }
    const int now = isA ? 1 : 2;
    if (last != 0 && now != last) ++changes;
    last = now;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
  RecordProperty("reads", static_cast<int>(reads));
  RecordProperty("changes", static_cast<int>(changes));
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(changes, 0) << "the reads never overlapped the saves";
  EXPECT_EQ(last, 1) << "the last save, A, is what stays";
  // No temporary file is left beside the store.
  const auto entries = Snapshot(std::filesystem::path(store_).parent_path().string());
  for (const auto& [name, contents] : entries) {
    EXPECT_TRUE(name == "settings" || name.rfind("files", 0) == 0) << name;
  }
}

// A store that is no store of ours, whatever it holds or whatever stands at its place,
// loads nothing: every setting keeps its default, in bounded time and memory. Each load
// runs in a child process, so that a crash or a hang fails only its own case.
TEST(SettingsStore, AnythingButAStoreLoadsTheDefaults) {
  const auto writeAt = [](const std::string& dir, const std::string& contents) {
    const std::string path = dir + "/settings";
    WriteStore(path, contents);
    return path;
  };
  const struct {
    const char* what;
    std::function<std::string(const std::string& dir)> make;  // returns the store's path
  } cases[] = {
      {"random bytes",
       [&](const std::string& dir) {
         std::mt19937 random(20240611);
         std::string bytes(60000, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         return writeAt(dir, bytes);
       }},
      {"a 10 MiB line of digits, then good lines",
       [&](const std::string& dir) { return writeAt(dir, "Volume=" + std::string(10 << 20, '7') + "\nMono=1\n"); }},
      {"a 10 MiB line without a newline",
       [&](const std::string& dir) { return writeAt(dir, "Volume=5" + std::string(10 << 20, ' ')); }},
      {"a value of 60000 digits without a newline",
       [&](const std::string& dir) { return writeAt(dir, "Volume=" + std::string(60000, '5')); }},
      {"a name of 60000 letters",
       [&](const std::string& dir) { return writeAt(dir, std::string(60000, 'V') + "=5\n"); }},
      {"NULs inside names and values",
       [&](const std::string& dir) {
         static const char kLines[] =
             "Volume=5\0\nMo\0no=1\n\0SampleRate=8000\n8Bit\0=1\nLoopedPlayback=\0" "1\nItMaxToMix=\0\n";
         return writeAt(dir, std::string(kLines, sizeof kLines - 1));
       }},
      {"nothing but NULs", [&](const std::string& dir) { return writeAt(dir, std::string(4096, '\0')); }},
      {"a sparse file of 1 TiB, which reading whole would need 1 TiB of memory for",
       [](const std::string& dir) {
         const std::string path = dir + "/settings";
         WriteStore(path, "Volume=5\n");
         if (truncate(path.c_str(), 1LL << 40) != 0) ADD_FAILURE() << "truncate: " << std::strerror(errno);
         return path;
       }},
      {"a folder",
       [](const std::string& dir) {
         std::filesystem::create_directories(dir + "/settings/Volume=5");
         return dir + "/settings";
       }},
      {"a dangling symlink",
       [](const std::string& dir) {
         std::filesystem::create_symlink(dir + "/gone", dir + "/settings");
         return dir + "/settings";
       }},
      {"a symlink to itself",
       [](const std::string& dir) {
         std::filesystem::create_symlink(dir + "/settings", dir + "/settings");
         return dir + "/settings";
       }},
      {"a symlink to an endless device",
       [](const std::string& dir) {
         std::filesystem::create_symlink("/dev/zero", dir + "/settings");
         return dir + "/settings";
       }},
      {"a FIFO that nothing writes to (opening it to read would wait for a writer)",
       [](const std::string& dir) {
         if (mkfifo((dir + "/settings").c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
         return dir + "/settings";
       }},
      {"a socket",
       [](const std::string& dir) {
         const std::string path = dir + "/settings";
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         EXPECT_LT(path.size(), sizeof address.sun_path);
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
           ADD_FAILURE() << "socket: " << std::strerror(errno);
         }
         if (fd >= 0) close(fd);
         return path;
       }},
      {"a path through a file",
       [&](const std::string& dir) { return writeAt(dir, "Volume=5\n") + "/settings"; }},
      {"a name too long for the system", [](const std::string& dir) { return dir + "/" + std::string(300, 's'); }},
      // A file that can't be read is left out: the tests run as root, who reads any file
      // whatever its permissions, and the cases above already fail open() and read().
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testing::ScratchDir();
    const std::string path = c.make(dir);
    setenv("TRELKIN_CONFIG", path.c_str(), 1);
    const ChildOutcome outcome = RunInChild([] {
      Settings s = Defaults();
      LoadSettings(s);
      return AsBytes(s);
    });
    EXPECT_FALSE(outcome.hung) << "the load never ended";
    EXPECT_TRUE(outcome.ExitedWith(0)) << "the load crashed, status " << outcome.status;
    EXPECT_EQ(outcome.sent, AsBytes(Defaults()));
  }
}

// A save that can't be made reports it, and leaves what stands at the store's place as it
// was, byte for byte, with no temporary file beside it. Each save runs in a child process,
// which can drop root's rights: root writes into any folder whatever its permissions.
TEST(SettingsStore, ASaveThatCantBeMadeLeavesEverythingAsItWas) {
  const struct {
    const char* what;
    std::function<std::string(const std::string& dir)> make;  // returns the store's path
    bool asNobody;  // save as the unprivileged user, if running as root
  } cases[] = {
      {"a folder that the saving user can't write into",
       [](const std::string& dir) {
         const std::string path = dir + "/folder/settings";
         std::filesystem::create_directories(dir + "/folder");
         WriteStore(path, "Volume=5\n");
         chmod((dir + "/folder").c_str(), 0555);
         return path;
       },
       true},
      {"a folder where the store should be",
       [](const std::string& dir) {
         std::filesystem::create_directories(dir + "/settings/inside");
         WriteStore(dir + "/settings/inside/file", "Volume=5\n");
         return dir + "/settings";
       },
       false},
      {"a file where its folder should be",
       [](const std::string& dir) {
         WriteStore(dir + "/folder", "Volume=5\n");
         return dir + "/folder/settings";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testing::ScratchDir();
    const std::string path = c.make(dir);
    setenv("TRELKIN_CONFIG", path.c_str(), 1);
    const auto before = Snapshot(dir);
    const bool asNobody = c.asNobody && geteuid() == 0;
    const ChildOutcome outcome = RunInChild([asNobody] {
      if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return std::string("no");
      return std::string(SaveSettings(Defaults()) ? "saved" : "failed");
    });
    EXPECT_TRUE(outcome.ExitedWith(0)) << "status " << outcome.status;
    EXPECT_EQ(outcome.sent, "failed");
    EXPECT_EQ(Snapshot(dir), before);
    chmod((dir + "/folder").c_str(), 0755);  // for the next ScratchDir to remove
  }
}

}  // namespace
}  // namespace trelkin
