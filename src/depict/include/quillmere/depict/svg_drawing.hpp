// The drawing record of one SVG document and the stages that fill, measure and write it: element
// emitters and number forms, character-box text layout, the molecule and bond drawing, label
// orientation, notes, brackets and radical marks. Geometry is in molecule units (y down) until the
// document writer scales it into pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/depict.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {

using errors::DrawingError;

struct DrawPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const DrawPoint&, const DrawPoint&) = default;
};
inline DrawPoint operator+(DrawPoint a, DrawPoint b) { return {a.x + b.x, a.y + b.y}; }
inline DrawPoint operator-(DrawPoint a, DrawPoint b) { return {a.x - b.x, a.y - b.y}; }
inline DrawPoint operator*(DrawPoint a, double s) { return {a.x * s, a.y * s}; }
inline DrawPoint operator/(DrawPoint a, double s) { return {a.x / s, a.y / s}; }

struct DrawColour {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
  friend bool operator==(const DrawColour&, const DrawColour&) = default;
};

enum class TextDrawMode : std::uint8_t { Normal, Subscript, Superscript };
enum class TextAlign : std::uint8_t { Middle = 0, Start = 1, End = 2 };
enum class LabelOrientation : std::uint8_t { C = 0, N = 1, E = 2, S = 3, W = 4 };

/// One character of a label or note, relative to the text's anchor.
struct StringRect {
  std::uint8_t ch = 0;
  TextDrawMode draw_mode = TextDrawMode::Normal;
  DrawPoint trans{};
  DrawPoint offset{};
  DrawPoint g_centre{};
  double y_shift = 0.0;
  double width = 0.0;
  double height = 0.0;
  double rect_corr = 0.0;
  // A non-ASCII character (a UTF-8 sequence of the label text): written as one character reference
  // and measured as the widest character. Zero for ASCII and single bytes.
  std::uint32_t code_point = 0;
};

struct AtomLabel {
  std::string symbol;
  std::vector<StringRect> rects;
  std::uint64_t atom = 0;
  DrawPoint cds{};
  DrawColour colour{};
  LabelOrientation orient = LabelOrientation::E;
  std::uint8_t atomic_number = 0;
};

struct BondLine {
  std::vector<double> dash_pattern;
  DrawPoint begin{};
  DrawPoint end{};
  DrawColour colour{};
  double width = 0.0;
  std::int64_t atom1 = -1;
  std::int64_t atom2 = -1;
  std::int64_t bond = 0;
  bool scale_width = false;
};

struct WedgeShape {
  std::vector<DrawPoint> points;
  DrawColour colour1{};
  DrawColour colour2{};
  double width = 0.0;
  std::int64_t atom1 = 0;
  std::int64_t atom2 = 0;
  std::int64_t bond = 0;
  bool hashed = false;
  bool extra_line = false;
  bool split_bonds = false;
};

struct ArrowShape {
  DrawPoint begin{};
  DrawPoint end{};
  DrawColour colour{};
  double width = 0.0;
  double head_fraction = 0.0;
  double head_angle = 0.0;
  std::int64_t atom1 = -1;
  std::int64_t atom2 = -1;
  std::int64_t bond = 0;
  bool scale_width = false;
};

struct PolylineShape {
  std::optional<std::uint64_t> atom;
  std::optional<std::uint64_t> second;
  std::optional<std::uint64_t> bond;
  std::vector<DrawPoint> points;
  DrawColour colour{};
  double width = 0.0;
  bool scale_width = false;
  bool filled = false;
};

struct RadicalMark {
  std::uint64_t atom = 0;
  StringRect rect{};
  LabelOrientation orient = LabelOrientation::N;
  std::uint8_t count = 0;
};

struct DrawNote {
  std::string text;
  std::string class_name;
  std::vector<StringRect> rects;
  double font_scale = 1.0;
  double font_size = 0.6;
  DrawPoint position{};
  DrawColour colour{};
  TextAlign align = TextAlign::Middle;
};

struct DrawOrderEntry {
  std::uint8_t kind = 0;  // 0 bond line, 1 wedge, anything else arrow
  std::uint64_t index = 0;
};

