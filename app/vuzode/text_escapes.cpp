// Text helpers of the output modes (see text_escapes.h).
#include "app/vuzode/text_escapes.h"

#include <algorithm>

#include "platform/text/json_text.h"

namespace vuzode {
namespace {

// Code point ranges that DisplayWidth counts as two cells.
bool IsWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Code points that DisplayWidth counts as zero cells.
bool IsCombining(uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0x3099 || c == 0x309A;
}

}  // namespace

// Turns each 3 bytes into 4 characters and pads a short last group. For "Hi" (0x48 0x69) the group
// is 0x486900, which gives indices 18, 6 and 36, so "SGk=".
std::string Base64(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters per started group of 3: 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t group = (uint32_t{bytes[i]} << 16) |
                           (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are held. For "SGk=", 18 and 6 give
// 0x48 and 36 gives 0x69; the 2 bits left over are dropped.
bool FromBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  uint32_t group = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      ++padding;
      continue;
    } else {
      return false;
    }
    // Any '=' followed by a letter or digit fails the decode.
    if (padding > 0) return false;  // nothing follows the padding
    // Bits shifted out of group are never needed, since at most 13 are pending.
    group = (group << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  // An empty text passes, as does a text without padding. More than two '=' fail.
  return padding <= 2;
}

std::string ShownText(std::string_view text, bool keepLines) {
  std::string out;
  AppendShownText(text, keepLines, out);
  return out;
}

void AppendShownText(std::string_view text, bool keepLines, std::string& out) {
  // Most values hold nothing to escape: they are copied whole, the rest from the first one on.
  auto plain = [keepLines](char c) {
    const auto code = static_cast<unsigned char>(c);
    // The same test the loop below uses to copy a character unchanged.
    return (code >= 0x20 && code != 0x7F) || (keepLines && (c == '\n' || c == '\t'));
  };
  const size_t clean =
      static_cast<size_t>(std::find_if_not(text.begin(), text.end(), plain) - text.begin());
  out.append(text.substr(0, clean));
  if (clean == text.size()) return;
  for (char c : text.substr(clean)) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code != 0x7F) {
      out += c;
    } else if (c == '\n' || c == '\t') {
      if (keepLines)
        out += c;
      else
        out += c == '\n' ? "\\n" : "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (code == 0x1B) {
      out += "\\e";
    } else {
      // Any other control character shows as two upper-case hex digits: 0x07 gives \x07 and DEL
      // gives \x7F.
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    }
  }
}

// Only the four escapes are read. A backslash before any other character, or at the end, is kept:
// "\x" stays two characters.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      const char* meant = next == 't'    ? "\t"
                          : next == 'n'  ? "\n"
                          : next == 'r'  ? "\r"
                          : next == '\\' ? "\\"
                                         : nullptr;
      if (meant != nullptr) {
        out += meant;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Empty bytes give X''.
std::string HexLiteral(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  out += '\'';
  return out;
}

// An empty separator never causes quoting. A leading or trailing blank does: " a" becomes " a"
// inside quotes.
std::string CsvField(std::string_view text, std::string_view separator) {
  const bool quote = text.find_first_of("\"\r\n") != std::string_view::npos ||
                     (!separator.empty() && text.find(separator) != std::string_view::npos) ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A byte that DecodeUtf8 cannot decode (length 0) counts as one cell and moves on one byte.
size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = platform::DecodeUtf8(text, at, code);
    if (length == 0) {
      ++width;
      ++at;
      continue;
    }
    width += IsCombining(code) ? 0 : IsWide(code) ? 2 : 1;
    at += length;
  }
  return width;
}

}  // namespace vuzode
