#include "amounts.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace trelkin::host {
namespace {

// Up to ten decimal digits, so that no value read overflows.
bool IsNumber(const std::string& text, std::size_t maxDigits = 10) {
  return !text.empty() && text.size() <= maxDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whole units and up to three decimals of them, as milliseconds per unit (no fractions
// of a millisecond).
bool ParseAmount(const std::string& text, std::int64_t unit, std::int64_t* ms) {
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (!IsNumber(whole) || (dot != std::string::npos && (!IsNumber(fraction) || fraction.size() > 3))) return false;
  if (unit == 1 && dot != std::string::npos) return false;
  fraction.resize(3, '0');
  *ms = std::stoll(whole) * unit + std::stoll(fraction) * unit / 1000;
  return true;
}

// Seconds below 60, written with two digits and up to three decimals: the last field
// of m:ss[.mmm] and h:mm:ss[.mmm].
bool ParseSeconds(const std::string& seconds, std::int64_t* ms) {
  return seconds.size() >= 2 && seconds[0] >= '0' && seconds[0] <= '5' && (seconds.size() == 2 || seconds[2] == '.') &&
         ParseAmount(seconds, 1000, ms);
}

// m:ss[.mmm] or h:mm:ss[.mmm]: the fields after the first written with two digits, each
// below 60.
bool ParseClock(const std::string& text, std::size_t colon, std::int64_t* ms) {
  const std::size_t second = text.find(':', colon + 1);
  const std::string first = text.substr(0, colon);
  if (!IsNumber(first)) return false;
  std::int64_t secondsMs = 0;
  if (second == std::string::npos) {
    if (!ParseSeconds(text.substr(colon + 1), &secondsMs)) return false;
    *ms = std::stoll(first) * 60000 + secondsMs;
    return true;
  }
  const std::string minutes = text.substr(colon + 1, second - colon - 1);
  if (minutes.size() != 2 || !IsNumber(minutes) || minutes[0] > '5' ||
      !ParseSeconds(text.substr(second + 1), &secondsMs)) {
    return false;
  }
  *ms = std::stoll(first) * 3600000 + std::stoll(minutes) * 60000 + secondsMs;
  return true;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool ParseTime(const std::string& text, std::int32_t* ms) {
  std::int64_t value = 0;
  const std::size_t colon = text.find(':');
  bool ok = false;
  if (colon != std::string::npos) {
    ok = ParseClock(text, colon, &value);
  } else if (EndsWith(text, "ms")) {
    ok = ParseAmount(text.substr(0, text.size() - 2), 1, &value);
  } else if (EndsWith(text, "s")) {
    ok = ParseAmount(text.substr(0, text.size() - 1), 1000, &value);
  } else if (EndsWith(text, "m")) {
    ok = ParseAmount(text.substr(0, text.size() - 1), 60000, &value);
  } else if (EndsWith(text, "h")) {
    ok = ParseAmount(text.substr(0, text.size() - 1), 3600000, &value);
  } else {
    ok = ParseAmount(text, 1, &value);
  }
  if (!ok || value > std::numeric_limits<std::int32_t>::max()) return false;
  *ms = static_cast<std::int32_t>(value);
  return true;
}

bool ParseSize(const std::string& text, std::uint64_t* bytes) {
  std::string number = text;
  std::uint64_t unit = 1;
  if (!number.empty() && (number.back() == 'k' || number.back() == 'K')) {
    number.pop_back();
    unit = 1024;
  }
  if (!IsNumber(number, 12)) return false;
  *bytes = std::stoull(number) * unit;
  return true;
}

std::string ClockTime(std::int32_t ms) {
  const std::int32_t seconds = ms / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  }
  return text;
}

std::string ClockTimeTenths(std::int32_t ms) { return ClockTime(ms) + "." + std::to_string(ms / 100 % 10); }

std::string ClockTimeMs(std::int32_t ms) {
  char text[16];
  std::snprintf(text, sizeof text, ".%03d", ms % 1000);
  return ClockTime(ms) + text;
}

}  // namespace trelkin::host
