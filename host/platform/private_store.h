#pragma once
// Settings for one run: the plug-in reads its settings from the store at every OpenFile,
// so settings given on the command line reach it through a store of this run's own,
// put in place of the user's for as long as the run lasts. The user's store is never
// written. One implementation per system.

#include <memory>
#include <string>

#include "settings.h"

namespace trelkin::host {

// Where the user's own store is, as the plug-in finds it, for messages: on POSIX the
// file ($TRELKIN_CONFIG, else $XDG_CONFIG_HOME/trelkin/settings, else
// ~/.config/trelkin/settings), on Windows the registry key; "" when there is none (no
// variable to find the file by).
std::string UserStoreLocation();
// Why UserStoreLocation found none, in the words of a message.
inline constexpr const char* kNoStoreLocation =
    "there is nowhere to keep them: none of TRELKIN_CONFIG, XDG_CONFIG_HOME and HOME is set";

class PrivateStore {
 public:
  // Makes a store holding settings and points the plug-in at it; nullptr with a reason.
  // On POSIX it is a temporary file named by TRELKIN_CONFIG; on Windows a volatile
  // registry key that stands in for HKEY_CURRENT_USER in this process.
  static std::unique_ptr<PrivateStore> Install(const Settings& settings, std::string* error);
  // For a run whose interruptions stay fatal (the options form, which Ctrl+C must end):
  // SIGINT, SIGTERM and SIGHUP delete this store first. Windows' volatile key needs none.
  void DeleteOnInterrupt();
  // Points the plug-in back at the user's store and deletes this one.
  ~PrivateStore();
  PrivateStore(const PrivateStore&) = delete;
  PrivateStore& operator=(const PrivateStore&) = delete;

 private:
  PrivateStore() = default;
  std::string name_;         // POSIX: the file; Windows: the key under HKEY_CURRENT_USER
  std::string previous_;     // POSIX: TRELKIN_CONFIG as it was
  bool hadPrevious_ = false;
  bool deletedOnInterrupt_ = false;  // POSIX: the signals' handlers are this store's
  [[maybe_unused]] void* key_ = nullptr;  // Windows: the open volatile key
};

}  // namespace trelkin::host
