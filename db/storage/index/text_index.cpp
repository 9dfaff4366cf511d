// The text index: parameters, words and key upkeep; the chain layout is in text_index.h.
#include "db/storage/index/text_index.h"

#include <cstring>
#include <unordered_set>

#include "db/errors/engine_error.h"
#include "db/storage/index/btree.h"
#include "db/storage/index/index_file.h"
#include "db/storage/le_codec.h"
#include "db/storage/locale/language_string_list.h"
#include "db/storage/locale/locale_case.h"

namespace {

// Sequential writer over the chain: items never straddle pages.
class TChainWriter {
 public:
  explicit TChainWriter(TIndexFile& file) : file_(file) {}

  // An item that does not fit in the rest of the current page goes whole onto the next one, so
  // items never straddle pages; the reader applies the same test and so lands on the same
  // boundaries as long as it asks for the same lengths in the same order.
  void Put(const uint8_t* bytes, uint32_t length) {
    if (page_ == nullptr || pos_ + length > kPageAreaSize) NextPage();
    std::memcpy(page_->Raw() + pos_, bytes, length);
    pos_ += length;
    page_->Dirty = true;
  }
  void PutNumber(int32_t value) {
    uint8_t b[4];
    PutI32(b, value);
    Put(b, 4);
  }

 private:
  // Walks the existing chain first, starting at the descriptor's ParameterPage and then following
  // Right links, and allocates a page only where the chain ends. Each visited page number goes
  // into seen_.
  void NextPage() {
    int32_t next = page_ == nullptr ? file_.Descriptor(kTextSlot).ParameterPage : page_->Right;
    TPage* page = nullptr;
    if (next != 0) {
      page = file_.FetchPage(kTextSlot, next);
      // A page of another type, or a page number met twice, means the chain is damaged. Raising
      // here keeps the writer from overwriting an index page or circling forever.
      if (page->Type != kPageParameter || !seen_.insert(next).second) {
        file_.RaiseIndexCorrupt(kTextSlot, "parameter chain");
      }
    } else {
      page = file_.AllocatePage(kTextSlot);
      page->Type = kPageParameter;
      next = static_cast<int32_t>(page->Number());
      seen_.insert(next);
      // A new page is linked in as the head of the chain when it is the first, otherwise as the
      // Right neighbour of the page just filled, which becomes dirty again.
      if (page_ == nullptr) {
        file_.SetParameterPage(next);
      } else {
        page_->Right = next;
        page_->Dirty = true;
      }
    }
    // Reused pages are zeroed, so bytes from an earlier, longer parameter set do not remain in the
    // tail a page leaves unused.
    std::memset(page->Raw(), 0, kPageAreaSize);
    page->Dirty = true;
    page_ = page;
    pos_ = 0;
  }

  TIndexFile& file_;
  TPage* page_ = nullptr;
  uint32_t pos_ = 0;
  std::unordered_set<int32_t> seen_;
};

class TChainReader {
 public:
  explicit TChainReader(TIndexFile& file) : file_(file) {}

  // Mirrors TChainWriter::Put: the same pos_ + length > kPageAreaSize test decides when to move
  // on, so the zero padding at each page's end is skipped.
  void Get(uint8_t* bytes, uint32_t length) {
    if (page_ == nullptr || pos_ + length > kPageAreaSize) NextPage();
    std::memcpy(bytes, page_->Raw() + pos_, length);
    pos_ += length;
  }
  int32_t GetNumber() {
    uint8_t b[4];
    Get(b, 4);
    return GetI32(b);
  }
  [[noreturn]] void Fail(const char* what) { file_.RaiseIndexCorrupt(kTextSlot, what); }

 private:
  // The chain must not end, loop or reach a page of another type before the reader has what it
  // asks for; each case raises through Fail.
  void NextPage() {
    const int32_t next =
        page_ == nullptr ? file_.Descriptor(kTextSlot).ParameterPage : page_->Right;
    if (next == 0) Fail("parameter chain ends early");
    if (!seen_.insert(next).second) Fail("parameter chain loops");
    TPage* page = file_.FetchPage(kTextSlot, next);
    if (page->Type != kPageParameter) Fail("parameter chain reaches another page");
    page_ = page;
    pos_ = 0;
  }

