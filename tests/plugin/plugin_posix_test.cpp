// The plug-in file where it is a shared object: what leaves it, what it is called, and its
// options form without a terminal to show it on.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "support/plugin_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

TEST_F(PluginTest, OptionsWithoutATerminalChangeNothing) {
  WriteStore(store_, "Volume=7\n");
  // The test runner has no terminal of its own when CI runs it; a child without one
  // proves the refusal whatever the runner has.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // no controlling terminal from here on
    _exit(slots().ShowConfig(nullptr));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(store_), "Volume=7\n");
}

// A FIFO named like a module, as a player's folder scan may meet one: OpenFile and
// GetFileTag refuse it at once. Were they to wait for a writer, the watchdog below
// would come after a while and open the FIFO's other end to let them go, and say so.
TEST_F(PluginTest, AFifoNamedLikeAModuleIsRefusedWithoutWaiting) {
  const std::string fifo = ScratchDir() + "/pipe.xm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::atomic<bool> hadToRelease{false};
  std::thread watchdog([&] {
    for (int waited = 0; waited < 20000 && !done; waited += 10) usleep(10000);
    if (done) return;
    hadToRelease = true;
    // Opening for writing releases an opener that waits for a writer; closing it at
    // once gives that reader an end of file.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  const auto path = U16(fifo);
  FileInfo info = {};
  EXPECT_EQ(slots().OpenFile(path.c_str(), &info), 0);
  TagRecord tag = {};
  EXPECT_EQ(slots().GetFileTag(path.c_str(), &tag), 0);
  done = true;
  watchdog.join();
  EXPECT_FALSE(hadToRelease) << "the plug-in waited on the FIFO";
}

// Only mapGetDecoder leaves the plug-in; DUMB and our own code stay inside.
TEST(PluginFile, ExportsOnlyTheDescriptorFunction) {
  const std::string command = "nm -D --defined-only '" + host::DefaultPluginPath() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    const auto space = text.rfind(' ');
    symbols.push_back(text.substr(space + 1, text.find_last_not_of("\r\n") - space));
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(symbols, std::vector<std::string>{"mapGetDecoder"});
}

TEST(PluginFile, IsNamedTrelkinSo) {
  EXPECT_EQ(std::filesystem::path(host::DefaultPluginPath()).filename(), "trelkin.so");
}

}  // namespace
}  // namespace trelkin
