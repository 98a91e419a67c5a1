// Text conversion on Windows: the system's ANSI code page, as DUMB opens files with it.
// The buffers are allocated without exceptions: a player short of memory gets a failed
// call, never an exception out of the plug-in.

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

#include "text.h"

namespace trelkin {
namespace {

// The ANSI form of path, or false. A character the code page lacks makes the
// conversion lossy: the default behaviour would substitute a look-alike ("best fit"),
// and the look-alike name may be another, existing file. That is refused here.
bool ToAnsi(const wchar_t* path, char (&narrow)[kPathBytes]) {
  std::memset(narrow, 0, sizeof narrow);
  const UINT codePage = GetACP();
  if (codePage == CP_UTF8) {
    // Lossless, but for lone surrogates, which must fail rather than become U+FFFD.
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, narrow, kPathBytes, nullptr, nullptr) >
           0;
  }
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, path, -1, narrow, kPathBytes, nullptr, &lossy);
  if (n > 0 && !lossy) return true;
  std::memset(narrow, 0, sizeof narrow);
  return false;
}

}  // namespace

bool PathToNarrow(const Utf16Char* path, char (&narrow)[kPathBytes]) {
  if (ToAnsi(path, narrow)) return true;
  // The file's 8.3 name is plain ASCII wherever the file system keeps one.
  const DWORD needed = GetShortPathNameW(path, nullptr, 0);
  if (needed == 0) return false;
  const std::unique_ptr<wchar_t[]> shortPath(new (std::nothrow) wchar_t[needed]);
  if (!shortPath) return false;
  const DWORD got = GetShortPathNameW(path, shortPath.get(), needed);
  if (got == 0 || got >= needed) return false;
  return ToAnsi(shortPath.get(), narrow);
}

bool TitleToUtf16(const char* title, Utf16Char* text, std::size_t capacity) {
  if (capacity == 0) return true;
  const int needed = MultiByteToWideChar(CP_ACP, 0, title, -1, nullptr, 0);
  text[0] = 0;
  if (needed <= 0) return true;  // no text the code page can read
  const std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[static_cast<std::size_t>(needed)]);
  if (!wide) return false;
  MultiByteToWideChar(CP_ACP, 0, title, -1, wide.get(), needed);
  // A title too long for the record is cut, never in the middle of a pair.
  std::size_t n = static_cast<std::size_t>(needed) - 1;
  if (n > capacity - 1) {
    n = capacity - 1;
    if (wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  }
  std::memcpy(text, wide.get(), n * sizeof(wchar_t));
  text[n] = 0;
  return true;
}

}  // namespace trelkin
