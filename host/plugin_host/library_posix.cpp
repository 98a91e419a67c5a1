// Shared libraries on POSIX systems: dlopen.

#include <dlfcn.h>

#include <string>

#include "library.h"

namespace trelkin::host {

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL: the plug-in's DUMB must never stand in for another copy in the process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) *error = std::string("cannot load plug-in: ") + dlerror();
  return library;
}

void* FindExport(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

}  // namespace trelkin::host
