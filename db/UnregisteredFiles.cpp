// Setting aside the store's object files that no row names: one query of every registered
// file's path, compared with the files of one walk in a hash set.
#include "db/UnregisteredFiles.h"

#include <sqlite3.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "db/Register.h"
#include "db/SQLdb.h"
#include "db/StoreNames.h"
#include "platform/Files.h"

namespace {

// A file set aside gets a numbered name beside an earlier one of its name; past this many
// it stays in the store and is reported.
constexpr int kMaxNumberedNames = 1000;

// The registered files, as paths below the store, and the SOP Instance UIDs whose row names no
// folder (its series has no row, or no path that can be joined): a file of such a UID might be
// the one its row means, so it stays.
struct RegisteredFiles {
  std::unordered_set<std::string> paths;
  std::unordered_set<std::string> uidsWithoutFolder;
};

// Every Objects row with the path its Series row gives it, stepped straight from the engine
// with each column's bytes as stored: for the rows of a whole store, the row texts of
// SQLdb::Query (and hex() to keep them exact) would double the time it takes.
// False when they cannot be read.
bool ReadRegisteredFiles(RegisteredFiles& out, size_t expected, std::string& failure) {
  SQLdb db(kStudyDatabase, kOpenReadOnly);
  int rc = db.isOpen ? SQLITE_OK : SQLITE_CANTOPEN;
  sqlite3_stmt* statement = nullptr;
  out.paths.reserve(expected);
  if (rc == SQLITE_OK) {
    // Waits for a writer of another process as long as a query does.
    sqlite3_busy_timeout(db.handle, kBusyTimeoutMs);
    rc = sqlite3_prepare_v2(db.handle,
                            "SELECT Series.SeriesPath, Objects.SOPInstanceUID FROM Objects "
                            "LEFT JOIN Series ON Series.SeriesInstanceUID = "
                            "Objects.SeriesInstanceUID",
                            -1, &statement, nullptr);
  }
  const auto column = [&](int n) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, n));
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, n)))
                 : std::string();
  };
  // The objects of a series come one after another, mostly: its path is checked once.
  std::string recorded, folder;
  while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string path = column(0);
    if (path != recorded) {
      folder = SafeSeriesPath(path);
      recorded = std::move(path);
    }
    std::string uid = column(1);
    if (folder.empty())
      out.uidsWithoutFolder.insert(std::move(uid));
    else
      out.paths.insert(folder + ObjectFileName(uid));
    rc = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  if (rc == SQLITE_DONE) return true;
  failure = "ERROR, couldn't read the registered files, no file set aside: " +
            (db.isOpen ? std::string(sqlite3_errmsg(db.handle)) : db.errorText);
  return false;
}

std::string FolderPart(const std::string& path) {
  return path.substr(0, path.rfind(kPathSeparator) + 1);
}

std::string UidPart(const std::string& path) {
  return ObjectFileUid(path.substr(path.rfind(kPathSeparator) + 1));
}

enum class MoveOutcome { Moved, Gone, Failed };

// Moves one file to the same path below the set-aside folder, numbered when that name is taken.
// Gone: it went meanwhile (a study deleted), nothing to set aside. Failed: `failure` says why.
MoveOutcome MoveAside(const std::string& storeFolder, const std::string& setAsideFolder,
                      const std::string& path, std::string& failure) {
  FileSystem& files = Files();
  const std::string from = storeFolder + path;
  const std::string toFolder = setAsideFolder + FolderPart(path);
  if (!files.CreateDirectories(toFolder)) {
    failure = "couldn't create " + toFolder;
    return MoveOutcome::Failed;
  }
  const std::string uid = UidPart(path);
  int result = EEXIST;
  for (int number = 0; number <= kMaxNumberedNames && result == EEXIST; ++number) {
    const std::string name =
        number == 0 ? ObjectFileName(uid) : ObjectFileName(uid + "-" + std::to_string(number));
    result = files.RenameWithoutReplacing(from, toFolder + name);
  }
  if (result == ENOENT && !files.Exists(from)) return MoveOutcome::Gone;
  if (result != 0) {
    failure = std::generic_category().message(result);
    return MoveOutcome::Failed;
  }
  // Both folders changed; a move that a crash loses is only made again at the next start.
  files.FlushFolder(toFolder);
  files.FlushFolder(storeFolder + FolderPart(path));
  return MoveOutcome::Moved;
}

}  // namespace

std::string SetAsideFolderFor(const std::string& storeFolder) {
  std::string folder = storeFolder;
  while (folder.size() > 1 && folder.back() == kPathSeparator) folder.pop_back();
  return folder + "-unregistered" + kPathSeparator;
}

SetAsideReport SetAsideUnregisteredFiles(const std::string& storeFolder,
                                         const std::vector<std::string>& files) {
  SetAsideReport report;
  std::vector<const std::string*> objectFiles;
  for (const std::string& path : files)
    if (IsObjectFilePath(path)) objectFiles.push_back(&path);
  if (objectFiles.empty()) return report;

  const std::string store = storeFolder.empty() || storeFolder.back() == kPathSeparator
                                ? storeFolder
                                : storeFolder + kPathSeparator;
  const std::string setAsideFolder = SetAsideFolderFor(store);
  // A store of this process puts its file into place and commits its rows under RegisterBusy:
  // while it is held, a file without a row is one that nothing will register.
  std::lock_guard<std::recursive_timed_mutex> hold(RegisterBusy);
  RegisteredFiles registered;
  std::string failure;
  if (!ReadRegisteredFiles(registered, objectFiles.size(), failure)) {
    report.failures.push_back(failure);
    return report;
  }
  for (const std::string* path : objectFiles) {
    if (registered.paths.count(*path) || registered.uidsWithoutFolder.count(UidPart(*path)))
      continue;
    const MoveOutcome outcome = MoveAside(store, setAsideFolder, *path, failure);
    if (outcome == MoveOutcome::Moved) ++report.setAside;
    if (outcome == MoveOutcome::Failed)
      report.failures.push_back("ERROR, couldn't set aside file without a row: " + store + *path +
                                ", " + failure);
  }
  return report;
}
