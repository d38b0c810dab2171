// The folder lock against util-linux's flock(1) as the other process: one holder at a time,
// taken again at once by the process that holds it, dropped when given up, and never kept
// alive by a program the holder started.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/FolderLock.h"
#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

namespace {
using namespace std::chrono_literals;

// Whether another process could take the lock now.
bool AnotherProcessCouldTake(const std::string& lockFile) {
  return Shell("flock -n '" + lockFile + "' true") == 0;
}

// Polls `condition` for up to 20 s.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i, std::this_thread::sleep_for(20ms))
    if (condition()) return true;
  return false;
}

TEST(FolderLock, OneHolderAtATimeAcrossProcesses) {
  TempFolder folder;
  const std::string lock = folder / "ecg.lock";
  ASSERT_EQ(TakeFolderLock(lock), FolderLockResult::Taken);
  EXPECT_EQ(TakeFolderLock(lock), FolderLockResult::Taken) << "already this process's";
  EXPECT_FALSE(AnotherProcessCouldTake(lock));
  // A program started meanwhile (a helper the window opens) outlives the holder's lock.
  Shell("sh -c 'sleep 3' >/dev/null 2>&1 &");
  ReleaseFolderLock(lock);
  EXPECT_TRUE(AnotherProcessCouldTake(lock));

  // Another process holds it until it ends.
  const std::string held = folder / "held", done = folder / "done";
  Shell("timeout 30 flock '" + lock + "' sh -c 'touch \"" + held + "\"; while [ ! -e \"" + done +
        "\" ]; do sleep 0.02; done' >/dev/null 2>&1 &");
  ASSERT_TRUE(Eventually([&] { return folder.Exists("held"); }));
  EXPECT_EQ(TakeFolderLock(lock), FolderLockResult::HeldByAnotherCopy);
  folder.Touch("done");
  EXPECT_TRUE(Eventually([&] { return TakeFolderLock(lock) == FolderLockResult::Taken; }));
  ReleaseFolderLock(lock);
}

TEST(FolderLock, AFileThatCannotBeOpenedFailsWithItsError) {
  TempFolder folder;
  const struct {
    const char* what;
    std::string path;
    int error;
  } kCases[] = {
      {"missing folder", folder / "missing/ecg.lock", ENOENT},
      {"a link, never followed", folder / "link.lock", ELOOP},
  };
  std::filesystem::create_symlink(folder / "elsewhere.lock", folder / "link.lock");
  for (const auto& c : kCases) {
    int error = 0;
    EXPECT_EQ(TakeFolderLock(c.path, &error), FolderLockResult::Failed) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  EXPECT_FALSE(folder.Exists("elsewhere.lock"));
}

}  // namespace
