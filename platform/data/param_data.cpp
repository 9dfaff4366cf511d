// The "ParamData" block's writer and its checked reader (layout in the header).
#include "platform/data/param_data.h"

#include <cstring>
#include <string>

#include "platform/data/database_error.h"

namespace platform {

namespace {

// Written first in every block; ReadParamData refuses any other first byte.
constexpr uint8_t kVersion = 1;

class TWriter {
 public:
  template <typename T>
  void Put(T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }
  void PutBytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  // Moves the buffer out, leaving the writer empty.
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

class TReader {
 public:
  explicit TReader(std::span<const uint8_t> block) : block_(block) {}
  template <typename T>
  T Get() {
    T value;
    // Copying out of the block with memcpy reads values at any byte position without needing
    // alignment.
    std::memcpy(&value, Take(sizeof(T)), sizeof(T));
    return value;
  }
  const uint8_t* Take(size_t size) {
    // Compared as size against the bytes left rather than at_ + size against the total, so a
    // length such as 0xFFFFFFFF cannot overflow the sum; at_ never passes the block size, so the
    // subtraction does not wrap.
    if (size > block_.size() - at_) throw EDatabaseError(kInvalidParamData);
    const uint8_t* p = block_.data() + at_;
    at_ += size;
    return p;
  }
  bool AtEnd() const { return at_ == block_.size(); }

 private:
  std::span<const uint8_t> block_;
  size_t at_ = 0;
};

void WriteValue(TWriter& out, const TVariant& value) {
  // The kind byte comes before every value, and for Null it is the whole value.
  out.Put(static_cast<uint8_t>(value.Kind()));
  switch (value.Kind()) {
    case TVariant::TKind::Null:
      return;
    case TVariant::TKind::Integer:
      out.Put(value.AsInteger());
      return;
    case TVariant::TKind::Bcd:
      out.Put(value.AsBcd().TenThousandths);
      return;
    case TVariant::TKind::Float:
      out.Put(value.AsFloat());
      return;
    case TVariant::TKind::Timestamp:
      out.Put(value.AsTimestamp().Milliseconds);
      return;
    case TVariant::TKind::Date:
      out.Put(value.AsDate().Day);
      return;
    case TVariant::TKind::Time:
      out.Put(value.AsTime().Milliseconds);
      return;
    case TVariant::TKind::Boolean:
      // Written as 0 or 1 only; the reader refuses any other byte.
      out.Put(static_cast<uint8_t>(value.AsBoolean() ? 1 : 0));
      return;
    case TVariant::TKind::String: {
      const std::string text = value.AsString();
      out.Put(static_cast<uint32_t>(text.size()));
      out.PutBytes(text.data(), text.size());
      return;
    }
    case TVariant::TKind::Bytes: {
      const TBytes bytes = value.AsBytes();
      out.Put(static_cast<uint32_t>(bytes.size()));
      out.PutBytes(bytes.data(), bytes.size());
      return;
    }
  }
}

TVariant ReadValue(TReader& in) {
  // A kind byte outside the enumerators matches no case and reaches the throw at the end.
  switch (static_cast<TVariant::TKind>(in.Get<uint8_t>())) {
    case TVariant::TKind::Null:
      return TVariant();
    case TVariant::TKind::Integer:
      return TVariant(in.Get<int64_t>());
    case TVariant::TKind::Bcd:
      return TVariant(TBcd{in.Get<int64_t>()});
    case TVariant::TKind::Float:
      return TVariant(in.Get<double>());
    case TVariant::TKind::Timestamp:
      return TVariant(TTimestampValue{in.Get<double>()});
    case TVariant::TKind::Date:
      return TVariant(TDateValue{in.Get<int32_t>()});
    case TVariant::TKind::Time:
      return TVariant(TTimeValue{in.Get<int32_t>()});
    case TVariant::TKind::Boolean: {
      const uint8_t b = in.Get<uint8_t>();
      // Leaving the switch here ends at the throw below, so a Boolean byte of 2 or more is
      // refused.
      if (b > 1) break;
      return TVariant(b == 1);
    }
    case TVariant::TKind::String: {
      const uint32_t size = in.Get<uint32_t>();
      // Take checks the length against the bytes left before any string is built, so a length
      // running past the block raises.
      const uint8_t* p = in.Take(size);
      return TVariant(std::string(reinterpret_cast<const char*>(p), size));
    }
    case TVariant::TKind::Bytes: {
      const uint32_t size = in.Get<uint32_t>();
      const uint8_t* p = in.Take(size);
      return TVariant(TBytes(p, p + size));
    }
  }
  throw EDatabaseError(kInvalidParamData);
}

}  // namespace

std::vector<uint8_t> WriteParamData(const TParams& params) {
  TWriter out;
  out.Put(kVersion);
  out.Put(static_cast<uint32_t>(params.Count()));
  for (const TParam& param : params.Items()) {
    out.Put(static_cast<uint16_t>(param.Name.size()));
    out.PutBytes(param.Name.data(), param.Name.size());
    out.Put(static_cast<uint8_t>(param.DataType));
    out.Put(static_cast<uint8_t>(param.ParamType));
    out.Put(static_cast<uint8_t>(param.Bound ? 1 : 0));
    WriteValue(out, param.Value);
  }
  return out.Take();
}

TParams ReadParamData(std::span<const uint8_t> block) {
  TReader in(block);
  // An empty block raises here too, since Take finds no byte for the version.
  if (in.Get<uint8_t>() != kVersion) throw EDatabaseError(kInvalidParamData);
  const uint32_t count = in.Get<uint32_t>();
  TParams params;
  // The count is not used to allocate anything ahead; a count larger than the data holds raises at
  // the first byte that is missing.
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t length = in.Get<uint16_t>();
    const uint8_t* name = in.Take(length);
    const uint8_t type = in.Get<uint8_t>();
    const uint8_t paramType = in.Get<uint8_t>();
    const uint8_t bound = in.Get<uint8_t>();
    // Codes above the last enumerator of each enum are refused before they are cast.
    if (type > static_cast<uint8_t>(TFieldType::ftDataSet) ||
        paramType > static_cast<uint8_t>(TParamType::ptResult) || bound > 1) {
      throw EDatabaseError(kInvalidParamData);
    }
    const std::string text(reinterpret_cast<const char*>(name), length);
    // A name may appear once in a list: a block that repeats one is not ours.
    if (params.FindParam(text) != nullptr) throw EDatabaseError(kInvalidParamData);
    TParam& param =
        params.CreateParam(static_cast<TFieldType>(type), text, static_cast<TParamType>(paramType));
    param.Bound = bound == 1;
    param.Value = ReadValue(in);
  }
  // Bytes left over after the last parameter also make the block invalid.
  if (!in.AtEnd()) throw EDatabaseError(kInvalidParamData);
  return params;
}

}  // namespace platform
