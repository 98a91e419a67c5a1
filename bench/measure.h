#pragma once
// CPU clocks, the A/B alternation that cancels the machine's drift, and the statistics
// and Markdown tables the figures are printed in.

#include <cstdio>
#include <string>
#include <vector>

namespace trelkin::bench {

// CPU time of this process (user and system), in seconds.
double CpuSeconds();

double Median(std::vector<double> values);
// Of positive values; 0 for none.
double GeoMean(const std::vector<double>& values);
double Mean(const std::vector<double>& values);

// CPU seconds of one call of f, or a negative number when f reports failure.
template <class F>
double TimeOnce(F&& f) {
  const double start = CpuSeconds();
  const bool ok = f();
  const double spent = CpuSeconds() - start;
  return ok ? spent : -1.0;
}

// Runs a and b reps times each, in the order A B B A A B B A ..., so that a slow drift of
// the machine's speed (clock, caches, neighbours) weighs on both alike, and so does the
// advantage of going second. Appends each run's CPU seconds; false as soon as one fails.
template <class A, class B>
bool Alternate(int reps, A&& a, B&& b, std::vector<double>* ta, std::vector<double>* tb) {
  for (int r = 0; r < reps; ++r) {
    const bool aFirst = (r % 2) == 0;
    for (int k = 0; k < 2; ++k) {
      const bool runA = (k == 0) == aFirst;
      const double t = runA ? TimeOnce(a) : TimeOnce(b);
      if (t < 0) return false;
      (runA ? ta : tb)->push_back(t);
    }
  }
  return true;
}

// How many calls of an operation make one timed sample of about target seconds, from
// the time of one call of each side; the same count serves both sides.
int BatchSize(double oneA, double oneB, double target);

// A Markdown table, printed at the end so that its columns line up.
class Table {
 public:
  explicit Table(std::vector<std::string> header);
  void Row(std::vector<std::string> cells);
  void Print(std::FILE* out) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace trelkin::bench
