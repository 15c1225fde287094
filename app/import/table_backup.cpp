#include "app/import/table_backup.h"

#include <cstdio>
#include <exception>

#include "app/import/error_message.h"
#include "app/import/import_errors.h"
#include "platform/ansi_text.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/os_file.h"
#include "platform/path.h"

namespace sorami {

namespace {

constexpr int64_t kCopyBlockSize = 256 * 1024;
constexpr int kMaxSameSecondBackups = 100;

[[noreturn]] void FailOn(const std::string& engine_path) {
  const int error = platform::LastOsError();
  throw EImportFileError(error, platform::AnsiToUtf8(engine_path));
}

// Copies one file. The engine keeps its files open for writing, so the source is opened sharing
// read and write; the table read lock is what keeps writers out meanwhile.
void CopyFile(const std::string& from, const std::string& to) {
  const auto source = platform::OsFile::OpenExisting(from, platform::FileAccess::kRead,
                                                     platform::FileShare::kReadWrite,
                                                     {.sequential_scan = true});
  if (!source) FailOn(from);
  const auto target = platform::OsFile::CreateAlways(to, platform::FileAccess::kReadWrite,
                                                     platform::FileShare::kNone);
  if (!target) FailOn(to);
  std::string block(kCopyBlockSize, '\0');
  for (;;) {
    const int64_t count = source->Read(block.data(), kCopyBlockSize);
    if (count < 0) FailOn(from);
    if (count == 0) break;
    if (target->Write(block.data(), count) != count) FailOn(to);
  }
  // The backup is the user's way back: it must be on the disk before the import writes.
  if (!target->Flush()) FailOn(to);
}

// The name a backup is copied under until it is whole. A program that dies in the middle of the
// copy leaves only a folder of this name, which nobody takes for a backup.
constexpr char kIncompleteSuffix[] = ".incomplete";

// Chooses a new backup folder name, `base` or `base-2`, `base-3`, ..., and makes its work folder
// (the name with kIncompleteSuffix); answers the chosen name.
std::string MakeNewWorkFolder(const std::string& base) {
  for (int n = 1; n <= kMaxSameSecondBackups; ++n) {
    std::string path = base;
    if (n > 1) {
      path += '-';
      path += std::to_string(n);
    }
    if (platform::DirectoryExists(path)) continue;
    if (platform::MakeDirectory(path + kIncompleteSuffix)) return path;
    if (platform::LastOsError() != platform::kErrorAlreadyExists) FailOn(path + kIncompleteSuffix);
  }
  platform::SetLastOsError(platform::kErrorAlreadyExists);
  FailOn(base);
}

// Removes a backup that could not be finished.
void RemovePartial(const std::string& work_folder, const std::vector<std::string>& copied) noexcept {
  for (const std::string& file : copied) platform::RemoveFile(file);
  platform::RemoveEmptyDirectory(work_folder);
}

}  // namespace

std::string BackupStamp(const platform::LocalDateTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

std::string BackupTables(TBackupSource& source, const std::string& database_directory,
                         const std::vector<std::string>& table_names,
                         const platform::LocalDateTime& time) {
  const std::string directory = platform::ExcludeTrailingPathDelimiter(database_directory);
  const std::string parent = platform::ExtractFilePath(directory);
  std::string folder;
  std::string work_folder;
  std::vector<std::string> copied;
  try {
    const std::string backups = parent + kBackupFolderName;
    if (!platform::ForceDirectories(backups)) FailOn(backups);
    folder = MakeNewWorkFolder(backups + platform::kPathDelimiter + BackupStamp(time));
    work_folder = folder + kIncompleteSuffix;
    for (const std::string& table : table_names) {
      const std::unique_ptr<TTableCopyHold> hold = source.HoldForCopy(table);
      for (const std::string& file : hold->Files()) {
        const std::string target =
            work_folder + platform::kPathDelimiter + platform::ExtractFileName(file);
        copied.push_back(target);
        CopyFile(file, target);
      }
    }
    // Only a whole copy gets the backup's name.
    if (!platform::RenameFile(work_folder, folder)) FailOn(folder);
  } catch (const std::exception& error) {
    if (!work_folder.empty()) RemovePartial(work_folder, copied);
    std::string message = kBackupFailedMessage;
    message.append("\r\n");
    message.append(ErrorMessageText(error));
    throw EBackupError(message);
  }
  return folder;
}

}  // namespace sorami
