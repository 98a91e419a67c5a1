#pragma once
// Runs the real trelkin-host binary as a separate process and collects what it did, so
// that the tests see exactly what a shell user sees.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/module_writer.h"

namespace trelkin::testing {

struct Outcome {
  bool exited = false;  // false: ended by a signal, or never started
  int code = -1;        // the exit code, when it exited
  std::string out;      // standard output
  std::string err;      // standard error
};

// Where the host's standard output goes: a pipe the test reads (as in `| aplay`), a
// regular file that the host can seek in (as in `> song.wav`), /dev/full, a closed
// descriptor (as in `>&-`), or a pseudo-terminal in raw mode, read as the user's screen;
// with Console, stdin and stderr are on it too, as in an interactive shell, and whatever
// keys were set with TypeKeys are waiting there; FormConsole is a Console that is the
// host's controlling terminal besides, /dev/tty, where the settings form is shown.
enum class Stdout { Pipe, File, DevFull, Closed, Terminal, Console, FormConsole };

// A host started in the background, for a test that acts on it while it runs.
struct Started {
  int pid = -1;
  std::string errPath;
};

class CliTest : public ::testing::Test {
 protected:
  // A private settings store and scratch folder for each test, so that neither the
  // user's settings nor another test's files can leak in.
  void SetUp() override;

  // Runs trelkin-host with args, stdin from /dev/null, in a session of its own (so it
  // has no terminal), with extra NAME=value variables added to the environment. With
  // Stdout::File the output is read back from the file.
  Outcome Run(const std::vector<std::string>& args, Stdout stdoutKind = Stdout::Pipe,
              const std::vector<std::string>& env = {});

  // The same with a launcher before the host's own path: argv[0..] of, say, a shell
  // that limits the host's resources and then runs it ("$0" is the host).
  Outcome RunVia(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                 Stdout stdoutKind = Stdout::Pipe, const std::vector<std::string>& env = {});
  // Starts trelkin-host with stdout and stdin on /dev/null, and returns at once.
  Started Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Waits for a started host, at most patienceMs (then it is killed, and the outcome
  // says it never exited): only so that a hang fails the test instead of stalling it.
  Outcome Wait(const Started& started, int patienceMs = 60000);

  // Keys waiting for the next host run on a Console.
  void TypeKeys(const std::string& keys) { keys_ = keys; }
  // The width the pseudo-terminal of the next runs says it has (0: it says none).
  void SetTerminalColumns(int columns) { columns_ = columns; }

  // A path in the scratch folder.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The store file the plug-in reads (not created until written).
  const std::string& store() const { return store_; }

  // Writes a module of exactly 1.000 s (speed 4, tempo 160, 16 rows) and returns its path.
  std::string WriteSecondLong(ModuleFormat format, const std::string& title, const std::string& name = "");

 private:
  Outcome Spawn(std::vector<std::string> argv, Stdout stdoutKind, const std::vector<std::string>& env,
                bool wait, Started* started);

  std::string dir_;
  std::string store_;
  std::string keys_;
  int columns_ = 0;
  int runs_ = 0;
};

// The names in a folder, sorted, without . and ..
std::vector<std::string> ListDir(const std::string& dir);

void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// 16-bit little-endian samples from raw bytes.
std::vector<std::int16_t> Samples16(const std::string& bytes);

// A sound file read back through libsndfile: what its header says and every frame,
// read to the end (a FLAC stream written to a pipe doesn't know its length).
struct SoundFile {
  bool opened = false;
  int channels = 0;
  int rate = 0;
  int format = 0;                 // libsndfile's SF_FORMAT_* code
  std::int64_t headerFrames = 0;  // what the header claims
  std::string title;              // the tags, as libsndfile reads them ("" when absent)
  std::string comment;
  std::vector<std::int16_t> samples;
  std::int64_t Frames() const { return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};
SoundFile ReadSoundFile(const std::string& path);
// Where a WAV file's data chunk starts (after its 8-byte header), or npos.
std::size_t WavDataOffset(const std::string& wav);

// Checks the host's way of failing: it exited (no signal) with code, wrote nothing to
// stdout, and wrote one line to stderr, naming itself and containing fragment.
void ExpectOneLineFailure(const Outcome& outcome, int code, const std::string& fragment);

}  // namespace trelkin::testing
