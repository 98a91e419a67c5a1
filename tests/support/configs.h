#pragma once
// The settings that change the output, each with the parameters DUMB must then be driven
// with: the cases in which the plug-in's PCM must equal DUMB's own, byte for byte.

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "support/oracle.h"

namespace trelkin::testing {

struct OutputConfig {
  const char* name;
  const char* store;      // the settings store's lines
  OracleParams expected;  // what DUMB must be driven with
  std::uint32_t blockBytes = 4096;
  long seconds = std::numeric_limits<long>::max() / 48000;  // to the end
};

inline OracleParams With(void (*change)(OracleParams&)) {
  OracleParams p;
  change(p);
  return p;
}

inline const OutputConfig kOutputConfigs[] = {
    {"Defaults", "", OracleParams{}},
    {"Mono8Bit", "Mono=1\n8Bit=1\n", With([](OracleParams& p) { p.channels = 1, p.bits = 8; })},
    {"Rate22050", "SampleRate=22050\n", With([](OracleParams& p) { p.rate = 22050; })},
    {"Volume250", "Volume=250\n", With([](OracleParams& p) { p.volume = 2.5f; })},
    {"Aliasing", "ResamplingQuality=0\n", With([](OracleParams& p) { p.quality = 0; })},
    {"Linear", "ResamplingQuality=1\n", With([](OracleParams& p) { p.quality = 1; })},
    {"Quality7PlaysCubic", "ResamplingQuality=7\n", OracleParams{}},
    {"NoRunthrough", "InitialRunthrough=0\n", With([](OracleParams& p) { p.runthrough = false; })},
    {"Looped30s", "LoopedPlayback=1\n", With([](OracleParams& p) { p.looped = true; }), 4096, 30},
    {"Block4098", "", OracleParams{}, 4098},
};

inline void PrintTo(const OutputConfig& config, std::ostream* os) { *os << config.name; }

// A test name from the module's file name, after the config's name when there is one.
inline std::string ModuleTestName(const std::string& path, const char* config = nullptr) {
  std::string name = std::filesystem::path(path).filename().string();
  if (config) name = std::string(config) + "_" + name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

inline std::string ConfigModuleName(
    const ::testing::TestParamInfo<std::tuple<OutputConfig, std::string>>& info) {
  return ModuleTestName(std::get<1>(info.param), std::get<0>(info.param).name);
}

}  // namespace trelkin::testing
