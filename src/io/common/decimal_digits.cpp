// Decimal digits of a double from a double-double product with a power of ten, and fixed-point text.
#include "quillmere/io/decimal_digits.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quillmere::io {

namespace {

// A value hi + lo with |lo| at most half an ulp of hi.
struct DoubleDouble {
  double hi;
  double lo;
};

// The high half of a double: its low 27 mantissa bits cleared, so products of halves are exact.
double high_half(double a) noexcept {
  // Clearing 27 of the 53 significant bits leaves at most 26, and a product of two such halves
  // needs at most 52 bits, so it fits a double without rounding.
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) & ~((std::uint64_t{1} << 27) - 1));
}

// Splits both high parts to recover the rounding error of their product, then adds the two cross
// terms with the low parts. The product of the two low parts is dropped, being far below the
// precision kept.
DoubleDouble multiply(DoubleDouble a, DoubleDouble b) noexcept {
  const double p = a.hi * b.hi;
  const double ah = high_half(a.hi), al = a.hi - ah;
  const double bh = high_half(b.hi), bl = b.hi - bh;
  // The order of the sums matters: ah * bh nearly equals p, so taking p away first cancels the
  // large part and leaves the small terms room to add up. Regrouping them would lose the error
  // being recovered.
  double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  e += a.hi * b.lo + a.lo * b.hi;
  // Renormalises so that lo is again only what hi could not hold, which the next multiply relies
  // on.
  const double s = p + e;
  return {s, e - (s - p)};
}

// Powers of ten as nearest double plus nearest double to the remainder (exact rational arithmetic).
constexpr DoubleDouble k_pow10_pos23[] = {
    {0x1.52d02c7e14af6p+76, 0x1.0000000000000p+23},    {0x1.c06a5ec5433c6p+152, 0x1.bb542c80deb48p+95},
    {0x1.28bc8abe49f64p+229, -0x1.83b80b9aab60cp+175}, {0x1.88ba3bf284e24p+305, -0x1.32e22d17a166ep+251},
    {0x1.03e29f5c2b18cp+382, -0x1.23606902e1814p+326}, {0x1.57f48bb41db7cp+458, -0x1.96fb782462e8ap+403},
    {0x1.c73892ecbfbf4p+534, -0x1.358952c0bd013p+480}, {0x1.2d3d6f88f0b3dp+611, -0x1.78c1376a34b6ap+555},
    {0x1.8eb0138858d0ap+687, -0x1.17569fc243ae1p+633}, {0x1.07d457124123dp+764, -0x1.d9365a897aaa6p+710},
    {0x1.5d2ce55747a18p+840, 0x1.9050c2561239ep+786},  {0x1.ce2137f743382p+916, -0x1.b1799d76cc7acp+862},
    {0x1.31cfd3999f7b0p+993, -0x1.213fe39571a3bp+939},
};  // 10^(23j), j = 1..13
constexpr DoubleDouble k_pow10_neg23[] = {
    {0x1.82db34012b251p-77, 0x1.13badb829e079p-131},   {0x1.244ce242c5561p-153, -0x1.e46a98d3d9f67p-209},
    {0x1.b9b6364f30304p-230, 0x1.227c7218a2b68p-284},  {0x1.4dbf7b3f71cb7p-306, 0x1.1d96999aa01edp-362},
    {0x1.f8587e7083e30p-383, -0x1.cc2229efc395ep-437}, {0x1.7d12a4670c123p-459, -0x1.cd04a22634077p-513},
    {0x1.1fee341fc585dp-535, -0x1.23b80f187a154p-590}, {0x1.b31bb5dc320d2p-612, -0x1.c4e22914ed913p-666},
    {0x1.48c22ca71a1bdp-688, 0x1.bc296cdf42f84p-742},  {0x1.f0ce4839198dbp-765, -0x1.9f9e7f4e16fe2p-819},
    {0x1.77603725064a8p-841, -0x1.aeb0a72a89028p-895}, {0x1.1ba03f5b21000p-917, -0x1.e228e12c13405p-971},
    {0x1.ac9a7b3b7302fp-994, 0x0.0000000fa1259p-1022},
};  // 10^(-23j), j = 1..13
// A negative power of ten is not a finite binary fraction, so even the small ones need a remainder
// beside the nearest double. Entry r - 1 holds 10^-r.
constexpr DoubleDouble k_pow10_neg[] = {
    {0x1.999999999999ap-4, -0x1.999999999999ap-58},   {0x1.47ae147ae147bp-7, -0x1.eb851eb851eb8p-63},
    {0x1.0624dd2f1a9fcp-10, -0x1.89374bc6a7efap-66},  {0x1.a36e2eb1c432dp-14, -0x1.6a161e4f765fep-68},
    {0x1.4f8b588e368f1p-17, -0x1.ee78183f91e64p-71},  {0x1.0c6f7a0b5ed8dp-20, 0x1.b5a63f9a49c2cp-75},
    {0x1.ad7f29abcaf48p-24, 0x1.5e1e99483b023p-78},   {0x1.5798ee2308c3ap-27, -0x1.03023df2d4c94p-82},
    {0x1.12e0be826d695p-30, -0x1.34674bfabb83bp-84},  {0x1.b7cdfd9d7bdbbp-34, -0x1.20a5465df8d2cp-88},
    {0x1.5fd7fe1796495p-37, 0x1.7f7bc7b4d28aap-91},   {0x1.19799812dea11p-40, 0x1.97f27f0f6e886p-96},
    {0x1.c25c268497682p-44, -0x1.ecd79a5a0df95p-99},  {0x1.6849b86a12b9bp-47, 0x1.ea70909833de7p-107},
    {0x1.203af9ee75616p-50, -0x1.937831647f5a0p-104}, {0x1.cd2b297d889bcp-54, 0x1.5b4c2ebe68799p-109},
    {0x1.70ef54646d497p-57, -0x1.db7b2080a3029p-111}, {0x1.2725dd1d243acp-60, -0x1.7c628066e8ceep-114},
    {0x1.d83c94fb6d2acp-64, 0x1.a52b31e9e3d07p-119},  {0x1.79ca10c924223p-67, 0x1.75447a5d8e536p-121},
    {0x1.2e3b40a0e9b4fp-70, 0x1.f769fb7e0b75ep-124},  {0x1.e392010175ee6p-74, -0x1.a7566d9cba769p-128},
};  // 10^-r, r = 1..22

