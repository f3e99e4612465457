// The drawable content of a molecule: labels and their orientations, variable-attachment marks,
// bonds, corner joins, label clashes, highlights and notes, in molecule units.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "box_index.hpp"
#include "draw_geometry.hpp"
#include "draw_trace.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/depict/svg_drawing.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::depict {
namespace {

using namespace draw_geometry;

std::uint64_t degree_of(const model::Topology& t, std::uint64_t atom) { return t.neighbors(AtomId{atom}).size(); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One number of an endpoint array: optional sign and decimal digits as an unsigned 32-bit value.
struct ArrayNumber {
  std::uint32_t value = 0;
  bool digits = false;
  bool overflow = false;
  bool at_end = false;  // the text ended before or right after the digits
  std::size_t after = 0;
};

ArrayNumber read_array_number(std::string_view t, std::size_t& pos) {
  ArrayNumber n;
  while (pos < t.size() && is_space(t[pos])) ++pos;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  std::uint64_t v = 0;
  while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
    n.digits = true;
    v = v * 10 + static_cast<std::uint64_t>(t[pos] - '0');
    if (v > 0xFFFFFFFFULL) n.overflow = true, v = 0xFFFFFFFFULL;
    ++pos;
  }
  n.after = pos;
  n.at_end = pos >= t.size();
  n.value = n.overflow ? 0xFFFFFFFFU : static_cast<std::uint32_t>(negative ? (0 - v) & 0xFFFFFFFFULL : v);
  return n;
}

errors::PropertyValueError not_text(const model::PropertyValue& v) {
  return errors::PropertyValueError{types::PropertyValueKind::String, v.kind()};
}

Result<bool, DrawingError> is_highlighted(const model::PropertyStore& props) {
  const model::PropertyValue* v = props.get("_highlight");
  if (v == nullptr) return false;
  const types::PropertyText* t = v->as_string();
  if (t == nullptr) return fail(DrawingError::Property{not_text(*v)});
  return t->view() == "true" || t->view() == "1";
}

void append_note(MoleculeDrawing& d, std::string text, const DrawColour& colour, DrawNote& note) {
  const double size = d.base_font_size * d.options.annotation_font_scale * d.font_scale;
  note.rects = layout_text_rects(text, TextAlign::Middle, size);
  note.text = std::move(text);
  note.class_name = "note";
  note.font_scale = d.options.annotation_font_scale * d.font_scale;
  note.font_size = d.base_font_size;
  note.colour = colour;
  note.position = {};
  note.align = TextAlign::Middle;
}

// The atoms whose labels and orientations rows 142 and 123 trace.
constexpr std::size_t k_traced_label_atom = 59;
constexpr std::uint64_t k_traced_label_atoms[] = {55, 59};
constexpr std::uint64_t k_traced_orientation_atoms[] = {18, 19};

bool traced(std::span<const std::uint64_t> atoms, std::uint64_t atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

void trace_orientation_input(const model::Topology& t, std::span<const DrawPoint> cds, std::uint64_t atom) {
  std::string neighbours;
  DrawPoint sum{};
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{atom})) {
    if (!neighbours.empty()) neighbours += ',';
    neighbours += std::to_string(index(e.neighbor));
    sum = sum + (cds[index(e.neighbor)] - cds[atom]);
  }
  draw_trace::write("QUILLM_ATOM_ORIENT_INPUT atom=" + std::to_string(atom) + " bonds=" +
                    std::to_string(t.neighbors(AtomId{atom}).size()) + " pos=" + draw_trace::point(cds[atom]) +
                    " nbrs=[" + neighbours + "] sum=" + draw_trace::point(sum));
}

void trace_label(const MoleculeDrawing& d, std::uint64_t atom) {
  const std::string head = "QUILLM_ROW142_LABEL_EXTRACT atom=" + std::to_string(atom);
  if (atom >= d.labels.size() || !d.labels[atom]) {
    draw_trace::write(head + " none");
    return;
  }
  const AtomLabel& label = *d.labels[atom];
  draw_trace::write(head + " symbol=" + label.symbol + " cds=" + draw_trace::point(label.cds) + " orient=" +
                    draw_trace::orientation_letter(label.orient) + " rects=" + std::to_string(label.rects.size()));
  for (std::size_t k = 0; k < label.rects.size(); ++k) {
    draw_trace::write("QUILLM_ROW142_LABEL_RECT atom=" + std::to_string(atom) + " index=" + std::to_string(k) + " " +
                      draw_trace::rects(std::span<const StringRect>(&label.rects[k], 1)));
  }
}

