// An exclusive lock on an SQLite database file, taken by a connection of its own in this
// process, as another writer would hold it. In the rollback journal it keeps every other
// connection out, readers too: what a connection does while opening fails or waits.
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
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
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
  sqlite3* db_ = nullptr;
  std::atomic<bool> held_{false};
  std::thread releaser_;
};
