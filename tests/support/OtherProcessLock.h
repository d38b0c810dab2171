// util-linux's flock(1) as another process that holds a lock on a file or folder, as another copy
// of the program would: taken on construction, held until Release (or destruction), and never
// longer than 30 s, so a failed test leaves no holder behind.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

class OtherProcessLock {
 public:
  // Locks `path`, relative to `where`; Held() tells whether the lock was taken.
  explicit OtherProcessLock(const std::string& path, const std::string& where = "/") {
    Shell("cd '" + where + "' && timeout 30 flock '" + path + "' sh -c 'touch \"" +
          signals_ / "held" + "\"; while [ ! -e \"" + signals_ / "done" +
          "\" ]; do sleep 0.02; done' >/dev/null 2>&1 &");
  }
  ~OtherProcessLock() { Release(); }
  OtherProcessLock(const OtherProcessLock&) = delete;
  OtherProcessLock& operator=(const OtherProcessLock&) = delete;

  // Whether the other process holds the lock, waiting up to 20 s for it to take it.
  bool Held() const {
    for (int i = 0; i < 1000; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (signals_.Exists("held")) return true;
    return false;
  }
  // Lets the other process end, which drops its lock soon after.
  void Release() const { signals_.Touch("done"); }

 private:
  TempFolder signals_;
};