// Corner joins where two solid lines meet at an unlabelled atom. Each atom looks only at the solid
// lines that end at it (in the order of the solid-line list, as a scan of the whole list would meet
// them), so the work grows with the bonds, not with atoms times bonds.
void add_joins(MoleculeDrawing& d, const model::Topology& t) {
  const std::uint64_t n = t.atom_count();
  std::vector<std::uint32_t> first(n + 1, 0), at_atom_lines;
  auto ends = [&](const BondLine& l, auto&& visit) {
    if (l.atom1 >= 0 && static_cast<std::uint64_t>(l.atom1) < n) visit(static_cast<std::uint64_t>(l.atom1));
    if (l.atom2 != l.atom1 && l.atom2 >= 0 && static_cast<std::uint64_t>(l.atom2) < n)
      visit(static_cast<std::uint64_t>(l.atom2));
  };
  for (const std::size_t line : d.solid_lines) ends(d.bond_lines[line], [&](std::uint64_t a) { ++first[a + 1]; });
  for (std::uint64_t a = 0; a < n; ++a) first[a + 1] += first[a];
  at_atom_lines.resize(first[n]);
  std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
  for (std::size_t i = 0; i < d.solid_lines.size(); ++i)
    ends(d.bond_lines[d.solid_lines[i]],
         [&](std::uint64_t a) { at_atom_lines[fill[a]++] = static_cast<std::uint32_t>(i); });
  for (std::uint64_t a = 0; a < n; ++a) {
    if (a < d.labels.size() && d.labels[a]) continue;
    const auto nbrs = t.neighbors(AtomId{a});
    bool eligible = nbrs.size() == 2;
    if (nbrs.size() == 3) {
      for (const model::AdjacencyEntry& e : nbrs) {
        const model::Bond& b = t.bond(e.bond);
        if ((b.order == types::BondOrder::Double && degree_of(t, index(e.neighbor)) == 1) ||
            b.direction == types::BondDirection::BeginWedge || b.direction == types::BondDirection::BeginDash)
          eligible = true;
      }
    }
    if (!eligible) continue;
    const auto atom = static_cast<std::int64_t>(a);
    auto at_atom = [&](const BondLine& l) { return l.atom1 == atom ? l.begin : l.end; };
    auto far_end = [&](const BondLine& l) { return l.atom1 == atom ? l.end : l.begin; };
    bool done = false;
    const std::span<const std::uint32_t> lines(at_atom_lines.data() + first[a], first[a + 1] - first[a]);
    for (std::size_t ii = 0; ii < lines.size() && !done; ++ii) {
      const std::size_t i = lines[ii];
      const BondLine& l1 = d.bond_lines[d.solid_lines[i]];
      const DrawPoint p = at_atom(l1);
      for (const std::size_t k : lines) {
        if (k == i) continue;
        const BondLine& l2 = d.bond_lines[d.solid_lines[k]];
        if (norm_sq(at_atom(l2) - p) > 1e-6) continue;
        const double f = same_colour(l1.colour, l2.colour) ? 0.05 : 0.025;
        PolylineShape join;
        join.points = {p + (far_end(l1) - p) * f, p, p + (far_end(l2) - p) * f};
        if (svg_row_trace_enabled(58)) {
          draw_trace::write("QUILLM_JOIN atom=" + std::to_string(a) + " lines=" + std::to_string(d.solid_lines[i]) +
                            "," + std::to_string(d.solid_lines[k]) + " bonds=" + std::to_string(l1.bond) + "," +
                            std::to_string(l2.bond) + " atoms=(" + std::to_string(l1.atom1) + "," +
                            std::to_string(l1.atom2) + "),(" + std::to_string(l2.atom1) + "," +
                            std::to_string(l2.atom2) + ") line1=" + draw_trace::point17(l1.begin) +
                            draw_trace::point17(l1.end) + " line2=" + draw_trace::point17(l2.begin) +
                            draw_trace::point17(l2.end) + " pts=" + draw_trace::point17(join.points[0]) +
                            draw_trace::point17(join.points[1]) + draw_trace::point17(join.points[2]));
        }
        join.colour = l1.colour;
        join.width = l1.width;
        join.scale_width = l1.scale_width;
        d.decoration_polylines.push_back(std::move(join));
        done = true;
        break;
      }
    }
  }
}

// Where the labels of one clash pass are, where they can be, and the bond shapes they are tested
// against, indexed by place. Rectangles that overlap lie in boxes that meet, so two labels whose
// boxes do not meet cannot clash, and a shape whose box does not meet a rectangle cannot cross it:
// each question meets the labels and shapes near it rather than every one of the molecule. The
// box of a label's present rectangles follows it as it turns; a label turns only between the
// layouts of its own text at its own point, so the box of all those layouts (its reach) holds every
// rectangle it can have. The shapes do not change during the pass. A label is open while a turn
// of it may still succeed: it has two rectangles or more and its last try, if any, has not failed
// since a label within its reach last turned.
class ClashIndex {
 public:
  explicit ClashIndex(const MoleculeDrawing& d);

