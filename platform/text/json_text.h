// UTF-8 decoding and JSON string literals: the text helpers that the shell's output and the
// game's script mode share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Decodes one UTF-8 character at text[at] into code; answers its length, 0 for an invalid
// sequence (a bad lead or continuation byte, an overlong form, a surrogate, past U+10FFFF or
// cut short by the end of text).
size_t DecodeUtf8(std::string_view text, size_t at, uint32_t& code);
// text as a JSON string literal, quotes included: quote, backslash and the control characters
// escaped (\n, \r, \t, \b, \f, else \u00hh). Bytes that are not valid UTF-8 become U+FFFD so
// that the output stays valid JSON.
std::string JsonString(std::string_view text);

}  // namespace platform
