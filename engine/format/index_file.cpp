/*
 * Keeps an index file's header and definition slots in memory, checks them against the attached
 * data file, and adds page allocation, the free-page chain and the text index's parameter chain on
 * top of the TBufferedFile page cache. SetDataFile must come before CreateFile or OpenFile,
 * because both check the page size the data file supplies. OpenFile reads the header, checks
 * version, signature and IndexCount, and only then reads the definitions and sets up buffers.
 * Header and definitions have separate dirty flags: setters mark them, and WriteHeader and
 * WriteIndexDefinitions encode them, encrypt them when the table is encrypted, and write them at
 * fixed offsets. Page numbers taken from disk pass ValidPageNumber before use, and chains are
 * walked with a visited list, so a loop raises an error.
 */
#include "engine/format/index_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/io/data_engine.h"
#include "engine/io/error_codes.h"
#include "engine/format/data_file.h"
#include "engine/format/index_key.h"
#include "engine/format/index_page.h"
#include "engine/format/text_index_params.h"
#include "engine/base/md5.h"
#include "platform/ansi_text.h"

namespace kura {

namespace {

// Bounds enforced by CheckPageSize; every size GetMaxPageSize returns (4096, 8192, 16384) lies
// inside them.
constexpr int32_t kMinIndexPageSize = 1024;
constexpr int32_t kMaxIndexPageSize = 16384;
// Only used in error reports for slot 0, which itself stores no name because AddPrimaryIndex
// clears it.
constexpr const char* kPrimaryIndexName = "Primary";

// Turns a digest into the header's byte array so that OpenFile can compare signatures with a plain
// inequality.
TDigestBytes DigestBytes(const TMD5Digest& digest) {
  TDigestBytes bytes;
  digest.ToBytes(bytes.data());
  return bytes;
}

// Compares names without regard to case by upper-casing both with the platform's ANSI rules, so
// "Orders" and "ORDERS" count as the same index name in every uniqueness check.
bool SameName(const std::string& a, const std::string& b) {
  return platform::AnsiUpperCase(a) == platform::AnsiUpperCase(b);
}

// The first character a field or index name may start with.
bool ValidNameStart(const std::string& name) {
  // The empty check runs first, so name[0] is never read from an empty string; the cast keeps
  // bytes above 127 from turning negative.
  return !name.empty() && IsValidFieldNameStart(static_cast<uint8_t>(name[0]));
}

}  // namespace

TIndexFile::TIndexFile(TBufferedFileOwner* owner) : TBufferedFile(owner) {}

TIndexFile::~TIndexFile() = default;

// Starts from the file's own error context and adds the index and field names; the function is
// noreturn, so callers treat the call as the end of their path.
[[noreturn]] void TIndexFile::RaiseIndexError(uint16_t code, const std::string& index_name,
                                              const std::string& field_name) const {
  TErrorContext context = ErrorContext();
  context.index_name = index_name;
  context.field_name = field_name;
  FDataEngine->RaiseError(code, context);
}

void TIndexFile::RaiseCorrupt() const { RaiseIndexError(KURA_INDEXCORRUPT); }

// Resets the header and every definition slot to defaults after the base file is created or
// opened, so nothing from an earlier file carries over.
void TIndexFile::ResetState() {
  FHeader = TIndexHeader();
  FDefinitions.fill(TIndexDefinition());
  FDefinitionsAreDirty = false;
}

// The page size sizes every page buffer and read window, so a value outside the format's range
// is refused before any page is touched.
void TIndexFile::CheckPageSize() const {
  // Without a data file the size is 0, which fails the lower bound, so a data file that was never
  // attached is caught here too.
  int32_t size = FDataFile != nullptr ? FDataFile->IndexPageSize() : 0;
  if (size < kMinIndexPageSize || size > kMaxIndexPageSize) RaiseIndexError(KURA_HEADERCORRUPT);
}

// --- Opening, creating, closing ----------------------------------------------------------------

void TIndexFile::CreateFile() {
  // Runs before TBufferedFile::CreateFile, so a bad page size is refused before the base file is
  // created.
  CheckPageSize();
  TBufferedFile::CreateFile();
  ResetState();
  FHeader.VersionNum = kIndexFileVersion;
  // A new file gets the engine's current signature; OpenFile accepts this one or the standard
  // signature.
  FHeader.FileSignature = DigestBytes(FDataEngine->SignatureDigest());
  // Pages are numbered from 1, so NextEndingPage 1 means no pages yet and IOBlocksUsed returns 0.
  FHeader.NextEndingPage = 1;
  FHeader.IsDirty = true;
  InitializeBuffers();
}

void TIndexFile::OpenFile() {
  CheckPageSize();
  TBufferedFile::OpenFile();
  ResetState();
  ReadHeader();
  if (FHeader.VersionNum != kIndexFileVersion) {
    // Versions below 7 are reported as old; any other mismatch, including a newer version, is
    // reported as a bad signature.
    RaiseIndexError(FHeader.VersionNum < 7 ? KURA_OLDVERSION : KURA_BADSIGNATURE);
  }
  if (FHeader.FileSignature != DigestBytes(FDataEngine->SignatureDigest()) &&
      FHeader.FileSignature != DigestBytes(TDataEngine::StandardSignatureDigest())) {
    RaiseIndexError(KURA_BADSIGNATURE);
  }
  // Refused before the definitions are read, although ReadIndexDefinitions also clamps the count
  // it decodes.
  if (FHeader.IndexCount > kMaxSecondaryIndexes) RaiseIndexError(KURA_HEADERCORRUPT);
  ReadIndexDefinitions();
  InitializeBuffers();
}

void TIndexFile::CloseFile() {
  // Only the definitions are cleared here; the header keeps its values until the next ResetState.
  FDefinitions.fill(TIndexDefinition());
  FDefinitionsAreDirty = false;
  TBufferedFile::CloseFile();
}

// --- The header --------------------------------------------------------------------------------

void TIndexFile::ReadHeader() {
  uint8_t bytes[kIndexHeaderSize];
  // The header is a fixed-size block at offset 0 and is decrypted as a whole before decoding.
  ReadAt(0, bytes, kIndexHeaderSize);
  if (Encrypted()) FDataTable->Decrypt(bytes, kIndexHeaderSize);
  FHeader = TIndexHeader::Decode(bytes);
  // A header just read matches the disk, so it starts out clean.
  FHeader.IsDirty = false;
}

bool TIndexFile::WriteHeader(bool ForceHeader) {
  // If the header is clean and the write is not forced, nothing is written and false tells the
  // caller so.
  if (!ForceHeader && !FHeader.IsDirty) return false;
  // Every write advances the stamp, so CheckForChanges can tell that the stamp on disk differs
  // from the one held in memory.
  FHeader.UpdateStamp = NextCounterValue(FHeader.UpdateStamp);
  uint8_t bytes[kIndexHeaderSize];
  FHeader.Encode(bytes);  // with the modified flag as it stands
  if (Encrypted()) FDataTable->Encrypt(bytes, kIndexHeaderSize);
  WriteAt(0, bytes, kIndexHeaderSize);
  FDataTable->MarkWrittenTo();
  FHeader.IsDirty = false;
  return true;
}

// Advances the stamp and marks the header dirty without writing it; the next WriteHeader advances
// the stamp once more.
void TIndexFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextCounterValue(FHeader.UpdateStamp);
  FHeader.IsDirty = true;
  FDataTable->MarkWrittenTo();
}

