// Tests of the remote protocol's frames and items: the header checks that keep a peer from
// making us allocate at will, the bounded inflate, and the item reader's bounds.
#include "db/engine/remote/wire_frame.h"

#include <gtest/gtest.h>

#include <array>

#include "db/errors/engine_error.h"
#include "db/storage/compression.h"
#include "db/storage/le_codec.h"

namespace {

// Lays out a frame header as the cases below expect it: the total at offset 0 (4 bytes), the code
// at 4 (2 bytes), the payload size at 6 (4 bytes). A valid header has a total equal to the payload
// plus 10, the header's own size.
std::array<uint8_t, kFrameHeaderSize> Header(uint32_t total, uint16_t code, uint32_t payload) {
  std::array<uint8_t, kFrameHeaderSize> bytes{};
  PutU32(bytes.data(), total);
  PutU16(bytes.data() + 4, code);
  PutU32(bytes.data() + 6, payload);
  return bytes;
}

// Returns the engine code of the EVUZODEEngineError the action throws, or 0 when it returns
// normally. Any other exception passes through to the test.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVUZODEEngineError& e) {
    return e.EngineCode();
  }
  return 0;
}

TEST(WireFrame, HeaderIsRefusedUnlessTotalIsInBoundsAndPayloadMatches) {
  TWireLimits limits;
  limits.MaxTotal = 1000;
  struct Case {
    uint32_t total, payload;
    uint16_t code;
  };
  // The last two refused cases wrap around in 32 bits. 0xFFFFFFF6 + 10 gives 0, and 0xFFFFFFF5 +
  // 10 gives 0xFFFFFFFF, so each pair "agrees". They must still fail: the first because the total
  // is below the header size, the second because it is over MaxTotal.
  const Case cases[] = {
      {10, 0, 0},                          // an empty payload
      {1000, 990, 0},                      // exactly the limit
      {1001, 991, VUZODE_REMOTECOMMLOST},  // over the limit
      {9, 0, VUZODE_REMOTECOMMLOST},       // below the header's own size
      {0, 0xFFFFFFF6, VUZODE_REMOTECOMMLOST},
      {100, 89, VUZODE_REMOTECOMMLOST},  // payload and total disagree
      {100, 91, VUZODE_REMOTECOMMLOST},
      {0xFFFFFFFF, 0xFFFFFFF5, VUZODE_REMOTECOMMLOST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(CodeOf([&] { ParseFrameHeader(Header(c.total, 7, c.payload), limits, "srv"); }),
              c.code);
  }
  // The refusal carries the server name given to the parse as its context.
  try {
    ParseFrameHeader(Header(5000, 7, 4990), limits, "db.example");
    FAIL();
  } catch (const EVUZODEEngineError& e) {
    EXPECT_EQ(e.ContextServer(), "db.example");
  }
}

TEST(WireFrame, FramesRoundTripPlainAndCompressed) {
  for (bool compress : {false, true}) {
    TFrameWriter writer;
    writer.Begin(35);
    writer.AddValue<int32_t>(-5);
    writer.AddText("kazu");
    writer.AddBool(true);
    writer.AddValue<int64_t>(33000);
    writer.AddItem({});
    // The items are copied before Finish, so the comparisons use the bytes exactly as they were
    // added.
    const std::vector<uint8_t> items(writer.Items().begin(), writer.Items().end());
    const std::span<const uint8_t> frame = writer.Finish(compress);
    // Default limits and an empty server name. Header.Total counts the whole frame, header
    // included.
    const TFrameHeader header = ParseFrameHeader(
        std::span<const uint8_t, kFrameHeaderSize>(frame.data(), kFrameHeaderSize), {}, "");
    EXPECT_EQ(header.Code, 35);
    EXPECT_EQ(header.Total, frame.size());
    const std::vector<uint8_t> payload(frame.begin() + kFrameHeaderSize, frame.end());
    // A compressed payload is the plain Compress output of the items. Here it is inflated with a
    // bound of 1 << 20 bytes.
    if (compress) {
      EXPECT_EQ(Decompress(payload, 1 << 20), items);
    }
    // OpenPayload gives back the same item bytes whether or not the frame was compressed.
    const std::vector<uint8_t> opened = OpenPayload(payload, compress, {}, "");
    ASSERT_EQ(opened, items);
    TItemReader reader(opened);
    EXPECT_EQ(reader.ReadValue<int32_t>(), -5);
    EXPECT_EQ(reader.ReadText(), "kazu");
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_EQ(reader.ReadValue<int64_t>(), 33000);
    // The empty item added last reads back empty, and it leaves the reader at its end.
    EXPECT_TRUE(reader.NextItem().empty());
    EXPECT_TRUE(reader.AtEnd());
  }
}

// The inflate bound is inclusive. Exactly 100000 inflated bytes pass at MaxInflated 100000, and
// fail at 99999.
TEST(WireFrame, InflatedSizeIsBounded) {
  const std::vector<uint8_t> big(100000, 'a');
  const std::vector<uint8_t> packed = Compress(big);
  TWireLimits limits;
  limits.MaxInflated = 99999;
  EXPECT_EQ(CodeOf([&] { OpenPayload(packed, true, limits, ""); }), VUZODE_REMOTECOMMLOST);
  limits.MaxInflated = 100000;
  EXPECT_EQ(OpenPayload(packed, true, limits, "").size(), big.size());
  // Bytes that are no compressed stream are refused with the same code as an overflow.
  EXPECT_EQ(CodeOf([&] { OpenPayload({1, 2, 3}, true, limits, ""); }), VUZODE_REMOTECOMMLOST);
}

TEST(WireFrame, ItemsShorterThanTheirLengthOrOfWrongWidthAreRefused) {
  // An item claiming 8 bytes with 3 left; 3 bytes of a length; a 2-byte item read as 4 bytes;
  // a 5-byte item into a 4-byte buffer.
  const std::vector<std::vector<uint8_t>> replies = {
      {8, 0, 0, 0, 1, 2, 3}, {1, 0, 0}, {2, 0, 0, 0, 1, 2}, {5, 0, 0, 0, 1, 2, 3, 4, 5}};
  // Each reply starts with a 4-byte little-endian length. Every flaw raises VUZODE_UNCOMPRESS, not
  // a lost-connection code.
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    TItemReader reader(replies[i]);
    EXPECT_EQ(CodeOf([&] {
                // Only the fourth reply needs a fixed-size buffer, so it goes through ReadItem.
                // The others are read as a 4-byte value.
                if (i == 3) {
                  uint8_t out[4];
                  reader.ReadItem(out);
                } else {
                  reader.ReadValue<int32_t>();
                }
              }),
              VUZODE_UNCOMPRESS);
  }
}

}  // namespace
