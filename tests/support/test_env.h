#pragma once
// Shared helpers for the tests: UTF-16 text, a private settings store per test, the
// scratch folder and the corpus of real modules.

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

// A fresh folder of its own for the running test.
std::string ScratchDir();

// Points the settings store at a file of its own in the scratch folder, and returns that
// file's path. The file does not exist yet.
std::string UsePrivateStore();
// Writes the store file with exactly these lines.
void WriteStore(const std::string& path, const std::string& contents);
// Writes a store holding the given settings as Name=value lines.
void WriteStore(const std::string& path, const Settings& settings);
std::string ReadFile(const std::string& path);

// Every module of the corpus (empty when it hasn't been fetched).
std::vector<std::string> CorpusModules();

}  // namespace trelkin::testing
