// TDataCursor::TBlobWrites: the BLOB values of one record write (append, modify, delete).
//
// A write runs in two phases, so that nothing changes before every check passed:
//   Plan (before the first change): decides per BLOB field what the stored record gets. Fields
//     with an open handle of this cursor bring their values; every chain that will be written is
//     walked and checked (blob_chain.h) and every value compressed. Fields without a handle take
//     the stored slot's block, signature and flag, never the caller's bytes, so that a record
//     image can never point a record at another record's chain.
//   Write (after the first change): gives each written value a new signature from the data
//     header's counter, writes its chain in the cache and fills the record's BLOB fields.
// Settle, after the write-back, hands the new chains and signatures to the open buffers.
//
// Append: the slot's previous chains (a reused deleted slot) are taken over and rewritten;
//   a field with a null flag set but no handle is refused (KURA_INVALIDBLOBHANDLE), since its
//   value is nowhere to be read. A damaged chain of the deleted slot is left behind, never
//   written into.
// Modify: a handle whose chain or signature is no longer the stored one was read before another
//   program (or cursor) changed the value: KURA_KEYORRECDELETED. Clean buffers and private
//   copies are not written.
// Delete: every value with a chain becomes empty; the chains stay with the slot.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text_index_upkeep.h"

namespace kura {

class TDataCursor::TBlobWrites {
 public:
  enum class TKind { Append, Modify, Delete };

  explicit TBlobWrites(TDataCursor* Cursor) : FCursor(Cursor) {}

  // `Image`: the caller's record (append, modify; ignored for delete). `Stored`: the slot's
  // current contents (modify, delete) or, for an append into a deleted slot, its old contents;
  // null for a new slot.
  void Plan(TKind Kind, const uint8_t* Image, const uint8_t* Stored);
  void Write(uint8_t* Record);
  void Settle(int32_t RecordNumber);
  // Whether Write changes the BLOB file.
  bool ChangesFile() const;

  // The record's BLOB fields as planned before the write (flag, chain and signature as they
  // stand), for the validity checks.
  void Preview(uint8_t* Record) const;

  // The texts of the text-indexed memo fields before and after the write, by field position
  // (values as the index reads them: uncompressed).
  const TMemoTexts& OldMemoTexts() const { return FOldMemos; }
  const TMemoTexts& NewMemoTexts() const { return FNewMemos; }

 private:
  struct TFieldWrite {
    const TFieldDefinition* Field = nullptr;
    TBlobBuffer* Buffer = nullptr;
    int32_t Block = 0;
    int32_t Signature = 0;
    uint8_t Flag = 0;
    bool Write = false;
    int64_t Size = 0;                 // uncompressed
    std::vector<uint8_t> Stored;      // the bytes the chain gets
    std::vector<int32_t> Chain;       // the existing chain, checked
  };

  // The uncompressed value a stored chain holds (for the text index).
  AnsiString StoredText(const TFieldDefinition& Field, int32_t Block, int32_t Signature);

  TDataCursor* FCursor;
  std::vector<TFieldWrite> FFields;
  TMemoTexts FOldMemos;
  TMemoTexts FNewMemos;
};

}  // namespace kura
