// A private working folder for one fuzz process: the targets that go through real files (tables,
// lock files, exports) write each input there, emptied before every run, and remove it at exit.
// Plain standard-library file calls: the fuzz targets are test code above the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "platform/path.h"

namespace kura_fuzz {

class TFuzzFolder {
 public:
  explicit TFuzzFolder(const std::string& purpose) {
    std::random_device random;
    // A memory file system where there is one: the engine flushes its writes to the device,
    // which on a disk would cost more than the whole run.
    std::error_code ignored;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ignored)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    native_ = base / ("kura-fuzz-" + purpose + "-" + std::to_string(random()));
    std::filesystem::create_directories(native_);
  }
  ~TFuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(native_, ignored);
  }
  TFuzzFolder(const TFuzzFolder&) = delete;
  TFuzzFolder& operator=(const TFuzzFolder&) = delete;

  // Removes everything inside, keeping the folder.
  void Empty() const {
    for (const auto& entry : std::filesystem::directory_iterator(native_)) {
      std::filesystem::remove_all(entry.path());
    }
  }

  std::string Native() const { return native_.string(); }
  std::string Native(const std::string& name) const { return (native_ / name).string(); }
  // The folder as the engine names it.
  std::string Engine() const { return platform::FromNativePath(Native()); }

  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(native_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(native_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path native_;
};

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace kura_fuzz
