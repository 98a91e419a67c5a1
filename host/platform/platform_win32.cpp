// trelkin-host on Windows: arguments come from the UTF-16 command line and reach the
// plug-in and the file system in that form, unchanged.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace trelkin::host {
namespace {

Utf16String AnsiToUtf16(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  Utf16String wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
  wide.resize(static_cast<std::size_t>(n) - 1);
  return wide;
}

// A console window, as opposed to a file, a pipe or the NUL device (which _isatty
// alone counts as a terminal, as it does every character device).
bool IsConsole(FILE* stream) {
  const int fd = _fileno(stream);
  DWORD mode;
  return _isatty(fd) && GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode);
}

bool SpelledInAnsi(const wchar_t* name) {
  if (GetACP() == CP_UTF8) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, -1, nullptr, 0, nullptr, nullptr) > 0;
  }
  BOOL lossy = FALSE;
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lossy) > 0 && !lossy;
}

}  // namespace

Arguments::Arguments(int argc, char** argv) {
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    wide_.assign(wide, wide + count);
    LocalFree(wide);
  } else {
    // Out of memory for the copy: the run-time's ANSI arguments are all there is.
    for (int i = 0; i < argc; ++i) wide_.push_back(AnsiToUtf16(argv[i]));
  }
  // Lossless, so that even a name with a lone surrogate (which Windows allows) keeps a
  // UTF-8 form of its own for CLI11, distinct from every other name's.
  for (const Utf16String& wide : wide_) text_.push_back(Utf16ToUtf8Lossless(wide));
  for (const std::string& text : text_) pointers_.push_back(text.c_str());
}

PathArgument Arguments::Path(const std::string& text) const {
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == text) return {text, wide_[i]};
  }
  // Part of an argument (the NAME of --output=NAME): its UTF-8 came from the lossless
  // conversion, so converting back gives the units the system passed.
  return {text, Utf8ToUtf16Lossless(text)};
}

StandardStreams::StandardStreams() {
  // Text mode would turn every 0x0A byte of the PCM into 0x0D 0x0A; lines end in LF
  // alone, as on Linux, which consoles show as they should.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool IsExistingFile(const PathArgument& path) {
  struct _stat64 st;
  return path.wide && _wstat64(path.wide->c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

const char* const kPathSeparators = "\\/";

void SleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

int FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}

bool IsTerminal(Stream stream) { return IsConsole(stream == Stream::Output ? stdout : stderr); }

std::optional<std::string> StandardOutputFileName() {
  const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  if (out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK) return std::nullopt;
  // From Vista on; XP, which only the plug-in must run on, says nothing.
  using FinalPathName = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  const auto finalPathName = reinterpret_cast<FinalPathName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (!finalPathName) return std::nullopt;
  wchar_t name[4096];
  const DWORD n = finalPathName(out, name, 4096, 0);
  if (n == 0 || n >= 4096) return std::nullopt;
  Utf16String wide;
  for (DWORD i = 0; i < n; ++i) wide += static_cast<Utf16Char>(name[i]);
  return Utf16ToUtf8Lossless(wide);
}

int TerminalColumns(Stream stream) {
  FILE* const file = stream == Stream::Output ? stdout : stderr;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!IsConsole(file) || !GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &info)) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void Write(Stream stream, const std::string& text) {
  FILE* const file = stream == Stream::Output ? stdout : stderr;
  if (text.empty()) return;
  if (!IsConsole(file)) {
    std::fwrite(text.data(), 1, text.size(), file);
    return;
  }
  // A console shows bytes in its own code page, and switching that to UTF-8 would
  // switch it for the console's other programs too: it is given UTF-16 instead. Paths
  // keep their lone surrogates; any other ill-formed byte shows as U+FFFD.
  std::optional<Utf16String> wide = Utf8ToUtf16Lossless(text);
  if (!wide) wide = Utf8ToUtf16(SanitizeUtf8(text));
  const Utf16String shown = wide.value_or(Utf16String());
  std::fflush(file);
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  for (std::size_t done = 0; done < shown.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(shown.size() - done, 8192));
    if (!WriteConsoleW(console, shown.data() + done, chunk, &written, nullptr) || written == 0) return;
    done += written;
  }
}

std::string WhyRefused(const PathArgument& path) {
  // Standard input was copied whole: only its contents can be wrong.
  if (path.text == "-") return kNotAModule;
  if (!path.wide) return "cannot open: the path has no UTF-16 form";
  const wchar_t* name = path.wide->c_str();
  struct _stat64 st;
  if (_wstat64(name, &st) != 0) return std::string("cannot open: ") + std::strerror(errno);
  if (st.st_mode & _S_IFDIR) return "cannot open: it is a directory";
  if (_waccess(name, 4 /* read */) != 0) return std::string("cannot open: ") + std::strerror(errno);
  // The plug-in hands DUMB the path's ANSI form, or its short name, in 260 bytes.
  const int ansiBytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  const DWORD shortUnits = GetShortPathNameW(name, nullptr, 0);
  if (ansiBytes > 260 && (shortUnits == 0 || shortUnits > 260)) {
    return "the path is too long for the plug-in: " + std::to_string(ansiBytes - 1) +
           " bytes in the ANSI code page, and it takes at most 259";
  }
  // The plug-in reads through DUMB, which opens files by their ANSI names; a name the
  // code page can't spell reaches it only through a short (8.3) name, where the volume
  // keeps one.
  if (!SpelledInAnsi(name)) {
    return std::string(kNotAModule) + ", or its name has characters outside the ANSI code page and no short name";
  }
  return kNotAModule;
}

// Made absolute: for a relative path (even .\name) LoadLibrary searches the DLL search
// path, the program's own folder first, and could load another file of that name.
std::string QualifyPluginPath(const std::string& path) {
  const std::optional<Utf16String> wide = Utf8ToUtf16Lossless(path);
  if (!wide) return path;
  const DWORD n = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  Utf16String full(n, L'\0');
  const DWORD written = GetFullPathNameW(wide->c_str(), n, &full[0], nullptr);
  if (written == 0 || written >= n) return path;
  full.resize(written);
  return Utf16ToUtf8Lossless(full);
}

const char* PluginFileName() { return "trelkin.dll"; }

const char* SettingsFormPlace() { return "in its dialog window"; }

bool CanShowSettingsForm() { return true; }

}  // namespace trelkin::host