constexpr double exact_pow10(int r) noexcept {
  double p = 1.0;
  for (int i = 0; i < r; ++i) p *= 10.0;  // exact up to 10^22
  return p;
}

// |x| * 10^scale for scale in -291..341, built from at most three table factors.
DoubleDouble scale_by_pow10(double x, int scale) noexcept {
  DoubleDouble v{x, 0.0};
  if (scale >= 0 && scale <= 22) return multiply(v, {exact_pow10(scale), 0.0});
  if (scale > 0) {
    int j = scale / 23;
    int r = scale % 23;
    // The table ends at 10^299, so the surplus moves into r. For scale 341, j = 14 and r = 19
    // become j = 13 and r = 42, and the loop below multiplies by 10^22 and then 10^20, both exact.
    if (j > 13) {
      r += (j - 13) * 23;
      j = 13;
    }
    v = multiply(v, k_pow10_pos23[j - 1]);
    while (r > 0) {
      const int step = r > 22 ? 22 : r;
      v = multiply(v, {exact_pow10(step), 0.0});
      r -= step;
    }
    return v;
  }
  // Both tables start at the first power, hence the - 1 in each index and the tests for zero. For
  // scale -30, j = 1 and r = 7 pick 10^-23 and 10^-7.
  const int j = (-scale) / 23;
  const int r = (-scale) % 23;
  if (j > 0) v = multiply(v, k_pow10_neg23[j - 1]);
  if (r > 0) v = multiply(v, k_pow10_neg[r - 1]);
  return v;
}

constexpr std::uint64_t k_pow10_u64[] = {1ULL,
                                         10ULL,
                                         100ULL,
                                         1000ULL,
                                         10000ULL,
                                         100000ULL,
                                         1000000ULL,
                                         10000000ULL,
                                         100000000ULL,
                                         1000000000ULL,
                                         10000000000ULL,
                                         100000000000ULL,
                                         1000000000000ULL,
                                         10000000000000ULL,
                                         100000000000000ULL,
                                         1000000000000000ULL,
                                         10000000000000000ULL,
                                         100000000000000000ULL,
                                         1000000000000000000ULL,
                                         10000000000000000000ULL};

// Zero counts as one digit. The bound of 20 is the table's length and stops the scan before it
// reads past the end.
int digit_count(std::uint64_t h) noexcept {
  int n = 1;
  while (n < 20 && h >= k_pow10_u64[n]) ++n;
  return n;
}

// The integer part of a non-negative double-double, saturating at the largest i64.
std::uint64_t integer_part(DoubleDouble v) noexcept {
  constexpr auto k_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Written as a negated comparison so that a NaN also lands here; the cast below is defined only
  // for values under 2^63.
  if (!(v.hi < 0x1p63)) return k_max;
  const double t = std::trunc(v.hi);
  auto h = static_cast<std::int64_t>(t);
  const double rest = (v.hi - t) + v.lo;  // exact sum of two small terms is enough for the floor
  // The floor can step down: hi = 5.0 with lo = -1e-17 is just under five, rest is negative and
  // the result is 4.
  h += static_cast<std::int64_t>(std::floor(rest));
  if (h < 0) return 0;
  return std::min(static_cast<std::uint64_t>(h), k_max);
}

}  // namespace

