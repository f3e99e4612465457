// Character boxes of labels and notes from a fixed width table (no font is consulted), their
// markup, alignment and orientation, and the box questions the drawing asks.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "draw_trace.hpp"
#include "quillmere/depict/svg_drawing.hpp"

namespace quillmere::depict {
namespace {

// Bytes that are not listed keep width 0. Only ratios between widths matter, because
// text_to_string_rects divides by the widest character of the text.
constexpr std::array<std::uint16_t, 256> make_widths() {
  std::array<std::uint16_t, 256> w{};
  auto set = [&](std::string_view chars, std::uint16_t v) {
    // A plain char may be signed, and a negative value would index outside the table, hence the
    // cast.
    for (char c : chars) w[static_cast<unsigned char>(c)] = v;
  };
  auto set_bytes = [&](std::initializer_list<int> bytes, std::uint16_t v) {
    for (int b : bytes) w[static_cast<std::size_t>(b)] = v;
  };
  set_bytes({165}, 167);
  set_bytes({170}, 191);
  set("'`ijl", 222);
  set_bytes({185, 249}, 222);
  set("|", 260);
  set(" !,./:;I[\\]ft", 278);
  set_bytes({181, 246}, 278);
  set("()-r", 333);
  set_bytes({162, 171, 173, 174, 186, 187, 194, 195, 196, 197, 198, 199, 200, 201, 203, 204, 206, 207, 208}, 333);
  set("{}", 334);
  set_bytes({184}, 350);
  set("\"", 355);
  set_bytes({236}, 365);
  set_bytes({228}, 370);
  set("*", 389);
  set("^", 469);
  set("Jcksvxyz", 500);
  set_bytes({175, 176}, 500);
  set_bytes({183}, 537);
  set("#$0123456789?L_abdeghnopqu", 556);
  set_bytes({163, 164, 166, 167, 168, 169, 172, 178, 179, 180, 188, 233}, 556);
  set("+<=>~", 584);
  set("FTZ", 611);
  set_bytes({192, 250, 252}, 611);
  set("&ABEKPSVXY", 667);
  set("CDHNRUw", 722);
  set("GOQ", 778);
  set_bytes({234}, 778);
  set("Mm", 833);
  set_bytes({255}, 834);
  set("%", 889);
  set_bytes({242}, 889);
  set("W", 944);
  set_bytes({251}, 944);
  set_bytes({189, 190, 209, 226, 235}, 1000);
  set("@", 1015);
  return w;
}

constexpr std::array<std::uint16_t, 256> k_char_widths = make_widths();
// A character outside ASCII (one UTF-8 sequence) is measured as a capital letter.
constexpr double k_wide_char_width = 722.0;

// One character to draw. code_point is 0 for a single byte, which is then measured by its table
// entry; otherwise byte holds just the first byte of the sequence.
struct RawChar {
  std::uint8_t byte = 0;
  std::uint32_t code_point = 0;
  TextDrawMode mode = TextDrawMode::Normal;
};

// The length of a valid UTF-8 sequence of two to four bytes at `i` and its code point, or 0.
std::size_t utf8_sequence(std::string_view t, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(t[i]);
  std::size_t n = 0;
  std::uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1FU, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0FU, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07U, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > t.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(t[i + k]);
    if ((b & 0xC0U) != 0x80U) return 0;
    cp = (cp << 6) | (b & 0x3FU);
  }
  // Rejects code points spelled with more bytes than they need, those beyond the Unicode range and
  // the surrogate halves, none of which valid UTF-8 contains.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Splits the text into characters with their drawing mode. Tags do not nest: an opening tag
// replaces the current mode, and either closing tag returns to normal. Unknown or incomplete tags
// are kept as ordinary characters.
std::vector<RawChar> read_markup(std::string_view t) {
  std::vector<RawChar> out;
  TextDrawMode mode = TextDrawMode::Normal;
  std::size_t i = 0;
  while (i < t.size()) {
    // Five characters is the length of the shortest tag; a '<' nearer to the end is text.
    if (t[i] == '<' && t.size() - i >= 5) {
      const std::string_view five = t.substr(i, 5);
      if (five == "<sup>") {
        mode = TextDrawMode::Superscript;
        i += 5;
        continue;
      }
      if (five == "<sub>") {
        mode = TextDrawMode::Subscript;
        i += 5;
        continue;
      }
      if (t.size() - i >= 6) {
        const std::string_view six = t.substr(i, 6);
        if (six == "</sup>" || six == "</sub>") {
          mode = TextDrawMode::Normal;
          i += 6;
          continue;
        }
      }
    }
    std::uint32_t cp = 0;
    // A high byte that starts no valid sequence falls through and is stored alone with code point
    // 0, so no input byte is dropped and the loop advances by at least one.
    if (const std::size_t n = static_cast<unsigned char>(t[i]) >= 0x80 ? utf8_sequence(t, i, cp) : 0; n > 0) {
      out.push_back({static_cast<std::uint8_t>(t[i]), cp, mode});
      i += n;
      continue;
    }
    out.push_back({static_cast<std::uint8_t>(t[i]), 0, mode});
    ++i;
  }
  return out;
}

double char_width(const RawChar& c) {
  return c.code_point != 0 ? k_wide_char_width : static_cast<double>(k_char_widths[c.byte]);
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Sets hit but never clears it, so a caller can collect the answer over several points. Points on
// the border count as inside.
void inside_box(const PlacedBox& b, double x, double y, bool& hit) {
  if (x >= b.cx - b.hw && x <= b.cx + b.hw && y >= b.cy - b.hh && y <= b.cy + b.hh) hit = true;
}

bool any_corner_inside(const PlacedBox& of, const PlacedBox& in) {
  bool hit = false;
  for (double sx : {-1.0, 1.0})
    for (double sy : {-1.0, 1.0}) inside_box(in, of.cx + sx * of.hw, of.cy + sy * of.hh, hit);
  return hit;
}

// The tests are independent, not else branches, because the callers start with inverted bounds and
// the first point must set both the minimum and the maximum. NaN fails every comparison and
// changes nothing.
void widen(double x, double y, double& x_min, double& x_max, double& y_min, double& y_max) {
  if (x < x_min) x_min = x;
  if (x > x_max) x_max = x;
  if (y < y_min) y_min = y;
  if (y > y_max) y_max = y;
}

}  // namespace

// Lays the characters out from left to right, then moves scripts vertically, then stacks
// neighbouring ones. At size 10, "Cl" gives C the full 6 units and l 222 * 6 / 722, about 1.8, and
// l starts at 6 * 1.15 = 6.9. The same letter may have another width in another text.
std::vector<StringRect> text_to_string_rects(std::string_view text, double s) {
  const std::vector<RawChar> chars = read_markup(text);
  double w_max = 0.0;
  for (const RawChar& c : chars) w_max = std::max(w_max, char_width(c));
  std::vector<StringRect> rects;
  rects.reserve(chars.size());
  double x = 0.0;
  for (const RawChar& c : chars) {
    double h = c.byte == '+' && c.code_point == 0 ? 0.6 * s : (c.byte == '-' && c.code_point == 0 ? 0.4 * s : 0.8 * s);
    // A text of zero-width characters only (control bytes of a data field) gets zero-width boxes.
    double w = w_max > 0.0 ? char_width(c) * 0.6 * s / w_max : 0.0;
    if (c.mode != TextDrawMode::Normal) {
      h *= 0.66;
      w *= 0.66;
    }
    StringRect r;
    r.ch = c.byte;
    r.code_point = c.code_point;
    r.draw_mode = c.mode;
    r.trans = {x, 0.0};
    r.offset.x = w / 2.0;
    r.g_centre = {w / 2.0, h / 2.0};
    r.width = w;
    r.height = h;
    rects.push_back(r);
    x += c.mode == TextDrawMode::Normal ? w * 1.15 : w * 1.05;
  }
  for (StringRect& r : rects) {
    // Turns the centre's height round within the font size: at size 10 a letter 8 high goes from 4
    // to 6. With offset.y at 5, place_rect then puts its centre 1 above the anchor value.
    r.g_centre.y = s - r.g_centre.y;
    r.offset.y = s / 2.0;
  }
  // Holds the base character that scripts are shifted against, normally the last one in normal
  // mode before them.
  std::optional<std::size_t> e;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    StringRect& r = rects[i];
    if (r.draw_mode == TextDrawMode::Normal) {
      e = i;
    } else if (r.draw_mode == TextDrawMode::Subscript) {
      // A subscript with no base character before it is not moved; unlike a superscript, it does
      // not look ahead.
      if (e) {
        r.rect_corr = -rects[*e].height;
        r.trans.y += rects[*e].height / 2.0;
      }
    } else {
      // A leading superscript, such as the 13 in "<sup>13</sup>C", has no base yet and takes the
      // next normal character, here the C. The base is kept, so the following scripts use it too.
      if (!e) {
        for (std::size_t k = i + 1; k < rects.size(); ++k) {
          if (rects[k].draw_mode == TextDrawMode::Normal) {
            e = k;
            break;
          }
        }
      }
      if (e) {
        r.rect_corr = rects[*e].height;
        r.trans.y -= rects[*e].height / 2.0;
      }
    }
  }
  // A subscript next to a superscript shares its x, and everything after it moves left by the same
  // distance. In "O<sub>4</sub><sup>2-</sup>" the 2 goes above the 4 and the minus follows the 2.
  // Only the two characters that meet are stacked.
  for (std::size_t j = 1; j < rects.size(); ++j) {
    const TextDrawMode a = rects[j].draw_mode, b = rects[j - 1].draw_mode;
    const bool stacked = (a == TextDrawMode::Subscript && b == TextDrawMode::Superscript) ||
                         (a == TextDrawMode::Superscript && b == TextDrawMode::Subscript);
    if (!stacked) continue;
    // The distance must be taken before the next line overwrites trans.x, since the following
    // boxes need it.
    const double d = rects[j].trans.x - rects[j - 1].trans.x;
    rects[j].trans.x = rects[j - 1].trans.x;
    for (std::size_t k = j + 1; k < rects.size(); ++k) rects[k].trans.x -= d;
  }
  return rects;
}

// Shifts the laid-out boxes so that the anchor character is centred on the drawing position. Only
// normal characters can be anchors, apart from the first box when a start or end text has none.
void align_string_rects(TextAlign align, std::vector<StringRect>& rects) {
  if (rects.empty()) return;
  std::vector<std::size_t> normals;
  for (std::size_t i = 0; i < rects.size(); ++i)
    if (rects[i].draw_mode == TextDrawMode::Normal) normals.push_back(i);
  std::optional<std::size_t> anchor;
  if (align == TextAlign::Start) anchor = normals.empty() ? 0 : normals.front();
  if (align == TextAlign::End) anchor = normals.empty() ? 0 : normals.back();
  if (align == TextAlign::Middle && normals.size() == 1) anchor = normals.front();
  if (anchor) {
    const DrawPoint t = rects[*anchor].trans;
    const DrawPoint o = rects[*anchor].offset;
    for (StringRect& r : rects) {
      r.trans = r.trans - t;
      // Every box gets the anchor's offset in place of its own, because place_rect and
      // write_svg_text subtract it: a shared offset moves the whole text as one and keeps the
      // spacing.
      r.offset = o;
    }
    // Only a middle alignment without exactly one normal character goes past this point.
    return;
  }
  // Middle over several characters (none: nothing to centre on, the text stays as laid out).
  if (normals.empty()) return;
  // The upper bound starts at the negative maximum, because numeric_limits min() for a double is a
  // small positive number. Scripts do not count towards the extent, though they are shifted along
  // with the rest.
  double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
  DrawPoint mean{};
  for (std::size_t i : normals) {
    const StringRect& r = rects[i];
    const double centre = r.trans.x + r.g_centre.x - r.offset.x;
    lo = std::min(lo, centre - r.width / 2.0);
    hi = std::max(hi, centre + r.width / 2.0);
    mean = mean + r.offset;
  }
  mean = mean / static_cast<double>(normals.size());
  for (StringRect& r : rects) {
    r.trans.x -= (hi - lo) / 2.0;
    r.offset = mean;
  }
}

std::vector<StringRect> layout_text_rects(std::string_view text, TextAlign align, double font_size) {
  std::vector<StringRect> rects = text_to_string_rects(text, font_size);
  align_string_rects(align, rects);
  return rects;
}

// Cuts a label into pieces headed by a capital, then joins them in reading order for E, in reverse
// for W, and otherwise lays out each piece on its own. "NH<sub>2</sub>" splits into "N" and
// "H<sub>2</sub>", so W reads "H<sub>2</sub>N".
std::vector<StringRect> layout_atom_label(std::string_view text, LabelOrientation o, double s) {
  std::vector<std::string> pieces;
  if (text.starts_with("<lit>")) {
    std::string_view rest = text.substr(5);
    // Literal text stays one piece and is never reordered. If the closing tag is absent, find
    // returns npos and substr takes all that remains.
    const std::size_t close = rest.find("</lit>");
    pieces.emplace_back(rest.substr(0, close));
  } else {
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // A closing tag starts with "</" and so stays with its contents. Cutting at a colon also
      // keeps a charge in front of it a piece of its own, which the exact comparison below relies
      // on.
      const bool cut = is_upper(c) || c == ':' || (c == '<' && i + 1 < text.size() && text[i + 1] == 's');
      if (cut && !current.empty()) {
        pieces.push_back(std::move(current));
        current.clear();
      }
      current += c;
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    // A single plus or minus moves to the end when the label runs E or S, so
    // "N<sup>+</sup>H<sub>3</sub>" becomes "NH<sub>3</sub><sup>+</sup>". For the other
    // orientations it stays with its letter. Longer charges such as "<sup>2+</sup>" do not match
    // and are left in place.
    if ((o == LabelOrientation::E || o == LabelOrientation::S) && pieces.size() >= 2) {
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i] == "<sup>+</sup>" || pieces[i] == "<sup>-</sup>") {
          std::string moved = std::move(pieces[i]);
          pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
          pieces.push_back(std::move(moved));
          break;
        }
      }
    }
    // Gives every script or colon piece to the capital before it, so that reversing or stacking
    // cannot separate them.
    std::vector<std::string> merged;
    // Pieces ahead of the first capital are collected here and put in front of it, which keeps a
    // mass number with its element: "<sup>13</sup>CH<sub>3</sub>" becomes "<sup>13</sup>C" and
    // "H<sub>3</sub>".
    std::string before_first;
    for (std::string& p : pieces) {
      if (!p.empty() && is_upper(p[0])) {
        merged.push_back(before_first + p);
        before_first.clear();
      } else if (merged.empty()) {
        before_first += p;
      } else {
        merged.back() += p;
      }
    }
    // A label with no capital at all ends up here as a single piece instead of being lost.
    if (!before_first.empty()) merged.push_back(std::move(before_first));
    pieces = std::move(merged);
  }
  if (o == LabelOrientation::E || o == LabelOrientation::W) {
    std::string joined;
    if (o == LabelOrientation::E) {
      for (const std::string& p : pieces) joined += p;
    } else {
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) joined += *it;
    }
    // The first letter is the anchor for E and the last normal character for W. Because the W
    // pieces were reversed, that end of the text holds the leading piece of the label.
    return layout_text_rects(joined, o == LabelOrientation::E ? TextAlign::Start : TextAlign::End, s);
  }
  std::vector<StringRect> out;
  double y = 0.0;
  for (const std::string& p : pieces) {
    std::vector<StringRect> rects = layout_text_rects(p, TextAlign::Middle, s);
    double tallest = 0.0;
    for (StringRect& r : rects) {
      r.y_shift = y;
      tallest = std::max(tallest, r.height);
    }
    // The next piece is placed 1.1 times the tallest box of this one further on, 8.8 units at size
    // 10. S and N differ only in the sign, and y_shift is subtracted where boxes are placed or
    // written.
    if (o == LabelOrientation::S) y += 1.1 * tallest;
    if (o == LabelOrientation::N) y -= 1.1 * tallest;
    out.insert(out.end(), rects.begin(), rects.end());
  }
  return out;
}

