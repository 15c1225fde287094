// A fresh, empty folder for one test, removed with everything in it afterwards. In a Windows child
// process (child_process.h) it is the parent's folder, which the child leaves in place.
#pragma once

#include <set>
#include <string>

namespace kura_test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder as a native path (UTF-8; "/" separators on POSIX, "\" on Windows), without
  // trailing separator.
  const std::string& native() const { return native_; }
  // The folder as an engine path ("\" separators, ANSI), without trailing separator.
  std::string engine() const;
  // Native and engine paths of a name inside the folder.
  std::string NativePath(const std::string& name) const;
  std::string EnginePath(const std::string& name) const;

 private:
  std::string native_;
  bool owned_ = true;  // false for a Windows child's adopted folder
  int ordinal_ = -1;
};

// Whole-file helpers on native paths (UTF-8), for building and inspecting fixtures.
std::string ReadNativeFile(const std::string& native_path);
void WriteNativeFile(const std::string& native_path, const std::string& bytes);
bool NativeFileExists(const std::string& native_path);
// The names in a folder exactly as stored (on a file system that ignores letter case,
// NativeFileExists cannot tell "a.dat" from "A.DAT").
std::set<std::string> NamesIn(const std::string& native_folder);

}  // namespace kura_test
