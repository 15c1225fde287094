// A folder of a benchmark's own under the temporary folder, emptied and removed at the end.
// Header-only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/random_source.h"

namespace kura_bench {

class BenchFolder {
 public:
  // The folder is named `prefix` followed by eight random hexadecimal digits.
  explicit BenchFolder(const char* prefix = "kura-bench-") {
    uint8_t bytes[4];
    platform::RandomBytes(bytes, sizeof bytes);
    char name[64];
    std::snprintf(name, sizeof name, "%s%02x%02x%02x%02x", prefix, bytes[0], bytes[1], bytes[2],
                  bytes[3]);
    path_ = platform::TempFolder() + name;
    platform::ForceDirectories(path_);
  }
  ~BenchFolder() {
    std::vector<platform::DirectoryEntry> entries;
    platform::FindFiles(path_ + "\\*", &entries);
    for (const auto& entry : entries) platform::RemoveFile(path_ + "\\" + entry.name);
    platform::RemoveEmptyDirectory(path_);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  // The folder as an engine path, without trailing separator.
  const std::string& path() const { return path_; }
  // The native path of a file in the folder.
  std::string native(const std::string& name) const {
    return platform::ToNativePath(path_ + "\\" + name);
  }

 private:
  std::string path_;
};

}  // namespace kura_bench
