// UTF-8 validation that reports where the first bad sequence starts and how long it is, and the
// trimming of Unicode white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace quillmere::platform {

/// Where a text stops being UTF-8: the length of its valid prefix, and the length of the maximal
/// ill-formed subpart found there, or nothing when the text ends inside a sequence that could still
/// be completed.
struct Utf8Failure {
  std::size_t valid_up_to = 0;
  std::optional<std::uint8_t> error_len{};

  friend bool operator==(const Utf8Failure&, const Utf8Failure&) = default;
};

/// Nothing when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above
/// U+10FFFF), else the first failure.
[[nodiscard]] std::optional<Utf8Failure> check_utf8(std::string_view bytes) noexcept;

/// Whether every byte is below 0x80, eight at a time: ASCII text needs no UTF-8 check. Inline, as
/// the readers ask it of every buffer and every short text.
[[nodiscard]] inline bool is_ascii(std::string_view bytes) noexcept {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & 0x8080808080808080ull) == 0;
}

/// `text` without the Unicode White_Space characters at both ends (`text` is UTF-8; bytes that do
/// not decode stop the trimming there).
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace quillmere::platform
