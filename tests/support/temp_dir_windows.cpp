/*
 * Gives a test a working directory. It is either one handed over by internal::AdoptTempDir, which
 * is kept when the object dies, or a new one with a random hex name under the system temporary
 * folder, which is deleted. Either way the path is stored as UTF-8 and registered with
 * internal::RegisterTempDir. The destructor unregisters it through the returned ordinal before
 * anything else.
 */
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include <windows.h>

#include "tests/support/child_registry.h"

namespace kura_test {

namespace {

std::string WideToUtf8(const std::wstring& wide) {
  const std::filesystem::path path(wide);
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Reads the stored UTF-8 bytes as char8_t so the path decodes them as UTF-8, not in the ANSI code
// page.
std::filesystem::path FsPath(const std::string& native) {
  return std::filesystem::path(std::u8string(native.begin(), native.end()));
}

}  // namespace

TempDir::TempDir() {
  if (std::optional<std::string> inherited = internal::AdoptTempDir()) {
    native_ = *inherited;
    owned_ = false;
  } else {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      wchar_t name[32];
      swprintf(name, 32, L"kura-test-%08x", static_cast<unsigned>(random()));
      const std::wstring candidate = std::wstring(base, length) + name;
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
        native_ = WideToUtf8(candidate);
        break;
      }
      // Only a name clash retries; with attempt running up to 101, at most 102 names are tried.
      if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100)
        throw std::runtime_error("cannot make a temporary folder");
    }
  }
  ordinal_ = internal::RegisterTempDir(native_);
}

TempDir::~TempDir() {
  internal::ForgetTempDir(ordinal_);
  if (!owned_) return;
  std::error_code ec;
  // Clear the read-only attribute first, so that read-only fixtures can be removed too.
  const std::filesystem::path root = FsPath(native_);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(root, ec);
}

std::string TempDir::NativePath(const std::string& name) const { return native_ + "\\" + name; }

}  // namespace kura_test
