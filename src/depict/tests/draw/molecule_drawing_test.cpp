// Labels, orientations, variation-point arrays, bonds and whole documents of small molecules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quillmere/core/stereo/wedge_chirality.hpp"
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/depict/render.hpp"
#include "quillmere/depict/svg_drawing.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::depict {
namespace molecule_drawing_test {
namespace {

struct Drawn {
  test_support::SanitizedMolecule mol;
  std::vector<DrawPoint> cds;  // y up
  model::PropertyStore props;
  // The result points at this object's rings, so the Drawn has to outlive it. Tests call this
  // after editing the topology or properties, so that the view is built from the edited state.
  [[nodiscard]] PreparedMolecule prepared() const {
    return {mol.topology, cds, props, mol.valence.implicit_hydrogens, &mol.rings};
  }
};

// A failed layout is recorded by EXPECT_TRUE and leaves cds empty. The function still returns,
// because the ASSERT macros cannot be used in a function that returns a value.
Drawn drawn(std::string_view smiles) {
  Drawn d{test_support::sanitized(smiles), {}, {}};
  auto layout = compute_2d_coordinates(d.mol.topology, d.props, Coordinate2DParams{});
  EXPECT_TRUE(layout);
  if (layout)
    for (const model::Point2D& p : layout->coords) d.cds.push_back({p.x, p.y});
  return d;
}

std::string label_of(std::string_view smiles, std::uint64_t atom) {
  const Drawn d = drawn(smiles);
  return atom_label_text(d.mol.topology, d.cds, d.mol.valence.implicit_hydrogens, atom);
}

TEST(AtomLabels, TextsByCase) {
  // A carbon is labelled where bonds alone would not show it: methane has no bond, and the middle
  // atom of C=C=C lies on a straight line. An ethane carbon stays blank. An isotope on a bonded
  // carbon shows the mass without hydrogens, while a lone one shows both.
  const struct {
    const char* smiles;
    std::uint64_t atom;
    const char* label;
  } cases[] = {
      {"[NH4+]", 0, "N<sup>+</sup>H<sub>4</sub>"},
      {"[OH:3]C", 0, "O:3H"},
      {"[O-2]", 0, "O<sup>2-</sup>"},
      {"C", 0, "CH<sub>4</sub>"},
      {"CC", 0, ""},
      {"C=C=C", 1, "C"},
      {"[13CH3]C", 0, "<sup>13</sup>C"},
      {"[13CH4]", 0, "<sup>13</sup>CH<sub>4</sub>"},
      {"CO", 1, "OH"},
      {"[NH2]C", 0, "NH<sub>2</sub>"},
      {"*C", 0, "*"},
  };
  for (const auto& c : cases) EXPECT_EQ(label_of(c.smiles, c.atom), c.label) << c.smiles;
  EXPECT_EQ(drawing_symbol(119), "?");
  EXPECT_EQ(drawing_symbol(6), "C");
}

TEST(AtomLabels, LargeChargesKeepTheirMagnitude) {
  test_support::SanitizedMolecule m = test_support::sanitized("[O]");
  // -128 is the lowest signed byte and its magnitude, 128, does not fit in one, so the label code
  // has to widen the value before negating it.
  m.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::formal_charge) = -128;
  const std::vector<DrawPoint> cds{{0, 0}};
  const std::vector<std::int32_t> none{0};
  EXPECT_EQ(atom_label_text(m.topology, cds, none, 0), "O<sup>128-</sup>");
}

TEST(LabelOrientation, FirstRule) {
  model::Topology water = test_support::sanitized("O").topology;
  // A lone atom has no bond to steer by, so the element decides: the oxygen label runs to the
  // west, the nitrogen label to the east.
  EXPECT_EQ(initial_label_orientation(water, std::vector<DrawPoint>{{0, 0}}, 0), LabelOrientation::W);
  model::Topology nitrogen = test_support::sanitized("N").topology;
  EXPECT_EQ(initial_label_orientation(nitrogen, std::vector<DrawPoint>{{0, 0}}, 0), LabelOrientation::E);
  const model::Topology co = test_support::sanitized("CO").topology;
  // The hydroxyl's bond points to smaller x: east; straight along y: south, then east for one bond.
  EXPECT_EQ(initial_label_orientation(co, std::vector<DrawPoint>{{-1, 0}, {0, 0}}, 1), LabelOrientation::E);
  EXPECT_EQ(initial_label_orientation(co, std::vector<DrawPoint>{{1, 0}, {0, 0}}, 1), LabelOrientation::W);
  EXPECT_EQ(initial_label_orientation(co, std::vector<DrawPoint>{{0, 1}, {0, 0}}, 1), LabelOrientation::E);
  // Two bonds whose sum points 72 degrees up keep N or S.
  const model::Topology ether = test_support::sanitized("COC").topology;
  const double c = std::cos(72 * 3.141592653589793 / 180), s = std::sin(72 * 3.141592653589793 / 180);
  // The neighbours lie at about (-0.69, 0.95) and (1.31, 0.95). Their sum, (0.62, 1.90), points 72
  // degrees up, so the label goes south, away from both bonds.
  EXPECT_EQ(initial_label_orientation(ether, std::vector<DrawPoint>{{c - 1, s}, {0, 0}, {c + 1, s}}, 1),
            LabelOrientation::S);
  // Three bonds, one straight down the y axis: N.
  const model::Topology amine = test_support::sanitized("CN(C)C").topology;
  // The bonds add up to (0, 1.5), which points up as in the ether case that gives S. The third
  // bond already runs south, though, so the expected side is N.
  EXPECT_EQ(initial_label_orientation(amine, std::vector<DrawPoint>{{-0.2, 1}, {0, 0}, {0.2, 1}, {0, -0.5}}, 1),
            LabelOrientation::N);
}

// The expected rows follow the rules of a standard input stream: one character for the bracket, a
// count, then that many numbers. A read that fails on bad text stores 0; once the stream has
// failed, later reads leave the value as it was.
TEST(VariationArrays, ReadingByCase) {
  // In "2 1 3" the 2 is taken as the bracket, 1 as the count and 3 as the entry. "(3 1 2" runs out
  // after 2, so the third entry repeats it. "(2" ends straight after the count, and 99999999999
  // overflows the count, so neither leaves a first value to read.
  const struct {
    const char* text;
    std::vector<std::uint32_t> entries;
    bool missing_first;
  } cases[] = {
      {"(2 1 3)", {1, 3}, false},
      {"(2 1 3 )", {1, 3}, false},
      {"2 1 3", {3}, false},
      {"(3 1 2", {1, 2, 2}, false},
      {"(2 x)", {0, 0}, false},
      {"( )", {}, false},
      {"(2)", {0, 0}, false},
      {"(2", {}, true},
      {"(0)", {}, false},
      {"(99999999999 1)", {}, true},
      // A count far beyond the text: one entry per byte at most, the rest of the count dropped.
      {"(4294967295 1)", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    auto r = read_variation_array(c.text);
    if (c.missing_first) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().kind(), "VariationArray");
      EXPECT_EQ(r.error().message(), "drawing variation point array: unsigned stream array first value is unavailable");
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.entries) << c.text;
  }
}

