/*
 * Decides whether a folder lies strictly below the image store root. It compares the resolved
 * paths of both, and refuses anything that is not an existing directory.
 */
#include "db/StoreContainment.h"

#include "db/StoreNames.h"
#include "platform/ExeFolder.h"
#include "platform/Files.h"

bool IsFolderStrictlyInsideStore(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
  if (!Files().IsDirectory(path)) return false;
  const std::string root = ResolvedPath(ExeFolder + kStoreFolder);
  const std::string canonical = ResolvedPath(path);
  // An empty result from either resolution counts as outside.
  if (root.empty() || canonical.empty()) return false;
  // With a root of "/s/imagebox", "/s/imagebox/a" passes. The root itself fails the length test,
  // and "/s/imageboxes/a" fails the separator test.
  return canonical.size() > root.size() + 1 && canonical.compare(0, root.size(), root) == 0 &&
         canonical[root.size()] == kPathSeparator;
}
