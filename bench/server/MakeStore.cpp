// bench-make-store: an image store and its study database for the start-up benchmark, made
// through the code the server registers with (folder choice, Part 10 writing, RegisterDB), but
// without flushing anything and with the rows of 1,000 objects committed at once, so that
// 100,000 objects take seconds instead of the minutes that storing them over the network would.
//   bench-make-store FOLDER COUNT [PER_SERIES]
// FOLDER plays the executable's folder (database/ecg.db, imagebox/); COUNT tiny 12-lead ECG
// objects, PER_SERIES (default 4) to a series, one series to a study, study dates spread over a
// year. Prints nothing; exits 1 when an object could not be written or registered.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/Register.h"
#include "db/SQLdb.h"
#include "db/StoreNames.h"
#include "dicom/DcmObj.h"
#include "dicom/DcmTag.h"
#include "dicom/TagKeyOps.h"
#include "dicom/Tags.h"
#include "platform/ExeFolder.h"
#include "platform/FileWriter.h"
#include "platform/Files.h"

namespace {

constexpr int kObjectsPerCommit = 1000;
constexpr const char* kRoot = "1.2.826.0.1.3680043.8.498.9.7";

// The real file layer without its flushes.
class UnflushedFiles : public FileSystem {
 public:
  int Flush(int) override { return 0; }
  void StartWriteback(int, uint64_t, uint64_t) override {}
  int FlushFolder(const std::string&) override { return 0; }
};

void Put(DcmObj& object, TagKey tag, const std::string& value) {
  object.Insert(NewTag(tag, value));
}

void MakeObject(DcmObj& object, int index, int perSeries) {
  const int study = index / perSeries;
  char date[16];
  std::snprintf(date, sizeof date, "2025%02d%02d", 1 + study % 12, 1 + study / 12 % 28);
  const std::string studyUid = std::string(kRoot) + ".1." + std::to_string(study);
  object.transferSyntax = "1.2.840.10008.1.2.1";
  object.explicitVR = true;
  Put(object, tag::kSOPClassUID, "1.2.840.10008.5.1.4.1.1.9.1.1");
  Put(object, tag::kSOPInstanceUID, std::string(kRoot) + ".2." + std::to_string(index));
  Put(object, tag::kStudyDate, date);
  Put(object, tag::kModality, "ECG");
  Put(object, tag::kPatientName, "BENCH^" + std::to_string(study));
  Put(object, tag::kPatientID, "BENCH" + std::to_string(study));
  Put(object, tag::kStudyInstanceUID, studyUid);
  Put(object, tag::kSeriesInstanceUID, studyUid + ".1");
  Put(object, tag::kSeriesNumber, "1");
  Put(object, tag::kInstanceNumber, std::to_string(index % perSeries + 1));
}

bool StoreOne(SQLdb& db, int index, int perSeries) {
  DcmObj object;
  MakeObject(object, index, perSeries);
  StoreFolders folders;
  if (!ChooseStoreFolders(db, object, object.GetString(tag::kStudyDate), folders)) return false;
  if (!Files().CreateDirectories(StoreSeriesFolder(folders))) return false;
  FileWriter file(StoreFilePath(folders, object.GetString(tag::kSOPInstanceUID)));
  if (!object.Write(file) || !file.Commit()) return false;
  return RegisterDB(db, object, folders.studyDate, folders.studyFolder, folders.seriesFolder,
                    RegistrationMode::InGroupTransaction);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-make-store FOLDER COUNT [PER_SERIES]\n");
    return 2;
  }
  ExeFolder = argv[1];
  if (ExeFolder.back() != '/') ExeFolder += '/';
  const int count = std::atoi(argv[2]);
  const int perSeries = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
  SetFiles(new UnflushedFiles);  // for the whole run
  std::filesystem::create_directories(ExeFolder + "database");
  std::filesystem::create_directories(ExeFolder + kStoreFolder);
  SQLdb db(kStudyDatabase, kOpenCreate);
  if (!db.isOpen || !CreateStudyTables(db)) return 1;
  for (int first = 0; first < count; first += kObjectsPerCommit) {
    if (!BeginRegistrations(db)) return 1;
    for (int index = first; index < count && index < first + kObjectsPerCommit; ++index)
      if (!StoreOne(db, index, perSeries)) return 1;
    if (!CommitRegistrations(db)) return 1;
  }
  return 0;
}
