/*
 * Builds the text-index keys of one record image and finds the keys of one set that are absent
 * from another. For each listed field position, the text comes from the caller's memo texts for
 * memo fields, or from the string bytes in the record. It then passes the optional text filter and
 * is split into words, using the optional word filter. Each word becomes one fixed-size key
 * holding the position, the word and the record ID read from the record.
 */
#include "engine/cursor/text_index_upkeep.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/base/byte_order.h"
#include "engine/format/index_definition.h"
#include "engine/format/index_key.h"
#include "engine/format/text_index_splitter.h"

namespace kura {

std::vector<TTextIndexKey> TextIndexKeysOfRecord(const uint8_t* Record, uint16_t RecordLength,
                                                 const std::vector<TFieldDefinition>& Definitions,
                                                 const std::vector<uint16_t>& Fields,
                                                 const TTextIndexParams& Params, int32_t LocaleID,
                                                 const TTextIndexFilters& Filters,
                                                 const TMemoTexts* Memos) {
  std::vector<TTextIndexKey> keys;
  const int32_t id = GetI32(Record + kRecordIDOffset);
  for (uint16_t position : Fields) {
    // Positions are 1-based: position 0, or 3 when there are only 2 definitions, gives no keys.
    if (position < 1 || position > Definitions.size()) continue;
    const TFieldDefinition& field = Definitions[position - 1];
    AnsiString text;
    if (field.DataType == dtBlob && field.SubType == fsMemo) {
      const TMemoText* memo = nullptr;
      // The scan does not stop at a match, so the last memo text with this position is the one
      // used.
      for (size_t i = 0; Memos != nullptr && i < Memos->size(); ++i) {
        if ((*Memos)[i].Position == position) memo = &(*Memos)[i];
      }
      if (memo == nullptr || memo->Text.empty()) continue;
      text = memo->Text;
    } else {
      if (field.DataType != dtString || field.DataSize == 0) continue;
      // A flag byte precedes the value, so offset 10 and size 20 need a record of at least 31
      // bytes.
      if (static_cast<size_t>(field.Offset) + 1 + field.DataSize > RecordLength) continue;
      if (Record[field.Offset] == 0) continue;  // null
      const char* value = reinterpret_cast<const char*>(Record + field.Offset + 1);
      // strnlen stops at a zero byte or at DataSize, so a value that fills the whole field needs
      // no terminator.
      text.assign(value, strnlen(value, field.DataSize));
    }
    if (Filters.Text) text = Filters.Text(field, text);
    std::function<bool(const AnsiString&)> accept;
    if (Filters.Word) {
      // The lambda refers to Filters and field, so it is valid only for this iteration's split.
      // With no word filter, an empty function is passed.
      accept = [&](const AnsiString& word) { return Filters.Word(field, word); };
    }
    for (const AnsiString& word : SplitTextIndexWords(text, Params, LocaleID, accept)) {
      TTextIndexKey key(kTextIndexKeySize, 0);
      BuildTextIndexKey(position, word, id, LocaleID, key.data());
      keys.push_back(std::move(key));
    }
  }
  return keys;
}

std::vector<TTextIndexKey> TextIndexKeysMissing(const std::vector<TTextIndexKey>& From,
                                                const std::vector<TTextIndexKey>& To,
                                                const TTextKeyCompare& Compare) {
  std::vector<TTextIndexKey> missing;
  for (const TTextIndexKey& key : From) {
    // Each key of From is checked against all of To, so m and n keys cost m*n comparisons.
    // Duplicate keys in From are each kept when missing.
    const bool present = std::any_of(To.begin(), To.end(), [&](const TTextIndexKey& other) {
      return Compare(key.data(), other.data()) == 0;
    });
    if (!present) missing.push_back(key);
  }
  return missing;
}

}  // namespace kura
