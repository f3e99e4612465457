// Exact decimal reader: the kept digits are compared with candidate doubles as integers, so the
// result is correctly rounded in each of the four IEEE rounding directions.
#include "quillmere/types/decimal_text.hpp"

#include <array>
#include <bit>
#include <boost/multiprecision/cpp_int.hpp>
#include <cfenv>
#include <charconv>
#include <limits>

namespace quillmere::types {
namespace {

using boost::multiprecision::cpp_int;

// 768 significant digits decide the rounding of any decimal: every midpoint between two doubles
// has fewer. One more slot holds the sticky digit that stands for the dropped nonzero tail.
constexpr std::size_t k_kept_digits = 768;
constexpr int k_max_leading_power = 308;   // above: beyond every finite double
constexpr int k_min_leading_power = -324;  // below: under half the smallest subnormal

constexpr double k_max_finite = std::numeric_limits<double>::max();
constexpr double k_min_subnormal = std::numeric_limits<double>::denorm_min();

enum class Rounding : std::uint8_t { Nearest, Down, Up, TowardZero };

Rounding current_rounding() noexcept {
  switch (std::fegetround()) {
    case FE_DOWNWARD:
      return Rounding::Down;
    case FE_UPWARD:
      return Rounding::Up;
    case FE_TOWARDZERO:
      return Rounding::TowardZero;
    default:
      return Rounding::Nearest;
  }
}

// How the magnitude of a value of the given sign is rounded.
enum class MagnitudeRounding : std::uint8_t { Nearest, TowardZero, AwayFromZero };

MagnitudeRounding magnitude_rounding(Rounding r, bool negative) noexcept {
  switch (r) {
    case Rounding::Nearest:
      return MagnitudeRounding::Nearest;
    case Rounding::TowardZero:
      return MagnitudeRounding::TowardZero;
    case Rounding::Down:
      return negative ? MagnitudeRounding::AwayFromZero : MagnitudeRounding::TowardZero;
    case Rounding::Up:
      return negative ? MagnitudeRounding::TowardZero : MagnitudeRounding::AwayFromZero;
  }
  return MagnitudeRounding::Nearest;
}

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

double with_sign(double magnitude, bool negative) noexcept { return negative ? -magnitude : magnitude; }

double next_up(double x) noexcept {  // x finite, not negative
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) + 1);
}
double next_down(double x) noexcept {  // x finite, positive
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) - 1);
}

// Kept significant digits as an integer D and a power of ten: the value is D * 10^scale.
struct Decimal {
  std::array<char, k_kept_digits + 1> digits;
  std::size_t count = 0;
  std::int64_t scale = 0;
};

// |value| = numerator / denominator with both sides integers, compared with m * 2^q.
class ExactValue {
 public:
  explicit ExactValue(const Decimal& d) {
    for (std::size_t i = 0; i < d.count; ++i) {
      num_ *= 10U;
      num_ += static_cast<unsigned>(d.digits[i] - '0');
    }
    cpp_int p = boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(d.scale < 0 ? -d.scale : d.scale));
    if (d.scale >= 0) {
      num_ *= p;
    } else {
      den_ = std::move(p);
    }
  }

  // Sign of (value - m * 2^q).
  [[nodiscard]] int compare(std::uint64_t m, int q) const {
    cpp_int rhs = den_ * m;
    if (q >= 0) {
      rhs <<= static_cast<unsigned>(q);
      return num_.compare(rhs);
    }
    cpp_int lhs = num_ << static_cast<unsigned>(-q);
    return lhs.compare(rhs);
  }

  [[nodiscard]] int compare(double x) const {  // x finite, not negative
    auto [m, q] = split(x);
    return compare(m, q);
  }

  // Sign of (value - midpoint of x and the next double up); the midpoint is (2m + 1) * 2^(q - 1).
  [[nodiscard]] int compare_midpoint_above(double x) const {
    auto [m, q] = split(x);
    return compare(2 * m + 1, q - 1);
  }

 private:
  static std::pair<std::uint64_t, int> split(double x) noexcept {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    int exp = static_cast<int>(bits >> 52);
    if (exp == 0) return {frac, -1074};
    return {frac | (std::uint64_t{1} << 52), exp - 1075};
  }

  cpp_int num_ = 0;
  cpp_int den_ = 1;
};

// Clinger's fast path: an integer below 2^53 and a power of ten up to 10^22 are exact doubles, so
// one multiplication or division rounds exactly once, in the processor's current direction.
constexpr std::array<double, 23> k_exact_powers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool try_fast_path(const Decimal& d, bool negative, double& out) noexcept {
  if (d.count > 15 || d.scale < -22 || d.scale > 22) return false;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < d.count; ++i) n = n * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
  // volatile keeps the compiler from folding the operation under the default rounding mode.
  volatile double x = with_sign(static_cast<double>(n), negative);
  volatile double p = k_exact_powers[static_cast<std::size_t>(d.scale < 0 ? -d.scale : d.scale)];
  out = d.scale < 0 ? x / p : x * p;
  return true;
}

// A candidate near the value; the exact comparisons correct it, so any nearby double will do.
double approximate(const Decimal& d, int leading_power) noexcept {
  std::array<char, k_kept_digits + 1 + 32> buf;
  char* p = std::copy(d.digits.begin(), d.digits.begin() + static_cast<std::ptrdiff_t>(d.count), buf.data());
  *p++ = 'e';
  p = std::to_chars(p, buf.data() + buf.size(), d.scale).ptr;
  double x = 0;
  auto r = std::from_chars(buf.data(), p, x);
  if (r.ec != std::errc{}) return leading_power > 0 ? k_max_finite : 0.0;
  return x < 0 ? 0.0 : x;
}