TEST(VariationArrays, WarningsOnStandardError) {
  // "(2 1 3 )" warns about its end although a bracket closes it: the character checked is the one
  // right after the last number, here a space.
  const struct {
    const char* text;
    bool first, last;
  } cases[] = {{"(2 1 3)", false, false}, {"(2 1 3 )", false, true}, {"2 1 3", true, true}, {"( )", false, true}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    static_cast<void>(read_variation_array(c.text));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("first character of V3000 array is not '('") != std::string::npos, c.first) << c.text;
    EXPECT_EQ(err.find("final character of V3000 array is not ')'") != std::string::npos, c.last) << c.text;
  }
}

TEST(MoleculeDrawing, VariationIndexOutOfRangeFails) {
  Drawn d = drawn("CCC");
  model::Topology& t = d.mol.topology;
  // Atom numbers in V3000 text start at 1, so for three atoms 3 is the last valid one and 4 the
  // first beyond. The array's leading 2 is its count.
  ASSERT_TRUE(t.edit_bond_properties(BondId{0}, [&](auto& props) {
    return props.insert(types::PropertyText("_MolFileBondEndPts"),
                        model::PropertyValue::of_string(types::PropertyText("(2 1 4)")));
  }));
  ASSERT_TRUE(t.edit_bond_properties(BondId{0}, [&](auto& props) {
    return props.insert(types::PropertyText("_MolFileBondAttach"),
                        model::PropertyValue::of_string(types::PropertyText("ANY")));
  }));
  auto svg = write_molecule_svg(d.prepared(), 300, 300, true);
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().message(), "Bad variation point index 4 for 3 atoms");
}

