// The SVG document of one molecule: two drawing passes at most, the fit into the canvas, the
// molecule note, close-contact boxes and the elements in their fixed order.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>

#include "box_index.hpp"
#include "draw_geometry.hpp"
#include "draw_trace.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/depict/svg_drawing.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::depict {
namespace {

using namespace draw_geometry;

constexpr std::string_view k_svg_namespace = "http://www.w3.org/2000/svg";
constexpr std::string_view k_xlink_namespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view k_own_namespace = "https://quillmere.org/xml";
// The header declares either this namespace or the own one, chosen by own_namespace, never both.
constexpr std::string_view k_rdkit_namespace = "http://www.rdkit.org/xml";

using draw_trace::bits;
using draw_trace::fixed17;

// Writes to standard error and leaves the drawing unchanged. Each number appears in decimal and
// again through bits.
void trace_ranges(const MoleculeDrawing& d) {
  if (!svg_row_trace_enabled(58)) return;
  platform::write_stderr_line("QUILLM_RANGE x_min=" + fixed17(d.x_min) + " x_max=" + fixed17(d.x_max) +
                              " y_min=" + fixed17(d.y_min) + " y_max=" + fixed17(d.y_max) +
                              " x_range=" + fixed17(d.x_range) + " y_range=" + fixed17(d.y_range) + " bits=(" +
                              bits(d.x_min) + "," + bits(d.x_max) + "," + bits(d.y_min) + "," + bits(d.y_max) + "," +
                              bits(d.x_range) + "," + bits(d.y_range) + ")");
}

// Atoms 0 and 1 as they stand before and after the document's own passes: the label, when there is
// one, then the point of the atom.
void trace_first_atoms(const MoleculeDrawing& d, std::string_view stage) {
  if (!svg_row_trace_enabled(12)) return;
  // Stops early for a molecule with fewer than two atoms, and the label test below allows for a
  // label list shorter than the atom list.
  for (std::size_t a = 0; a < 2 && a < d.at_cds.size(); ++a) {
    const std::string prefix = "row12-" + std::string(stage) + "-draw ";
    if (a < d.labels.size() && d.labels[a]) {
      const AtomLabel& label = *d.labels[a];
      draw_trace::write(prefix + "label" + std::to_string(a) + " cds=(" + shortest_number(label.cds.x) + ", " +
                        shortest_number(label.cds.y) + ") orient=" + draw_trace::orientation_letter(label.orient) +
                        " rects=" + draw_trace::rects(label.rects));
    }
    draw_trace::write(prefix + "at_cds" + std::to_string(a) + "=(" + shortest_number(d.at_cds[a].x) + ", " +
                      shortest_number(d.at_cds[a].y) + ")");
  }
}

// Has to follow every build, as the fit and the centring read the extents and ranges set here. The
// ranges come second because they are taken after the extremes are known.
void extremes_and_ranges(MoleculeDrawing& d) {
  find_drawing_extremes(d);
  compute_drawing_ranges(d);
  trace_ranges(d);
}

// The smaller of two scales, a NaN giving way to the other.
double smaller_scale(double a, double b) {
  // std::min alone would return a NaN first argument, since comparing with NaN is false. If both
  // are NaN, the result is NaN.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

void write_header(std::string& doc, std::uint32_t width, std::uint32_t height, bool own_namespace) {
  doc += "<?xml version='1.0' encoding='iso-8859-1'?>\n<svg version='1.1' baseProfile='full'\n";
  doc += std::string(14, ' ') + "xmlns='" + std::string(k_svg_namespace) + "'\n";
  doc += std::string(22, ' ');
  doc += own_namespace ? "xmlns:qm='" + std::string(k_own_namespace) + "'\n"
                       : "xmlns:rdkit='" + std::string(k_rdkit_namespace) + "'\n";
  doc += std::string(22, ' ') + "xmlns:xlink='" + std::string(k_xlink_namespace) + "'\n";
  doc += std::string(18, ' ') + "xml:space='preserve'\n";
  const std::string w = std::to_string(width), h = std::to_string(height);
  // The viewBox has the same numbers as the pixel size, so one user unit is one pixel and later
  // elements can be written in canvas coordinates directly.
  doc += "width='" + w + "px' height='" + h + "px' viewBox='0 0 " + w + " " + h + "'>\n";
  doc += "<!-- END OF HEADER -->\n";
}

void write_note(std::string& doc, const DrawNote& note) {
  const double size = note.font_scale * note.font_size;
  // The text is laid out anew from the note's font scale and size, which must therefore be in
  // final pixels by now; note.rects is not read here.
  const std::vector<StringRect> rects = layout_text_rects(note.text, note.align, size);
  write_svg_text(doc, rects, note.position.x, note.position.y, note.colour, size, note.class_name);
}

void write_radical_dots(std::string& doc, const MoleculeDrawing& d, const RadicalMark& m) {
  // The radius follows the font and not the bond scale: with an offset of 0.15 and a font scale of
  // 20 it is 0.6 pixels.
  const double r = 0.2 * d.options.multiple_bond_offset * d.font_scale;
  const double x = m.rect.trans.x, y = m.rect.trans.y, w = m.rect.width, h = m.rect.height;
  // Beside a label facing east or west the dots are stacked along y; otherwise they lie in a row
  // along x.
  const bool vertical = m.orient == LabelOrientation::E || m.orient == LabelOrientation::W;
  std::vector<DrawPoint> dots;
  switch (m.count) {
    case 1:
      dots = {{x, y}};
      break;
    case 2:
      // The centres are 4r apart, which leaves a gap of one dot's width between the two.
      dots = vertical ? std::vector<DrawPoint>{{x, y + 2 * r}, {x, y - 2 * r}}
                      : std::vector<DrawPoint>{{x + 2 * r, y}, {x - 2 * r, y}};
      break;
    case 3:
      // The outer dots end 0.6 of the box height from its centre, or 0.6 of its width in a row,
      // because their own radius is taken off. The third dot sits in the middle.
      dots = vertical ? std::vector<DrawPoint>{{x, y - 0.6 * h + r}, {x, y + 0.6 * h - r}, {x, y}}
                      : std::vector<DrawPoint>{{x - 0.6 * w + r, y}, {x + 0.6 * w - r, y}, {x, y}};
      break;
    case 4:
      // Offsets of 2r and 6r to both sides space all four centres evenly at 4r.
      dots = vertical ? std::vector<DrawPoint>{{x, y + 6 * r}, {x, y - 6 * r}, {x, y + 2 * r}, {x, y - 2 * r}}
                      : std::vector<DrawPoint>{{x + 6 * r, y}, {x - 6 * r, y}, {x + 2 * r, y}, {x - 2 * r, y}};
      break;
    default:
      // A count of zero or above four draws nothing.
      return;
  }
  for (DrawPoint p : dots) write_radical_dot(doc, p.x, p.y, r, m.atom);
}

// Expects shapes already mapped to pixels. SVG paints in document order, so the sequence here
// decides what covers what: bonds lie under the atom labels, and labels under notes, radical dots
// and contact boxes.
std::string write_document(const MoleculeDrawing& d, std::uint32_t width, std::uint32_t height, bool own_namespace) {
  std::string doc;
  write_header(doc, width, height, own_namespace);
  if (d.options.clear_background) {
    doc += "<rect style='opacity:1.0;fill:" + colour_to_hex(d.options.background_colour) + "' width='" +
           std::to_string(width) + ".0' height='" + std::to_string(height) + ".0' x='0.0' y='0.0'> </rect>\n";
  }
  // The order list mixes three shape lists: kind 0 points into bond lines, 1 into wedges and
  // anything else into arrows. An index past the end of its list is skipped silently.
  for (const DrawOrderEntry& e : d.draw_order) {
    if (e.kind == 0) {
      if (e.index < d.bond_lines.size()) write_bond_line(doc, d.bond_lines[e.index], d.scale);
    } else if (e.kind == 1) {
      if (e.index < d.wedges.size()) write_wedge(doc, d.wedges[e.index]);
    } else if (e.index < d.arrows.size()) {
      write_arrow(doc, d.arrows[e.index], d.scale);
    }
  }
  for (const PolylineShape& s : d.decoration_polylines) write_svg_polyline(doc, s, d.scale);
  for (const std::optional<AtomLabel>& label : d.labels) {
    if (!label) continue;
    write_svg_text(doc, label->rects, label->cds.x, label->cds.y, label->colour, d.base_font_size * d.font_scale,
                   "atom-" + std::to_string(label->atom));
  }
  // The draw_notes option governs these notes only; the molecule note further down is written
  // whatever it says.
  if (d.options.draw_notes)
    for (const DrawNote& note : d.notes) write_note(doc, note);
  for (const RadicalMark& m : d.radical_marks) write_radical_dots(doc, d, m);
  for (const PolylineShape& s : d.annotation_polylines) write_svg_polyline(doc, s, d.scale);
  for (const DrawNote& note : d.mol_notes) write_note(doc, note);
  doc += "</svg>\n";
  return doc;
}

}  // namespace

// Builds the drawing in molecule units, measures it, derives the scale that fits the canvas and,
// if the font would come out too large or small, builds it once more. Then every shape is mapped
// to pixels, the molecule note and contact boxes are added in pixels, and the document is written.
Result<std::string, DrawingError> write_molecule_svg(const PreparedMolecule& molecule, std::uint32_t width,
                                                     std::uint32_t height, bool own_namespace) {
  std::vector<DrawPoint> cds;
  cds.reserve(molecule.coordinates.size());
  const bool trace58 = svg_row_trace_enabled(58);
  for (std::size_t i = 0; i < molecule.coordinates.size(); ++i) {
    // SVG's y axis points down, so y is negated once here and all later steps work in the flipped
    // frame.
    const DrawPoint p{molecule.coordinates[i].x, -molecule.coordinates[i].y};
    cds.push_back(p);
    if (trace58)
      platform::write_stderr_line("QUILLM_AT_CDS idx=" + std::to_string(i) + " pt=(" + fixed17(p.x) + "," +
                                  fixed17(p.y) + ") bits=(" + bits(p.x) + "," + bits(p.y) + ")");
  }
  MoleculeDrawing d;
  d.at_cds = cds;
  d.hydrogen_counts.assign(molecule.implicit_hydrogens.begin(), molecule.implicit_hydrogens.end());
  d.width = width;
  d.height = height;
  // The first build sees the full canvas; the margins come off only after the extents have been
  // measured.
  d.draw_width = d.width;
  d.draw_height = d.mol_height = d.height;

  QM_TRY_VOID(build_molecule_drawing(d, cds, molecule, 1.0));
  extremes_and_ranges(d);
  // The margin is a fraction taken from both sides: a width of 300 with a margin of 0.05 leaves
  // 270.
  d.draw_width = d.width * (1.0 - 2.0 * d.margin);
  d.draw_height = d.mol_height = d.height * (1.0 - 2.0 * d.margin);
  if (svg_row_trace_enabled(58)) {
    platform::write_stderr_line(
        "QUILLM_EXTREME x_min=" + fixed17(d.x_min) + " x_max=" + fixed17(d.x_max) + " y_min=" + fixed17(d.y_min) +
        " y_max=" + fixed17(d.y_max) + " x_range=" + fixed17(d.x_range) + " y_range=" + fixed17(d.y_range) +
        " scale=" + fixed17(d.scale) + " bits=(" + bits(d.x_min) + "," + bits(d.x_max) + "," + bits(d.y_min) + "," +
        bits(d.y_max) + "," + bits(d.x_range) + "," + bits(d.y_range) + "," + bits(d.scale) + ")");
  }
  const bool trace123 = svg_row_trace_enabled(123);
  if (trace123) {
    draw_trace::write("QUILLM_CALC_SCALE_PRE x_min=" + fixed17(d.x_min) + " x_max=" + fixed17(d.x_max) +
                      " y_min=" + fixed17(d.y_min) + " y_max=" + fixed17(d.y_max) + " x_range=" + fixed17(d.x_range) +
                      " y_range=" + fixed17(d.y_range) + " draw_width=" + fixed17(d.draw_width) +
                      " mol_height=" + fixed17(d.mol_height) + " old_scale=" + fixed17(d.scale) +
                      " font_scale=" + fixed17(d.font_scale));
  }
  // The tighter direction wins, which keeps the proportions. A 270 by 180 area with ranges 9 and 4
  // gives 30 and 45, so the scale is 30.
  const double new_scale = smaller_scale(d.draw_width / d.x_range, d.mol_height / d.y_range);
  // Using the ratio lets the font scale grow by the same factor as the drawing, so labels keep
  // their size relative to the bonds.
  const double ratio = new_scale / d.scale;
  d.scale *= ratio;
  d.font_scale *= ratio;
  if (trace123) {
    draw_trace::write("QUILLM_CALC_SCALE_POST new_scale=" + fixed17(new_scale) + " scale=" + fixed17(d.scale) +
                      " font_scale=" + fixed17(d.font_scale));
  }

  const double font_px = d.base_font_size * d.font_scale;
  // Font sizes from 6 to 40 pixels leave the target empty, and the first build is kept.
  std::optional<double> target;
  if (font_px > 40.0) target = 40.0;
  if (font_px < 6.0) target = 6.0;
  if (target) {
    // t is the font scale that gives the target size, and t / s expresses it relative to the
    // drawing scale. With a base size of 0.6 and a scale of 100, a target of 40 gives t = 66.7 and
    // a relative value of 0.667.
    const double t = *target / d.base_font_size;
    const double s = d.scale;
    // Labels of another size change the shapes around them, so scaling the old ones would not do.
    // The build starts again from the flipped input points in cds.
    QM_TRY_VOID(build_molecule_drawing(d, cds, molecule, t / s));
    extremes_and_ranges(d);
    // The scale from the first fit is put back and the font scale set to its limit; only the
    // extents are measured anew, for the centring.
    d.scale = s;
    d.font_scale = t;
  }
  trace_first_atoms(d, "pre");

  const DrawPoint trans{-d.x_min, -d.y_min};
  // Half the unused space is added to the margin. With width 300, margin 0.05, range 8 and scale
  // 30 this is (270 - 240) / 2 + 15 = 30, so the drawing runs from 30 to 270.
  const DrawPoint to_centre{(d.draw_width - d.x_range * d.scale) / 2.0 + d.width * d.margin,
                            (d.draw_height - d.y_range * d.scale) / 2.0 + d.height * d.margin};
  if (svg_row_trace_enabled(58)) {
    platform::write_stderr_line("QUILLM_TRANSFORM trans=" + fixed17(trans.x) + "," + fixed17(trans.y) +
                                " scale=" + fixed17(d.scale) + "," + fixed17(d.scale) +
                                " to_centre=" + fixed17(to_centre.x) + "," + fixed17(to_centre.y) +
                                " x_range=" + fixed17(d.x_range) + " y_range=" + fixed17(d.y_range) + " bits=(" +
                                bits(trans.x) + "," + bits(trans.y) + ") (" + bits(d.scale) + "," + bits(d.scale) +
                                ") (" + bits(to_centre.x) + "," + bits(to_centre.y) + ")");
  }
  // Reads d.scale by reference, so the scale must stay fixed from here on, and each stored point
  // may pass through only once.
  auto map = [&](DrawPoint p) { return (p + trans) * d.scale + to_centre; };
  const double label_size = d.base_font_size * d.font_scale;
  for (std::optional<AtomLabel>& label : d.labels) {
    if (!label) continue;
    label->cds = map(label->cds);
    // The position is mapped, but the glyph boxes are laid out again at the final font size
    // instead of being scaled.
    label->rects = layout_atom_label(label->symbol, label->orient, label_size);
    fix_colon_rect_height(label->symbol, label->rects);
  }
  for (BondLine& l : d.bond_lines) l.begin = map(l.begin), l.end = map(l.end);
  for (WedgeShape& w : d.wedges)
    for (DrawPoint& p : w.points) p = map(p);
  const bool trace_joins = svg_row_trace_enabled(58);
  for (std::size_t k = 0; k < d.decoration_polylines.size(); ++k) {
    PolylineShape& s = d.decoration_polylines[k];
    // Mapping comes before the trace test, so the points are converted whether or not tracing is
    // on.
    for (DrawPoint& p : s.points) p = map(p);
    if (!trace_joins) continue;
    std::string points, patterns;
    for (const DrawPoint& p : s.points) {
      if (!points.empty()) points += ' ', patterns += ' ';
      points += draw_trace::point17(p);
      patterns += "(" + bits(p.x) + "," + bits(p.y) + ")";
    }
    draw_trace::write("QUILLM_JOIN_DRAW idx=" + std::to_string(k) + " pts=" + points + " bits=" + patterns);
  }
  for (PolylineShape& s : d.annotation_polylines)
    for (DrawPoint& p : s.points) p = map(p);
  for (ArrowShape& a : d.arrows) a.begin = map(a.begin), a.end = map(a.end);
  for (RadicalMark& m : d.radical_marks) {
    // The centre is a point and goes through the full mapping; width and height are lengths tied
    // to the label text and take only the font scale.
    m.rect.trans = map(m.rect.trans);
    m.rect.width *= d.font_scale;
    m.rect.height *= d.font_scale;
  }
  for (DrawNote& n : d.notes) {
    n.position = map(n.position);
    // Turns the note's relative font scale into pixels, after which its boxes can be laid out at
    // the size write_note will use.
    n.font_scale *= d.scale;
    n.rects = layout_text_rects(n.text, n.align, n.font_scale * n.font_size);
  }

  // Placed after the mapping because the clash test needs the rest of the drawing in the same
  // pixel units. An absent or empty property gives no note.
  if (const model::PropertyValue* v = molecule.properties.get("molNote")) {
    std::string text = core::format_property_value(*v);
    if (!text.empty()) {
      const std::vector<StringRect> rects = layout_text_rects(text, TextAlign::Start, label_size);
      // The bounds start inverted, so the first box replaces all four.
      double x0 = std::numeric_limits<double>::max(), x1 = std::numeric_limits<double>::lowest(), y0 = x0, y1 = x1;
      for (const StringRect& r : rects) {
        const double cx = r.trans.x + r.g_centre.x - r.offset.x, cy = r.trans.y + r.g_centre.y - r.offset.y - r.y_shift;
        x0 = std::min(x0, cx - r.width / 2.0), x1 = std::max(x1, cx + r.width / 2.0);
        y0 = std::min(y0, cy - r.height / 2.0), y1 = std::max(y1, cy + r.height / 2.0);
      }
      const double w = x1 - x0, h = y1 - y0, w0 = rects.empty() ? 0.0 : rects.front().width;
      DrawNote note;
      note.text = text;
      note.class_name = "note";
      note.rects = rects;
      note.font_scale = d.font_scale;
      note.font_size = d.base_font_size;
      note.colour = d.options.mol_note_colour;
      note.align = TextAlign::Start;
      bool placed = false;
      // Tries top right, top left, then bottom left. With width 300, a text of 60 by 12 and a
      // first box 8 wide, the first two are (240, 12) and (4, 12).
      for (DrawPoint candidate :
           {DrawPoint{d.width - w, h}, DrawPoint{w0 / 2.0, h}, DrawPoint{w0 / 2.0, d.draw_height - h}}) {
        note.position = candidate;
        if (note_clashes(d, note) == 0) {
          placed = true;
          break;
        }
      }
      // When every corner clashes, the position still holds the last candidate, so it is set back
      // to the top right.
      if (!placed) note.position = {d.width - w, h};
      d.mol_notes.push_back(std::move(note));
    }
  }

  // A negative distance switches the contact boxes off; zero still runs the search.
  if (d.options.flag_close_contacts_dist >= 0) {
    std::vector<DrawPoint> px;
    px.reserve(d.at_cds.size());
    // at_cds is still in molecule units, so it is mapped into a separate list, which makes the
    // distance limit one in pixels.
    for (DrawPoint p : d.at_cds) px.push_back(map(p));
    // Half the side of the box: at a scale of 30 this is 3, giving a box 6 pixels wide.
    const double l = 0.1 * d.scale;
    for (const std::size_t i : detail::close_contacts(px, static_cast<double>(d.options.flag_close_contacts_dist))) {
      PolylineShape box;
      box.atom = i;
      const DrawPoint c = px[i];
      // The first corner is repeated at the end to close the outline.
      box.points = {{c.x - l, c.y - l}, {c.x - l, c.y + l}, {c.x + l, c.y + l}, {c.x + l, c.y - l}, {c.x - l, c.y - l}};
      box.colour = {1, 0, 0, 1};
      box.width = d.options.bond_line_width;
      // Added after the loop that maps this list, since these points are already in pixels and
      // would otherwise be mapped twice.
      d.annotation_polylines.push_back(std::move(box));
    }
  }
  trace_first_atoms(d, "post");
  return write_document(d, width, height, own_namespace);
}

}  // namespace quillmere::depict
