/*
 * Small helpers for the benchmark's options and report, and out-of-line wrappers that each run one
 * plug-in or bare DUMB operation. The wrappers only forward to the inline operations in the header
 * and hand back their result; the callgrind run recognises them by name.
 */
#include "bench.h"

namespace trelkin::bench {

bool Wants(const Options& o, const char* section) {
  return std::find(o.sections.begin(), o.sections.end(), section) != o.sections.end();
}

// 0 to go on, else the exit code.

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CpuModel() {
  std::string model = "unknown CPU";
  if (std::FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      // The entry repeats for each processor, so the first is enough: "model name : X 3" leaves "X
      // 3". Where there is none, the model stays "unknown CPU".
      if (std::strncmp(line, "model name", 10) == 0) {
        if (const char* colon = std::strchr(line, ':')) {
          model = colon + 1;
          model.erase(0, model.find_first_not_of(' '));
          model.erase(model.find_last_not_of("\n ") + 1);
        }
        break;
      }
    }
    std::fclose(f);
  }
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

// callgrind counts only inside these (--toggle-collect), so a child's count is one
// operation's instructions, without start-up, loading the plug-in or the warm-up call.
__attribute__((noinline)) bool CountedPluginOp(PluginDriver& driver, Op op, const Utf16Char* path) {
  return PluginOp(driver, op, path);
}

// noinline keeps a function for the toggle patterns in CountInstructions to match; inlined or
// renamed, it would count nothing.
__attribute__((noinline)) bool CountedBareOp(const DumbApi& api, const BareLoader& loader, Op op,
                                             bool runthrough, const char* path, void* buffer) {
  return BareOp(api, loader, op, runthrough, path, buffer);
}

__attribute__((noinline)) bool CountedPluginSeek(const PluginDescriptor& slots, std::int32_t ms) {
  return PluginSeek(slots, ms);
}

__attribute__((noinline)) bool CountedBareSeek(BareModule& module, std::int32_t ms) {
  return BareSeek(module, ms);
}

}  // namespace trelkin::bench