TEST(MoleculeDrawing, HighlightMustBeText) {
  Drawn d = drawn("CC");
  // An integer under a key that is read as text has to surface as an error, not be skipped as if
  // there were no highlight.
  ASSERT_TRUE(d.mol.topology.edit_bond_properties(BondId{0}, [&](auto& props) {
    return props.insert(types::PropertyText("_highlight"), model::PropertyValue::of_int(1));
  }));
  auto svg = write_molecule_svg(d.prepared(), 300, 300, true);
  ASSERT_FALSE(svg);
  EXPECT_EQ(svg.error().kind(), "Property");
}

TEST(BondDrawing, ShapesByBondKind) {
  // Carbon to carbon is one colour and one line; benzene has six bonds of two lines each, hence
  // 12. None of these bonds is a wedge or a dative bond, so the last two columns are 0.
  const struct {
    const char* smiles;
    std::size_t lines, wedges, arrows;
  } cases[] = {
      {"CC", 1, 0, 0},  {"CO", 2, 0, 0},         // two colours, two halves
      {"C=C", 2, 0, 0},                          // outer and inner line
      {"C#C", 3, 0, 0}, {"c1ccccc1", 12, 0, 0},  // aromatic bonds: an outer line and a dashed inner one each
  };
  for (const auto& c : cases) {
    const Drawn d = drawn(c.smiles);
    MoleculeDrawing drawing;
    drawing.hydrogen_counts = d.mol.valence.implicit_hydrogens;
    std::vector<DrawPoint> cds;
    // Drawing coordinates have y pointing down and conformer coordinates have it pointing up, so
    // the sign changes here. d.prepared() still carries the y-up points.
    for (DrawPoint p : d.cds) cds.push_back({p.x, -p.y});
    ASSERT_TRUE(build_molecule_drawing(drawing, cds, d.prepared(), 1.0)) << c.smiles;
    EXPECT_EQ(drawing.bond_lines.size(), c.lines) << c.smiles;
    EXPECT_EQ(drawing.wedges.size(), c.wedges) << c.smiles;
    EXPECT_EQ(drawing.arrows.size(), c.arrows) << c.smiles;
  }
}

// The drawing of a molecule at given points (y up, as a conformer holds them).
MoleculeDrawing drawing_at(const test_support::SanitizedMolecule& m, const std::vector<DrawPoint>& up,
                           const core::SourceRingInfo* rings = nullptr) {
  static const model::PropertyStore props;
  const PreparedMolecule p{m.topology, up, props, m.valence.implicit_hydrogens, rings};
  MoleculeDrawing d;
  d.hydrogen_counts = m.valence.implicit_hydrogens;
  std::vector<DrawPoint> cds;
  for (DrawPoint q : up) cds.push_back({q.x, -q.y});
  EXPECT_TRUE(build_molecule_drawing(d, cds, p, 1.0));
  return d;
}

