// Module files on Windows: opened by their ANSI name, as DUMB's own loaders open them.

#include "module_file.h"

namespace trelkin {

std::FILE* OpenModuleFile(const char* path) { return std::fopen(path, "rb"); }

}  // namespace trelkin