// Lowers the colon's box to the smaller of its neighbours' heights, for instance 4 between 8 and
// 4. A missing neighbour counts as 0, so a colon at either end gets height 0.
void fix_colon_rect_height(std::string_view text, std::vector<StringRect>& rects) {
  std::string plain(text);
  // The tags are removed because they have no boxes. The position in the plain text is then used
  // as an index into rects, so the boxes must be in the order of the text.
  for (;;) {
    const std::size_t open = plain.find('<');
    if (open == std::string::npos) break;
    const std::size_t close = plain.find('>', open);
    if (close == std::string::npos) break;
    plain.erase(open, close - open + 1);
  }
  const std::size_t j = plain.find(':');
  if (j == std::string::npos || j >= rects.size()) return;
  const double before = j > 0 ? rects[j - 1].height : 0.0;
  const double after = j + 1 < rects.size() ? rects[j + 1].height : 0.0;
  rects[j].height = std::min(before, after);
}

// Turns a box relative to its anchor into an absolute centre with half sizes. grow is added to
// each half size, so the full width and height increase by twice that amount.
PlacedBox place_rect(const StringRect& r, DrawPoint at, double grow) {
  return {at.x + r.trans.x + r.g_centre.x - r.offset.x, at.y + r.trans.y + r.g_centre.y - r.offset.y - r.y_shift,
          r.width / 2.0 + grow, r.height / 2.0 + grow};
}

