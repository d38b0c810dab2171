#include "db/StoreOwnership.h"

#include <cerrno>
#include <cstring>

#include "db/StoreNames.h"
#include "dicom/util/Log.h"
#include "platform/ExeFolder.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"

namespace {

std::string DatabaseFolder() { return ExeFolder + "database/"; }
// What copies of earlier versions of the program locked instead of the folders.
std::string EarlierLockFile() { return DatabaseFolder() + "ecg.lock"; }
std::string StoreFolder() { return ExeFolder + kStoreFolder; }

// The folder that `folder` reaches, links resolved, with a trailing "/"; `folder` itself when it
// cannot be resolved.
std::string ResolvedFolder(const std::string& folder) {
  const std::string resolved = ResolvedPath(folder);
  if (resolved.empty()) return folder;
  return resolved.back() == '/' ? resolved : resolved + "/";
}

// Creates `folder` when missing and locks it; "" when this process holds it now, otherwise what
// this copy says before it ends. `heldText` is what it says when another copy holds it.
std::string Own(const std::string& folder, const std::string& heldText) {
  errno = 0;
  const int creationError = Files().CreateDirectories(folder) ? 0 : errno;
  int error = 0;
  switch (TakeFolderLock(folder, &error)) {
    case FolderLockResult::Taken:
      return "";
    case FolderLockResult::HeldByAnotherCopy:
      return heldText;
    case FolderLockResult::Failed:
      break;
  }
  // A folder that is missing because it could not be made: why it could not be made.
  if (error == ENOENT && creationError != 0) error = creationError;
  return CouldNotLockText(folder, error);
}

// A copy of an earlier version running from this folder holds the file lock alone; one started
// later finds the file held by this copy. Only a lock held by another copy stops this one: a
// file that cannot be locked says nothing of the folders, whose locks decide.
std::string OwnEarlierLockFile() {
  return TakeLockFileLock(EarlierLockFile()) == FolderLockResult::HeldByAnotherCopy
             ? AlreadyRunningText(ExeFolder)
             : "";
}

}  // namespace

bool TakeStoreOwnership(std::string& refusal) {
  refusal = Own(DatabaseFolder(), AlreadyRunningText(ExeFolder));
  if (refusal.empty()) refusal = OwnEarlierLockFile();
  if (refusal.empty()) refusal = Own(StoreFolder(), StoreInUseText(ResolvedFolder(StoreFolder())));
  if (refusal.empty()) return true;
  ReleaseStoreOwnership();  // what was taken before the refusal
  LogWrite("ERROR, " + refusal);
  return false;
}

void ReleaseStoreOwnership() {
  ReleaseFolderLock(StoreFolder());
  ReleaseFolderLock(EarlierLockFile());
  ReleaseFolderLock(DatabaseFolder());
}

std::string AlreadyRunningText(const std::string& folder) {
  return "The program already runs from " + folder + ", this copy ends";
}

std::string StoreInUseText(const std::string& storeFolder) {
  return "The image store " + storeFolder + " is in use by another running copy, this copy ends";
}

std::string CouldNotLockText(const std::string& folder, int error) {
  return "Couldn't lock " + folder + ", " + std::strerror(error) + ", this copy ends";
}
