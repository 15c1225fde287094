/*
 * Checks how TRecordLayout places the record, the calculated area, an 8-byte record-information
 * block and the bookmark in one buffer, and that Make refuses, with an EDatabaseError naming the
 * data set, any total past 65535 bytes.
 */
#include "dataset/record_layout.h"

#include <gtest/gtest.h>

#include "engine/io/engine_error.h"

namespace {

TEST(RecordLayout, OffsetsFollowTheRecordCalculatedAreaAndRecordInformation) {
  // Trace: 100 record bytes plus 22 calculated give 122; the 8 information bytes end at 130; the
  // 4-byte bookmark ends the buffer at 134.
  const kura::TRecordLayout layout = kura::TRecordLayout::Make(100, 22, 4, "T");
  EXPECT_EQ(layout.RecInfoOfs(), 122);
  EXPECT_EQ(layout.BookmarkOfs(), 130);
  EXPECT_EQ(layout.RecBufSize(), 134);
  std::vector<uint8_t> buffer(layout.RecBufSize(), 0);
  // The record number fills the first four information bytes, so the flag lands at 126.
  layout.SetRecordNumber(buffer.data(), 0x01020304);
  layout.SetBookmarkFlag(buffer.data(), kura::bfEOF);
  EXPECT_EQ(buffer[122], 0x04);  // little-endian
  EXPECT_EQ(buffer[125], 0x01);
  EXPECT_EQ(buffer[126], kura::bfEOF);
}

TEST(RecordLayout, ARecordTooLargeForSixteenBitOffsetsIsRefused) {
  const struct {
    uint32_t record, calc, bookmark;
    bool fits;
  } cases[] = {
      {65535 - 8 - 4, 0, 4, true},   // exactly 65535
      {65535 - 8 - 3, 0, 4, false},  // one byte more
      {65000, 600, 4, false},        // the sum would wrap a 16-bit offset to a small value
      {70000, 0, 4, false},          // the record alone
      {10, 0, 0xFFFFFFFFu, false},   // a 32-bit sum would wrap too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.record << "+" << c.calc << "+" << c.bookmark);
    if (c.fits) {
      EXPECT_EQ(kura::TRecordLayout::Make(c.record, c.calc, c.bookmark, "T").RecBufSize(), 65535);
    } else {
      try {
        kura::TRecordLayout::Make(c.record, c.calc, c.bookmark, "T");
        ADD_FAILURE() << "accepted";
      } catch (const kura::EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("T: a record buffer of"), std::string::npos);
      }
    }
  }
}

}  // namespace
