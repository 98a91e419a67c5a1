// The lock as a critical section, which Windows XP has and which needs no thread library
// in the DLL. It can't be initialised statically, so the DLL entry makes it at load,
// before the player can reach any entry point, and deletes it at unload, after the last.

#include <windows.h>

#include "entry_lock.h"

namespace trelkin {
namespace {

CRITICAL_SECTION entrySection;

}  // namespace

EntryLock::EntryLock() { EnterCriticalSection(&entrySection); }
EntryLock::~EntryLock() { LeaveCriticalSection(&entrySection); }

void CreateEntryLock() { InitializeCriticalSection(&entrySection); }
void DestroyEntryLock() { DeleteCriticalSection(&entrySection); }

}  // namespace trelkin