bool boxes_overlap(const PlacedBox& a, const PlacedBox& b) {
  // Both directions are needed: when a small box lies inside a larger one, no corner of the larger
  // is inside the smaller.
  return any_corner_inside(b, a) || any_corner_inside(a, b);
}

// Both boxes grow by slack, so they still count as overlapping across a gap of up to twice that
// value.
bool rects_overlap(const StringRect& a, DrawPoint at_a, const StringRect& b, DrawPoint at_b, double slack) {
  return boxes_overlap(place_rect(a, at_a, slack), place_rect(b, at_b, slack));
}

// Solves p1 + r * t = q1 + s * u by cross products. For (0,0)-(4,0) and (1,-1)-(1,1), d is 8, t is
// 0.25 and u is 0.5, which gives the point (1,0). Touching at an end counts.
std::optional<DrawPoint> segment_crossing(DrawPoint p1, DrawPoint p2, DrawPoint q1, DrawPoint q2) {
  const DrawPoint r = p2 - p1, s = q2 - q1;
  const double d = r.x * s.y - r.y * s.x;
  // Zero means parallel, collinear or of no length; there is no single crossing point, and
  // dividing by d would be meaningless.
  if (d == 0.0 || std::isnan(d)) return std::nullopt;
  const DrawPoint qp = q1 - p1;
  const double t = (qp.x * s.y - qp.y * s.x) / d;
  const double u = (qp.x * r.y - qp.y * r.x) / d;
  // Written as a negated range test so that a NaN in t or u is also turned away.
  if (!(t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0)) return std::nullopt;
  return p1 + r * t;
}

