// TQueryParamValues: the descriptors and the value buffer of a query's parameters (the layout
// is in the header).
#include "db/components/query_param_values.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/components/component_error.h"
#include "db/expressions/bcd_value.h"
#include "db/sql/statements/parameter_layout.h"

using platform::TFieldType;
using platform::TParam;
using platform::TVariant;

// Types without an engine counterpart give 0, which Prepare refuses. The four structured types map
// to 20 to 23, and no value bytes are written for them.
uint8_t ParamEngineType(TFieldType type) {
  switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
      return kFieldString;
    case TFieldType::ftSmallint:
      return kFieldSmallInt;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      return kFieldInteger;
    case TFieldType::ftWord:
      return kFieldWord;
    case TFieldType::ftBoolean:
      return kFieldBoolean;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return kFieldFloat;
    case TFieldType::ftBCD:
      return kFieldBcd;
    case TFieldType::ftDate:
      return kFieldDate;
    case TFieldType::ftTime:
      return kFieldTime;
    case TFieldType::ftDateTime:
      return kFieldTimestamp;
    case TFieldType::ftBytes:
      return kFieldBytes;
    case TFieldType::ftVarBytes:
      return kFieldVarBytes;
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftTypedBinary:
      return kFieldBlob;
    case TFieldType::ftLargeint:
      return kFieldLargeInt;
    case TFieldType::ftADT:
      return 20;
    case TFieldType::ftArray:
      return 21;
    case TFieldType::ftReference:
      return 22;
    case TFieldType::ftDataSet:
      return 23;
    case TFieldType::ftUnknown:
      break;
  }
  return 0;
}

