#pragma once
// Shared helpers for the tests: UTF-16 text, a private settings store per test, the
// scratch folder and the corpus of real modules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"
#include "utf16.h"

namespace trelkin::testing {

// UTF-8 to the host's UTF-16.
std::basic_string<Utf16Char> U16(const std::string& utf8);
// UTF-16 (valid) to UTF-8.
std::string U8(const Utf16Char* text);

// A fresh folder of its own for the running test, inside a folder of the test process's
// own that goes when the process ends.
std::string ScratchDir();
// The same folder, made if need be but not emptied.
std::string TestFolder();

// Points the settings store at a fresh, empty store of this test process's own, and returns
// its name. Elsewhere that is a file in the scratch folder, which does not exist yet; on
// Windows it is a registry key that stands in for HKEY_CURRENT_USER (see store_win32.cpp),
// so that tests running side by side never see each other's settings.
std::string UsePrivateStore();
// Replaces the store named by UsePrivateStore with exactly these Name=value lines. In the
// registry, a decimal 32-bit value becomes a REG_DWORD and any other a REG_SZ, which the
// store ignores as the file store ignores a value it can't read, as long as it is longer
// than one character (the registry store reads any value of up to 4 bytes, whatever its
// type); lines without '=' can't be kept there and are left out.
void WriteStore(const std::string& store, const std::string& lines);
// Writes a store holding the given settings as Name=value lines.
void WriteStore(const std::string& store, const Settings& settings);

// Writes a file with exactly these bytes, and reads one back whole.
void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);

// Every module of the corpus (empty when it hasn't been fetched).
std::vector<std::string> CorpusModules();

// The most memory that this process has held at once so far, in bytes.
std::size_t PeakMemoryBytes();

}  // namespace trelkin::testing
