// Object files of the image store that no Objects row names: what a kill between putting an
// object's file into place and committing its rows leaves behind. No query finds them and no
// deletion takes them, so start-up moves them out of the store into a folder beside it, where
// they are kept for a person to look at; a later re-send stores such an object anew.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The folder beside the image store (its sibling, never inside it) that files without a row are
// set aside in: "<store>-unregistered/" for the store folder "<store>/".
std::string SetAsideFolderFor(const std::string& storeFolder);

struct SetAsideReport {
  size_t setAside = 0;
  std::vector<std::string> failures;  // one log line each, for the caller to write
};

// Moves every object file among `files` that no row of the study database names into
// SetAsideFolderFor(storeFolder), under the same path below it. An object file is one the store
// itself writes: "<date>/<study>/<series>/<SOP Instance UID>.dcm"; other files stay where they
// are. `files` are paths below `storeFolder` ("a/b/c/name") as RemoveTemporaryFiles lists them,
// so never a link or a folder. A file set aside never replaces one set aside before: the
// later one gets "-1", "-2", ... before its ".dcm". Nothing is deleted and no row is touched.
// When the rows cannot be read, nothing is moved. A file that cannot be moved stays and is
// reported; the others go on. Takes RegisterBusy while it reads the rows and moves the files,
// so no registration of this process can come between them.
SetAsideReport SetAsideUnregisteredFiles(const std::string& storeFolder,
                                         const std::vector<std::string>& files);
