// The headless server binary (trevalind-server) as a process of its own: it serves dcmtk
// peers, and a SIGTERM while several storescu processes are sending ends it cleanly, with every
// Objects row beside its file and the study database intact; under a burst of 40 senders it
// ends promptly and keeps every object it acknowledged. A file that a kill left in the store
// without its row is set aside at the next start, and a re-send stores the object again; after
// SIGKILLs in the middle of a burst, the next start leaves every store file beside its row. A
// second copy started on the folder of an ingesting one touches nothing there and ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "tests/peers/PeerFixture.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr const char* kServerBinary = TREVALIND_BINARY_DIR "/net/server/trevalind-server";

// The headless server serving `folder` on `port` as TREVALIND, at `logLevel`.
std::string ServerCommand(const std::string& folder, const std::string& port, int logLevel) {
  return std::string(kServerBinary) + " " + folder + " " + port + " TREVALIND " +
         std::to_string(logLevel);
}

// Shell commands that start `program` in the background as $server, its output going to
// `output` (">" or ">>" and a file), then wait until it answers echo on `port`.
std::string StartAndAwaitEcho(const std::string& program, const std::string& port,
                              const std::string& output) {
  return program + " " + output + " 2>&1 & server=$!; for i in $(seq 100); do echoscu -aec " +
         "TREVALIND 127.0.0.1 " + port + " 2>/dev/null && break; sleep 0.1; done; ";
}

class HeadlessServer : public PeerFixture {
 protected:
  void ExpectPromptStopUnderFortySenders(
      const std::string& folder,
      const std::function<std::string(const std::string& port)>& program);
  // Every acknowledged object has its row, every row its file, and the database is whole.
  void ExpectEveryAcknowledgedObjectKept(const std::string& folder,
                                         const std::set<std::string>& acknowledged);
};

TEST_F(HeadlessServer, StopDuringStoresKeepsRowsAndFilesTogether) {
  const std::string folder = Folder() + "headless/";
  std::filesystem::create_directories(folder);
  const std::string port = std::to_string(FreeLoopbackPort());
  std::string senders;
  for (int p = 0; p < 4; ++p) {
    std::string files;
    for (int i = 1 + p * 12; i <= 12 + p * 12; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "bulk/bulk_%02d.dcm", i);
      files += Fixture(name) + " ";
    }
    senders += "(storescu -aec TREVALIND 127.0.0.1 " + port + " " + files + ">/dev/null 2>&1) & ";
  }
  // The server runs under this shell, so its exit status can be read after the SIGTERM.
  const std::string script =
      StartAndAwaitEcho(ServerCommand(folder, port, 1), port, ">" + folder + "out.txt") + senders +
      "sleep 0.5; kill -TERM $server; wait $server; echo server-exit=$?; wait";
  const ToolResult run = RunTool("sh -c '" + script + "'");
  EXPECT_NE(run.output.find("server-exit=0"), std::string::npos) << run.output;
  const ToolResult check =
      RunTool("sqlite3 " + folder + "database/ecg.db 'PRAGMA integrity_check'");
  EXPECT_EQ(check.output, "ok\n");
  ExpectRowsMatchFiles(folder);
  std::ifstream log(folder + "logs/server.log");
  std::string first;
  std::getline(log, first);
  EXPECT_NE(first.find("Initialize port: " + port), std::string::npos) << first;
}

// The store file named by `uid` below the image store of `folder` ("date/study/series/uid.dcm"),
// or "" when there is none.
std::string StoredPathOf(const std::string& folder, const std::string& uid) {
  const std::string store = folder + "imagebox/";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(store))
    if (entry.path().filename() == uid + ".dcm") return entry.path().string().substr(store.size());
  return "";
}

