// THeldBuffer: one use of a buffer (a record slot, an index page) taken from a file's cache,
// given back through its owner's Put when the holder goes (or on Release), on every path,
// exceptions included. Move-only; the owner must outlive the holder. Giving back only queues a
// dirty buffer for writing; it cannot fail.
//
// The owners name their own holders (THeldRecord over the data file, THeldPage over the index file):
//
//   THeldRecord record(&data_file);
//   if (data_file.GetRecord(slot, record.Receive()) == TReadResult::Changed) ...;
//   record->CopyToBuffer(...);
#pragma once

#include <utility>

namespace kura {

template <typename TOwner, typename TItem, void (TOwner::*Put)(TItem*)>
class THeldBuffer {
 public:
  THeldBuffer() = default;
  // Takes over one use of `Item` (fetched from `Owner`'s cache); a null item holds nothing.
  explicit THeldBuffer(TOwner* Owner, TItem* Item = nullptr) : FOwner(Owner), FItem(Item) {}
  ~THeldBuffer() { Release(); }
  THeldBuffer(THeldBuffer&& Other) noexcept
      : FOwner(Other.FOwner), FItem(std::exchange(Other.FItem, nullptr)) {}
  THeldBuffer& operator=(THeldBuffer&& Other) noexcept {
    if (this != &Other) {
      Release();
      FOwner = Other.FOwner;
      FItem = std::exchange(Other.FItem, nullptr);
    }
    return *this;
  }
  THeldBuffer(const THeldBuffer&) = delete;
  THeldBuffer& operator=(const THeldBuffer&) = delete;

  // The out parameter of a fetch; an item held before is given back first.
  TItem** Receive() {
    Release();
    return &FItem;
  }
  TItem* get() const { return FItem; }
  TItem* operator->() const { return FItem; }
  TItem& operator*() const { return *FItem; }
  explicit operator bool() const { return FItem != nullptr; }

  // Hands the use over to the caller, who gives it back.
  TItem* Take() { return std::exchange(FItem, nullptr); }
  // Gives the use back now.
  void Release() noexcept {
    if (FItem != nullptr) (FOwner->*Put)(std::exchange(FItem, nullptr));
  }

 private:
  TOwner* FOwner = nullptr;
  TItem* FItem = nullptr;
};

}  // namespace kura
