// Reading and writing BLOB values as chains of blocks of a TBlobFile.
//
// A value of stored length T (after compression) occupies the first ceil(T / BufferSize)
// blocks of its chain, each full except the last; the first block carries the signature and T,
// the others 0 and 0. Blocks past the value's end stay linked for the value to grow into.
//
// Every walk checks what it follows, so that a damaged file gives an error and never a read
// past a buffer, a loop, a file that grows on a read or a write into another value's chain:
//   - a block number outside 1..blocks used, a loop, a back link that does not name the block
//     before, a later block that carries a signature or total length (the head of another
//     value), a first block with a back link, a Length larger than the data area, a negative
//     total length or one that more blocks than the file holds would be needed for:
//     KURA_MEMOCORRUPT;
//   - a chain that ends (or a block that is short) before the total length is reached:
//     KURA_ENDOFBLOB.
// Writing validates the whole existing chain before it changes any block.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/io/table_change.h"

namespace kura {

class TBlobFile;

enum class TBlobReadResult { Done, Changed, SignatureMismatch };

// The stored bytes (not inflated) of the value whose chain starts at `First` (not 0); when
// `Signature` does not match the first block's, SignatureMismatch and nothing read. Changed when
// change detection met a foreign change on a cache miss (the caller starts over).
TBlobReadResult ReadBlobChain(TBlobFile& File, int32_t First, int32_t Signature,
                              std::vector<uint8_t>* Stored);

// The block numbers of the whole chain from `First` (not 0), in chain order, after checking its
// links and lengths (total lengths are not looked at).
TReadResult CollectBlobChain(TBlobFile& File, int32_t First, std::vector<int32_t>* Blocks);

// Writes `Size` stored bytes as the value of the chain `*First` (0: a chain is made), with
// `Signature` in its first block: the existing blocks (as CollectBlobChain found them, in
// `Chain`) are reused in order, new ones are taken from the free chain or the end of the file.
// An empty value keeps the chain: its first block gets total length 0 and the signature. A size
// past the file's MaxValueSize (or what a total length can hold) raises KURA_INVALIDBLOBLEN
// before anything changes. Changes are made in the cache only.
void WriteBlobChain(TBlobFile& File, int32_t* First, int32_t Signature, const uint8_t* Data,
                    int64_t Size, const std::vector<int32_t>& Chain);

}  // namespace kura
