// trelkin-mutate: damaged copies of the corpus modules, played through the plug-in file
// as the player plays a file, each in a forked child of its own, under AddressSanitizer
// (DUMB included) and UndefinedBehaviorSanitizer (our code). It counts the mutants that
// opened, that were refused, and every fault: crashes, exits, sanitizer reports, leaks,
// hangs over the time limit and runaway memory; writes each failing mutant and its recipe
// into the findings folder; and exits with 1 when there was any fault.
//
//   trelkin-mutate [--count N] [--seed S] [--jobs J] [--minimise] CORPUS
//   trelkin-mutate --mutant N [--seed S] CORPUS     one mutant of the run again, its log shown
//   trelkin-mutate --file PATH                      any file, played the same way

#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mutants.h"
#include "plugin_host.h"
#include "runner.h"

// Every child inherits these (the environment's ASAN_OPTIONS and UBSAN_OPTIONS still come
// after them). An allocation of more than 256 MiB is reported where it is asked for, with
// its stack, rather than answered with a null that DUMB may or may not check: no module
// needs that much, and a 32-bit player can seldom spare it. SIGABRT prints a
// stack too, so that a child stopped for hanging says where it was; DUMB is built without
// frame pointers, hence the slow unwinder for reports. The quarantine of freed memory is
// smaller than usual: every child starts with the parent's, and a child allocates far
// less than this while it plays.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=0:max_allocation_size_mb=256:handle_abort=1:"
         "fast_unwind_on_fatal=0:detect_leaks=1:print_legend=0:quarantine_size_mb=64";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace trelkin::mutation {
namespace {

namespace fs = std::filesystem;

// Written out whole, with their logs; the rest of the failing mutants only get their
// line in faults.txt, so that a run where everything fails doesn't fill the disk.
constexpr std::size_t kMaxWrittenFindings = 2000;

struct Options {
  std::uint64_t count = 3000;
  std::uint64_t seed = 1;
  int jobs = 1;
  bool minimise = false;
  long long mutant = -1;
  std::string file;
  std::string corpus;
  std::string findings = TRELKIN_FINDINGS_DIR;
  std::string plugin;
  Limits limits;
};

std::vector<Module> LoadCorpus(const std::string& dir) {
  std::vector<Module> corpus;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, error)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!e.is_regular_file() || (ext != ".mod" && ext != ".it" && ext != ".s3m" && ext != ".xm")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    Module m{e.path().filename().string(),
             std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    corpus.push_back(std::move(m));
  }
  std::sort(corpus.begin(), corpus.end(), [](const Module& a, const Module& b) { return a.name < b.name; });
  return corpus;
}

std::string Extension(const Module& m) { return fs::path(m.name).extension().string(); }

Job JobFor(const Mutant& mutant, const std::vector<Module>& corpus) {
  return {&corpus[mutant.module], mutant.edits, Extension(corpus[mutant.module])};
}

// Faults that hang or run away can be stopped anywhere; the others are the same fault
// when the sanitizer names it alike at the same place.
bool SameFault(const Result& a, const Result& b) {
  if (a.outcome != b.outcome) return false;
  if (a.outcome == Outcome::Hang || a.outcome == Outcome::Exhausted) return true;
  return a.kind == b.kind && a.where == b.where;
}

std::string Signature(const Result& r) {
  return std::string(OutcomeName(r.outcome)) + " | " + r.kind + " | " + r.where;
}

std::string Slug(const char* text) {
  std::string s = text;
  for (char& c : s) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return s;
}

// The folder of the k-th distinct fault's smallest mutant, under the findings.
std::string MinimisedName(std::size_t k, const Result& r) {
  const std::string number = std::to_string(k + 1);
  return "minimised/" + std::string(number.size() < 2 ? 1 : 0, '0') + number + "-" + Slug(OutcomeName(r.outcome));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A failing file with its recipe and its log, in a folder of its own.
void WriteFinding(const std::string& dir, const std::vector<unsigned char>& bytes, const std::string& extension,
                  const std::string& recipe, const Result& r) {
  fs::create_directories(dir);
  std::ofstream out(dir + "/mutant" + extension, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ostringstream text;
  text << recipe << "\nclass: " << OutcomeName(r.outcome) << "\nkind: " << r.kind << "\nwhere: " << r.where
       << "\nlast step: " << r.step << "\n";
  WriteText(dir + "/recipe.txt", text.str());
  WriteText(dir + "/log.txt", r.log);
}

// Runs the mutants together and returns their results in order.
std::vector<Result> RunBatch(const RunnerSetup& setup, const std::vector<Mutant>& mutants,
                             const std::vector<Module>& corpus) {
  std::vector<Result> results(mutants.size());
  Run(setup, mutants.size(), [&](std::size_t i) { return JobFor(mutants[i], corpus); },
      [&](std::size_t i, const Result& r) { results[i] = r; });
  return results;
}

struct Minimised {
  Mutant mutant;
  Result result;
};

// Makes each fault's mutant as small as it goes while the same fault remains: first
// dropping whole edits, one at a time, then moving a cut as far towards the end of the
// file as it will go. The candidates of every fault run side by side.
std::vector<Minimised> Minimise(const RunnerSetup& setup, std::vector<Minimised> work,
                                const std::vector<Module>& corpus) {
  // Dropping edits.
  std::vector<bool> active(work.size(), true);
  for (;;) {
    std::vector<Mutant> candidates;
    std::vector<std::size_t> owner;
    for (std::size_t w = 0; w < work.size(); ++w) {
      if (!active[w] || work[w].mutant.edits.size() < 2) continue;
      for (std::size_t j = 0; j < work[w].mutant.edits.size(); ++j) {
        Mutant c = work[w].mutant;
        c.edits.erase(c.edits.begin() + static_cast<std::ptrdiff_t>(j));
        candidates.push_back(c);
        owner.push_back(w);
      }
    }
    if (candidates.empty()) break;
    const std::vector<Result> results = RunBatch(setup, candidates, corpus);
    std::vector<bool> improved(work.size(), false);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const std::size_t w = owner[k];
      if (improved[w] || !SameFault(results[k], work[w].result)) continue;
      work[w] = {candidates[k], results[k]};
      improved[w] = true;
    }
    for (std::size_t w = 0; w < work.size(); ++w) active[w] = active[w] && improved[w];
  }

  // Moving the cut: the largest of 7 cuts spread between the last that faults and the
  // first that didn't, 8 times over.
  struct Range {
    std::size_t edit, lo, hi;
  };
  std::vector<Range> ranges(work.size(), Range{0, 0, 0});
  for (std::size_t w = 0; w < work.size(); ++w) {
    const std::vector<Edit>& edits = work[w].mutant.edits;
    for (std::size_t j = 0; j < edits.size(); ++j) {
      if (edits[j].kind == EditKind::Truncate) ranges[w] = {j, edits[j].offset, corpus[work[w].mutant.module].bytes.size()};
    }
  }
  for (int round = 0; round < 8; ++round) {
    std::vector<Mutant> candidates;
    std::vector<std::size_t> owner;
    for (std::size_t w = 0; w < work.size(); ++w) {
      const Range& r = ranges[w];
      std::size_t last = r.lo;
      for (std::size_t k = 1; k <= 7; ++k) {
        const std::size_t cut = r.lo + (r.hi - r.lo) * k / 8;
        if (cut <= last || cut >= r.hi) continue;
        last = cut;
        Mutant c = work[w].mutant;
        c.edits[r.edit].offset = cut;
        candidates.push_back(c);
        owner.push_back(w);
      }
    }
    if (candidates.empty()) break;
    const std::vector<Result> results = RunBatch(setup, candidates, corpus);
    // The new lo is the largest cut that still faults; the new hi, the first above it that doesn't.
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const std::size_t w = owner[k];
      const std::size_t cut = candidates[k].edits[ranges[w].edit].offset;
      if (SameFault(results[k], work[w].result) && cut > ranges[w].lo) {
        ranges[w].lo = cut;
        work[w] = {candidates[k], results[k]};
      }
    }
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const std::size_t w = owner[k];
      const std::size_t cut = candidates[k].edits[ranges[w].edit].offset;
      if (cut > ranges[w].lo && cut < ranges[w].hi && !SameFault(results[k], work[w].result)) ranges[w].hi = cut;
    }
  }
  return work;
}

