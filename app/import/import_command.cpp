/*
 * Parses the importer's command line, opens the database through the context's opener, runs
 * ImportV7File with a console observer and writes the summary as text or JSON. RunImportCommand
 * keeps the order: parse, hand over passwords, open the tables, install the backup hook, import,
 * then report. The backup runs only through options.before_first_write, so a run that never writes
 * makes no copy and leaves backup_folder empty. The console observer shares one standard-error
 * line between the progress display and the notices.
 */
#include "app/import/import_command.h"

#include <cstdio>
#include <exception>

#include "app/import/error_message.h"
#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "platform/ansi_text.h"
#include "platform/path.h"

namespace sorami {

namespace {

// The tables copied by the backup; the same three the opener opens.
constexpr const char* kTableNames[] = {"SORAMI", "KAMOKU", "kubun"};

// The program's texts use CR LF between lines, as the message boxes do; a stream wants "\n".
std::string ForStream(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows it, so "a\r\nb" becomes "a\nb" while a lone CR is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Bytes of 0x80 and above are copied unchanged, so multi-byte UTF-8 sequences stay whole inside
// the quoted string.
std::string JsonText(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += "\"";
  return out;
}

const char* OutcomeName(TImportOutcome outcome) {
  switch (outcome) {
    case TImportOutcome::kComplete:
      return "complete";
    case TImportOutcome::kEmptyLinesAtEnd:
      return "empty_lines_at_end";
    case TImportOutcome::kRefusedLine:
      return "refused_line";
    case TImportOutcome::kEngineError:
      return "engine_error";
    case TImportOutcome::kFileError:
      return "file_error";
    case TImportOutcome::kNotStarted:
      return "not_started";
  }
  // Reached only when the outcome holds a value outside the enumerators.
  return "";
}

const char* OutcomeText(const TImportSummary& summary) {
  switch (summary.outcome) {
    case TImportOutcome::kComplete:
      // Only the two successful outcomes are worded differently for a check run.
      return summary.check_only ? "確認済み（書き込みなし）" : "完了";
    case TImportOutcome::kEmptyLinesAtEnd:
      return summary.check_only ? "確認済み（末尾に空行）" : "完了（末尾に空行）";
    case TImportOutcome::kRefusedLine:
      return "中断（ファイルの行）";
    case TImportOutcome::kEngineError:
      return "中断（データベースのエラー）";
    case TImportOutcome::kFileError:
      return "中断（ファイルのエラー）";
    case TImportOutcome::kNotStarted:
      return "開始できませんでした";
  }
  return "";
}

// Writes notices and the progress line to standard error.
class TConsoleObserver : public TImportObserver {
 public:
  TConsoleObserver(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

  void Progress(TImportPhase phase, int64_t read, int64_t size) override {
    if (!terminal_) return;
    // An empty or zero-size file shows 100%; reading 512 of 2048 bytes shows 25.
    const int percent = size > 0 ? static_cast<int>(read * 100 / size) : 100;
    // The carriage return redraws the same line, and the escape sequence erases whatever remains
    // of a longer earlier text.
    err_ << "\r" << (phase == TImportPhase::kChecking ? "確認中" : "書き込み中") << " "
         << percent << "%\x1b[K" << std::flush;
    // Tells EndProgressLine that there is a line to erase.
    line_shown_ = true;
  }
  void Notice(const TV7Notice& notice) override {
    // A notice first clears the progress line so it starts at the line's beginning; the next
    // Progress call draws the line again below it.
    EndProgressLine();
    err_ << notice.line << " 行目";
    switch (notice.kind) {
      case TV7NoticeKind::kUndecodableBytes:
        err_ << ": コードページで読めないバイトがあります: " << notice.text;
        break;
      case TV7NoticeKind::kNotInCodePage:
        err_ << " " << notice.field << ": コードページにない文字があります: " << notice.text;
        break;
      case TV7NoticeKind::kCut:
        err_ << " " << notice.field << ": 長すぎるため切り詰めます: " << notice.text << " → "
             << notice.kept;
        break;
    }
    err_ << "\n";
  }
  void EndProgressLine() {
    // Does nothing when no progress line is drawn, so it may be called any number of times.
    if (!line_shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    line_shown_ = false;
  }

 private:
  std::ostream& err_;
  bool terminal_;
  bool line_shown_ = false;
};

void WriteTextSummary(std::ostream& out, const TImportSummary& summary, const std::string& file,
                      const std::string& directory, const std::string& backup_folder) {
  out << "ファイル: " << file << "\n";
  // The database and backup lines belong only to a writing run.
  if (!summary.check_only) {
    out << "データベース: " << directory << "\n";
    out << "バックアップ: " << (backup_folder.empty() ? "なし" : backup_folder) << "\n";
  }
  out << "結果: " << OutcomeText(summary) << "\n";
  // A stop line of 0 means the import did not stop at a line.
  if (summary.stop_line > 0) out << "中断した行: " << summary.stop_line << "\n";
  out << "読み込んだ行: " << summary.lines_read << "\n";
  if (!summary.check_only) {
    out << "追加した明細: " << summary.entries_added << "\n";
    out << "追加した勘定科目: " << summary.accounts_added << "\n";
    out << "追加した区分: " << summary.categories_added << "\n";
  }
  out << "切り詰めたテキスト: " << summary.texts_cut << "\n";
  out << "コードページにない文字を含むテキスト: " << summary.texts_not_in_code_page << "\n";
  out << "読めないバイトを含む行: " << summary.undecodable_lines << "\n";
}

}  // namespace

bool ParseImportCommandLine(const std::vector<std::string>& arguments,
                            TImportCommandLine* command_line, std::string* error) {
  *command_line = TImportCommandLine();
  std::vector<std::string> operands;
  bool options_end = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is an operand because of the size test, and after "--" every argument is an
    // operand, even one beginning with '-'.
    if (!options_end && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--password") {
        if (i + 1 >= arguments.size()) {
          *error = "--password needs a value";
          return false;
        }
        // The next argument is taken as the value whatever it is, so "--password --check" gives
        // the password "--check".
        command_line->passwords.push_back(arguments[++i]);
      } else if (argument == "--") {
        options_end = true;
      } else if (argument == "--check") {
        command_line->check = true;
      } else if (argument == "--json") {
        command_line->json = true;
      } else if (argument == "--no-backup") {
        command_line->no_backup = true;
      } else if (argument == "--help" || argument == "-h") {
        command_line->help = true;
      } else {
        *error = "unknown option: " + argument;
        return false;
      }
      continue;
    }
    operands.push_back(argument);
  }
  // Help returns before the operand checks, so "--help" alone succeeds.
  if (command_line->help) return true;
  // An empty first operand counts as a missing file.
  if (operands.empty() || operands[0].empty()) {
    *error = "CSV_FILE is missing";
    return false;
  }
  if (operands.size() > 2) {
    *error = "too many arguments: " + operands[2];
    return false;
  }
  command_line->csv_file = operands[0];
  if (operands.size() == 2) command_line->database_directory = operands[1];
  return true;
}

std::string ImportSummaryJson(const TImportSummary& summary, const std::string& file,
                              const std::string& directory, const std::string& backup_folder) {
  std::string json = "{";
  const auto add = [&](const char* name, const std::string& value) {
    // A comma goes before every pair but the first, since only "{" stands before the first.
    if (json.size() > 1) json += ",";
    json += JsonText(name);
    json += ":";
    json += value;
  };
  add("file", JsonText(file));
  // Values arrive already as JSON text; only strings pass through JsonText, while null, booleans
  // and numbers go in bare.
  add("database", summary.check_only ? "null" : JsonText(directory));
  add("check_only", summary.check_only ? "true" : "false");
  add("backup", backup_folder.empty() ? "null" : JsonText(backup_folder));
  add("outcome", JsonText(OutcomeName(summary.outcome)));
  // "complete" follows Succeeded(), which can be true for more than one outcome, so both fields
  // are written.
  add("complete", summary.Succeeded() ? "true" : "false");
  add("lines_read", std::to_string(summary.lines_read));
  add("entries_added", std::to_string(summary.entries_added));
  add("accounts_added", std::to_string(summary.accounts_added));
  add("categories_added", std::to_string(summary.categories_added));
  add("texts_cut", std::to_string(summary.texts_cut));
  add("texts_not_in_code_page", std::to_string(summary.texts_not_in_code_page));
  add("undecodable_lines", std::to_string(summary.undecodable_lines));
  add("stop_line", summary.stop_line > 0 ? std::to_string(summary.stop_line) : "null");
  add("message", summary.message.empty() ? "null" : JsonText(summary.message));
  json += "}";
  return json;
}

int RunImportCommand(const std::vector<std::string>& arguments, TImportCommandContext& context) {
  TImportCommandLine command_line;
  std::string usage_error;
  if (!ParseImportCommandLine(arguments, &command_line, &usage_error)) {
    context.err << "v7tov8-import: " << usage_error << "\n" << kImportUsage;
    // Bad usage writes the error and the usage text to standard error and returns 2 without
    // touching the database.
    return 2;
  }
  if (command_line.help) {
    context.out << kImportUsage;
    return 0;
  }
  const std::string directory = command_line.database_directory.empty()
                                    ? context.default_directory
                                    : command_line.database_directory;

  TConsoleObserver observer(context.err, context.err_is_terminal);
  std::unique_ptr<TImportDatabase> database;
  TImportTables tables;
  TImportOptions options;
  options.check_only = command_line.check;
  std::string backup_folder;
  TImportSummary summary;
  // A check run opens nothing: database stays null and tables stays default-constructed.
  if (!command_line.check) {
    try {
      for (const std::string& password : command_line.passwords) {
        // The passwords reach the session before Open, because the tables are opened inside Open;
        // an empty add_password ignores them.
        if (context.add_password) context.add_password(password);
      }
      database = context.opener.Open(directory);
      tables = database->Tables();
    } catch (const std::exception& error) {
      context.err << ForStream(ErrorMessageText(error)) << "\n";
      // The engine's error for missing table rights gets a hint that depends on whether any
      // password was given.
      if (const auto* engine_error = dynamic_cast<const kura::EKuraEngineError*>(&error);
          engine_error != nullptr && engine_error->ErrorCode() == kura::KURA_NOTSUFFTABLERIGHTS) {
        context.err << (command_line.passwords.empty()
                            ? "v7tov8-import: an encrypted table needs its password: "
                              "give it with --password PW\n"
                            : "v7tov8-import: none of the passwords given opens the "
                              "encrypted table (passwords are case-sensitive)\n");
      }
      // Only this summary is reported; database stays null, so the import below is skipped.
      summary.outcome = TImportOutcome::kNotStarted;
      summary.message = ErrorMessageText(error);
    }
    if (database && !command_line.no_backup) {
      // The hook captures by reference; database, context and backup_folder all live until the
      // function returns, beyond the import that calls it.
      options.before_first_write = [&] {
        const std::string folder =
            BackupTables(database->BackupSource(), database->Directory(),
                         {std::begin(kTableNames), std::end(kTableNames)}, context.now);
        backup_folder = platform::ToNativePath(folder);
      };
    }
  }
  if (command_line.check || database) {
    // The import's summary replaces the default one.
    summary = ImportV7File(command_line.csv_file, context.reading, tables, observer, options);
    // The progress line is erased before the final message and the summary are written.
    observer.EndProgressLine();
    if (!summary.message.empty()) context.err << ForStream(summary.message) << "\n";
  }

  // A summary is written even when the database never opened, with the not-started outcome.
  if (command_line.json) {
    context.out << ImportSummaryJson(summary, command_line.csv_file, directory, backup_folder)
                << "\n";
  } else {
    WriteTextSummary(context.out, summary, command_line.csv_file, directory, backup_folder);
  }
  context.out.flush();
  // Any outcome other than success gives 1.
  return summary.Succeeded() ? 0 : 1;
}

}  // namespace sorami
