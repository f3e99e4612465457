// Notes beside atoms and bonds and their placement searches, data-group notes, radical marks, and
// the brackets of substance groups and link nodes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "draw_trace.hpp"
#include "draw_geometry.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/depict/svg_drawing.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::depict {
namespace {

using namespace draw_geometry;

// A missing key gives nullopt, while a value of another kind than string still comes back as text,
// so callers can compare it with codes such as "DAT" directly.
std::optional<std::string> text_property(const model::PropertyStore& props, std::string_view key) {
  const model::PropertyValue* v = props.get(key);
  if (v == nullptr) return std::nullopt;
  return core::format_property_value(*v);
}

// Fills in the look and the glyph boxes but not the position; the caller sets that, directly or
// through a placement search.
DrawNote make_note(const MoleculeDrawing& d, std::string text, std::string class_name, const DrawColour& colour,
                   TextAlign align) {
  DrawNote note;
  // The layout reads text, so it has to come before the move on the next line.
  note.rects = layout_text_rects(text, align, d.base_font_size * d.options.annotation_font_scale * d.font_scale);
  note.text = std::move(text);
  note.class_name = std::move(class_name);
  note.font_scale = d.options.annotation_font_scale * d.font_scale;
  note.font_size = d.base_font_size;
  note.colour = colour;
  note.align = align;
  return note;
}

// One coordinate of "FIELDDISP": ten characters cut at a NUL, spaces trimmed, read as a double.
Result<double, errors::DoubleLexicalReadError> field_number(std::string_view piece) {
  if (const std::size_t nul = piece.find('\0'); nul != std::string_view::npos) piece = piece.substr(0, nul);
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  return model::extract_numeric_property(piece);
}

void widen_by(DrawPoint p, double& x0, double& x1, double& y0, double& y1) {
  x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
}

bool radical_box_blocked(const MoleculeDrawing& d, const PlacedBox& box) {
  if (box_hits_bond_shapes(d, box)) return true;
  for (const std::optional<AtomLabel>& label : d.labels) {
    if (!label) continue;
    for (const StringRect& r : label->rects)
      if (boxes_overlap(place_rect(r, label->cds), box)) return true;
  }
  return false;
}

}  // namespace

// Turns the bond directions into one preferred angle, then scores positions on growing rings with
// note_clashes. The first score of 0 is kept; otherwise the lowest wins, the earlier one on a tie.
void place_atom_note(MoleculeDrawing& d, const model::Topology& t, std::uint64_t atom, DrawNote& note) {
  const DrawPoint p = d.at_cds[atom];
  const bool labelled = atom < d.labels.size() && d.labels[atom].has_value();
  std::vector<DrawPoint> dirs;
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{atom})) {
    const DrawPoint q = d.at_cds[index(e.neighbor)];
    // A neighbour closer than 0.01 gives no usable direction, so a fixed diagonal stands in and
    // unit is not asked to scale a vector of almost no length.
    dirs.push_back(norm_sq(q - p) < 1e-4 ? unit(DrawPoint{0.1, 0.1}) : unit(q - p));
  }
  double start = std::numbers::pi / 2.0;
  if (!dirs.empty()) {
    DrawPoint dir{};
    if (dirs.size() == 1) {
      // With one neighbour a labelled atom puts the note straight opposite the bond, and an
      // unlabelled one puts it at a right angle: a bond along (1, 0) gives (0, -1).
      dir = labelled ? dirs[0] * -1.0 : DrawPoint{dirs[0].y, -dirs[0].x};
    } else if (dirs.size() == 2) {
      const DrawPoint h = dirs[0] + dirs[1];
      if (norm_sq(h) > 1e-6) {
        // h points into the angle between the two bonds. A non-carbon atom with hydrogens starts
        // on that inner side, others on the outer one.
        const bool plus = atom < d.hydrogen_counts.size() && d.hydrogen_counts[atom] != 0 &&
                          t.atom(AtomId{atom}).element.atomic_number() != 6;
        dir = plus ? h : h * -1.0;
      } else {
        dir = DrawPoint{-dirs[0].y, dirs[0].x} / norm(dirs[0]);
      }
    } else {
      // Twice an even share of the circle: six neighbours give 120 degrees. The first pair closer
      // together than this supplies its bisector as the direction.
      const double limit = 4.0 * std::numbers::pi / static_cast<double>(dirs.size());
      bool found = false;
      for (std::size_t i = 0; i < dirs.size() && !found; ++i) {
        for (std::size_t j = i + 1; j < dirs.size(); ++j) {
          if (std::acos(dot(dirs[i], dirs[j])) < limit) {
            dir = unit(dirs[i] + dirs[j]);
            found = true;
            break;
          }
        }
      }
      if (!found) dir = (dirs[0] + dirs[1]) * -1.0;
    }
    start = std::atan2(dir.y, dir.x);
  }
  DrawPoint best = p;
  int best_score = 100;
  // Rings lie at 0.25, 0.5 and 0.75; a labelled atom skips the innermost. Twelve steps of 30
  // degrees go once round, beginning at the preferred angle.
  for (int k = labelled ? 2 : 1; k <= 3; ++k) {
    const double radius = k * 0.25;
    for (int step = 0; step < 12; ++step) {
      const double a = start + step * 30.0 * std::numbers::pi / 180.0;
      note.position = p + DrawPoint{std::cos(a), std::sin(a)} * radius;
      const int score = note_clashes(d, note);
      if (score == 0) return;
      if (score < best_score) best_score = score, best = note.position;
    }
  }
  note.position = best;
}

