// TExpToken: reset, copy and the value buffer that grows in 256-byte steps (see the header for
// its invariants).
#include "db/expressions/exp_token.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// Rounds a byte count up to a whole number of kValueStep steps, never fewer than one: 257 gives
// (257 + 255) / 256 = 2 steps, 512 bytes, and 0 gives 0 steps, raised to 1, so 256 bytes. The
// 64-bit sum keeps a size near the int32_t limit from overflowing in the addition.
int32_t RoundUpToStep(int32_t size) {
  // The first request of a node is 251 bytes, which rounds to one step; never less than one.
  int64_t steps = (static_cast<int64_t>(size) + TExpToken::kValueStep - 1) / TExpToken::kValueStep;
  if (steps < 1) steps = 1;
  return static_cast<int32_t>(steps * TExpToken::kValueStep);
}

// Reads a T from the byte buffer through memcpy, so the buffer needs no alignment for T and no
// aliasing rule is broken.
template <typename T>
T ReadNative(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

// The 251-byte request rounds to a single 256-byte step, the same capacity Reset restores; Args
// gets room for four arguments.
TExpToken::TExpToken() {
  ReserveValue(251);
  Args.reserve(4);
}

// Only grows: a request that rounds to no more than the current capacity returns at once. On
// growth the old bytes are copied and the added ones zeroed, which keeps invariant (1)'s zero
// tail.
void TExpToken::ReserveValue(int32_t size) {
  assert(size >= 0 && "a value size is never negative");
  int32_t wanted = RoundUpToStep(size);
  if (wanted <= value_capacity_) return;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[wanted]);
  if (value_capacity_ > 0) std::memcpy(grown.get(), value_.get(), value_capacity_);
  std::memset(grown.get() + value_capacity_, 0, wanted - value_capacity_);
  value_ = std::move(grown);
  value_capacity_ = wanted;
}

// The buffer is consulted only when the size changes; a smaller size keeps the larger buffer,
// since ReserveValue never shrinks it, and bytes past the new size stay as they were.
void TExpToken::SetValueSize(int32_t size) {
  assert(size >= 0 && "a value size is never negative");
  if (size != value_size_) ReserveValue(size);
  value_size_ = size;
}

// Any capacity other than one step is replaced by a fresh step, and the whole step is then zeroed
// so no value bytes pass to the next user. Estimate, Cost and Height go back to the constructor's
// defaults.
void TExpToken::Reset() {
  if (value_capacity_ != kValueStep) {
    value_.reset(new uint8_t[kValueStep]);
    value_capacity_ = kValueStep;
  }
  std::memset(value_.get(), 0, kValueStep);
  value_size_ = 0;
  Left = Right = Child = Parent = nullptr;
  Args.clear();
  Text.clear();
  NodeClass = OpCode = Servability = HeldBack = 0;
  Estimate = Cost = -1;
  OrderMark = 0;
  PlannerFlag = OuterJoinSide = 0;
  ColumnName.clear();
  FieldNo = 0;
  TableAlias.clear();
  SourceTable = nullptr;
  SubQuery = nullptr;
  IsNull = IsParam = 0;
  PartialLength = 0;
  NoCase = 0;
  ValueType = SubType = Scale = 0;
  Resolved = 0;
  SavedType = SavedSubType = SavedScale = 0;
  SavedSize = 0;
  LeftOffset = RightOffset = ArgsOffset = StreamCursor = 0;
  Height = 1;
}

void TExpToken::CopyFrom(const TExpToken& other) {
  // Without this early return, memcpy would be given the same buffer as source and destination.
  if (&other == this) return;
  // SetValueSize grows this buffer to other's size first, so the memcpy fits; bytes past other's
  // size keep this node's old content.
  SetValueSize(other.value_size_);
  if (other.value_size_ > 0) std::memcpy(value_.get(), other.value_.get(), other.value_size_);
  Left = other.Left;
  Right = other.Right;
  Child = other.Child;
  Parent = other.Parent;
  // Only the pointers are copied, so both nodes then share the argument nodes (see
  // ReleaseExpTree's REQUIRES).
  Args = other.Args;
  Text = other.Text;
  NodeClass = other.NodeClass;
  OpCode = other.OpCode;
  Servability = other.Servability;
  HeldBack = other.HeldBack;
  Estimate = other.Estimate;
  Cost = other.Cost;
  OrderMark = other.OrderMark;
  PlannerFlag = other.PlannerFlag;
  OuterJoinSide = other.OuterJoinSide;
  ColumnName = other.ColumnName;
  FieldNo = other.FieldNo;
  TableAlias = other.TableAlias;
  SourceTable = other.SourceTable;
  SubQuery = other.SubQuery;
  IsNull = other.IsNull;
  IsParam = other.IsParam;
  PartialLength = other.PartialLength;
  NoCase = other.NoCase;
  ValueType = other.ValueType;
  SubType = other.SubType;
  Scale = other.Scale;
  Resolved = other.Resolved;
  SavedType = other.SavedType;
  SavedSubType = other.SavedSubType;
  SavedSize = other.SavedSize;
  SavedScale = other.SavedScale;
  LeftOffset = other.LeftOffset;
  RightOffset = other.RightOffset;
  ArgsOffset = other.ArgsOffset;
  StreamCursor = other.StreamCursor;
  Height = other.Height;
}

