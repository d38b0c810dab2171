#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace {
// A lock this process holds: the descriptor that holds it stays open until it is given up. The
// folder is known by its device and inode, which no other folder can take while it is open.
struct HeldLock {
  int fd;
  dev_t device;
  ino_t inode;
};

// Never destroyed, so a lock outlives the static destructors of an ending process.
std::mutex& HeldMutex = *new std::mutex;
std::vector<HeldLock>& Held = *new std::vector<HeldLock>;

// The held lock of the folder with this identity, or Held.end().
std::vector<HeldLock>::iterator FindHeld(const struct stat& folder) {
  return std::find_if(Held.begin(), Held.end(), [&](const HeldLock& held) {
    return held.device == folder.st_dev && held.inode == folder.st_ino;
  });
}

// The held lock of the folder that `folder` reaches now, or Held.end().
std::vector<HeldLock>::iterator FindHeld(const std::string& folder) {
  struct stat identity;
  if (::stat(folder.c_str(), &identity) != 0) return Held.end();
  return FindHeld(identity);
}

// Not an errno: this process holds the folder's lock through a descriptor of its own already.
constexpr int kHeldAlready = -1;

FolderLockResult Failure(int code, int* error) {
  if (error) *error = code;
  return FolderLockResult::Failed;
}

// Locks the open folder or file without waiting; 0 or the errno.
int LockExclusively(int fd) {
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// Opens `path` with `flags` added to what every lock needs and locks it. Closed on exec, so no
// program this one starts keeps the lock alive after it ends. Opened for reading, which is all a
// lock needs, so another user's copy that may not write there still finds it held.
FolderLockResult TakeLock(const std::string& path, int flags, int* error) {
  std::lock_guard<std::mutex> guard(HeldMutex);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return Failure(errno, error);
  struct stat identity;
  const int code = ::fstat(fd, &identity) != 0        ? errno
                   : FindHeld(identity) != Held.end() ? kHeldAlready
                                                      : LockExclusively(fd);
  if (code == 0) {
    Held.push_back({fd, identity.st_dev, identity.st_ino});
    return FolderLockResult::Taken;
  }
  ::close(fd);
  if (code == kHeldAlready) return FolderLockResult::Taken;
  if (code == EWOULDBLOCK) return FolderLockResult::HeldByAnotherCopy;
  return Failure(code, error);
}
}  // namespace

FolderLockResult TakeFolderLock(const std::string& folder, int* error) {
  // Links are followed, so the lock lands on the folder itself.
  return TakeLock(folder, O_DIRECTORY, error);
}

FolderLockResult TakeLockFileLock(const std::string& lockFile, int* error) {
  // A link in the file's place is not followed: the lock is on that file or on none.
  return TakeLock(lockFile, O_CREAT | O_NOFOLLOW, error);
}

bool HoldsFolderLock(const std::string& folder) {
  std::lock_guard<std::mutex> guard(HeldMutex);
  return FindHeld(folder) != Held.end();
}

void ReleaseFolderLock(const std::string& folder) {
  std::lock_guard<std::mutex> guard(HeldMutex);
  const auto held = FindHeld(folder);
  if (held == Held.end()) return;
  ::close(held->fd);  // drops the lock
  Held.erase(held);
}
