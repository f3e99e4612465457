// Bond shapes: plain, dashed and two-colour lines, double bonds (centred, in rings, at terminal
// atoms, crossed), triple bonds, wedges and dative arrows, shortened where they meet labels.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "draw_trace.hpp"
#include "draw_geometry.hpp"
#include "quillmere/depict/svg_drawing.hpp"

namespace quillmere::depict {
namespace {

using namespace draw_geometry;
using types::BondOrder;

// The bond traces: every traced step of any bond when QUILLM_DEBUG_BOND holds a number, the steps of
// one bond only when that number is the bond's index.
bool bond_traced(std::int64_t bond) {
  const auto value = draw_trace::bond_trace_value();
  return value && bond >= 0 && *value == static_cast<std::uint64_t>(bond);
}
// For the steps that do not know which bond they serve, such as the label cuts and
// `double_bond_end`: they are written for every bond as soon as the variable holds a number.
bool bond_tracing() { return draw_trace::bond_trace_value().has_value(); }

// Direction matters for bond lines: `s` lies at the bond's begin atom and `f` at its end atom when
// the line reaches `new_line`, which gives the first colour to the `s` half.
struct Segment {
  DrawPoint s{};
  DrawPoint f{};
};

// When the lines are not centred, `l1` runs between the atoms and `l2` is the one set aside by the
// offset; otherwise they lie half an offset to either side.
struct DoubleLines {
  Segment l1;
  Segment l2;
};

// The bond drawing of one molecule: the drawing, its molecule and the second-line offset.
class BondPainter {
 public:
  // Only references are kept, so the drawing and the molecule must outlive the painter. The
  // drawing is written to as well as read.
  BondPainter(MoleculeDrawing& d, const PreparedMolecule& m) : d_(d), m_(m), t_(m.topology) {}

  void run();

 private:
  std::uint64_t degree(std::uint64_t a) const { return t_.neighbors(AtomId{a}).size(); }
  // The label list may be shorter than the atom list; an atom past its end counts as unlabelled.
  bool labelled(std::uint64_t a) const { return a < d_.labels.size() && d_.labels[a].has_value(); }
  // Reads the drawing's positions afresh at each call, so while `draw_double` has cut-back ends
  // stored there, every helper it calls works from those.
  DrawPoint at(std::uint64_t a) const { return d_.at_cds[a]; }

  // Counts from 0 in the topology's neighbour order, passing over `excluded`; nothing when `n` is
  // past the last one. With neighbours 4, 7, 9 and 7 excluded, n = 1 gives 9.
  std::optional<std::uint64_t> other_neighbour(std::uint64_t atom, std::uint64_t excluded, std::uint64_t n) const {
    std::uint64_t seen = 0;
    for (const model::AdjacencyEntry& e : t_.neighbors(AtomId{atom})) {
      if (index(e.neighbor) == excluded) continue;
      if (seen++ == n) return index(e.neighbor);
    }
    return std::nullopt;
  }
  // Points into the topology, so it is not owned by the caller; null when the atoms are not
  // bonded.
  const model::Bond* bond_between(std::uint64_t a, std::uint64_t b) const {
    for (const model::AdjacencyEntry& e : t_.neighbors(AtomId{a}))
      if (index(e.neighbor) == b) return &t_.bond(e.bond);
    return nullptr;
  }

  std::optional<std::uint64_t> alternative_neighbour(std::uint64_t atom, std::uint64_t excluded) const;
  DrawPoint adjust_end_for_string(DrawPoint other, double padding, std::span<const StringRect> rects,
                                  DrawPoint moving) const;
  std::pair<DrawPoint, DrawPoint> adjust_ends(std::uint64_t begin, std::uint64_t end) const;
  void new_line(DrawPoint p, DrawPoint q, const DrawColour& c1, const DrawColour& c2, std::int64_t a1, std::int64_t a2,
                std::int64_t bond, const std::vector<double>& dash);
  void draw_wedge(const model::Bond& b, const DrawColour& c1, const DrawColour& c2);
  void draw_dative(const model::Bond& b, const DrawColour& c1, const DrawColour& c2);
  void draw_double(const model::Bond& b, const DrawColour& c1, const DrawColour& c2);
  void draw_triple(const model::Bond& b, const DrawColour& c1, const DrawColour& c2);
  DoubleLines calc_double_lines(const model::Bond& b);
  DrawPoint double_bond_end(std::uint64_t a1, std::uint64_t a2, std::uint64_t a3, double offset, bool truncate) const;
  std::optional<Segment> bond_inside_ring(const model::Bond& b);
  Segment non_ring_line(std::uint64_t begin, std::uint64_t end);
  DoubleLines terminal_lines(std::uint64_t begin, std::uint64_t end);
  void move_wedge_ends();

