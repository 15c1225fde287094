#include "app/import/import_errors.h"

#include "platform/os_error.h"

namespace sorami {

namespace {

// The "%s" of a message format replaced by `text` (built with append: see the build notes on
// literal + string).
std::string FormatWithText(std::string_view format, std::string_view text) {
  const size_t at = format.find("%s");
  std::string message(format.substr(0, at));
  message.append(text);
  message.append(format.substr(at + 2));
  return message;
}

// Descriptions of the failures an open or a read of the export can meet, as a Japanese system
// words them; other numbers show the number alone.
const char* OsErrorDescription(int error) {
  switch (error) {
    case platform::kErrorFileNotFound:
      return "指定されたファイルが見つかりません。";
    case platform::kErrorPathNotFound:
      return "指定されたパスが見つかりません。";
    case platform::kErrorTooManyOpenFiles:
      return "システムはファイルを開くことができません。";
    case platform::kErrorAccessDenied:
      return "アクセスが拒否されました。";
    case platform::kErrorNotEnoughMemory:
    case platform::kErrorOutOfMemory:
      return "記憶域が不足しているため、このコマンドを実行できません。";
    case platform::kErrorSharingViolation:
      return "プロセスはファイルにアクセスできません。別のプロセスが使用中です。";
    case platform::kErrorLockViolation:
      return "プロセスはファイルにアクセスできません。別のプロセスがファイルの一部をロックしています。";
    case platform::kErrorInvalidName:
      return "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。";
    case platform::kErrorFilenameTooLong:
      return "ファイル名または拡張子が長すぎます。";
    case platform::kErrorIoDevice:
      return "I/O デバイス エラーのため、要求を実行できませんでした。";
    default:
      return nullptr;
  }
}

std::string InOutMessage(int error, const std::string& path) {
  std::string message = "入出力エラー ";
  message.append(std::to_string(error));
  if (const char* description = OsErrorDescription(error)) {
    message.append(": ");
    message.append(description);
  }
  message.append(" (");
  message.append(path);
  message.append(")");
  return message;
}

}  // namespace

std::string NotADateMessage(std::string_view text) { return FormatWithText(kNotADateFormat, text); }

std::string NotAnIntegerMessage(std::string_view text) {
  return FormatWithText(kNotAnIntegerFormat, text);
}

std::string LineTooLongMessage(int64_t line_number) {
  std::string message = std::to_string(line_number);
  message.append(" 行目が長すぎます。ソラミのデータではありません。");
  return message;
}

EImportFileError::EImportFileError(int os_error, const std::string& path)
    : std::runtime_error(InOutMessage(os_error, path)), os_error_(os_error) {}

}  // namespace sorami