// Tries five points along the bond, the middle first, stepping outwards on both sides. Scores
// decide as in place_atom_note.
void place_bond_note(MoleculeDrawing& d, const model::Bond& bond, DrawNote& note) {
  const DrawPoint b = d.at_cds[index(bond.begin)];
  DrawPoint e = d.at_cds[index(bond.end)];
  if (norm_sq(b - e) < 1e-4) e = e + DrawPoint{0.1, 0.1};
  const DrawPoint ev = b - e;
  const DrawPoint p = norm(ev) < 1e-8 ? DrawPoint{} : DrawPoint{-ev.y, ev.x} / norm(ev);
  const DrawPoint g = e - b;
  const double f = d.options.multiple_bond_offset;
  const bool multiple = bond.order == types::BondOrder::Double || bond.order == types::BondOrder::Triple ||
                        bond.order == types::BondOrder::Aromatic;
  // Step 1 lies one multiple_bond_offset from the axis; double, triple and aromatic bonds start at
  // step 2, one offset further out.
  const int first_step = multiple ? 2 : 1;
  // For other bonds the midpoint is the fallback, and a candidate must score below 100 to replace
  // it. A multiple bond takes its first candidate whatever the score, which keeps the note off the
  // axis.
  bool have_best = !multiple;
  int best_score = 100;
  DrawPoint best = (b + e) / 2.0;
  for (double fraction : {0.5, 0.33, 0.66, 0.25, 0.75}) {
    const DrawPoint o = b + g * fraction;
    for (int k = first_step; k <= 5; ++k) {
      for (double sign : {1.0, -1.0}) {
        note.position = o + p * (sign * k * f);
        const int score = note_clashes(d, note);
        if (score == 0) return;
        if (!have_best || score < best_score) best_score = score, best = note.position, have_best = true;
      }
    }
  }
  note.position = best;
}

// Writes one note for each substance group of type "DAT" that has non-empty values. On an error
// the function returns at once, and notes of earlier groups remain in d.notes.
Result<void, DrawingError> add_data_sgroup_notes(MoleculeDrawing& d, const model::Topology& t) {
  if (!d.options.draw_notes) return {};
  for (const model::SubstanceGroup& g : t.substance_groups()) {
    const auto type = text_property(g.props, "TYPE");
    if (!type || *type != "DAT") continue;
    auto values = model::data_group_values(g);
    if (!values) return fail(DrawingError::Property{values.error()});
    std::string text;
    for (std::size_t i = 0; i < values->size(); ++i) {
      if (i > 0) text += '|';
      text += (*values)[i].view();
    }
    if (text.empty()) continue;
    DrawNote note = make_note(d, std::move(text), "note", d.options.mol_note_colour, TextAlign::Start);
    std::uint64_t anchor = 0;
    const bool has_anchor = !g.atoms.empty();
    if (has_anchor) anchor = index(g.atoms.front());
    bool placed = false;
    // Column 25 holds the flag read below, so at least 26 characters are needed; a shorter value
    // falls through to the search around the first atom.
    if (const auto disp = text_property(g.props, "FIELDDISP"); disp && disp->size() >= 26) {
      const std::string_view dv = *disp;
      auto x = field_number(dv.substr(0, 10));
      if (!x) return fail(DrawingError::DataFieldDouble{index(g.id), "x", std::move(x).error()});
      auto y = field_number(dv.substr(10, 10));
      if (!y) return fail(DrawingError::DataFieldDouble{index(g.id), "y", std::move(y).error()});
      if (dv[25] == 'R') {
        if (has_anchor && (std::abs(*x) > 0.001 || std::abs(*y) > 0.001)) {
          note.position = d.at_cds[anchor] + DrawPoint{*x, -*y};
          placed = true;
        }
      } else {
        // Without the 'R' flag the numbers are a position, not an offset from the atom. The sign
        // of y turns as for the bracket points further down.
        note.position = {*x, -*y};
        placed = true;
      }
    }
    if (!placed && has_anchor) place_atom_note(d, t, anchor, note);
    d.notes.push_back(std::move(note));
  }
  return {};
}

