#pragma once
// What the harnesses share: the plug-in's table, linked into the harness itself, and a
// private folder per process for the settings store and the files a harness writes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_interface.h"
#include "settings.h"
#include "utf16.h"

extern "C" trelkin::PluginDescriptor* TRELKIN_CALL mapGetDecoder();

namespace trelkin::fuzz {

// The table, fetched the way the player fetches it.
const PluginDescriptor& Slots();

// This process's own folder (made at the first call, removed at exit), with
// $TRELKIN_CONFIG pointed at a store inside it that doesn't exist yet.
const std::string& PrivateDir();

// Replaces the store with exactly these values, as Name=value lines.
void WriteSettings(const Settings& settings);
// Replaces the store with exactly these bytes.
void WriteStoreText(const std::string& text);

// Writes a file with exactly these bytes; false when it can't.
bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

// An ASCII path (ours are: mkdtemp's names) in the host's UTF-16.
std::u16string Wide(const std::string& ascii);

// Ends the run with a message when a result breaks the plug-in's contract, so that
// libFuzzer records the input as a crash.
void Require(bool condition, const char* what);

}  // namespace trelkin::fuzz