struct Rounded {
  double magnitude;
  bool overflow;
};

// The rounding of |value|, which lies within the range of finite doubles by its leading power.
Rounded round_exact(const Decimal& d, MagnitudeRounding mode, int leading_power) {
  ExactValue v(d);
  double lo = approximate(d, leading_power);
  while (lo > 0 && v.compare(lo) < 0) lo = next_down(lo);
  while (lo < k_max_finite && v.compare(next_up(lo)) >= 0) lo = next_up(lo);
  if (v.compare(lo) == 0) return {lo, false};
  // Above the largest finite double the next step up is infinity.
  bool hi_overflows = lo == k_max_finite;
  auto up = [&]() -> Rounded { return hi_overflows ? Rounded{k_max_finite, true} : Rounded{next_up(lo), false}; };
  switch (mode) {
    case MagnitudeRounding::TowardZero:
      return {lo, false};
    case MagnitudeRounding::AwayFromZero:
      return up();
    case MagnitudeRounding::Nearest:
      break;
  }
  int c = v.compare_midpoint_above(lo);
  if (c < 0) return {lo, false};
  if (c > 0) return up();
  // A tie goes to the even bit pattern; the largest finite double is odd, so its tie overflows.
  return (std::bit_cast<std::uint64_t>(lo) & 1U) == 0 ? Rounded{lo, false} : up();
}

DecimalRead finish(double value, DecimalReadStatus status, std::size_t consumed, std::size_t size, bool fail) {
  return {value, status, consumed, consumed == size, fail};
}

}  // namespace

DecimalRead read_decimal_double(std::string_view text) {
  const std::size_t size = text.size();
  if (size == 0) return finish(0.0, DecimalReadStatus::Syntax, 0, size, true);

  std::size_t pos = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }

  std::string_view rest = text.substr(pos);
  if (iequals(rest, "inf") || iequals(rest, "infinity")) {
    return finish(with_sign(std::numeric_limits<double>::infinity(), negative), DecimalReadStatus::Ok, size, size,
                  false);
  }
  if (iequals(rest, "nan") || (rest.size() >= 5 && iequals(rest.substr(0, 4), "nan(") && rest.back() == ')')) {
    return finish(with_sign(std::numeric_limits<double>::quiet_NaN(), negative), DecimalReadStatus::Ok, size, size,
                  false);
  }

  Decimal d;
  bool any_digit = false;
  bool seen_point = false;
  bool sticky = false;
  for (; pos < size; ++pos) {
    char c = text[pos];
    if (c == '.') {
      if (seen_point) break;
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    any_digit = true;
    if (d.count == 0 && c == '0') {
      if (seen_point) --d.scale;  // a leading zero only shifts the point
      continue;
    }
    if (d.count < k_kept_digits) {
      d.digits[d.count++] = c;
      if (seen_point) --d.scale;
    } else {
      sticky = sticky || c != '0';
      if (!seen_point) ++d.scale;  // a dropped integer digit still multiplies by ten
    }
  }
  if (!any_digit) return finish(0.0, DecimalReadStatus::Syntax, pos, size, true);
  if (sticky) {
    d.digits[d.count++] = '1';
    --d.scale;
  }

  if (pos < size && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t e = pos + 1;
    bool exp_negative = false;
    if (e < size && (text[e] == '+' || text[e] == '-')) {
      exp_negative = text[e] == '-';
      ++e;
    }
    if (e >= size || !is_digit(text[e])) return finish(0.0, DecimalReadStatus::Syntax, e, size, true);
    // Saturating keeps the arithmetic bounded; past this bound every value over- or underflows.
    const std::int64_t limit = static_cast<std::int64_t>(size) + 4096;
    std::int64_t magnitude = 0;
    for (; e < size && is_digit(text[e]); ++e) {
      magnitude = std::min(limit, magnitude * 10 + (text[e] - '0'));
    }
    d.scale += exp_negative ? -magnitude : magnitude;
    pos = e;
  }

  double value = 0.0;
  bool overflow = false;
  if (d.count == 0) {
    value = with_sign(0.0, negative);
  } else {
    const MagnitudeRounding mode = magnitude_rounding(current_rounding(), negative);
    const std::int64_t leading = d.scale + static_cast<std::int64_t>(d.count) - 1;
    if (leading > k_max_leading_power) {
      value = with_sign(k_max_finite, negative);
      overflow = mode != MagnitudeRounding::TowardZero;
    } else if (leading < k_min_leading_power) {
      value = with_sign(mode == MagnitudeRounding::AwayFromZero ? k_min_subnormal : 0.0, negative);
    } else if (!try_fast_path(d, negative, value)) {
      Rounded r = round_exact(d, mode, static_cast<int>(leading));
      value = with_sign(r.magnitude, negative);
      overflow = r.overflow;
    }
  }

  if (overflow) return finish(value, DecimalReadStatus::Overflow, pos, size, true);
  if (pos < size) return {value, DecimalReadStatus::TrailingByte, pos + 1, false, false};
  return finish(value, DecimalReadStatus::Ok, pos, size, false);
}

}  // namespace quillmere::types
