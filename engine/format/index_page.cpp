/*
 * Maps the TBuffer interface of the cache onto TPageContents. Read and Write are a pair: for an
 * encrypted table Read deciphers a copy of the whole IOBlockSize block before unpacking, and Write
 * packs and then enciphers the block in place. WrittenLength agrees with them by reporting the
 * full block for an encrypted page and only the packed length otherwise. A contents failure in
 * either direction is reported through RaiseCorrupt.
 */
#include "engine/format/index_page.h"

#include <algorithm>
#include <vector>

#include "engine/format/index_file.h"

namespace kura {

namespace {

size_t DataAreaSize(const TIndexFile* file) {
  // A negative buffer size from the file clamps to 0, giving an empty data area rather than a huge
  // size_t.
  return static_cast<size_t>(std::max(file->BufferSize(), 0));
}

}  // namespace

TPage::TPage(TIndexFile* owner)
    : TBuffer(owner, TOwnContents{}), FIndexFile(owner), FContents(DataAreaSize(owner)) {
  // The contents live unpacked in FContents; the generic byte buffer is not used.
}

void TPage::Copy(const TBuffer& ToCopy) {
  FNumber = ToCopy.Number();
  if (const TPage* page = dynamic_cast<const TPage*>(&ToCopy)) {
    FContents = page->FContents;
    FOrderChecked = page->FOrderChecked;
  } else {
    // When the source is not a TPage, only its number is taken. The contents stay as they were and
    // are no longer known to be in order.
    FOrderChecked = false;
  }
  FIsDirty = true;
}

void TPage::Initialize(int32_t DefinitionPos) {
  FOrderChecked = false;
  const TIndexDefinition* definition = FIndexFile->GetIndexDefinition(DefinitionPos);
  // A slot with no definition gets default parameters.
  FContents.Initialize(definition != nullptr ? PageParametersOf(*definition) : TPageParameters());
}

void TPage::Read(const uint8_t* ReadBuffer) {
  FOrderChecked = false;
  bool unpacked;
  if (FIndexFile->Encrypted()) {
    // Deciphering a copy leaves the caller's read buffer enciphered.
    std::vector<uint8_t> plain(ReadBuffer, ReadBuffer + FIndexFile->IOBlockSize());
    FIndexFile->Owner()->Decrypt(plain.data(), plain.size());
    unpacked = FContents.Unpack(plain.data());
  } else {
    unpacked = FContents.Unpack(ReadBuffer);
  }
  // A failed Unpack has already cleared the contents.
  if (!unpacked) FIndexFile->RaiseCorrupt();
}

void TPage::Write(uint8_t* WriteBuffer) {
  if (!FContents.Pack(WriteBuffer)) FIndexFile->RaiseCorrupt();
  if (FIndexFile->Encrypted()) {
    // The cipher covers the whole IOBlockSize block, not just the packed bytes.
    FIndexFile->Owner()->Encrypt(WriteBuffer, static_cast<size_t>(FIndexFile->IOBlockSize()));
  }
}

int32_t TPage::WrittenLength() const {
  // Enciphering fills the whole page.
  if (FIndexFile->Encrypted()) return FIndexFile->IOBlockSize();
  return static_cast<int32_t>(FContents.PackedSize());
}

bool TPage::IsEqualTo(const TBuffer& ToCompare) const {
  const TPage* page = dynamic_cast<const TPage*>(&ToCompare);
  if (page == nullptr) return false;
  // Both buffers are zero-filled to the same size, so bytes beyond the packed data compare equal.
  // Pages whose packed bytes match count as equal even if their unpacked D and T bytes differ, and
  // a failed Pack makes them unequal.
  std::vector<uint8_t> mine(kPageHeaderSize + FContents.BufferSize(), 0);
  std::vector<uint8_t> theirs(mine.size(), 0);
  return FContents.Pack(mine.data()) && page->FContents.Pack(theirs.data()) && mine == theirs;
}

void TPage::SetPageType(uint8_t Value) {
  FContents.SetPageType(Value);
  FIsDirty = true;
}

void TPage::SetLeftNumber(int32_t Value) {
  FContents.SetLeftNumber(Value);
  FIsDirty = true;
}

void TPage::SetRightNumber(int32_t Value) {
  FContents.SetRightNumber(Value);
  FIsDirty = true;
}

void TPage::InsertKey(const uint8_t* NewBuffer, int* KeyCounter) {
  FOrderChecked = false;
  FContents.InsertKey(NewBuffer, KeyCounter);
  FIsDirty = true;
}

void TPage::UpdateKey(const uint8_t* NewBuffer, int KeyCounter) {
  FOrderChecked = false;
  FContents.UpdateKey(NewBuffer, KeyCounter);
  FIsDirty = true;
}

void TPage::DeleteKey(int* KeyCounter) {
  FContents.DeleteKey(KeyCounter);
  FIsDirty = true;
}

void TPage::ClearKeys() {
  FOrderChecked = false;
  FContents.ClearKeys();
  FIsDirty = true;
}

void TPage::SetRecordNumber(int KeyCounter, int32_t Value) {
  FContents.SetRecordNumber(KeyCounter, Value);
  FIsDirty = true;
}

void TPage::SetLowerKeyCount(int KeyCounter, int32_t Value) {
  FContents.SetLowerKeyCount(KeyCounter, Value);
  FIsDirty = true;
}

void TPage::IncLowerKeyCount(int KeyCounter) {
  FContents.IncLowerKeyCount(KeyCounter);
  FIsDirty = true;
}

void TPage::DecLowerKeyCount(int KeyCounter) {
  FContents.DecLowerKeyCount(KeyCounter);
  FIsDirty = true;
}

void TPage::AllocateBuffer() {
  FOrderChecked = false;
  FContents.AllocateBuffer();
  FIsDirty = true;
}

uint8_t* TPage::RawData() {
  FIsDirty = true;  // handed out for writing
  FOrderChecked = false;
  return FContents.RawData();
}

}  // namespace kura
