// Frames and items of the remote protocol (see the header for the layout).
#include "db/engine/remote/wire_frame.h"

#include <string>

#include "db/errors/engine_error.h"
#include "db/storage/compression.h"
#include "db/storage/le_codec.h"

namespace {

constexpr size_t kGrowStep = 32768;

}  // namespace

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
    return Decompress(payload, limits.MaxInflated);
  } catch (const EVUZODEEngineError& e) {
    // A stream that does not inflate, or inflates past the limit, is a broken conversation.
    RaiseEngineError(VUZODE_REMOTECOMMLOST, server, {}, {}, {}, {}, {},
                     "compressed payload refused: " + std::string(e.what()));
  }
}

void TFrameWriter::Reserve(size_t size) {
  if (size <= buffer_.capacity()) return;
  buffer_.reserve((size + kGrowStep - 1) / kGrowStep * kGrowStep);
}

void TFrameWriter::Begin(uint16_t code) {
  code_ = code;
  Reserve(kFrameHeaderSize);
  buffer_.assign(kFrameHeaderSize, 0);
}

void TFrameWriter::AddItem(std::span<const uint8_t> bytes) {
  Reserve(buffer_.size() + 4 + bytes.size());
  // Appended, not resized and overwritten: a read-ahead reply adds a dozen small items a
  // record, and zero-filling each first costs as much as copying it.
  uint8_t length[4];
  PutU32(length, static_cast<uint32_t>(bytes.size()));
  buffer_.insert(buffer_.end(), length, length + 4);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::span<const uint8_t> TFrameWriter::Items() const {
  return std::span<const uint8_t>(buffer_).subspan(kFrameHeaderSize);
}

std::span<const uint8_t> TFrameWriter::Finish(bool compress) {
  if (compress) {
    const std::vector<uint8_t> packed = Compress(Items());
    Reserve(kFrameHeaderSize + packed.size());
    buffer_.resize(kFrameHeaderSize);
    buffer_.insert(buffer_.end(), packed.begin(), packed.end());
  }
  const uint32_t payload = static_cast<uint32_t>(buffer_.size() - kFrameHeaderSize);
  PutU32(buffer_.data(), payload + static_cast<uint32_t>(kFrameHeaderSize));
  PutU16(buffer_.data() + 4, code_);
  PutU32(buffer_.data() + 6, payload);
  return buffer_;
}

std::span<const uint8_t> TItemReader::NextItem() {
  const size_t left = items_.size() - position_;
  if (left < 4) RaiseEngineError(VUZODE_UNCOMPRESS);
  const uint32_t length = GetU32(items_.data() + position_);
  if (length > left - 4) RaiseEngineError(VUZODE_UNCOMPRESS);
  const std::span<const uint8_t> item = items_.subspan(position_ + 4, length);
  position_ += 4 + length;
  return item;
}

size_t TItemReader::ReadItem(std::span<uint8_t> out) {
  const std::span<const uint8_t> item = NextItem();
  if (item.size() > out.size()) RaiseEngineError(VUZODE_UNCOMPRESS);
  if (!item.empty()) std::memcpy(out.data(), item.data(), item.size());
  return item.size();
}

void TItemReader::WrongWidth() {
  RaiseEngineError(VUZODE_UNCOMPRESS);
}