  /// The box of rectangles placed at a point.
  [[nodiscard]] static detail::Bounds box_of(const std::vector<StringRect>& rects, DrawPoint at);
  [[nodiscard]] bool indexed(std::uint64_t atom) const { return atom < slot_.size() && slot_[atom] != k_no_slot; }
  /// The box of the atom's present rectangles (labelled atoms with at least one rectangle only).
  [[nodiscard]] const detail::Bounds& present(std::uint64_t atom) const { return present_tree_.box(slot_[atom]); }
  /// Takes the atom's label as it stands now, after it turned.
  void turned(const MoleculeDrawing& d, std::uint64_t atom);

  [[nodiscard]] bool open(std::uint64_t atom) const { return present_tree_.marked(slot_[atom]); }
  /// A try of the atom's label failed.
  void close(std::uint64_t atom) { present_tree_.set_marked(slot_[atom], false); }
  /// The atom's label turned: the labels within its reach may turn again.
  void reopen_near(std::uint64_t atom);

  /// Calls `visit` with every labelled atom (open ones only, or all) whose present box may meet
  /// `b`, until it returns true; whether one did.
  template <class Visit>
  bool visit_present(const detail::Bounds& b, bool open_only, Visit&& visit) const {
    return present_tree_.visit(b, open_only, [&](std::uint32_t k) { return visit(atoms_[k]); });
  }
  /// Those of them from `first` on, ascending.
  void present_from(const detail::Bounds& b, std::uint64_t first, bool open_only,
                    std::vector<std::uint32_t>& out) const {
    out.clear();
    visit_present(b, open_only, [&](std::uint32_t k) {
      if (k >= first) out.push_back(k);
      return false;
    });
    std::ranges::sort(out);
  }
  /// Whether the box meets a bond line, a wedge's triangles (a hashed wedge: its first three
  /// points) or a segment of a decoration polyline, as the full scan of all of them finds.
  [[nodiscard]] bool box_hits_shapes(const MoleculeDrawing& d, const PlacedBox& box) const;

  // A box with a NaN meets nothing by comparison but may still hold rectangles that clash.
  [[nodiscard]] static bool may_meet(const detail::Bounds& a, const detail::Bounds& b) {
    return a.meets(b) || !a.finite() || !b.finite();
  }

 private:
  struct Shape {
    std::uint8_t kind;  // 0 bond line, 1 wedge triangle, 2 polyline segment
    std::uint32_t item;
    std::uint32_t point;  // the triangle's first point, or the segment's end point
  };
  static constexpr std::uint32_t k_no_slot = 0xFFFFFFFFU;
  static double cell_of(std::span<const detail::Bounds> boxes);
  [[nodiscard]] std::vector<detail::Bounds> add_label_boxes(const MoleculeDrawing& d);
  void add_shape(Shape shape, std::initializer_list<DrawPoint> points);

  std::vector<std::uint32_t> slot_;   // per atom: its place among the labels indexed, or none
  std::vector<std::uint32_t> atoms_;  // per place: its atom, ascending
  std::vector<detail::Bounds> reach_;
  std::vector<std::uint8_t> turnable_;  // two rectangles or more
  detail::BoxGrid reach_grid_;
  detail::BoxTree present_tree_;  // the present boxes; marked: open
  std::vector<Shape> shapes_;
  std::vector<detail::Bounds> shape_boxes_;
  detail::BoxGrid shape_grid_;
};

// The corners that the overlap test compares, so that the box of a rectangle holds exactly the
// points the test finds inside it.
detail::Bounds box_bounds(const PlacedBox& b) { return {b.cx - b.hw, b.cy - b.hh, b.cx + b.hw, b.cy + b.hh}; }

void widen_bounds(detail::Bounds& into, const detail::Bounds& b, bool& any) {
  if (!any) {
    into = b;
    any = true;
    return;
  }
  // A NaN bound stays NaN, so that the box is met by every question.
  auto low = [](double a, double v) { return std::isnan(a) || std::isnan(v) ? std::nan("") : std::min(a, v); };
  auto high = [](double a, double v) { return std::isnan(a) || std::isnan(v) ? std::nan("") : std::max(a, v); };
  into = {low(into.x0, b.x0), low(into.y0, b.y0), high(into.x1, b.x1), high(into.y1, b.y1)};
}

detail::Bounds ClashIndex::box_of(const std::vector<StringRect>& rects, DrawPoint at) {
  detail::Bounds all;
  bool any = false;
  for (const StringRect& r : rects) widen_bounds(all, box_bounds(place_rect(r, at)), any);
  return all;
}

