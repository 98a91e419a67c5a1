// The lock as a mutex, which needs no setting up: it is ready before any code runs.

#include <mutex>

#include "entry_lock.h"

namespace trelkin {
namespace {

std::mutex entryMutex;

}  // namespace

EntryLock::EntryLock() { entryMutex.lock(); }
EntryLock::~EntryLock() { entryMutex.unlock(); }

void CreateEntryLock() {}
void DestroyEntryLock() {}

}  // namespace trelkin
