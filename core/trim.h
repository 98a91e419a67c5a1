#pragma once
// Text without the blanks around it, for the line-oriented readers: the settings file
// and the terminal form's answers.

#include <string_view>

namespace trelkin {

// text without its leading and trailing spaces, tabs and carriage returns (the CR of a
// line ended CRLF). A view into text, not a copy: the store is read at every file open.
inline std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace trelkin
