/*
 * Reduces timing samples to single figures, picks how many calls make one sample, and lays the
 * results out as Markdown. The statistics return 0 for empty input, so callers needn't test for
 * it. A Table only collects rows, the header first, and measures its columns when printed.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

namespace trelkin::bench {

double Median(std::vector<double> values) {
  // values is the function's own copy, so sorting it leaves the caller's samples in run order.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

double GeoMean(const std::vector<double>& values) {
  double logs = 0.0;
  std::size_t n = 0;
  for (double v : values) {
    if (v > 0.0) {
      logs += std::log(v);
      ++n;
    }
  }
  return n ? std::exp(logs / static_cast<double>(n)) : 0.0;
}

double Mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

int BatchSize(double oneA, double oneB, double target) {
  // The slower side sets the count: 0.2 s and 0.1 s with a target of 0.5 s give ceil(2.5) = 3. The
  // floor of 1e-7 prevents a division by zero when the clock saw no time pass.
  const double one = std::max({oneA, oneB, 1e-7});
  const double n = std::ceil(target / one);
  return static_cast<int>(std::clamp(n, 1.0, 100000.0));
}

Table::Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }

void Table::Row(std::vector<std::string> cells) {
  // Short rows are padded with empty cells and long ones cut, so Print can index width by any
  // row's cells.
  cells.resize(rows_.front().size());
  rows_.push_back(std::move(cells));
}

namespace {

// Characters, not bytes: the units and the minus sign are more than one byte in UTF-8.
std::size_t Columns(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

void Table::Print(std::FILE* out) const {
  std::vector<std::size_t> width(rows_.front().size(), 3);
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], Columns(row[c]));
  }
  // The first column names things and is left-aligned; the others hold figures.
  auto line = [&](const std::vector<std::string>& row) {
    std::fputs("|", out);
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(width[c] - Columns(row[c]), ' ');
      std::fprintf(out, " %s%s%s |", c == 0 ? "" : pad.c_str(), row[c].c_str(), c == 0 ? pad.c_str() : "");
    }
    std::fputs("\n", out);
  };
  line(rows_.front());
  std::fputs("|", out);
  for (std::size_t c = 0; c < width.size(); ++c) {
    // The colon takes one place: a width of 5 gives "----:".
    const std::string dashes(width[c] - (c == 0 ? 0 : 1), '-');
    std::fprintf(out, c == 0 ? " %s |" : " %s: |", dashes.c_str());
  }
  std::fputs("\n", out);
  for (std::size_t r = 1; r < rows_.size(); ++r) line(rows_[r]);
}

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 bytes is cut off.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace trelkin::bench
