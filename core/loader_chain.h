#pragma once
// Loading a module through the one DUMB reader that its signature (or, for the old
// 15-sample MOD, which has none, its .mod name) picks.

struct DUH;

namespace trelkin {

enum class LoadMode {
  Quick,       // no length, no seek points
  Runthrough,  // DUMB plays the song through at load to find its length and seek points
  Tags,        // for the tags alone: checked and refused as Quick, but no pattern kept
};

// The module at path, read by the reader its content picks; nullptr when no reader
// applies or the reader refuses the file.
DUH* LoadModule(const char* path, LoadMode mode);

}  // namespace trelkin
