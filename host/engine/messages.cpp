/*
 * Formats what the host says and hands it to the platform's Write; remarks from Note go out
 * through Fail, so both share the program prefix and the one-line form.
 */
#include "messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "text_convert.h"

namespace trelkin::host {

void Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // The measuring vsnprintf uses up args, so the second pass needs its own copy.
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  // One byte more than the length, for the terminator that the resize below drops; a failed
  // measurement ends as an empty text.
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, again);
  va_end(again);
  va_end(args);
  text.resize(text.size() - 1);
  Write(Stream::Output, text);
}

std::string Shown(const std::string& text, Stream stream) {
  return IsTerminal(stream) ? EscapeForTerminal(text) : EscapeLineBreaks(text);
}

void Fail(const std::string& message) {
  std::string line = std::string(kProgram) + ": " + message;
  if (IsTerminal(Stream::Error)) line = EscapeForTerminal(line);
  std::replace(line.begin(), line.end(), '\n', ' ');
  Write(Stream::Error, line + "\n");
}

void Note(Verbosity verbosity, Verbosity needed, const std::string& message) {
  if (verbosity >= needed) Fail(message);
}

}  // namespace trelkin::host
