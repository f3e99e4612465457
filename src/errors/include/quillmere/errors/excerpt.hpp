// How much of an input a message quotes: a line of a reader can hold up to 64 MiB, and a message
// that carried it whole would be as large.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::errors {

/// The most of an input text a message quotes, in bytes.
inline constexpr std::size_t k_excerpt_bytes = 200;

/// `text` itself when it holds at most `k_excerpt_bytes` bytes; else its first bytes up to that
/// count, cut before a UTF-8 character that would not fit whole, then "... (N bytes)".
[[nodiscard]] inline std::string excerpt(std::string_view text) {
  if (text.size() <= k_excerpt_bytes) return std::string(text);
  std::size_t cut = k_excerpt_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += "... (";
  out += std::to_string(text.size());
  out += " bytes)";
  return out;
}

}  // namespace quillmere::errors