// Resets the page counters, the free chain and every root, so all existing pages count as gone;
// IndexCount and the definition slots are not touched here.
void TIndexFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = kIndexFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
  FHeader.IsDirty = true;
}

bool TIndexFile::CheckForChanges() {
  int32_t stamp = FHeader.UpdateStamp;
  // The header on disk replaces the one in memory, so any header change not yet written is lost;
  // the result is true when the stamps differ.
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

// Encodes the in-memory header, including changes not yet written.
void TIndexFile::GetHeader(uint8_t Header[kIndexHeaderSize]) const { FHeader.Encode(Header); }

void TIndexFile::SetIndexCount(uint8_t Value) {
  // Setting the same value leaves the dirty flag as it is.
  if (FHeader.IndexCount == Value) return;
  FHeader.IndexCount = Value;
  MarkHeaderDirty();
}

bool TIndexFile::ValidPageNumber(int32_t page) const {
  // Page 0 means "none" and is always accepted; any other page must lie in 1..NextEndingPage-1.
  // With NextEndingPage 5, pages 1 to 4 pass; with NextEndingPage 1, only 0 passes.
  return page == 0 || (FHeader.NextEndingPage > 1 && page >= 1 && page < FHeader.NextEndingPage);
}

void TIndexFile::CheckHeader() {
  // fail raises and never returns, so each later check can rely on the earlier ones. The file must
  // hold at least the header plus every used page: with NextEndingPage 5 and 4096-byte pages, that
  // is HeaderSize() + 4 × 4096 bytes.
  auto fail = [this] { RaiseIndexError(KURA_HEADERCORRUPT); };
  // The page count must be one the file holds (a longer file is harmless).
  if (FHeader.NextEndingPage < 1 ||
      GetSize() < HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize()) {
    fail();
  }
  if (!ValidPageNumber(FHeader.NextFreePage)) fail();
  // Checked before key_fields, which looks up fields through the data file.
  if (FDataFile == nullptr) fail();
  // Used to require that three keys of the computed size fit in one page's data area.
  const int64_t buffer_size = BufferSize();

  // The key fields of a slot, walked up to the first 0 entry: every later entry must be 0 too,
  // and the non-zero entries must be exactly the declared key fields.
  auto key_fields = [&](const TIndexDefinition& d, bool text_index) {
    // Counts the leading non-zero field positions, since a zero ends the list. KeyFields {3,5,0,…}
    // with KeyFieldCount 2 passes; {3,0,5,…} fails because a non-zero entry follows the zero.
    size_t used = 0;
    while (used < kMaxKeyFields && d.KeyFields[used] != 0) ++used;
    for (size_t i = used; i < kMaxKeyFields; ++i) {
      if (d.KeyFields[i] != 0) fail();
    }
    if (used != d.KeyFieldCount) fail();
    uint32_t total = 0;
    for (size_t i = 0; i < used; ++i) {
      const TFieldDefinition* field = FDataFile->GetFieldDefinitionByPos(d.KeyFields[i]);
      if (field == nullptr) fail();
      // Text-index keys may only be string or memo fields; every other index accepts any type
      // except BLOB.
      if (text_index) {
        bool memo = field->DataType == dtBlob && field->SubType == fsMemo;
        if (field->DataType != dtString && !memo) fail();
      } else if (field->DataType == dtBlob) {
        fail();
      }
      // Each field adds its value size plus one byte. For example, fields of sizes 10 and 20 give
      // a total of 32.
      total += KeyValueSize(*field) + 1u;
    }
    return total;
  };

  // Covers slot 0 and the secondary slots 1..IndexCount; the text slot is checked separately
  // below.
  for (int j = 0; j <= FHeader.IndexCount; ++j) {
    const TIndexDefinition& d = FDefinitions[j];
    if (d.NameOverlong) fail();
    if (j > 0) {
      // A secondary name must start validly, fit the stored length, and differ, ignoring case,
      // from every other secondary name.
      if (!ValidNameStart(d.IndexName) || d.IndexName.size() > kIndexNameLength) fail();
      for (int k = 1; k <= FHeader.IndexCount; ++k) {
        if (k != j && SameName(FDefinitions[k].IndexName, d.IndexName)) fail();
      }
    } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
      fail();
    }
    if (d.KeyFieldCount < 1 || d.KeyFieldCount > kMaxKeyFields) fail();
    uint32_t total = key_fields(d, false);
    // For example, a key total of 40 bytes needs a buffer size of at least 120.
    if (total < 1 || total > kMaxKeySize || static_cast<int64_t>(total) * 3 > buffer_size) fail();
    // Pages are unpacked with the stored key size: it must be the size the fields give.
    if (d.KeySize != total + (d.KeyUnique ? 0 : kRecordIDSuffixSize)) fail();
    if (!ValidPageNumber(FHeader.RootPages[j]) || !ValidPageNumber(FHeader.DataRootPages[j])) {
      fail();
    }
  }

  // The text slot is checked even when there are no secondary indexes: fixed name, fixed key size,
  // full key compression and no statistics.
  const TIndexDefinition& text = FDefinitions[kTextIndexPos];
  if (text.NameOverlong) fail();
  if (!SameName(text.IndexName, kTextIndexName) || text.KeySize != kTextIndexKeySize ||
      text.KeyCompressionType != icFull || !text.NoKeyStatistics) {
    fail();
  }
  // The returned size is not used; only the rules on field types and terminators apply to the text
  // index.
  key_fields(text, true);
  if (!ValidPageNumber(FHeader.RootPages[kTextIndexPos]) ||
      !ValidPageNumber(FHeader.DataRootPages[kTextIndexPos])) {
    fail();
  }
}

