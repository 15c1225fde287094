// Checking a BLOB file's chains from its raw blocks, without the engine's cache: every chain
// that records start, the free-block chain, and that no block is used twice or lost.
//
// For each chain: its first block lies in the file, has no back link and carries the record's
// signature; every link stays in the file, names the block before it, reaches no block twice
// and no block of another chain or of the free chain; later blocks carry no signature or total
// length; no Length exceeds the data area; the total length is not negative and the chain
// holds it (full blocks up to the last, whose Length is the rest); a compressed value inflates
// (up to MaxValueSize). The free chain stays in the file without a loop. Blocks in no chain and
// not free are lost; they are reported only when every record reference lay in the file (a
// broken reference already explains them).
//
// Damaged structures are reported, never followed blindly: no loop, no read outside the image.
// Pure apart from the block reader; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/ansi_string.h"
#include "engine/maint/table_checker.h"

namespace kura {

// A chain a record refers to.
struct TBlobChainStart {
  AnsiString Place;  // "record 3, field 'Memo'"
  int32_t Block = 0;
  int32_t Signature = 0;
  uint8_t Compression = 0;
};

struct TBlobFileView {
  int32_t BlockSize = 0;   // 64..65536
  int32_t BlocksUsed = 0;  // blocks the header counts that the file holds
  int32_t FreeHead = 0;    // the header's NextFreeBlock
  // Block `Number` (1..BlocksUsed), BlockSize bytes, deciphered; false when it cannot be read.
  std::function<bool(int32_t Number, uint8_t* Block)> ReadBlock;
};

using TProblemReport = std::function<void(const AnsiString& Place, const AnsiString& Message)>;

// `ReferencesComplete`: every record reference was inside the file (lost blocks are reported).
void CheckBlobChains(const TBlobFileView& File, const std::vector<TBlobChainStart>& Starts,
                     bool ReferencesComplete, int64_t MaxValueSize, const TProblemReport& Report);

// A whole BLOB file image checked without its table (the entry point for fuzzing): the header,
// then every block that looks like the first block of a value (no back link, a signature) as a
// chain start, its value taken as compressed when `Compressed`, and the free chain. Never reads
// outside the image, whatever it holds; inflating is bounded at 16 MiB.
std::vector<TTableProblem> CheckBlobFileImage(const uint8_t* Image, size_t Size,
                                              int32_t BlockSize, bool Compressed = false);

}  // namespace kura