TEST(BondDrawing, GeometryCases) {
  // Atoms 0.005 apart: the bond is not drawn.
  EXPECT_TRUE(drawing_at(test_support::sanitized("CC"), {{0, 0}, {0.005, 0}}).bond_lines.empty());

  // A dative bond: a half line in the donor's colour, then an arrow in the acceptor's.
  test_support::SanitizedMolecule nb = test_support::sanitized("NB");
  // The order is changed after sanitizing. Atom 0, the nitrogen, begins the bond and so is the
  // donor.
  nb.topology.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Dative;
  const MoleculeDrawing dative = drawing_at(nb, {{0, 0}, {1.5, 0}});
  ASSERT_EQ(dative.arrows.size(), 1U);
  ASSERT_EQ(dative.bond_lines.size(), 1U);
  EXPECT_EQ(dative.bond_lines[0].colour, (DrawColour{0, 0, 1, 1}));
  EXPECT_EQ(dative.arrows[0].colour, (DrawColour{0, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(dative.arrows[0].begin.x, dative.bond_lines[0].end.x);
  EXPECT_EQ(dative.draw_order.back().kind, 2);

  // A bond leaving a label starts at the edge of its boxes (plus padding), not at the atom.
  const MoleculeDrawing hydroxyl = drawing_at(test_support::sanitized("OC"), {{0, 0}, {1.5, 0}});
  ASSERT_TRUE(hydroxyl.labels[0].has_value());
  ASSERT_FALSE(hydroxyl.labels[1].has_value());
  // Starts far above the coordinates in use, so the first line end replaces it. The oxygen sits at
  // x = 0; the leftmost line end must lie beyond 0.1, which leaves room for its label.
  double leftmost = 1e9;
  for (const BondLine& l : hydroxyl.bond_lines) leftmost = std::min({leftmost, l.begin.x, l.end.x});
  EXPECT_GT(leftmost, 0.1);

  // Kekule benzene: each double bond's inner line is shorter and lies nearer the ring centre.
  const test_support::SanitizedMolecule kekule = test_support::sanitized("C1=CC=CC=C1");
  // An aromatic ring would be drawn with dashed inner lines, so the copy is put into alternating
  // form: aromatic flags off the bonds, orders double and single in turn from bond 0, then flags
  // off the atoms.
  test_support::SanitizedMolecule plain = kekule;
  test_support::edit_rows(plain.topology, [&](model::TopologyEdit& rows) {
    for (model::Bond& b : rows.bonds()) {
      b.is_aromatic = false;
    }
  });
  for (std::size_t i = 0; i < 6; ++i)
    plain.topology.mutable_bond_field(BondId{i}, &model::Bond::order) =
        i % 2 == 0 ? types::BondOrder::Double : types::BondOrder::Single;
  test_support::edit_rows(plain.topology, [&](model::TopologyEdit& rows) {
    for (model::Atom& a : rows.atoms()) a.properties.is_aromatic = false;
  });
  // A regular hexagon's side equals its radius, so each bond is 1.5 long. Its centre is the
  // origin, which is why centre_distance below is a plain hypot of the line's midpoint.
  std::vector<DrawPoint> hexagon;
  for (int k = 0; k < 6; ++k)
    hexagon.push_back({1.5 * std::cos(k * 3.141592653589793 / 3), 1.5 * std::sin(k * 3.141592653589793 / 3)});
  const core::SourceRingInfo rings = test_support::rings_of(plain.topology);
  const MoleculeDrawing ring = drawing_at(plain, hexagon, &rings);
  // Three double bonds of two lines and three single bonds of one; all atoms are carbon, so no
  // line is split by colour.
  ASSERT_EQ(ring.bond_lines.size(), 9U);
  EXPECT_EQ(ring.double_bond_pairs.size(), 3U);
  for (std::size_t bond = 0; bond < 6; bond += 2) {
    std::vector<const BondLine*> lines;
    // Relies on the outer line being stored before the inner one: the checks below take lines[0]
    // as the outer line, whose midpoint is about 1.3 from the centre.
    for (const BondLine& l : ring.bond_lines)
      if (l.bond == static_cast<std::int64_t>(bond)) lines.push_back(&l);
    ASSERT_EQ(lines.size(), 2U);
    auto length = [](const BondLine* l) { return std::hypot(l->end.x - l->begin.x, l->end.y - l->begin.y); };
    auto centre_distance = [](const BondLine* l) {
      return std::hypot((l->end.x + l->begin.x) / 2, (l->end.y + l->begin.y) / 2);
    };
    EXPECT_NEAR(length(lines[0]), 1.5, 1e-9);
    EXPECT_LT(length(lines[1]), length(lines[0]));
    EXPECT_LT(centre_distance(lines[1]), centre_distance(lines[0]));
    EXPECT_TRUE(lines[1]->dash_pattern.empty());
  }
}

TEST(SvgDocument, EmptyMoleculeIsHeaderBackgroundAndClose) {
  const model::Topology empty;
  const model::PropertyStore props;
  const PreparedMolecule m{empty, {}, props, {}, nullptr};
  auto svg = write_molecule_svg(m, 300, 300, true);
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg,
            "<?xml version='1.0' encoding='iso-8859-1'?>\n"
            "<svg version='1.1' baseProfile='full'\n"
            "              xmlns='http://www.w3.org/2000/svg'\n"
            "                      xmlns:qm='https://quillmere.org/xml'\n"
            "                      xmlns:xlink='http://www.w3.org/1999/xlink'\n"
            "                  xml:space='preserve'\n"
            "width='300px' height='300px' viewBox='0 0 300 300'>\n"
            "<!-- END OF HEADER -->\n"
            "<rect style='opacity:1.0;fill:#FFFFFF' width='300.0' height='300.0' x='0.0' y='0.0'> </rect>\n"
            "</svg>\n");
}

TEST(SvgDocument, NamespaceFlagChangesOnlyTheFourthLine) {
  const Drawn d = drawn("c1ccncc1O");
  auto own = write_molecule_svg(d.prepared(), 250, 200, true);
  auto other = write_molecule_svg(d.prepared(), 250, 200, false);
  ASSERT_TRUE(own && other);
  const std::string a = *own, b = *other;
  // The search starts at the attribute itself, so its indentation falls in the prefix compared
  // below. The assert has to come before the substr calls, since substr throws when it starts at
  // npos.
  const std::size_t line4 = a.find("xmlns:qm="), end4 = a.find('\n', line4);
  ASSERT_NE(line4, std::string::npos);
  EXPECT_EQ(a.substr(0, line4), b.substr(0, line4));
  EXPECT_EQ(a.substr(end4), b.substr(b.find('\n', line4)));
  EXPECT_NE(b.find("xmlns:rdkit='"), std::string::npos);
  EXPECT_NE(a.find("width='250px' height='200px' viewBox='0 0 250 200'>\n"), std::string::npos);
}

// The result -1 stands for no font size and equals neither limit in the test below. The 10 skips
// the characters of "font-size:", and stod stops at the first character that is not part of the
// number.
double first_font_size(const std::string& svg) {
  const std::size_t p = svg.find("font-size:");
  return p == std::string::npos ? -1 : std::stod(svg.substr(p + 10));
}

TEST(SvgDocument, LabelFontSizeStaysBetweenSixAndForty) {
  const Drawn d = drawn("OCCO");
  auto tiny = write_molecule_svg(d.prepared(), 20, 20, true);
  auto huge = write_molecule_svg(d.prepared(), 3000, 3000, true);
  ASSERT_TRUE(tiny && huge);
  EXPECT_EQ(first_font_size(*tiny), 6.0);
  EXPECT_EQ(first_font_size(*huge), 40.0);
}

TEST(SvgDocument, CoincidentAtomsBoxTheLowerIndexOnce) {
  const test_support::SanitizedMolecule m = test_support::sanitized("C.C.C");
  const std::vector<DrawPoint> cds{{0, 0}, {0, 0}, {0, 0}};
  const model::PropertyStore props;
  const PreparedMolecule p{m.topology, cds, props, m.valence.implicit_hydrogens, nullptr};
  auto svg = write_molecule_svg(p, 300, 300, true);
  ASSERT_TRUE(svg);
  // All three pairs of atoms coincide, yet one box is expected. As in the close-contact scan, an
  // atom is used up once paired: atom 0 takes atom 1, and atom 2 then has no partner left.
  std::size_t boxes = 0;
  for (std::size_t at = svg->find("stroke:#FF0000"); at != std::string::npos; at = svg->find("stroke:#FF0000", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 1U);
  EXPECT_NE(svg->find("<path class='atom-0' d='M "), std::string::npos);
}

TEST(SvgDocument, MoleculeNoteAndEmptyNote) {
  Drawn d = drawn("CCO");
  ASSERT_TRUE(
      d.props.insert(types::PropertyText("molNote"), model::PropertyValue::of_string(types::PropertyText("hi"))));
  auto svg = write_molecule_svg(d.prepared(), 300, 300, true);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find(" class='note' style="), std::string::npos);
  Drawn e = drawn("CCO");
  ASSERT_TRUE(e.props.insert(types::PropertyText("molNote"), model::PropertyValue::of_string(types::PropertyText(""))));
  auto plain = write_molecule_svg(e.prepared(), 300, 300, true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->find("class='note'"), std::string::npos);
}

TEST(SvgDocument, AtomNotesKeepUtf8CharactersWhole) {
  Drawn d = drawn("CCO");
  // Bytes C3 A9 are one UTF-8 character: 3 * 64 + 41 = 233, the number in the reference searched
  // for below. Taken byte by byte it would come out as two characters.
  ASSERT_TRUE(d.mol.topology.mutable_atom_field(AtomId{2}, &model::AtomProperties::props)
                  .insert(types::PropertyText("atomNote"),
                          model::PropertyValue::of_string(types::PropertyText("\xC3\xA9t\xC3\xA9"))));
  auto svg = write_molecule_svg(d.prepared(), 300, 300, true);
  ASSERT_TRUE(svg);
  std::size_t refs = 0;
  for (std::size_t at = svg->find(">&#233;</text>"); at != std::string::npos; at = svg->find(">&#233;</text>", at + 1))
    ++refs;
  // The note has that character twice, with a t between, and each time it is the whole content of
  // its own text element.
  EXPECT_EQ(refs, 2U);
  EXPECT_NE(svg->find(" class='note' style="), std::string::npos);
  // char may be signed, and a byte over 127 would then compare as negative and pass; the cast
  // prevents that.
  for (char c : *svg) EXPECT_LT(static_cast<unsigned char>(c), 128U);
}

TEST(Brackets, SubstanceGroupAndLinkNodes) {
  Drawn d = drawn("CCCC");
  model::SubstanceGroup g;
  g.atoms = {AtomId{1}, AtomId{2}};
  const DrawPoint a = d.cds[1], b = d.cds[2];
  // The brackets stand 0.5 to the left and right of atoms 1 and 2 and reach 0.7 above and below
  // them, in the molecule's y-up coordinates.
  const double lo = std::min(a.x, b.x) - 0.5, hi = std::max(a.x, b.x) + 0.5;
  const double y0 = std::min(a.y, b.y) - 0.7, y1 = std::max(a.y, b.y) + 0.7;
  model::SGroupDisplay display;
  display.brackets = {model::SGroupBracket{{{{lo, y0, 0}, {lo, y1, 0}, {0, 0, 0}}}},
                      model::SGroupBracket{{{{hi, y1, 0}, {hi, y0, 0}, {0, 0, 0}}}}};
  g.display = display;
  ASSERT_TRUE(g.props.insert(types::PropertyText("TYPE"), model::PropertyValue::of_string(types::PropertyText("SRU"))));
  ASSERT_TRUE(
      g.props.insert(types::PropertyText("CONNECT"), model::PropertyValue::of_string(types::PropertyText("ht"))));
  test_support::add_substance_group(d.mol.topology, std::move(g));
  MoleculeDrawing drawing;
  std::vector<DrawPoint> cds;
  for (DrawPoint p : d.cds) cds.push_back({p.x, -p.y});
  ASSERT_TRUE(build_molecule_drawing(drawing, cds, d.prepared(), 1.0));
  ASSERT_EQ(drawing.annotation_polylines.size(), 2U);
  for (const PolylineShape& s : drawing.annotation_polylines) EXPECT_EQ(s.points.size(), 4U);
  ASSERT_EQ(drawing.notes.size(), 2U);
  EXPECT_EQ(drawing.notes[0].text, "ht");
  EXPECT_EQ(drawing.notes[1].text, "sru");
  // Both texts sit at the right-hand bracket, the connectivity at its upper end.
  EXPECT_GT(drawing.notes[0].position.x, hi);
  // y points down here, so the smaller y is the higher text.
  EXPECT_LT(drawing.notes[0].position.y, drawing.notes[1].position.y);

  // Link nodes need the molecule property as well as the bond's endpoint value.
  Drawn e = drawn("CCCC");
  ASSERT_TRUE(e.mol.topology.edit_bond_properties(BondId{1}, [&](auto& props) {
    // An integer where text is expected. It goes unnoticed while the molecule has no
    // _molLinkNodes, as the first build shows, and becomes an error once that property makes the
    // drawing read it.
    return props.insert(types::PropertyText("_MolFileBondEndPts"), model::PropertyValue::of_int(3));
  }));
  MoleculeDrawing without;
  ASSERT_TRUE(build_molecule_drawing(without, cds, e.prepared(), 1.0));
  EXPECT_TRUE(without.annotation_polylines.empty());
  ASSERT_TRUE(e.props.insert(types::PropertyText("_molLinkNodes"),
                             model::PropertyValue::of_string(types::PropertyText("1 2 2 1 3"))));
  MoleculeDrawing with;
  auto bad = build_molecule_drawing(with, cds, e.prepared(), 1.0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), "Property");
  EXPECT_TRUE(e.mol.topology.edit_bond(BondId{1}, [&](model::Bond& row) { row.set_properties({}); }));
  ASSERT_TRUE(e.mol.topology.edit_bond_properties(BondId{1}, [&](auto& props) {
    return props.insert(types::PropertyText("_MolFileBondEndPts"),
                        model::PropertyValue::of_string(types::PropertyText("(1 3)")));
  }));
  MoleculeDrawing linked;
  ASSERT_TRUE(build_molecule_drawing(linked, cds, e.prepared(), 1.0));
  EXPECT_EQ(linked.annotation_polylines.size(), 1U);
  ASSERT_EQ(linked.notes.size(), 1U);
  EXPECT_EQ(linked.notes[0].text, "(1-1)");
}

TEST(RadicalMarks, OneMarkPerRadicalAtomFreshEachDrawing) {
  Drawn d = drawn("[CH2]C");
  MoleculeDrawing drawing;
  std::vector<DrawPoint> cds;
  for (DrawPoint p : d.cds) cds.push_back({p.x, -p.y});
  // The same drawing is built twice; were marks appended without clearing the old ones, the second
  // pass would count 2.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(build_molecule_drawing(drawing, cds, d.prepared(), 1.0));
    ASSERT_EQ(drawing.radical_marks.size(), 1U);
  }
  const RadicalMark& m = drawing.radical_marks[0];
  EXPECT_EQ(m.count, 1);
  // Here r is 0.03, so a single mark is 0.06 across. The mark may lie along either axis, so a
  // match of width or height is enough.
  const double r = 0.15 * 0.2;
  EXPECT_TRUE(std::abs(m.rect.width - 2 * r) < 1e-12 || std::abs(m.rect.height - 2 * r) < 1e-12);
}

