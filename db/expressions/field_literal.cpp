// FieldLiteralValid and FieldLiteralValue (see the header).
#include "db/expressions/field_literal.h"

#include <cctype>
#include <string>

#include "db/expressions/exp_clock.h"
#include "db/expressions/exp_token.h"
#include "db/expressions/value_conversion.h"

namespace {

// Compares text to word with only text upper-cased, so word must be given in upper case; the
// unsigned char cast keeps bytes above 127 from reaching std::toupper as negative values.
bool SameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

// Strips only space characters; tabs and other whitespace stay and make the text fail the word
// checks.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

bool FieldLiteralValid(const FieldDescriptor& field, std::string_view text) {
  TExpToken value;
  return FieldLiteralValue(field, text, value);
}

bool FieldLiteralValue(const FieldDescriptor& field, std::string_view text, TExpToken& out) {
  // Text-like types take the text as given, untrimmed, so surrounding spaces stay part of the
  // value.
  switch (field.Type) {
    case kFieldString:
    case kFieldBytes:
    case kFieldVarBytes:
    case kFieldBlob:
    case kFieldInternal:
      out.SetString(text);
      return true;
    default:
      break;
  }
  const std::string_view t = Trim(text);
  const bool date = SameWord(t, "CURRENT_DATE");
  const bool time = SameWord(t, "CURRENT_TIME");
  const bool stamp = SameWord(t, "CURRENT_TIMESTAMP");
  // A date field accepts only CURRENT_DATE and a time field only CURRENT_TIME; other pairings,
  // such as CURRENT_TIME for a date field or any of the words for a number field, return false.
  if (date || time || stamp) {
    const TExpMoment now = CurrentMoment();
    if (field.Type == kFieldDate && date) {
      out.SetDate(now.DayNumber);
    } else if (field.Type == kFieldTime && time) {
      out.SetTime(now.Milliseconds);
    } else if (field.Type == kFieldTimestamp) {
      // A date is its day's midnight, a time today's moment.
      out.SetTimestamp(date ? TExpMoment{now.DayNumber, 0}.Timestamp() : now.Timestamp());
    } else {
      return false;
    }
    return true;
  }
  // Other text goes through the expression language's conversion to the field's type, size and
  // scale, trimmed first; a conversion that succeeds yet yields NULL still counts as no literal.
  TExpToken source;
  source.SetString(t);
  return ConvertValue(source, out, field.Type, field.SubType, field.Size, field.Scale) &&
         !out.IsNull;
}