// Yields digits d1 d2 ... and an exponent k that read as 0.d1d2... times 10^k, so 12.5 is "125"
// with exponent 2. Trailing zeros are stripped, and callers pad them back.
DecimalDigits decimal_digits(double x, std::uint32_t mode) noexcept {
  DecimalDigits out;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  out.negative = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) {
    out.finite = false;
    const std::string_view text = mantissa == 0 ? "Inf" : "NaN";
    for (std::size_t i = 0; i < 3; ++i) out.bytes[i] = text[i];
    out.count = 3;
    return out;
  }
  if (biased == 0 && mantissa == 0) {
    out.bytes[0] = '0';
    out.count = 1;
    // Exponent 1 puts the single '0' before the decimal point, so format_fixed needs no special
    // case for zero.
    out.exponent = 1;
    return out;
  }
  // A subnormal has no implicit leading bit, so its binary exponent comes from its highest set
  // mantissa bit; mantissa 1 gives -1074.
  const int e2 = biased != 0 ? biased - 1023 : -1074 + (63 - std::countl_zero(mantissa));
  // Integer estimate of the decimal exponent from log10(2), about 1233/4096 or 617/2048. It is
  // either right or one too low, and the check on h below settles which.
  int k = e2 >= 0 ? (e2 * 1233) / 4096 + 1 : (e2 * 617) / 2048;
  // Scaling by 18 - k gives an integer of 18 digits, or 19 when k was one too low. For 5, k = 1
  // and h = 5 * 10^17; for 12, k = 1 gives h = 1.2 * 10^18, so k becomes 2.
  std::uint64_t h = integer_part(scale_by_pow10(std::fabs(x), 18 - k));
  if (h >= k_pow10_u64[18]) ++k;

  const bool significant = (mode & 0x80000000u) != 0;
  // n counts the digits to keep from the first significant one. With the top bit set, the low 27
  // bits hold that count less one; otherwise mode is a number of decimal places, so 12.345 at 2
  // places has k = 2 and n = 4.
  const std::int64_t n =
      significant ? static_cast<std::int64_t>(mode & 0x07FFFFFFu) + 1 : static_cast<std::int64_t>(mode) + k;
  // h has at most 19 digits, so a larger n leaves nothing to round.
  if (n <= 23) {
    const int i = digit_count(h);
    // With n = 0 the value can still round up to one unit of the last place: 0.006 at 2 places has
    // k = -2 and becomes digit 1 with k = -1, which is 0.01. A negative n skips rounding, and
    // format_fixed then shows none of the digits.
    if (i < 20 && n >= 0 && n < i) {
      const std::uint64_t u = k_pow10_u64[static_cast<std::size_t>(i - n)];
      // Rounding may carry into a new digit, which raises the exponent: 9.996 at 2 places becomes
      // 1000, k goes from 1 to 2, and the text is 10.00.
      if (h + u / 2 >= k_pow10_u64[i]) ++k;
      h = (h + u / 2) / u;
    }
  }
  out.exponent = k;
  // A value rounded away to nothing must leave here, since stripping trailing zeros from 0 would
  // never end.
  if (h == 0) return out;
  while (h % 10 == 0) h /= 10;
  const int count = digit_count(h);
  for (int d = count - 1; d >= 0; --d) {
    out.bytes[static_cast<std::size_t>(d)] = static_cast<char>('0' + h % 10);
    h /= 10;
  }
  out.count = static_cast<std::uint8_t>(count);
  return out;
}

// Places the point by comparing the exponent k with the digit count m: before all digits, among
// them, or after them. Rounding is already done, so this only copies digits and pads with zeros.
std::string format_fixed(double x, std::uint32_t fractional) {
  const DecimalDigits d = decimal_digits(x, fractional_digits_mode(fractional));
  std::string out;
  // The sign comes from the sign bit, so -0.0 keeps its minus.
  if (d.negative) out += '-';
  if (!d.finite) {
    out += d.text();
    return out;
  }
  const std::string_view digits = d.digits();
  const auto m = static_cast<std::int64_t>(digits.size());
  const std::int64_t k = d.exponent;
  const auto places = static_cast<std::int64_t>(fractional);
  if (k <= 0) {
    out += '0';
    if (places > 0) {
      out += '.';
      // Zeros between the point and the first digit, capped at the places asked for: 0.05 at 2
      // places has k = -1, giving one zero and then the 5.
      const std::int64_t zeros = std::min(places, -k);
      out.append(static_cast<std::size_t>(zeros), '0');
      const std::int64_t shown = std::min(places - zeros, m);
      out.append(digits.substr(0, static_cast<std::size_t>(shown)));
      out.append(static_cast<std::size_t>(places - zeros - shown), '0');
    }
  } else if (k < m) {
    out.append(digits.substr(0, static_cast<std::size_t>(k)));
    if (places > 0) {
      out += '.';
      // 12.5 at 3 places has k = 2 and m = 3, so one digit is shown and two zeros follow.
      const std::int64_t shown = std::min(places, m - k);
      out.append(digits.substr(static_cast<std::size_t>(k), static_cast<std::size_t>(shown)));
      out.append(static_cast<std::size_t>(places - shown), '0');
    }
  } else {
    out.append(digits);
    // Restores the integer zeros stripped earlier: 1200 arrives as "12" with k = 4.
    out.append(static_cast<std::size_t>(k - m), '0');
    if (places > 0) {
      out += '.';
      out.append(static_cast<std::size_t>(places), '0');
    }
  }
  return out;
}

}  // namespace quillmere::io
