#pragma once
// The plug-in's one lock. The player calls Seek on its interface thread while its player
// thread calls StartDecode, Decode and StopDecode; the decoder's state, and DUMB's
// process-wide controls that every open sets, must see one call at a time. Playlist
// titles, which it reads on either thread, share neither and take no lock. The platform
// picks the implementation.

namespace trelkin {

// Holds the plug-in's lock from construction to destruction. No entry point calls
// another, so the lock is never taken twice by one thread.
class EntryLock {
 public:
  EntryLock();
  ~EntryLock();
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;
};

// Made when the DLL is loaded and deleted when it is unloaded, by the DLL entry, where
// the lock needs that (Windows); elsewhere these do nothing.
void CreateEntryLock();
void DestroyEntryLock();

}  // namespace trelkin
