#pragma once
// A decoder set up for one test: a private settings store, Init before and Quit after,
// and tiny modules written into the test's own folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder.h"
#include "support/module_writer.h"
#include "support/oracle.h"
#include "support/test_env.h"

namespace trelkin::testing {

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = UsePrivateStore();
    dir_ = ScratchDir() + "/files";
    std::filesystem::create_directories(dir_);
    Init();
  }
  void TearDown() override { Quit(); }

  // Writes the module under name in the test's folder and returns its path.
  std::string Write(const ModuleRecipe& recipe, const std::string& name) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(WriteModuleFile(path, recipe)) << path;
    return path;
  }
  void Store(const std::string& lines) { WriteStore(store_, lines); }

  int Open(const std::string& path, FileInfo* info) { return OpenFile(U16(path).c_str(), info); }

  std::string store_;
  std::string dir_;
};

// The module that plays for exactly 1.000 s, 65536 units: 16 rows at speed 4, tempo 160.
// (Tempo 160 is one whose ticks DUMB keeps exactly.)
inline ModuleRecipe OneSecond(ModuleFormat format) {
  ModuleRecipe recipe;
  recipe.format = format;
  recipe.title = "One second";
  recipe.speed = 4;
  recipe.tempo = 160;
  recipe.rows = 16;
  return recipe;
}

}  // namespace trelkin::testing
