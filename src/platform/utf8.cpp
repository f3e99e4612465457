// UTF-8 validation with maximal-subpart error lengths.
#include "quillmere/platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quillmere::platform {

std::optional<Utf8Failure> check_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII 32 and then 8 bytes at a time: most text never leaves these loops.
    while (i + 32 <= n) {
      std::uint64_t words[4];
      std::memcpy(words, p + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) != 0) break;
      i += 32;
    }
    while (i + 8 <= n) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    // Fewer than 8 bytes left: the input's last 8 bytes hold them, so one word answers for the
    // tail of a short line instead of a byte at a time.
    if (i < n && i + 8 > n && n >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + n - 8, 8);
      if ((word & 0x8080808080808080ull) == 0) break;
    }
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte; later bytes are always 80..BF.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return Utf8Failure{i, 1};
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= n) return Utf8Failure{i, std::nullopt};
      const unsigned char c = p[i + k];
      const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) return Utf8Failure{i, static_cast<std::uint8_t>(k)};
    }
    i += len;
  }
  return std::nullopt;
}

}  // namespace quillmere::platform
