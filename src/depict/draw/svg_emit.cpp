// SVG element texts, colour notation and number forms. Every number goes through std::to_chars, so
// the text is the correctly rounded form of the exact double whatever the locale.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "draw_geometry.hpp"
#include "quillmere/depict/svg_drawing.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::depict {
namespace {

using draw_geometry::norm;

// Writes the three values that have no digits in fixed wording and returns true, so the callers
// stop before std::to_chars and its own spelling of them. On false nothing has been appended.
bool special_number(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

void append_int(std::string& out, std::int64_t v) { out += std::to_string(v); }
void append_uint(std::string& out, std::uint64_t v) { out += std::to_string(v); }

// The mask keeps the low four bits, so colour_to_hex can pass v >> 4 for the high digit and the
// whole byte for the low one.
char hex_digit(unsigned v) { return "0123456789ABCDEF"[v & 15U]; }

// Maps 0..1 to 0..255 by truncation, not rounding: 0.5 gives 127.5 and then 127, hex 7F. Values
// outside the range are clamped first.
unsigned channel_byte(double c) {
  // NaN would pass through both std::max and std::min here, and converting it to unsigned is
  // undefined, so it is caught beforehand.
  if (std::isnan(c)) return 0;
  const double v = std::min(std::max(c * 255.0, 0.0), 255.0);
  return static_cast<unsigned>(v);
}

// The atom list of a bond element's class: " atom-a" and " atom-b" when present and different.
void append_atom_list(std::string& out, std::int64_t atom1, std::int64_t atom2) {
  // -1 stands for no atom. Each name brings its own leading space because the text follows the
  // bond number inside an open class attribute. Atoms 4 and 4 give a single " atom-4".
  if (atom1 != -1) {
    out += " atom-";
    append_int(out, atom1);
  }
  if (atom2 != -1 && atom2 != atom1) {
    out += " atom-";
    append_int(out, atom2);
  }
}

// Truncates toward zero, so 2.9 becomes 2. The limits are tested first because converting a double
// outside the int32 range, or NaN, is undefined; such values saturate, and NaN becomes 0.
std::int32_t dash_value(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

void append_point(std::string& out, DrawPoint p) {
  append_one_decimal(out, p.x);
  out += ',';
  append_one_decimal(out, p.y);
}

// A wedge's element start: its class names all three of bond, first and second atom.
void append_wedge_start(std::string& doc, const WedgeShape& w) {
  doc += "<path class='bond-";
  append_int(doc, w.bond);
  doc += " atom-";
  append_int(doc, w.atom1);
  doc += " atom-";
  append_int(doc, w.atom2);
  doc += "' d='M ";
}

// Writes one closed path. pts[0] is read without a test, so callers must pass at least one point.
// The outline gets half the wedge's width, while the hashed lines use the full width.
void write_polygon(std::string& doc, const WedgeShape& w, std::span<const DrawPoint> pts, const DrawColour& fill,
                   const DrawColour& stroke) {
  append_wedge_start(doc, w);
  append_point(doc, pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) {
    doc += " L ";
    append_point(doc, pts[i]);
  }
  doc += " Z' style='fill:";
  doc += colour_to_hex(fill);
  doc += ";fill-rule:evenodd;fill-opacity:";
  doc += shortest_number(fill.a);
  doc += ";stroke:";
  doc += colour_to_hex(stroke);
  doc += ";stroke-width:";
  append_one_decimal(doc, w.width * 0.5);
  doc += "px;stroke-linecap:butt;stroke-linejoin:miter;stroke-miterlimit:10;stroke-opacity:";
  doc += shortest_number(stroke.a);
  doc += ";' />\n";
}

// The lines of a hashed wedge, narrow end first. A wedge without a usable direction draws nothing.
void write_hashed_wedge(std::string& doc, const WedgeShape& w) {
  const DrawPoint p0 = w.points[0], p1 = w.points[1], p2 = w.points[2];
  const double l1 = norm(p1 - p0), l2 = norm(p2 - p0);
  const DrawPoint m = (p1 + p2) / 2.0;
  const double big_l = norm(p0 - m);
  // The line count follows from the axis length divided by the line width plus a gap of 2.5. With
  // a length of 27 and a width of 2 that is 27 / 4.5 = 6 lines, 4.5 apart.
  const double raw = std::round(big_l / (w.width + 2.5));
  // The range is limited before the cast, since NaN or a value too large for int64 cannot be
  // converted. The count is therefore at most 1000000000.
  std::int64_t n = (std::isnan(raw) || raw < 0) ? 0 : (raw > 1e9 ? 1000000000 : static_cast<std::int64_t>(raw));
  // The minimum is one higher with extra_line because the last line is then left out below, so at
  // least three lines are drawn either way.
  n = std::max<std::int64_t>(n, w.extra_line ? 4 : 3);
  const double s = big_l / static_cast<double>(n);
  // A length that is NaN or nearly zero cannot be divided by to get a direction. The function
  // returns before anything is appended, so no half-written element is left in the document.
  auto usable = [](double len) { return !std::isnan(len) && len >= 1e-16; };
  DrawPoint u1, u2;
  if (!w.extra_line) {
    if (!usable(l1) || !usable(l2)) return;
    u1 = (p1 - p0) / l1;
    u2 = (p2 - p0) / l2;
  } else {
    const double lm = norm(m - p0);
    if (!usable(lm)) return;
    const DrawPoint a = (m - p0) / lm;
    // With extra_line the rays are aimed at a segment as wide as the wide end but placed one step
    // s nearer the tip. The lines spread faster, and the last one drawn is about full width
    // although it stops short of the end.
    const DrawPoint q = p0 + a * (big_l - s);
    const double h = norm(p1 - p2) / 2.0;
    const DrawPoint perp{-a.y, a.x};
    const DrawPoint e1 = q + perp * h, e2 = q - perp * h;
    const double le1 = norm(e1 - p0), le2 = norm(e2 - p0);
    if (!usable(le1) || !usable(le2)) return;
    u1 = (e1 - p0) / le1;
    u2 = (e2 - p0) / le2;
  }
  // This equals l1 / n, the step along a ray. Without extra_line, line n starts exactly at
  // points[1]. Both rays advance by the same step, so every line is square to the bisector of the
  // two rays.
  const double t = s * l1 / big_l;
  const std::int64_t last = w.extra_line ? n - 1 : n;
  for (std::int64_t k = 1; k <= last; ++k) {
    const double kt = static_cast<double>(k) * t;
    const DrawPoint a = p0 + u1 * kt, b = p0 + u2 * kt;
    const DrawColour& c = k <= n / 2 ? w.colour1 : w.colour2;
    append_wedge_start(doc, w);
    append_point(doc, a);
    doc += " L ";
    append_point(doc, b);
    doc += "' style='fill:none;fill-rule:evenodd;stroke:";
    doc += colour_to_hex(c);
    doc += ";stroke-width:";
    append_one_decimal(doc, w.width);
    doc += "px;stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:";
    doc += shortest_number(w.colour1.a);
    doc += "' />\n";
  }
}

}  // namespace

// Exactly one digit follows the point, and the sign survives rounding: -0.04 is written as "-0.0".
void append_one_decimal(std::string& out, double value) {
  if (special_number(out, value)) return;
  // The largest finite double has 309 digits before the point, so sign, point and one decimal
  // still fit. That is why the error code of to_chars is not examined.
  std::array<char, 400> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 1);
  out.append(buf.data(), r.ptr);
}

std::string one_decimal(double value) {
  std::string s;
  append_one_decimal(s, value);
  return s;
}

// Gives the fewest digits that read back as the same double, never in exponent form: 1.0 becomes
// "1" and 0.5 becomes "0.5".
std::string shortest_number(double value) {
  std::string out;
  if (special_number(out, value)) return out;
  // Fixed notation of the tiniest doubles needs more than 320 characters, mostly zeros after the
  // point. A smaller buffer would cut them off.
  std::array<char, 400> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  out.assign(buf.data(), r.ptr);
  return out;
}

std::string colour_to_hex(const DrawColour& c) {
  std::string out = "#";
  for (double ch : {c.r, c.g, c.b}) {
    const unsigned v = channel_byte(ch);
    out += hex_digit(v >> 4);
    out += hex_digit(v);
  }
  // Alpha adds a fourth pair only when it differs from 1 by more than 0.001. The colour 1, 0.5, 0
  // is "#FF7F00" when opaque and "#FF7F007F" at alpha 0.5.
  if (std::abs(1.0 - c.a) > 0.001) {
    const unsigned v = channel_byte(c.a);
    out += hex_digit(v >> 4);
    out += hex_digit(v);
  }
  return out;
}

// True only when the variable holds a plain decimal number equal to row, with one optional leading
// plus. An unset or empty value, a lone plus, any other character or a number beyond 64 bits all
// give false.
bool svg_row_trace_enabled(std::uint64_t row) {
  const auto value = platform::env("QUILLMERE_DEBUG_SVG_ROW");
  if (!value || value->empty()) return false;
  std::string_view v = *value;
  if (v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return false;
  std::uint64_t parsed = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The limit is rearranged so that the test itself cannot overflow; it must come before the
    // multiplication, which would wrap silently.
    if (parsed > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    parsed = parsed * 10 + digit;
  }
  return parsed == row;
}

std::string_view drawing_symbol(std::uint32_t atomic_number) {
  // The bound is inclusive, so the symbol table must hold an entry for k_max_atomic_number itself
  // as well as for 0.
  if (atomic_number > types::k_max_atomic_number) return "?";
  return types::k_element_symbols[atomic_number];
}

// Numbers without an entry are opaque black. 201 has its own colour although no element has that
// number, so limiting z to real elements beforehand would lose it.
DrawColour atom_colour_of(std::uint32_t z) {
  switch (z) {
    case 0:
      return {0.1, 0.1, 0.1, 1.0};
    case 7:
      return {0.0, 0.0, 1.0, 1.0};
    case 8:
      return {1.0, 0.0, 0.0, 1.0};
    case 9:
      return {0.2, 0.8, 0.8, 1.0};
    case 15:
      return {1.0, 0.5, 0.0, 1.0};
    case 16:
      return {0.8, 0.8, 0.0, 1.0};
    case 17:
      return {0.0, 0.802, 0.0, 1.0};
    case 35:
      return {0.5, 0.3, 0.1, 1.0};
    case 53:
      return {0.63, 0.12, 0.94, 1.0};
    case 201:
      return {0.68, 0.85, 0.9, 1.0};
    default:
      return {0.0, 0.0, 0.0, 1.0};
  }
}

void write_bond_line(std::string& doc, const BondLine& line, double scale) {
  // With scale_width the width is in drawing units and is multiplied by scale; otherwise it is
  // already the final stroke width. Arrows and polylines follow the same rule.
  const double w = line.scale_width ? line.width * scale : line.width;
  doc += "<path class='bond-";
  append_int(doc, line.bond);
  append_atom_list(doc, line.atom1, line.atom2);
  doc += "' d='M ";
  append_point(doc, line.begin);
  doc += " L ";
  append_point(doc, line.end);
  doc += "' style='fill:none;fill-rule:evenodd;stroke:";
  doc += colour_to_hex(line.colour);
  doc += ";stroke-width:";
  append_one_decimal(doc, w);
  doc += "px;stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:1";
  // An empty pattern leaves the attribute out and the line solid. Entries are cut to whole
  // numbers, so 2.9 and 4 are written as "2,4".
  if (!line.dash_pattern.empty()) {
    doc += ";stroke-dasharray:";
    for (std::size_t i = 0; i < line.dash_pattern.size(); ++i) {
      if (i > 0) doc += ',';
      append_int(doc, dash_value(line.dash_pattern[i]));
    }
  }
  doc += "' />\n";
}

// The number of points decides how the wedge is cut into polygons. Fewer than three points, or a
// hashed wedge without exactly three, write nothing.
void write_wedge(std::string& doc, const WedgeShape& w) {
  const std::span<const DrawPoint> p = w.points;
  if (w.hashed) {
    if (p.size() == 3) write_hashed_wedge(doc, w);
    return;
  }
  if (p.size() < 3) return;
  if (p.size() == 3) {
    write_polygon(doc, w, p, w.colour1, w.colour1);
  } else if (p.size() == 6) {
    // Six points become one four-cornered outline through points 0, 1, 2 and 5, instead of two
    // triangles.
    const std::array<DrawPoint, 4> q{p[0], p[1], p[2], p[5]};
    write_polygon(doc, w, q, w.colour1, w.colour1);
  } else if (p.size() == 9) {
    // Nine points give a triangle in the first colour and a quadrilateral from points 4 to 7 in
    // the second. Points 3 and 8 are not read.
    write_polygon(doc, w, p.subspan(0, 3), w.colour1, w.colour1);
    write_polygon(doc, w, p.subspan(4, 4), w.colour2, w.colour2);
  } else {
    // Other counts (the 12-point two-colour wedge with two neighbour directions): the first
    // triangle in the first colour, every further whole triple in the second.
    write_polygon(doc, w, p.subspan(0, 3), w.colour1, w.colour1);
    for (std::size_t i = 3; i + 3 <= p.size(); i += 3) write_polygon(doc, w, p.subspan(i, 3), w.colour2, w.colour2);
  }
}

// Writes two paths, the open shaft from begin to the tip and then the closed, filled head. Both
// carry the same class.
void write_arrow(std::string& doc, const ArrowShape& a, double scale) {
  const double w = a.scale_width ? a.width * scale : a.width;
  const DrawPoint b = a.begin, e = a.end;
  // Without a usable head angle all three head points stay on the end point, which also avoids
  // dividing by the sine of zero below.
  DrawPoint tip = e, minus = e, plus = e;
  if (!(a.head_angle < 1e-6)) {
    const double d = norm(b - e);
    // A mitred corner sticks out by w / (2 sin(angle)) beyond its vertex, so the tip is pulled
    // back by that much to make the painted point end at e. With w = 2 and 30 degrees it moves
    // back 2 units. A shaft of almost no length is left alone because d is a divisor.
    if (d > 1e-6) tip = b + (e - b) * ((d - w / (2.0 * std::sin(a.head_angle))) / d);
    const DrawPoint v = b - tip;
    // Dividing by the cosine makes head_fraction count along the shaft: a side turned by
    // head_angle and scaled by k reaches back exactly that fraction of the distance from tip to
    // begin.
    const double k = a.head_fraction / std::cos(a.head_angle);
    auto rotate = [&](double t) {
      return DrawPoint{v.x * std::cos(t) - v.y * std::sin(t), v.x * std::sin(t) + v.y * std::cos(t)};
    };
    minus = tip + rotate(-a.head_angle) * k;
    plus = tip + rotate(a.head_angle) * k;
  }
  const std::string hex = colour_to_hex(a.colour);
  const std::string alpha = shortest_number(a.colour.a);
  doc += "<path class='bond-";
  append_int(doc, a.bond);
  append_atom_list(doc, a.atom1, a.atom2);
  doc += "' d='M ";
  append_point(doc, b);
  doc += " L ";
  append_point(doc, tip);
  doc += "' style='fill:none;fill-rule:evenodd;stroke:" + hex + ";stroke-width:";
  append_one_decimal(doc, w);
  doc += "px;stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:" + alpha + "' />\n";
  doc += "<path class='bond-";
  append_int(doc, a.bond);
  append_atom_list(doc, a.atom1, a.atom2);
  doc += "' d='M ";
  append_point(doc, minus);
  doc += " L ";
  append_point(doc, tip);
  doc += " L ";
  append_point(doc, plus);
  doc += " Z' style='fill:" + hex + ";fill-rule:evenodd;fill-opacity:" + alpha + ";stroke:" + hex + ";stroke-width:";
  append_one_decimal(doc, w);
  doc += "px;stroke-linecap:butt;stroke-linejoin:miter;stroke-miterlimit:10;stroke-opacity:" + alpha + ";' />\n";
}

void write_svg_polyline(std::string& doc, const PolylineShape& shape, double scale) {
  // The first point is read unconditionally below, so an empty shape must leave here, before its
  // opening tag is written.
  if (shape.points.empty()) return;
  const double w = shape.scale_width ? shape.width * scale : shape.width;
  doc += "<path ";
  // The bond takes precedence when both numbers are set; with neither, the element has no class at
  // all.
  if (shape.bond) {
    doc += "class='bond-";
    append_uint(doc, *shape.bond);
    doc += "' ";
  } else if (shape.atom) {
    doc += "class='atom-";
    append_uint(doc, *shape.atom);
    doc += "' ";
  }
  doc += "d='M ";
  append_point(doc, shape.points[0]);
  for (std::size_t i = 1; i < shape.points.size(); ++i) {
    doc += " L ";
    append_point(doc, shape.points[i]);
  }
  const std::string hex = colour_to_hex(shape.colour);
  const std::string alpha = shortest_number(shape.colour.a);
  // Only a filled shape is closed with Z; an unfilled one remains an open line from its first
  // point to its last.
  if (shape.filled) {
    doc += " Z' style='fill:" + hex + ";fill-rule:evenodd;fill-opacity:" + alpha + ";";
  } else {
    doc += "' style='fill:none;";
  }
  doc += "stroke:" + hex + ";stroke-width:";
  append_one_decimal(doc, w);
  doc += "px;stroke-linecap:butt;stroke-linejoin:miter;stroke-miterlimit:10;stroke-opacity:" + alpha + ";' />\n";
}

void write_svg_text(std::string& doc, std::span<const StringRect> rects, double x, double y, const DrawColour& colour,
                    double font_size, std::string_view class_name) {
  const std::string hex = colour_to_hex(colour);
  for (const StringRect& r : rects) {
    const double px = r.trans.x + x - r.offset.x;
    // SVG y grows downwards. For a base character 8 high, text_to_string_rects gives a subscript
    // trans.y 4 and rect_corr -8, so it lands 4 lower; a superscript has both signs reversed and
    // lands 4 higher.
    const double py = y - r.trans.y + r.offset.y - r.rect_corr - r.y_shift;
    // The factor 0.66 matches the one that shrinks the boxes in text_to_string_rects; changing one
    // alone would make glyphs and boxes disagree. The size is cut to a whole number on output, so
    // 6.6 is written as 6.
    double size = font_size * (r.draw_mode == TextDrawMode::Normal ? 1.0 : 0.66);
    if (std::isnan(size)) size = 0.0;
    size = std::min(std::max(size, 0.0), 4294967295.0);
    doc += "<text x='";
    append_one_decimal(doc, px);
    doc += "' y='";
    append_one_decimal(doc, py);
    doc += "'";
    if (!class_name.empty()) {
      doc += " class='";
      doc += class_name;
      doc += "'";
    }
    doc += " style='font-size:";
    append_uint(doc, static_cast<std::uint64_t>(size));
    doc +=
        "px;font-style:normal;font-weight:normal;fill-opacity:1;stroke:none;font-family:sans-serif;"
        "text-anchor:start;fill:";
    doc += hex;
    doc += "' >";
    // A character read from a UTF-8 sequence is written as a numeric reference, so the document
    // text stays ASCII for it. Zero means that ch alone holds the character.
    if (r.code_point != 0) {
      doc += "&#";
      append_uint(doc, r.code_point);
      doc += ';';
    } else {
      // These five characters have a meaning in XML and are replaced by its predefined entities;
      // other bytes are copied as they are.
      switch (r.ch) {
        case '"':
          doc += "&quot;";
          break;
        case '&':
          doc += "&amp;";
          break;
        case '\'':
          doc += "&apos;";
          break;
        case '<':
          doc += "&lt;";
          break;
        case '>':
          doc += "&gt;";
          break;
        default:
          doc += static_cast<char>(r.ch);
      }
    }
    doc += "</text>\n";
  }
}

void write_radical_dot(std::string& doc, double x, double y, double radius, std::uint64_t atom) {
  PolylineShape dot;
  dot.atom = atom;
  dot.colour = {0, 0, 0, 1};
  dot.width = 0.0;
  dot.filled = true;
  // The circle is cut into 73 steps but the loop adds 74 points, so the last one returns to the
  // starting angle. The centre follows as the 75th point, and the path closes from there. The zero
  // stroke width means that only the fill shows.
  const double theta = 2.0 * std::numbers::pi / 73.0;
  dot.points.reserve(75);
  for (int k = 0; k < 74; ++k) {
    dot.points.push_back({x + radius * std::cos(k * theta), y + radius * std::sin(k * theta)});
  }
  dot.points.push_back({x, y});
  write_svg_polyline(doc, dot, 1.0);
}

}  // namespace quillmere::depict
