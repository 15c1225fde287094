// What a read tells a buffered file about the reads that will follow it, so that a cache miss
// can fetch the blocks ahead in one transfer.
//
// The reader that knows its way (a cursor walking an index or the physical order) implements
// TReadAheadSource; the files only ask it for a count and never learn who it is, so the file
// layers stay below the readers that use them.
#pragma once

#include <cstdint>

namespace kura {

class TReadAheadSource {
 public:
  // How many consecutive blocks a read in `direction` (1 forward, otherwise backward) should
  // fetch, 1..maximum. Called on the reading thread, during the read.
  virtual int32_t ReadAheadEstimate(int direction, int32_t maximum) = 0;

 protected:
  ~TReadAheadSource() = default;
};

// Direction 0 reads only the block asked for; 1 reads ahead forward, any other value backward.
// Without a source a read ahead takes the file's whole read-ahead window. The source is
// borrowed for the one read.
struct TReadAhead {
  int Direction = 0;
  TReadAheadSource* Source = nullptr;
};

}  // namespace kura
