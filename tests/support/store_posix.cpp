// The private store where the settings live in a file: $TRELKIN_CONFIG, which the store
// reads before any other place, pointed into the running test's own folder.

#include <cstdlib>
#include <string>

#include "test_env.h"

namespace trelkin::testing {

std::string UsePrivateStore() {
  const std::string path = ScratchDir() + "/settings";
  setenv("TRELKIN_CONFIG", path.c_str(), 1);
  return path;
}

void WriteStore(const std::string& store, const std::string& lines) { WriteFile(store, lines); }

}  // namespace trelkin::testing
