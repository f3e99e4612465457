// Byte strings spelled as hexadecimal pairs ("03 00 01 61"), for archive cases written out by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::io::test {

/// The bytes of `hex`: pairs of hexadecimal digits, blanks and bars between them ignored.
inline std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

/// The same bytes as a string, for comparing with a writer's output.
inline std::string hex_string(std::string_view hex) {
  auto b = hex_bytes(hex);
  return std::string(b.begin(), b.end());
}

/// `bytes` as upper-case pairs separated by blanks, for readable failure messages.
inline std::string to_hex(std::string_view bytes) {
  static constexpr char k_digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += k_digits[c >> 4];
    out += k_digits[c & 15];
  }
  return out;
}

}  // namespace quillmere::io::test