// Tests the four edges only: it tells whether the segment meets the outline, not whether it lies
// within the box.
bool segment_crosses_box(DrawPoint a, DrawPoint b, const PlacedBox& box) {
  const DrawPoint c00{box.cx - box.hw, box.cy - box.hh}, c10{box.cx + box.hw, box.cy - box.hh};
  const DrawPoint c11{box.cx + box.hw, box.cy + box.hh}, c01{box.cx - box.hw, box.cy + box.hh};
  return segment_crossing(a, b, c00, c10) || segment_crossing(a, b, c10, c11) || segment_crossing(a, b, c11, c01) ||
         segment_crossing(a, b, c01, c00);
}

// Three tests in turn, each catching what the others miss: a triangle corner in the box, a box
// corner in the triangle, and edges that cross while no corner is inside the other shape.
bool rect_triangle_clash(const PlacedBox& box, DrawPoint t0, DrawPoint t1, DrawPoint t2) {
  bool hit = false;
  for (DrawPoint p : {t0, t1, t2}) inside_box(box, p.x, p.y, hit);
  if (hit) return true;
  // Twice the signed area of the triangle. It is zero when the three points lie on a line, and
  // then the corner test, which divides by it, is skipped and the edge test decides.
  const double den = (t1.y - t2.y) * (t0.x - t2.x) + (t2.x - t1.x) * (t0.y - t2.y);
  const std::array<DrawPoint, 4> corners{
      DrawPoint{box.cx - box.hw, box.cy - box.hh}, DrawPoint{box.cx + box.hw, box.cy - box.hh},
      DrawPoint{box.cx + box.hw, box.cy + box.hh}, DrawPoint{box.cx - box.hw, box.cy + box.hh}};
  if (den != 0.0) {
    for (DrawPoint p : corners) {
      // The three weights of the point sum to 1 and all lie in 0..1 exactly when it is inside. For
      // the triangle (0,0), (4,0), (0,4) and the point (1,1) they are 0.5, 0.25 and 0.25.
      const double l0 = ((t1.y - t2.y) * (p.x - t2.x) + (t2.x - t1.x) * (p.y - t2.y)) / den;
      const double l1 = ((t2.y - t0.y) * (p.x - t2.x) + (t0.x - t2.x) * (p.y - t2.y)) / den;
      const double l2 = 1.0 - l0 - l1;
      if (l0 >= 0 && l0 <= 1 && l1 >= 0 && l1 <= 1 && l2 >= 0 && l2 <= 1) return true;
    }
  }
  const std::array<DrawPoint, 3> tri{t0, t1, t2};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      if (segment_crossing(corners[i], corners[(i + 1) % 4], tri[k], tri[(k + 1) % 3])) return true;
  return false;
}