// A kill between putting an object's file into place and committing its rows left the file in
// the store without a row: no query found it and nothing ever cleaned it up. The next start sets
// it aside beside the store, keeping its path, and a re-send of it is stored and found again.
TEST_F(HeadlessServer, FileWithoutRowIsSetAsideAtStartAndAReSendIsStoredAgain) {
  const std::string folder = Folder() + "kept/";
  std::filesystem::create_directories(folder);
  const std::string port = std::to_string(FreeLoopbackPort());
  const std::string database = folder + "database/ecg.db";
  // Runs the server over `folder`, then `peers` once it answers echo, then stops it.
  const auto serve = [&](const std::string& peers) {
    const std::string script =
        StartAndAwaitEcho(ServerCommand(folder, port, 0), port, ">>" + folder + "out.txt") + peers +
        "; kill -TERM $server; wait $server";
    return RunTool("sh -c '" + script + "'");
  };
  serve("storescu -aec TREVALIND 127.0.0.1 " + port + " " + Fixture("bulk/bulk_01.dcm") + " " +
        Fixture("bulk/bulk_02.dcm") + " " + Fixture("bulk/bulk_03.dcm"));
  const auto sqlite = [&](const std::string& statement) {
    return RunTool("sqlite3 " + database + " \"" + statement + "\"").output;
  };
  std::string uid = sqlite("SELECT SOPInstanceUID FROM Objects ORDER BY SOPInstanceUID LIMIT 1");
  ASSERT_FALSE(uid.empty());
  uid.pop_back();  // the newline
  std::istringstream keys(
      sqlite("SELECT StudyInstanceUID, SeriesInstanceUID FROM Objects WHERE SOPInstanceUID='" +
             uid + "'"));
  std::string study, series;
  std::getline(keys, study, '|');
  std::getline(keys, series);
  const std::string path = StoredPathOf(folder, uid);
  ASSERT_FALSE(path.empty());
  // The state the kill leaves: the file in place, its row never committed.
  sqlite("DELETE FROM Objects WHERE SOPInstanceUID='" + uid + "'");

  const std::string setAside = folder + "imagebox-unregistered/" + path;
  const std::string find = "findscu -v -S -k QueryRetrieveLevel=IMAGE -k SOPInstanceUID=" + uid +
                           " -k " + std::string("StudyInstanceUID=") + study +
                           " -k SeriesInstanceUID=" + series + " -aec TREVALIND 127.0.0.1 " + port;
  const ToolResult run = serve("ls " + setAside + " && storescu -aec TREVALIND 127.0.0.1 " + port +
                               " " + setAside + " && echo re-sent; " + find + " 2>&1");
  EXPECT_NE(run.output.find("re-sent"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(setAside)) << "kept where it was set aside";
  EXPECT_EQ(StoredPathOf(folder, uid), path);
  EXPECT_EQ(sqlite("SELECT COUNT(*) FROM Objects"), "3\n");
  // Found by C-FIND, once.
  EXPECT_NE(run.output.find("UI [" + uid), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Find Response: 1 (Pending)"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Find Response: 2 (Pending)"), std::string::npos) << run.output;
  ExpectRowsMatchFiles(folder);
  std::ifstream log(folder + "logs/server.log");
  const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("WARNING, Set aside 1 stored files without a database row from " + folder +
                      "imagebox/ into " + folder + "imagebox-unregistered/"),
            std::string::npos)
      << text;
}

// The SOP Instance UIDs that a storescu -v log shows answered with success: the files are
// named by them.
std::set<std::string> Acknowledged(const std::string& log) {
  std::set<std::string> uids;
  std::istringstream lines(log);
  std::string line, sending;
  const std::string head = "I: Sending file: ";
  while (std::getline(lines, line)) {
    if (line.rfind(head, 0) == 0) sending = std::filesystem::path(line.substr(head.size())).stem();
    if (line.rfind("I: Received Store Response (Success)", 0) == 0 && !sending.empty())
      uids.insert(sending);
  }
  return uids;
}

// Every object the senders' logs in `folder` show acknowledged.
std::set<std::string> AcknowledgedBySenders(const std::string& folder) {
  std::set<std::string> acknowledged;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream log(entry.path());
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    acknowledged.merge(Acknowledged(text));
  }
  return acknowledged;
}

// Writes the objects of a burst: `senders` folders NN/ of `each` objects under `objects`.
ToolResult MakeBurst(const std::string& objects, int senders, int each) {
  return RunTool("/usr/bin/python3 " TREVALIND_SOURCE_DIR "/tests/peers/make_burst.py " + objects +
                 " " + std::to_string(senders) + " " + std::to_string(each));
}

