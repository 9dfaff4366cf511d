// Text helpers of the shell's output modes: JSON string escaping, base64, RFC 4180 quoting and
// the display width of UTF-8 text on a terminal (East Asian wide characters take two cells).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/text/json_text.h"

namespace vuzode {

// JSON string literals come from the platform's text helpers.
using platform::JsonString;
// The standard base64 alphabet with "=" padding.
std::string Base64(std::span<const uint8_t> bytes);
// bytes of standard base64 text ("=" padding optional); false for any other character.
bool FromBase64(std::string_view text, std::string& bytes);
// text with the control characters (below 0x20, and DEL) shown as "\r", "\e" or "\xHH", so
// that table data never reaches the terminal as a control sequence. keepLines keeps line
// ends and tabs as they are; otherwise they are shown as "\n" and "\t". A backslash is
// kept as it is.
std::string ShownText(std::string_view text, bool keepLines);
// ShownText(text, keepLines) appended to out.
void AppendShownText(std::string_view text, bool keepLines, std::string& out);
// A separator as typed: "\t", "\n", "\r" and "\\" stand for a tab, a line end, a carriage
// return and a backslash.
std::string Unescaped(std::string_view text);
// "X'...'" with two upper-case hexadecimal digits per byte.
std::string HexLiteral(std::span<const uint8_t> bytes);
// A CSV field: quoted (quotes doubled) when it holds the separator, a quote, CR or LF, or
// begins or ends with a blank; as it is otherwise.
std::string CsvField(std::string_view text, std::string_view separator);
// The terminal cells text takes: wide and full-width characters 2, combining marks 0, other
// characters 1.
size_t DisplayWidth(std::string_view text);

}  // namespace vuzode
