#include "cli_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  Outcome outcome;
  const int run = ++runs_;
  const std::string err_path = Path("stderr." + std::to_string(run));
  const std::string out_path = Path("stdout." + std::to_string(run));

  std::vector<std::string> arg_strings = {TRELKIN_HOST_PATH};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (stdout_kind == Stdout::Pipe && pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdout_kind == Stdout::Pipe) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own has no controlling terminal: /dev/tty can't be opened, so the
  // settings form can never wait for a keypress during a test.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (stdout_kind == Stdout::Pipe) close(pipe_fds[1]);
  if (spawned != 0) {
    if (stdout_kind == Stdout::Pipe) close(pipe_fds[0]);
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return outcome;
  }
  if (stdout_kind == Stdout::Pipe) {
    outcome.out = Drain(pipe_fds[0]);
    close(pipe_fds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  if (stdout_kind == Stdout::File) outcome.out = ReadFile(out_path);
  outcome.err = ReadFile(err_path);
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