// Shell commands that start one storescu -v per burst folder in the background, each sending
// to `port`, logging to `logPrefix` + NN + ".log" and adding its process to $senders.
std::string BurstSenders(const std::string& port, const std::string& objects, int senders,
                         const std::string& logPrefix) {
  std::string commands;
  for (int s = 1; s <= senders; ++s) {
    char number[12];
    std::snprintf(number, sizeof number, "%02d", s);
    commands += "(timeout 60 storescu -v -aec TREVALIND 127.0.0.1 " + port + " " + objects +
                number + "/ --scan-directories >" + logPrefix + number +
                ".log 2>&1) & senders=\"$senders $!\"; ";
  }
  return commands;
}

// A shell expression: how many Objects rows the database of `folder` holds (0 while unreadable).
std::string ObjectRows(const std::string& folder) {
  return "$(sqlite3 " + folder +
         "database/ecg.db \"SELECT COUNT(*) FROM Objects\" 2>/dev/null || echo 0)";
}

void HeadlessServer::ExpectEveryAcknowledgedObjectKept(const std::string& folder,
                                                       const std::set<std::string>& acknowledged) {
  std::set<std::string> rows;
  std::istringstream rowLines(
      RunTool("sqlite3 " + folder + "database/ecg.db 'SELECT SOPInstanceUID FROM Objects'").output);
  for (std::string row; std::getline(rowLines, row);) rows.insert(row);
  for (const std::string& uid : acknowledged) EXPECT_TRUE(rows.count(uid)) << "lost: " << uid;
  ExpectRowsMatchFiles(folder);
  EXPECT_EQ(RunTool("sqlite3 " + folder + "database/ecg.db 'PRAGMA integrity_check'").output,
            "ok\n");
}

// A stop used to wait for the shared gate of the objects being written while the senders
// kept taking it anew, so 40 senders kept the server storing for seconds after the signal.
// Now no store begins once the stop has begun: the program ends within 2 s, having kept every
// object it acknowledged and left no temporary file. `program` starts it in the background,
// serving `folder` on `port` as TREVALIND.
void HeadlessServer::ExpectPromptStopUnderFortySenders(
    const std::string& folder, const std::function<std::string(const std::string& port)>& program) {
  constexpr int kSenders = 40;
  constexpr int kObjectsEach = 250;
  const std::string objects = Folder() + "burst-objects/";
  const ToolResult made = MakeBurst(objects, kSenders, kObjectsEach);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string port = std::to_string(FreeLoopbackPort());
  const std::string senders = BurstSenders(port, objects, kSenders, folder + "sender");
  const std::string script =
      StartAndAwaitEcho(program(port), port, ">" + folder + "out.txt") + senders +
      // The signal comes once the burst is in full flow: 200 objects in, and a moment more.
      "for i in $(seq 600); do [ " + ObjectRows(folder) +
      " -ge 200 ] && break; sleep 0.05; done; sleep 0.5; "
      "start=$(date +%s%N); kill -TERM $server; wait $server; echo server-exit=$?; "
      "echo stop-ms=$(( ($(date +%s%N) - start) / 1000000 )); wait";
  const ToolResult run = RunTool("sh -c '" + script + "'");
  EXPECT_NE(run.output.find("server-exit=0"), std::string::npos) << run.output;
  const size_t at = run.output.find("stop-ms=");
  ASSERT_NE(at, std::string::npos) << run.output;
  EXPECT_LT(std::stoi(run.output.substr(at + 8)), 2000) << run.output;

  const std::set<std::string> acknowledged = AcknowledgedBySenders(folder);
  // The stop came in the middle of the burst.
  EXPECT_GT(acknowledged.size(), 0u);
  EXPECT_LT(acknowledged.size(), static_cast<size_t>(kSenders * kObjectsEach));
  ExpectEveryAcknowledgedObjectKept(folder, acknowledged);
}

