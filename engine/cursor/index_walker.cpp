#include "engine/cursor/index_walker.h"

#include <climits>
#include <utility>

#include "engine/io/data_engine.h"
#include "engine/table/data_table.h"
#include "engine/io/error_codes.h"
#include "engine/cursor/index_tree.h"
#include "engine/format/index_file.h"
#include "engine/format/index_key.h"
#include "engine/format/index_page.h"

namespace kura {

bool TIndexPlace::Empty() const { return page == nullptr || page->NumberOfKeys() == 0; }

const uint8_t* TIndexPlace::Key() const { return Empty() ? nullptr : page->GetKey(slot); }

int32_t TIndexPlace::RecordNumber() const { return Empty() ? 0 : page->GetRecordNumber(slot); }

TIndexWalker::TIndexWalker(TDataTable* table, TDataCursor* cursor, uint8_t index_pos,
                           const TIndexKeyLayout& layout, uint16_t key_size, bool counts_kept,
                           TNamesOf names)
    : table_(table),
      cursor_(cursor),
      index_pos_(index_pos),
      layout_(layout),
      key_size_(key_size),
      counts_kept_(counts_kept),
      names_(names) {}

int TIndexWalker::Compare(const uint8_t* a, const uint8_t* b) const {
  return layout_.CompareKeys(a, b, key_size_);
}

void TIndexWalker::RaiseCorrupt() const {
  table_->DataEngine()->RaiseError(KURA_INDEXCORRUPT, names_(*cursor_));
}

std::unique_ptr<TPage> TIndexWalker::NewPage() const { return table_->CreatePage(index_pos_); }

void TIndexWalker::CheckPageNumber(int32_t page_number) const {
  // A number past the file would append a blank page to the cache instead of reading one.
  if (page_number < 1 || page_number > table_->IndexFile()->IOBlocksUsed()) RaiseCorrupt();
}

TWalkResult TIndexWalker::Fetch(int32_t page_number, THeldPage* held) {
  CheckPageNumber(page_number);
  THeldPage page(table_->IndexFile());
  if (table_->GetPage(index_pos_, page_number, page.Receive()) == TReadResult::Changed) {
    return wrChanged;
  }
  *held = std::move(page);
  return wrFound;
}

// ---- Descents

TWalkResult TIndexWalker::First(TIndexPlace* place) { return Descend({pkFirst}, place); }

TWalkResult TIndexWalker::Last(TIndexPlace* place) { return Descend({pkLast}, place); }

TWalkResult TIndexWalker::LowerBound(const uint8_t* key, TIndexPlace* place, bool* exact,
                                     bool* past_end) {
  *exact = false;
  *past_end = false;
  TIndexPlace found;
  TWalkResult result = Descend({pkNotBelow, key}, &found);
  if (result != wrFound) return result;
  // The leaf's keys all sort below the key: the first key of the next leaf is the one.
  if (found.slot > found.page->NumberOfKeys()) {
    found.slot = found.page->NumberOfKeys();
    found.sequence -= 1;
    result = Next(&found, {});
    if (result == wrChanged) return wrChanged;
    if (result == wrNone) *past_end = true;
  } else if (found.slot > 1) {
    // The key before the place must sort below the key, or a search skipped keys.
    if (Compare(found.page->GetKey(found.slot - 1), key) >= 0) RaiseCorrupt();
  } else {
    THeldPage left;
    result = FetchSibling(found, false, &left);
    if (result == wrChanged) return wrChanged;
    if (result == wrFound && Compare(left->GetKey(left->NumberOfKeys()), key) >= 0) {
      RaiseCorrupt();
    }
  }
  *exact = !*past_end && Compare(found.Key(), key) == 0;
  *place = std::move(found);
  return wrFound;
}

TWalkResult TIndexWalker::LastNotAbove(const uint8_t* key, TIndexPlace* place) {
  TIndexPlace found;
  TWalkResult result = Descend({pkNotAbove, key}, &found);
  if (result != wrFound) return result;
  // Every key of the leaf sorts above the key: the previous leaf's last key, if any.
  if (found.slot < 1) {
    found.slot = 1;
    found.sequence += 1;
    result = Prior(&found, {});
    if (result != wrFound) return result;
  } else if (found.slot < found.page->NumberOfKeys()) {
    // The key after the place must sort above the key, or a search skipped keys.
    if (Compare(found.page->GetKey(found.slot + 1), key) <= 0) RaiseCorrupt();
  } else {
    THeldPage right;
    result = FetchSibling(found, true, &right);
    if (result == wrChanged) return wrChanged;
    if (result == wrFound && Compare(right->GetKey(1), key) <= 0) RaiseCorrupt();
  }
  *place = std::move(found);
  return wrFound;
}

TWalkResult TIndexWalker::AtRank(int32_t rank, TIndexPlace* place) {
  if (rank < 1) return wrNone;
  TIndexPlace found;
  TWalkResult result = Descend({pkRank, nullptr, rank}, &found);
  if (result != wrFound) return result;
  if (found.slot < 1 || found.slot > found.page->NumberOfKeys()) return wrNone;
  *place = std::move(found);
  return wrFound;
}

TWalkResult TIndexWalker::TotalKeys(int64_t* total) {
  *total = 0;
  int32_t root = table_->IndexFile()->GetRootPageNumber(index_pos_);
  if (root == 0) return wrFound;
  THeldPage held;
  if (Fetch(root, &held) == wrChanged) return wrChanged;
  *total = held->TotalLowerKeyCount();
  return wrFound;
}

TWalkResult TIndexWalker::Descend(TTarget target, TIndexPlace* place) {
  const int32_t root = table_->IndexFile()->GetRootPageNumber(index_pos_);
  if (root == 0) return wrNone;
  THeldPage held;
  if (Fetch(root, &held) == wrChanged) return wrChanged;
  if (held->NumberOfKeys() == 0 ||
      (held->PageType() != ptRoot && held->PageType() != ptRootExternal)) {
    RaiseCorrupt();
  }
  int64_t sequence = 0;
  for (int level = 1; !held->IsExternal(); ++level) {
    if (level >= kMaxIndexLevels) RaiseCorrupt();
    if (Searching(target)) CheckPageOrder(*held);
    int entry = PickInternal(*held, &target);
    if (entry == 0) return wrNone;  // a rank beyond the index
    sequence += held->GetPageKeyCount(entry);
    int32_t child = held->GetRecordNumber(entry);
    held.Release();
    if (Fetch(child, &held) == wrChanged) return wrChanged;
    if (held->NumberOfKeys() == 0 ||
        (held->PageType() != ptInternal && held->PageType() != ptExternal)) {
      RaiseCorrupt();
    }
  }
  // The first and last keys lie on the leaves at the ends of the chain; a descent that ends
  // elsewhere would start a scan part-way.
  if ((target.pick == pkFirst && held->LeftNumber() != 0) ||
      (target.pick == pkLast && held->RightNumber() != 0)) {
    RaiseCorrupt();
  }
  if (Searching(target)) CheckPageOrder(*held);
  int slot = PickLeaf(*held, target);
  sequence += slot;
  if (sequence > INT32_MAX || sequence < INT32_MIN) RaiseCorrupt();
  if (place->page == nullptr) place->page = NewPage();
  place->page->Copy(*held);
  place->slot = slot;
  place->sequence = static_cast<int32_t>(sequence);
  return wrFound;
}

bool TIndexWalker::Searching(const TTarget& target) {
  return target.pick == pkNotAbove || target.pick == pkNotBelow;
}

void TIndexWalker::CheckPageOrder(const TPage& page) const {
  // A binary search is only as good as the order of the page it searches: one key out of place
  // would send it past keys that a scan from there would then never show. Contents already
  // checked (and changed since only in ways that keep the order) need no second pass.
  if (page.OrderChecked()) return;
  for (int k = 1; k < page.NumberOfKeys(); ++k) {
    if (Compare(page.GetKey(k), page.GetKey(k + 1)) >= 0) RaiseCorrupt();
  }
  page.SetOrderChecked();
}

int TIndexWalker::PickInternal(const TPage& page, TTarget* target) const {
  const int n = page.NumberOfKeys();
  switch (target->pick) {
    case pkFirst:
      return 1;
    case pkLast:
      return n;
    case pkRank:
      for (int entry = 1; entry <= n; ++entry) {
        int64_t count = page.GetLowerKeyCount(entry);
        if (target->rank <= count) return entry;
        target->rank -= count;
      }
      return 0;
    case pkNotAbove:
    case pkNotBelow: {
      // The last entry whose key is not greater than the search key, else entry 1.
      int low = 1, high = n, chosen = 1;
      while (low <= high) {
        int middle = low + (high - low) / 2;
        if (Compare(page.GetKey(middle), target->key) <= 0) {
          chosen = middle;
          low = middle + 1;
        } else {
          high = middle - 1;
        }
      }
      return chosen;
    }
  }
  return 1;
}

int TIndexWalker::PickLeaf(const TPage& page, const TTarget& target) const {
  const int n = page.NumberOfKeys();
  switch (target.pick) {
    case pkFirst:
      return 1;
    case pkLast:
      return n;
    case pkRank:
      return target.rank >= 1 && target.rank <= n ? static_cast<int>(target.rank) : 0;
    case pkNotBelow: {
      int low = 1, high = n, first = n + 1;
      while (low <= high) {
        int middle = low + (high - low) / 2;
        if (Compare(page.GetKey(middle), target.key) >= 0) {
          first = middle;
          high = middle - 1;
        } else {
          low = middle + 1;
        }
      }
      return first;
    }
    case pkNotAbove: {
      int low = 1, high = n, last = 0;
      while (low <= high) {
        int middle = low + (high - low) / 2;
        if (Compare(page.GetKey(middle), target.key) <= 0) {
          last = middle;
          low = middle + 1;
        } else {
          high = middle - 1;
        }
      }
      return last;
    }
  }
  return 1;
}

// ---- Steps along the leaf chain

TWalkResult TIndexWalker::FetchSibling(const TIndexPlace& place, bool forward, THeldPage* held) {
  const TPage& page = *place.page;
  const int32_t number = forward ? page.RightNumber() : page.LeftNumber();
  if (number == 0) return wrNone;
  if (Fetch(number, held) == wrChanged) return wrChanged;
  const TPage& sibling = **held;
  // The place's page was read in this attempt (a descent or a reload), so it and its sibling
  // show the same state of the tree: a sibling that is no leaf with keys, does not link back,
  // or whose keys do not continue the order, is damage.
  if (sibling.PageType() != ptExternal || sibling.NumberOfKeys() == 0 ||
      (forward ? sibling.LeftNumber() : sibling.RightNumber()) != page.Number()) {
    RaiseCorrupt();
  }
  const int order = forward ? Compare(sibling.GetKey(1), page.GetKey(page.NumberOfKeys()))
                            : Compare(page.GetKey(1), sibling.GetKey(sibling.NumberOfKeys()));
  if (order <= 0) RaiseCorrupt();
  return wrFound;
}

TWalkResult TIndexWalker::Next(TIndexPlace* place, const TKeyBounds& bounds) {
  if (place->Empty()) return wrNone;
  const TPage& page = *place->page;
  if (place->slot < page.NumberOfKeys()) {
    const uint8_t* next = page.GetKey(place->slot + 1);
    if (Compare(next, page.GetKey(place->slot)) <= 0) RaiseCorrupt();
    if (bounds.high != nullptr && Compare(next, bounds.high) > 0) return wrNone;
    ++place->slot;
    ++place->sequence;
    return wrFound;
  }
  THeldPage held;
  TWalkResult result = FetchSibling(*place, true, &held);
  if (result == wrNone) return CheckChainEnd(*place, true) == wrFound ? wrNone : wrChanged;
  if (result != wrFound) return result;
  if (bounds.high != nullptr && Compare(held->GetKey(1), bounds.high) > 0) return wrNone;
  place->page->Copy(*held);
  place->slot = 1;
  ++place->sequence;
  return wrFound;
}

TWalkResult TIndexWalker::Prior(TIndexPlace* place, const TKeyBounds& bounds) {
  if (place->Empty()) return wrNone;
  const TPage& page = *place->page;
  if (place->slot > 1) {
    const uint8_t* prior = page.GetKey(place->slot - 1);
    if (Compare(prior, page.GetKey(place->slot)) >= 0) RaiseCorrupt();
    if (bounds.low != nullptr && Compare(prior, bounds.low) < 0) return wrNone;
    --place->slot;
    --place->sequence;
    return wrFound;
  }
  THeldPage held;
  TWalkResult result = FetchSibling(*place, false, &held);
  if (result == wrNone) return CheckChainEnd(*place, false) == wrFound ? wrNone : wrChanged;
  if (result != wrFound) return result;
  const int last = held->NumberOfKeys();
  if (bounds.low != nullptr && Compare(held->GetKey(last), bounds.low) < 0) return wrNone;
  place->page->Copy(*held);
  place->slot = last;
  --place->sequence;
  return wrFound;
}

TWalkResult TIndexWalker::CheckChainEnd(const TIndexPlace& place, bool forward) {
  // A link lost in the middle of the chain looks like its end; the ranks tell them apart.
  if (!counts_kept_) return wrFound;
  if (!forward) return place.sequence == 1 ? wrFound : wrChanged;
  int64_t total = 0;
  if (TotalKeys(&total) == wrChanged) return wrChanged;
  return place.sequence == total ? wrFound : wrChanged;
}

TWalkResult TIndexWalker::Reload(TIndexPlace* place) {
  if (place->page == nullptr) return wrChanged;
  THeldPage held;
  const int32_t number = place->page->Number();
  if (number < 1 || number > table_->IndexFile()->IOBlocksUsed()) return wrChanged;
  if (Fetch(number, &held) == wrChanged) return wrChanged;
  if (!held->IsExternal() || held->NumberOfKeys() == 0) return wrChanged;
  place->page->Copy(*held);
  if (place->slot > place->page->NumberOfKeys()) place->slot = place->page->NumberOfKeys();
  if (place->slot < 1) place->slot = 1;
  return wrFound;
}

}  // namespace kura
