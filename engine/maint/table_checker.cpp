/*
 * Checks a table's data file, BLOB file and index file against each other, reading raw bytes
 * through ReadUnit and never through the table's caches. CheckTable holds a read lock while one
 * TChecker runs its checks in a fixed order. The data header fixes slot_count_, and the record
 * scan fills status_ and the BLOB chain starts. The index header fixes page_count_, every tree is
 * then walked, claiming pages in owners_, the parameter chain and the free-page chain claim the
 * rest, and unclaimed pages are reported last. Problems are all counted, while only the first
 * kMaxListedProblems are listed.
 */
#include "engine/table/scoped_read_lock.h"
#include "engine/maint/table_checker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/io/data_engine.h"
#include "engine/table/data_table.h"
#include "engine/io/engine_error.h"
#include "engine/io/engine_file.h"
#include "engine/table/table_names.h"
#include "engine/cursor/index_tree.h"
#include "engine/format/bcd.h"
#include "engine/format/blob_header.h"
#include "engine/format/blob_file.h"
#include "engine/maint/blob_file_check.h"
#include "engine/format/data_file.h"
#include "engine/format/field_definition.h"
#include "engine/format/index_definition.h"
#include "engine/format/index_file.h"
#include "engine/format/index_header.h"
#include "engine/format/index_key.h"
#include "engine/format/page_contents.h"
#include "engine/format/record.h"
#include "engine/format/text_index_splitter.h"