/// The fixed style of every drawing.
struct DrawOptions {
  DrawColour background_colour{1, 1, 1, 1};
  DrawColour atom_note_colour{0, 0, 0, 1};
  DrawColour bond_note_colour{0.5, 0.5, 1, 1};
  DrawColour mol_note_colour{0, 0, 0, 1};
  DrawColour variable_attachment_colour{0.5, 0.5, 0.5, 1};
  double multiple_bond_offset = 0.15;
  double bond_line_width = 2.0;
  double annotation_font_scale = 0.5;
  double variable_atom_radius = 0.3;
  double variable_bond_width_multiplier = 2.0;
  std::int32_t flag_close_contacts_dist = 3;
  bool clear_background = true;
  bool scale_bond_width = false;
  bool split_bonds = false;
  bool attachment_marks = false;
  bool draw_notes = true;
  bool stereo_annotation = false;
  bool highlight_atom_circles = false;
  bool highlight_bond_mode = false;
};

inline constexpr double k_half_max_double = 1.7976931348623157e308 / 2;

struct MoleculeDrawing {
  std::vector<DrawPoint> at_cds;
  std::vector<std::optional<AtomLabel>> labels;
  std::vector<LabelOrientation> orientations;
  std::vector<std::int32_t> hydrogen_counts;
  std::vector<BondLine> bond_lines;
  std::vector<WedgeShape> wedges;
  std::vector<ArrowShape> arrows;
  std::vector<PolylineShape> extent_polylines;
  std::vector<PolylineShape> decoration_polylines;
  std::vector<PolylineShape> annotation_polylines;
  std::vector<RadicalMark> radical_marks;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> double_bond_pairs;
  std::vector<std::uint64_t> solid_lines;
  std::vector<DrawOrderEntry> draw_order;
  std::vector<DrawNote> notes;
  std::vector<DrawNote> mol_notes;
  DrawOptions options{};
  double width = 0.0;
  double height = 0.0;
  double draw_width = 0.0;
  double draw_height = 0.0;
  double mol_height = 0.0;
  double margin = 0.05;
  double scale = 1.0;
  double x_min = k_half_max_double;
  double y_min = k_half_max_double;
  double x_max = -k_half_max_double;
  double y_max = -k_half_max_double;
  double x_range = 1.7976931348623157e308;
  double y_range = 1.7976931348623157e308;
  double mean_bond_length = 0.0;
  double base_font_size = 0.6;
  double font_scale = 1.0;
};

/// What the document writer draws: the prepared working copy of a molecule.
struct PreparedMolecule {
  const model::Topology& topology;
  std::span<const DrawPoint> coordinates;  // y up, molecule units, atom order
  const model::PropertyStore& properties;
  std::span<const std::int32_t> implicit_hydrogens;
  const core::SourceRingInfo* rings = nullptr;
};

// ---- numbers, colours and elements -----------------------------------------------------------

/// Fixed notation with one decimal, correctly rounded (ties to even), "-0.0", "NaN", "inf".
void append_one_decimal(std::string& out, double value);
[[nodiscard]] std::string one_decimal(double value);
/// The shortest text that reads back as the same double, never in exponent notation.
[[nodiscard]] std::string shortest_number(double value);
[[nodiscard]] std::string colour_to_hex(const DrawColour& colour);
/// True when QUILLMERE_DEBUG_SVG_ROW holds exactly this row number (optional "+", digits only).
[[nodiscard]] bool svg_row_trace_enabled(std::uint64_t row);
/// The element symbol, "?" from atomic number 119 on.
[[nodiscard]] std::string_view drawing_symbol(std::uint32_t atomic_number);
[[nodiscard]] DrawColour atom_colour_of(std::uint32_t atomic_number);

// ---- element emitters (pixels) ---------------------------------------------------------------

void write_bond_line(std::string& doc, const BondLine& line, double scale);
void write_wedge(std::string& doc, const WedgeShape& wedge);
void write_arrow(std::string& doc, const ArrowShape& arrow, double scale);
void write_svg_polyline(std::string& doc, const PolylineShape& shape, double scale);
void write_svg_text(std::string& doc, std::span<const StringRect> rects, double x, double y, const DrawColour& colour,
                    double font_size, std::string_view class_name);
void write_radical_dot(std::string& doc, double x, double y, double radius, std::uint64_t atom);

// ---- text layout and clash tests -------------------------------------------------------------

[[nodiscard]] std::vector<StringRect> text_to_string_rects(std::string_view text, double font_size);
void align_string_rects(TextAlign align, std::vector<StringRect>& rects);
[[nodiscard]] std::vector<StringRect> layout_text_rects(std::string_view text, TextAlign align, double font_size);
[[nodiscard]] std::vector<StringRect> layout_atom_label(std::string_view text, LabelOrientation orient,
                                                        double font_size);
