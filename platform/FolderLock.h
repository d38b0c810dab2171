// Keeps a second running copy of the program off a folder that one copy already uses: an
// exclusive advisory lock (flock) on a file in it, taken without waiting and held by this process
// until it ends, however it ends (the kernel drops the lock with the process's descriptor), or
// until it is given up. Copies that lock the same file exclude each other whatever else they
// differ in (their ports, say); readers that take no lock are not kept out.
#pragma once

#include <string>

enum class FolderLockResult {
  Taken,              // this process holds the lock now (or held it already)
  HeldByAnotherCopy,  // another process (or another descriptor of this one) holds it
  Failed,             // the file could not be opened or locked; `error` says why
};

// Takes the lock on `lockFile`, creating the file when it is missing; its folder must exist.
// Taking it again while this process holds it is Taken at once. On Failed, `error` (when given)
// receives the errno.
FolderLockResult TakeFolderLock(const std::string& lockFile, int* error = nullptr);
// Gives up the lock this process holds on `lockFile`; nothing when it holds none. For a process
// that goes on using other folders (tests); the program itself holds its lock until it ends.
void ReleaseFolderLock(const std::string& lockFile);
