// The end of the process while association threads may still run: no new store begins, the
// objects being written are placed or taken back, the registration lock is taken so no insert
// or rename is cut in half, the log is released, and the process ends without running static
// destructors under live threads.
#pragma once

#include <chrono>

class ServerThread;

// From this call on, every store that has not begun writing its object is refused
// (StoresEnding). Waits until the objects being written are placed or taken back and no
// registration runs, or for `within` at most (long enough for the objects in flight on a
// working disk; a disk that hangs must not keep the process alive); true when both were
// reached. What it took stays held until the process ends, or until ResumeStores.
bool EndStores(std::chrono::steady_clock::duration within = std::chrono::seconds(10));
// Whether EndStores has been called: a store that sees it refuses its object.
bool StoresEnding();
// Lets stores begin again after EndStores, for a process that goes on (tests).
void ResumeStores();

[[noreturn]] void ShutDownServer(ServerThread* server, int exitCode);
