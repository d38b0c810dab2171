#include "db/StoreOwnership.h"

#include <cstring>

#include "dicom/util/Log.h"
#include "platform/ExeFolder.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"

std::string StoreLockFile() { return ExeFolder + "database/ecg.lock"; }

bool TakeStoreOwnership() {
  Files().CreateDirectories(ExeFolder + "database");
  int error = 0;
  switch (TakeFolderLock(StoreLockFile(), &error)) {
    case FolderLockResult::Taken:
      return true;
    case FolderLockResult::HeldByAnotherCopy:
      LogWrite("ERROR, " + AlreadyRunningText(ExeFolder));
      return false;
    case FolderLockResult::Failed:
      break;
  }
  LogWrite("WARNING, Couldn't lock " + StoreLockFile() + ", " + std::strerror(error));
  return true;
}

std::string AlreadyRunningText(const std::string& folder) {
  return "The program already runs from " + folder + ", this copy ends";
}
