// Trace lines of the drawing: number forms and the bond-trace switch.
#include "draw_trace.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "quillmere/platform/platform.hpp"

namespace quillmere::depict::draw_trace {

// Small values lose digits here, since the places after the point are fixed: 1e-20 prints as
// 0.00000000000000000, where bits() still tells it from zero.
std::string fixed17(double v) {
  // Taken before to_chars, so a NaN reads the same whatever its sign bit.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The largest double needs 309 digits before the point; with sign, point and 17 decimals that is
  // 328 characters, so the conversion fits and its error code is not read.
  std::array<char, 400> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 17);
  return std::string(buf.data(), r.ptr);
}

// Tells apart values that compare equal: 0.0 gives 0x0000000000000000, -0.0 gives
// 0x8000000000000000.
std::string bits(double v) {
  std::array<char, 17> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::bit_cast<std::uint64_t>(v), 16);
  const std::string digits(buf.data(), r.ptr);
  // to_chars writes no leading zeros; 64 bits take at most 16 digits, so the subtraction cannot
  // wrap.
  return "0x" + std::string(16 - digits.size(), '0') + digits;
}

std::string point17(DrawPoint p) { return "(" + fixed17(p.x) + "," + fixed17(p.y) + ")"; }

std::string point(DrawPoint p) { return "(" + shortest_number(p.x) + ", " + shortest_number(p.y) + ")"; }

char orientation_letter(LabelOrientation o) noexcept {
  switch (o) {
    case LabelOrientation::C:
      return 'C';
    case LabelOrientation::N:
      return 'N';
    case LabelOrientation::E:
      return 'E';
    case LabelOrientation::S:
      return 'S';
    case LabelOrientation::W:
      return 'W';
  }
  // Reached only by a value outside the enumerators.
  return '?';
}

// An empty list gives "[]".
std::string rects(std::span<const StringRect> list) {
  std::string out = "[";
  for (std::size_t k = 0; k < list.size(); ++k) {
    const StringRect& r = list[k];
    if (k > 0) out += ", ";
    out += "StringRect { ch: " + std::to_string(r.ch) + ", trans: " + point(r.trans) + ", offset: " + point(r.offset) +
           ", g_centre: " + point(r.g_centre) + ", y_shift: " + shortest_number(r.y_shift) +
           ", width: " + shortest_number(r.width) + ", height: " + shortest_number(r.height) +
           ", rect_corr: " + shortest_number(r.rect_corr) + " }";
  }
  return out + "]";
}

std::string colour(const DrawColour& c) {
  return "DrawColour { r: " + shortest_number(c.r) + ", g: " + shortest_number(c.g) + ", b: " + shortest_number(c.b) +
         ", a: " + shortest_number(c.a) + " }";
}

// Unset and malformed both give nullopt, while "0" gives an engaged 0, so test the optional and
// not the number.
std::optional<std::uint64_t> bond_trace_value() {
  const std::optional<std::string> value = platform::env("QUILLM_DEBUG_BOND");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  // from_chars rejects a plus sign; only one is dropped, so "++5" still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be the number: "12a", " 12", "-1" and anything above 2^64 - 1 give
  // nullopt.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Tests no switch itself; callers check theirs first.
void write(std::string_view line) { platform::write_stderr_line(line); }

}  // namespace quillmere::depict::draw_trace
