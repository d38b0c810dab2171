#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace {
// The locks this process holds, by file: the descriptor that holds each stays open until it is
// given up. Never destroyed, so a lock outlives the static destructors of an ending process.
std::mutex& HeldMutex = *new std::mutex;
std::map<std::string, int>& Held = *new std::map<std::string, int>;
}  // namespace

FolderLockResult TakeFolderLock(const std::string& lockFile, int* error) {
  std::lock_guard<std::mutex> guard(HeldMutex);
  if (Held.count(lockFile)) return FolderLockResult::Taken;
  // Closed on exec, so no program this one starts keeps the lock alive after it ends. Opened
  // for reading: a lock needs no more, so another user's copy that may not write the file still
  // finds it held.
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (error) *error = errno;
    return FolderLockResult::Failed;
  }
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return FolderLockResult::HeldByAnotherCopy;
    if (error) *error = code;
    return FolderLockResult::Failed;
  }
  Held.emplace(lockFile, fd);
  return FolderLockResult::Taken;
}

void ReleaseFolderLock(const std::string& lockFile) {
  std::lock_guard<std::mutex> guard(HeldMutex);
  const auto held = Held.find(lockFile);
  if (held == Held.end()) return;
  ::close(held->second);  // drops the lock
  Held.erase(held);
}