  MoleculeDrawing& d_;
  const PreparedMolecule& m_;
  const model::Topology& t_;
  // Distance from a bond's axis to its second line: the mean bond length times
  // `multiple_bond_offset`, so 1.5 and 0.15 give 0.225. `run` sets it before any bond is drawn.
  double offset_ = 0.0;
};

// A neighbour of `atom` to use in place of its first one, which the caller has already tried;
// hence the count from 1. One lying on the line of the bond to `excluded` is passed over, since it
// shows no side of that bond. Nothing when `atom` has no second other neighbour.
std::optional<std::uint64_t> BondPainter::alternative_neighbour(std::uint64_t atom, std::uint64_t excluded) const {
  const std::uint64_t deg = degree(atom);
  if (deg < 2) return std::nullopt;
  for (std::uint64_t n = 1; n < deg; ++n) {
    const auto candidate = other_neighbour(atom, excluded, n);
    if (candidate) {
      const DrawPoint u = unit(at(excluded) - at(atom)), w = unit(at(atom) - at(*candidate));
      // Both vectors have unit length, so a dot product near 1 or -1 means the three atoms are in
      // line; 1e-4 allows about 0.8 degrees.
      if (std::abs(1.0 - std::abs(dot(u, w))) >= 1e-4 || n == deg - 1) return candidate;
    } else if (n == deg - 1) {
      // `excluded` takes one of the `deg` places, so the last `n` finds no neighbour. By then each
      // candidate was in line, and the first of them is taken all the same.
      return other_neighbour(atom, excluded, 1);
    }
  }
  return std::nullopt;
}

// Pulls a bond's end out of its atom's label, towards `other`. Each hit shortens the line that
// later edges and rectangles are tested against, so the end only moves closer to `other`, and
// comes back unchanged when nothing is crossed.
DrawPoint BondPainter::adjust_end_for_string(DrawPoint other, double padding, std::span<const StringRect> rects,
                                             DrawPoint moving) const {
  // The rectangles are placed from the atom's first position. Placing them from `moving` would
  // make the label travel along with the end being cut.
  const DrawPoint p = moving;
  for (const StringRect& r : rects) {
    const double cx = p.x + r.trans.x + r.g_centre.x - r.offset.x;
    const double cy = p.y + r.trans.y + r.g_centre.y - r.offset.y - r.y_shift;
    // Padding widens the box on each side: a width of 10 with padding 0.5 gives a half-width of
    // 5.5.
    const double hw = r.width / 2.0 + padding, hh = r.height / 2.0 + padding;
    const DrawPoint lo{cx - hw, cy - hh}, hi{cx + hw, cy + hh};
    const std::array<Segment, 4> edges{Segment{{lo.x, lo.y}, {hi.x, lo.y}}, Segment{{hi.x, lo.y}, {hi.x, hi.y}},
                                       Segment{{lo.x, hi.y}, {hi.x, hi.y}}, Segment{{lo.x, lo.y}, {lo.x, hi.y}}};
    const bool trace = bond_tracing();
    if (trace)
      draw_trace::write("QUILLM_BOND adjustBondEndForString rect=" + draw_trace::point(lo) + draw_trace::point(hi));
    for (std::size_t k = 0; k < edges.size(); ++k) {
      auto x = segment_crossing(moving, other, edges[k].s, edges[k].f);
      if (!x) continue;
      moving = *x;
      if (trace)
        draw_trace::write("QUILLM_BOND adjustBondEndForString hit=" + draw_trace::point(moving) +
                          " edge=" + std::to_string(k));
    }
  }
  return moving;
}

// The ends of a bond after cutting for labels; the stored positions are not touched, so callers
// whose helpers need the cut ends must put them there. The padding follows `mean_bond_length`,
// which `draw_wedge` changes for the length of one call to get a wider gap.
std::pair<DrawPoint, DrawPoint> BondPainter::adjust_ends(std::uint64_t begin, std::uint64_t end) const {
  DrawPoint e1 = at(begin), e2 = at(end);
  const double padding = d_.mean_bond_length * 0.033;
  const bool trace = bond_tracing();
  if (trace) {
    draw_trace::write("QUILLM_BOND adjust_bond_ends_for_labels atoms=(" + std::to_string(begin) + "," +
                      std::to_string(end) + ") at=" + draw_trace::point(e1) + draw_trace::point(e2) +
                      " padding=" + shortest_number(padding) + " labels=(" + (labelled(begin) ? "true" : "false") +
                      "," + (labelled(end) ? "true" : "false") + ")");
  }
  if (labelled(begin)) e1 = adjust_end_for_string(e2, padding, d_.labels[begin]->rects, e1);
  // Works on the first end as already cut, so the second cut is made on the line that will be
  // drawn.
  if (labelled(end)) e2 = adjust_end_for_string(e1, padding, d_.labels[end]->rects, e2);
  if (trace) draw_trace::write("QUILLM_BOND adjusted_ends " + draw_trace::point(e1) + draw_trace::point(e2));
  return {e1, e2};
}

// Adds one line, or two halves when the colours differ or bonds are split by atom. With
// `split_bonds` each half names only its own atom and -1 for the other; without it both halves
// name both atoms.
void BondPainter::new_line(DrawPoint p, DrawPoint q, const DrawColour& c1, const DrawColour& c2, std::int64_t a1,
                           std::int64_t a2, std::int64_t bond, const std::vector<double>& dash) {
  const bool split = d_.options.split_bonds;
  const bool trace = bond_traced(bond);
  if (trace) {
    draw_trace::write("QUILLM_BOND new_bond_line_with_metadata bond=" + std::to_string(bond) +
                      " begin=" + draw_trace::point(p) + " end=" + draw_trace::point(q) +
                      " colour1=" + draw_trace::colour(c1) + " colour2=" + draw_trace::colour(c2) + " atoms=(" +
                      std::to_string(a1) + "," + std::to_string(a2) + ") split=" + (split ? "true" : "false"));
  }
  // The order entry and the solid-line entry are indices of the line just added, so they must
  // follow the push. The first number of an order entry tells the list: 0 for lines, 1 for wedges,
  // 2 for arrows.
  auto push = [&](DrawPoint from, DrawPoint to, const DrawColour& c, std::int64_t x1, std::int64_t x2) {
    BondLine line{dash, from, to, c, d_.options.bond_line_width, x1, x2, bond, d_.options.scale_bond_width};
    d_.bond_lines.push_back(std::move(line));
    d_.draw_order.push_back({0, d_.bond_lines.size() - 1});
    if (dash.empty()) d_.solid_lines.push_back(d_.bond_lines.size() - 1);
  };
  if (same_colour(c1, c2) && !split) {
    push(p, q, c1, a1, a2);
    return;
  }
  // The middle of the line as cut for labels, not of the two atoms: a bond from 0 to 10 cut back
  // to 8 changes colour at 4.
  const DrawPoint mid = (p + q) / 2.0;
  if (trace) {
    draw_trace::write("QUILLM_BOND split_line bond=" + std::to_string(bond) + " mid=" + draw_trace::point(mid) +
                      " first=" + draw_trace::point(p) + draw_trace::point(mid) + " second=" + draw_trace::point(mid) +
                      draw_trace::point(q));
  }
  push(p, mid, c1, a1, split ? -1 : a2);
  push(mid, q, c2, split ? a2 : a1, split ? -1 : a2);
}

// A wedge has its point at the bond's begin atom and its base at the end atom. The base of a solid
// wedge is slanted along the end atom's other bonds so that the shapes join without a notch.
void BondPainter::draw_wedge(const model::Bond& bond, const DrawColour& c1, const DrawColour& c2) {
  const std::uint64_t begin = index(bond.begin), end = index(bond.end);
  const double mbl = d_.mean_bond_length;
  // Doubles the padding that `adjust_ends` derives from the mean length. The true value goes back
  // at once, since later bonds read it; the base width below uses the saved one.
  if (labelled(begin) || labelled(end)) d_.mean_bond_length = 2.0 * mbl;
  const auto [end1, end2] = adjust_ends(begin, end);
  d_.mean_bond_length = mbl;
  const DrawPoint b = at(begin), e = at(end);
  // Half of the base, so that its corners `p1` and `p2` lie on either side of the cut end and `m`
  // halfway between them.
  const DrawPoint w = perp(b - e) * (mbl * d_.options.multiple_bond_offset * 0.5);
  const DrawPoint p0 = end1, p1 = end2 + w, p2 = end2 - w;
  const DrawPoint m = (p1 + p2) / 2.0;
  // `run` sends only the two wedge directions here, so whatever is not `BeginWedge` is a hashed
  // wedge.
  const bool hashed = bond.direction != types::BondDirection::BeginWedge;

  // Directions from the end atom to the neighbours the base should meet. It stays empty, and the
  // base square, for hashed wedges, labelled ends and ends with no other bond.
  std::vector<DrawPoint> dirs;
  if (!hashed && !labelled(end) && degree(end) >= 2) {
    // Written as a sum because the degree is unsigned. With degree 4 it runs over 0, 1 and 2, the
    // three neighbours other than `begin`.
    for (std::uint64_t n = 0; n + 2 <= degree(end); ++n) {
      const auto other = other_neighbour(end, begin, n);
      if (!other) continue;
      const model::Bond* eb = bond_between(end, *other);
      // Triple bonds are left out, and so is a double bond to a terminal atom on a branched end:
      // that one is drawn as two lines beside its axis, so no line runs along the axis for the
      // base to meet.
      if (eb != nullptr && (eb->order == BondOrder::Triple ||
                            (eb->order == BondOrder::Double && degree(end) > 2 && degree(*other) == 1)))
        continue;
      dirs.push_back(unit(at(*other) - e));
    }
    // The base has two halves, so at most two directions can be used: the pair with the widest
    // angle. Neighbours at 0, 90 and 200 degrees make angles of 90, 160 and 110, so the first and
    // third stay.
    if (dirs.size() > 2) {
      double best = -1.0;
      std::pair<std::size_t, std::size_t> pick{0, 1};
      for (std::size_t i = 0; i < dirs.size(); ++i) {
        for (std::size_t j = i + 1; j < dirs.size(); ++j) {
          const double lengths = norm(dirs[i]) * norm(dirs[j]);
          // Rounding can push the quotient slightly past 1, where `acos` gives no number; the
          // clamp prevents that.
          const double angle = lengths == 0.0 ? 0.0 : std::acos(std::clamp(dot(dirs[i], dirs[j]) / lengths, -1.0, 1.0));
          if (angle > best) best = angle, pick = {i, j};
        }
      }
      dirs = {dirs[pick.first], dirs[pick.second]};
    }
    // The shapes below pair `dirs[0]` with corner `p1` and `dirs[1]` with `p2`. Without this
    // ordering the base halves could be cut along the bond on the opposite side.
    if (dirs.size() == 2) {
      const DrawPoint side = unit(p1 - m);
      if (dot(dirs[1], side) > dot(dirs[0], side)) std::swap(dirs[0], dirs[1]);
    }
  }
  // Moves a base corner along its own edge to where it meets the line through `m` in direction
  // `v`. The edge is taken at twice its length because the meeting point may lie past the corner;
  // with no crossing the corner stays.
  auto cross = [&](DrawPoint pk, DrawPoint v) {
    auto x = segment_crossing(p0, p0 + (pk - p0) * 2.0, m - v, m + v);
    return x ? *x : pk;
  };
  // The points are triangles, three at a time. In the two-colour forms the first triangle is the
  // half at the point and the rest fill the half at the base. `move_wedge_ends` finds the base
  // corners by position in the 3 and 9 point forms, so their order must change together with it.
  WedgeShape shape;
  if (hashed) {
    shape.points = {p0, p1, p2};
  } else if (same_colour(c1, c2) && !d_.options.split_bonds) {
    if (dirs.empty()) shape.points = {p0, p1, p2};
    if (dirs.size() == 1) shape.points = {p0, cross(p1, dirs[0]), cross(p2, dirs[0])};
    // Two triangles sharing the edge from `p0` to `m`, which lets the base bend at `m`.
    if (dirs.size() == 2) shape.points = {p0, cross(p1, dirs[0]), m, p0, m, cross(p2, dirs[1])};
  } else {
    const DrawPoint m1 = p0 + (p1 - p0) / 2.0, m2 = p0 + (p2 - p0) / 2.0;
    if (dirs.empty()) shape.points = {p0, m1, m2, m1, p2, p1, m1, m2, p2};
    if (dirs.size() == 1) {
      const DrawPoint x1 = cross(p1, dirs[0]), x2 = cross(p2, dirs[0]);
      shape.points = {p0, m1, m2, m1, x2, x1, m1, m2, x2};
    }
    if (dirs.size() == 2) {
      const DrawPoint x1 = cross(p1, dirs[0]), x2 = cross(p2, dirs[1]);
      shape.points = {p0, m1, m2, m1, x1, m, m, m2, m1, m, x2, m2};
    }
  }
  shape.colour1 = c1;
  shape.colour2 = c2;
  // Widths below 1.0 are kept and others halved: 0.8 stays 0.8, while 2.0 becomes 1.0.
  shape.width = d_.options.bond_line_width < 1.0 ? d_.options.bond_line_width : d_.options.bond_line_width / 2.0;
  shape.atom1 = static_cast<std::int64_t>(begin);
  shape.atom2 = static_cast<std::int64_t>(end);
  shape.bond = static_cast<std::int64_t>(index(bond.id));
  shape.hashed = hashed;
  shape.extra_line = degree(end) > 1;
  shape.split_bonds = d_.options.split_bonds;
  d_.wedges.push_back(std::move(shape));
  d_.draw_order.push_back({1, d_.wedges.size() - 1});
}

// A line over the first half in the begin atom's colour, then an arrow over the second half in the
// end atom's colour, pointing at the end atom.
void BondPainter::draw_dative(const model::Bond& bond, const DrawColour& c1, const DrawColour& c2) {
  const auto begin = static_cast<std::int64_t>(index(bond.begin)), end = static_cast<std::int64_t>(index(bond.end));
  const auto [end1, end2] = adjust_ends(index(bond.begin), index(bond.end));
  const DrawPoint mid = (end1 + end2) / 2.0;
  // With `split_bonds` on, `new_line` halves this piece again and gives one atom to each part;
  // passing `begin` twice makes both parts belong to the begin atom.
  new_line(end1, mid, c1, c1, begin, d_.options.split_bonds ? begin : end, static_cast<std::int64_t>(index(bond.id)),
           {});
  const double len = norm(end2 - end1);
  // The arrow's head is given as a share of the length, so a bond with no length left must stop
  // before the division. The negated test also stops a length that is not a number.
  if (!(len > 1e-12)) return;
  ArrowShape arrow{mid,
                   end2,
                   c2,
                   d_.options.bond_line_width,
                   2.0 * offset_ / len,
                   std::numbers::pi / 12.0,
                   begin,
                   end,
                   static_cast<std::int64_t>(index(bond.id)),
                   d_.options.scale_bond_width};
  d_.arrows.push_back(arrow);
  d_.draw_order.push_back({2, d_.arrows.size() - 1});
}

// Where the second line of the bond a2-a3 ends beside `a2`, on the side where `a1` lies. With
// `truncate` it stops on the bisector of the angle at `a2`, so it does not run into the bond to
// `a1`: at 120 degrees and offset 0.2 it starts 0.2 / tan 60, about 0.115, along the bond.
DrawPoint BondPainter::double_bond_end(std::uint64_t a1, std::uint64_t a2, std::uint64_t a3, double offset,
                                       bool truncate) const {
  const DrawPoint p = at(a2);
  const DrawPoint u1 = unit(at(a1) - p), u3 = unit(at(a3) - p);
  DrawPoint q = perp(u3);
  const DrawPoint s = u1 + u3;
  const bool trace = bond_tracing();
  const auto report = [&](std::string_view which, DrawPoint result) {
    if (trace) {
      draw_trace::write("QUILLM_BOND double_bond_end case=" + std::string(which) + " atoms=(" + std::to_string(a1) +
                        "," + std::to_string(a2) + "," + std::to_string(a3) + ") offset=" + shortest_number(offset) +
                        " result=" + draw_trace::point(result));
    }
    return result;
  };
  // With `a1` straight opposite `a3` the unit vectors cancel, leaving no bisector and no side to
  // prefer; the side then depends only on the sense of `perp` and the sign of `offset`.
  if (norm_sq(s) < 1e-6) return report("in_line", p - q * offset);
  const DrawPoint sh = unit(s);
  if (dot(q, sh) < 0) q = q * -1.0;
  const DrawPoint r = p + q * offset;
  if (truncate) {
    // The bisector is tried over one unit of length from the atom. When it misses the second line,
    // the end is simply the atom's position moved aside by the offset.
    if (auto x = segment_crossing(p, p + sh, r, r + (at(a3) - p))) return report("truncation_hit", *x);
  }
  return report("fallback", r);
}

// The second line of a ring bond, drawn towards the inside of one of its rings. Nothing when the
// bond is in no ring. `m_.rings` is used without a test, so the caller must have checked it.
std::optional<Segment> BondPainter::bond_inside_ring(const model::Bond& bond) {
  const core::SourceRingInfo& rings = *m_.rings;
  const std::uint64_t bi = index(bond.id);
  if (bi >= rings.bond_members().row_count()) return std::nullopt;
  const auto member_rows = rings.bond_members().row(bi);
  std::vector<std::uint64_t> containing(member_rows.begin(), member_rows.end());
  if (containing.empty()) return std::nullopt;
  std::uint64_t ring = containing.back();
  if (containing.size() == 1) ring = containing.front();
  // A shared bond goes to the first ring whose bonds all have its own aromatic flag, else to the
  // last ring listed. An aromatic bond shared by an aromatic and a saturated ring thus has its
  // second line in the aromatic one.
  if (containing.size() > 1) {
    for (std::uint64_t r : containing) {
      bool same = true;
      for (std::uint64_t b : rings.bond_rings().row(r))
        if (t_.bond(BondId{b}).is_aromatic != bond.is_aromatic) same = false;
      if (same) {
        ring = r;
        break;
      }
    }
  }
  std::vector<std::uint64_t> ring_bonds(rings.bond_rings().row(ring).begin(), rings.bond_rings().row(ring).end());
  std::ranges::sort(ring_bonds);
  const std::uint64_t begin = index(bond.begin), end = index(bond.end);
  // The ring's next atoms past `begin` and `end`; they show on which side the ring's inside lies.
  std::optional<std::uint64_t> third, fourth;
  for (std::uint64_t b : ring_bonds) {
    if (b == bi) continue;
    const model::Bond& rb = t_.bond(BondId{b});
    if (!third && (index(rb.begin) == begin || index(rb.end) == begin)) third = index(rb.other_atom(bond.begin));
    if (!fourth && (index(rb.begin) == end || index(rb.end) == end)) fourth = index(rb.other_atom(bond.end));
  }
  const bool trace = bond_traced(static_cast<std::int64_t>(bi));
  if (trace) {
    std::string held;
    for (std::uint64_t r : containing) held += (held.empty() ? "" : ",") + std::to_string(r);
    draw_trace::write("QUILLM_BOND bond_inside_ring bond=" + std::to_string(bi) + " rings=[" + held +
                      "] ring=" + std::to_string(ring) + " size=" + std::to_string(ring_bonds.size()) +
                      " third=" + (third ? std::to_string(*third) : "none") +
                      " fourth=" + (fourth ? std::to_string(*fourth) : "none") + " atoms=(" + std::to_string(begin) +
                      "," + std::to_string(end) + ")");
  }
  // In a large ring the two next atoms can lie on opposite sides of the bond, as in a trans bond.
  // No single side is then inside at both ends, and the line is placed as for a chain bond.
  const bool usable = third && fourth && dot(at(*fourth) - at(end), at(*third) - at(begin)) >= 0;
  if (trace) draw_trace::write(std::string("QUILLM_BOND bond_inside_ring trans=") + (usable ? "false" : "true"));
  if (!usable) return non_ring_line(begin, end);
  // A labelled end is not cut on the bisector, as it has already been drawn back from its label.
  const Segment out{double_bond_end(*third, begin, end, offset_, !labelled(begin)),
                    double_bond_end(*fourth, end, begin, offset_, !labelled(end))};
  if (trace)
    draw_trace::write("QUILLM_BOND bond_inside_ring result=" + draw_trace::point(out.s) + draw_trace::point(out.f));
  return out;
}

// The second line of a bond whose neighbours, not a ring, choose the side. Both ends need another
// neighbour; the early return keeps the two dereferences below valid.
Segment BondPainter::non_ring_line(std::uint64_t begin, std::uint64_t end) {
  const std::uint64_t g1 = degree(begin), g2 = degree(end);
  const DrawPoint b = at(begin), e = at(end);
  if (g1 < 2 || g2 < 2) return {b, e};
  const std::uint64_t t = *other_neighbour(begin, end, 0);
  std::uint64_t f = *other_neighbour(end, begin, 0);
  // Compares the directions from each end to its first other neighbour. For a bond along x, (-0.5,
  // 0.87) and (0.5, 0.87) give about 0.5, the same side; (-0.5, 0.87) and (0.5, -0.87) give about
  // -1, opposite sides.
  const bool trans = dot(at(f) - e, at(t) - b) < 0;
  auto l1 = [&](std::uint64_t from) { return double_bond_end(from, begin, end, offset_, !labelled(begin)); };
  auto l2 = [&](std::uint64_t from) { return double_bond_end(from, end, begin, offset_, !labelled(end)); };
  if (g1 == 2 && g2 == 2) {
    if (!trans) return {l1(t), l2(f)};
    // The line follows `t`'s side. At `end` there is no neighbour on that side to stop against, so
    // the line just ends level with the atom. `q` is perpendicular to the bond, so only the `t`
    // part of the sum decides its sign.
    DrawPoint q = perp(e - b);
    if (dot(q, (e - b) + (at(t) - b)) < 0) q = q * -1.0;
    return {l1(t), e + q * offset_};
  }
  // The single neighbour `f` fixes the side, and the branched end looks for a neighbour on that
  // side. Below, the roles are turned round: `t` stays and the other end is asked for a
  // replacement.
  if (g1 >= 3 && g2 == 2) {
    std::uint64_t start = t;
    if (trans) start = alternative_neighbour(begin, end).value_or(t);
    return {l1(start), l2(f)};
  }
  if (trans) f = alternative_neighbour(end, begin).value_or(f);
  return {l1(t), l2(f)};
}

// Lines for a double bond with a terminal atom, also used when both ends are labelled. They are
// built from `tt` to `nn`, whichever way the bond runs, and turned back at the end.
DoubleLines BondPainter::terminal_lines(std::uint64_t begin, std::uint64_t end) {
  const bool reversed = degree(begin) >= 2 && degree(end) == 1;
  const std::uint64_t tt = reversed ? end : begin, nn = reversed ? begin : end;
  const DrawPoint p = at(tt), q = at(nn);
  DoubleLines out;
  const DrawPoint h = perp(p - q) * (offset_ * 0.5);
  const auto r = other_neighbour(nn, tt, 0);
  // With a single further neighbour the drawing is one-sided: `l1` on the axis and `l2` on the
  // side of that neighbour.
  if (!labelled(nn) && degree(nn) == 2) {
    if (!r) {
      out.l1 = {p, q};
      out.l2 = {p, q};
    } else {
      DrawPoint qv = perp(p - q);
      if (dot(qv, (p - q) + (at(*r) - q)) < 0) qv = qv * -1.0;
      out.l1 = {p, q};
      const DrawPoint start = p + qv * offset_;
      DrawPoint e = double_bond_end(tt, nn, *r, offset_, true);
      // The end must lie on the same side as `start`, or the line would slant. When the atoms are
      // in line `double_bond_end` may pick the other side, and the negated offset brings it back.
      if (std::abs(dot(unit(q - p), unit(e - start))) < 0.9999) e = double_bond_end(tt, nn, *r, -offset_, true);
      out.l2 = {start, e};
      if (labelled(tt)) {
        const bool trace = tt == 59 && svg_row_trace_enabled(142);
        if (trace) draw_trace::write("QUILLM_ROW142_DBT_SHIFT_BEFORE orig=" + draw_trace::point(d_.labels[tt]->cds));
        // With `l1` on the axis and `l2` a full offset away, half an offset puts the terminal
        // label midway between them: 0.1 for an offset of 0.2. The label keeps this position after
        // the bond is drawn.
        d_.labels[tt]->cds = d_.labels[tt]->cds + qv * (0.5 * offset_);
        if (trace) {
          draw_trace::write("QUILLM_ROW142_DBT_SHIFT_AFTER atom=59 cds=" + draw_trace::point(d_.labels[tt]->cds));
        }
      }
    }
  } else {
    // A labelled or branched inner atom gets both lines at equal distance from the axis.
    out.l1 = {p + h, q + h};
    out.l2 = {p - h, q - h};
    // At an unlabelled branched atom each line is lengthened past the atom, then cut where it
    // crosses the atom's other bonds, so that it ends on them and not short of them. Each cut
    // shortens the line tested against the next neighbour.
    if (!labelled(nn) && degree(nn) >= 3) {
      const double len = std::max(norm(out.l1.f - out.l1.s), norm(out.l2.f - out.l2.s));
      for (Segment* line : {&out.l1, &out.l2}) {
        line->f = line->s + unit(line->f - line->s) * (2.0 * len);
        for (const model::AdjacencyEntry& x : t_.neighbors(AtomId{nn}))
          if (auto c = segment_crossing(line->s, line->f, q, at(index(x.neighbor)))) line->f = *c;
      }
    }
  }
  // Restores begin-to-end direction, on which the order of the two colours depends.
  if (reversed) {
    std::swap(out.l1.s, out.l1.f);
    std::swap(out.l2.s, out.l2.f);
  }
  return out;
}

// Chooses how the two lines lie, working from the ends `draw_double` has already cut for labels:
// centred for linear atoms and isolated pairs, then the terminal form, then the ring's inside or
// the neighbours' side.
DoubleLines BondPainter::calc_double_lines(const model::Bond& bond) {
  const std::uint64_t begin = index(bond.begin), end = index(bond.end);
  const DrawPoint b = at(begin), e = at(end);
  const bool one1 = degree(begin) == 1, one2 = degree(end) == 1;
  if (is_linear_atom(t_, d_.at_cds, begin) || is_linear_atom(t_, d_.at_cds, end) || (one1 && one2)) {
    const DrawPoint h = perp(b - e) * (offset_ * 0.5);
    return {{b + h, e + h}, {b - h, e - h}};
  }
  if (one1 != one2) return terminal_lines(begin, end);
  DoubleLines out;
  out.l1 = {b, e};
  std::optional<Segment> inner;
  if (m_.rings != nullptr && index(bond.id) < m_.rings->bond_members().row_count() &&
      !m_.rings->bond_members().row(index(bond.id)).empty()) {
    inner = bond_inside_ring(bond);
  }
  if (inner) {
    out.l2 = *inner;
  } else if (labelled(begin) && labelled(end)) {
    out = terminal_lines(begin, end);
  } else {
    out.l2 = non_ring_line(begin, end);
  }
  // Lines that are not parallel have the second one's ends on opposite sides of the axis.
  // Exchanging starts sets that right: (0,0)-(10,0) with (0,1)-(10,-1) becomes (0,1)-(10,0) with
  // (0,0)-(10,-1), which are parallel.
  const DrawPoint u = unit(out.l1.f - out.l1.s), w = unit(out.l2.f - out.l2.s);
  if (std::abs(1.0 - std::abs(dot(u, w))) >= 1e-4) std::swap(out.l1.s, out.l2.s);
  // Here the same exchange makes parallel lines cross, the usual sign for a double bond of unknown
  // configuration. It must come after the step above, which would otherwise undo it.
  if (bond.direction == types::BondDirection::EitherDouble || bond.stereo == types::BondStereo::Any)
    std::swap(out.l1.s, out.l2.s);
  return out;
}

void BondPainter::draw_double(const model::Bond& bond, const DrawColour& c1, const DrawColour& c2) {
  const std::uint64_t begin = index(bond.begin), end = index(bond.end);
  const auto a1 = static_cast<std::int64_t>(begin), a2 = static_cast<std::int64_t>(end);
  const auto id = static_cast<std::int64_t>(index(bond.id));
  if (bond.order == BondOrder::Double) d_.double_bond_pairs.emplace_back(begin, end);
  const auto [end1, end2] = adjust_ends(begin, end);
  // The cut ends stand in for the atoms only while the lines are worked out. They must be put back
  // before leaving, as other bonds of these atoms start from the true positions.
  const DrawPoint keep1 = d_.at_cds[begin], keep2 = d_.at_cds[end];
  d_.at_cds[begin] = end1;
  d_.at_cds[end] = end2;
  const bool trace = bond_traced(id);
  if (trace) {
    draw_trace::write("QUILLM_BOND make_double_bond_lines bond=" + std::to_string(id) +
                      " atoms=" + draw_trace::point(keep1) + draw_trace::point(keep2) +
                      " ends=" + draw_trace::point(end1) + draw_trace::point(end2) +
                      " colour1=" + draw_trace::colour(c1) + " colour2=" + draw_trace::colour(c2));
  }
  const DoubleLines lines = calc_double_lines(bond);
  d_.at_cds[begin] = keep1;
  d_.at_cds[end] = keep2;
  if (trace) {
    draw_trace::write("QUILLM_BOND calc_double_bond_lines bond=" + std::to_string(id) +
                      " l1=" + draw_trace::point(lines.l1.s) + draw_trace::point(lines.l1.f) +
                      " l2=" + draw_trace::point(lines.l2.s) + draw_trace::point(lines.l2.f));
  }
  new_line(lines.l1.s, lines.l1.f, c1, c2, a1, a2, id, {});
  // An aromatic bond is a solid line with a dashed one beside it, and is not listed among the
  // double bond pairs.
  if (bond.order == BondOrder::Aromatic) {
    new_line(lines.l2.s, lines.l2.f, c1, c2, a1, a2, id, {6.0, 4.0});
    return;
  }
  // When the lines differ in length, their middles would not be level and the colours would change
  // at different places. The second line is therefore split at half of the first line's length
  // from the terminal atom: with lengths 10 and 8 it changes at 5, not 4.
  const double len1 = norm_sq(lines.l1.f - lines.l1.s), len2 = norm_sq(lines.l2.f - lines.l2.s);
  if ((degree(begin) == 1 || degree(end) == 1) && !same_colour(c1, c2) && std::abs(len1 - len2) > 0.01) {
    const double h = norm(lines.l1.s - lines.l1.f) / 2.0;
    const DrawPoint s = degree(begin) == 1 ? lines.l2.s + unit(lines.l2.f - lines.l2.s) * h
                                           : lines.l2.f + unit(lines.l2.s - lines.l2.f) * h;
    if (trace) {
      draw_trace::write("QUILLM_BOND asymmetric_split bond=" + std::to_string(id) + " len1=" + shortest_number(len1) +
                        " len2=" + shortest_number(len2) + " h=" + shortest_number(h) + " at=" + draw_trace::point(s));
    }
    new_line(lines.l2.s, s, c1, c1, a1, a2, id, {});
    new_line(s, lines.l2.f, c2, c2, a1, a2, id, {});
    return;
  }
  new_line(lines.l2.s, lines.l2.f, c1, c2, a1, a2, id, {});
}

void BondPainter::draw_triple(const model::Bond& bond, const DrawColour& c1, const DrawColour& c2) {
  const std::uint64_t begin = index(bond.begin), end = index(bond.end);
  const auto a1 = static_cast<std::int64_t>(begin), a2 = static_cast<std::int64_t>(end);
  const auto id = static_cast<std::int64_t>(index(bond.id));
  const auto [end1, end2] = adjust_ends(begin, end);
  new_line(end1, end2, c1, c2, a1, a2, id, {});
  const DrawPoint keep1 = d_.at_cds[begin], keep2 = d_.at_cds[end];
  d_.at_cds[begin] = end1;
  d_.at_cds[end] = end2;
  const DrawPoint b = at(begin), e = at(end);
  // A full offset to each side, twice the spacing of a centred double bond, because a middle line
  // runs between them. The side lines use the cut ends, so all three stop level at labels.
  const DrawPoint t = perp(b - e) * offset_;
  new_line(b + t, e + t, c1, c2, a1, a2, id, {});
  new_line(b - t, e - t, c1, c2, a1, a2, id, {});
  d_.at_cds[begin] = keep1;
  d_.at_cds[end] = keep2;
}

// Joins the single bond line after a solid wedge to the wedge's outer corner, so the two meet as
// one outline. It edits lines and reads wedges already made, so it can run only after all bonds
// are drawn.
void BondPainter::move_wedge_ends() {
  for (const model::Bond& bond : t_.bonds()) {
    if (bond.direction != types::BondDirection::BeginWedge) continue;
    const std::uint64_t begin = index(bond.begin), e = index(bond.end);
    if (degree(e) != 2 || labelled(e)) continue;
    const auto other = other_neighbour(e, begin, 0);
    if (!other) continue;
    const model::Bond* et = bond_between(e, *other);
    if (et == nullptr || et->order == BondOrder::Triple) continue;
    const DrawPoint u = unit(at(begin) - at(e)), w = unit(at(e) - at(*other));
    // A next bond straight on from the wedge needs no joining; 0.001 allows about 2.6 degrees.
    if (std::abs(1.0 - dot(u, w)) < 0.001) continue;
    WedgeShape* wedge = nullptr;
    for (WedgeShape& s : d_.wedges)
      if (s.bond == static_cast<std::int64_t>(index(bond.id))) {
        wedge = &s;
        break;
      }
    // Bonds that `run` skipped as too short, or drew in another form because of their order, have
    // no wedge.
    if (wedge == nullptr) continue;
    DrawPoint* nearest = nullptr;
    // A squared distance: only line ends less than one unit from the atom are considered, and the
    // closest wins. This picks the right line and the right end of it when the next bond has
    // several.
    double best = 1.0;
    for (BondLine& l : d_.bond_lines) {
      if (l.bond != static_cast<std::int64_t>(index(et->id)) || !l.dash_pattern.empty()) continue;
      for (DrawPoint* p : {&l.begin, &l.end}) {
        const double dd = norm_sq(*p - at(e));
        if (dd < best) best = dd, nearest = p;
      }
    }
    if (nearest == nullptr) continue;
    // Positions of the base corners in the one-colour and two-colour shapes made by `draw_wedge`.
    // The forms with a bent base need two further neighbours, which an end atom of degree 2 does
    // not have.
    std::size_t c1 = 0, c2 = 0;
    if (wedge->points.size() == 3)
      c1 = 1, c2 = 2;
    else if (wedge->points.size() == 9)
      c1 = 4, c2 = 5;
    else
      continue;
    // The corner farther from the next atom is on the outside of the bend; the line is stretched
    // to reach it.
    const DrawPoint k1 = wedge->points[c1], k2 = wedge->points[c2];
    *nearest = norm_sq(k2 - at(*other)) > norm_sq(k1 - at(*other)) ? k2 : k1;
  }
}

// Clears what an earlier drawing left, then measures the mean bond length before anything else,
// because label padding, wedge width and line spacing all follow from it.
void BondPainter::run() {
  d_.bond_lines.clear(), d_.wedges.clear(), d_.arrows.clear();
  d_.solid_lines.clear(), d_.double_bond_pairs.clear(), d_.draw_order.clear();
  const auto bonds = t_.bonds();
  double total = 0.0;
  for (const model::Bond& b : bonds) total += norm(at(index(b.begin)) - at(index(b.end)));
  d_.mean_bond_length = bonds.empty() ? 0.0 : total / static_cast<double>(bonds.size());
  offset_ = d_.mean_bond_length * d_.options.multiple_bond_offset;
  for (const model::Bond& bond : bonds) {
    const std::uint64_t begin = index(bond.begin), end = index(bond.end);
    // Atoms less than 0.01 apart (the test is on the square) give the bond no usable direction, so
    // it is not drawn.
    if (norm_sq(at(begin) - at(end)) < 1e-4) continue;
    const DrawColour c1 = atom_colour_of(t_.atom(bond.begin).element.atomic_number());
    const DrawColour c2 = atom_colour_of(t_.atom(bond.end).element.atomic_number());
    const auto a1 = static_cast<std::int64_t>(begin), a2 = static_cast<std::int64_t>(end);
    const auto id = static_cast<std::int64_t>(index(bond.id));
    switch (bond.order) {
      case BondOrder::Unspecified:
      case BondOrder::Hydrogen: {
        const auto [e1, e2] = adjust_ends(begin, end);
        // Added directly and not through `new_line`, so the line stays one grey piece naming both
        // atoms, even when bonds are split by atom or the end colours differ.
        d_.bond_lines.push_back(BondLine{{2.0, 2.0},
                                         e1,
                                         e2,
                                         {0.5, 0.5, 0.5, 1.0},
                                         d_.options.bond_line_width,
                                         a1,
                                         a2,
                                         id,
                                         d_.options.scale_bond_width});
        d_.draw_order.push_back({0, d_.bond_lines.size() - 1});
        break;
      }
      case BondOrder::Double:
      case BondOrder::Aromatic:
        draw_double(bond, c1, c2);
        break;
      case BondOrder::Triple:
        draw_triple(bond, c1, c2);
        break;
      case BondOrder::DativeOne:
      case BondOrder::Dative:
      case BondOrder::DativeLeft:
      case BondOrder::DativeRight:
        draw_dative(bond, c1, c2);
        break;
      default:
        // Wedge directions count only on single bonds; the other orders that come here are drawn
        // as a plain line.
        if (bond.order == BondOrder::Single &&
            (bond.direction == types::BondDirection::BeginWedge || bond.direction == types::BondDirection::BeginDash)) {
          draw_wedge(bond, c1, c2);
        } else {
          const auto [e1, e2] = adjust_ends(begin, end);
          new_line(e1, e2, c1, c2, a1, a2, id, {});
        }
    }
  }
  move_wedge_ends();
}

}  // namespace

void draw_bonds(MoleculeDrawing& drawing, const PreparedMolecule& molecule) { BondPainter(drawing, molecule).run(); }

}  // namespace quillmere::depict