bool box_hits_bond_shapes(const MoleculeDrawing& d, const PlacedBox& box) {
  for (const BondLine& l : d.bond_lines)
    if (segment_crosses_box(l.begin, l.end, box)) return true;
  for (const WedgeShape& w : d.wedges) {
    if (w.hashed) {
      // A hashed wedge is tested as the solid triangle around its lines, so the gaps between them
      // count as occupied.
      if (w.points.size() >= 3 && rect_triangle_clash(box, w.points[0], w.points[1], w.points[2])) return true;
      continue;
    }
    // Filled wedges are tested as consecutive triples of points; a remainder of one or two is not
    // looked at.
    for (std::size_t i = 0; i + 3 <= w.points.size(); i += 3)
      if (rect_triangle_clash(box, w.points[i], w.points[i + 1], w.points[i + 2])) return true;
  }
  return false;
}

// Returns 0 for no clash, 1 for a bond, 2 for an atom label and 3 for another note. The first
// character that hits anything decides, and for each character bonds are tried before labels and
// notes. The note must not be in d.notes yet, or it would clash with itself.
std::uint8_t note_clashes(const MoleculeDrawing& d, const DrawNote& note) {
  const double u = 0.04 * d.scale;
  for (const StringRect& nr : note.rects) {
    const PlacedBox box = place_rect(nr, note.position);
    for (const auto& [first, second] : d.double_bond_pairs) {
      // The pairs are indices into at_cds and are checked first, so a pair that names no existing
      // atom is passed over.
      if (first < d.at_cds.size() && second < d.at_cds.size() &&
          segment_crosses_box(d.at_cds[second], d.at_cds[first], box))
        return 1;
    }
    for (const BondLine& line : d.bond_lines) {
      // The box is grown instead of the line being thickened. At scale 25, u is 1, so a scaled
      // line of width 2 adds 2 on each side and an unscaled one adds 1 whatever its width.
      const double g = line.scale_width ? line.width * u : u;
      const PlacedBox grown{box.cx, box.cy, box.hw + g, box.hh + g};
      if (segment_crosses_box(line.begin, line.end, grown)) return 1;
    }
    for (const std::optional<AtomLabel>& label : d.labels) {
      if (!label) continue;
      for (const StringRect& lr : label->rects)
        if (rects_overlap(lr, label->cds, nr, note.position, u)) return 2;
    }
    for (const DrawNote& other : d.notes)
      for (const StringRect& orr : other.rects)
        if (rects_overlap(nr, note.position, orr, other.position, u)) return 3;
  }
  return 0;
}