// Rebuilds radical_marks from scratch, so a second call does not double them. Labels, orientations
// and bond shapes must be settled first.
void place_radical_marks(MoleculeDrawing& d, const model::Topology& t) {
  d.radical_marks.clear();
  const double r = d.options.multiple_bond_offset * 0.2 * d.font_scale;
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    const std::uint8_t c = t.atom(AtomId{a}).properties.radical_electrons;
    if (c == 0) continue;
    const DrawPoint p = d.at_cds[a];
    double x0 = p.x - 3 * r, x1 = p.x + 3 * r, y0 = p.y - 3 * r, y1 = p.y + 3 * r;
    if (a < d.labels.size() && d.labels[a]) {
      // Inverted limits, so that the label's own extremes replace them instead of being merged
      // with the box around the bare atom.
      x0 = y0 = std::numeric_limits<double>::max();
      x1 = y1 = std::numeric_limits<double>::lowest();
      extend_label_extremes(*d.labels[a], x0, x1, y0, y1);
    }
    // This equals c widths of 2r with gaps of 2r between them: one needs 2r, two need 6r, three
    // need 10r.
    const double span = (4.0 * c - 2.0) * r;
    // trans is the centre of the box. East and west boxes stand upright, north and south ones lie
    // flat; the default branch serves C as well as N.
    auto rect_of = [&](LabelOrientation o) {
      StringRect rect;
      switch (o) {
        case LabelOrientation::E:
          rect.trans = {x1 + 3 * r, p.y}, rect.width = 1.5 * r, rect.height = span;
          break;
        case LabelOrientation::S:
          rect.trans = {p.x, y0 - 1.5 * r}, rect.width = span, rect.height = 3 * r;
          break;
        case LabelOrientation::W:
          rect.trans = {x0 - 3 * r, p.y}, rect.width = 1.5 * r, rect.height = span;
          break;
        default:
          rect.trans = {p.x, y1 + 1.5 * r}, rect.width = span, rect.height = 3 * r;
      }
      return rect;
    };
    const LabelOrientation own = a < d.orientations.size() ? d.orientations[a] : LabelOrientation::C;
    std::vector<LabelOrientation> order{own};
    for (LabelOrientation o : {LabelOrientation::N, LabelOrientation::E, LabelOrientation::S, LabelOrientation::W})
      if (o != own) order.push_back(o);
    // This north mark stays when the four sides are blocked.
    RadicalMark mark{a, rect_of(LabelOrientation::N), LabelOrientation::N, c};
    for (LabelOrientation o : order) {
      const StringRect rect = rect_of(o);
      const PlacedBox box{rect.trans.x, rect.trans.y, rect.width / 2.0, rect.height / 2.0};
      if (!radical_box_blocked(d, box)) {
        mark.rect = rect;
        mark.orient = o;
        break;
      }
    }
    if (svg_row_trace_enabled(123)) {
      draw_trace::write("QUILLM_RADICAL_RECT atom=" + std::to_string(a) + " count=" + std::to_string(c) +
                        " orient=" + draw_trace::orientation_letter(mark.orient) +
                        " trans=" + draw_trace::point17(mark.rect.trans) + " wh=(" +
                        draw_trace::fixed17(mark.rect.width) + "," + draw_trace::fixed17(mark.rect.height) + ")");
    }
    d.radical_marks.push_back(mark);
  }
}

