// One running copy of the program owns the study database and the image store of its folder
// (ExeFolder): it holds the folder locks on database/ and on imagebox/ themselves from before it
// touches either (the database's creation, the store's start-up walk, the listen, a deletion or
// an import) until it ends. The locks follow the folders however they are reached, so a copy
// started from the same folder, or from a copied installation whose store is the same folder
// through a link, finds them held. It also holds database/ecg.lock, the file that copies of
// earlier versions lock instead, so that such a copy and this one keep off each other too. A
// copy that does not get them all touches nothing of them, says why and ends, whatever port it
// was given; a copy that only reads (the accession-number mode) takes no lock and runs beside
// the owner.
#pragma once

#include <string>

// Takes the locks for the rest of the process, database/ first, creating each folder when it is
// missing. False when this copy must end, holding none of them: `refusal` then holds what it
// says, already logged after "ERROR, ": AlreadyRunningText(ExeFolder) when another copy holds
// database/ or its ecg.lock, StoreInUseText when another copy holds the store, and
// CouldNotLockText when a folder cannot be locked for any other reason (then nothing can tell
// whether another copy is writing there).
bool TakeStoreOwnership(std::string& refusal);
// Gives the locks up; for tests whose next start runs from another folder.
void ReleaseStoreOwnership();

// What a copy that finds another one running from `folder` says before it ends.
std::string AlreadyRunningText(const std::string& folder);
// What a copy whose image store another running copy holds says: `storeFolder` as the folder
// both reach (links resolved), with its trailing "/".
std::string StoreInUseText(const std::string& storeFolder);
// What a copy that cannot lock `folder` says; `error` is the errno.
std::string CouldNotLockText(const std::string& folder, int error);