void fix_colon_rect_height(std::string_view text, std::vector<StringRect>& rects);

/// A character box placed at a point: centre and half sizes.
struct PlacedBox {
  double cx = 0.0;
  double cy = 0.0;
  double hw = 0.0;
  double hh = 0.0;
};
[[nodiscard]] PlacedBox place_rect(const StringRect& r, DrawPoint at, double grow = 0.0);
[[nodiscard]] bool boxes_overlap(const PlacedBox& a, const PlacedBox& b);
[[nodiscard]] bool rects_overlap(const StringRect& a, DrawPoint at_a, const StringRect& b, DrawPoint at_b,
                                 double slack);
/// Whether the segments p1-p2 and q1-q2 cross with both parameters in [0, 1]; where, if so.
[[nodiscard]] std::optional<DrawPoint> segment_crossing(DrawPoint p1, DrawPoint p2, DrawPoint q1, DrawPoint q2);
[[nodiscard]] bool segment_crosses_box(DrawPoint a, DrawPoint b, const PlacedBox& box);
[[nodiscard]] bool rect_triangle_clash(const PlacedBox& box, DrawPoint t0, DrawPoint t1, DrawPoint t2);
/// Whether the box meets a bond line or a wedge's triangles (a hashed wedge: its first three points).
[[nodiscard]] bool box_hits_bond_shapes(const MoleculeDrawing& drawing, const PlacedBox& box);
[[nodiscard]] std::uint8_t note_clashes(const MoleculeDrawing& drawing, const DrawNote& note);
void extend_label_extremes(const AtomLabel& label, double& x_min, double& x_max, double& y_min, double& y_max);
void find_drawing_extremes(MoleculeDrawing& drawing);
void compute_drawing_ranges(MoleculeDrawing& drawing);

// ---- molecule, bonds, labels, notes ----------------------------------------------------------

[[nodiscard]] Result<void, DrawingError> build_molecule_drawing(MoleculeDrawing& drawing,
                                                                std::span<const DrawPoint> coordinates,
                                                                const PreparedMolecule& molecule, double font_scale);
[[nodiscard]] bool is_linear_atom(const model::Topology& topology, std::span<const DrawPoint> cds, std::uint64_t atom);
/// The text of the atom's label, empty for an atom drawn without one.
[[nodiscard]] std::string atom_label_text(const model::Topology& topology, std::span<const DrawPoint> cds,
                                          std::span<const std::int32_t> hydrogen_counts, std::uint64_t atom);
/// A "_MolFileBondEndPts" array: "(" count value ... ")". Warnings go to standard error. The count is
/// capped at the values present in the text, so a short text cannot ask for billions of entries.
[[nodiscard]] Result<std::vector<std::uint32_t>, DrawingError> read_variation_array(std::string_view text);
void draw_bonds(MoleculeDrawing& drawing, const PreparedMolecule& molecule);
[[nodiscard]] LabelOrientation initial_label_orientation(const model::Topology& topology,
                                                         std::span<const DrawPoint> cds, std::uint64_t atom);
[[nodiscard]] bool labels_clash(const AtomLabel& a, const AtomLabel& b);
[[nodiscard]] bool choose_label_orientation(MoleculeDrawing& drawing, std::uint64_t atom);
void place_atom_note(MoleculeDrawing& drawing, const model::Topology& topology, std::uint64_t atom, DrawNote& note);
void place_bond_note(MoleculeDrawing& drawing, const model::Bond& bond, DrawNote& note);
[[nodiscard]] Result<void, DrawingError> add_data_sgroup_notes(MoleculeDrawing& drawing,
                                                               const model::Topology& topology);
void place_radical_marks(MoleculeDrawing& drawing, const model::Topology& topology);
[[nodiscard]] Result<void, DrawingError> add_sgroup_brackets(MoleculeDrawing& drawing, const model::Topology& topology);
[[nodiscard]] Result<void, DrawingError> add_link_node_brackets(MoleculeDrawing& drawing,
                                                                const model::Topology& topology,
                                                                const model::PropertyStore& properties);

// ---- the document ----------------------------------------------------------------------------

[[nodiscard]] Result<std::string, DrawingError> write_molecule_svg(const PreparedMolecule& molecule,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   bool own_namespace);

}  // namespace quillmere::depict
