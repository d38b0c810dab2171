// One running copy of the program owns the study database and the image store of its folder
// (ExeFolder): it holds the folder lock on database/ecg.lock from before it touches either (the
// database's creation, the store's start-up walk, the listen, a deletion or an import) until it
// ends. A copy that finds the lock held touches nothing of them, says so and ends, whatever port
// it was given; a copy that only reads (the accession-number mode) takes no lock and runs beside
// the owner.
#pragma once

#include <string>

// The lock file of ExeFolder's database and store.
std::string StoreLockFile();
// Takes the lock for the rest of the process, creating database/ when it is missing. False, with
// "ERROR, " + AlreadyRunningText(ExeFolder) logged, when another copy owns the folder. A lock that
// cannot be taken for another reason (database/ cannot be made or written: then the database
// cannot be used either, and says so itself) is logged as a warning and the start goes on.
bool TakeStoreOwnership();
// What a copy that finds another one running from `folder` says before it ends.
std::string AlreadyRunningText(const std::string& folder);
