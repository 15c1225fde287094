/*
 * Converts a database error's ANSI text to UTF-8 and passes any other exception's text through
 * unchanged.
 */
#include "app/import/error_message.h"

#include "engine/io/engine_error.h"
#include "platform/ansi_text.h"

namespace sorami {

std::string ErrorMessageText(const std::exception& error) {
  if (dynamic_cast<const kura::EDatabaseError*>(&error) != nullptr) {
    return platform::AnsiToUtf8(error.what());
  }
  return error.what();
}

}  // namespace sorami