TEST(RenderSvg, SharedRingStereocentresGetAHydrogenForTheDrawingOnly) {
  // In the first molecule both centres belong to two fused rings and each gets a drawn hydrogen.
  // In the second the centre lies in one ring and gets none.
  const struct {
    const char* smiles;
    std::size_t hydrogens;
  } cases[] = {{"C1CC[C@H]2CCCC[C@@H]2C1", 2}, {"C[C@H]1CCCCC1", 0}};
  for (const auto& c : cases) {
    const test_support::SanitizedMolecule m = test_support::sanitized(c.smiles);
    // No stored coordinates, so render_svg has to lay the molecule out itself.
    const model::CoordinateBlock coordinates;
    const model::PropertyStore props;
    const core::ValenceRowsView valence = core::ValenceRowsView::of(m.valence);
    auto svg = render_svg({.topology = m.topology,
                           .properties = props,
                           .rings = &m.rings,
                           .valence = valence,
                           .coordinates = coordinates},
                          300, 300, true);
    ASSERT_TRUE(svg) << c.smiles << ": " << svg.error().message();
    std::size_t labels = 0;
    for (std::size_t at = svg->find(" >H</text>"); at != std::string::npos; at = svg->find(" >H</text>", at + 1))
      ++labels;
    EXPECT_EQ(labels, c.hydrogens) << c.smiles;
    // Without ring information nothing is added.
    auto plain = render_svg(
        {.topology = m.topology, .properties = props, .valence = valence, .coordinates = coordinates}, 300, 300, true);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->find(" >H</text>"), std::string::npos);
  }
}

