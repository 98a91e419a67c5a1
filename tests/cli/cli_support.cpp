/*
 * Starts the host binary with posix_spawn and gathers its exit code, stdout and stderr into an
 * Outcome; the free functions after that read back folders, samples and sound files for the tests'
 * checks. Run and RunVia have Spawn wait for the process, while Start returns at once and leaves
 * the waiting to Wait. Stderr goes to a numbered file in the scratch folder, except on a console,
 * where it shares the terminal with stdout. SetUp comes first, since those files go into the
 * folder it finds, and keys or a terminal width must be set before the run they are for.
 */
#include "cli_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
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
    // A signal can interrupt the read, which is then tried again; zero, once every write end is
    // closed, or another error ends the loop with what has come so far.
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
  // The store's path up to its last slash: /a/b/store gives /a/b, and Path puts the slash back.
  dir_ = store_.substr(0, store_.rfind('/'));
}

Outcome CliTest::Run(const std::vector<std::string>& args, Stdout stdoutKind, const std::vector<std::string>& env) {
  return RunVia({}, args, stdoutKind, env);
}

// The launcher's words, the host's path and args become one argument list, so after a launcher of
// a shell, -c and a script, the path is the script's $0 and args start at $1.
Outcome CliTest::RunVia(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                        Stdout stdoutKind, const std::vector<std::string>& env) {
  std::vector<std::string> argv = launcher;
  argv.push_back(TRELKIN_HOST_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(argv, stdoutKind, env, true, nullptr);
}

Started CliTest::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {TRELKIN_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  Started started;
  // Stdout is /dev/full, so nobody has to read it while the host runs. If the spawn fails, pid
  // stays -1, which Wait recognises.
  Spawn(argv, Stdout::DevFull, env, false, &started);
  return started;
}

Outcome CliTest::Wait(const Started& started, int patienceMs) {
  Outcome outcome;
  // This must come before the calls below: to waitpid a pid of -1 means any child, and to kill it
  // means every process the user may signal.
  if (started.pid <= 0) return outcome;
  int status = 0;
  // The patience is counted in sleeps of 10 ms, not by a clock: 60000 allows 6000 of them, and on
  // a busy machine they take longer in real time.
  for (int waited = 0;; waited += 10) {
    const pid_t done = waitpid(started.pid, &status, WNOHANG);
    if (done == started.pid) break;
    if (done < 0 && errno != EINTR) return outcome;
    if (waited >= patienceMs) {
      kill(started.pid, SIGKILL);
      // Reaps the killed host so that no zombie is left; its status is not passed on, and exited
      // stays false.
      waitpid(started.pid, &status, 0);
      ADD_FAILURE() << "the host was still running after " << patienceMs << " ms";
      outcome.err = ReadFile(started.errPath);
      return outcome;
    }
    usleep(10000);
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.err = ReadFile(started.errPath);
  return outcome;
}

Outcome CliTest::Spawn(std::vector<std::string> argStrings, Stdout stdoutKind, const std::vector<std::string>& env,
                       bool wait, Started* started) {
  Outcome outcome;
  // The number keeps the output files of several runs in one test apart.
  const int run = ++runs_;
  const std::string errPath = Path("stderr." + std::to_string(run));
  const std::string outPath = Path("stdout." + std::to_string(run));

  // The pointers lead into argStrings, taken by value so that they can be non-const; it must not
  // change from here until the spawn.
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  // Taken only once envStrings is complete, since its growth could move the strings pointed to.
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The descriptor the test reads the host's stdout from, and (for a terminal) the
  // slave side held open until the host is done, so that its settings stay put.
  int readFd = -1;
  int writeFd = -1;
  std::string slaveName;
  if (stdoutKind == Stdout::Pipe) {
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps these two descriptors out of the host; the copy that dup2 makes as its
    // stdout doesn't inherit the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return outcome;
    }
    readFd = pipeFds[0];
    writeFd = pipeFds[1];
  } else if (stdoutKind == Stdout::Terminal || stdoutKind == Stdout::Console || stdoutKind == Stdout::FormConsole) {
    readFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (readFd < 0 || grantpt(readFd) != 0 || unlockpt(readFd) != 0) {
      ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
      return outcome;
    }
    slaveName = ptsname(readFd);
    writeFd = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw mode also turns off echo and line buffering. It has to be set before the keys are
    // written, or the terminal would echo them into the output.
    termios raw;
    tcgetattr(writeFd, &raw);
    cfmakeraw(&raw);  // line feeds arrive as they were written
    tcsetattr(writeFd, TCSANOW, &raw);
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns_);
    size.ws_row = columns_ ? 24 : 0;
    ioctl(writeFd, TIOCSWINSZ, &size);
    // The keys wait in the terminal before the host starts: typed after, they could come
    // too late on a loaded machine, where the host plays a short file through an unpaced
    // device before the test gets to write them.
    if (stdoutKind != Stdout::Terminal && !keys_.empty()) {
      if (write(readFd, keys_.data(), keys_.size()) != static_cast<ssize_t>(keys_.size())) ADD_FAILURE() << "keys";
      // Keys serve one run; the width stays for later ones.
      keys_.clear();
    }
  }
  // The child carries these actions out in the order they are added.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool form = stdoutKind == Stdout::FormConsole;
  const bool console = stdoutKind == Stdout::Console || form;
  // Opened without O_NOCTTY by the leader of a session that has no terminal yet, the
  // terminal becomes the session's own.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, console ? slaveName.c_str() : "/dev/null",
                                   console ? O_RDWR | (form ? 0 : O_NOCTTY) : O_RDONLY, 0);
  switch (stdoutKind) {
    case Stdout::Pipe:
      posix_spawn_file_actions_adddup2(&actions, writeFd, STDOUT_FILENO);
      break;
    case Stdout::File:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Stdout::DevFull:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case Stdout::Closed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case Stdout::Terminal:
    case Stdout::Console:
    case Stdout::FormConsole:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, slaveName.c_str(), O_RDWR | O_NOCTTY, 0);
      break;
  }
  if (console) {
    // Relies on stdout having been opened by the action before it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own has no controlling terminal (but a FormConsole): /dev/tty can't
  // be opened, so the settings form can never wait for a keypress the test didn't type.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  // No PATH search is made, so the first word must be a path. The error comes back as the return
  // value, not in errno.
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the test held its own write end, Drain would never see the end of the pipe.
  if (stdoutKind == Stdout::Pipe) close(writeFd);
  const bool terminal = stdoutKind == Stdout::Terminal || console;
  if (spawned != 0) {
    if (readFd >= 0) close(readFd);
    if (terminal) close(writeFd);
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return outcome;
  }
  if (!wait) {
    started->pid = pid;
    started->errPath = errPath;
    return outcome;
  }
  int status = 0;
  if (stdoutKind == Stdout::Pipe) {
    // Read before waiting: a host with more output than the pipe holds would block in its write
    // and never exit.
    outcome.out = Drain(readFd);
    close(readFd);
  } else if (terminal) {
    // The slave stays open here, so the master never reads an end: it is read until
    // the host has exited and nothing more is waiting.
    fcntl(readFd, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (bool done = false;;) {
      const ssize_t n = read(readFd, buffer, sizeof buffer);
      if (n > 0) {
        outcome.out.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // The loop ends only on an empty read made after the exit was seen, so output written
      // between the last read and the exit is still collected.
      if (done) break;
      done = waitpid(pid, &status, WNOHANG) == pid;
      if (!done) usleep(2000);
    }
    close(writeFd);
    close(readFd);
    // Already reaped above, so the wait below is skipped.
    pid = -1;
  }
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  if (stdoutKind == Stdout::File) outcome.out = ReadFile(outPath);
  // On a console stderr is mixed into out, and err stays empty.
  if (!console) outcome.err = ReadFile(errPath);
  return outcome;
}

std::string CliTest::WriteSecondLong(ModuleFormat format, const std::string& title, const std::string& name) {
  ModuleRecipe recipe = OneSecond(format);
  recipe.title = title;
  const std::string path = Path(name.empty() ? std::string("song") + Extension(format) : name);
  EXPECT_TRUE(WriteModuleFile(path, recipe)) << path;
  return path;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file on
  // return.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  // A folder that can't be opened gives an empty list, just like an empty one.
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

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::int16_t> Samples16(const std::string& bytes) {
  // An odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Through unsigned char, so that a high byte isn't sign-extended: FE FF gives 254 + 65280 =
    // 65534, which as a signed sample is -2.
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
  sound.headerFrames = info.frames;
  if (const char* title = sf_get_string(file, SF_STR_TITLE)) sound.title = title;
  if (const char* comment = sf_get_string(file, SF_STR_COMMENT)) sound.comment = comment;
  std::vector<short> chunk(4096 * static_cast<std::size_t>(info.channels));
  // The count is in frames, not samples: 100 stereo frames append 200 values.
  for (sf_count_t n; (n = sf_readf_short(file, chunk.data(), 4096)) > 0;) {
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
  }
  sf_close(file);
  return sound;
}

std::size_t WavDataOffset(const std::string& wav) {
  // The chunks after "RIFF", its size and "WAVE", each an id, a size and its bytes, padded
  // to an even length.
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    // Little-endian; the top byte is widened to unsigned first, as shifting it by 24 could
    // overflow an int.
    const auto size = static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 4]) |
                                                 static_cast<unsigned char>(wav[at + 5]) << 8 |
                                                 static_cast<unsigned char>(wav[at + 6]) << 16 |
                                                 static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 7])) << 24);
    if (wav.compare(at, 4, "data") == 0) return at + 8;
    // With a 16-byte chunk first, the next one is at 12 + 8 + 16 = 36, and if that is the data,
    // the answer is 44. A size of 5 skips 6 bytes.
    at += 8 + size + (size % 2);
  }
  return std::string::npos;
}

void ExpectOneLineFailure(const Outcome& outcome, int code, const std::string& fragment) {
  EXPECT_TRUE(outcome.exited) << "ended by a signal; stderr: " << outcome.err;
  EXPECT_EQ(outcome.code, code) << "stderr: " << outcome.err;
  EXPECT_EQ(outcome.out, "");
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(outcome.err.rfind("trelkin-host: ", 0), 0u) << outcome.err;
  // One line feed here, and a line feed as the last character below, together mean exactly one
  // complete line.
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_TRUE(!outcome.err.empty() && outcome.err.back() == '\n') << outcome.err;
  EXPECT_NE(outcome.err.find(fragment), std::string::npos) << "wanted \"" << fragment << "\" in: " << outcome.err;
}

}  // namespace trelkin::testing
