// The random source of extra bits per feature against a second, generic transcription of the
// four-word twister.
#include "quillmere/fingerprints/rng.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quillmere::fingerprints {
namespace {

// The textbook twister with its parameters spelled out (w 32, n 4, m 2, r 31, a, u, s, b, t, c,
// l, f), followed by the state-mixing step that runs once after seeding.
struct ReferenceTwister {
  static constexpr std::uint32_t n = 4, m = 2, f = 1812433253u, a = 0x9908b0dfu;
  static constexpr std::uint32_t upper = 0x80000000u, lower = 0x7fffffffu;
  std::array<std::uint32_t, n> mt{};
  std::uint32_t i = n;

  explicit ReferenceTwister(std::uint32_t seed) {
    mt[0] = seed;
    for (std::uint32_t k = 1; k < n; ++k) mt[k] = f * (mt[k - 1] ^ (mt[k - 1] >> 30)) + k;
    std::uint32_t y = mt[1] ^ mt[3];
    const bool top = (y >> 31) != 0;
    y <<= 1;
    if (top) y ^= 0x321161bfu;
    mt[0] = (mt[0] & upper) | (y & lower);
    bool zero = true;
    for (std::uint32_t w : mt) zero = zero && w == 0;
    if (zero) mt[0] = upper;
  }
  std::uint32_t operator()() {
    if (i >= n) {
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t x = (mt[k] & upper) + (mt[(k + 1) % n] & lower);
        std::uint32_t xa = x >> 1;
        if (x % 2 != 0) xa ^= a;
        mt[k] = mt[(k + m) % n] ^ xa;
      }
      i = 0;
    }
    std::uint32_t y = mt[i++];
    y ^= (y >> 11) & 0xffffffffu;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }
};

TEST(FingerprintRng, MatchesTheRecurrence) {
  for (std::uint32_t seed : {42u, 0x7d1f3a95u, 0u, 0xffffffffu}) {
    SCOPED_TRACE(seed);
    FingerprintRng rng(seed);
    ReferenceTwister ref(seed);
    for (int k = 0; k < 40; ++k) ASSERT_EQ(rng.next(), ref()) << "output " << k;
  }
  // Reseeding starts the sequence over; the default seed is 42.
  FingerprintRng rng;
  static_cast<void>(rng.next());
  rng.seed(0x7d1f3a95u);
  ReferenceTwister ref(0x7d1f3a95u);
  EXPECT_EQ(rng.draw(), ref() / 2);
  EXPECT_EQ(FingerprintRng().next(), ReferenceTwister(42)());
}

TEST(FingerprintRng, FirstDrawIsTheDrawAfterSeeding) {
  // Seeds of every high bit pattern and both low bits, which the mixing and the twist read.
  for (std::uint32_t k = 0; k < 4096; ++k) {
    const std::uint32_t seed = k * 0x9e3779b9u ^ (k >> 3);
    ReferenceTwister ref(seed);
    ASSERT_EQ(FingerprintRng::first_draw(seed), ref() / 2) << seed;
  }
}

}  // namespace
}  // namespace quillmere::fingerprints