  TIndexFile& file_;
  TPage* page_ = nullptr;
  uint32_t pos_ = 0;
  std::unordered_set<int32_t> seen_;
};

// Stores a 32-byte length, then the 256 flags: character c is bit c % 8 of byte c / 8. For
// example, 'A' (65) sets bit 1 of byte 8.
void PutBits(TChainWriter& w, const std::bitset<256>& bits) {
  uint8_t b[32] = {};
  for (int c = 0; c < 256; ++c) {
    if (bits[c]) b[c / 8] = static_cast<uint8_t>(b[c / 8] | (1u << (c % 8)));
  }
  w.PutNumber(32);
  w.Put(b, 32);
}

// Any stored length but 32 is treated as damage.
std::bitset<256> GetBits(TChainReader& r) {
  if (r.GetNumber() != 32) r.Fail("character set size");
  uint8_t b[32];
  r.Get(b, 32);
  std::bitset<256> bits;
  for (int c = 0; c < 256; ++c) bits[c] = (b[c / 8] >> (c % 8)) & 1;
  return bits;
}

}  // namespace

TTextIndexParameters TTextIndexParameters::Defaults() {
  TTextIndexParameters p;
  p.StopWords = {"A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
                 "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  // Characters that are neither space nor include characters, such as 0 or 255, are dropped from a
  // word without ending it.
  for (int c = 1; c <= 32; ++c) p.SpaceCharacters[c] = true;
  for (unsigned char c : std::string_view("*+,-./:;<=>\\`")) p.SpaceCharacters[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) p.IncludeCharacters[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) p.IncludeCharacters[c] = true;
  for (int c = '0'; c <= '9'; ++c) p.IncludeCharacters[c] = true;
  p.IncludeCharacters['_'] = true;
  for (int c = 128; c <= 254; ++c) p.IncludeCharacters[c] = true;
  return p;
}

// Every stop word is checked before anything is written, so an over-long word leaves the stored
// chain as it was. The layout is: word count; each word's length and bytes; spaces; include
// characters.
void WriteTextIndexParameters(TIndexFile& file, const TTextIndexParameters& p) {
  for (const std::string& word : p.StopWords) {
    if (word.size() > kMaxStopWordLength) {
      RaiseEngineError(VUZODE_INVALIDKEY, {}, {}, {}, file.ErrorTableName(), {}, "Sys Text");
    }
  }
  TChainWriter w(file);
  w.PutNumber(static_cast<int32_t>(p.StopWords.size()));
  for (const std::string& word : p.StopWords) {
    w.PutNumber(static_cast<int32_t>(word.size()));
    if (!word.empty())
      w.Put(reinterpret_cast<const uint8_t*>(word.data()), static_cast<uint32_t>(word.size()));
  }
  PutBits(w, p.SpaceCharacters);
  PutBits(w, p.IncludeCharacters);
}

TTextIndexParameters ReadTextIndexParameters(TIndexFile& file) {
  // An index with no parameter chain uses the defaults, and nothing is written.
  if (file.Descriptor(kTextSlot).ParameterPage == 0) return TTextIndexParameters::Defaults();
  TChainReader r(file);
  TTextIndexParameters p;
  const int32_t count = r.GetNumber();
  // Each stop word takes at least its 4-byte length, so the count is bounded by the pages the
  // file can hold; checking it first keeps a damaged count from reserving memory.
  if (count < 0 || count > file.Header().NextPageNumber * int64_t{kPageAreaSize / 4}) {
    r.Fail("stop word count");
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t length = r.GetNumber();
    if (length < 0 || length > static_cast<int32_t>(kMaxStopWordLength)) {
      r.Fail("stop word length");
    }
    std::string word(static_cast<size_t>(length), '\0');
    if (length > 0) r.Get(reinterpret_cast<uint8_t*>(word.data()), static_cast<uint32_t>(length));
    p.StopWords.push_back(std::move(word));
  }
  p.SpaceCharacters = GetBits(r);
  p.IncludeCharacters = GetBits(r);
  return p;
}

// Space characters end a word and include characters extend it. A stop word is removed by a lookup
// in a list built with the index's language and sort, and the remaining words are upper-cased
// afterwards.
std::vector<std::string> TextIndexWords(std::string_view text, const TTextIndexParameters& p,
                                        uint16_t languageId, uint16_t sortId) {
  TLanguageStringList stop(languageId, sortId);
  for (const std::string& word : p.StopWords) stop.Add(word);
  TLanguageStringList words(languageId, sortId);
  std::string current;
  auto finish = [&] {
    if (current.empty()) return;
    size_t at = 0;
    if (!stop.Find(current, at)) words.Add(current);
    current.clear();
  };
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (p.SpaceCharacters[c]) {
      finish();
    } else if (p.IncludeCharacters[c] && current.size() < kTextWordLength) {
      current.push_back(ch);
    }
  }
  finish();
  std::vector<std::string> result;
  for (std::string word : words.Strings()) {
    LocaleUpperCase(languageId, sortId, word);
    result.push_back(std::move(word));
  }
  return result;
}