namespace kura {

namespace {

using std::to_string;

// Page owners besides the index positions 0..31.
constexpr int kNoOwner = -1;
// Owner ids for the two page chains lie past the 32 index positions, so they can share owners_
// with the trees.
constexpr int kParameterChain = 32;
constexpr int kFreeChain = 33;

AnsiString IndexPlace(int pos, const TIndexDefinition& definition) {
  if (pos == kPrimaryIndexPos) return "primary index";
  if (pos == kTextIndexPos) return "text index";
  return "index '" + definition.IndexName + "'";
}

// Formats at most 24 bytes as hex pairs: {0x0A, 0xFF} gives "0A FF", and a 30-byte key gives 24
// pairs followed by " ...".
AnsiString Hex(const uint8_t* bytes, size_t size) {
  static const char* digits = "0123456789ABCDEF";
  AnsiString text;
  for (size_t i = 0; i < size && i < 24; ++i) {
    if (i > 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  if (size > 24) text += " ...";
  return text;
}

// Reads `size` bytes at `offset`, deciphered when the table is encrypted; false on a short read.
bool ReadUnit(TDataTable& table, TEngineFile& file, int64_t offset, std::vector<uint8_t>* bytes) {
  int32_t got = 0;
  {
    TEngineFileLock lock(file);
    // The file lock covers only the seek and the read; a seek that lands elsewhere, or a short
    // read, makes the unit unreadable.
    if (file.Seek(offset, 0) != offset) return false;
    got = file.Read(bytes->data(), static_cast<int32_t>(bytes->size()), true);
  }
  if (got != static_cast<int32_t>(bytes->size())) return false;
  // Decryption runs after the lock is released and only on a complete unit.
  if (table.IsEncrypted()) table.Decrypt(bytes->data(), bytes->size());
  return true;
}

// Holds references to the table and to its data and index files, so the table must outlive the
// checker; Run moves its result out, so each checker is run once.
class TChecker {
 public:
  explicit TChecker(TDataTable* table)
      : table_(*table), data_(*table->DataFile()), index_(*table->IndexFile()) {}

  // Each step uses state set by earlier ones: the record scan needs slot_count_, the BLOB check
  // needs the starts the scan collected, the trees need page_count_ and status_, and the chains
  // run after the trees so that tree pages are claimed first.
  TTableCheckResult Run() {
    CheckDataHeader();
    if (fields_checked_) ReadBlobBlockCount();
    ScanRecords();
    CheckBlobFile();
    CheckFreeSlotChain();
    if (!index_.IsOpen()) {
      Report("index file", "missing");
      // Without an index file, only the data-file and BLOB results are returned.
      return std::move(result_);
    }
    CheckIndexHeader();
    owners_.assign(static_cast<size_t>(page_count_) + 1, kNoOwner);
    // Positions 0..IndexCount are walked, then the text index, which has its own position.
    for (int pos = 0; pos <= index_.IndexCount(); ++pos) CheckIndex(pos);
    CheckIndex(kTextIndexPos);
    CheckParameterChain();
    CheckFreePageChain();
    CheckLostPages();
    return std::move(result_);
  }

 private:
  // ---- Reporting

  void Report(const AnsiString& place, const AnsiString& message) {
    // Every problem is counted, even after the listed ones reach kMaxListedProblems.
    ++result_.ProblemCount;
    if (result_.Problems.size() < kMaxListedProblems) result_.Problems.push_back({place, message});
  }

  static AnsiString PageText(int32_t page) { return "page " + to_string(page); }

  // ---- Data file

  void CheckDataHeader() {
    // The count before lets the header check's exception add its message only when no more
    // specific problem was found.
    const size_t before = result_.ProblemCount;
    const int64_t size = data_.GetSize();
    const int64_t header = data_.HeaderSize();
    const int32_t length = data_.RecordLength();
    int64_t on_disk = 0;
    if (length <= 0 || size < header) {
      Report("data header", "the file is shorter than its header or has no record length");
    } else {
      if ((size - header) % length != 0) {
        Report("data file", "its length " + to_string(size) +
                                " is not the header plus whole record slots of " +
                                to_string(length) + " bytes");
      }
      // A file 1050 bytes longer than its header, with 100-byte records, is reported for the
      // remainder of 50 and holds 10 slots.
      on_disk = (size - header) / length;
    }
    const int32_t ending = data_.NextEndingRecord();
    if (ending - 1 != on_disk) {
      Report("data header", "NextEndingRecord is " + to_string(ending) + " but the file holds " +
                                to_string(on_disk) + " record slots");
    }
    // Slots are limited to those the header counts and the file holds: NextEndingRecord 12 with 10
    // slots on disk gives 10, and NextEndingRecord 0 gives 0, so no later loop reads past the
    // file.
    slot_count_ = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(ending - 1, on_disk)));
    const int32_t free_head = data_.NextFreeRecord();
    // A head of 0 means the free-slot chain is empty.
    if (free_head < 0 || free_head > slot_count_) {
      Report("data header", "NextFreeRecord " + to_string(free_head) + " is not a record slot");
    }
    CheckDefinitionTexts();
    try {
      data_.CheckHeader();
    } catch (const EKuraEngineError& e) {
      // Once the header check fails, keys, values and BLOB starts are no longer derived from the
      // records.
      if (result_.ProblemCount == before) Report("data header", e.what());
      // The field definitions are in doubt: keys are not built from records then.
      fields_checked_ = false;
    }
  }

  // Texts whose length byte exceeds their capacity, named with their definition (the header
  // check refuses them too, but only as a whole).
  void CheckDefinitionTexts() {
    if (data_.Header().DescriptionOverlong) {
      Report("data header", "the length byte of Description exceeds " +
                                to_string(kFieldTextLength));
    }
    const std::vector<TFieldDefinition>& fields = data_.FieldDefinitions();
    uint16_t blob_fields = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].DataType == dtBlob) ++blob_fields;
      if (fields[i].OverlongString.empty()) continue;
      Report("field definition " + to_string(i + 1) + " '" + fields[i].FieldName.c_str() + "'",
             "the length byte of " + fields[i].OverlongString + " exceeds its capacity");
    }
    // The header's BLOB field count is compared with the fields that actually have dtBlob.
    if (blob_fields != data_.BlobFieldCount()) {
      Report("data header", "BlobFieldCount is " + to_string(data_.BlobFieldCount()) +
                                " but the table has " + to_string(blob_fields) + " BLOB fields");
    }
  }

  // The number of blocks of the BLOB file, which BLOB references must lie within. The BLOB
  // file's own structure is not checked here; a table without one can refer to no block.
  void ReadBlobBlockCount() {
    // blob_blocks_ stays 0 when the table has no BLOB fields or no BLOB file, and becomes -1 when
    // the file exists but its header is unusable; CheckBlobReference stays silent for -1.
    blob_blocks_ = 0;
    bool blob_fields = false;
    for (const TFieldDefinition& d : data_.FieldDefinitions()) blob_fields |= d.DataType == dtBlob;
    if (!blob_fields) return;
    TDataEngine& engine = *table_.DataEngine();
    // The file is kept as a member because the block reader that CheckBlobFile builds later reads
    // through it.
    blob_engine_file_ = std::make_unique<TEngineFile>(&engine);
    TEngineFile& file = *blob_engine_file_;
    file.SetFileName(TableFileName(
        engine, table_.Directory(), table_.TableName(),
        table_.Temporary() ? engine.BlobTempExtension() : engine.BlobExtension()));
    file.SetInMemory(table_.InMemory());
    file.SetReadOnly(true);
    if (!file.Exists()) {
      Report("BLOB file", "missing");
      return;
    }
    // blob_file_ separates "no BLOB file" from "a BLOB file with 0 blocks" in the reference
    // message.
    blob_file_ = true;
    std::vector<uint8_t> bytes(kBlobHeaderSize, 0);
    try {
      file.OpenFile();
      if (!ReadUnit(table_, file, 0, &bytes)) {
        Report("BLOB header", "the file is shorter than its header");
        blob_blocks_ = -1;
        return;
      }
    } catch (const EKuraEngineError& e) {
      Report("BLOB file", AnsiString("cannot be read: ") + e.what());
      blob_blocks_ = -1;
      return;
    }
    const TBlobHeader header = TBlobHeader::Decode(bytes.data());
    const int32_t block_size = data_.BlobBlockSize();
    if (header.VersionNum != kBlobFileVersion || block_size < kMinBlobBlockSize ||
        block_size > kMaxBlobBlockSize) {
      Report("BLOB header", "version " + to_string(header.VersionNum) + " and block size " +
                                to_string(block_size) + " do not describe a BLOB file");
      blob_blocks_ = -1;
      return;
    }
    // Blocks the header counts and the file holds; a reference past either is lost.
    const int64_t on_disk = (file.GetSize() - static_cast<int64_t>(kBlobHeaderSize)) / block_size;
    if (header.NextEndingBlock < 1 || int64_t{header.NextEndingBlock} - 1 > on_disk) {
      Report("BLOB header", "NextEndingBlock is " + to_string(header.NextEndingBlock) +
                                " but the file holds " + to_string(on_disk) + " blocks");
    }
    // Clamped like the record slots, so a reference is valid only if it lies within both the
    // header's count and the file.
    blob_blocks_ = static_cast<int32_t>(
        std::max<int64_t>(0, std::min<int64_t>(int64_t{header.NextEndingBlock} - 1, on_disk)));
    blob_free_head_ = header.NextFreeBlock;
    // The chain check runs only once the header has been read and found usable.
    blob_readable_ = true;
  }

  // The chains the records start (deleted slots keep theirs for the next record), the free
  // chain, and blocks used twice or lost.
  void CheckBlobFile() {
    if (!blob_readable_) return;
    TBlobFileView view;
    view.BlockSize = data_.BlobBlockSize();
    view.BlocksUsed = blob_blocks_;
    view.FreeHead = blob_free_head_;
    std::vector<uint8_t> unit(static_cast<size_t>(view.BlockSize), 0);
    // The checker asks only for blocks in 1..BlocksUsed, so the offset always lies inside the
    // blocks counted above.
    view.ReadBlock = [&](int32_t number, uint8_t* block) {
      const int64_t offset =
          static_cast<int64_t>(kBlobHeaderSize) + static_cast<int64_t>(number - 1) * view.BlockSize;
      if (!ReadUnit(table_, *blob_engine_file_, offset, &unit)) return false;
      std::memcpy(block, unit.data(), unit.size());
      return true;
    };
    // The inflate limit is the open BLOB file's own limit, or the default when the table has none
    // open.
    const int64_t limit = table_.BlobFile() != nullptr ? table_.BlobFile()->MaxValueSize()
                                                       : TBlobFile::kDefaultMaxValueSize;
    CheckBlobChains(view, blob_starts_, blob_references_complete_, limit,
                    [this](const AnsiString& place, const AnsiString& message) {
                      Report(place, message);
                    });
  }

  void CollectBlobStart(int32_t slot, const TFieldDefinition& field, const uint8_t* value) {
    // A reference holds the first block in its first 4 bytes and the signature in the next 4;
    // block 0 means no chain.
    const int32_t block = GetI32(value);
    if (block == 0) return;
    // A reference outside the file turns off the lost-block report, because the blocks it should
    // have reached would otherwise all look lost; for a deleted record it is not reported itself,
    // since only live records get CheckValues.
    if (block < 0 || block > blob_blocks_) {
      blob_references_complete_ = false;
      return;
    }
    AnsiString place = "record " + to_string(slot) + ", field '" + field.FieldName.c_str() + "'";
    blob_starts_.push_back({place, block, GetI32(value + 4), field.Compression});
  }

  bool ReadRecord(int32_t slot, std::vector<uint8_t>* record) {
    record->assign(data_.RecordLength(), 0);
    // Slots are 1-based: slot 1 starts right after the header.
    const int64_t offset = data_.HeaderSize() + static_cast<int64_t>(slot - 1) * data_.RecordLength();
    return ReadUnit(table_, data_, offset, record);
  }

  void ScanRecords() {
    // 0xFF marks a slot that could not be read, so it counts as neither live nor deleted.
    status_.assign(static_cast<size_t>(slot_count_) + 1, 0xFF);
    std::vector<uint8_t> record;
    int32_t live = 0;
    for (int32_t slot = 1; slot <= slot_count_; ++slot) {
      if (!ReadRecord(slot, &record)) {
        Report("record " + to_string(slot), "cannot be read");
        continue;
      }
      status_[static_cast<size_t>(slot)] = record[0];
      // Status 0 (live) and status 1 (deleted) both yield BLOB starts, since a deleted slot keeps
      // its chain for the next record.
      if (fields_checked_ && record[0] <= kRecordDeleted) {
        for (const TFieldDefinition& field : data_.FieldDefinitions()) {
          if (field.DataType != dtBlob || field.ExpressionField) continue;
          // Offset + 1 skips the field's null flag byte.
          CollectBlobStart(slot, field, record.data() + field.Offset + 1);
        }
      }
      if (record[0] == kRecordLive) {
        ++live;
        if (fields_checked_) CheckValues(slot, record);
      } else if (record[0] != kRecordDeleted) {
        Report("record " + to_string(slot), "has the status " + to_string(record[0]) +
                                                 ", neither live (0) nor deleted (1)");
      }
    }
    live_count_ = live;
    // The header's record count must equal the number of live slots found.
    if (data_.RecordCount() != live) {
      Report("data header", "RecordCount is " + to_string(data_.RecordCount()) + " but " +
                                to_string(live) + " records are live");
    }
  }

  // ---- Record values, also those no index reads

  static bool AllZero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
  }

  // Each field is stored as a null flag byte at Offset, followed by DataSize value bytes.
  void CheckValues(int32_t slot, const std::vector<uint8_t>& record) {
    for (const TFieldDefinition& field : data_.FieldDefinitions()) {
      if (field.ExpressionField) continue;  // computed columns have no bytes in a table
      const AnsiString place =
          "record " + to_string(slot) + ", field '" + field.FieldName.c_str() + "'";
      const uint8_t flag = record[field.Offset];
      const uint8_t* value = record.data() + field.Offset + 1;
      const size_t size = field.DataSize;
      if (flag > 1) {
        Report(place, "its null flag is " + to_string(flag) + ", neither 0 (null) nor 1");
        continue;
      }
      // The BLOB reference is checked whatever the flag, because a null BLOB field keeps it.
      if (field.DataType == dtBlob) {  // a null BLOB field keeps its reference
        CheckBlobReference(place, value);
        continue;
      }
      if (flag == 0) {
        if (!AllZero(value, size)) Report(place, "it is null but its value bytes are not zero");
        continue;
      }
      switch (field.DataType) {
        case dtString: {
          // A 5-byte field "ab\0x\0" has a length of 2 and is reported, because the bytes after
          // the zero are not all zero.
          const size_t length = static_cast<size_t>(
              std::find(value, value + size, uint8_t{0}) - value);
          if (length == size) {
            Report(place, "its text has no terminating zero byte");
          } else if (!AllZero(value + length, size - length)) {
            Report(place, "bytes after the terminating zero byte of its text are not zero");
          }
          break;
        }
        case dtBoolean: {
          // Booleans take two bytes and must read as 0 or 1.
          const uint16_t b = GetU16(value);
          if (b > 1) Report(place, "its boolean value is " + to_string(b) + ", neither 0 nor 1");
          break;
        }
        case dtBCD:
          CheckBcd(place, value);
          break;
        default:
          break;
      }
    }
  }

  // Byte 0 must hold the precision, bytes 2..17 must hold two decimal digits each (0x3A fails on
  // its low nibble), and the bytes from 18 to kBcdSize must be zero.
  void CheckBcd(const AnsiString& place, const uint8_t* bcd) {
    if (bcd[0] != kBcdPrecision) {
      Report(place, "its BCD precision byte is " + to_string(bcd[0]) + ", not " +
                        to_string(kBcdPrecision));
    }
    for (int i = 2; i < 18; ++i) {
      if ((bcd[i] >> 4) > 9 || (bcd[i] & 0x0F) > 9) {
        Report(place, "its BCD digits are not decimal (byte " + to_string(i) + " is " +
                          Hex(bcd + i, 1) + ")");
        // Only the first byte with a non-decimal digit is reported.
        break;
      }
    }
    if (!AllZero(bcd + 18, kBcdSize - 18)) Report(place, "bytes 18..33 of its BCD value are not zero");
  }

  void CheckBlobReference(const AnsiString& place, const uint8_t* value) {
    const int32_t block = GetI32(value);
    if (block == 0 || blob_blocks_ < 0) return;  // no chain, or a BLOB file already reported
    if (block < 0 || block > blob_blocks_) {
      Report(place, "its BLOB reference is block " + to_string(block) + " but " +
                        (blob_blocks_ == 0 && !blob_file_ ? AnsiString("the table has no BLOB file")
                                                          : "the BLOB file has " +
                                                                to_string(blob_blocks_) +
                                                                " blocks"));
    }
  }

  bool IsLive(int32_t slot) const {
    // Bounds come first, so slot numbers read from index pages or records never index past
    // status_.
    return slot >= 1 && slot <= slot_count_ && status_[static_cast<size_t>(slot)] == kRecordLive;
  }

  void CheckFreeSlotChain() {
    std::vector<bool> on_chain(static_cast<size_t>(slot_count_) + 1, false);
    std::vector<uint8_t> record;
    // A head outside the file is reported with the header.
    const int32_t head = data_.NextFreeRecord();
    // An invalid head is reported with the header; starting at 0 skips the walk without a second
    // report.
    int32_t slot = head >= 1 && head <= slot_count_ ? head : 0;
    AnsiString from = "data header (NextFreeRecord)";
    while (slot != 0) {
      if (slot < 1 || slot > slot_count_) {
        Report(from, "the free-slot chain leads to " + to_string(slot) + ", outside the file");
        break;
      }
      // A cycle is caught the second time the walk reaches a slot, so the walk visits at most
      // slot_count_ slots.
      if (on_chain[static_cast<size_t>(slot)]) {
        Report(from, "the free-slot chain returns to record " + to_string(slot) + " (a cycle)");
        break;
      }
      on_chain[static_cast<size_t>(slot)] = true;
      if (status_[static_cast<size_t>(slot)] != kRecordDeleted) {
        Report("record " + to_string(slot), "is on the free-slot chain but not deleted");
      }
      // A slot that cannot be read was already reported by the record scan, so the walk just stops
      // there.
      if (!ReadRecord(slot, &record)) break;
      from = "record " + to_string(slot);
      // A deleted slot keeps the next free slot in its record-number field.
      slot = GetI32(record.data() + kRecordNumberOffset);
    }
    // Every deleted slot must be reached by the walk; one that is unreachable is reported even
    // when the walk stopped early.
    for (int32_t s = 1; s <= slot_count_; ++s) {
      if (status_[static_cast<size_t>(s)] == kRecordDeleted && !on_chain[static_cast<size_t>(s)]) {
        Report("record " + to_string(s), "is deleted but not on the free-slot chain");
      }
    }
  }

  // ---- Index header

  bool ValidPage(int32_t page) const { return page >= 0 && page <= page_count_; }

  void CheckIndexHeader() {
    const TIndexHeader& h = index_.Header();
    const size_t before = result_.ProblemCount;
    const int64_t size = index_.GetSize();
    const int64_t header = index_.HeaderSize();
    const int32_t page_size = index_.IOBlockSize();
    int64_t on_disk = 0;
    if (page_size <= 0 || size < header) {
      Report("index header", "the file is shorter than its header or has no page size");
    } else {
      if ((size - header) % page_size != 0) {
        Report("index file", "its length " + to_string(size) +
                                 " is not the header plus whole pages of " + to_string(page_size) +
                                 " bytes");
      }
      on_disk = (size - header) / page_size;
    }
    if (h.NextEndingPage - 1 != on_disk) {
      Report("index header", "NextEndingPage is " + to_string(h.NextEndingPage) +
                                 " but the file holds " + to_string(on_disk) + " pages");
    }
    // page_count_ is clamped like slot_count_, so every later page check stays within the file.
    page_count_ = static_cast<int32_t>(
        std::max<int64_t>(0, std::min<int64_t>(h.NextEndingPage - 1, on_disk)));
    if (!ValidPage(h.NextFreePage)) {
      Report("index header", "NextFreePage " + to_string(h.NextFreePage) + " is not a page");
    }
    for (int pos = 0; pos < static_cast<int>(kIndexDefinitionSlots); ++pos) {
      // Slots 0..IndexCount are in use, and so is the text index's slot, whatever the count.
      bool used = pos <= h.IndexCount || pos == kTextIndexPos;
      if (!used) {
        // Nothing reads these entries; a value there is damage that would surface once an
        // index takes the slot.
        if (h.RootPages[pos] != 0) {
          Report("index header", "the root entry of unused slot " + to_string(pos) + " is " +
                                     to_string(h.RootPages[pos]) + ", not 0");
        }
        if (h.DataRootPages[pos] != 0) {
          Report("index header", "the parameter root entry of unused slot " + to_string(pos) +
                                     " is " + to_string(h.DataRootPages[pos]) + ", not 0");
        }
        continue;
      }
      const TIndexDefinition& definition = *index_.GetIndexDefinition(pos);
      if (definition.NameOverlong) {
        Report(IndexPlace(pos, definition),
               "the length byte of a name in its definition exceeds " +
                   to_string(kIndexNameLength));
      }
      if (!ValidPage(h.RootPages[pos])) {
        Report("index header", "the root of " + IndexPlace(pos, definition) + ", page " +
                                   to_string(h.RootPages[pos]) + ", is not a page");
      }
      // Only the text index may have a parameter root, so for the other slots any nonzero entry is
      // reported, and the page range is checked only for entries that get this far.
      if (pos != kTextIndexPos && h.DataRootPages[pos] != 0) {
        Report("index header", "the parameter root entry of " + IndexPlace(pos, definition) +
                                   " is " + to_string(h.DataRootPages[pos]) +
                                   ", not 0: only the text index has parameters");
      } else if (!ValidPage(h.DataRootPages[pos])) {
        Report("index header", "the parameter root of position " + to_string(pos) + ", page " +
                                   to_string(h.DataRootPages[pos]) + ", is not a page");
      }
    }
    try {
      index_.CheckHeader();
    } catch (const EKuraEngineError& e) {
      // As with the data header, the general exception is added only when no specific problem was
      // found.
      if (result_.ProblemCount == before) Report("index header", e.what());
    }
  }

  bool ReadPage(int32_t page, std::vector<uint8_t>* raw) {
    raw->assign(static_cast<size_t>(index_.IOBlockSize()), 0);
    const int64_t offset =
        index_.HeaderSize() + static_cast<int64_t>(page - 1) * index_.IOBlockSize();
    return ReadUnit(table_, index_, offset, raw);
  }

  AnsiString OwnerName(int owner) const {
    if (owner == kParameterChain) return "the text-index parameter chain";
    if (owner == kFreeChain) return "the free-page chain";
    return IndexPlace(owner, *index_.GetIndexDefinition(owner));
  }

  // ---- Trees

  struct TLevelLink {
    // The walk is depth-first and goes left to right, so on each level the pages arrive in key
    // order, and each one must link to the page met last on that level.
    int32_t last_page = 0;   // the page met last on this level, in key order
    int32_t last_right = 0;  // its RightNumber
    std::vector<uint8_t> last_key;
  };

  struct TTree {
    int pos = 0;
    AnsiString place;
    const TIndexDefinition* definition = nullptr;
    TIndexKeyLayout layout;
    TPageParameters parameters;
    std::array<TLevelLink, kMaxIndexLevels> links;
    uint8_t leaf_level = 0;
    // Indexed by slot: the number of leaf entries that name the slot.
    std::vector<uint32_t> hits;  // keys per record slot
    // Keys built from the records that no entry has matched yet; entries erase them, and those
    // left over are reported.
    std::set<std::vector<uint8_t>> expected_words;  // text index: keys still to be met
    std::vector<uint16_t> text_fields;
  };

  void CheckIndex(int pos) {
    const TIndexDefinition& definition = *index_.GetIndexDefinition(pos);
    TTree tree;
    tree.pos = pos;
    tree.place = IndexPlace(pos, definition);
    tree.definition = &definition;
    const int32_t root = index_.GetRootPageNumber(pos);
    const bool text = pos == kTextIndexPos;
    // A text index with no fields and no root does not exist, so there is nothing to check.
    if (text && definition.KeyFieldCount == 0 && root == 0) return;
    const TRecordFormat format = data_.RecordFormat();
    TKeyLayoutError error = TIndexKeyLayout::Build(definition, static_cast<uint8_t>(pos), format,
                                                   &tree.layout);
    if (error.code != 0) {
      Report(tree.place, "its definition does not fit the table's fields (error " +
                             to_string(error.code) + ")");
      // When a tree cannot be walked, its pages stay unclaimed, so the lost-page report is turned
      // off.
      all_walked_ = false;
      return;
    }
    if (tree.layout.KeySize() != definition.KeySize) {
      Report(tree.place, "its key size is " + to_string(definition.KeySize) +
                             " but its key fields make " + to_string(tree.layout.KeySize()));
      all_walked_ = false;
      return;
    }
    tree.parameters = PageParametersOf(definition);
    tree.hits.assign(static_cast<size_t>(slot_count_) + 1, 0);
    if (text && fields_checked_) PrepareTextIndex(&tree);
    // An out-of-range root was reported with the header; it also leaves pages unclaimed.
    if (root < 0 || root > page_count_) {  // reported with the header
      all_walked_ = false;
      return;
    }
    if (root == 0) {
      if (!text && live_count_ > 0) {
        Report(tree.place, "is empty but the table has " + to_string(live_count_) +
                               " live records");
      }
    } else {
      int64_t keys = Visit(&tree, root, 1, nullptr, "index header");
      // The last page met on each level must end that level, so its RightNumber must be 0.
      for (size_t l = 0; l < tree.links.size(); ++l) {
        const TLevelLink& link = tree.links[l];
        if (link.last_page != 0 && link.last_right != 0) {
          Report(tree.place + ", " + PageText(link.last_page),
                 "its RightNumber is " + to_string(link.last_right) + " at the end of level " +
                     to_string(l + 1));
        }
      }
      // The key total is compared only when the whole tree was walked, which Visit signals by
      // returning a value of 0 or more.
      if (!text && keys >= 0 && keys != live_count_) {
        Report(tree.place, "holds " + to_string(keys) + " keys but the table has " +
                               to_string(live_count_) + " live records");
      }
    }
    // Text indexes have no one-key-per-record rule; their check is that every expected word was
    // met.
    if (text) {
      for (const std::vector<uint8_t>& key : tree.expected_words) {
        int32_t id = DecodeKeyRecordID(key.data() + kTextKeySuffixOffset);
        Report(tree.place, "the word '" + WordOf(key) + "' of the record with ID " +
                               to_string(id) + " has no key");
      }
      return;
    }
    for (int32_t slot = 1; slot <= slot_count_; ++slot) {
      uint32_t hits = tree.hits[static_cast<size_t>(slot)];
      // Every live record needs exactly one key in each non-text index.
      if (!IsLive(slot) || hits == 1) continue;
      Report("record " + to_string(slot), hits == 0 ? "has no key in the " + tree.place
                                                    : "has " + to_string(hits) + " keys in the " +
                                                          tree.place);
    }
  }

  static AnsiString WordOf(const std::vector<uint8_t>& key) {
    const char* word = reinterpret_cast<const char*>(key.data() + kTextKeyWordOffset);
    // strnlen keeps a word field without a terminating zero within its fixed length.
    return AnsiString(word, strnlen(word, kTextKeyWordLength));
  }

  // Returns the number of leaf entries below the page, or -1 when part of the subtree could not
  // be walked.
  int64_t Visit(TTree* tree, int32_t number, uint8_t level, const uint8_t* parent_key,
                const AnsiString& from) {
    const AnsiString place = tree->place + ", " + PageText(number);
    if (number < 1 || number > page_count_) {
      Report(from, "points to page " + to_string(number) + ", outside the index file");
      return -1;
    }
    // The page is claimed before it is read, so a second pointer to it is reported, and a loop in
    // the tree cannot recurse forever.
    int& owner = owners_[static_cast<size_t>(number)];
    if (owner != kNoOwner) {
      Report(from, "points to page " + to_string(number) + ", which is reached already from " +
                       OwnerName(owner));
      return -1;
    }
    owner = tree->pos;
    std::vector<uint8_t> raw;
    if (!ReadPage(number, &raw)) {
      Report(place, "cannot be read");
      all_walked_ = false;
      return -1;
    }
    TPageContents page(static_cast<size_t>(index_.BufferSize()));
    page.Initialize(tree->parameters);
    if (!page.Unpack(raw.data())) {
      Report(place, "is not a valid page of this index (type " + to_string(raw[0]) +
                        ", key count " + to_string(GetU16(raw.data() + 1)) + ")");
      all_walked_ = false;
      return -1;
    }
    const uint8_t type = page.PageType();
    // Level 1 must be a root page and deeper levels internal or external pages; a parameter page
    // is not followed at all.
    if (level == 1 ? type != ptRoot && type != ptRootExternal
                   : type != ptInternal && type != ptExternal) {
      Report(place, "has type " + to_string(type) + (level == 1 ? " as the root" : " below the root"));
      if (type == ptParameter) {
        all_walked_ = false;
        return -1;
      }
    }
    const bool leaf = page.IsExternal();
    const int count = page.NumberOfKeys();
    if (count == 0) Report(place, "holds no entries");
    if (leaf) {
      // The first leaf fixes the depth, and every later leaf must be on the same level.
      if (tree->leaf_level == 0) {
        tree->leaf_level = level;
      } else if (tree->leaf_level != level) {
        Report(place, "is a leaf on level " + to_string(level) + " but the first leaf is on level " +
                          to_string(tree->leaf_level));
      }
    }
    const uint16_t stored_size = GetU16(raw.data() + page_header_offsets::kCompressedSize);
    const uint32_t expected_size =
        leaf && tree->parameters.KeyCompressionType != icNone ? page.CompressedSize() : 0;
    if (stored_size != expected_size) {
      Report(place, "its CompressedSize is " + to_string(stored_size) + " but its entries take " +
                        to_string(expected_size));
    }

    TLevelLink& link = tree->links[level - 1];
    // The first page on a level must have LeftNumber 0, since last_page starts at 0.
    if (page.LeftNumber() != link.last_page) {
      Report(place, "its LeftNumber is " + to_string(page.LeftNumber()) +
                        " but the page before it on level " + to_string(level) + " is " +
                        to_string(link.last_page));
    }
    if (link.last_page != 0 && link.last_right != number) {
      Report(tree->place + ", " + PageText(link.last_page),
             "its RightNumber is " + to_string(link.last_right) + " but the page after it on level " +
                 to_string(level) + " is " + to_string(number));
    }
    // A parent's entry holds a copy of its child's first key, so the two must match byte for byte.
    if (parent_key != nullptr && count > 0 &&
        std::memcmp(page.GetKey(1), parent_key, tree->parameters.KeySize) != 0) {
      Report(place, "its first key " + Hex(page.GetKey(1), page.KeySize()) +
                        " differs from its entry in " + from);
    }
    const size_t key_size = tree->parameters.KeySize;
    for (int k = 1; k <= count; ++k) {
      const uint8_t* key = page.GetKey(k);
      const uint8_t* before = k > 1 ? page.GetKey(k - 1)
                                    : (link.last_key.empty() ? nullptr : link.last_key.data());
      // Keys must rise strictly, both within the page and across the boundary with the last key of
      // the previous page on the same level.
      if (before != nullptr && tree->layout.CompareKeys(before, key, key_size) >= 0) {
        Report(place + ", entry " + to_string(k),
               k > 1 ? "its key is not above the key before it"
                     : "its key is not above the last key of the page before it");
      }
    }
    // The link is updated before the children are visited, so the next page on this level is
    // compared with this page.
    link.last_page = number;
    link.last_right = page.RightNumber();
    if (count > 0) link.last_key.assign(page.GetKey(count), page.GetKey(count) + key_size);

    if (leaf) {
      for (int k = 1; k <= count; ++k) CheckLeafEntry(tree, page, k, place);
      return count;
    }
    // The depth limit also bounds links, which has one entry per level.
    if (level >= kMaxIndexLevels) {
      Report(place, "has children below level " + to_string(kMaxIndexLevels) +
                        ", deeper than an index may be");
      return -1;
    }
    int64_t total = 0;
    bool known = true;
    for (int k = 1; k <= count; ++k) {
      const AnsiString entry = place + ", entry " + to_string(k);
      int64_t below = Visit(tree, page.GetRecordNumber(k), static_cast<uint8_t>(level + 1),
                            page.GetKey(k), entry);
      if (below < 0) {
        known = false;
        continue;
      }
      total += below;
      // Without NoKeyStatistics, each internal entry must store the number of leaf keys below it.
      if (!tree->parameters.NoKeyStatistics && page.GetLowerKeyCount(k) != below) {
        Report(entry, "its lower key count is " + to_string(page.GetLowerKeyCount(k)) +
                          " but its subtree holds " + to_string(below) + " keys");
      }
    }
    // One subtree that could not be walked makes the total unknown, and the unknown state
    // propagates up to CheckIndex.
    return known ? total : -1;
  }

  void CheckLeafEntry(TTree* tree, const TPageContents& page, int k, const AnsiString& place) {
    const AnsiString entry = place + ", entry " + to_string(k);
    const int32_t slot = page.GetRecordNumber(k);
    if (slot < 1 || slot > slot_count_) {
      Report(entry, "refers to record " + to_string(slot) + ", outside the data file");
      return;
    }
    // Entries that name a slot outside the file or a slot that is not live do not count as hits.
    if (!IsLive(slot)) {
      Report(entry, "refers to record " + to_string(slot) + ", which is not live");
      return;
    }
    ++tree->hits[static_cast<size_t>(slot)];
    std::vector<uint8_t> record;
    // The record is read again for each entry, because the scan kept only its status byte.
    if (!fields_checked_ || !ReadRecord(slot, &record)) return;  // (a failed read is reported)
    const uint8_t* key = page.GetKey(k);
    const size_t key_size = tree->parameters.KeySize;
    if (tree->pos == kTextIndexPos) {
      CheckTextEntry(tree, key, record, slot, entry);
      return;
    }
    std::vector<uint8_t> built(key_size, 0);
    // The key is rebuilt from the record with the index's layout and must match the stored key
    // exactly.
    tree->layout.GetKeyValues(record.data(), built.data());
    if (std::memcmp(built.data(), key, key_size) != 0) {
      Report(entry, "its key " + Hex(key, key_size) + " is not the key of record " +
                        to_string(slot) + ", " + Hex(built.data(), key_size));
    }
  }

  // ---- The text index

  void PrepareTextIndex(TTree* tree) {
    const TIndexDefinition& d = *tree->definition;
    for (int i = 0; i < d.KeyFieldCount; ++i) tree->text_fields.push_back(d.KeyFields[i]);
    TTextIndexParams params;
    try {
      // When the parameter read reports a change, nothing is held, so the default parameters are
      // used in its place.
      if (index_.ReadTextIndexParams(&params) == TReadResult::Changed) {
        params = DefaultTextIndexParams();
      }
    } catch (const EKuraEngineError& e) {
      Report("text-index parameters", e.what());
      params = DefaultTextIndexParams();
    }
    // The words a string field's value gives; memo fields live in the BLOB file, which is not
    // read here, so only their entries' records are checked.
    std::vector<uint8_t> record;
    for (int32_t slot = 1; slot <= slot_count_; ++slot) {
      if (!IsLive(slot) || !ReadRecord(slot, &record)) continue;
      const int32_t id = GetI32(record.data() + kRecordIDOffset);
      for (uint16_t field_num : tree->text_fields) {
        const TFieldDefinition* field = data_.GetFieldDefinitionByPos(field_num);
        // Only non-null string fields are split; a missing field definition or any other type adds
        // no expected words.
        if (field == nullptr || field->DataType != dtString || record[field->Offset] == 0) continue;
        const char* value = reinterpret_cast<const char*>(record.data() + field->Offset + 1);
        std::string_view text(value, strnlen(value, field->DataSize));
        for (const AnsiString& word : SplitTextIndexWords(text, params, data_.LocaleID())) {
          std::vector<uint8_t> key(kTextIndexKeySize, 0);
          BuildTextIndexKey(field_num, word, id, data_.LocaleID(), key.data());
          tree->expected_words.insert(std::move(key));
        }
      }
    }
  }

  void CheckTextEntry(TTree* tree, const uint8_t* key, const std::vector<uint8_t>& record,
                      int32_t slot, const AnsiString& entry) {
    // The field number is stored high byte first: the bytes 0x00 0x03 give field 3.
    const uint16_t field_num = static_cast<uint16_t>(key[kTextKeyFieldOffset] << 8 |
                                                     key[kTextKeyFieldOffset + 1]);
    const int32_t id = GetI32(record.data() + kRecordIDOffset);
    if (DecodeKeyRecordID(key + kTextKeySuffixOffset) != id) {
      Report(entry, "its record ID is not the ID of record " + to_string(slot));
      return;
    }
    if (std::find(tree->text_fields.begin(), tree->text_fields.end(), field_num) ==
        tree->text_fields.end()) {
      Report(entry, "names field " + to_string(field_num) + ", which is not text-indexed");
      return;
    }
    const TFieldDefinition* field = data_.GetFieldDefinitionByPos(field_num);
    // Entries for fields that are not strings pass without a word check, since no expected keys
    // were built for them.
    if (field == nullptr || field->DataType != dtString) return;
    std::vector<uint8_t> bytes(key, key + kTextIndexKeySize);
    // Erasing marks the word as met, so a word stored twice for the same record fails its second
    // erase.
    if (tree->expected_words.erase(bytes) == 0) {
      Report(entry, "the word '" + WordOf(bytes) + "' is not a word of field " +
                        to_string(field_num) + " of record " + to_string(slot));
    }
  }

  // ---- Page chains

  // Walks a chain of pages linked through RightNumber, claiming each for `owner`.
  void WalkChain(int32_t head, int owner, const AnsiString& from_header) {
    AnsiString from = from_header;
    const AnsiString name = owner == kFreeChain ? "free-page chain" : "text-index parameter chain";
    std::vector<uint8_t> raw;
    for (int32_t page = head; page != 0;) {
      if (page < 1 || page > page_count_) {
        Report(from, "the " + name + " leads to page " + to_string(page) + ", outside the file");
        return;
      }
      // Pages are claimed in the same owners_ table as the trees: reaching its own claim again is
      // a cycle, and any other claim is a page shared with a tree or the other chain.
      int& claimed = owners_[static_cast<size_t>(page)];
      if (claimed == owner) {
        Report(from, "the " + name + " returns to page " + to_string(page) + " (a cycle)");
        return;
      }
      if (claimed != kNoOwner) {
        Report(PageText(page), "is on the " + name + " but belongs to " + OwnerName(claimed));
        return;
      }
      claimed = owner;
      if (!ReadPage(page, &raw)) {
        Report(PageText(page), "cannot be read");
        return;
      }
      const uint8_t type = raw[page_header_offsets::kPageType];
      const uint16_t keys = GetU16(raw.data() + page_header_offsets::kNumberOfKeys);
      if (owner == kParameterChain && type != ptParameter) {
        Report(PageText(page), "is on the " + name + " but has type " + to_string(type));
      }
      // A free page may still carry a parameter type; any other free page must hold no keys.
      if (owner == kFreeChain && type != ptParameter && keys != 0) {
        Report(PageText(page), "is on the free-page chain but holds " + to_string(keys) + " keys");
      }
      from = PageText(page);
      // The chain continues through each page's RightNumber, and 0 ends it.
      page = GetI32(raw.data() + page_header_offsets::kRightNumber);
    }
  }

  void CheckParameterChain() {
    int32_t head = index_.GetDataRootPageNumber(kTextIndexPos);
    // A head of 0 is valid but ends the walk at once; an invalid head was reported with the
    // header.
    if (ValidPage(head)) WalkChain(head, kParameterChain, "index header (text-index parameters)");
  }

  void CheckFreePageChain() {
    int32_t head = index_.Header().NextFreePage;
    if (ValidPage(head)) WalkChain(head, kFreeChain, "index header (NextFreePage)");
  }

  void CheckLostPages() {
    // Pages below a subtree that could not be walked would all look lost.
    if (!all_walked_) return;
    for (int32_t page = 1; page <= page_count_; ++page) {
      // Run only when every tree was walked completely, so each unclaimed page is really in no
      // index and on no chain.
      if (owners_[static_cast<size_t>(page)] == kNoOwner) {
        Report(PageText(page), "is in no index and not on the free-page chain");
      }
    }
  }

  TDataTable& table_;
  TDataFile& data_;
  TIndexFile& index_;
  TTableCheckResult result_;
  int32_t slot_count_ = 0;
  int32_t live_count_ = 0;
  int32_t page_count_ = 0;
  bool fields_checked_ = true;
  // blob_blocks_ also bounds the references that CollectBlobStart accepts as chain starts.
  int32_t blob_blocks_ = 0;  // blocks of the BLOB file; -1 when its header is not usable
  bool blob_file_ = false;
  bool blob_readable_ = false;
  int32_t blob_free_head_ = 0;
  // Cleared by any reference outside the BLOB file, which turns off the lost-block report.
  bool blob_references_complete_ = true;
  std::vector<TBlobChainStart> blob_starts_;
  std::unique_ptr<TEngineFile> blob_engine_file_;
  bool all_walked_ = true;  // every page of every tree was claimed by the walk
  std::vector<uint8_t> status_;  // per slot: its status byte, 0xFF when unread
  std::vector<int> owners_;      // per page: the index position, chain or kNoOwner
};

}  // namespace

TTableCheckResult CheckTable(TDataTable* Table) {
  // The read lock is held for the whole check, so the files are read in one consistent state.
  TScopedReadLock<TDataTable> lock(Table);
  return TChecker(Table).Run();
}

}  // namespace kura
