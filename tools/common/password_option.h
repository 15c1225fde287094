// The "--password PW" option of the tools that open tables (repeatable): every password given is
// added to the tool's engine session before a table is opened, so that an encrypted table opens
// with whichever of them fits. Passwords are given in UTF-8 and used in the ANSI code page,
// case-sensitive and exactly as typed.
#pragma once

#include <string>
#include <vector>

namespace kura {
class EKuraEngineError;
class TDataSession;
}  // namespace kura

namespace kura_tools {

struct TPasswordOptions {
  std::vector<std::string> Utf8Passwords;
};

enum class TPasswordOptionResult { NotThisOption, Taken, MissingValue };

// Looks at argv[*i]; when it is --password, takes its value (advancing *i past it).
TPasswordOptionResult TakePasswordOption(int argc, char** argv, int* i,
                                         TPasswordOptions* options);

// Adds every given password to the session.
void AddPasswords(kura::TDataSession* session, const TPasswordOptions& options);

// A line that tells the user what to do about the engine's password error; empty for any other
// error.
std::string PasswordHint(const kura::EKuraEngineError& error, const TPasswordOptions& options);

}  // namespace kura_tools
