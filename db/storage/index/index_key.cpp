// Key encodings; the table of encodings is in index_key.h.
#include "db/storage/index/index_key.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "db/errors/engine_error.h"
#include "db/storage/index/index_header.h"
#include "db/storage/le_codec.h"
#include "db/storage/locale/locale_case.h"

namespace {

// Writes the low `bytes` bytes of value most significant first, so an unsigned byte comparison
// orders them like the numbers; 0x1234 over 2 bytes gives 12 34.
void PutBE(uint8_t* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

// Flipping the sign bit maps signed order onto byte order: -1 (0xFFFF) becomes 0x7FFF and 0
// becomes 0x8000, so every negative sorts before every non-negative.
void EncodeInt16Key(int16_t value, uint8_t* out) {
  PutBE(out, static_cast<uint16_t>(value) ^ 0x8000u, 2);
}
void EncodeWordKey(uint16_t value, uint8_t* out) {
  PutBE(out, value, 2);
}
void EncodeInt32Key(int32_t value, uint8_t* out) {
  PutBE(out, static_cast<uint32_t>(value) ^ 0x80000000u, 4);
}
void EncodeInt64Key(int64_t value, uint8_t* out) {
  PutBE(out, static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8);
}
// Non-negative values get the sign bit set, so they sort above every negative. Negatives have all
// bits inverted, so a larger magnitude gives smaller bytes and -2.0 sorts before -1.0.
void EncodeDoubleKey(double value, uint8_t* out) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // -0.0 counts as >= 0 and so encodes exactly as +0.0: the two are equal values.
  bits = value >= 0 ? (bits | 0x8000000000000000ull) : ~bits;
  if (value == 0) bits = 0x8000000000000000ull;
  PutBE(out, bits, 8);
}
void EncodeRowIdKey(int32_t rowId, uint8_t* out) {
  EncodeInt32Key(rowId, out);
}
// Inverse of EncodeRowIdKey: the big-endian bytes are reassembled and the sign bit flipped back.
int32_t DecodeRowIdKey(const uint8_t* in) {
  const uint32_t v = (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
                     (static_cast<uint32_t>(in[2]) << 8) | in[3];
  return static_cast<int32_t>(v ^ 0x80000000u);
}

// Byte 0 is the digit count (capped at 64), and byte 1 holds the sign in bit 7 and the decimal
// places in its low six bits. Digits follow from byte 2, two per byte, high nibble first. The
// result is the value times 10000: precision 5, places 2, digits 12345 (123.45) gives intDigits 3,
// reads 1,2,3,4,5,0,0 and returns 1234500.
int64_t BcdToTenThousandths(const uint8_t* bcd) {
  const int precision = std::min<int>(bcd[0], 64);
  const bool negative = (bcd[1] & 0x80) != 0;
  const int places = std::min<int>(bcd[1] & 0x3F, precision);
  // Integer digits, then up to five fraction digits (the fifth decides the rounding).
  const int intDigits = precision - places;
  auto digit = [&](int i) {
    const uint8_t b = bcd[2 + i / 2];
    const int d = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    return std::min(d, 9);
  };
  constexpr uint64_t kLimit = 0x7FFFFFFFFFFFFFFFull;
  uint64_t value = 0;
  bool saturated = false;
  // Each step first checks that value * 10 + d stays within INT64_MAX. On overflow the result
  // saturates at the limit instead of wrapping, so larger values never encode below smaller ones.
  for (int i = 0; i < intDigits + 4; ++i) {
    const int d = i < precision ? digit(i) : 0;
    if (value > (kLimit - static_cast<uint64_t>(d)) / 10) {
      saturated = true;
      break;
    }
    value = value * 10 + static_cast<uint64_t>(d);
  }
  // Applies only when a fifth fraction digit exists. With places 5 and digits .12347, the loop
  // takes 1234 and the 7 rounds it to 1235, so .12347 becomes 1235.
  if (!saturated && intDigits + 4 < precision && digit(intDigits + 4) >= 5) {
    if (value < kLimit) ++value;  // half away from zero
  }
  if (saturated) value = kLimit;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

void EncodeBcdKey(const uint8_t* bcd, uint8_t* out) {
  EncodeInt64Key(BcdToTenThousandths(bcd), out);
}

// Each field takes one presence byte plus its own key length, back to back. A non-unique index
// ends in a 4-byte row id. A field number out of range, a blob or unknown type, or a total that
// differs from KeyLength leaves Fields empty.
TKeyLayout MakeKeyLayout(int slot, const IndexDescriptor& d,
                         std::span<const FieldDescriptor> fields, uint16_t languageId,
                         uint16_t sortId) {
  TKeyLayout layout;
  layout.Slot = slot;
  layout.KeyLength = d.KeyLength;
  layout.Unique = d.Unique;
  layout.Descending = d.Descending;
  layout.CaseInsensitive = d.CaseInsensitive;
  layout.LanguageId = languageId;
  layout.SortId = sortId;
  if (slot <= 30) {
    uint16_t offset = 0;
    bool ok = d.FieldCount <= kMaxIndexFields;
    for (size_t i = 0; ok && i < d.FieldCount; ++i) {
      const uint16_t number = d.FieldNumbers[i];
      if (number == 0 || number > fields.size()) {
        ok = false;
        break;
      }
      const FieldDescriptor& f = fields[number - 1];
      if (f.Type == kFieldBlob || !IsValidFieldType(f.Type)) {
        ok = false;
        break;
      }
      TKeyField kf;
      kf.Type = f.Type;
      kf.FieldNumber = number;
      kf.RecordOffset = f.Offset;
      kf.StoredLength = StoredLengthOf(f.Type, f.Size);
      kf.KeyLength = FieldKeyLength(f.Type, kf.StoredLength);
      kf.KeyOffset = offset;
      kf.Descending = d.FieldDescending[i];
      kf.AutoIncrement = f.IsAutoIncrement();
      offset = static_cast<uint16_t>(offset + kf.KeyLength + 1);
      layout.Fields.push_back(kf);
    }
    if (!ok || offset + (d.Unique ? 0 : 4) != d.KeyLength) layout.Fields.clear();
  }
  // Bytewise picks a plain byte comparison for the whole key. The deleted slot and tables without
  // a locale always use it, and the text slot never does.
  if (languageId == 0 || slot == kDeletedSlot) {
    layout.Bytewise = true;
  } else if (slot == kTextSlot) {
    layout.Bytewise = false;
  } else {
    // Field by field only where a string needs the collation or a field reverses its own order;
    // otherwise the bytes already give the order.
    layout.Bytewise =
        std::none_of(layout.Fields.begin(), layout.Fields.end(),
                     [](const TKeyField& f) { return f.Type == kFieldString || f.Descending; });
  }
  // Only without a locale and in an ascending user slot are descending fields stored bit-inverted,
  // so that the byte comparison itself reverses their order.
  layout.InvertsFields = languageId == 0 && !d.Descending && slot <= kMaxSecondaryIndexes;
  return layout;
}

// For each field, the byte at RecordOffset is the present flag and the value starts one byte after
// it. An auto-increment field reads the row id at kRowIdOffset instead and always counts as
// present. An absent field keeps the bytes Reset gave it, with flag byte unchanged.
void EncodeKey(const TKeyLayout& layout, TConstRecordImage record, IndexKey& key) {
  key.Reset(layout.KeyLength);
  for (const TKeyField& f : layout.Fields) {
    uint8_t* out = key.data() + f.KeyOffset;
    uint8_t* value = out + 1;
    const size_t valueOffset = f.AutoIncrement ? kRowIdOffset : f.RecordOffset + 1u;
    // A record too short for the field raises VUZODE_FILECORRUPT instead of reading past its end.
    if (valueOffset + f.StoredLength > record.size() ||
        (!f.AutoIncrement && f.RecordOffset >= record.size())) {
      RaiseEngineError(VUZODE_FILECORRUPT);
    }
    const uint8_t* stored = record.data() + valueOffset;
    const bool present = f.AutoIncrement || record[f.RecordOffset] != 0;
    if (present) {
      out[0] = 1;
      switch (f.Type) {
        case kFieldString: {
          size_t n = 0;
          while (n + 1 < f.StoredLength && stored[n] != 0) ++n;
          std::memcpy(value, stored, n);
          if (layout.CaseInsensitive) {
            LocaleUpperCase(layout.LanguageId, layout.SortId, reinterpret_cast<char*>(value), n);
          }
          break;
        }
        case kFieldDate:
        case kFieldInteger:
        case kFieldTime:
          EncodeInt32Key(GetI32(stored), value);
          break;
        case kFieldSmallInt:
          EncodeInt16Key(GetI16(stored), value);
          break;
        case kFieldBoolean:
        case kFieldWord:
          EncodeWordKey(GetU16(stored), value);
          break;
        case kFieldFloat:
        case kFieldTimestamp:
          EncodeDoubleKey(GetF64(stored), value);
          break;
        case kFieldBcd:
          EncodeBcdKey(stored, value);
          break;
        case kFieldLargeInt:
          EncodeInt64Key(GetI64(stored), value);
          break;
        default:
          std::memcpy(value, stored, f.StoredLength);
          break;
      }
    }
    if (layout.InvertsFields && f.Descending) {
      // A string keeps its last byte (always 0) so a shorter text still ends before a longer.
      const size_t n = 1u + f.KeyLength - (f.Type == kFieldString ? 1u : 0u);
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    }
  }
  // The row id fills the last 4 bytes, after the fields' KeyOffset ranges, and makes equal field
  // values distinct.
  if (!layout.Unique && layout.KeyLength >= 4) {
    if (record.size() < kRecordHeaderSize) RaiseEngineError(VUZODE_FILECORRUPT);
    EncodeRowIdKey(GetI32(record.data() + kRowIdOffset), key.data() + layout.KeyLength - 4);
  }
}

// Status byte first, then the row id, so keys group by status and then order by row.
void EncodeDeletedKey(uint8_t status, int32_t rowId, IndexKey& key) {
  key.Reset(kDeletedKeyLength);
  key.Bytes[0] = status;
  EncodeRowIdKey(rowId, key.data() + 1);
}

// Byte 0 is always 1, and bytes 1..2 hold the field number big-endian. The word follows from byte
// 3, cut at kTextWordLength, and the row id takes bytes 64..67.
void EncodeTextKey(uint16_t fieldNumber, std::string_view word, int32_t rowId, IndexKey& key) {
  key.Reset(kTextKeyLength);
  key.Bytes[0] = 1;
  key.Bytes[1] = static_cast<uint8_t>(fieldNumber >> 8);
  key.Bytes[2] = static_cast<uint8_t>(fieldNumber);
  std::memcpy(key.data() + 3, word.data(), std::min(word.size(), kTextWordLength));
  EncodeRowIdKey(rowId, key.data() + 64);
}
