// TIndexWalker: reads one index's B+-tree for a cursor: descents from the root to a leaf and
// steps along the leaf chain.
//
// Every result is a place (TIndexPlace): a private copy of a leaf page, a slot in it and the
// rank of the slot's key in the whole index (its sequence number, 1-based, summed from the lower
// key counts of the entries left of the path; not meaningful for an index without key
// statistics). Pages are read through the table's shared cache and released before the call
// returns; a place never refers into the cache.
//
// A read that reports a foreign change (the table discarded its caches, see
// TBufferedFile::GetBuffer) ends the call with wrChanged: the caller resynchronises and starts
// its operation again. A place whose page no longer holds keys of a leaf (a copy older than the
// cache) is also answered with wrChanged. Damage found on the way (an empty or mistyped root, an
// empty page inside the tree, a child or sibling number outside the file, a descent deeper than
// 64 levels, a sibling whose keys do not follow in order) raises KURA_INDEXCORRUPT with the
// names given at construction, so that a damaged file can neither hang nor crash a walk.
//
// A walk also never trusts the order it is shown. Every step checks that the key it reaches
// sorts after the one it leaves (before it, backward); a search checks the order of every page
// on its way down and the keys on both sides of the place it found; a descent to the first or
// last key must end on the leaf at that end of the chain. The place's page was read in the same
// attempt as the pages these checks compare it with, so a failure is damage: KURA_INDEXCORRUPT.
// A walk that reaches an end of the chain checks its sequence against the index's key count
// (when the index keeps one): a sequence carried over from an earlier operation may be stale,
// so that answers wrChanged, and the caller's bounded restarts turn a lasting mismatch into
// KURA_INDEXCORRUPT. So a scan over a damaged index ends, and never returns a shorter list as if
// it were the whole one.

// The walker borrows the table, the cursor (for its names in errors) and the key layout; it is
// built for one operation and used by the cursor's thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/io/error_context.h"
#include "engine/format/index_file.h"
#include "engine/format/index_page.h"

namespace kura {

class TDataCursor;
class TDataTable;
class TIndexKeyLayout;
class TPage;

enum TWalkResult : uint8_t {
  wrFound,    // the place holds the key asked for
  wrNone,     // there is no such key (the place is left as it was unless the call says otherwise)
  wrChanged,  // a read met a foreign change or a stale page: resynchronise and start again
};

struct TIndexPlace {
  std::unique_ptr<TPage> page;  // private copy of a leaf; null before the first descent
  int slot = 0;
  int32_t sequence = 0;

  bool Empty() const;
  const uint8_t* Key() const;        // the key at the slot, or nullptr
  int32_t RecordNumber() const;      // the record number at the slot, or 0
};

// Where a step may go: keys above `high` (forward) or below `low` (backward) stop it as if
// there were no further key. Null bounds do not limit.
struct TKeyBounds {
  const uint8_t* low = nullptr;
  const uint8_t* high = nullptr;
};

class TIndexWalker {
 public:
  // `counts_kept`: the index keeps lower key counts, so sequences are ranks that can be checked.
  // `names` gives the names for an error from the cursor; it is called only when an error is
  // raised, so that a walk builds no name strings on its way.
  using TNamesOf = TErrorContext (*)(const TDataCursor& cursor);
  TIndexWalker(TDataTable* table, TDataCursor* cursor, uint8_t index_pos,
               const TIndexKeyLayout& layout, uint16_t key_size, bool counts_kept,
               TNamesOf names);

  // The first or last key of the index. wrNone for an empty index.
  TWalkResult First(TIndexPlace* place);
  TWalkResult Last(TIndexPlace* place);

  // The first key not below `key` (whole keys). wrNone for an empty index. When every key is
  // below it, the place is the last key and *past_end is set. *exact when the key is present.
  TWalkResult LowerBound(const uint8_t* key, TIndexPlace* place, bool* exact, bool* past_end);
  // The last key not above `key`. wrNone when the index is empty or every key is above it.
  TWalkResult LastNotAbove(const uint8_t* key, TIndexPlace* place);

  // The key of rank `rank` by the lower key counts. wrNone when the rank is outside the index.
  TWalkResult AtRank(int32_t rank, TIndexPlace* place);

  // One key forward or back within `bounds`. wrNone (place unchanged) when there is no further
  // key or it lies outside the bounds.
  TWalkResult Next(TIndexPlace* place, const TKeyBounds& bounds);
  TWalkResult Prior(TIndexPlace* place, const TKeyBounds& bounds);

  // Rereads the place's page from the cache and takes its current contents; a slot past the
  // page's keys becomes the last slot. wrChanged when the read met a foreign change or the page
  // is no longer a leaf with keys.
  TWalkResult Reload(TIndexPlace* place);

  // Every key of the index (the root's total), 0 for an empty index.
  TWalkResult TotalKeys(int64_t* total);

  int Compare(const uint8_t* a, const uint8_t* b) const;

 private:
  enum TPick : uint8_t { pkFirst, pkLast, pkNotAbove, pkNotBelow, pkRank };
  struct TTarget {
    TPick pick;
    const uint8_t* key = nullptr;
    int64_t rank = 0;
  };

  TWalkResult Descend(TTarget target, TIndexPlace* place);
  static bool Searching(const TTarget& target);
  // KURA_INDEXCORRUPT unless the page's keys ascend strictly.
  void CheckPageOrder(const TPage& page) const;
  // The entry of an internal page to descend into; for pkRank also reduces target->rank.
  int PickInternal(const TPage& page, TTarget* target) const;
  // The slot of the leaf: 1..n, or 0 (before the first) / n + 1 (after the last).
  int PickLeaf(const TPage& page, const TTarget& target) const;
  TWalkResult Fetch(int32_t page_number, THeldPage* held);
  TWalkResult FetchSibling(const TIndexPlace& place, bool forward, THeldPage* held);
  // At an end of the leaf chain: wrFound when the place's sequence is the first or last rank.
  TWalkResult CheckChainEnd(const TIndexPlace& place, bool forward);
  void CheckPageNumber(int32_t page_number) const;
  std::unique_ptr<TPage> NewPage() const;
  [[noreturn]] void RaiseCorrupt() const;

  TDataTable* table_;
  TDataCursor* cursor_;
  uint8_t index_pos_;
  const TIndexKeyLayout& layout_;
  uint16_t key_size_;
  bool counts_kept_;
  TNamesOf names_;
};

}  // namespace kura
