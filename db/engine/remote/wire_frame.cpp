// Frames and items of the remote protocol (see the header for the layout).
#include "db/engine/remote/wire_frame.h"

#include <algorithm>
#include <string>

#include "db/errors/engine_error.h"
#include "db/storage/compression.h"
#include "db/storage/le_codec.h"

namespace {

constexpr size_t kGrowStep = 32768;

}  // namespace

// Total sits at bytes 0–3, the code at 4–5 and the payload length at 6–9. Total < 10 is tested
// first so that Total − 10 cannot wrap. For example, Total 40 with payload 30 passes, while Total
// 40 with payload 31, or Total 9, raises.
TFrameHeader ParseFrameHeader(std::span<const uint8_t, kFrameHeaderSize> bytes,
                              const TWireLimits& limits, std::string_view server) {
  TFrameHeader header;
  header.Total = GetU32(bytes.data());
  header.Code = GetU16(bytes.data() + 4);
  header.PayloadLength = GetU32(bytes.data() + 6);
  if (header.Total < kFrameHeaderSize || header.Total > limits.MaxTotal ||
      header.PayloadLength != header.Total - kFrameHeaderSize) {
    RaiseEngineError(VUZODE_REMOTECOMMLOST, server, {}, {}, {}, {}, {},
                     "frame length " + std::to_string(header.Total) + " with payload " +
                         std::to_string(header.PayloadLength) + " refused");
  }
  return header;
}

std::vector<uint8_t> OpenPayload(std::vector<uint8_t> payload, bool compressed,
                                 const TWireLimits& limits, std::string_view server) {
  if (!compressed) return payload;
  try {
    // The limit goes to Decompress. Its engine errors become VUZODE_REMOTECOMMLOST naming the
    // server, with the inner message appended.
    return Decompress(payload, limits.MaxInflated);
  } catch (const EVUZODEEngineError& e) {
    // A stream that does not inflate, or inflates past the limit, is a broken conversation.
    RaiseEngineError(VUZODE_REMOTECOMMLOST, server, {}, {}, {}, {}, {},
                     "compressed payload refused: " + std::string(e.what()));
  }
}

void TFrameWriter::Grow(size_t size) {
  // The room at least doubles and is rounded up to a multiple of kGrowStep. Needing 40000 bytes
  // with 32768 held gives max(40000, 65536) = 65536. Needing 10 bytes from empty rounds up to
  // 32768.
  const size_t wanted = std::max(size, buffer_.size() * 2);
  buffer_.resize((wanted + kGrowStep - 1) / kGrowStep * kGrowStep);
}

void TFrameWriter::Begin(uint16_t code) {
  code_ = code;
  size_ = 0;
  // The header bytes are reserved and zeroed here; Finish fills them in.
  std::memset(Extend(kFrameHeaderSize), 0, kFrameHeaderSize);
}

std::span<const uint8_t> TFrameWriter::Items() const {
  // This is valid only after Begin, when size_ is at least the header size.
  return std::span<const uint8_t>(buffer_.data() + kFrameHeaderSize, size_ - kFrameHeaderSize);
}

std::span<const uint8_t> TFrameWriter::Finish(bool compress) {
  if (compress) {
    // packed is a separate vector, so writing it back over the items in buffer_ does not disturb
    // its source.
    const std::vector<uint8_t> packed = Compress(Items());
    size_ = kFrameHeaderSize;
    if (!packed.empty()) std::memcpy(Extend(packed.size()), packed.data(), packed.size());
  }
  // For example, a 30-byte payload gives Total 40 and payload length 30.
  const uint32_t payload = static_cast<uint32_t>(size_ - kFrameHeaderSize);
  PutU32(buffer_.data(), payload + static_cast<uint32_t>(kFrameHeaderSize));
  PutU16(buffer_.data() + 4, code_);
  PutU32(buffer_.data() + 6, payload);
  // The span points into buffer_, so it ends with the next Begin or growth.
  return {buffer_.data(), size_};
}

std::span<const uint8_t> TItemReader::NextItem() {
  const size_t left = items_.size() - position_;
  // Both checks compare against what is left rather than adding to position_, so a length near 4
  // GiB cannot overflow. With 10 bytes left, a length of 7 fails 7 > 6 and raises.
  if (left < 4) RaiseEngineError(VUZODE_UNCOMPRESS);
  const uint32_t length = GetU32(items_.data() + position_);
  if (length > left - 4) RaiseEngineError(VUZODE_UNCOMPRESS);
  const std::span<const uint8_t> item = items_.subspan(position_ + 4, length);
  position_ += 4 + length;
  return item;
}

size_t TItemReader::ReadItem(std::span<uint8_t> out) {
  const std::span<const uint8_t> item = NextItem();
  // The item is consumed before its size is checked, so after this raise the reader has already
  // moved past it.
  if (item.size() > out.size()) RaiseEngineError(VUZODE_UNCOMPRESS);
  if (!item.empty()) std::memcpy(out.data(), item.data(), item.size());
  return item.size();
}

// ReadValue calls this when an item's length differs from sizeof(T), e.g. a 2-byte item read as
// uint32_t.
void TItemReader::WrongWidth() {
  RaiseEngineError(VUZODE_UNCOMPRESS);
}
