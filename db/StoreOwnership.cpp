#include "db/StoreOwnership.h"

#include <cstring>

#include "db/StoreNames.h"
#include "dicom/util/Log.h"
#include "platform/ExeFolder.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"

namespace {

std::string DatabaseFolder() { return ExeFolder + "database/"; }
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
  Files().CreateDirectories(folder);  // a failure shows in the lock's own error
  int error = 0;
  switch (TakeFolderLock(folder, &error)) {
    case FolderLockResult::Taken:
      return "";
    case FolderLockResult::HeldByAnotherCopy:
      return heldText;
    case FolderLockResult::Failed:
      break;
  }
  return CouldNotLockText(folder, error);
}

}  // namespace

bool TakeStoreOwnership(std::string& refusal) {
  refusal = Own(DatabaseFolder(), AlreadyRunningText(ExeFolder));
  if (refusal.empty()) refusal = Own(StoreFolder(), StoreInUseText(ResolvedFolder(StoreFolder())));
  if (refusal.empty()) return true;
  LogWrite("ERROR, " + refusal);
  return false;
}

void ReleaseStoreOwnership() {
  ReleaseFolderLock(StoreFolder());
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
