// Who owns a folder's database and store, beyond the folder locks themselves (which the platform
// and peer tests cover): a copy of an earlier version, which locked database/ecg.lock instead, and
// a folder that cannot be made.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "db/StoreOwnership.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"
#include "tests/db/DbTestSupport.h"
#include "tests/support/OtherProcessLock.h"

namespace {
using namespace std::chrono_literals;

class StoreOwnershipTest : public DbTest {
 protected:
  void TearDown() override {
    SetFiles(nullptr);
    ReleaseStoreOwnership();
    DbTest::TearDown();
  }
  // Whether another process could lock `path` now, as flock(1).
  static bool AnotherProcessCouldLock(const std::string& path) {
    return Shell("flock -n '" + path + "' true") == 0;
  }
};

// A copy of an earlier version locks only database/ecg.lock: one running from the folder let
// this copy in, and this copy running let one in, so both served and walked the same store.
TEST_F(StoreOwnershipTest, ACopyOfAnEarlierVersionAndThisOneKeepOffEachOther) {
  const std::string lockFile = folder + "database/ecg.lock";
  const OtherProcessLock earlierVersion(lockFile);
  ASSERT_TRUE(earlierVersion.Held());

  std::string refusal;
  EXPECT_FALSE(TakeStoreOwnership(refusal));
  EXPECT_EQ(refusal, AlreadyRunningText(folder));
  EXPECT_TRUE(LogHas("ERROR, " + AlreadyRunningText(folder)));
  for (const char* sub : {"database/", "imagebox/"})
    EXPECT_FALSE(HoldsFolderLock(folder + sub)) << sub << " is kept after the refusal";

  earlierVersion.Release();
  bool owned = false;
  for (int i = 0; i < 1000 && !owned; ++i, std::this_thread::sleep_for(20ms))
    owned = TakeStoreOwnership(refusal);
  ASSERT_TRUE(owned) << refusal;
  EXPECT_FALSE(AnotherProcessCouldLock(lockFile)) << "an earlier version would start beside it";
}

// A folder that cannot be made is refused for the reason it could not be made, not as missing.
TEST_F(StoreOwnershipTest, AFolderThatCannotBeMadeIsRefusedForItsReason) {
  class RefusingFolders : public FileSystem {
   public:
    bool CreateDirectories(const std::string& path) override {
      if (path.ends_with("imagebox/")) {
        errno = EACCES;
        return false;
      }
      return FileSystem::CreateDirectories(path);
    }
  } files;
  std::filesystem::remove_all(folder + "imagebox");
  SetFiles(&files);
  std::string refusal;
  EXPECT_FALSE(TakeStoreOwnership(refusal));
  EXPECT_EQ(refusal, "Couldn't lock " + folder + "imagebox/, Permission denied, this copy ends");
}

}  // namespace