namespace {

// Only the four listed memo and binary kinds have a subtype; ftBlob and all others get 0.
uint8_t BlobSubType(TFieldType type) {
  switch (type) {
    case TFieldType::ftMemo:
      return kSubtypeMemo;
    case TFieldType::ftGraphic:
      return kSubtypeGraphic;
    case TFieldType::ftFmtMemo:
      return kSubtypeFormattedMemo;
    case TFieldType::ftTypedBinary:
      return kSubtypeTypedBinary;
    default:
      return 0;
  }
}

// One slot, checked and converted, before anything is written.
using TPrepared = TParameterBytes;

// The message has the value's text and the parameter's name; the function is declared not to
// return.
[[noreturn]] void OutOfRange(const TVariant& value, const std::string& name) {
  DatabaseError(value.AsString() + " is not a valid value for parameter '" + name + "'");
}

template <typename T>
std::string Native(T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

template <typename T>
std::string CheckedInteger(const TVariant& value, const std::string& name) {
  const int64_t v = value.AsInteger();
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
    OutOfRange(value, name);
  }
  return Native(static_cast<T>(v));
}

// Builds one slot's descriptor and bytes; number counts from 1, and nothing is written into the
// shared buffer here.
TPrepared Prepare(const TParamSlot& slot, size_t number) {
  TPrepared out;
  FieldDescriptor& d = out.Descriptor;
  d.FieldNumber = static_cast<uint16_t>(number);
  d.Name = slot.Name.substr(0, kMaxFieldNameLength);
  const TFieldType dataType = slot.Param ? slot.Param->DataType : TFieldType::ftUnknown;
  d.Type = ParamEngineType(dataType);
  // A slot with no parameter gets ftUnknown and so type 0; this check runs before slot.Param is
  // read on the next line.
  if (d.Type == 0) DatabaseErrorFmt(kNoParamValue, slot.Name);
  const TVariant& value = slot.Param->Value;
  const bool null = value.IsNull();
  out.HasValue = !null;
  switch (d.Type) {
    case kFieldString: {
      std::string text = null ? std::string() : value.AsString();
      // Text over 250 characters becomes a BLOB as it stands, without trimming blanks.
      if (text.size() > kMaxParamStringLength) {
        d.Type = kFieldBlob;
        out.Bytes = std::move(text);
        break;
      }
      // The length comes from the untrimmed text: "ab  " gives StoredLength 5 and the bytes "ab"
      // plus three zeros, while "   " is sent as null.
      d.StoredLength = static_cast<uint8_t>(text.size() + 1);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.HasValue = !text.empty();
      text.resize(d.StoredLength, '\0');
      out.Bytes = std::move(text);
      break;
    }
    case kFieldBytes:
    case kFieldVarBytes: {
      const platform::TBytes bytes = null ? platform::TBytes() : value.AsBytes();
      out.Bytes.assign(bytes.begin(), bytes.end());
      // Bytes longer than a sized field can hold become a BLOB; the BLOB branch below then sets
      // StoredLength to 8.
      if (bytes.size() > kMaxSizedFieldSize) d.Type = kFieldBlob;
      d.StoredLength = static_cast<uint8_t>(std::min<size_t>(bytes.size(), kMaxSizedFieldSize));
      break;
    }
    case kFieldBlob:
      d.SubType = BlobSubType(dataType);
      // A null BLOB keeps empty bytes; a non-null one takes the bytes, or the text when the value
      // is not bytes.
      if (!null) {
        if (value.Kind() == TVariant::TKind::Bytes) {
          const platform::TBytes bytes = value.AsBytes();
          out.Bytes.assign(bytes.begin(), bytes.end());
        } else {
          out.Bytes = value.AsString();
        }
      }
      break;
    case kFieldBoolean:
      d.StoredLength = 2;
      // A null Boolean is written as 0, with HasValue false.
      out.Bytes = Native<uint16_t>(!null && value.AsBoolean() ? 1 : 0);
      break;
    case kFieldSmallInt:
      d.StoredLength = 2;
      out.Bytes = null ? Native<int16_t>(0) : CheckedInteger<int16_t>(value, slot.Name);
      break;
    case kFieldWord:
      d.StoredLength = 2;
      out.Bytes = null ? Native<uint16_t>(0) : CheckedInteger<uint16_t>(value, slot.Name);
      break;
    case kFieldInteger:
      d.StoredLength = 4;
      out.Bytes = null ? Native<int32_t>(0) : CheckedInteger<int32_t>(value, slot.Name);
      break;
    case kFieldDate:
      d.StoredLength = 4;
      // Null dates and times write 0, and HasValue tells the engine there is no value.
      out.Bytes = Native<int32_t>(null ? 0 : value.AsDate().Day);
      break;
    case kFieldTime:
      d.StoredLength = 4;
      out.Bytes = Native<int32_t>(null ? 0 : value.AsTime().Milliseconds);
      break;
    case kFieldFloat:
      d.StoredLength = 8;
      out.Bytes = Native<double>(null ? 0 : value.AsFloat());
      break;
    case kFieldTimestamp:
      d.StoredLength = 8;
      out.Bytes = Native<double>(null ? 0 : value.AsTimestamp().Milliseconds);
      break;
    case kFieldLargeInt:
      d.StoredLength = 8;
      out.Bytes = Native<int64_t>(null ? 0 : value.AsInteger());
      break;
    case kFieldBcd: {
      d.SubType = kMaxBcdScale;
      d.Scale = kMaxBcdScale;
      d.StoredLength = static_cast<uint8_t>(kBcdValueSize);
      out.Bytes.assign(kBcdValueSize, '\0');
      if (!null) {
        // The value is given in ten-thousandths, so 12.5 arrives as 125000 and is packed with
        // kMaxBcdScale places.
        BcdFromTenThousandths(value.AsBcd().TenThousandths, kMaxBcdScale,
                              reinterpret_cast<uint8_t*>(out.Bytes.data()));
      }
      break;
    }
    default:  // the structured types: the engine names the type it refuses
      break;
  }
  if (d.Type == kFieldBlob) {
    // Eight bytes is the stored length of every BLOB descriptor, whatever the data's size.
    d.StoredLength = 8;
    // The engine takes a BLOB's length as a signed 32-bit count with room for a memo's zero.
    if (out.Bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1)) {
      DatabaseError("The value of parameter '" + slot.Name + "' is too long");
    }
  }
  return out;
}

}  // namespace

void TQueryParamValues::Build(const std::vector<TParamSlot>& slots, size_t statementParameters) {
  // The limit counts the statement's placeholders too, so a statement with too many placeholders
  // fails even when fewer slots are given.
  const size_t count = std::max(slots.size(), statementParameters);
  if (count > kMaxQueryParameters) {
    DatabaseError("The statement has " + std::to_string(count) +
                  " parameters; a query can pass at most " + std::to_string(kMaxQueryParameters));
  }
  std::vector<TPrepared> prepared;
  prepared.reserve(slots.size());
  size_t size = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    prepared.push_back(Prepare(slots[i], i + 1));
    const TPrepared& p = prepared.back();
    // The check is made on the offset where this slot starts, which must fit 16 bits. An integer
    // slot takes 1 + 4 = 5 bytes; a BLOB slot takes 1 + 4 plus the pointer size, 13 bytes on a
    // 64-bit build.
    if (size > std::numeric_limits<uint16_t>::max()) {
      DatabaseError("The values of the statement's parameters take more than " +
                    std::to_string(std::numeric_limits<uint16_t>::max()) + " bytes");
    }
    prepared.back().Descriptor.Offset = static_cast<uint16_t>(size);
    size += 1 + (p.Descriptor.Type == kFieldBlob ? 4 + sizeof(const uint8_t*)
                                                 : p.Descriptor.StoredLength);
  }
  // Nothing is written until every slot passed its checks, so a failure leaves Descriptors and
  // Values untouched.
  LayOutParameters(prepared, size, Descriptors, Values, blobs_);
}
