// An exclusive lock on an SQLite database file, taken by a connection of its own in this
// process, as another writer would hold it. It keeps every other connection out, readers too,
// in the rollback journal and in write-ahead logging alike (the connection's locking mode is
// exclusive): what a connection does while opening, or the program's work on the database,
// fails or waits until Release.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class DatabaseLock {
 public:
  // Holds the lock from here on; held() tells whether it was taken.
  explicit DatabaseLock(const std::string& path) {
    held_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            Run("PRAGMA locking_mode = EXCLUSIVE") && Run("BEGIN EXCLUSIVE");
  }
  ~DatabaseLock() {
    if (releaser_.joinable()) releaser_.join();
    Release();
  }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  bool held() const { return held_; }
  void Release() {
    if (held_.exchange(false)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  // Releases the lock `after` from now, on a thread of its own, while the test goes on.
  void ReleaseAfter(std::chrono::milliseconds after) {
    releaser_ = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      Release();
    });
  }

 private:
  bool Run(const char* statement) {
    return sqlite3_exec(db_, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  sqlite3* db_ = nullptr;
  std::atomic<bool> held_{false};
  std::thread releaser_;
};
