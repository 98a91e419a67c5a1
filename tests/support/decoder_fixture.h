#pragma once
// A decoder set up for one test: a private settings store, Init before and Quit after,
// and tiny modules written into the test's own folder.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decoder.h"
#include "support/compare.h"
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
  // Writes these bytes as a file under name in the test's folder and returns its path:
  // for files that no recipe writes, such as damaged ones.
  std::string WriteBytes(const std::vector<unsigned char>& bytes, const std::string& name) {
    const std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.flush()) << path;
    return path;
  }
  void Store(const std::string& lines) { WriteStore(store_, lines); }

  int Open(const std::string& path, FileInfo* info) { return OpenFile(U16(path).c_str(), info); }
  // Opens path, starts decoding it and plays it beside DUMB driven directly with params,
  // in blocks of blockBytes, to the end or for maxFrames frames: block for block, the
  // decoder must give DUMB's bytes.
  ::testing::AssertionResult PlaysLikeDumb(const std::string& path, const OracleParams& params,
                                           std::uint32_t blockBytes, long maxFrames,
                                           PlayOutcome* outcome = nullptr);

  std::string store_;
  std::string dir_;
};

// A decoder test that plays whole files and looks their titles up, as the host does.
class PlayingTest : public DecoderTest {
 protected:
  struct Played {
    bool ended = false;  // Decode gave 1, the end of the stream
    long frames = 0;
    std::vector<unsigned char> pcm;
  };
  // Plays the open file from the start to its end (LoopedPlayback off: the first loop
  // back), or for at most maxFrames frames, in the format it was opened with.
  Played PlayToEnd(long maxFrames);

  struct Opened {
    int open = -1;  // OpenFile's result
    int tag = -1;   // GetFileTag's
    FileInfo info{};
    std::string title;             // text 1 of the tag, when there is one
    std::size_t addedMemory = 0;   // to the process's peak, by the open and the lookup
  };
  // OpenFile of path, then GetFileTag of it; the file stays open.
  Opened OpenAndTag(const std::string& path);

  // Stores InitialRunthrough on or off, and nothing else.
  void UseRunthrough(bool on) { Store(on ? "InitialRunthrough=1\n" : "InitialRunthrough=0\n"); }
};

}  // namespace trelkin::testing