// Takes the reach of every label with rectangles and gives their present boxes.
std::vector<detail::Bounds> ClashIndex::add_label_boxes(const MoleculeDrawing& d) {
  const double size = d.base_font_size * d.font_scale;
  std::vector<detail::Bounds> present;
  slot_.assign(d.labels.size(), k_no_slot);
  for (std::size_t i = 0; i < d.labels.size(); ++i) {
    if (!d.labels[i] || d.labels[i]->rects.empty()) continue;
    const AtomLabel& label = *d.labels[i];
    detail::Bounds reach = box_of(label.rects, label.cds);
    bool any = true;
    for (const LabelOrientation o :
         {LabelOrientation::N, LabelOrientation::E, LabelOrientation::S, LabelOrientation::W}) {
      std::vector<StringRect> rects = layout_atom_label(label.symbol, o, size);
      fix_colon_rect_height(label.symbol, rects);
      if (!rects.empty()) widen_bounds(reach, box_of(rects, label.cds), any);
    }
    slot_[i] = static_cast<std::uint32_t>(atoms_.size());
    atoms_.push_back(static_cast<std::uint32_t>(i));
    reach_.push_back(reach);
    present.push_back(box_of(label.rects, label.cds));
    turnable_.push_back(label.rects.size() >= 2 ? 1 : 0);
  }
  return present;
}

void ClashIndex::turned(const MoleculeDrawing& d, std::uint64_t atom) {
  if (indexed(atom)) present_tree_.set_box(slot_[atom], box_of(d.labels[atom]->rects, d.labels[atom]->cds));
}

void ClashIndex::reopen_near(std::uint64_t atom) {
  const detail::Bounds& own = reach_[slot_[atom]];
  reach_grid_.visit_near(own, [&](std::uint32_t k) {
    if (turnable_[k] && may_meet(reach_[k], own)) present_tree_.set_marked(k, true);
    return false;
  });
}

// Cells about twice the size of a typical box: a box meets a few cells, and a cell holds the boxes
// near one place.
double ClashIndex::cell_of(std::span<const detail::Bounds> boxes) {
  std::vector<double> sides;
  for (const detail::Bounds& b : boxes)
    if (b.finite()) sides.push_back(std::max(b.x1 - b.x0, b.y1 - b.y0));
  if (sides.empty()) return 1.0;
  std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
  const double median = sides[sides.size() / 2];
  return median > 0.0 ? 2.0 * median : 1.0;
}

void ClashIndex::add_shape(Shape shape, std::initializer_list<DrawPoint> points) {
  detail::Bounds b;
  bool any = false;
  for (DrawPoint p : points) widen_bounds(b, {p.x, p.y, p.x, p.y}, any);
  shapes_.push_back(shape);
  shape_boxes_.push_back(b);
}

