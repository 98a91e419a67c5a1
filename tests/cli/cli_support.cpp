#include "cli_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/test_env.h"

extern char** environ;

namespace trelkin::testing {
namespace {

// Collects the pipe's contents until the writer closes it.
std::string Drain(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

void CliTest::SetUp() {
  // UsePrivateStore makes a fresh scratch folder and points TRELKIN_CONFIG into it; the
  // host inherits the variable.
  store_ = UsePrivateStore();
  dir_ = store_.substr(0, store_.rfind('/'));
}

Outcome CliTest::Run(const std::vector<std::string>& args, Stdout stdout_kind, const std::vector<std::string>& env) {
  return RunVia({}, args, stdout_kind, env);
}

Outcome CliTest::RunVia(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                        Stdout stdout_kind, const std::vector<std::string>& env) {
  std::vector<std::string> argv = launcher;
  argv.push_back(TRELKIN_HOST_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, stdout_kind, env, true, nullptr);
}

Started CliTest::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {TRELKIN_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Started started;
  Spawn(argv, Stdout::DevFull, env, false, &started);
  return started;
}

Outcome CliTest::Wait(const Started& started, int patience_ms) {
  Outcome outcome;
  if (started.pid <= 0) return outcome;
  int status = 0;
  for (int waited = 0;; waited += 10) {
    const pid_t done = waitpid(started.pid, &status, WNOHANG);
    if (done == started.pid) break;
    if (done < 0 && errno != EINTR) return outcome;
    if (waited >= patience_ms) {
      kill(started.pid, SIGKILL);
      waitpid(started.pid, &status, 0);
      ADD_FAILURE() << "the host was still running after " << patience_ms << " ms";
      outcome.err = ReadFile(started.err_path);
      return outcome;
    }
    usleep(10000);
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.err = ReadFile(started.err_path);
  return outcome;
}

Outcome CliTest::Spawn(std::vector<std::string> arg_strings, Stdout stdout_kind, const std::vector<std::string>& env,
                       bool wait, Started* started) {
  Outcome outcome;
  const int run = ++runs_;
  const std::string err_path = Path("stderr." + std::to_string(run));
  const std::string out_path = Path("stdout." + std::to_string(run));

  std::vector<char*> argv;
  for (std::string& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The descriptor the test reads the host's stdout from, and (for a terminal) the
  // slave side held open until the host is done, so that its settings stay put.
  int read_fd = -1;
  int write_fd = -1;
  std::string slave_name;
  if (stdout_kind == Stdout::Pipe) {
    int pipe_fds[2] = {-1, -1};
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return outcome;
    }
    read_fd = pipe_fds[0];
    write_fd = pipe_fds[1];
  } else if (stdout_kind == Stdout::Terminal || stdout_kind == Stdout::Console) {
    read_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (read_fd < 0 || grantpt(read_fd) != 0 || unlockpt(read_fd) != 0) {
      ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
      return outcome;
    }
    slave_name = ptsname(read_fd);
    write_fd = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    tcgetattr(write_fd, &raw);
    cfmakeraw(&raw);  // line feeds arrive as they were written
    tcsetattr(write_fd, TCSANOW, &raw);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool console = stdout_kind == Stdout::Console;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, console ? slave_name.c_str() : "/dev/null",
                                   console ? O_RDWR | O_NOCTTY : O_RDONLY, 0);
  switch (stdout_kind) {
    case Stdout::Pipe:
      posix_spawn_file_actions_adddup2(&actions, write_fd, STDOUT_FILENO);
      break;
    case Stdout::File:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Stdout::DevFull:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case Stdout::Closed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case Stdout::Terminal:
    case Stdout::Console:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, slave_name.c_str(), O_RDWR | O_NOCTTY, 0);
      break;
  }
  if (console) {
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own has no controlling terminal: /dev/tty can't be opened, so the
  // settings form can never wait for a keypress during a test.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (stdout_kind == Stdout::Pipe) close(write_fd);
  const bool terminal = stdout_kind == Stdout::Terminal || console;
  if (spawned != 0) {
    if (read_fd >= 0) close(read_fd);
    if (terminal) close(write_fd);
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return outcome;
  }
  if (!wait) {
    started->pid = pid;
    started->err_path = err_path;
    return outcome;
  }
  int status = 0;
  if (stdout_kind == Stdout::Pipe) {
    outcome.out = Drain(read_fd);
    close(read_fd);
  } else if (terminal) {
    if (console && !keys_.empty()) {
      if (write(read_fd, keys_.data(), keys_.size()) != static_cast<ssize_t>(keys_.size())) ADD_FAILURE() << "keys";
      keys_.clear();
    }
    // The slave stays open here, so the master never reads an end: it is read until
    // the host has exited and nothing more is waiting.
    fcntl(read_fd, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (bool done = false;;) {
      const ssize_t n = read(read_fd, buffer, sizeof buffer);
      if (n > 0) {
        outcome.out.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (done) break;
      done = waitpid(pid, &status, WNOHANG) == pid;
      if (!done) usleep(2000);
    }
    close(write_fd);
    close(read_fd);
    pid = -1;
  }
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  if (stdout_kind == Stdout::File) outcome.out = ReadFile(out_path);
  if (!console) outcome.err = ReadFile(err_path);
  return outcome;
}

std::string CliTest::WriteSecondLong(ModuleFormat format, const std::string& title, const std::string& name) {
  ModuleRecipe recipe;
  recipe.format = format;
  recipe.title = title;
  recipe.speed = 4;
  recipe.tempo = 160;
  recipe.rows = 16;
  const std::string path = Path(name.empty() ? std::string("song") + Extension(format) : name);
  EXPECT_TRUE(WriteModuleFile(path, recipe)) << path;
  return path;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::int16_t> Samples16(const std::string& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto lo = static_cast<unsigned char>(bytes[2 * i]);
    const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return samples;
}

SoundFile ReadSoundFile(const std::string& path) {
  SoundFile sound;
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return sound;
  sound.opened = true;
  sound.channels = info.channels;
  sound.rate = info.samplerate;
  sound.format = info.format;
  sound.header_frames = info.frames;
  std::vector<short> chunk(4096 * static_cast<std::size_t>(info.channels));
  for (sf_count_t n; (n = sf_readf_short(file, chunk.data(), 4096)) > 0;) {
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
  }
  sf_close(file);
  return sound;
}

void ExpectOneLineFailure(const Outcome& outcome, int code, const std::string& fragment) {
  EXPECT_TRUE(outcome.exited) << "ended by a signal; stderr: " << outcome.err;
  EXPECT_EQ(outcome.code, code) << "stderr: " << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err.rfind("trelkin-host: ", 0), 0u) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_TRUE(!outcome.err.empty() && outcome.err.back() == '\n') << outcome.err;
  EXPECT_NE(outcome.err.find(fragment), std::string::npos) << "wanted \"" << fragment << "\" in: " << outcome.err;
}

}  // namespace trelkin::testing