namespace {

uint16_t LanguageOf(const TIndexFile& file) {
  return file.Layout(kTextSlot).LanguageId;
}
uint16_t SortOf(const TIndexFile& file) {
  return file.Layout(kTextSlot).SortId;
}

}  // namespace

// Each word gives one key built from the field number, the word and the row id, with recordNumber
// as the key's reference.
void AddTextKeys(TIndexFile& file, const TTextIndexParameters& p, uint16_t fieldNumber,
                 std::string_view text, int32_t rowId, int32_t recordNumber) {
  TBTree tree(file, kTextSlot);
  IndexKey key;
  for (const std::string& word : TextIndexWords(text, p, LanguageOf(file), SortOf(file))) {
    EncodeTextKey(fieldNumber, word, rowId, key);
    tree.InsertKey(key.data(), recordNumber);
  }
}

void RemoveTextKeys(TIndexFile& file, const TTextIndexParameters& p, uint16_t fieldNumber,
                    std::string_view text, int32_t rowId) {
  TBTree tree(file, kTextSlot);
  IndexKey key;
  for (const std::string& word : TextIndexWords(text, p, LanguageOf(file), SortOf(file))) {
    EncodeTextKey(fieldNumber, word, rowId, key);
    tree.DeleteKey(key.data());
  }
}

// Only words found in one text but not the other touch the tree. The old text's words lose their
// keys and the new text's words gain theirs, so a word present in both texts keeps its key
// unchanged.
void ChangeTextKeys(TIndexFile& file, const TTextIndexParameters& p, uint16_t fieldNumber,
                    std::string_view oldText, std::string_view newText, int32_t rowId,
                    int32_t recordNumber) {
  const uint16_t language = LanguageOf(file);
  const uint16_t sort = SortOf(file);
  const std::vector<std::string> before = TextIndexWords(oldText, p, language, sort);
  const std::vector<std::string> after = TextIndexWords(newText, p, language, sort);
  TLanguageStringList beforeList(language, sort);
  TLanguageStringList afterList(language, sort);
  for (const std::string& w : before) beforeList.Add(w);
  for (const std::string& w : after) afterList.Add(w);
  TBTree tree(file, kTextSlot);
  IndexKey key;
  // Find writes the match position into at; the code here only uses whether a match was found.
  size_t at = 0;
  for (const std::string& w : before) {
    if (afterList.Find(w, at)) continue;
    EncodeTextKey(fieldNumber, w, rowId, key);
    tree.DeleteKey(key.data());
  }
  for (const std::string& w : after) {
    if (beforeList.Find(w, at)) continue;
    EncodeTextKey(fieldNumber, w, rowId, key);
    tree.InsertKey(key.data(), recordNumber);
  }
}
