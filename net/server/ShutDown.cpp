#include "net/server/ShutDown.h"

#include <unistd.h>

#include <atomic>

#include "db/Register.h"
#include "dicom/util/Log.h"
#include "net/server/ServerThread.h"

namespace {
std::atomic<bool> storesEnding{false};
bool writingHeld = false;
bool registrationHeld = false;
}  // namespace

bool StoresEnding() { return storesEnding.load(); }

bool EndStores(std::chrono::steady_clock::duration within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  // Set before the wait: a store checks it before and after it takes WritingObjects shared,
  // so only the stores already writing keep the wait going, never a stream of new ones.
  storesEnding = true;
  writingHeld = WritingObjects.try_lock_until(deadline);
  registrationHeld = RegisterBusy.try_lock_until(deadline);
  return writingHeld && registrationHeld;
}

void ResumeStores() {
  if (registrationHeld) RegisterBusy.unlock();
  if (writingHeld) WritingObjects.unlock();
  registrationHeld = writingHeld = false;
  storesEnding = false;
}

void ShutDownServer(ServerThread* server, int exitCode) {
  EndStores();
  if (server) server->Stop();
  LogFree();
  ::_exit(exitCode);
}
