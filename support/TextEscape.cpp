/*
 * Makes network text printable, either for a terminal or for one log line, by rewriting control
 * bytes as backslash escapes; the terminal form also checks each non-ASCII sequence as UTF-8.
 */
#include "support/TextEscape.h"

namespace vok {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte) {
  out.append("\\x");
  // High nibble first, so ESC (27) becomes \x1B.
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

// The length of the valid UTF-8 sequence at the start of the text, or 0.
size_t Utf8SequenceLength(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  // Leads 0xC0 to 0xDF start two bytes, 0xE0 to 0xEF three and 0xF0 and above four; a continuation
  // byte (0x80 to 0xBF) as lead gives 0.
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // A lead above 0xF4 could only encode beyond U+10FFFF.
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  unsigned code = length == 2 ? ((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu)
                  : length == 3
                      ? ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu)
                      : ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) |
                            ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  unsigned least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // C0 80 decodes to 0, below the two-byte least of 0x80, so it is rejected as overlong.
  if (code < least || surrogate || code > 0x10FFFF) return 0;  // overlong or not a character
  if (code >= 0x80 && code <= 0x9F) return 0;                  // C1 controls are escaped too
  return length;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      size_t length = Utf8SequenceLength(text.substr(i));
      // A bad lead is escaped alone and scanning resumes at the next byte, so a valid sequence
      // after it still passes through.
      if (length == 0) {
        AppendHex(out, byte);
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    ++i;
    // Tested before the escape branches so that a kept LF is not turned into \n.
    if (byte == '\n' && keepLineFeeds) {
      out.push_back('\n');
    } else if (byte == '\r') {
      out.append("\\r");
    } else if (byte == '\n') {
      out.append("\\n");
    } else if (byte == '\t') {
      out.append("\\t");
    } else if (byte == '\\') {
      out.append("\\\\");
    } else if (byte < 32 || byte == 127) {
      AppendHex(out, byte);
    } else {
      out.push_back(char(byte));
    }
  }
  return out;
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 128 up and the backslash pass unchanged here.
    if (byte >= 32 && byte != 127) {
      escaped.push_back(c);
    } else if (c == '\r') {
      escaped.append("\\r");
    } else if (c == '\n') {
      escaped.append("\\n");
    } else {
      AppendHex(escaped, byte);
    }
  }
  return escaped;
}

}  // namespace vok
