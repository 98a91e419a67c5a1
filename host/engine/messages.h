#pragma once
// What trelkin-host says: its results on standard output, and each failure or remark as
// one line of its own on standard error, so that a script can show it as it is.

#include <string>

#include "platform.h"

namespace trelkin::host {

inline constexpr const char* kProgram = "trelkin-host";

// How much the host says besides its results: -q only failures, -v also what it did.
enum class Verbosity { Quiet, Normal, Verbose };

// printf to standard output, through the platform's writer: a console on Windows is
// given characters, whatever its code page.
[[gnu::format(printf, 1, 2)]] void Print(const char* format, ...);
// Text from a file (a name, a title) as it may be shown on the stream: on a terminal no
// control character in it reaches it as it is; elsewhere a line break in it doesn't
// split the line it is on.
std::string Shown(const std::string& text, Stream stream);
// A failure, as "trelkin-host: message" on one line of standard error.
void Fail(const std::string& message);
// A remark in the form of a failure, said when the verbosity is at least the one needed;
// it changes nothing in the outcome.
void Note(Verbosity verbosity, Verbosity needed, const std::string& message);

}  // namespace trelkin::host