// The size counts the terminating zero: "abc" takes 4 bytes with value_[3] = 0, and the empty
// string takes 1 byte holding only the zero.
void TExpToken::SetString(std::string_view text) {
  int32_t size = static_cast<int32_t>(text.size()) + 1;
  SetValueSize(size);
  if (!text.empty()) std::memcpy(value_.get(), text.data(), text.size());
  value_[text.size()] = 0;
  ValueType = 1;
  SubType = 0;
  IsNull = 0;
}

namespace {
// Shared by the fixed-width setters: sizes the buffer to sizeof value, copies the native bytes,
// then sets the type with SubType 0 and IsNull cleared.
template <typename T>
void StoreNative(TExpToken& node, uint8_t type, T value) {
  node.SetValueSize(sizeof value);
  std::memcpy(node.Value(), &value, sizeof value);
  node.ValueType = type;
  node.SubType = 0;
  node.IsNull = 0;
}
}  // namespace

// A boolean is stored as a 16-bit 0 or 1, hence its size of 2.
void TExpToken::SetBoolean(bool value) {
  StoreNative<uint16_t>(*this, 4, value ? 1 : 0);
}
void TExpToken::SetInteger(int32_t value) {
  StoreNative(*this, 6, value);
}
void TExpToken::SetLargeInt(int64_t value) {
  StoreNative(*this, 18, value);
}
void TExpToken::SetFloat(double value) {
  StoreNative(*this, 7, value);
}
void TExpToken::SetDate(int32_t dayNumber) {
  StoreNative(*this, 2, dayNumber);
}
void TExpToken::SetTime(int32_t milliseconds) {
  StoreNative(*this, 10, milliseconds);
}
void TExpToken::SetTimestamp(double value) {
  StoreNative(*this, 11, value);
}

// The buffer keeps its capacity and old bytes; only the size drops to 0.
void TExpToken::SetNull() {
  SetValueSize(0);
  ValueType = 0;
  SubType = 0;
  IsNull = 1;
}

// Reads from the start of the buffer whatever the recorded size; invariant (1) keeps these
// fixed-width reads inside the buffer.
int32_t TExpToken::IntegerValue() const {
  return ReadNative<int32_t>(value_.get());
}
int64_t TExpToken::LargeIntValue() const {
  return ReadNative<int64_t>(value_.get());
}
double TExpToken::FloatValue() const {
  return ReadNative<double>(value_.get());
}
int16_t TExpToken::SmallIntValue() const {
  return ReadNative<int16_t>(value_.get());
}

// Searches at most the smaller of size and capacity for a zero byte; the text ends there, or at
// that limit when none is found, so a NULL value (size 0) gives an empty view.
std::string_view TExpToken::StringValue() const {
  const char* text = reinterpret_cast<const char*>(value_.get());
  size_t limit = static_cast<size_t>(std::min(value_size_, value_capacity_));
  const void* zero = std::memchr(text, 0, limit);
  return std::string_view(text, zero ? static_cast<const char*>(zero) - text : limit);
}

// Takes the highest Height among Left, Right, Child and every non-null Args entry, plus one, so a
// node with no children gets 1; the sum is clamped before narrowing to uint16_t.
uint16_t ExpHeightOf(const TExpToken& node) {
  int highest = 0;
  for (const TExpToken* below : {node.Left, node.Right, node.Child})
    if (below) highest = std::max<int>(highest, below->Height);
  for (const TExpToken* arg : node.Args)
    if (arg) highest = std::max<int>(highest, arg->Height);
  return static_cast<uint16_t>(std::min(highest + 1, 65535));
}
