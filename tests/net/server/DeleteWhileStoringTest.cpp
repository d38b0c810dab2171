// Delete Study while a store of that study is under way, made certain through the file layer: the
// store is held at one step while the study is deleted. Whatever the order, the object ends
// either deleted with its study (no file, no row) or kept whole (its file and its rows), and no
// Series or Objects row outlives its Study row.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "db/Register.h"
#include "db/SQLdb.h"
#include "db/StudyDB.h"
#include "net/Dimse.h"
#include "platform/Files.h"
#include "tests/net/server/ServerFixture.h"
#include "tests/support/StoreKeyCases.h"

namespace {
using namespace std::chrono_literals;

constexpr const char* kFirstUid = "1.2.826.0.1.3680043.8.498.9.2.1";
constexpr const char* kHeldUid = "1.2.826.0.1.3680043.8.498.9.2.2";

// Where the store is held while the study is deleted.
enum class HoldAt {
  Written,  // its temporary file written, before it is flushed and put into place
  Placed,   // renamed into place, its folder not yet flushed and its rows not yet committed
};

// Where the deletion, once it has come there, lets the held store go on and waits (bounded) for
// it to end: a store that can register in the middle of the deletion then does. A store that
// waits for the deletion cannot end before it: the wait then runs out.
enum class LetGoAt {
  FirstFile,  // the series' files listed, the first one about to be removed
  LastStep,   // every series gone, the study's folder about to be removed and then its row
};

// The real file layer, except that the armed store stops at `holdAt` until it is let go, and
// that the deletion waits at `letGoAt` as said above.
class HeldStoreFiles : public FileSystem {
 public:
  HeldStoreFiles(HoldAt holdAt, LetGoAt letGoAt, std::chrono::seconds waitForStore,
                 std::string firstFile)
      : holdAt_(holdAt),
        letGoAt_(letGoAt),
        waitForStore_(waitForStore),
        firstFile_(std::move(firstFile)) {}

  int Flush(int fd) override {
    if (holdAt_ == HoldAt::Written) Hold();
    return FileSystem::Flush(fd);
  }
  int FlushFolder(const std::string& folder) override {
    if (holdAt_ == HoldAt::Placed) Hold();
    return FileSystem::FlushFolder(folder);
  }
  int Unlink(const std::string& path) override {
    if (path == firstFile_) DeletionCame(LetGoAt::FirstFile);
    return FileSystem::Unlink(path);
  }
  int RemoveDirectory(const std::string& path) override {
    if (path == StudyFolder()) DeletionCame(LetGoAt::LastStep);
    return FileSystem::RemoveDirectory(path);
  }

  void Arm() { armed_ = true; }
  // True once the store stopped where it is held.
  bool WaitUntilHeld() {
    return Wait([this] { return held_; }, 20s);
  }
  // True when the deletion came to where it lets the store go (or ended) within `within`.
  bool WaitUntilDeletionCame(std::chrono::milliseconds within) {
    return Wait([this] { return deletionCame_; }, within);
  }
  void Release() { Set(released_); }
  void StoreEnded() { Set(storeEnded_); }
  void DeletionEnded() { Set(deletionCame_); }

 private:
  // The study's folder: the one above the first file's series folder.
  std::string StudyFolder() const {
    const std::string seriesFolder = firstFile_.substr(0, firstFile_.rfind('/'));
    return seriesFolder.substr(0, seriesFolder.rfind('/'));
  }
  void DeletionCame(LetGoAt where) {
    if (where != letGoAt_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    deletionCame_ = released_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, waitForStore_, [this] { return storeEnded_; });
  }
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!armed_ || held_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [this] { return released_; });
  }
  template <typename Condition>
  bool Wait(Condition condition, std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, within, condition);
  }
  void Set(bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
    changed_.notify_all();
  }

  const HoldAt holdAt_;
  const LetGoAt letGoAt_;
  const std::chrono::seconds waitForStore_;
  const std::string firstFile_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false, held_ = false, released_ = false, deletionCame_ = false, storeEnded_ = false;
};

