// Case mapping with a table's locale through the platform's locale layer.
#include "db/storage/locale/locale_case.h"

#include "db/errors/engine_error.h"
#include "db/storage/locale/locale_list.h"
#include "platform/locale/case_mapping.h"

namespace {

// The locale whose case rules apply to LanguageId 0.
constexpr uint16_t kUsEnglish = MakeLanguageId(9, 1);

// Maps the text in place through the platform layer. LanguageId 0 takes the US English case rules,
// and its sortId is replaced by 0. A failed platform call raises VUZODE_CANNOTLOADLDDRV instead of
// returning.
void MapCase(uint16_t languageId, uint16_t sortId, char* text, size_t length,
             platform::TCaseMapping mapping) {
  if (languageId == 0) {
    languageId = kUsEnglish;
    sortId = 0;
  }
  if (!platform::MapLocaleCase(languageId, sortId, text, length, mapping)) {
    RaiseEngineError(VUZODE_CANNOTLOADLDDRV);
  }
}

}  // namespace

void LocaleUpperCase(uint16_t languageId, uint16_t sortId, char* text, size_t length) {
  MapCase(languageId, sortId, text, length, platform::TCaseMapping::Upper);
}

// The string overloads map exactly text.size() bytes in place, embedded zeros included, so the
// string's length stays as it was.
void LocaleUpperCase(uint16_t languageId, uint16_t sortId, std::string& text) {
  MapCase(languageId, sortId, text.data(), text.size(), platform::TCaseMapping::Upper);
}

void LocaleLowerCase(uint16_t languageId, uint16_t sortId, char* text, size_t length) {
  MapCase(languageId, sortId, text, length, platform::TCaseMapping::Lower);
}

void LocaleLowerCase(uint16_t languageId, uint16_t sortId, std::string& text) {
  MapCase(languageId, sortId, text.data(), text.size(), platform::TCaseMapping::Lower);
}
