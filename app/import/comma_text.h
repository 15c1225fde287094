// The comma-text rules by which a line of the version 7 export becomes columns, and the blank
// test of the import. Both work on decoded text (UTF-8), that is on characters: the bytes of a
// double-byte character of the code page can never be taken for a comma, a quote or a blank.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorami {

// Splits a line with the comma as delimiter and the double quote as quote character:
//   1. skip the characters of code 0 to 32;
//   2. while characters remain:
//      a. a column that begins with a double quote runs to the next double quote that is not
//         immediately followed by another one; inside it a pair of double quotes stands for one;
//         reading goes on after the closing quote; without a closing quote it runs to the end;
//      b. any other column is the run of characters up to the first comma or character of code
//         32 or less;
//      c. add the column, then skip the characters of code 0 to 32;
//      d. at a comma: when it is the line's last character, add one more, empty, column; step
//         over the comma and skip the characters of code 0 to 32.
// So blanks and tabs outside quotes separate columns as a comma does, two commas in a row give an
// empty column, a line ending in a comma ends in an empty column, and an empty line gives no
// column at all. Characters above code 32, such as the ideographic space, are ordinary.
// A zero character counts as a blank like the other control characters (it could otherwise
// never be passed over).
std::vector<std::string> SplitCommaText(std::string_view line);

// True when the text is empty after removing leading and trailing characters of code 32 or
// less; only those count (the ideographic space U+3000 is an ordinary character).
bool IsBlankUtf8Text(std::string_view text);

}  // namespace sorami
