#include "net/server/ServerThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/UnregisteredFiles.h"
#include "dicom/util/Log.h"
#include "net/Socket.h"
#include "net/server/ChildThread.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"

std::atomic<int> ConnectedClients{0};

namespace {
using namespace std::chrono_literals;

// Wakes an accept() blocked on our own port by connecting to it once; the loop then sees the
// stop flag. This needs nothing of the socket's internals and works whatever accept blocks on.
void WakeAccept(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(fd);
}

// What the start-up walk of the store found: leftover temporaries (removed) and object files
// without a row (set aside).
struct StoreSweep {
  bool owned = true;  // false: the walk did not run
  size_t temporariesRemoved = 0;
  SetAsideReport setAside;
};

StoreSweep SweepStore(const std::string& storeFolder) {
  StoreSweep sweep;
  if (storeFolder.empty()) return sweep;
  // The walk takes whatever it finds for a leftover: in a store that this process does not hold,
  // those are another copy's files in flight.
  sweep.owned = HoldsFolderLock(storeFolder);
  if (!sweep.owned) return sweep;
  std::vector<std::string> keptFiles;
  sweep.temporariesRemoved = RemoveTemporaryFiles(storeFolder, &keptFiles);
  sweep.setAside = SetAsideUnregisteredFiles(storeFolder, keptFiles);
  return sweep;
}

void LogSweep(const StoreSweep& sweep, const std::string& storeFolder) {
  if (storeFolder.empty()) return;
  LogWrite("INFO, Removed " + std::to_string(sweep.temporariesRemoved) +
           " leftover temporary files under " + storeFolder);
  for (const std::string& line : sweep.setAside.failures) LogWrite(line);
  const size_t count = sweep.setAside.setAside;
  LogWrite((count > 0 ? "WARNING, Set aside " : "INFO, Set aside ") + std::to_string(count) +
           " stored files without a database row from " + storeFolder + " into " +
           SetAsideFolderFor(storeFolder));
}
}  // namespace

ServerThread::~ServerThread() { Stop(); }

void ServerThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void ServerThread::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
  }
  stopping_.notify_all();
  const int port = ListeningPort();
  if (port > 0) WakeAccept(port);
  thread_.join();
}

int ServerThread::ListeningPort() {
  std::unique_lock<std::mutex> lock(mutex_);
  listened_.wait(lock, [this] { return listenDone_; });
  return port_;
}

void ServerThread::ReportListening(int port) {
  std::lock_guard<std::mutex> lock(mutex_);
  listenDone_ = true;
  port_ = port;
  listened_.notify_all();
}

void ServerThread::Execute() {
  try {
    // A store that was killed while writing left its temporary file; no row names it and no
    // writer of this process can own it yet, so it goes before the first object can arrive. One
    // killed between putting its file into place and committing its rows left a file that no
    // query finds: the same walk finds those, and they are set aside beside the store. The
    // counts are logged after the listen's own line, which stays the first.
    const StoreSweep sweep = SweepStore(storeFolder);
    if (!sweep.owned) {
      // Another copy may be writing there: neither the walk nor a store of ours belongs in it.
      LogWrite("ERROR, Not serving " + storeFolder + ": this process does not hold the store");
      ReportListening(-1);
      return;
    }
    Socket listener;
    if (!listener.Listen(portText)) {
      const std::string line = "ERROR: Couldn't initialize port: " + portText;
      LogWrite(line);
      LogSweep(sweep, storeFolder);
      ReportListening(-1);
      if (onListenFailed) onListenFailed(line);
      return;
    }
    LogWrite("Initialize port: " + portText);
    LogSweep(sweep, storeFolder);
    ReportListening(listener.LocalPort());
    AcceptLoop(listener);
  } catch (...) {
    LogWrite("ERROR, Exception in Server Thread");
    ReportListening(-1);
  }
}

void ServerThread::AcceptLoop(Socket& listener) {
  while (!terminated_ && listener.Accept()) {
    const int handle = listener.Release();
    if (terminated_) {
      if (handle >= 0) ::close(handle);
      break;
    }
    try {
      // Counted before the thread starts, so its decrement can never come first.
      const int count = ++ConnectedClients;
      ChildThread::Start(handle, storeFolder, ownAeTitle);
      if (LoggingAbove(0)) {
        LogWrite("Connected Clients: " + std::to_string(count));
      }
      // Looks again every second while too many run; a stop ends the wait at once.
      if (ConnectedClients > kMaxConnectedClients) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (ConnectedClients > kMaxConnectedClients && !terminated_)
          stopping_.wait_for(lock, 1000ms, [this] { return terminated_.load(); });
      }
    } catch (...) {
      LogWrite("ERROR, Exception in Server Thread Loop");
    }
  }
}

bool WaitForConnectedClients(int maxMilliseconds) {
  for (int waited = 0; ConnectedClients > 0; waited += 20) {
    if (waited >= maxMilliseconds) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}