TEST_F(HeadlessServer, StopUnderFortySendersEndsPromptlyAndKeepsEveryAcknowledgedObject) {
  const std::string folder = Folder() + "burst/";
  std::filesystem::create_directories(folder);
  ExpectPromptStopUnderFortySenders(
      folder, [&](const std::string& port) { return ServerCommand(folder, port, 0); });
}

// The window program copied into `folder`, configured as the settings dialog writes it (port,
// AE title TREVALIND, server on); returns the command that starts it offscreen.
std::string WindowProgramIn(const std::string& folder, const std::string& port) {
  std::filesystem::copy_file(TREVALIND_BINARY_DIR "/trevalind", folder + "trevalind",
                             std::filesystem::copy_options::overwrite_existing);
  const ToolResult configured = RunTool(
      "/usr/bin/python3 -c \"import struct,sys; open(sys.argv[1],'wb').write(struct.pack("
      "'<32s32si', sys.argv[2].encode(), b'TREVALIND', 1))\" " +
      folder + "trevalind.cfg " + port);
  EXPECT_EQ(configured.exitCode, 0) << configured.output;
  return "env QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 " + folder + "trevalind";
}

// Shell commands that start the window program `window` of `folder` in the background as a
// second copy, wait until its log says that this copy ends, look whether it listens on `port`
// (printing "window-listens" when it does), then end it with SIGTERM and print
// "window-exit=<status>". Its box stays up until then.
std::string WindowSecondCopy(const std::string& window, const std::string& folder,
                             const std::string& port) {
  return "timeout 60 " + window + " >" + folder + "window.txt 2>&1 & window=$!; " +
         "for i in $(seq 200); do grep -qs \"this copy ends\" " + folder +
         "logs/*_ecg.log && break; sleep 0.05; done; echoscu -aec TREVALIND 127.0.0.1 " + port +
         " 2>/dev/null && echo window-listens; kill -TERM $window; wait $window; "
         "echo window-exit=$?; ";
}

// What the window program of `folder` wrote into its day's logs.
std::string WindowLog(const std::string& folder) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "logs"))
    if (entry.path().string().ends_with("_ecg.log")) text += ReadWholeFile(entry.path());
  return text;
}

// The window program ends the same way, whether by the signal or by "End": both run its
// shut-down.
TEST_F(HeadlessServer, WindowProgramStopUnderFortySendersEndsPromptlyToo) {
  const std::string folder = Folder() + "window/";
  std::filesystem::create_directories(folder);
  ExpectPromptStopUnderFortySenders(
      folder, [&](const std::string& port) { return WindowProgramIn(folder, port); });
}