// Two opposite corners are enough for an upright box. The bounds are widened, not reset, so the
// caller must initialise them.
void extend_label_extremes(const AtomLabel& label, double& x_min, double& x_max, double& y_min, double& y_max) {
  for (const StringRect& r : label.rects) {
    const PlacedBox b = place_rect(r, label.cds);
    widen(b.cx - b.hw, b.cy - b.hh, x_min, x_max, y_min, y_max);
    widen(b.cx + b.hw, b.cy + b.hh, x_min, x_max, y_min, y_max);
  }
}

void find_drawing_extremes(MoleculeDrawing& d) {
  constexpr double big = std::numeric_limits<double>::max();
  // Inverted bounds, so that the first point replaces all four. x_min still being big afterwards
  // is the sign that nothing was added.
  double x_min = big, y_min = big, x_max = -big, y_max = -big;
  auto add = [&](DrawPoint p) { widen(p.x, p.y, x_min, x_max, y_min, y_max); };
  for (const BondLine& l : d.bond_lines) add(l.begin), add(l.end);
  for (const WedgeShape& w : d.wedges)
    for (DrawPoint p : w.points) add(p);
  for (const PolylineShape& s : d.decoration_polylines)
    for (DrawPoint p : s.points) add(p);
  for (const ArrowShape& a : d.arrows) add(a.begin), add(a.end);
  for (const PolylineShape& s : d.annotation_polylines)
    for (DrawPoint p : s.points) add(p);
  for (const DrawNote& n : d.notes) {
    for (const StringRect& r : n.rects) {
      const PlacedBox b = place_rect(r, n.position);
      add({b.cx - b.hw, b.cy - b.hh});
      add({b.cx + b.hw, b.cy + b.hh});
    }
  }
  for (const PolylineShape& s : d.extent_polylines)
    for (DrawPoint p : s.points) add(p);
  // Read once ahead of the loops; it affects only the trace lines and not the bounds.
  const bool trace = svg_row_trace_enabled(123);
  for (const std::optional<AtomLabel>& label : d.labels) {
    if (!label) continue;
    extend_label_extremes(*label, x_min, x_max, y_min, y_max);
    if (!trace) continue;
    // Fresh bounds for this label alone, because the shared ones already include everything added
    // before it.
    double lx0 = big, ly0 = big, lx1 = -big, ly1 = -big;
    extend_label_extremes(*label, lx0, lx1, ly0, ly1);
    draw_trace::write("QUILLM_LABEL_EXTREME atom=" + std::to_string(label->atom) + " symbol=" + label->symbol +
                      " xmin=" + draw_trace::fixed17(lx0) + " xmax=" + draw_trace::fixed17(lx1) +
                      " ymin=" + draw_trace::fixed17(ly0) + " ymax=" + draw_trace::fixed17(ly1));
  }
  for (const RadicalMark& m : d.radical_marks) {
    // The mark's trans is taken directly as the centre of its box, without the offsets that
    // place_rect applies to characters.
    const DrawPoint low{m.rect.trans.x - m.rect.width / 2.0, m.rect.trans.y - m.rect.height / 2.0};
    const DrawPoint high{m.rect.trans.x + m.rect.width / 2.0, m.rect.trans.y + m.rect.height / 2.0};
    add(low);
    add(high);
    if (!trace) continue;
    draw_trace::write("QUILLM_RADICAL_EXTREME atom=" + std::to_string(m.atom) + " count=" + std::to_string(m.count) +
                      " xmin=" + draw_trace::fixed17(low.x) + " xmax=" + draw_trace::fixed17(high.x) +
                      " ymin=" + draw_trace::fixed17(low.y) + " ymax=" + draw_trace::fixed17(high.y));
  }
  // Atom positions count only when nothing drawn has set the bounds, as for a lone atom without a
  // label.
  if (x_min == big)
    for (DrawPoint p : d.at_cds) add(p);
  // Must come after the fallback above: with no atoms that loop adds nothing, and this gives
  // finite bounds of -1 to 1 on both axes.
  if (d.at_cds.empty()) x_min = y_min = -1.0, x_max = y_max = 1.0;
  d.x_min = x_min, d.x_max = x_max, d.y_min = y_min, d.y_max = y_max;
}

// Needs the bounds from find_drawing_extremes. An axis with almost no extent is opened by 1 on
// each side: a single atom at x = 3 gets 2 to 4 and a range of 2. Each axis is handled separately,
// so a flat horizontal chain changes only in y.
void compute_drawing_ranges(MoleculeDrawing& d) {
  d.x_range = d.x_max - d.x_min;
  d.y_range = d.y_max - d.y_min;
  if (d.x_range < 1e-4) {
    d.x_range = 2.0;
    d.x_min -= 1.0;
    d.x_max += 1.0;
  }
  if (d.y_range < 1e-4) {
    d.y_range = 2.0;
    d.y_min -= 1.0;
    d.y_max += 1.0;
  }
}

}  // namespace quillmere::depict
