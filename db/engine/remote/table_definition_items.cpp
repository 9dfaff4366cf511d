// A table definition as nested items (see the header).
#include "db/engine/remote/table_definition_items.h"

#include "db/engine/remote/wire_frame.h"
#include "db/errors/engine_error.h"
#include "db/storage/index/index_descriptor.h"

namespace {

// Every index is encoded into a zeroed block of kIndexDescriptorSize bytes and travels as one item
// of that size. This includes the text index, which is always written.
void AddIndex(TFrameWriter& out, const IndexDescriptor& index) {
  uint8_t block[kIndexDescriptorSize] = {};
  EncodeIndexDescriptor(index, block);
  out.AddItem(block);
}

IndexDescriptor ReadIndex(TItemReader& in) {
  const std::span<const uint8_t> block = in.NextItem();
  // A block of any other size is refused, so DecodeIndexDescriptor always gets exactly
  // kIndexDescriptorSize bytes.
  if (block.size() != kIndexDescriptorSize) RaiseEngineError(VUZODE_UNCOMPRESS);
  IndexDescriptor index;
  DecodeIndexDescriptor(block.data(), index);
  return index;
}

}  // namespace

std::vector<uint8_t> WriteTableDefinition(const TTableDefinition& d) {
  TFrameWriter out;
  // Begin is used only for its buffer. The header room it reserves is left out by Items(), so the
  // result holds bare items and no frame header.
  out.Begin(0);
  // The field and index counts travel as 16-bit items; the stop word count travels as 32 bits.
  out.AddValue<uint16_t>(static_cast<uint16_t>(d.Fields.size()));
  std::vector<uint8_t> block(kFieldDescriptorSize);
  for (const FieldDescriptor& field : d.Fields) {
    EncodeFieldDescriptor(field, block.data());
    out.AddItem(block);
  }
  out.AddValue<uint16_t>(static_cast<uint16_t>(d.Indexes.size()));
  for (const IndexDescriptor& index : d.Indexes) AddIndex(out, index);
  AddIndex(out, d.TextIndex);
  out.AddValue<uint32_t>(static_cast<uint32_t>(d.StopWords.size()));
  for (const std::string& word : d.StopWords) out.AddText(word);
  out.AddText(d.SpaceCharacters);
  out.AddText(d.IncludeCharacters);
  out.AddText(d.Description);
  out.AddText(d.Password);
  out.AddBool(d.Encrypted);
  out.AddBool(d.LocaleGiven);
  out.AddValue<int16_t>(d.LanguageId);
  out.AddValue<int16_t>(d.SortId);
  out.AddValue<int32_t>(d.LastAutoIncrement);
  out.AddValue<uint32_t>(d.BlobBlockSize);
  out.AddValue<int16_t>(d.UserMajorVersion);
  out.AddValue<int16_t>(d.UserMinorVersion);
  const std::span<const uint8_t> items = out.Items();
  return {items.begin(), items.end()};
}

TTableDefinition ReadTableDefinition(std::span<const uint8_t> items) {
  TItemReader in(items);
  TTableDefinition d;
  // Each field block must be exactly kFieldDescriptorSize bytes and must decode; either failure
  // raises VUZODE_UNCOMPRESS.
  for (uint16_t n = in.ReadValue<uint16_t>(); n > 0; --n) {
    const std::span<const uint8_t> block = in.NextItem();
    FieldDescriptor field;
    if (block.size() != kFieldDescriptorSize || !DecodeFieldDescriptor(block.data(), field)) {
      RaiseEngineError(VUZODE_UNCOMPRESS);
    }
    d.Fields.push_back(std::move(field));
  }
  for (uint16_t n = in.ReadValue<uint16_t>(); n > 0; --n) d.Indexes.push_back(ReadIndex(in));
  d.TextIndex = ReadIndex(in);
  const uint32_t words = in.ReadValue<uint32_t>();
  // Each word takes an item of at least four bytes: a count beyond that is not believed.
  if (words > items.size() / 4) RaiseEngineError(VUZODE_UNCOMPRESS);
  for (uint32_t i = 0; i < words; ++i) d.StopWords.push_back(in.ReadText());
  d.SpaceCharacters = in.ReadText();
  d.IncludeCharacters = in.ReadText();
  d.Description = in.ReadText();
  d.Password = in.ReadText();
  d.Encrypted = in.ReadBool();
  d.LocaleGiven = in.ReadBool();
  d.LanguageId = in.ReadValue<int16_t>();
  d.SortId = in.ReadValue<int16_t>();
  d.LastAutoIncrement = in.ReadValue<int32_t>();
  d.BlobBlockSize = in.ReadValue<uint32_t>();
  d.UserMajorVersion = in.ReadValue<int16_t>();
  d.UserMinorVersion = in.ReadValue<int16_t>();
  // Items left over mean another layout, so they are refused rather than ignored.
  if (!in.AtEnd()) RaiseEngineError(VUZODE_UNCOMPRESS);
  return d;
}