ClashIndex::ClashIndex(const MoleculeDrawing& d)
    : reach_grid_({}, 0.0), present_tree_(std::span<const detail::Bounds>{}), shape_grid_({}, 0.0) {
  present_tree_ = detail::BoxTree(add_label_boxes(d));
  reach_grid_ = detail::BoxGrid(reach_, cell_of(reach_));
  for (std::uint32_t k = 0; k < turnable_.size(); ++k)
    if (!turnable_[k]) present_tree_.set_marked(k, false);
  for (std::uint32_t i = 0; i < d.bond_lines.size(); ++i)
    add_shape({0, i, 0}, {d.bond_lines[i].begin, d.bond_lines[i].end});
  for (std::uint32_t i = 0; i < d.wedges.size(); ++i) {
    const WedgeShape& w = d.wedges[i];
    const std::size_t triangles = w.hashed ? (w.points.size() >= 3 ? 1 : 0) : w.points.size() / 3;
    for (std::uint32_t k = 0; k < triangles; ++k)
      add_shape({1, i, 3 * k}, {w.points[3 * k], w.points[3 * k + 1], w.points[3 * k + 2]});
  }
  for (std::uint32_t i = 0; i < d.decoration_polylines.size(); ++i) {
    const std::vector<DrawPoint>& pts = d.decoration_polylines[i].points;
    for (std::uint32_t k = 1; k < pts.size(); ++k) add_shape({2, i, k}, {pts[k - 1], pts[k]});
  }
  // The crossing tests round, so a shape counts as reaching a little beyond its points: far more
  // than any rounding of coordinates of that size, far less than a bond.
  double extent = 0.0;
  for (const detail::Bounds& b : shape_boxes_)
    if (b.finite()) extent = std::max({extent, std::abs(b.x0), std::abs(b.y0), std::abs(b.x1), std::abs(b.y1)});
  const double margin = 1e-6 * (1.0 + extent);
  for (detail::Bounds& b : shape_boxes_) b = {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
  shape_grid_ = detail::BoxGrid(shape_boxes_, cell_of(shape_boxes_));
}

bool ClashIndex::box_hits_shapes(const MoleculeDrawing& d, const PlacedBox& box) const {
  const detail::Bounds b = box_bounds(box);
  return shape_grid_.visit_near(b, [&](std::uint32_t k) {
    if (!may_meet(shape_boxes_[k], b)) return false;
    const Shape& s = shapes_[k];
    if (s.kind == 0) return segment_crosses_box(d.bond_lines[s.item].begin, d.bond_lines[s.item].end, box);
    if (s.kind == 1) {
      const std::vector<DrawPoint>& p = d.wedges[s.item].points;
      return rect_triangle_clash(box, p[s.point], p[s.point + 1], p[s.point + 2]);
    }
    const std::vector<DrawPoint>& p = d.decoration_polylines[s.item].points;
    return segment_crosses_box(p[s.point - 1], p[s.point], box);
  });
}

bool choose_orientation(MoleculeDrawing& d, std::uint64_t atom, ClashIndex& index);

// Every pair of labels, in index order, that may clash: each label meets only the labels whose
// present boxes meet its own. A label that could not be turned stays so until a label within its
// reach turns, since nothing else it is tested against changes during the pass; a pair of two
// labels that are not open could change nothing, and is passed over without the clash test. So a
// label that is not open meets only the open labels near it.
void resolve_label_clashes(MoleculeDrawing& d) {
  ClashIndex index(d);
  // The traces of row 142 report every try, so every try is made while they are on.
  const bool remember = !svg_row_trace_enabled(142);
  auto rects = [&](std::size_t atom) { return d.labels[atom]->rects.size(); };
  auto open = [&](std::size_t atom) { return !remember || index.open(atom); };
  bool turned_any = false;
  auto turn = [&](std::size_t atom) {
    if (!open(atom)) return false;
    if (!choose_orientation(d, atom, index)) {
      index.close(atom);
      return false;
    }
    turned_any = true;
    index.reopen_near(atom);
    return true;
  };
  std::vector<std::uint32_t> candidates;
  auto list = [&](std::size_t i, std::size_t first) {
    index.present_from(index.present(i), first, !open(i), candidates);
  };
  for (std::size_t i = 0; i < d.labels.size(); ++i) {
    if (!index.indexed(i)) continue;
    list(i, i + 1);
    for (std::size_t at = 0; at < candidates.size(); ++at) {
      const std::size_t j = candidates[at];
      const std::size_t ri = rects(i), rj = rects(j);
      if ((ri < 2 && rj < 2) || ri == 0 || rj == 0) continue;
      const std::size_t first = rj < ri ? j : i;
      const std::size_t second = first == i ? j : i;
      if (!open(first) && !open(second)) continue;
      if (!ClashIndex::may_meet(index.present(i), index.present(j)) || !labels_clash(*d.labels[i], *d.labels[j]))
        continue;
      if ((i == k_traced_label_atom || j == k_traced_label_atom) && svg_row_trace_enabled(142)) {
        draw_trace::write("QUILLM_ROW142_LABEL_CLASH atoms=" + std::to_string(i) + "," + std::to_string(j) +
                          " rects=" + std::to_string(ri) + "," + std::to_string(rj));
      }
      turned_any = false;
      bool turned = false;
      if (rects(first) >= 2) turned = turn(first);
      if (!turned && rects(second) >= 2) static_cast<void>(turn(second));
      // A turn opens the labels near it again and moves the present box of the one turned: the
      // rest of the list is made anew.
      if (turned_any) {
        list(i, j + 1);
        at = static_cast<std::size_t>(-1);
      }
    }
  }
}

bool choose_orientation(MoleculeDrawing& d, std::uint64_t atom, ClashIndex& index) {
  if (atom >= d.labels.size() || !d.labels[atom]) return false;
  AtomLabel& label = *d.labels[atom];
  if (label.rects.size() == 2 && label.rects[1].ch >= 'a' && label.rects[1].ch <= 'z') return false;
  using O = LabelOrientation;
  std::array<O, 3> candidates{};
  switch (label.orient) {
    case O::N:
    case O::C:
      candidates = {O::S, O::E, O::W};
      break;
    case O::E:
      candidates = {O::W, O::N, O::S};
      break;
    case O::S:
      candidates = {O::N, O::W, O::E};
      break;
    case O::W:
      candidates = {O::E, O::S, O::N};
      break;
  }
  const O before = label.orient;
  const std::vector<StringRect> before_rects = label.rects;
  const double size = d.base_font_size * d.font_scale;
  const bool trace = atom == k_traced_label_atom && svg_row_trace_enabled(142);
  const std::string who = "atom=" + std::to_string(atom);
  if (trace) {
    draw_trace::write("QUILLM_ROW142_ORIENT_START " + who + " symbol=" + label.symbol +
                      " cds=" + draw_trace::point(label.cds) + " orient=" + draw_trace::orientation_letter(before) +
                      " rects=" + std::to_string(label.rects.size()));
  }
  const auto finish = [&](bool ok) {
    if (trace) {
      draw_trace::write("QUILLM_ROW142_ORIENT_END " + who + " ok=" + (ok ? "true" : "false") + " cds=" +
                        draw_trace::point(label.cds) + " orient=" + draw_trace::orientation_letter(label.orient));
    }
    return ok;
  };
  std::vector<std::uint32_t> others;
  for (O candidate : candidates) {
    label.orient = candidate;
    label.rects = layout_atom_label(label.symbol, candidate, size);
    fix_colon_rect_height(label.symbol, label.rects);
    if (trace) {
      draw_trace::write("QUILLM_ROW142_ORIENT_TRY " + who + " orient=" + draw_trace::orientation_letter(candidate) +
                        " cds=" + draw_trace::point(label.cds));
    }
    const detail::Bounds tried = ClashIndex::box_of(label.rects, label.cds);
    auto hits_label = [&](std::uint32_t k) {
      return k != atom && ClashIndex::may_meet(index.present(k), tried) && labels_clash(label, *d.labels[k]);
    };
    auto hits_shape = [&] {
      for (const StringRect& r : label.rects)
        if (index.box_hits_shapes(d, place_rect(r, label.cds))) return true;
      return false;
    };
    bool clashes_labels = false, clashes_bonds = false;
    if (!trace) {
      if (index.visit_present(tried, false, hits_label) || hits_shape()) continue;
      index.turned(d, atom);
      return true;
    }
    // Traced: the labels first, and the first label in atom order that the try clashes with.
    index.present_from(tried, 0, false, others);
    for (const std::uint32_t k : others) {
      if (!hits_label(k)) continue;
      clashes_labels = true;
      draw_trace::write(
          "QUILLM_ROW142_ORIENT_LABEL_CLASH " + who + " orient=" + draw_trace::orientation_letter(candidate) +
          " other=" + std::to_string(k) + " other_orient=" + draw_trace::orientation_letter(d.labels[k]->orient) +
          " rects=" + std::to_string(label.rects.size()) + "," + std::to_string(d.labels[k]->rects.size()));
      break;
    }
    if (!clashes_labels) clashes_bonds = hits_shape();
    draw_trace::write("QUILLM_ROW142_ORIENT_RESULT " + who + " orient=" + draw_trace::orientation_letter(candidate) +
                      " clashes_labels=" + (clashes_labels ? "true" : "false") +
                      " clashes_bonds=" + (clashes_bonds ? "true" : "false"));
    if (!clashes_labels && !clashes_bonds) {
      index.turned(d, atom);
      return finish(true);
    }
  }
  label.orient = before;
  label.rects = before_rects;
  return finish(false);
}

}  // namespace

