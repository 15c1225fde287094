// The generic data set's own error texts (UTF-8) and the one way this layer raises them.
//
// Every text is raised as EDatabaseError (engine/io/engine_error.h), whose message is ANSI text
// like every engine message; DatabaseError converts at that boundary. A "%s" takes the next
// argument in turn. The Japanese texts are those the cash-book users already know from the
// version 8 application.
#pragma once

#include <string>

#include "engine/io/engine_error.h"

namespace kura {

inline constexpr char SDataSetReadOnly[] = "書き込み禁止のデータは変更できません";
inline constexpr char SFieldRequired[] = "項目 '%s' の値が必要です";

inline constexpr char SDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char SDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char SDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char SNotEditingKey[] = "Dataset has no keys to edit";
inline constexpr char SFieldNotFound[] = "Field '%s' not found";
inline constexpr char SFieldTypeMismatch[] = "Type mismatch for field '%s'";
inline constexpr char SDuplicateFieldName[] = "Duplicate field name '%s'";
inline constexpr char SNoValue[] = "Field '%s' has no value of this kind";
inline constexpr char SInvalidValue[] = "'%s' is not a valid value for field '%s'";
inline constexpr char SOutOfRange[] = "%s is not a valid value for field '%s'; the allowed range is %s to %s";
inline constexpr char SRecordTooLarge[] =
    "%s: a record buffer of %s bytes does not fit; records of at most 65535 bytes are possible";
inline constexpr char SLookupDataSetMissing[] = "Lookup field '%s' has no lookup data set";
inline constexpr char SCircularLookup[] = "Lookup field '%s' cannot look up in its own data set";
inline constexpr char SWindowOutOfRange[] = "Record window %s is outside the data set";

// Raises EDatabaseError with `format` (UTF-8), each "%s" replaced by the next argument (UTF-8).
[[noreturn]] void DatabaseError(const char* format, const char* arg1 = nullptr,
                                const char* arg2 = nullptr, const char* arg3 = nullptr,
                                const char* arg4 = nullptr);

// The same text without raising (UTF-8).
std::string FormatErrorText(const char* format, const char* arg1 = nullptr,
                            const char* arg2 = nullptr, const char* arg3 = nullptr,
                            const char* arg4 = nullptr);

}  // namespace kura
