// A run's own settings store on POSIX systems: a private temporary file, named to the
// plug-in (which runs in this process) through TRELKIN_CONFIG.

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "private_store.h"
#include "settings_store.h"

namespace trelkin::host {

namespace {

// A signal handler can reach nothing but a static object: the store's name, written
// before the handlers are set.
char storeToDelete[PATH_MAX];

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Deletes the store, then lets the signal end the run as it would have: the handler is
// reset on entry, so the signal raised again takes its default action.
extern "C" void DeleteAndEnd(int signalNumber) {
  unlink(storeToDelete);
  raise(signalNumber);
}

}  // namespace

std::string UserStoreLocation() {
  char path[PATH_MAX];
  return SettingsFileLocation(path, sizeof path) ? path : "";
}

std::unique_ptr<PrivateStore> PrivateStore::Install(const Settings& settings, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/trelkin-host-settings.XXXXXX";
  const int fd = mkstemp(&name[0]);
  if (fd < 0) {
    if (error) *error = "cannot make a settings store for this run: " + std::string(std::strerror(errno));
    return nullptr;
  }
  close(fd);
  std::unique_ptr<PrivateStore> store(new PrivateStore);
  store->name_ = name;
  if (const char* previous = std::getenv("TRELKIN_CONFIG")) {
    store->hadPrevious_ = true;
    store->previous_ = previous;
  }
  setenv("TRELKIN_CONFIG", name.c_str(), 1);
  if (!SaveSettings(settings)) {
    if (error) *error = "cannot write the settings store for this run, " + name;
    return nullptr;  // the destructor puts everything back
  }
  return store;
}

void PrivateStore::DeleteOnInterrupt() {
  if (name_.size() >= sizeof storeToDelete) return;
  std::memcpy(storeToDelete, name_.c_str(), name_.size() + 1);
  struct sigaction action = {};
  action.sa_handler = DeleteAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;  // the form's reads go on until the signal ends it
  for (const int signalNumber : kInterrupts) sigaction(signalNumber, &action, nullptr);
  deletedOnInterrupt_ = true;
}

PrivateStore::~PrivateStore() {
  if (deletedOnInterrupt_) {
    for (const int signalNumber : kInterrupts) signal(signalNumber, SIG_DFL);
  }
  if (hadPrevious_) {
    setenv("TRELKIN_CONFIG", previous_.c_str(), 1);
  } else {
    unsetenv("TRELKIN_CONFIG");
  }
  unlink(name_.c_str());
}

}  // namespace trelkin::host
