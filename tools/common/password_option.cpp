/*
 * Collects the repeatable --password option from the command line and hands each password to an
 * engine session in the ANSI code page. It also turns the engine's insufficient-rights error into
 * advice that depends on whether any password was given.
 */
#include "tools/common/password_option.h"

#include "engine/io/engine_error.h"
#include "engine/io/error_codes.h"
#include "engine/table/data_session.h"
#include "platform/ansi_text.h"

namespace kura_tools {

TPasswordOptionResult TakePasswordOption(int argc, char** argv, int* i,
                                         TPasswordOptions* options) {
  if (std::string(argv[*i]) != "--password") return TPasswordOptionResult::NotThisOption;
  // A trailing --password with nothing after it leaves *i unchanged and reports MissingValue.
  if (*i + 1 >= argc) return TPasswordOptionResult::MissingValue;
  options->Utf8Passwords.push_back(argv[++*i]);
  return TPasswordOptionResult::Taken;
}

void AddPasswords(kura::TDataSession* session, const TPasswordOptions& options) {
  for (const std::string& password : options.Utf8Passwords) {
    session->AddPassword(platform::Utf8ToAnsi(password));
  }
}

std::string PasswordHint(const kura::EKuraEngineError& error, const TPasswordOptions& options) {
  if (error.ErrorCode() != kura::KURA_NOTSUFFTABLERIGHTS) return {};
  if (options.Utf8Passwords.empty()) {
    return "the table is encrypted: give its password with --password PW";
  }
  return "none of the passwords given opens the table (passwords are case-sensitive)";
}

}  // namespace kura_tools
