// UTF-8 validity of byte texts, shared by the CIF writer and the mmJSON reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere::io::detail {

/// The length of the longest valid UTF-8 prefix of `s` (no overlong forms, surrogates or code
/// points above U+10FFFF); equal to `s.size()` when the whole text is valid.
[[nodiscard]] inline std::size_t utf8_valid_up_to(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07u;
    } else {
      return i;
    }
    if (s.size() - i <= extra) return i;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return i;
    i += extra + 1;
  }
  return i;
}

}  // namespace quillmere::io::detail
