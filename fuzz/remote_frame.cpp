// Arbitrary bytes as a request or reply frame of the remote protocol: the header check, the
// bounded inflate and the item reader must accept or refuse with VUZODE_REMOTECOMMLOST or
// VUZODE_UNCOMPRESS; they must never crash, read out of bounds or allocate past the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "db/engine/remote/wire_frame.h"
#include "db/errors/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte: bit 0 compressed, the rest picks the limits (small and large both exercised).
  if (size < 1 + kFrameHeaderSize) return 0;
  const bool compressed = (data[0] & 1) != 0;
  TWireLimits limits;
  limits.MaxTotal = static_cast<uint32_t>(kFrameHeaderSize + (size_t{1} << (data[0] >> 3)));
  limits.MaxInflated = static_cast<uint32_t>(size_t{1} << ((data[0] >> 1) % 24));
  const std::span<const uint8_t, kFrameHeaderSize> head(data + 1, kFrameHeaderSize);
  const std::span<const uint8_t> rest(data + 1 + kFrameHeaderSize, size - 1 - kFrameHeaderSize);
  try {
    const TFrameHeader header = ParseFrameHeader(head, limits, "fuzz");
    if (header.Total > limits.MaxTotal || header.PayloadLength + kFrameHeaderSize != header.Total) {
      std::abort();
    }
    if (header.PayloadLength > rest.size()) return 0;  // a reader would wait for more bytes
    const std::vector<uint8_t> items =
        OpenPayload(std::vector<uint8_t>(rest.begin(), rest.begin() + header.PayloadLength),
                    compressed, limits, "fuzz");
    if (compressed && items.size() > limits.MaxInflated) std::abort();
    TItemReader reader(items);
    for (int i = 0; !reader.AtEnd(); ++i) {
      switch (i % 4) {
        case 0:
          reader.ReadValue<int32_t>();
          break;
        case 1:
          reader.ReadText();
          break;
        case 2:
          reader.ReadBool();
          break;
        default: {
          uint8_t buffer[16];
          reader.ReadItem(buffer);
        }
      }
    }
  } catch (const EVUZODEEngineError& e) {
    if (e.EngineCode() != VUZODE_REMOTECOMMLOST && e.EngineCode() != VUZODE_UNCOMPRESS)
      std::abort();
  }
  return 0;
}
