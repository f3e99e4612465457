// The text layer the Mol2 sections share: lines, white-space separated fields and integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/errors/io.gen.hpp"

namespace quillmere::io::mol2_text {

inline errors::Mol2ReadError mol2_parse_error(std::string message) {
  return errors::Mol2ReadError::Parse{std::move(message)};
}

inline bool is_mol2_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// One line from `pos`: without its line feed and one carriage return before it (or at the end of
// an unterminated last line); `terminated` tells whether a line feed ended it.
struct Mol2Line {
  std::string_view text;
  bool terminated = false;
};

inline Mol2Line next_mol2_line(std::string_view text, std::size_t& pos) noexcept {
  if (pos >= text.size()) return {{}, false};
  const std::size_t nl = text.find('\n', pos);
  const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
  std::string_view line = text.substr(pos, end - pos);
  if (line.ends_with('\r')) line.remove_suffix(1);
  pos = nl == std::string_view::npos ? text.size() : nl + 1;
  return {line, nl != std::string_view::npos};
}

// The length of the Unicode white-space character at the start of `s`, or 0.
inline std::size_t mol2_white_space_at(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;
  }
  if (s.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;
    if (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;
  }
  return 0;
}

// The fields of a line: maximal runs of characters that are not white space.
class Mol2Fields {
 public:
  explicit Mol2Fields(std::string_view line) noexcept : rest_(line) {}
  [[nodiscard]] std::optional<std::string_view> next() noexcept {
    while (!rest_.empty()) {
      const std::size_t w = mol2_white_space_at(rest_);
      if (w == 0) break;
      rest_.remove_prefix(w);
    }
    if (rest_.empty()) return std::nullopt;
    std::size_t i = 0;
    while (i < rest_.size() && mol2_white_space_at(rest_.substr(i)) == 0) ++i;
    const std::string_view field = rest_.substr(0, i);
    rest_.remove_prefix(i);
    return field;
  }

 private:
  std::string_view rest_;
};

/// An optional sign and ASCII digits below 2^32; a leading "-" negates modulo 2^32.
inline std::optional<std::uint32_t> parse_mol2_int(std::string_view field) noexcept {
  std::string_view digits = field;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (!is_mol2_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  const auto u = static_cast<std::uint32_t>(v);
  return negative ? static_cast<std::uint32_t>(0u - u) : u;
}

}  // namespace quillmere::io::mol2_text
