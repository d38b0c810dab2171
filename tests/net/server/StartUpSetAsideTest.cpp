// A kill between putting an object's file into place and committing its rows left the file in
// the store without a row, found by no query and cleaned up by nothing, for good. The start-up
// walk now sets such files aside in a folder beside the store, keeping their paths, and leaves
// everything else where it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/SQLdb.h"
#include "db/StoreOwnership.h"
#include "net/Dimse.h"
#include "net/server/ServerThread.h"
#include "platform/Files.h"
#include "tests/net/server/ServerFixture.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

constexpr const char* kRegisteredA = "1.2.826.0.1.3680043.8.498.9.5.1";
constexpr const char* kRegisteredB = "1.2.826.0.1.3680043.8.498.9.5.2";
constexpr const char* kInSeries = "1.2.826.0.1.3680043.8.498.9.5.3";  // beside registered ones
constexpr const char* kInOwnStudy = "1.2.826.0.1.3680043.8.498.9.5.4";
constexpr const char* kOwnStudySeries = "20240102/0BADF00D/0DDBA11D/";

// The file layer, except that setting aside the file whose name holds `failFor` is refused.
class RefusingFiles : public FileSystem {
 public:
  std::string failFor;
  int RenameWithoutReplacing(const std::string& from, const std::string& to) override {
    return from.find(failFor) != std::string::npos ? EACCES
                                                   : FileSystem::RenameWithoutReplacing(from, to);
  }
};

class StartUpSetAsideTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const char* uid : {kRegisteredA, kRegisteredB})
      ASSERT_EQ(StoreTestEcg(uid), kStatusSuccess);
    series_ = SeriesFolder();
    registered_ = ReadWholeFile(Store() + series_ + kRegisteredA + ".dcm");
    // What a kill before the commit leaves: a whole object file in a series folder beside
    // registered ones, and one in a study folder that no row knows at all.
    Put(series_ + kInSeries + ".dcm", registered_);
    Put(std::string(kOwnStudySeries) + kInOwnStudy + ".dcm", registered_);
  }
  void TearDown() override {
    SetFiles(nullptr);
    ServerFixture::TearDown();
  }

  // "date/study/series/" of the registered objects.
  std::string SeriesFolder() const {
    const std::vector<std::string> rows = EcgRows("SELECT SeriesPath FROM Series");
    return rows.empty() ? "" : rows.front().substr(0, rows.front().size() - 1) + "/";
  }
  std::string SetAside() const { return Folder() + "imagebox-unregistered/"; }
  static void PutIn(const std::string& root, const std::string& path, const std::string& bytes) {
    const fs::path file = root + path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  void Put(const std::string& pathBelowStore, const std::string& bytes) const {
    PutIn(Store(), pathBelowStore, bytes);
  }
  // The line of the set-aside count after the listen's own line and the temporaries' line.
  std::string CountLine() const {
    const std::string log = LogText();
    const std::string listened = "Initialize port: " + server_->portText + "\n";
    const size_t at = log.rfind(listened);
    if (at == std::string::npos) return "";
    std::string lines = log.substr(at + listened.size());
    const size_t count = lines.find("Set aside ");
    if (count == std::string::npos) return "";
    const size_t begin = lines.rfind('\n', count) + 1;
    return lines.substr(begin, lines.find('\n', count) - begin);
  }

  std::string series_;
  std::string registered_;
};