// A second copy started, on another port, on the folder of a copy that is ingesting: three
// starts of the headless server, then the window program. Each used to run the store's start-up
// walk beside the first copy, removing the temporary files it was writing and setting aside the
// files whose rows it had not committed yet, and then served beside it. Now neither touches the
// folder: the headless server says why and ends with 1, the window program says why (in its
// log, and in a box that stays until it is ended) and listens nowhere. Every store of the burst
// succeeds and keeps its row and file, and nothing is set aside.
TEST_F(HeadlessServer, SecondCopyOnTheFolderOfAnIngestingCopyTouchesNothing) {
  constexpr int kSenders = 20;
  constexpr int kObjectsEach = 150;
  const std::string folder = Folder() + "owned/";
  const std::string objects = Folder() + "owned-objects/";
  const ToolResult made = MakeBurst(objects, kSenders, kObjectsEach);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::filesystem::create_directories(folder);
  const std::string port = std::to_string(FreeLoopbackPort());
  const std::string secondPort = std::to_string(FreeLoopbackPort());
  const std::string windowPort = std::to_string(FreeLoopbackPort());
  const std::string window = WindowProgramIn(folder, windowPort);
  const std::string senders = BurstSenders(port, objects, kSenders, folder + "sender");
  const std::string seconds = "for i in 1 2 3; do timeout 10 " +
                              ServerCommand(folder, secondPort, 0) + " >" + folder +
                              "second$i.txt 2>&1; echo second-exit=$?; done; ";
  const std::string windowCopy = WindowSecondCopy(window, folder, windowPort);
  const std::string script =
      StartAndAwaitEcho(ServerCommand(folder, port, 0), port, ">" + folder + "out.txt") + senders +
      // The second copies come once the burst is in full flow.
      "for i in $(seq 600); do [ " + ObjectRows(folder) +
      " -ge 300 ] && break; sleep 0.05; done; " + seconds + windowCopy +
      "wait $senders; kill -TERM $server; wait $server; echo server-exit=$?";
  const ToolResult run = RunTool("sh -c '" + script + "'");
  const std::string refusal = "The program already runs from " + folder + ", this copy ends";
  for (const char* seen :
       {"second-exit=1\nsecond-exit=1\nsecond-exit=1\n", "window-exit=0", "server-exit=0"})
    EXPECT_NE(run.output.find(seen), std::string::npos) << seen << "\n" << run.output;
  EXPECT_EQ(run.output.find("window-listens"), std::string::npos) << run.output;
  EXPECT_NE(ReadWholeFile(folder + "second1.txt").find(refusal), std::string::npos);
  EXPECT_NE(ReadWholeFile(folder + "logs/server.log").find("ERROR, " + refusal), std::string::npos);
  EXPECT_NE(WindowLog(folder).find("ERROR, " + refusal), std::string::npos) << WindowLog(folder);

  const std::set<std::string> acknowledged = AcknowledgedBySenders(folder);
  EXPECT_EQ(acknowledged.size(), static_cast<size_t>(kSenders * kObjectsEach));
  ExpectEveryAcknowledgedObjectKept(folder, acknowledged);
  EXPECT_FALSE(std::filesystem::exists(folder + "imagebox-unregistered"));
}

// A second copy used to own its folder through a lock file beside the database, not the folders
// themselves: with the lock file removed (a user taking it for stale after a crash, a clean-up of
// *.lock), replaced by a new file or turned into a link, or from a copied installation whose
// store is the running copy's through a link, the next start locked something else, ran the
// store's start-up walk over the running copy's files in flight and served beside it. Now the
// copy ingesting holds its database and store folders themselves: the second copy, headless and
// window program, touches nothing and ends, saying why. In each case the ingesting copy's store
// lies on another disk, reached through a link, as a site that outgrew its disk has it.
struct SecondCopyCase {
  const char* name;
  // Shell commands run in the ingesting copy's folder, once the burst is in flow, before the
  // second copies start; or, for a copied installation, "" and the copies start from a copy.
  const char* meanwhile;
};

void PrintTo(const SecondCopyCase& c, std::ostream* out) { *out << c.name; }

class SecondCopyOfAnIngestingCopy : public HeadlessServer,
                                    public testing::WithParamInterface<SecondCopyCase> {};