// --- Block parameters --------------------------------------------------------------------------

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(this); }

int32_t TIndexFile::IOBlockSize() const {
  // Returns 0 when no data file is attached, and BufferSize then clamps to 0.
  return FDataFile != nullptr ? FDataFile->IndexPageSize() : 0;
}

int32_t TIndexFile::BufferSize() const {
  // The data area is the page minus its page header, never less than 0.
  return std::max<int32_t>(IOBlockSize() - static_cast<int32_t>(kPageHeaderSize), 0);
}

void TIndexFile::CheckFileLimits() {
  // Compares the whole file size with the engine's maximum.
  if (GetFileSize() > FDataEngine->MaximumFileSize()) RaiseIndexError(KURA_TABLEFULL);
}

void TIndexFile::IncBlocksUsed() {
  // A page has been added past the end; the header is marked dirty so that the new count gets
  // written.
  ++FHeader.NextEndingPage;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetMaxBufferCount() const {
  int32_t maximum_count = FDataEngine->MaxIndexBufferCount();
  // The memory budget is divided by the data area plus 64, then capped at the engine's maximum
  // count and raised to at least 1. A budget of 1048576 with a 4064-byte area gives 1048576 / 4128
  // = 254 buffers.
  int32_t count =
      BufferSize() == 0 ? maximum_count : FDataEngine->MaxIndexBufferSize() / (BufferSize() + 64);
  return std::max(std::min(count, maximum_count), 1);
}

TReadResult TIndexFile::GetPage(int32_t DefinitionPos, int32_t PageNum, TPage** Page) {
  TBuffer* buffer = nullptr;
  TReadResult got = GetBuffer(DefinitionPos, PageNum, &buffer);
  *Page = static_cast<TPage*>(buffer);
  return got;
}

void TIndexFile::PutPage(TPage* Page) { PutBuffer(Page); }

// --- Free pages --------------------------------------------------------------------------------

TReadResult TIndexFile::AllocatePage(int32_t DefinitionPos, THeldPage* Page) {
  // Releases whatever Page held first, so nothing stays held if this returns early or raises.
  Page->Release();
  const int32_t number = GetNextFreePageNumber();
  // Must be decided before the read: a page taken from the chain carries the next free page in its
  // right link, while a page past the end does not.
  const bool from_chain = FHeader.NextFreePage != 0;
  THeldPage page(this);
  if (GetPage(DefinitionPos, number, page.Receive()) == TReadResult::Changed) {
    return TReadResult::Changed;
  }
  if (from_chain) {
    int32_t next = page->RightNumber();
    // A link to the page itself or outside the file means the chain is damaged; raising here stops
    // the same page from being handed out twice.
    if (next == number || !ValidPageNumber(next)) RaiseCorrupt();
    SetNextFreePageNumber(next);
  }
  // Initialised only after its right link has been read.
  page->Initialize(DefinitionPos);
  page->SetDirty(true);
  *Page = std::move(page);
  return TReadResult::Done;
}

void TIndexFile::ReleasePage(TPage* Page) {
  // Pushes the page onto the front of the free chain. With a chain 7→3, releasing 9 gives 9→7→3.
  Page->SetRightNumber(FHeader.NextFreePage);
  Page->ClearKeys();
  SetNextFreePageNumber(Page->Number());
}

// --- Text-index parameters ---------------------------------------------------------------------

TReadResult TIndexFile::ReadTextIndexParams(TTextIndexParams* Params) {
  // A data root of 0 means no parameters have been written, so the defaults are returned.
  int32_t number = FHeader.DataRootPages[kTextIndexPos];
  if (number == 0) {
    *Params = DefaultTextIndexParams();
    return TReadResult::Done;
  }
  // The chain is copied page by page as the stream asks for it; a page visited twice or more
  // pages than the file has mean a damaged chain.
  std::vector<std::vector<uint8_t>> areas;
  std::vector<int32_t> visited;
  bool changed = false;
  // area(i) reads pages until i+1 areas exist. It returns nullptr when the chain ends or the cache
  // reports a change, which lets the unpacker stop.
  auto area = [&](size_t index) -> const uint8_t* {
    while (areas.size() <= index) {
      if (changed || number == 0) return nullptr;
      if (!ValidPageNumber(number) ||
          std::find(visited.begin(), visited.end(), number) != visited.end()) {
        RaiseCorrupt();
      }
      visited.push_back(number);
      THeldPage page(this);
      if (GetPage(kTextIndexPos, number, page.Receive()) == TReadResult::Changed) {
        changed = true;
        return nullptr;
      }
      const TPage* read = page.get();
      if (read->PageType() != ptParameter) RaiseCorrupt();
      areas.emplace_back(read->RawData(), read->RawData() + read->RawSize());
      // Zero-pads each copy to the full data area, so the unpacker always sees areas of BufferSize
      // bytes.
      areas.back().resize(static_cast<size_t>(BufferSize()), 0);
      number = read->RightNumber();
    }
    return areas[index].data();
  };
  TTextIndexParams params;
  bool ok = UnpackTextIndexParams(static_cast<size_t>(BufferSize()), area, &params);
  // Checked before ok: a failure caused by a change must send the caller back to start over, not
  // be reported as corruption.
  if (changed) return TReadResult::Changed;
  if (!ok) RaiseCorrupt();
  *Params = std::move(params);
  return TReadResult::Done;
}

TReadResult TIndexFile::WriteTextIndexParams(const TTextIndexParams& Params) {
  std::vector<std::vector<uint8_t>> areas;
  // Packs the stream into areas of one page's data area each; false means a value cannot fit.
  if (!PackTextIndexParams(Params, static_cast<size_t>(BufferSize()), &areas)) {
    RaiseIndexError(KURA_INDEXLIMIT, kTextIndexName);
  }
  THeldPage previous(this);
  std::vector<int32_t> visited;
  for (size_t i = 0; i < areas.size(); ++i) {
    // The first area goes to the chain's head and each later area follows the previous page's
    // right link, so existing pages are reused in order.
    int32_t number = i == 0 ? FHeader.DataRootPages[kTextIndexPos] : previous->RightNumber();
    THeldPage page(this);
    if (number != 0) {
      if (!ValidPageNumber(number) ||
          std::find(visited.begin(), visited.end(), number) != visited.end()) {
        RaiseCorrupt();
      }
      if (GetPage(kTextIndexPos, number, page.Receive()) == TReadResult::Changed) {
        return TReadResult::Changed;
      }
      if (page->PageType() != ptParameter) RaiseCorrupt();
    } else {
      // When the chain runs out, a new page is allocated and linked from the data root or from the
      // previous page.
      if (AllocatePage(kTextIndexPos, &page) == TReadResult::Changed) return TReadResult::Changed;
      page->SetPageType(ptParameter);
      page->SetRightNumber(0);
      if (i == 0) {
        SetDataRootPageNumber(kTextIndexPos, page->Number());
      } else {
        previous->SetRightNumber(page->Number());
      }
    }
    visited.push_back(page->Number());
    page->AllocateBuffer();
    // The min stops the copy from writing past the page's data area.
    std::memcpy(page->RawData(), areas[i].data(), std::min(areas[i].size(), page->RawSize()));
    previous = std::move(page);
  }
  return TReadResult::Done;
}

// --- Roots and the free chain ------------------------------------------------------------------

int32_t TIndexFile::GetRootPageNumber(int32_t IndexPos) const {
  // Positions outside 0..31 return 0, the same as having no root.
  return IndexPos >= 0 && IndexPos < 32 ? FHeader.RootPages[IndexPos] : 0;
}

void TIndexFile::SetRootPageNumber(int32_t IndexPos, int32_t Value) {
  if (IndexPos < 0 || IndexPos >= 32 || FHeader.RootPages[IndexPos] == Value) return;
  FHeader.RootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetDataRootPageNumber(int32_t IndexPos) const {
  return IndexPos >= 0 && IndexPos < 32 ? FHeader.DataRootPages[IndexPos] : 0;
}

void TIndexFile::SetDataRootPageNumber(int32_t IndexPos, int32_t Value) {
  if (IndexPos < 0 || IndexPos >= 32 || FHeader.DataRootPages[IndexPos] == Value) return;
  FHeader.DataRootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetNextFreePageNumber() const {
  // The head of the free chain is used first; only when the chain is empty does allocation go past
  // the end.
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t Value) {
  if (FHeader.NextFreePage == Value) return;
  FHeader.NextFreePage = Value;
  MarkHeaderDirty();
}

// --- Definitions -------------------------------------------------------------------------------

const TIndexDefinition* TIndexFile::GetIndexDefinition(int32_t IndexPos) const {
  return IndexPos >= 0 && IndexPos < 32 ? &FDefinitions[IndexPos] : nullptr;
}

void TIndexFile::SetIndexDefinition(int32_t IndexPos, const TIndexDefinition& Buffer) {
  if (IndexPos < 0 || IndexPos >= 32) return;
  TIndexDefinition& d = FDefinitions[IndexPos];
  // The name is cut to kIndexNameLength, and the root is set to 0 so the index starts empty; the
  // data root is left to the Add methods.
  d.IndexName = Buffer.IndexName.substr(0, kIndexNameLength);
  d.KeySize = Buffer.KeySize;
  d.KeyDescending = Buffer.KeyDescending;
  d.KeyCaseInsensitive = Buffer.KeyCaseInsensitive;
  d.KeyUnique = Buffer.KeyUnique;
  d.KeyCompressionType = Buffer.KeyCompressionType;
  d.NoKeyStatistics = Buffer.NoKeyStatistics;
  d.KeyFieldCount = Buffer.KeyFieldCount;
  d.KeyFields = Buffer.KeyFields;
  d.KeyDescendingFields = Buffer.KeyDescendingFields;
  d.IndexChanged = false;
  d.RemoveIndex = false;
  FHeader.RootPages[IndexPos] = 0;
  MarkHeaderDirty();
  FDefinitionsAreDirty = true;
}

void TIndexFile::UpdateIndexDefinition(int32_t IndexPos, const TIndexDefinition& Buffer) {
  if (IndexPos < 0 || IndexPos >= 32) return;
  TIndexDefinition& d = FDefinitions[IndexPos];
  // Only the name and the field lists change; the root, key size and flags stay, and the header is
  // not marked dirty.
  d.IndexName = Buffer.IndexName.substr(0, kIndexNameLength);
  d.KeyFields = Buffer.KeyFields;
  d.KeyDescendingFields = Buffer.KeyDescendingFields;
  FDefinitionsAreDirty = true;
}

void TIndexFile::CheckKeyFields(const TIndexDefinition& definition,
                                const std::string& index_name) const {
  // With no data file attached, the fields cannot be checked, so nothing is checked.
  if (FDataFile == nullptr) return;
  for (size_t i = 0; i < definition.KeyFieldCount && i < kMaxKeyFields; ++i) {
    const TFieldDefinition* field = FDataFile->GetFieldDefinitionByPos(definition.KeyFields[i]);
    if (field != nullptr && field->DataType == dtBlob) {
      RaiseIndexError(KURA_SEARCHCOLREQD, index_name, field->FieldName);
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition) {
  const TIndexDefinition& current = FDefinitions[kPrimaryIndexPos];
  // Slot 0 may only be replaced while it is empty or holds the automatic primary index.
  if (current.KeyFieldCount > 0 && !IsAutoPrimaryIndex(current)) {
    RaiseIndexError(KURA_PRIMARYKEYREDEFINE, kPrimaryIndexName);
  }
  if (NewIndexDefinition.KeyFieldCount > kMaxKeyFields) {
    RaiseIndexError(KURA_INDEXLIMIT, kPrimaryIndexName);
  }
  CheckKeyFields(NewIndexDefinition, kPrimaryIndexName);
  TIndexDefinition d = NewIndexDefinition;
  // The name is cleared and uniqueness forced, matching the rules CheckHeader applies to slot 0.
  d.IndexName.clear();
  d.KeyUnique = true;
  SetIndexDefinition(kPrimaryIndexPos, d);
  FHeader.DataRootPages[kPrimaryIndexPos] = 0;
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition) {
  const std::string& name = NewIndexDefinition.IndexName;
  if (FHeader.IndexCount >= kMaxSecondaryIndexes ||
      NewIndexDefinition.KeyFieldCount > kMaxKeyFields) {
    RaiseIndexError(KURA_INDEXLIMIT, name);
  }
  if (name.empty()) RaiseIndexError(KURA_INDEXNAMEREQUIRED);
  // A longer name would be cut when stored and could then equal another index's name.
  if (!ValidNameStart(name) || name.size() > kIndexNameLength) {
    RaiseIndexError(KURA_INVALIDINDEXNAME, name);
  }
  // Only secondary names are compared here; IndexExists also looks at slot 0.
  for (int k = 1; k <= FHeader.IndexCount; ++k) {
    if (SameName(FDefinitions[k].IndexName, name)) RaiseIndexError(KURA_INDEXEXISTS, name);
  }
  CheckKeyFields(NewIndexDefinition, name);
  // The count is raised first, so the new definition lands in slot IndexCount.
  ++FHeader.IndexCount;
  SetIndexDefinition(FHeader.IndexCount, NewIndexDefinition);
  FHeader.DataRootPages[FHeader.IndexCount] = 0;
}

void TIndexFile::DeleteIndex(int32_t IndexPos, bool AdjustIndexDefinitions) {
  if (IndexPos < 0 || IndexPos >= 32) return;
  const bool secondary = IndexPos >= 1 && IndexPos <= FHeader.IndexCount;
  if (secondary && AdjustIndexDefinitions) {
    // Shifts the later slots down by one. For example, with IndexCount 3, deleting slot 2 moves
    // slot 3 into slot 2, clears the last secondary slot and leaves IndexCount at 2.
    for (int32_t j = IndexPos; j < kMaxSecondaryIndexes; ++j) {
      FDefinitions[j] = FDefinitions[j + 1];
      FHeader.RootPages[j] = FHeader.RootPages[j + 1];
      FHeader.DataRootPages[j] = FHeader.DataRootPages[j + 1];
    }
    FDefinitions[kMaxSecondaryIndexes] = TIndexDefinition();
    FHeader.RootPages[kMaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[kMaxSecondaryIndexes] = 0;
    --FHeader.IndexCount;
  } else {
    FHeader.RootPages[IndexPos] = 0;
    // Deleting the primary index puts the automatic primary definition back.
    if (IndexPos == kPrimaryIndexPos) FDefinitions[kPrimaryIndexPos] = AutoPrimaryIndexDefinition();
  }
  MarkHeaderDirty();
  FDefinitionsAreDirty = true;
}

bool TIndexFile::IndexExists(const std::string& NewName) const {
  // The loop is bounded by both IndexCount and kMaxSecondaryIndexes, so a damaged count cannot
  // index past the slots.
  for (int k = 0; k <= FHeader.IndexCount && k <= kMaxSecondaryIndexes; ++k) {
    if (SameName(FDefinitions[k].IndexName, NewName)) return true;
  }
  return false;
}

void TIndexFile::ReadIndexDefinitions() {
  std::vector<uint8_t> bytes(kIndexDefinitionsAreaSize);
  // The whole area is read and decrypted in one piece, because it is encrypted as a single unit.
  ReadAt(kIndexHeaderSize, bytes.data(), static_cast<int32_t>(bytes.size()));
  if (Encrypted()) FDataTable->Decrypt(bytes.data(), bytes.size());
  FDefinitions.fill(TIndexDefinition());
  // Slots past IndexCount keep their defaults; the text slot is always decoded from its fixed
  // position.
  const int count = std::min<int>(FHeader.IndexCount, kMaxSecondaryIndexes);
  for (int j = 0; j <= count; ++j) {
    FDefinitions[j] = TIndexDefinition::Decode(bytes.data() + j * kIndexDefinitionSize);
  }
  FDefinitions[kTextIndexPos] =
      TIndexDefinition::Decode(bytes.data() + kTextIndexPos * kIndexDefinitionSize);
  FDefinitionsAreDirty = false;
}

bool TIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FDefinitionsAreDirty) return false;
  // Starts zeroed, so unused slots are written as zeros.
  std::vector<uint8_t> bytes(kIndexDefinitionsAreaSize, 0);
  const int count = std::min<int>(FHeader.IndexCount, kMaxSecondaryIndexes);
  for (int j = 0; j <= count; ++j) FDefinitions[j].Encode(bytes.data() + j * kIndexDefinitionSize);
  FDefinitions[kTextIndexPos].Encode(bytes.data() + kTextIndexPos * kIndexDefinitionSize);
  if (Encrypted()) FDataTable->Encrypt(bytes.data(), bytes.size());
  WriteAt(kIndexHeaderSize, bytes.data(), static_cast<int32_t>(bytes.size()));
  FlushIfForced();
  FDataTable->MarkWrittenTo();
  FDefinitionsAreDirty = false;
  return true;
}

int32_t GetMaxPageSize(uint32_t LargestKeySize) {
  // For example, a largest key of 256 gives 4096, 300 gives 8192, and 513 gives 16384.
  if (LargestKeySize <= 256) return 4096;
  if (LargestKeySize > 512) return 16384;
  return 8192;
}

}  // namespace kura
