#pragma once
// What the settings store's contract needs of each platform's store, so that the contract
// is written once (core/settings_store_test.cpp): values and whole stores that are no
// settings of ours, stores that a save can't write, a second process that saves, and loads
// and saves that fail only their own case when they crash or hang. The file store answers
// in support/store_posix.cpp, the registry store in support/store_win32.cpp.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

namespace trelkin::testing {

// Adds one setting to the private store, after what it holds, as a save would write it.
void AddStoredValue(const std::string& store, const char* name, std::int32_t value);

// A value that this platform's store can't read as a setting; plant adds it under name.
struct UnreadableValue {
  const char* what;
  std::function<void(const std::string& store, const char* name)> plant;
};
std::vector<UnreadableValue> UnreadableValues();

// Something at the store's place that is no store of ours at all; make puts it there in
// place of the empty private store.
struct GarbageStore {
  const char* what;
  std::function<void(const std::string& store)> make;
};
std::vector<GarbageStore> GarbageStores();

// A store holding Volume=5 that a save can't write; undo, when there is one, makes it
// removable again once the case is over.
struct UnwritableStore {
  const char* what;
  std::function<void(const std::string& store)> make;
  std::function<void(const std::string& store)> undo;
  bool unprivileged;  // the save is made as a user without the rights that let root write anywhere
};
std::vector<UnwritableStore> UnwritableStores();

// Everything at the store's place and beside it, in a form to compare before and after.
std::string StoreSnapshot(const std::string& store);

// LoadSettings over the defaults; nothing when the load crashed or never ended, which
// then fails the running case alone.
std::optional<Settings> LoadGuarded();
// SaveSettings(settings), as an unprivileged user if asked; nothing when the save crashed
// or never ended.
std::optional<bool> SaveGuarded(const Settings& settings, bool unprivileged);

// A second process that saves kStoreSetB and kStoreSetA (support/store_sets.h) in turn into
// the private store, hundreds of times, A last; its end is waited for when it goes.
class BackgroundSaver {
 public:
  explicit BackgroundSaver(const std::string& store);
  ~BackgroundSaver();
  BackgroundSaver(const BackgroundSaver&) = delete;
  BackgroundSaver& operator=(const BackgroundSaver&) = delete;

  bool Started() const { return started_; }
  // False once the process has ended.
  bool Running();
  // Whether it has ended with every save made.
  bool Succeeded();

 private:
  bool started_ = false;
  bool ended_ = false;
  bool succeeded_ = false;
  std::intptr_t process_ = 0;  // the platform's process id or handle
};

}  // namespace trelkin::testing