TEST_P(SecondCopyOfAnIngestingCopy, TouchesNothingAndEnds) {
  constexpr int kSenders = 4;
  constexpr int kObjectsEach = 25;
  const std::string folder = Folder() + "running/";
  const std::string store = Folder() + "disk/store/";
  const std::string objects = Folder() + "objects/";
  const bool copiedInstallation = std::string(GetParam().meanwhile).empty();
  const std::string second = copiedInstallation ? Folder() + "copy/" : folder;
  const ToolResult made = MakeBurst(objects, kSenders, kObjectsEach);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::filesystem::create_directories(folder + "database");
  std::filesystem::create_directories(second);
  std::filesystem::create_directories(store);
  std::filesystem::create_directory_symlink(store, folder + "imagebox");
  std::ofstream(folder + "database/ecg.lock");  // what an earlier version left
  // Made once the running copy answers and before any object arrives; its store is the running
  // one's through a link, so all of that copy's objects are stored after the copy was made.
  const std::string copy = "cp -a " + folder + ". " + second + " && rm " + second +
                           "imagebox && ln -s " + folder + "imagebox " + second + "imagebox; ";
  // What the running copy has in flight when the second one starts, were it a walk's leftovers:
  // the temporary file it is writing, and an object whose rows are not committed yet.
  const std::string series = store + "20240102/0A1B2C3D/4E5F6071/";
  const std::vector<std::string> inFlight = {series + ".1.2.3.dcm.tmp4711-3", series + "1.2.3.dcm"};
  std::string plant = "mkdir -p " + series + "; ";
  for (const std::string& file : inFlight) plant += "echo x >" + file + "; ";
  const std::string port = std::to_string(FreeLoopbackPort());
  const std::string secondPort = std::to_string(FreeLoopbackPort());
  const std::string windowPort = std::to_string(FreeLoopbackPort());
  const std::string window = WindowProgramIn(second, windowPort);
  const std::string script =
      StartAndAwaitEcho(ServerCommand(folder, port, 0), port, ">" + folder + "out.txt") +
      (copiedInstallation ? copy : "") + BurstSenders(port, objects, kSenders, folder + "sender") +
      "for i in $(seq 600); do [ " + ObjectRows(folder) + " -ge 10 ] && break; sleep 0.05; done; " +
      "(cd " + folder + " && " + GetParam().meanwhile + "true); " + plant + "timeout 10 " +
      ServerCommand(second, secondPort, 0) + " >" + second + "second.txt 2>&1; " +
      "echo second-exit=$?; " + WindowSecondCopy(window, second, windowPort) +
      "wait $senders; kill -TERM $server; wait $server; echo server-exit=$?";
  const ToolResult run = RunTool("sh -c '" + script + "'");

  const std::string refusal =
      copiedInstallation ? "The image store " + std::filesystem::canonical(store).string() +
                               "/ is in use by another running copy, this copy ends"
                         : "The program already runs from " + folder + ", this copy ends";
  for (const char* seen : {"second-exit=1\n", "window-exit=0", "server-exit=0"})
    EXPECT_NE(run.output.find(seen), std::string::npos) << seen << "\n" << run.output;
  EXPECT_EQ(run.output.find("window-listens"), std::string::npos) << run.output;
  EXPECT_NE(ReadWholeFile(second + "second.txt").find(refusal), std::string::npos)
      << ReadWholeFile(second + "second.txt");
  EXPECT_NE(ReadWholeFile(second + "logs/server.log").find("ERROR, " + refusal), std::string::npos);
  EXPECT_NE(WindowLog(second).find("ERROR, " + refusal), std::string::npos) << WindowLog(second);
  for (const std::string& file : inFlight) {
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    std::filesystem::remove(file);
  }
  for (const std::string& setAside :
       {folder + "imagebox-unregistered", second + "imagebox-unregistered",
        Folder() + "disk/store-unregistered"})
    EXPECT_FALSE(std::filesystem::exists(setAside)) << setAside;

  const std::set<std::string> acknowledged = AcknowledgedBySenders(folder);
  EXPECT_EQ(acknowledged.size(), static_cast<size_t>(kSenders * kObjectsEach));
  ExpectEveryAcknowledgedObjectKept(folder, acknowledged);
}

INSTANTIATE_TEST_SUITE_P(
    HeadlessServer, SecondCopyOfAnIngestingCopy,
    testing::Values(SecondCopyCase{"LockFileRemoved", "rm database/ecg.lock && "},
                    SecondCopyCase{"LockFileReplacedByANewFile",
                                   "rm database/ecg.lock && echo >database/ecg.lock && "},
                    SecondCopyCase{"LockFileReplacedByALink",
                                   "rm database/ecg.lock && ln -s ../elsewhere.lock "
                                   "database/ecg.lock && "},
                    SecondCopyCase{"CopiedInstallationSharingTheStore", ""}),
    [](const testing::TestParamInfo<SecondCopyCase>& info) { return info.param.name; });

