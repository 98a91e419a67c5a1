// The player offers the plug-in every file it plays, before its own MP3, Ogg Vorbis and
// WAV readers, and asks it first for every playlist entry's title: the plug-in must take
// no file of another audio format, under that format's name or under a module's. The
// files are real ones, written by those formats' own encoders (make_other_audio.sh).

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "support/plugin_fixture.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using namespace testing;  // NOLINT: the test support namespace

TEST_F(PluginTest, OtherAudioFilesAreNeitherOpenedNorTagged) {
  const std::string dir = TRELKIN_OTHER_AUDIO_DIR;
  std::istringstream names(ReadFile(dir + "/files.txt"));
  int files = 0;
  for (std::string name; std::getline(names, name);) {
    SCOPED_TRACE(name);
    ++files;
    const auto path = U16(dir + "/" + name);
    FileInfo info;
    std::memset(&info, 0x5A, sizeof info);
    FileInfo untouchedInfo = info;
    EXPECT_EQ(slots().OpenFile(path.c_str(), &info), 0);
    EXPECT_EQ(std::memcmp(&info, &untouchedInfo, sizeof info), 0);
    TagRecord tag;
    std::memset(&tag, 0xEE, sizeof tag);
    const TagRecord untouchedTag = tag;
    EXPECT_EQ(slots().GetFileTag(path.c_str(), &tag), 0);
    EXPECT_EQ(std::memcmp(&tag, &untouchedTag, sizeof tag), 0);
    EXPECT_EQ(slots().StartDecode(), 0);
  }
  EXPECT_GT(files, 0) << "no files listed in " << dir << "/files.txt";
}

}  // namespace
}  // namespace trelkin
