/*
 * Makes a uniquely named directory with mkdtemp under TMPDIR (or /tmp when TMPDIR is unset or
 * empty) and, on destruction, deletes it and everything in it, with errors ignored rather than
 * thrown.
 */
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <stdexcept>

#include <stdlib.h>

namespace kura_test {

TempDir::TempDir() {
  std::string base = "/tmp";
  if (const char* t = getenv("TMPDIR"); t != nullptr && *t != '\0') base = t;
  std::string pattern = base + "/kura-test-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer; pattern then
  // holds the final path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  native_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission first, so that read-only fixtures can be removed too.
  for (auto it = std::filesystem::recursive_directory_iterator(native_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(native_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(native_, ec);
}

std::string TempDir::NativePath(const std::string& name) const { return native_ + "/" + name; }

}  // namespace kura_test
