#pragma once
// The platform's loader of shared libraries, as far as the host library needs it.

#include <string>

namespace trelkin::host {

// Loads the library at path; nullptr with a one-line reason.
void* OpenLibrary(const std::string& path, std::string* error);
// The address of an exported name, or nullptr.
void* FindExport(void* library, const char* name);
void CloseLibrary(void* library);

}  // namespace trelkin::host
