#pragma once
// What trelkin-host does differently on each system: where its arguments come from and
// how a path reaches the plug-in and the file system, its standard streams, and a look
// at a file the plug-in refused. One implementation per system, chosen by CMake.

#include <optional>
#include <string>
#include <vector>

#include "text_convert.h"

namespace trelkin::host {

// A path named on the command line: the text CLI11 handed back (UTF-8, for messages and
// listings), and the UTF-16 the plug-in takes. The UTF-16 is absent when the text has no
// faithful UTF-16 form (on Linux, a name that isn't valid UTF-8).
struct PathArgument {
  std::string text;
  std::optional<Utf16String> wide;
};

// The program's arguments in the form CLI11 parses: UTF-8, one string per argument.
class Arguments {
 public:
  // On Linux argv is the command line, bytes the shell passed. On Windows argv is the
  // C run-time's rendering in the ANSI code page, which loses every character outside
  // it, so it is ignored and the UTF-16 command line is read instead.
  Arguments(int argc, char** argv);
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  int count() const { return static_cast<int>(pointers_.size()); }
  const char* const* values() const { return pointers_.data(); }

  // The path an argument names, given the text CLI11 handed back for it: either a whole
  // argument or the value part of one such as --output=NAME. On Windows the UTF-16 is
  // the argument's own, exactly as the system passed it.
  PathArgument Path(const std::string& text) const;

 private:
  std::vector<std::string> text_;
  std::vector<Utf16String> wide_;  // Windows: each argument as the system gave it
  std::vector<const char*> pointers_;
};

// Set up for the whole run: standard output and standard error carry bytes exactly as
// written (PCM among them), and a closed pipe is a write error rather than a signal. A
// standard stream that was closed is given a descriptor that fails every write, so
// that no file opened later takes its number and receives text meant for it.
class StandardStreams {
 public:
  StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;
};

enum class Stream { Output, Error };
// Whether the stream is a terminal (a console window on Windows): PCM is never sent to
// one, and the progress line is drawn only on one.
bool IsTerminal(Stream stream);
// The name of the regular file standard output was sent to (render x.xm > x.wav), in
// UTF-8; nothing for a pipe, a device, a terminal, or a name the system won't tell.
std::optional<std::string> StandardOutputFileName();
// The width of the terminal the stream is on, in columns; 0 when it isn't one or doesn't say.
int TerminalColumns(Stream stream);
// Writes UTF-8 text to the stream: as bytes to a file or a pipe, and on Windows as
// characters to a console, which would show bytes in its own code page.
void Write(Stream stream, const std::string& text);

// Whether the path names an existing regular file (through links).
bool IsExistingFile(const PathArgument& path);

// The characters that end a folder's name in a path: "/", and on Windows "\\" too.
extern const char* const kPathSeparators;

// Waits this long (play, while paused).
void SleepMs(int ms);

// Flushes standard output: 0 when everything written to it arrived, else the error
// number (ENOSPC on /dev/full, EBADF when it was closed, EPIPE when its reader left).
int FlushStandardOutput();

// OpenFile answers only yes or no; a look at the file tells the user which "no" it was.
// A file that can be read but isn't taken gets a reason that starts with kNotAModule.
inline constexpr const char* kNotAModule = "not a module the plug-in can play";
std::string WhyRefused(const PathArgument& path);

// A --plugin path as the system's loader should get it: a path the loader would look
// for along its search path (a bare name for dlopen, any relative path for LoadLibrary)
// is made to name the file it names from the current folder.
std::string QualifyPluginPath(const std::string& path);

// For help texts: the plug-in's file name, and where the options subcommand shows the
// plug-in's settings form.
const char* PluginFileName();
const char* SettingsFormPlace();
// Whether the settings form has somewhere to be shown: on POSIX a controlling terminal
// (/dev/tty), without which the form answers as a Cancel does; on Windows always, as
// its dialog says when it can't be made.
bool CanShowSettingsForm();

}  // namespace trelkin::host
