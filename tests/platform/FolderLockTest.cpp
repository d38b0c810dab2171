// The folder lock against util-linux's flock(1) as the other process: one holder at a time,
// taken again at once by the process that holds it, dropped when given up, and never kept
// alive by a program the holder started. The lock is the folder's own, so it is the same lock
// however the folder is reached (a link, a relative path) and goes with it when it is renamed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/FolderLock.h"
#include "tests/support/OtherProcessLock.h"
#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

namespace {
using namespace std::chrono_literals;

// Whether another process, in `where`, could take the lock of `folder` now.
bool AnotherProcessCouldTake(const std::string& folder, const std::string& where = "/") {
  return Shell("cd '" + where + "' && flock -n '" + folder + "' true") == 0;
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
  const std::string store = folder / "store";
  std::filesystem::create_directory(store);
  ASSERT_EQ(TakeFolderLock(store), FolderLockResult::Taken);
  EXPECT_EQ(TakeFolderLock(store), FolderLockResult::Taken) << "already this process's";
  EXPECT_TRUE(HoldsFolderLock(store));
  EXPECT_FALSE(AnotherProcessCouldTake(store));
  // A program started meanwhile (a helper the window opens) outlives the holder's lock.
  Shell("sh -c 'sleep 3' >/dev/null 2>&1 &");
  ReleaseFolderLock(store);
  EXPECT_FALSE(HoldsFolderLock(store));
  EXPECT_TRUE(AnotherProcessCouldTake(store));

  // Another process holds it until it ends.
  const OtherProcessLock other(store);
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(TakeFolderLock(store), FolderLockResult::HeldByAnotherCopy);
  EXPECT_FALSE(HoldsFolderLock(store));
  other.Release();
  EXPECT_TRUE(Eventually([&] { return TakeFolderLock(store) == FolderLockResult::Taken; }));
  ReleaseFolderLock(store);
}

// The lock of a folder reached through a link, a relative path, or after a rename is the
// folder's own: neither the holder nor another process can take it a second time by another
// name.
TEST(FolderLock, TheSameFolderByAnyNameIsOneLock) {
  TempFolder folder;
  const std::string store = folder / "disk/store";
  std::filesystem::create_directories(store);
  std::filesystem::create_directory_symlink(store, folder / "imagebox");
  ASSERT_EQ(TakeFolderLock(folder / "imagebox/"), FolderLockResult::Taken);
  EXPECT_TRUE(HoldsFolderLock(store));
  EXPECT_EQ(TakeFolderLock(store), FolderLockResult::Taken) << "already this process's";
  EXPECT_FALSE(AnotherProcessCouldTake(store));
  EXPECT_FALSE(AnotherProcessCouldTake("store", folder / "disk"));
  EXPECT_FALSE(AnotherProcessCouldTake("../imagebox", folder / "disk"));
  std::filesystem::rename(store, folder / "disk/moved");
  EXPECT_FALSE(AnotherProcessCouldTake(folder / "disk/moved"));
  EXPECT_TRUE(HoldsFolderLock(folder / "disk/moved"));
  ReleaseFolderLock(folder / "disk/moved");
  EXPECT_TRUE(AnotherProcessCouldTake(folder / "disk/moved"));

  // Held by another process through a relative path: found held through the link.
  std::filesystem::rename(folder / "disk/moved", store);
  const OtherProcessLock other("store", folder / "disk");
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(TakeFolderLock(folder / "imagebox"), FolderLockResult::HeldByAnotherCopy);
}

TEST(FolderLock, AFolderThatCannotBeOpenedFailsWithItsError) {
  TempFolder folder;
  folder.Touch("file");
  std::filesystem::create_directory_symlink(folder / "unmounted/store", folder / "dangling");
  const struct {
    const char* what;
    std::string path;
    int error;
  } kCases[] = {
      {"missing parent", folder / "missing/store", ENOENT},
      {"a plain file", folder / "file", ENOTDIR},
      {"a dangling link", folder / "dangling", ENOENT},
  };
  for (const auto& c : kCases) {
    int error = 0;
    EXPECT_EQ(TakeFolderLock(c.path, &error), FolderLockResult::Failed) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_FALSE(HoldsFolderLock(c.path)) << c.what;
  }
  EXPECT_FALSE(folder.Exists("unmounted"));
}

}  // namespace