// A centre's own wedge that the drawing's layout reads as the other tag (kept from an earlier
// drawing) is not drawn: the centre is marked as if it had none.
TEST(RenderSvg, AWedgeTheNewLayoutDoesNotBearOutIsDrawnAfresh) {
  // Which tag disagrees with the wedge depends on the layout, so both are tried; the one that
  // agrees is skipped further down.
  for (types::ChiralTag tag : {types::ChiralTag::TetrahedralCw, types::ChiralTag::TetrahedralCcw}) {
    test_support::SanitizedMolecule m = test_support::sanitized("F[C@H](Cl)Br");
    m.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = tag;
    model::Topology marked = m.topology;
    marked.mutable_bond_field(BondId{1}, &model::Bond::direction) = types::BondDirection::BeginWedge;
    const model::CoordinateBlock coordinates;
    const model::PropertyStore props;
    // Predicts the layout that render_svg will make, so the test can tell how the wedge will read
    // in it. The points get z = 0, since the wedge alone carries the depth.
    auto layout = compute_2d_coordinates(m.topology, props, {});
    ASSERT_TRUE(layout);
    std::vector<model::Point3D> flat;
    for (const model::Point2D& p : layout->coords) flat.push_back({p.x, p.y, 0.0});
    auto own = core::chiral_tag_from_planned_wedges(marked, flat, AtomId{1}, {});
    ASSERT_TRUE(own && *own);
    if (**own == tag) continue;  // the wedge says what the layout draws: it stays
    const auto svg = [&](const model::Topology& t) {
      return render_svg({.topology = t,
                         .properties = props,
                         .rings = &m.rings,
                         .valence = core::ValenceRowsView::of(m.valence),
                         .coordinates = coordinates},
                        300, 300, true);
    };
    auto with_stale = svg(marked);
    auto without = svg(m.topology);
    ASSERT_TRUE(with_stale && without);
    // Whole documents are compared, so the stale wedge may leave no trace, neither its own shape
    // nor a changed choice of another bond.
    EXPECT_EQ(*with_stale, *without);
  }
}

