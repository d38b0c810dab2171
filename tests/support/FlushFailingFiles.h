// The real file layer, except that forcing a file or a folder to the disk can be made to fail,
// as it does on a disk that reports an I/O error: a file can be written, and even renamed, and
// still not be kept.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Files.h"

class FlushFailingFiles : public FileSystem {
 public:
  bool failFileFlush = false;
  bool failEveryFolderFlush = false;
  std::string failFolderFlush;  // the one folder (with its trailing "/") whose flush fails
  // The first folder flush after each rename throws instead, as a layer below may.
  bool throwAfterRename = false;

  int Flush(int fd) override { return failFileFlush ? EIO : FileSystem::Flush(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    renamed_ = true;
    return FileSystem::Rename(from, to);
  }
  int FlushFolder(const std::string& folder) override {
    if (throwAfterRename && std::exchange(renamed_, false)) throw std::runtime_error("flush");
    if (failEveryFolderFlush || folder == failFolderFlush) return EIO;
    return FileSystem::FlushFolder(folder);
  }

 private:
  bool renamed_ = false;
};