struct Tally {
  std::uint64_t run = 0;
  std::uint64_t byOutcome[kOutcomeCount] = {};
  std::uint64_t openedDefaults = 0, openedOther = 0;
  double slowest = 0;  // of the children without a fault
};

// Plays one mutant or file and shows how it went, with its log.
int RunOne(const RunnerSetup& setup, const Job& job, const std::string& recipe) {
  Result result;
  Run(setup, 1, [&](std::size_t) { return job; }, [&](std::size_t, const Result& r) { result = r; });
  std::fputs(result.log.c_str(), stderr);
  std::printf("%s\nclass: %s\nkind: %s\nwhere: %s\nlast step: %s\nopened: %s%s\nseconds: %.2f\n", recipe.c_str(),
              OutcomeName(result.outcome), result.kind.c_str(), result.where.c_str(), result.step.c_str(),
              result.opened & 1 ? "defaults " : "", result.opened & 2 ? "other" : "", result.seconds);
  return IsFault(result.outcome) ? 1 : 0;
}

// The run over options.count mutants: the tally, the findings folder and the report.
class MutationRun {
 public:
  MutationRun(const Options& options, const RunnerSetup& setup, const std::vector<Module>& corpus)
      : o_(options), setup_(setup), corpus_(corpus) {}

  // Runs every mutant, then minimises if asked; 1 when there was any fault, else 0.
  int Go() {
    const auto started = std::chrono::steady_clock::now();
    std::error_code ignored;
    fs::remove_all(o_.findings, ignored);
    fs::create_directories(o_.findings);
    faultList_.open(o_.findings + "/faults.txt");
    Run(setup_, static_cast<std::size_t>(o_.count),
        [&](std::size_t i) { return JobFor(MakeMutant(o_.seed, i, corpus_), corpus_); },
        [&](std::size_t i, const Result& r) { Record(i, r); });
    faultList_.close();

    for (const auto& [signature, group] : bySignature_) {
      signatures_.push_back(signature);
      smallest_.push_back({MakeMutant(o_.seed, group.front(), corpus_), firstResults_[group.front()]});
    }
    if (o_.minimise && !smallest_.empty()) {
      std::fprintf(stderr, "trelkin-mutate: minimising %zu distinct faults\n", smallest_.size());
      smallest_ = Minimise(setup_, smallest_, corpus_);
      for (std::size_t k = 0; k < smallest_.size(); ++k) {
        const Mutant& m = smallest_[k].mutant;
        WriteFinding(o_.findings + "/" + MinimisedName(k, smallest_[k].result), Apply(corpus_[m.module], m.edits),
                     Extension(corpus_[m.module]), Describe(m, corpus_), smallest_[k].result);
      }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string report = Report(wall);
    std::fputs(report.c_str(), stdout);
    WriteText(o_.findings + "/summary.txt", report);
    if (faults_) std::printf("findings: %s\n", o_.findings.c_str());
    return faults_ ? 1 : 0;
  }

 private:
  std::string Recipe(std::uint64_t i, const Mutant& m) const {
    return "mutant " + std::to_string(i) + " of seed " + std::to_string(o_.seed) + ": " + Describe(m, corpus_);
  }

  void Record(std::uint64_t i, const Result& r) {
    ++tally_.run;
    ++tally_.byOutcome[static_cast<int>(r.outcome)];
    if (r.opened & 1) ++tally_.openedDefaults;
    if (r.opened & 2) ++tally_.openedOther;
    if (!IsFault(r.outcome)) tally_.slowest = std::max(tally_.slowest, r.seconds);
    if (IsFault(r.outcome)) {
      ++faults_;
      const Mutant m = MakeMutant(o_.seed, i, corpus_);
      faultList_ << i << '\t' << OutcomeName(r.outcome) << '\t' << r.kind << '\t' << r.where << '\t'
                 << Describe(m, corpus_) << '\n';
      std::vector<std::uint64_t>& group = bySignature_[Signature(r)];
      if (group.empty()) firstResults_[i] = r;
      group.push_back(i);
      if (written_ < kMaxWrittenFindings) {
        ++written_;
        WriteFinding(o_.findings + "/" + std::to_string(i) + "-" + Slug(OutcomeName(r.outcome)),
                     Apply(corpus_[m.module], m.edits), Extension(corpus_[m.module]), Recipe(i, m), r);
      }
    }
    const std::uint64_t every = std::max<std::uint64_t>(o_.count / 10, 1);
    if (tally_.run % every == 0) {
      std::fprintf(stderr, "trelkin-mutate: %llu of %llu run, %llu faults\n",
                   static_cast<unsigned long long>(tally_.run), static_cast<unsigned long long>(o_.count),
                   static_cast<unsigned long long>(faults_));
    }
  }

  std::string Report(double wall) {
    std::ostringstream report;
    char line[512];
    std::snprintf(line, sizeof line, "seed %llu: %llu mutants of %zu modules, %d at a time, each under %.0f s and %ld MiB\n",
                  static_cast<unsigned long long>(o_.seed), static_cast<unsigned long long>(o_.count), corpus_.size(),
                  o_.jobs, o_.limits.seconds, o_.limits.residentMiB);
    report << line;
    auto row = [&](const std::string& name, std::uint64_t n) {
      std::snprintf(line, sizeof line, "  %-22s %8llu\n", name.c_str(), static_cast<unsigned long long>(n));
      report << line;
    };
    row("mutants run", tally_.run);
    row("opened", tally_.byOutcome[static_cast<int>(Outcome::Opened)]);
    row("  with the run-through", tally_.openedDefaults);
    row("  without", tally_.openedOther);
    row("refused", tally_.byOutcome[static_cast<int>(Outcome::Refused)]);
    row("faults", faults_);
    for (int k = 0; k < kOutcomeCount; ++k) {
      const auto outcome = static_cast<Outcome>(k);
      if (IsFault(outcome)) row(std::string("  ") + OutcomeName(outcome), tally_.byOutcome[k]);
    }
    std::snprintf(line, sizeof line, "  slowest child without a fault: %.2f s; wall %.0f s\n", tally_.slowest, wall);
    report << line;
    if (!signatures_.empty()) report << "\nfaults by class, kind and place (count, first mutant; smallest mutant):\n";
    for (std::size_t k = 0; k < signatures_.size(); ++k) {
      const std::vector<std::uint64_t>& group = bySignature_[signatures_[k]];
      std::snprintf(line, sizeof line, "%6zu  %s\n", group.size(), signatures_[k].c_str());
      report << line << "        last step: " << firstResults_[group.front()].step << "\n        first: #"
             << group.front() << " " << Describe(MakeMutant(o_.seed, group.front(), corpus_), corpus_) << "\n";
      if (o_.minimise) {
        report << "        smallest: " << Describe(smallest_[k].mutant, corpus_) << " ("
               << OutcomeName(smallest_[k].result.outcome) << "; " << MinimisedName(k, smallest_[k].result) << ")\n";
      }
    }
    return report.str();
  }

  const Options& o_;
  const RunnerSetup& setup_;
  const std::vector<Module>& corpus_;
  std::ofstream faultList_;
  Tally tally_;
  std::uint64_t faults_ = 0;
  std::size_t written_ = 0;  // findings written out whole
  std::map<std::string, std::vector<std::uint64_t>> bySignature_;  // mutant numbers, in the order they ended
  std::map<std::uint64_t, Result> firstResults_;                   // of each signature's first mutant
  std::vector<std::string> signatures_;
  std::vector<Minimised> smallest_;  // one per signature, in the same order
};

int Main(int argc, char** argv) {
  Options o;
  o.jobs = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  CLI::App app{"Plays damaged copies of the corpus modules through the plug-in, each in a child process, "
               "and counts the crashes, hangs, memory errors and runaway memory"};
  app.add_option("corpus", o.corpus, "The folder of real modules");
  app.add_option("--count", o.count, "Mutants to run")->check(CLI::PositiveNumber);
  app.add_option("--seed", o.seed, "Picks the mutants; the same seed makes the same run");
  app.add_option("--jobs", o.jobs, "Children at a time")->check(CLI::Range(1, 1024));
  app.add_flag("--minimise", o.minimise, "Make each distinct fault's mutant as small as it goes");
  app.add_option("--mutant", o.mutant, "Run only this mutant of the run, and show its log")->check(CLI::NonNegativeNumber);
  app.add_option("--file", o.file, "Run only this file, and show its log");
  app.add_option("--findings", o.findings, "Where the failing mutants go (emptied first)");
  app.add_option("--plugin", o.plugin, "The plug-in file (default: trelkin.so beside this program)");
  app.add_option("--time-limit", o.limits.seconds, "Seconds a child may run")->check(CLI::PositiveNumber);
  app.add_option("--memory-limit", o.limits.residentMiB, "MiB a child may add to its parent's")->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);
  if (o.file.empty() && o.corpus.empty()) {
    std::fprintf(stderr, "trelkin-mutate: no corpus folder given\n");
    return 2;
  }

