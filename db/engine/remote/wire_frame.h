// The frames and items of the remote protocol, shared by the client and the server.
//
// Frame (request or reply), all integers little-endian:
//   | Offset | Width   | Content                                                   |
//   | 0      | 4       | total length in bytes, header included (payload + 10)     |
//   | 4      | 2       | request code, or the reply code (0, an engine error code) |
//   | 6      | 4       | payload length in bytes                                   |
//   | 10     | payload | the items; on compressed transport their zlib stream      |
// Item: a 4-byte length n, then n bytes. Numbers travel as their little-endian bytes, texts
// without terminator, Booleans as one byte.
//
// Invariants:
//   (1) A header is accepted only when its total is at least 10 and at most the limit's
//       MaxTotal and its payload length is exactly total − 10; a compressed payload is accepted
//       only when it inflates to at most MaxInflated bytes. Anything else raises
//       VUZODE_REMOTECOMMLOST before any room is made for the frame, so a peer cannot make the
//       other side allocate more than the limits.
//   (2) TItemReader never reads past its bytes: an item longer than what is left, or of another
//       width than the value read, raises VUZODE_UNCOMPRESS.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/storage/le_codec.h"

inline constexpr size_t kFrameHeaderSize = 10;
// Frames and inflated payloads above this many bytes are refused unless the limits say more.
inline constexpr uint32_t kDefaultMaxFrameBytes = 64u << 20;

// The largest frames one side accepts; the client keeps them in its session's remote settings,
// the server in its configuration.
struct TWireLimits {
  uint32_t MaxTotal = kDefaultMaxFrameBytes;
  uint32_t MaxInflated = kDefaultMaxFrameBytes;
};

struct TFrameHeader {
  uint32_t Total = 0;
  uint16_t Code = 0;
  uint32_t PayloadLength = 0;
};

// Decodes and checks the 10 header bytes (invariant 1); server names the peer in the error.
TFrameHeader ParseFrameHeader(std::span<const uint8_t, kFrameHeaderSize> bytes,
                              const TWireLimits& limits, std::string_view server);

// The items of a received payload: the bytes themselves, or inflated when compressed (bounded by
// limits.MaxInflated). A corrupt stream or one over the limit raises VUZODE_REMOTECOMMLOST.
std::vector<uint8_t> OpenPayload(std::vector<uint8_t> payload, bool compressed,
                                 const TWireLimits& limits, std::string_view server);

// Builds one frame. The room grows geometrically (in multiples of 32768 bytes) and is kept
// between frames; only the first size_ bytes of it are the frame.
class TFrameWriter {
 public:
  // Starts a frame with code, dropping any previous one.
  void Begin(uint16_t code);
  uint16_t Code() const { return code_; }
  void AddItem(std::span<const uint8_t> bytes) {
    uint8_t* at = Extend(4 + bytes.size());
    PutU32(at, static_cast<uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(at + 4, bytes.data(), bytes.size());
  }
  void AddText(std::string_view text) {
    AddItem({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  void AddBool(bool value) { AddValue<uint8_t>(value ? 1 : 0); }
  // A read-ahead reply adds a dozen small items a record: a value is written in place, its
  // width known here.
  template <typename T>
  void AddValue(T value) {
    static_assert(std::is_arithmetic_v<T> && std::endian::native == std::endian::little);
    uint8_t* at = Extend(4 + sizeof(T));
    PutU32(at, sizeof(T));
    std::memcpy(at + 4, &value, sizeof(T));
  }
  // Completes the header; with compress the payload is replaced by its zlib stream first.
  // The frame stays valid until the next Begin.
  std::span<const uint8_t> Finish(bool compress);
  // The items added so far (without header).
  std::span<const uint8_t> Items() const;

 private:
  // Makes the frame n bytes longer; answers where they start.
  uint8_t* Extend(size_t n) {
    if (size_ + n > buffer_.size()) Grow(size_ + n);
    uint8_t* at = buffer_.data() + size_;
    size_ += n;
    return at;
  }
  void Grow(size_t size);

  uint16_t code_ = 0;
  std::vector<uint8_t> buffer_;
  size_t size_ = 0;
};

// Reads the items of one payload in order (invariant 2).
class TItemReader {
 public:
  TItemReader() = default;
  explicit TItemReader(std::span<const uint8_t> items) : items_(items) {}

  bool AtEnd() const { return position_ == items_.size(); }
  // The next item's bytes.
  std::span<const uint8_t> NextItem();
  // Copies the next item into out and answers its length; VUZODE_UNCOMPRESS when it is longer.
  size_t ReadItem(std::span<uint8_t> out);
  std::string ReadText() {
    const std::span<const uint8_t> item = NextItem();
    return {reinterpret_cast<const char*>(item.data()), item.size()};
  }
  bool ReadBool() { return ReadValue<uint8_t>() != 0; }
  template <typename T>
  T ReadValue() {
    static_assert(std::is_arithmetic_v<T> && std::endian::native == std::endian::little);
    const std::span<const uint8_t> item = NextItem();
    if (item.size() != sizeof(T)) WrongWidth();
    T value;
    std::memcpy(&value, item.data(), sizeof(T));
    return value;
  }

 private:
  [[noreturn]] static void WrongWidth();

  std::span<const uint8_t> items_;
  size_t position_ = 0;
};
