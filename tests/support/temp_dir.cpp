/*
 * Folder paths and whole-file helpers for tests. TempDir converts its native path to the engine's
 * form, and the free functions turn UTF-8 native paths into std::filesystem paths for reading,
 * writing, listing and existence checks.
 */
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/path.h"

namespace kura_test {

std::string TempDir::engine() const { return platform::FromNativePath(native_); }

std::string TempDir::EnginePath(const std::string& name) const {
  // Joins with "\" on every platform, because engine paths always use that separator.
  return platform::FromNativePath(native_) + "\\" + name;
}

namespace {

// UTF-8 text as a path: the bytes themselves on POSIX, UTF-16 for the Windows file API.
std::filesystem::path FsPath(const std::string& native_path) {
  return std::filesystem::path(std::u8string(native_path.begin(), native_path.end()));
}

}  // namespace

std::string ReadNativeFile(const std::string& native_path) {
  std::ifstream in(FsPath(native_path), std::ios::binary);
  // A file that cannot be opened throws, rather than reading as empty.
  if (!in) throw std::runtime_error("cannot read " + native_path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteNativeFile(const std::string& native_path, const std::string& bytes) {
  std::ofstream out(FsPath(native_path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + native_path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> NamesIn(const std::string& native_folder) {
  std::set<std::string> names;
  std::error_code ec;
  // Errors are reported through ec rather than thrown: a missing or unreadable folder gives an
  // empty set, and an error partway through stops the listing with the names gathered so far.
  for (auto it = std::filesystem::directory_iterator(FsPath(native_folder), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

bool NativeFileExists(const std::string& native_path) {
  std::error_code ec;
  // An error while checking counts as the file not existing.
  return std::filesystem::exists(FsPath(native_path), ec);
}

}  // namespace kura_test