TEST_F(StartUpSetAsideTest, FilesWithoutRowsGoBesideTheStoreKeepingTheirPaths) {
  ASSERT_FALSE(series_.empty());
  // An earlier start set aside a file of the same name: it is never replaced.
  PutIn(SetAside(), series_ + kInSeries + ".dcm", "earlier");
  // Files the store never writes stay, whatever they are named.
  const std::vector<std::string> notObjects = {
      series_ + "notes.txt", series_ + "README.dcm", "20240102/stray.dcm", "1.2.3.dcm",
      series_ + "deeper/1.2.826.0.1.3680043.8.498.9.5.9.dcm"};
  for (const std::string& path : notObjects) Put(path, "not an object");
  fs::create_symlink(Store() + series_ + kRegisteredA + ".dcm",
                     Store() + series_ + "1.2.826.0.1.3680043.8.498.9.5.8.dcm");
  // A row whose series has no row names no folder: any file of its UID may be the one it means.
  const std::string rowWithoutSeries = "1.2.826.0.1.3680043.8.498.9.5.6";
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite);
    ASSERT_EQ(db.Exec("INSERT INTO Objects (SOPInstanceUID, SeriesInstanceUID) VALUES (?, ?)",
                      {rowWithoutSeries, "1.2.826.0.1.3680043.8.498.9.5.99"}),
              0);
  }
  Put(std::string(kOwnStudySeries) + rowWithoutSeries + ".dcm", registered_);

  RestartServer();

  EXPECT_FALSE(fs::exists(Store() + series_ + kInSeries + ".dcm"));
  EXPECT_FALSE(fs::exists(Store() + kOwnStudySeries + kInOwnStudy + ".dcm"));
  EXPECT_EQ(ReadWholeFile(SetAside() + series_ + kInSeries + ".dcm"), "earlier");
  EXPECT_EQ(ReadWholeFile(SetAside() + series_ + kInSeries + "-1.dcm"), registered_);
  EXPECT_EQ(ReadWholeFile(SetAside() + kOwnStudySeries + kInOwnStudy + ".dcm"), registered_);
  EXPECT_EQ(ReadWholeFile(Store() + series_ + kRegisteredA + ".dcm"), registered_);
  EXPECT_TRUE(fs::exists(Store() + series_ + kRegisteredB + ".dcm"));
  for (const std::string& path : notObjects) EXPECT_TRUE(fs::exists(Store() + path)) << path;
  EXPECT_TRUE(fs::is_symlink(Store() + series_ + "1.2.826.0.1.3680043.8.498.9.5.8.dcm"));
  EXPECT_TRUE(fs::exists(Store() + kOwnStudySeries + rowWithoutSeries + ".dcm"));
  EXPECT_EQ(EcgRows("SELECT SOPInstanceUID FROM Objects").size(), 3u);
  EXPECT_TRUE(
      CountLine().ends_with("WARNING, Set aside 2 stored files without a database row from " +
                            Store() + " into " + SetAside()))
      << LogText();

  // A re-send of a set-aside object is stored as any new one, and the next start keeps it.
  EXPECT_EQ(StoreTestEcg(kInSeries), kStatusSuccess);
  EXPECT_TRUE(fs::exists(Store() + series_ + kInSeries + ".dcm"));
  RestartServer();
  EXPECT_TRUE(fs::exists(Store() + series_ + kInSeries + ".dcm"));
  EXPECT_EQ(EcgRows("SELECT SOPInstanceUID FROM Objects WHERE SOPInstanceUID='" +
                    std::string(kInSeries) + "'")
                .size(),
            1u);
  EXPECT_TRUE(CountLine().ends_with("INFO, Set aside 0 stored files without a database row from " +
                                    Store() + " into " + SetAside()))
      << LogText();
}

TEST_F(StartUpSetAsideTest, AFileThatCannotBeMovedIsLoggedAndTheOthersStillGo) {
  RefusingFiles files;
  files.failFor = kInSeries;
  SetFiles(&files);
  RestartServer();
  SetFiles(nullptr);
  EXPECT_TRUE(fs::exists(Store() + series_ + kInSeries + ".dcm"));
  EXPECT_TRUE(fs::exists(SetAside() + kOwnStudySeries + kInOwnStudy + ".dcm"));
  const std::string log = LogText();
  EXPECT_NE(log.find("ERROR, couldn't set aside file without a row: " + Store() + series_ +
                     kInSeries + ".dcm, Permission denied"),
            std::string::npos)
      << log;
  EXPECT_NE(CountLine().find("WARNING, Set aside 1 stored files without a database row"),
            std::string::npos)
      << log;
}

// Without the rows every file would look unregistered: nothing moves when they cannot be read.
TEST_F(StartUpSetAsideTest, NothingMovesWhenTheRowsCannotBeRead) {
  server_->Stop();
  fs::rename(Folder() + "database/ecg.db", Folder() + "database/moved.db");
  RestartServer();
  for (const char* uid : {kRegisteredA, kRegisteredB, kInSeries})
    EXPECT_TRUE(fs::exists(Store() + series_ + uid + ".dcm")) << uid;
  EXPECT_TRUE(fs::exists(Store() + kOwnStudySeries + kInOwnStudy + ".dcm"));
  EXPECT_FALSE(fs::exists(SetAside()));
  const std::string log = LogText();
  EXPECT_NE(log.find("ERROR, couldn't read the registered files, no file set aside: "),
            std::string::npos)
      << log;
  EXPECT_NE(CountLine().find("INFO, Set aside 0 stored files without a database row"),
            std::string::npos)
      << log;
}

// The walk takes whatever it finds for a leftover; in a store that this process does not hold,
// those may be another copy's files in flight: neither the walk nor the server runs there.
TEST_F(StartUpSetAsideTest, AStoreThisProcessDoesNotHoldIsNeitherWalkedNorServed) {
  const std::string temporary = series_ + "." + kInSeries + ".dcm.tmp4711-1";
  Put(temporary, "being written");
  server_->Stop();
  ReleaseStoreOwnership();
  ServerThread unheld;
  unheld.portText = std::to_string(FreeLoopbackPort());
  unheld.storeFolder = Store();
  unheld.Start();
  EXPECT_EQ(unheld.ListeningPort(), -1) << "it listens on a store it does not hold";
  for (const std::string& path : {series_ + kInSeries + ".dcm",
                                  kOwnStudySeries + std::string(kInOwnStudy) + ".dcm", temporary})
    EXPECT_TRUE(fs::exists(Store() + path)) << path;
  EXPECT_FALSE(fs::exists(SetAside()));
  const std::string log = LogText();
  const size_t refused =
      log.find("ERROR, Not serving " + Store() + ": this process does not hold the store");
  ASSERT_NE(refused, std::string::npos) << log;
  for (const char* line : {"Initialize port", "Removed ", "Set aside "})
    EXPECT_EQ(log.find(line, refused), std::string::npos) << line << " in " << log;
}
}  // namespace
