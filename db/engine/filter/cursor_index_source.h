// TCursorIndexSource: how the servability test and the filter build see a table's indexes. It
// keeps its own choice of index, so choosing one for a comparison never moves the cursor.
// TEXTSEARCH is answered from the text index: the records holding every search word that is
// not a stop word (a word ending in an asterisk: some word beginning with the rest). Stop words
// have no keys, so a prefix that a stop word begins with is not answered (a record whose only
// such word is the stop word would be missed).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/filter/key_range.h"
#include "db/engine/table/data_table.h"
#include "db/expressions/filter_servability.h"
#include "db/storage/index/text_index.h"

class TCursorIndexSource : public TFilterIndexSource {
 public:
  // Gives the text index parameters a text search uses (asked only when one is answered).
  using TTextParameters = std::function<const TTextIndexParameters&()>;
  // parameters: the cursor's (when not given, they are read from the index file).
  explicit TCursorIndexSource(TDataTable& table, TTextParameters parameters = {})
      : table_(table), parameters_(std::move(parameters)) {}

  // The primary index when it has fields, then the secondary ones, in slot order.
  bool SelectIndexLedBy(uint16_t fieldNo, bool caseInsensitive, bool anyCase) override;
  uint16_t ActiveKeyLength() override;
  int64_t TotalRecordCount() override;
  int64_t CountKeyRange(uint8_t op, const TExpToken& column, const TExpToken* constant,
                        int32_t partialLength, bool noCase, bool count) override;
  bool InTextIndex(uint16_t fieldNo) override;
  int64_t CountTextSearch(uint16_t fieldNo, std::string_view search, bool count) override;

  // Selects the index for a comparison of operand under noCase as the servability test does;
  // false when none serves it.
  bool SelectFor(const TExpToken& operand, bool noCase);
  // The ranks of the active index in the range (see BuildKeyRange); false when it cannot be
  // formed.
  bool Range(uint8_t op, const TExpToken* constant, const TExpToken* high, int32_t partialLength,
             bool noCase, TRankRange& range, bool count = true);
  // Sets the records of range's ranks in bitmap.
  void Collect(const TRankRange& range, TRecordsBitmap& bitmap);
  // Makes bitmap the records whose field fieldNo the search finds, keeping its size (the
  // table's records when it has none); false, the bitmap untouched, when the text index cannot
  // answer it (as CountTextSearch's -1).
  bool CollectTextSearch(uint16_t fieldNo, std::string_view search, TRecordsBitmap& bitmap);

 private:
  struct TSearchWord {
    std::string Word;
    bool Prefix = false;
  };
  // The words of search the text index is asked for; false when it cannot answer.
  bool TextSearchWords(uint16_t fieldNo, std::string_view search, std::vector<TSearchWord>& words);

  TDataTable& table_;
  TTextParameters parameters_;
  TTextIndexParameters read_parameters_;
  int slot_ = -1;
};