class DeleteWhileStoringTest : public ServerFixture {
 protected:
  void TearDown() override {
    SetFiles(nullptr);
    ServerFixture::TearDown();
  }
  std::string FileOf(const std::string& sopUid) const {
    const std::vector<std::string> rows =
        EcgRows("SELECT SeriesPath FROM Series WHERE SeriesInstanceUID='" +
                std::string(kTestSeriesUid) + "'");
    return rows.empty() ? ""
                        : Store() + rows[0].substr(0, rows[0].find(';')) + "/" + sopUid + ".dcm";
  }
};

// A store held after putting its file into place, while the study goes: the deletion used to
// list the series' files, let the store commit, and delete every row of the series, the new
// one too, so the acknowledged object kept its file and lost its rows. Now the deletion waits
// for the store and takes the object with the study. A store held before it is placed finds
// the study gone and is registered anew, whole. One let go once every series is gone, before
// the Study row goes, could register its Series and Objects rows under the Study row about to
// go, were the study's deletion not excluding stores as a whole.
TEST_F(DeleteWhileStoringTest, AStoreEndsDeletedWithItsStudyOrKeptWhole) {
  const std::string heldWhole =
      std::string(kHeldUid) + "|" + kTestStudyUid + "|" + kTestSeriesUid + "|P001";
  const struct {
    const char* what;
    HoldAt holdAt;
    LetGoAt letGoAt;
    // How long the deletion waits there for the store: long enough for one that does not wait
    // for the deletion to register, however loaded the machine.
    std::chrono::seconds waitForStore;
    std::set<std::string> kept;  // identities afterwards
  } kCases[] = {
      {"placed, rows not committed", HoldAt::Placed, LetGoAt::FirstFile, 20s, {}},
      {"written, not placed", HoldAt::Written, LetGoAt::FirstFile, 0s, {heldWhole}},
      {"written, let go at the study's last step",
       HoldAt::Written,
       LetGoAt::LastStep,
       10s,
       {heldWhole}},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(StoreTestEcg(kFirstUid), kStatusSuccess) << c.what;
    HeldStoreFiles files(c.holdAt, c.letGoAt, c.waitForStore, FileOf(kFirstUid));
    SetFiles(&files);
    files.Arm();
    int32_t stored = -1;
    std::thread store([&] {
      RegistrationScope association;
      stored = StoreTestEcg(kHeldUid);
      files.StoreEnded();
    });
    EXPECT_TRUE(files.WaitUntilHeld()) << c.what;
    std::thread deletion([&] {
      SQLdb db("ecg", kOpenReadWrite);
      StudyDB study;
      study.StudyInstanceUID = kTestStudyUid;
      study.Delete(db);
      files.DeletionEnded();
    });
    // A deletion that waits for the held store never comes to where it lets it go while it is
    // held; the store goes on after a while then. One that does not wait lets the store commit
    // while it deletes.
    files.WaitUntilDeletionCame(3000ms);
    files.Release();
    store.join();
    deletion.join();
    SetFiles(nullptr);
    EXPECT_EQ(stored, kStatusSuccess) << c.what;
    EXPECT_EQ(ExpectRowsAndFilesAgree(Folder()), c.kept) << c.what;
    for (const char* table : {"Series", "Objects"})
      EXPECT_EQ(EcgRows(std::string("SELECT COUNT(*) FROM ") + table +
                        " WHERE StudyInstanceUID NOT IN (SELECT StudyInstanceUID FROM Study)"),
                std::vector<std::string>{"0;"})
          << c.what << ": " << table << " rows without their study";
    // The next case begins with an empty store.
    SQLdb db("ecg", kOpenReadWrite);
    StudyDB study;
    study.StudyInstanceUID = kTestStudyUid;
    study.Delete(db);
    EXPECT_TRUE(StoredFiles().empty()) << c.what;
  }
}

}  // namespace