// A lock that fails for another reason than another copy holding it (database/ a file or a
// dangling link, the store a dangling link) used to be a warning, after which the start went on
// unlocked and walked the store. Now nothing can tell whether another copy is writing there, so
// the headless server touches nothing, not even the database, and ends with 1, saying why.
TEST_F(HeadlessServer, AFolderThatCannotBeLockedEndsTheStartBeforeAnyWalk) {
  const struct {
    const char* name;
    const char* makeIt;  // shell commands run in the folder
    const char* folder;  // the one that cannot be locked
    int error;
  } kCases[] = {
      {"database-file", "echo x >database", "database/", ENOTDIR},
      {"database-dangling", "ln -s /nonexistent/database database", "database/", ENOENT},
      {"store-dangling", "ln -s /nonexistent/imagebox imagebox", "imagebox/", ENOENT},
  };
  const std::string port = std::to_string(FreeLoopbackPort());
  for (const auto& c : kCases) {
    const std::string folder = Folder() + c.name + "/";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(RunTool("sh -c 'cd " + folder + " && " + c.makeIt + "'").exitCode, 0) << c.name;
    // A stray object file without its row and a leftover temporary, where the store is a
    // folder: what a walk would take.
    const std::string series = folder + "imagebox/20240102/0A1B2C3D/4E5F6071/";
    std::vector<std::string> strays;
    if (std::string(c.folder) != "imagebox/")
      strays = {series + ".1.2.3.dcm.tmp4711-3", series + "1.2.3.dcm"};
    for (const std::string& file : strays) {
      std::filesystem::create_directories(series);
      std::ofstream(file) << "x";
    }
    const ToolResult run = RunTool("timeout 10 " + ServerCommand(folder, port, 0) + " 2>&1");
    const std::string text =
        "Couldn't lock " + folder + c.folder + ", " + std::strerror(c.error) + ", this copy ends";
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_EQ(run.output, text + "\n") << c.name;
    EXPECT_NE(ReadWholeFile(folder + "logs/server.log").find("ERROR, " + text), std::string::npos)
        << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder + "database/ecg.db")) << c.name;
    for (const std::string& file : strays) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_FALSE(std::filesystem::exists(folder + "imagebox-unregistered")) << c.name;
  }
}

// Killed between putting objects into place and committing their group's rows, the server left
// those files in the store without rows for good. Three kills in the middle of a burst of 40
// senders, then one more start: every file of the store has its row, every object that was
// acknowledged is kept, and what was set aside is counted in the log.
TEST_F(HeadlessServer, KillsDuringABurstLeaveNoFileWithoutItsRowAfterTheNextStart) {
  constexpr int kSenders = 40;
  constexpr int kObjectsEach = 150;
  const std::string folder = Folder() + "killed/";
  const std::string objects = Folder() + "killed-objects/";
  const ToolResult made = MakeBurst(objects, kSenders, kObjectsEach);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::filesystem::create_directories(folder);
  const std::string port = std::to_string(FreeLoopbackPort());
  const std::string start =
      StartAndAwaitEcho(ServerCommand(folder, port, 0), port, ">>" + folder + "out.txt");
  const std::string count = ObjectRows(folder);
  std::string rounds;
  for (int round = 1; round <= 3; ++round) {
    const std::string senders =
        BurstSenders(port, objects, kSenders, folder + "sender" + std::to_string(round) + "-");
    // The kill comes once the burst is in full flow: 150 objects more in, and a moment more.
    rounds += start + "before=" + count + "; " + senders + "for i in $(seq 600); do [ " + count +
              " -ge $((before + 150)) ] && break; sleep 0.05; done; sleep 0.3; "
              "kill -KILL $server; wait; ";
  }
  const ToolResult run =
      RunTool("sh -c '" + rounds + start + "kill -TERM $server; wait $server; echo last-exit=$?'");
  EXPECT_NE(run.output.find("last-exit=0"), std::string::npos) << run.output;

  const std::set<std::string> acknowledged = AcknowledgedBySenders(folder);
  EXPECT_GT(acknowledged.size(), 0u);
  ExpectEveryAcknowledgedObjectKept(folder, acknowledged);
  // Each start counts what it set aside; together they are what lies beside the store.
  std::ifstream log(folder + "logs/server.log");
  size_t counted = 0;
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find("Set aside ");
    if (at != std::string::npos) counted += std::stoul(line.substr(at + 10));
  }
  size_t setAside = 0;
  if (std::filesystem::exists(folder + "imagebox-unregistered"))
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(folder + "imagebox-unregistered"))
      setAside += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(counted, setAside);
  RecordProperty("set_aside_after_kills", static_cast<int>(setAside));
}
}  // namespace
