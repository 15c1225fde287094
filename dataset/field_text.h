// The conversions of text fields between the data set's UTF-8 and the records' ANSI code page.
//
// They give exactly what platform::Utf8ToAnsi and platform::AnsiToUtf8 give, and take a shortcut
// for text that is pure ASCII (codes, numbers, most short keys): in a code page that writes every
// ASCII character as its own byte and reads each such byte back as that character, the text is
// its own conversion. Whether the active code page does is found out through the platform's
// converter once per code page, so a code page that maps some ASCII byte elsewhere never takes
// the shortcut. Other short texts are converted once per thread and then remembered (a bounded
// number of them, forgotten when the code page changes): a table repeats its accounts,
// categories and descriptions in many records.
//
// Any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/ansi_text.h"

namespace kura {

platform::AnsiString FieldTextToAnsi(std::string_view utf8);
std::string FieldTextFromAnsi(std::string_view ansi);

// Whether the active code page converts every ASCII text to the same bytes, both ways.
bool AsciiConvertsToItself();

}  // namespace kura