// Draws a group's brackets with hooks turned towards its atoms, then hangs the CONNECT text and
// the label on one chosen bracket. Bracket points have y negated to match the drawing.
Result<void, DrawingError> add_sgroup_brackets(MoleculeDrawing& d, const model::Topology& t) {
  for (const model::SubstanceGroup& g : t.substance_groups()) {
    if (!g.display || g.display->brackets.empty()) continue;
    double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = std::numeric_limits<double>::lowest(), y1 = x1;
    for (const model::SGroupBracket& b : g.display->brackets)
      for (int k = 0; k < 2; ++k) widen_by({b.points[k][0], -b.points[k][1]}, x0, x1, y0, y1);
    // The mean of the member atoms inside the bracket box stands for the group's inside. If none
    // lies there, the mean of the whole group serves.
    DrawPoint centre{};
    std::size_t inside = 0;
    for (AtomId a : g.atoms) {
      const DrawPoint p = d.at_cds[index(a)];
      if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) centre = centre + p, ++inside;
    }
    if (inside > 0) {
      centre = centre / static_cast<double>(inside);
    } else if (!g.atoms.empty()) {
      for (AtomId a : g.atoms) centre = centre + d.at_cds[index(a)];
      centre = centre / static_cast<double>(g.atoms.size());
    }
    std::set<std::uint64_t> members;
    for (AtomId a : g.atoms) members.insert(index(a));
    std::vector<std::pair<DrawPoint, DrawPoint>> crossing;
    for (BondId bi : g.bonds) {
      if (members.empty()) break;
      const model::Bond& b = t.bond(bi);
      const DrawPoint bp = d.at_cds[index(b.begin)], ep = d.at_cds[index(b.end)];
      if (members.contains(index(b.begin)))
        crossing.emplace_back(bp, ep);
      else if (members.contains(index(b.end)))
        crossing.emplace_back(ep, bp);
    }
    const std::size_t first_shape = d.annotation_polylines.size();
    for (const model::SGroupBracket& b : g.display->brackets) {
      const DrawPoint p1{b.points[0][0], -b.points[0][1]}, p2{b.points[1][0], -b.points[1][1]};
      const DrawPoint dv = p2 - p1;
      // At a right angle to the bracket, with 15 percent of its length: from (0, 0) to (0, 2) the
      // hook is (0.3, 0).
      DrawPoint hook = DrawPoint{dv.y, -dv.x} * 0.15;
      DrawPoint reference = centre;
      for (const auto& [inner, outer] : crossing) {
        const DrawPoint s = outer - inner;
        const double cross = dv.x * s.y - dv.y * s.x;
        if (std::abs(cross) < 1e-10) continue;
        if (segment_crossing(p1, p2, inner, outer)) reference = inner;
      }
      // Flips a hook that points away from the reference. For the bracket above, a reference at
      // (3, 0) gives -0.9 and the hook stays; one at (-3, 0) gives 0.9 and it turns.
      if (dot(p2 - reference, hook) > 0) hook = hook * -1.0;
      PolylineShape shape;
      // Corners sit at 1 and 2, hook ends at 0 and 3; the note placement below relies on this
      // order.
      shape.points = {p1 + hook, p1, p2, p2 + hook};
      shape.colour = {0, 0, 0, 1};
      shape.width = d.options.bond_line_width;
      d.annotation_polylines.push_back(std::move(shape));
    }
    if (!d.options.draw_notes) continue;
    // Non-empty, because groups without brackets were skipped. The span points into
    // annotation_polylines, so nothing may be appended to that list while it is in use.
    const std::span<const PolylineShape> mine(d.annotation_polylines.data() + first_shape,
                                              d.annotation_polylines.size() - first_shape);
    const DrawPoint v = mine.back().points[1] - mine.back().points[2];
    const double len = norm(v);
    const bool horizontal = len > 1e-10 && std::abs(v.x) / len > 0.7071067811865475;
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const DrawPoint q2 = mine[i].points[2], best = mine[chosen].points[2];
      if (horizontal ? q2.y >= best.y : q2.x >= best.x) chosen = i;
    }
    const auto& q = mine[chosen].points;
    if (const auto connect = text_property(g.props, "CONNECT")) {
      DrawPoint corner, hook_end;
      if (horizontal) {
        // CONNECT takes the end with the larger x, or the smaller y on an upright bracket; the
        // label below takes the opposite end, so the two notes stay apart.
        q[1].x > q[2].x ? (corner = q[1], hook_end = q[0]) : (corner = q[2], hook_end = q[3]);
      } else {
        q[1].y < q[2].y ? (corner = q[1], hook_end = q[0]) : (corner = q[2], hook_end = q[3]);
      }
      DrawNote note = make_note(d, *connect, "connect", {0, 0, 0, 1}, TextAlign::Middle);
      // Mirrors the hook end through the corner, which lands outside: corner (2, 0) and hook end
      // (1.7, 0) give (2.3, 0).
      note.position = corner * 2.0 - hook_end;
      note.align = corner.x > hook_end.x ? TextAlign::Start : TextAlign::Middle;
      d.notes.push_back(std::move(note));
    }
    std::optional<std::string> label = text_property(g.props, "LABEL");
    // Without a LABEL the lower-cased TYPE is shown, "SRU" as "sru"; "GEN" from either source
    // shows nothing.
    if (!label) {
      if (auto type = text_property(g.props, "TYPE"); type && *type != "GEN") {
        for (char& c : *type)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        label = std::move(type);
      }
    } else if (*label == "GEN") {
      label.reset();
    }
    if (label) {
      const auto& k = q;
      DrawPoint corner, hook_end;
      if (horizontal) {
        k[2].x < k[1].x ? (corner = k[2], hook_end = k[3]) : (corner = k[1], hook_end = k[0]);
      } else {
        k[2].y > k[1].y ? (corner = k[2], hook_end = k[3]) : (corner = k[1], hook_end = k[0]);
      }
      DrawNote note = make_note(d, *label, "connect", {0, 0, 0, 1}, TextAlign::Middle);
      note.position = corner * 2.0 - hook_end;
      note.align = corner.x > hook_end.x ? TextAlign::Start : TextAlign::Middle;
      d.notes.push_back(std::move(note));
    }
  }
  return {};
}