bool is_linear_atom(const model::Topology& t, std::span<const DrawPoint> cds, std::uint64_t atom) {
  const auto nbrs = t.neighbors(AtomId{atom});
  if (nbrs.size() != 2) return false;
  if (t.bond(nbrs[0].bond).order != t.bond(nbrs[1].bond).order) return false;
  const DrawPoint p = cds[atom];
  const DrawPoint v1 = cds[index(nbrs[0].neighbor)] - p, v2 = cds[index(nbrs[1].neighbor)] - p;
  const double l1 = norm(v1), l2 = norm(v2);
  if (!(l1 > 1e-8) || !(l2 > 1e-8)) return false;
  return dot(v1 / l1, v2 / l2) < -0.95;
}

std::string atom_label_text(const model::Topology& t, std::span<const DrawPoint> cds,
                            std::span<const std::int32_t> hydrogen_counts, std::uint64_t atom) {
  const model::Atom& a = t.atom(AtomId{atom});
  const std::uint32_t z = a.element.atomic_number();
  const bool bonded = degree_of(t, atom) > 0;
  std::string isotope, map, charge, hydrogens;
  if (a.properties.isotope) isotope = "<sup>" + std::to_string(*a.properties.isotope) + "</sup>";
  if (a.properties.atom_map) map = ":" + std::to_string(*a.properties.atom_map);
  if (const int q = a.properties.formal_charge; q != 0) {
    const char* sign = q > 0 ? "+" : "-";
    charge = (q == 1 || q == -1) ? std::string("<sup>") + sign + "</sup>"
                                 : "<sup>" + std::to_string(std::abs(q)) + sign + "</sup>";
  }
  if (!(z == 6 && bonded)) {
    const std::int64_t n = (atom < hydrogen_counts.size() ? hydrogen_counts[atom] : 0) +
                           static_cast<std::int64_t>(a.properties.explicit_hydrogens);
    if (n == 1) hydrogens = "H";
    if (n != 0 && n != 1) hydrogens = "H<sub>" + std::to_string(n) + "</sub>";
  }
  const std::string symbol(drawing_symbol(z));
  if (!isotope.empty() || !map.empty() || !charge.empty() || !hydrogens.empty())
    return isotope + symbol + map + charge + hydrogens;
  if (z == 6 && bonded && !is_linear_atom(t, cds, atom)) return {};
  return symbol;
}

