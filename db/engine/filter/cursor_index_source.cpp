// TCursorIndexSource (see cursor_index_source.h).
#include "db/engine/filter/cursor_index_source.h"

#include "db/bitmaps/records_bitmap_stack.h"
#include "db/engine/cursor/text_search.h"
#include "db/engine/filter/filter.h"
#include "db/storage/index/index_header.h"
#include "db/storage/locale/locale_case.h"

// Answers the filter's questions about a table's indexes through its own slot, slot_, which stays
// -1 until a selection succeeds. SelectIndexLedBy or SelectFor picks the slot; Range and
// CountKeyRange then form key ranges on it with BuildKeyRange, and Collect turns a range's ranks
// into records. Text searches use the text index: TextSearchWords splits the search and drops stop
// words, CollectTextSearch intersects the records of each remaining word, and CountTextSearch
// counts them.
bool TCursorIndexSource::SelectIndexLedBy(uint16_t fieldNo, bool caseInsensitive, bool anyCase) {
  TIndexFile& index = table_.IndexFile();
  // The primary slot is tried only when the file has one with a non-zero key length; otherwise the
  // scan starts at slot 1, and it runs to SecondaryIndexCount inclusive, the first match winning.
  const bool primary = !index.NoPrimaryIndex() && index.Descriptor(kPrimarySlot).KeyLength > 0;
  for (int slot = primary ? kPrimarySlot : 1; slot <= index.Header().SecondaryIndexCount; ++slot) {
    const TKeyLayout& layout = index.Layout(slot);
    if (layout.Fields.empty() || layout.Fields[0].FieldNumber != fieldNo) continue;
    if (!anyCase && index.Descriptor(slot).CaseInsensitive != caseInsensitive) continue;
    slot_ = slot;
    return true;
  }
  return false;
}

uint16_t TCursorIndexSource::ActiveKeyLength() {
  return slot_ < 0 ? 0 : table_.IndexFile().Descriptor(slot_).KeyLength;
}

int64_t TCursorIndexSource::TotalRecordCount() {
  return table_.IndexFile().ActiveRecordCount();
}

int64_t TCursorIndexSource::CountKeyRange(uint8_t op, const TExpToken& column,
                                          const TExpToken* constant, int32_t partialLength,
                                          bool noCase, bool count) {
  (void)column;  // the index's first field is the column
  TRankRange range;
  // -1 covers both no selected index and a range that cannot be formed; with count false a
  // formable range yields 0 without counting.
  if (!Range(op, constant, nullptr, partialLength, noCase, range, count)) return -1;
  return count ? range.Count() : 0;
}

bool TCursorIndexSource::InTextIndex(uint16_t fieldNo) {
  const IndexDescriptor& text = table_.IndexFile().Descriptor(kTextSlot);
  for (size_t i = 0; i < text.FieldCount && i < text.FieldNumbers.size(); ++i) {
    if (text.FieldNumbers[i] == fieldNo) return true;
  }
  return false;
}

bool TCursorIndexSource::SelectFor(const TExpToken& operand, bool noCase) {
  bool caseInsensitive = false;
  const TExpToken* column = ServableColumn(operand, noCase, caseInsensitive);
  // Columns that are not strings pass anyCase, so any index they lead serves whatever its case
  // setting.
  return column != nullptr &&
         SelectIndexLedBy(column->FieldNo, caseInsensitive, column->ValueType != kFieldString);
}

bool TCursorIndexSource::Range(uint8_t op, const TExpToken* constant, const TExpToken* high,
                               int32_t partialLength, bool noCase, TRankRange& range, bool count) {
  if (slot_ < 0) return false;
  return BuildKeyRange(table_.IndexFile(), slot_, table_.DataFile().RecordSize(), op, constant,
                       high, partialLength, noCase, count, range);
}

void TCursorIndexSource::Collect(const TRankRange& range, TRecordsBitmap& bitmap) {
  for (int i = 0; i < range.Parts; ++i) {
    CollectRanks(table_.IndexFile(), slot_, range.First[i], range.Last[i], bitmap);
  }
}

bool TCursorIndexSource::TextSearchWords(uint16_t fieldNo, std::string_view search,
                                         std::vector<TSearchWord>& words) {
  words.clear();
  if (!InTextIndex(fieldNo)) return false;
  TIndexFile& index = table_.IndexFile();
  // Without the cursor's parameters they are read from the index file on the first text search and
  // kept in read_parameters_ for later ones.
  if (!parameters_) {
    read_parameters_ = ReadTextIndexParameters(index);
    parameters_ = [this]() -> const TTextIndexParameters& { return read_parameters_; };
  }
  const TTextIndexParameters& p = parameters_();
  const TKeyLayout& layout = index.Layout(kTextSlot);
  for (std::string& w : SearchWords(search, p, layout.LanguageId, layout.SortId)) {
    TSearchWord word;
    word.Prefix = !w.empty() && w.back() == '*';
    // Any stop word beginning with the prefix rejects the whole search, even when the other words
    // are fine; words may then hold the earlier words, which both callers ignore on false.
    if (word.Prefix) {
      w.pop_back();
      for (const std::string& stop : p.StopWords) {
        std::string upper = stop;
        LocaleUpperCase(layout.LanguageId, layout.SortId, upper);
        if (WordBeginsWith(upper, w, layout.LanguageId, layout.SortId)) return false;
      }
    } else if (IsTextStopWord(w, p, layout.LanguageId, layout.SortId)) {
      continue;  // a stop word asks nothing of a record
    }
    word.Word = std::move(w);
    words.push_back(std::move(word));
  }
  return true;
}

bool TCursorIndexSource::CollectTextSearch(uint16_t fieldNo, std::string_view search,
                                           TRecordsBitmap& bitmap) {
  std::vector<TSearchWord> words;
  if (!TextSearchWords(fieldNo, search, words)) return false;
  TIndexFile& index = table_.IndexFile();
  // Only a bitmap of zero bits is resized, which is how CountTextSearch asks for the table's size.
  if (bitmap.BitCount() == 0) bitmap.SetSize(table_.DataFile().RecordCount());
  // A search without words finds every record; each word narrows the records to its own.
  bitmap.SetAll();
  if (words.empty()) return true;
  // The pooled scratch bitmap goes back to the pool on every path, a throwing collect included.
  std::unique_ptr<TRecordsBitmap> one = ViewBitmapPool().Take();
  try {
    for (const TSearchWord& w : words) {
      one->SetSize(bitmap.BitCount());
      one->ClearAll();
      CollectTextWord(index, fieldNo, w.Word, w.Prefix, *one);
      bitmap.AndWith(*one);
    }
  } catch (...) {
    ViewBitmapPool().Return(one);
    throw;
  }
  ViewBitmapPool().Return(one);
  return true;
}

int64_t TCursorIndexSource::CountTextSearch(uint16_t fieldNo, std::string_view search, bool count) {
  std::vector<TSearchWord> words;
  if (!TextSearchWords(fieldNo, search, words)) return -1;
  // Selected even when count is false, so later Range and ActiveKeyLength calls work on the text
  // index.
  slot_ = kTextSlot;
  if (!count) return 0;
  std::unique_ptr<TRecordsBitmap> found = ViewBitmapPool().Take();
  int64_t records = 0;
  try {
    // CollectTextSearch splits the search again rather than reusing words.
    found->SetSize(0);
    CollectTextSearch(fieldNo, search, *found);
    records = found->Count();
  } catch (...) {
    ViewBitmapPool().Return(found);
    throw;
  }
  ViewBitmapPool().Return(found);
  return records;
}
