// The text-index keys of one record image, and the difference between two sets of them.
//
// A record's keys are one per distinct word of each text-indexed string field (field number,
// upper-cased word, record ID): the field's text goes through the host's text filter, is split
// by the index's parameters (space and include sets, stop words), and each word through the
// host's word filter. A null field gives no keys. Memo fields live in the BLOB file: the caller
// reads their whole contents and passes them as memo texts (a memo field without one gives no
// keys). Pure apart from the hooks; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/ansi_string.h"
#include "engine/io/text_index_words.h"
#include "engine/format/field_definition.h"

namespace kura {

using TTextIndexKey = std::vector<uint8_t>;  // kTextIndexKeySize bytes

// The host's hooks as the upkeep sees them (either may be empty: pass the text, accept the word).
struct TTextIndexFilters {
  std::function<AnsiString(const TFieldDefinition& Field, const AnsiString& Text)> Text;
  std::function<bool(const TFieldDefinition& Field, const AnsiString& Word)> Word;
};

// The text of a memo field of one record.
struct TMemoText {
  uint16_t Position;
  AnsiString Text;
};
using TMemoTexts = std::vector<TMemoText>;

// The keys of `Record` for the text-indexed fields `Fields` (positions; unknown ones are
// skipped), in field order and collation order of the words within a field. Memo fields take
// their text from `Memos` (may be null).
std::vector<TTextIndexKey> TextIndexKeysOfRecord(const uint8_t* Record, uint16_t RecordLength,
                                                 const std::vector<TFieldDefinition>& Definitions,
                                                 const std::vector<uint16_t>& Fields,
                                                 const TTextIndexParams& Params, int32_t LocaleID,
                                                 const TTextIndexFilters& Filters,
                                                 const TMemoTexts* Memos = nullptr);

// Orders two keys of the text index (the index's own comparison): -1, 0 or 1.
using TTextKeyCompare = std::function<int(const uint8_t* A, const uint8_t* B)>;

// The keys of `From` that have no equal (by `Compare`) in `To`, in the order of `From`.
std::vector<TTextIndexKey> TextIndexKeysMissing(const std::vector<TTextIndexKey>& From,
                                                const std::vector<TTextIndexKey>& To,
                                                const TTextKeyCompare& Compare);

}  // namespace kura