Result<std::vector<std::uint32_t>, DrawingError> read_variation_array(std::string_view t) {
  std::vector<std::uint32_t> out;
  if (t.empty() || t.front() != '(') platform::warn("WARNING: first character of V3000 array is not '('");
  std::size_t pos = t.empty() ? 0 : 1;
  auto final_warning = [&](bool ok, std::size_t after) {
    if (!(ok && after < t.size() && t[after] == ')'))
      platform::warn("WARNING: final character of V3000 array is not ')'");
  };
  const ArrayNumber count = read_array_number(t, pos);
  if (!count.digits) {
    final_warning(false, 0);
    return out;
  }
  if (count.overflow) return fail(DrawingError::VariationArray{errors::UnsignedStreamArrayError::MissingFirstValue{}});
  if (count.value == 0) {
    final_warning(true, count.after);
    return out;
  }
  // Entries past the values in the text only repeat the last one: a count beyond the text's length
  // adds nothing but repeats, so the entries stop there and a short text cannot ask for billions.
  const std::uint64_t entries = std::min<std::uint64_t>(count.value, t.size() + 1);
  out.reserve(entries);
  bool failed = count.at_end;
  bool last_ok = false;
  std::size_t last_after = 0;
  for (std::uint64_t k = 0; k < entries; ++k) {
    if (failed) {
      if (out.empty()) return fail(DrawingError::VariationArray{errors::UnsignedStreamArrayError::MissingFirstValue{}});
      out.push_back(out.back());
      continue;
    }
    const ArrayNumber v = read_array_number(t, pos);
    if (!v.digits && v.at_end) {
      failed = true;
      last_ok = false;
      if (out.empty()) return fail(DrawingError::VariationArray{errors::UnsignedStreamArrayError::MissingFirstValue{}});
      out.push_back(out.back());
      continue;
    }
    out.push_back(v.digits ? v.value : 0);
    last_ok = v.digits && !v.overflow;
    last_after = v.after;
    if (!v.digits || v.overflow || v.at_end) failed = true;
  }
  final_warning(last_ok, last_after);
  return out;
}

LabelOrientation initial_label_orientation(const model::Topology& t, std::span<const DrawPoint> cds,
                                           std::uint64_t atom) {
  const auto nbrs = t.neighbors(AtomId{atom});
  if (nbrs.empty()) {
    switch (t.atom(AtomId{atom}).element.atomic_number()) {
      case 8:
      case 9:
      case 16:
      case 17:
      case 34:
      case 35:
      case 52:
      case 53:
      case 84:
      case 85:
        return LabelOrientation::W;
      default:
        return LabelOrientation::E;
    }
  }
  const DrawPoint p = cds[atom];
  DrawPoint s{};
  for (const model::AdjacencyEntry& e : nbrs) s = s + (cds[index(e.neighbor)] - p);
  const double inverse_slope = std::abs(s.x) > 1e-4 ? std::abs(s.y / s.x) : 1000.0;
  LabelOrientation o;
  if (inverse_slope <= std::tan(70.0 * 3.141592653589793 / 180.0)) {
    o = s.x > 0 ? LabelOrientation::W : LabelOrientation::E;
  } else {
    o = s.y > 0 ? LabelOrientation::S : LabelOrientation::N;
  }
  if (o == LabelOrientation::N || o == LabelOrientation::S) {
    if (nbrs.size() == 1) return LabelOrientation::E;
    if (nbrs.size() == 3) {
      for (const model::AdjacencyEntry& e : nbrs) {
        const DrawPoint v = cds[index(e.neighbor)] - p;
        if (std::abs(v.x) < 1e-16) {
          o = v.y > 0 ? LabelOrientation::S : LabelOrientation::N;
          break;
        }
        const double a = std::atan(v.y / v.x) * 180.0 / 3.141592653589793;
        if ((o == LabelOrientation::S && a > 80 && a < 100) || (o == LabelOrientation::N && a > -100 && a < -80)) break;
      }
    }
  }
  return o;
}

bool labels_clash(const AtomLabel& a, const AtomLabel& b) {
  for (const StringRect& ra : a.rects)
    for (const StringRect& rb : b.rects)
      if (boxes_overlap(place_rect(ra, a.cds), place_rect(rb, b.cds))) return true;
  return false;
}

bool choose_label_orientation(MoleculeDrawing& d, std::uint64_t atom) {
  ClashIndex index(d);
  return choose_orientation(d, atom, index);
}