// Brackets the bonds that carry "_MolFileBondEndPts" and writes a single "(1-1)" beside the
// bracket corner with the largest x. Nothing happens unless the molecule itself has
// "_molLinkNodes".
Result<void, DrawingError> add_link_node_brackets(MoleculeDrawing& d, const model::Topology& t,
                                                  const model::PropertyStore& properties) {
  if (properties.get("_molLinkNodes") == nullptr) return {};
  DrawPoint best{-1000, -1000};
  double best_x = -1000;
  DrawPoint e{};
  for (const model::Bond& b : t.bonds()) {
    const model::PropertyValue* v = b.properties().get("_MolFileBondEndPts");
    if (v == nullptr) continue;
    if (v->as_string() == nullptr)
      return fail(DrawingError::Property{errors::PropertyValueError{types::PropertyValueKind::String, v->kind()}});
    const DrawPoint m = d.at_cds[index(b.begin)], n = d.at_cds[index(b.end)];
    const DrawPoint dv = n - m;
    const DrawPoint o = m + dv * 0.333;
    // The bracket crosses the bond a third of the way from its first atom and is a third as long:
    // for (0, 0) to (3, 0) its ends are near (1, -0.5) and (1, 0.5).
    const DrawPoint half = DrawPoint{0.333 * dv.y, -0.333 * dv.x} * 0.5;
    const DrawPoint vv = o + half, uu = o - half;
    DrawPoint hook = DrawPoint{(uu - vv).y, -(uu - vv).x} * 0.15;
    if (dot(uu - m, hook) > 0) hook = hook * -1.0;
    PolylineShape shape;
    shape.atom = index(b.begin);
    shape.second = index(b.end);
    shape.bond = index(b.id);
    shape.points = {vv + hook, vv, uu, uu + hook};
    shape.colour = {0, 0, 0, 1};
    shape.width = d.options.bond_line_width;
    d.annotation_polylines.push_back(std::move(shape));
    bool supplied = false;
    if (vv.x > best_x) best = vv, best_x = vv.x, supplied = true;
    if (uu.x > best_x) best = uu, best_x = uu.x, supplied = true;
    if (supplied) e = o - m;
  }
  // best_x keeps its -1000 when no bond was bracketed, so this test means that a corner was found.
  if (best_x > -500 && d.options.draw_notes) {
    DrawNote note = make_note(d, "(1-1)", "linknode", {0, 0, 0, 1}, TextAlign::Start);
    const double len = norm(e);
    note.position = len > 1e-10 ? best + e / len * 0.2 : best + DrawPoint{0.2, 0.2};
    d.notes.push_back(std::move(note));
  }
  return {};
}

}  // namespace quillmere::depict
