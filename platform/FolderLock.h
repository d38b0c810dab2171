// Keeps a second running copy of the program off a folder that one copy already uses: an
// exclusive advisory lock (flock) on the folder itself, taken without waiting and held by this
// process until it ends, however it ends (the kernel drops the lock with the process's
// descriptor), or until it is given up. The lock is on the folder, not on a name: a link to it,
// a relative path or a bind mount reaches the same lock, the lock goes with the folder when it
// is renamed, and nothing beside it can be deleted or swapped to lose it. Copies that lock the
// same folder exclude each other whatever else they differ in (their ports, say); readers that
// take no lock are not kept out.
#pragma once

#include <string>

enum class FolderLockResult {
  Taken,              // this process holds the lock now (or held it already)
  HeldByAnotherCopy,  // another process (or another descriptor of this one) holds it
  Failed,             // the folder could not be opened or locked; `error` says why
};

// Takes the lock on the folder that `folder` reaches now, following links. The folder must
// exist: a missing one, a file, a dangling link or a file system without locks is Failed, with
// the errno in `error` (when given). Taking it again while this process holds it, by this name
// or another, is Taken at once.
FolderLockResult TakeFolderLock(const std::string& folder, int* error = nullptr);
// The same lock on the file `lockFile`, created when missing; a link in its place is not followed
// (Failed). For the lock file that copies of earlier versions of the program take.
FolderLockResult TakeLockFileLock(const std::string& lockFile, int* error = nullptr);
// Whether this process holds the lock on the folder that `folder` reaches now.
bool HoldsFolderLock(const std::string& folder);
// Gives up the lock this process holds on the folder that `folder` reaches; nothing when it holds
// none. For a process that goes on using other folders (tests); the program itself holds its
// locks until it ends.
void ReleaseFolderLock(const std::string& folder);
