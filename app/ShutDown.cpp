#include "app/ShutDown.h"

#include <unistd.h>

#include "app/ServerLink.h"
#include "dicom/util/Log.h"
#include "net/server/ShutDown.h"

namespace {
std::function<void()>& ProcessExit() {
  static std::function<void()> exitProcess;
  return exitProcess;
}
}  // namespace

void SetProcessExitForTests(std::function<void()> exitProcess) {
  ProcessExit() = std::move(exitProcess);
}

void ShutDownProgram() {
  // No store begins from here on; the files being written and a registration in progress
  // finish first, and one that hangs does not keep the program alive.
  EndStores();
  StopAcceptingAssociations();
  LogFree();
  if (ProcessExit()) {
    ResumeStores();
    ProcessExit()();
    return;
  }
  ::_exit(0);
}