Result<void, DrawingError> build_molecule_drawing(MoleculeDrawing& d, std::span<const DrawPoint> coordinates,
                                                  const PreparedMolecule& m, double font_scale) {
  const model::Topology& t = m.topology;
  d.font_scale = font_scale;
  d.scale = 1.0;
  d.x_min = d.y_min = k_half_max_double;
  d.x_max = d.y_max = -k_half_max_double;
  d.x_range = d.y_range = std::numeric_limits<double>::max();
  d.mean_bond_length = 0.0;
  d.at_cds.assign(coordinates.begin(), coordinates.end());
  d.labels.clear(), d.orientations.clear(), d.bond_lines.clear(), d.wedges.clear(), d.arrows.clear();
  d.extent_polylines.clear(), d.decoration_polylines.clear(), d.annotation_polylines.clear();
  d.radical_marks.clear(), d.double_bond_pairs.clear(), d.solid_lines.clear(), d.draw_order.clear();
  d.notes.clear(), d.mol_notes.clear();

  const double label_size = d.base_font_size * d.font_scale;
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    const LabelOrientation o = initial_label_orientation(t, d.at_cds, a);
    if (traced(k_traced_orientation_atoms, a) && svg_row_trace_enabled(123)) {
      trace_orientation_input(t, d.at_cds, a);
      draw_trace::write("QUILLM_ATOM_ORIENT atom=" + std::to_string(a) +
                        " orient=" + draw_trace::orientation_letter(o));
    }
    d.orientations.push_back(o);
    std::string text = atom_label_text(t, d.at_cds, d.hydrogen_counts, a);
    if (text.empty()) {
      d.labels.emplace_back();
      continue;
    }
    AtomLabel label;
    label.rects = layout_atom_label(text, o, label_size);
    fix_colon_rect_height(text, label.rects);
    label.symbol = std::move(text);
    label.atom = a;
    label.cds = d.at_cds[a];
    label.atomic_number = t.atom(AtomId{a}).element.atomic_number();
    label.colour = atom_colour_of(label.atomic_number);
    label.orient = o;
    d.labels.emplace_back(std::move(label));
  }

  if (svg_row_trace_enabled(142)) {
    for (std::uint64_t a : k_traced_label_atoms)
      if (a < t.atom_count()) trace_label(d, a);
  }

  for (const model::Bond& bond : t.bonds()) {
    const model::PropertyValue* ends = bond.properties().get("_MolFileBondEndPts");
    if (ends == nullptr || bond.properties().get("_MolFileBondAttach") == nullptr) continue;
    QM_TRY(const std::vector<std::uint32_t> numbers, read_variation_array(core::format_property_value(*ends)));
    std::vector<std::uint8_t> marked(t.atom_count(), 0);
    for (std::uint32_t i : numbers) {
      if (i == 0 || i > t.atom_count()) return fail(DrawingError::VariationIndex{i, t.atom_count()});
      marked[i - 1] = 1;
      PolylineShape circle;
      circle.atom = i - 1;
      circle.points = circle_points(d.at_cds[i - 1], d.options.variable_atom_radius, 16);
      circle.colour = d.options.variable_attachment_colour;
      circle.width = 1.0;
      d.decoration_polylines.push_back(std::move(circle));
    }
    for (const model::Bond& other : t.bonds()) {
      if (!marked[index(other.begin)] || !marked[index(other.end)]) continue;
      PolylineShape line;
      line.atom = index(other.begin);
      line.second = index(other.end);
      line.bond = index(other.id);
      line.points = {d.at_cds[index(other.begin)], d.at_cds[index(other.end)]};
      line.colour = d.options.variable_attachment_colour;
      line.width = d.options.bond_line_width * d.options.variable_bond_width_multiplier;
      d.decoration_polylines.push_back(std::move(line));
    }
    if (t.atom(bond.begin).element.atomic_number() == 0) d.labels[index(bond.begin)].reset();
  }

  draw_bonds(d, m);
  add_joins(d, t);
  resolve_label_clashes(d);

  for (const model::Bond& bond : t.bonds()) {
    QM_TRY(const bool lit, is_highlighted(bond.properties()));
    if (!lit) continue;
    PolylineShape line;
    line.atom = index(bond.begin);
    line.second = index(bond.end);
    line.bond = index(bond.id);
    line.points = {d.at_cds[index(bond.begin)], d.at_cds[index(bond.end)]};
    line.colour = {1.0, 0.8, 0.2, 1.0};
    line.width = 3.0 * d.options.bond_line_width;
    d.decoration_polylines.push_back(std::move(line));
  }

  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    const model::PropertyValue* v = t.atom(AtomId{a}).properties.props.get("atomNote");
    if (v == nullptr) continue;
    std::string text = core::format_property_value(*v);
    if (text.empty()) continue;
    DrawNote note;
    append_note(d, std::move(text), d.options.atom_note_colour, note);
    place_atom_note(d, t, a, note);
    d.notes.push_back(std::move(note));
  }
  for (const model::Bond& bond : t.bonds()) {
    const model::PropertyValue* v = bond.properties().get("bondNote");
    if (v == nullptr) continue;
    std::string text = core::format_property_value(*v);
    if (text.empty()) continue;
    DrawNote note;
    append_note(d, std::move(text), d.options.bond_note_colour, note);
    place_bond_note(d, bond, note);
    d.notes.push_back(std::move(note));
  }

  place_radical_marks(d, t);
  QM_TRY_VOID(add_data_sgroup_notes(d, t));
  QM_TRY_VOID(add_sgroup_brackets(d, t));
  return add_link_node_brackets(d, t, m.properties);
}

}  // namespace quillmere::depict
