// Note placement beside atoms and bonds, label clashes and data-group notes, on small hand-made
// drawings in drawing coordinates (y down, molecule units).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/depict/svg_drawing.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::depict {
namespace notes_test {
namespace {

using types::AtomId;
using types::PropertyText;

// A drawing of `smiles` at the given points, with labels on the listed atoms and nothing drawn yet.
struct Sketch {
  model::Topology topology;
  MoleculeDrawing drawing;
};

Sketch sketch(std::string_view smiles, std::vector<DrawPoint> points, std::vector<std::string> labels = {},
              std::vector<std::int32_t> hydrogens = {}) {
  Sketch s{test_support::topology_of(smiles), {}};
  s.drawing.at_cds = points;
  s.drawing.labels.resize(points.size());
  s.drawing.hydrogen_counts = hydrogens.empty() ? std::vector<std::int32_t>(points.size(), 0) : hydrogens;
  for (std::size_t a = 0; a < labels.size() && a < points.size(); ++a) {
    if (labels[a].empty()) continue;
    AtomLabel label;
    label.symbol = labels[a];
    label.atom = a;
    label.cds = points[a];
    label.orient = LabelOrientation::E;
    label.rects = layout_atom_label(label.symbol, label.orient, s.drawing.base_font_size * s.drawing.font_scale);
    s.drawing.labels[a] = std::move(label);
  }
  return s;
}

DrawNote note_of(std::string_view text, TextAlign align = TextAlign::Middle) {
  DrawNote note;
  note.text = std::string(text);
  note.font_scale = 0.5;
  note.rects = layout_text_rects(text, align, 0.6 * 0.5);
  note.align = align;
  return note;
}

void expect_near(DrawPoint got, DrawPoint want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
}

// The first place tried is taken when nothing is in the way: the start direction follows the
// atom's bonds and label, the radius starts at 0.25, or 0.5 for a labelled atom.
TEST(AtomNotes, FirstPlaceFollowsTheBondsAndTheLabel) {
  struct Case {
    const char* name;
    const char* smiles;
    std::vector<DrawPoint> points;
    std::vector<std::string> labels;
    std::vector<std::int32_t> hydrogens;
    std::uint64_t atom;
    DrawPoint expected;
  };
  const double h = std::sqrt(0.5);
  const Case cases[] = {
      {"no bonds: straight along +y", "C", {{0, 0}}, {}, {}, 0, {0, 0.25}},
      {"terminal labelled atom: opposite its bond", "CO", {{0, 0}, {1, 0}}, {"", "O"}, {}, 1, {1.5, 0}},
      {"terminal carbon: across its bond", "CC", {{0, 0}, {1, 0}}, {}, {}, 1, {1, 0.25}},
      // Bonds to (1, 1) and (-1, 1): the sum points along +y.
      {"carbon of two bonds: outside the angle", "CCC", {{1, 1}, {0, 0}, {-1, 1}}, {}, {}, 1, {0, -0.25}},
      {"N-H of two bonds: inside the angle", "CNC", {{1, 1}, {0, 0}, {-1, 1}}, {}, {0, 1, 0}, 1, {0, 0.25}},
      {"opposite bonds: across them", "CCC", {{1, 0}, {0, 0}, {-1, 0}}, {}, {}, 1, {0, 0.25}},
      // Four bonds at right angles: the first pair closer than pi takes the bisector of bonds 0 and 1.
      {"four bonds: first close pair",
       "CC(C)(C)C",
       {{1, 0}, {0, 0}, {0, 1}, {-1, 0}, {0, -1}},
       {},
       {},
       1,
       {0.25 * h, 0.25 * h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sketch s = sketch(c.smiles, c.points, c.labels, c.hydrogens);
    DrawNote note = note_of("1");
    place_atom_note(s.drawing, s.topology, c.atom, note);
    expect_near(note.position, c.expected);
  }
}

// A later note avoids an earlier one: the search turns by 30 degrees on the same ring.
TEST(AtomNotes, LaterNotesAvoidEarlierOnes) {
  Sketch s = sketch("C", {{0, 0}});
  DrawNote first = note_of("1");
  place_atom_note(s.drawing, s.topology, 0, first);
  s.drawing.notes.push_back(first);
  DrawNote second = note_of("2");
  place_atom_note(s.drawing, s.topology, 0, second);
  EXPECT_EQ(note_clashes(s.drawing, second), 0);
  const double a = std::atan2(second.position.y, second.position.x) - std::atan2(1.0, 0.0);
  EXPECT_NEAR(std::hypot(second.position.x, second.position.y), 0.25, 1e-12);
  EXPECT_NEAR(std::remainder(a, 3.141592653589793 / 6.0), 0.0, 1e-12);
  EXPECT_GT(std::abs(a), 1e-9);
}

// Beside a bond the first place is half-way along it, one offset across (two for a multiple bond,
// whose second line is there).
TEST(BondNotes, FirstPlaceByBondOrder) {
  struct Case {
    const char* smiles;
    DrawPoint expected;
  };
  const Case cases[] = {{"CC", {0.5, -0.15}}, {"C=C", {0.5, -0.3}}, {"C#C", {0.5, -0.3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    Sketch s = sketch(c.smiles, {{0, 0}, {1, 0}});
    DrawNote note = note_of("b");
    place_bond_note(s.drawing, s.topology.bond(types::BondId{0}), note);
    expect_near(note.position, c.expected);
  }
}

// A bond note that cannot be placed clear of everything goes to the first place of the lowest score.
TEST(BondNotes, CrowdedBondTakesTheBestPlace) {
  Sketch s = sketch("CC", {{0, 0}, {1, 0}});
  DrawNote wide = note_of("very long note text", TextAlign::Middle);
  // A label around the whole bond makes every place clash with it.
  AtomLabel block;
  block.symbol = "XXXXXXXXXXXXXXXX";
  block.cds = {0.5, 0};
  block.orient = LabelOrientation::C;
  block.rects = layout_text_rects(block.symbol, TextAlign::Middle, 6.0);
  s.drawing.labels[0] = block;
  place_bond_note(s.drawing, s.topology.bond(types::BondId{0}), wide);
  EXPECT_NE(note_clashes(s.drawing, wide), 0);
  expect_near(wide.position, {0.5, -0.15});
}

TEST(LabelClash, OverlapAndTurning) {
  Sketch s = sketch("NC", {{0, 0}, {0.6, 0}}, {"NH2", "CH3"});
  ASSERT_TRUE(labels_clash(*s.drawing.labels[0], *s.drawing.labels[1]));
  Sketch apart = sketch("NC", {{0, 0}, {5, 0}}, {"NH2", "CH3"});
  EXPECT_FALSE(labels_clash(*apart.drawing.labels[0], *apart.drawing.labels[1]));
  // Facing east into its neighbour's label, the NH2 label turns west, the first way out.
  EXPECT_TRUE(choose_label_orientation(s.drawing, 0));
  EXPECT_EQ(s.drawing.labels[0]->orient, LabelOrientation::W);
  EXPECT_FALSE(labels_clash(*s.drawing.labels[0], *s.drawing.labels[1]));

  // A two-letter element symbol is never turned, whatever it meets.
  Sketch chlorine = sketch("ClC", {{0, 0}, {0.3, 0}}, {"Cl", "CH3"});
  const std::vector<StringRect> before = chlorine.drawing.labels[0]->rects;
  EXPECT_FALSE(choose_label_orientation(chlorine.drawing, 0));
  EXPECT_EQ(chlorine.drawing.labels[0]->orient, LabelOrientation::E);
  EXPECT_EQ(chlorine.drawing.labels[0]->rects.size(), before.size());
  // An atom without a label is left alone.
  EXPECT_FALSE(choose_label_orientation(chlorine.drawing, 1 + chlorine.drawing.labels.size()));
}

model::SubstanceGroup data_group(std::vector<AtomId> atoms) {
  model::SubstanceGroup g;
  g.atoms = std::move(atoms);
  EXPECT_TRUE(
      g.props.insert(PropertyText(model::keys::k_group_type), model::PropertyValue::of_string(PropertyText("DAT"))));
  return g;
}

// The Mol readers keep a data group's values in its "DATAFIELDS" property; the note is drawn from
// there as from the group's own data fields.
TEST(DataGroupNotes, ValuesFromEachPlaceTheyAreKept) {
  Sketch s = sketch("CCO", {{0, 0}, {1, 0}, {2, 0}}, {"", "", "OH"});
  model::SubstanceGroup read = data_group({AtomId{2}});
  ASSERT_TRUE(read.props.insert(PropertyText(model::keys::k_group_data_fields),
                                model::PropertyValue::of_string_vector({PropertyText("15.9"), PropertyText("x")})));
  model::SubstanceGroup built = data_group({AtomId{0}});
  built.data_fields = {PropertyText("7")};
  built.id = decltype(built.id){1};  // a group's id is its position in the list
  ASSERT_TRUE(s.topology.set_substance_groups({read, built}));
  ASSERT_TRUE(add_data_sgroup_notes(s.drawing, s.topology));
  ASSERT_EQ(s.drawing.notes.size(), 2U);
  EXPECT_EQ(s.drawing.notes[0].text, "15.9|x");
  EXPECT_EQ(s.drawing.notes[1].text, "7");
  EXPECT_EQ(s.drawing.notes[0].class_name, "note");

  model::SubstanceGroup broken = data_group({AtomId{0}});
  ASSERT_TRUE(broken.props.insert(PropertyText(model::keys::k_group_data_fields), model::PropertyValue::of_int(3)));
  ASSERT_TRUE(s.topology.set_substance_groups({broken}));
  const auto r = add_data_sgroup_notes(s.drawing, s.topology);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "Property");
}

}  // namespace
}  // namespace notes_test
}  // namespace quillmere::depict