  std::vector<Module> corpus;
  if (!o.corpus.empty()) {
    corpus = LoadCorpus(o.corpus);
    if (corpus.empty()) {
      std::fprintf(stderr, "trelkin-mutate: no modules in %s\n", o.corpus.c_str());
      return 2;
    }
  }
  std::string error;
  std::unique_ptr<host::PluginHost> plugin =
      host::PluginHost::Load(o.plugin.empty() ? host::DefaultPluginPath() : o.plugin, &error);
  if (!plugin) {
    std::fprintf(stderr, "trelkin-mutate: %s\n", error.c_str());
    return 2;
  }
  std::string work = (fs::temp_directory_path() / "trelkin-mutate-XXXXXX").string();
  if (!mkdtemp(work.data())) {
    std::perror("trelkin-mutate: mkdtemp");
    return 2;
  }
  RunnerSetup setup;
  setup.slots = &plugin->slots();
  setup.stores = {work + "/no-settings", work + "/other-settings"};  // the first never exists
  setup.workDir = work;
  setup.sourceDir = TRELKIN_SOURCE_DIR;
  setup.jobs = o.jobs;
  setup.limits = o.limits;
  WriteText(setup.stores.other, kOtherSettings);

  int status = 0;
  if (!o.file.empty()) {
    std::ifstream in(o.file, std::ios::binary);
    const Module file{o.file, std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    status = RunOne(setup, Job{&file, {}, fs::path(o.file).extension().string()}, o.file);
  } else if (o.mutant >= 0) {
    const Mutant m = MakeMutant(o.seed, static_cast<std::uint64_t>(o.mutant), corpus);
    status = RunOne(setup, JobFor(m, corpus),
                    "mutant " + std::to_string(o.mutant) + " of seed " + std::to_string(o.seed) + ": " + Describe(m, corpus));
  } else {
    status = MutationRun(o, setup, corpus).Go();
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return status;
}

}  // namespace
}  // namespace trelkin::mutation

int main(int argc, char** argv) { return trelkin::mutation::Main(argc, argv); }