TEST(RenderSvg, PreparesACopyAndRefusesZeroSizes) {
  const test_support::SanitizedMolecule m = test_support::sanitized("c1ccccc1[C@H](F)Cl");
  // Kept for the comparison at the end: Kekule orders and wedges have to go into a copy, not into
  // the caller's topology.
  const model::Topology before = m.topology;
  const model::CoordinateBlock coordinates;
  const model::PropertyStore props;
  const core::MoleculeRef view{.topology = m.topology,
                               .properties = props,
                               .rings = &m.rings,
                               .valence = core::ValenceRowsView::of(m.valence),
                               .coordinates = coordinates};
  auto zero = render_svg(view, 300, 0, true);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "invalid drawing dimensions 300x0");
  auto svg = render_svg(view, 300, 300, true);
  ASSERT_TRUE(svg) << svg.error().message();
  // An aromatic bond would bring a dashed inner line, so finding no dash shows that the ring was
  // drawn with alternating bonds.
  EXPECT_EQ(svg->find("stroke-dasharray"), std::string::npos);  // drawn in Kekule form
  EXPECT_NE(svg->find(" Z' style='fill:#000000;fill-rule:evenodd;fill-opacity:1;"), std::string::npos);  // the wedge
  EXPECT_EQ(m.topology, before);
}

}  // namespace
}  // namespace molecule_drawing_test
}  // namespace quillmere::depict
