// Mol block and SD record writing: exact lines of both layouts, the conformer choice, the V2000 to
// V3000 fallback, SD data items, and what the readers make of the written text.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "quillmere/io/mol_write_lines.hpp"
#include "quillmere/io/mol_write.hpp"
#include "quillmere/io/sdf_record.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "support/canonical.hpp"
#include "support/mol_text.hpp"

namespace quillmere::io {
namespace {

using model::PropertyText;
using model::PropertyValue;

// Holds by value what core::MoleculeRef points into. The tests edit these members directly and
// take a new view for each write, so a fixture must stay alive for as long as a view of it is in
// use.
struct Fixture {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  model::PropertyStore props;
  std::optional<std::string> name;
  std::vector<model::SdfDataField> fields;

  // The name is handed on as a string_view into this fixture's own string, so changing `name` or
  // destroying the fixture leaves an earlier view dangling. An absent name stays absent, which
  // differs from an empty title.
  [[nodiscard]] core::MoleculeRef view() const {
    return core::MoleculeRef{.topology = topology,
                             .properties = props,
                             .coordinates = coordinates,
                             .name = name ? std::optional<std::string_view>(*name) : std::nullopt,
                             .sdf_data_fields = fields};
  }
};

// Parses SMILES into a fixture with no data items; a test adds those itself. The expectation is
// the non-fatal kind because ASSERT_TRUE cannot be used in a function that returns a value.
Fixture from_smiles(std::string_view text) {
  auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{}, true);
  EXPECT_TRUE(parsed) << text;
  // Aggregate initialisation goes by position, so this list has to follow the order in which
  // Fixture declares its members. The topology, coordinates and properties are moved out of the
  // parse result, which is not used again.
  Fixture f{std::move(parsed->topology), std::move(parsed->coordinates), std::move(parsed->props), parsed->name, {}};
  return f;
}

// Splits on '\n' and drops the terminator, so a final newline adds no empty last entry, while
// blank lines inside the text are kept: "a\n\nb\n" gives "a", "", "b". That is why lines.back()
// can be compared with "M  END". A '\r' would stay in its line and show up in an exact comparison.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    out.emplace_back(text.substr(0, nl));
    // Text without a final newline ends here. Going on would compute npos + 1, which wraps to 0,
    // so nothing would be removed and the loop would never finish.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Takes a new view on each call, so edits made to the fixture between two writes are seen. On
// failure it records the error and returns an empty string. The message after << is evaluated only
// when the expectation fails, so error() is not asked of a successful result.
std::string write(const Fixture& f, const MolBlockWriteParams& params = {}) {
  auto r = molecule_to_mol_block(f.view(), params, nullptr);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::string();
}

MolBlockWriteParams no_coordinates() {
  MolBlockWriteParams p;
  p.include_coordinates = false;
  return p;
}

// A planar layout along x, 1.5 apart: three atoms get x 0, 1.5 and 3. The row count is a separate
// argument and is not tied to a topology, which lets a test build a conformer with the wrong
// number of rows.
model::Conformer2D flat(std::uint64_t id, std::size_t atoms) {
  model::Conformer2D c{.id = id};
  for (std::size_t i = 0; i < atoms; ++i) c.coords.push_back({1.5 * static_cast<double>(i), 0.0});
  return c;
}
// Each row has z 0.25 whatever `is_3d` says. The flag and the coordinates can therefore disagree,
// and a test can tell which of the two the writer goes by.
model::Conformer3D solid(std::uint64_t id, std::size_t atoms, bool is_3d = true) {
  model::Conformer3D c{.id = id, .is_3d = is_3d};
  for (std::size_t i = 0; i < atoms; ++i) c.coords.push_back({1.5 * static_cast<double>(i), 0.5, 0.25});
  return c;
}

TEST(MolWriteV2000, EthanolWithoutCoordinatesHasTheFixedCountsAndAtomLines) {
  const auto lines = lines_of(write(from_smiles("CCO"), no_coordinates()));
  // Four header lines, three atoms and two bonds make nine lines before "M  END", so the fixed
  // indices below stay in range once this holds. Atoms start at index 4 and bonds at 4 + 3 = 7.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[1], "  Quillmere          ");
  EXPECT_EQ(lines[3], "  3  2  0  0  0  0  0  0  0  0999 V2000");
  for (int i = 4; i < 6; ++i) EXPECT_TRUE(lines[i].starts_with("    0.0000    0.0000    0.0000 C  ")) << lines[i];
  EXPECT_EQ(lines[4], "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0");
  EXPECT_EQ(lines[7], "  1  2  1  0");
  EXPECT_EQ(lines.back(), "M  END");
}

TEST(MolWriteV2000, ChargesGoToChgLinesOfEight) {
  const auto lines =
      lines_of(write(from_smiles("[NH4+].[NH4+].[NH4+].[NH4+].[NH4+].[NH4+].[NH4+].[NH4+].[NH4+]"), no_coordinates()));
  std::vector<std::string> chg;
  for (const std::string& l : lines) {
    if (l.starts_with("M  CHG")) chg.push_back(l);
  }
  // Nine single-atom ions against eight pairs to a line: the first line counts 8 and the second
  // carries the one left over. Each pair is the atom number, from 1, and then the charge.
  ASSERT_EQ(chg.size(), 2u);
  EXPECT_EQ(chg[0], "M  CHG  8   1   1   2   1   3   1   4   1   5   1   6   1   7   1   8   1");
  EXPECT_EQ(chg[1], "M  CHG  1   9   1");
  EXPECT_EQ(lines[4].substr(36, 3), "  0");  // the atom line's charge column stays 0
}

TEST(MolWriteV2000, IsotopesRadicalsAndValenceFields) {
  const std::string text = write(from_smiles("[13CH3][CH]C.[Na+].[Cl-]"), no_coordinates());
  // Atom numbers in property lines count from 1 over the whole record. The labelled carbon is atom
  // 1, and the CH with its one unpaired electron is atom 2, written with the code 2 for a doublet.
  EXPECT_NE(text.find("M  ISO  1   1  13\n"), std::string::npos) << text;
  EXPECT_NE(text.find("M  RAD  1   2   2\n"), std::string::npos) << text;
  // The fourth atom line, index 4 + 3, is the sodium ion's, since three carbons come before it.
  const auto lines = lines_of(text);
  // Isolated ions have no bonds and no hydrogens: valence field 15.
  EXPECT_EQ(lines[7].substr(48, 3), " 15") << lines[7];
}

TEST(MolWriteV2000, DummyLabelsAndRGroups) {
  // Atom 0 is given a label and atom 2 an R-group number, so the two ways of writing a dummy atom
  // are checked side by side, with a plain carbon between them.
  Fixture f = from_smiles("*C*");
  model::Topology& t = f.topology;
  ASSERT_TRUE(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                  .insert(PropertyText("dummyLabel"), PropertyValue::of_string(PropertyText("Xc"))));
  ASSERT_TRUE(t.mutable_atom_field(AtomId{2}, &model::AtomProperties::props)
                  .insert(PropertyText(model::keys::k_mol_file_r_label), PropertyValue::of_uint(2)));
  // The isotope repeats the R-group number. The writer must give that number once, on the RGP
  // line, so the test also checks that no ISO line appears.
  t.mutable_atom_field(AtomId{2}, &model::AtomProperties::isotope) = 2;
  const std::string text = write(f, no_coordinates());
  const auto lines = lines_of(text);
  // Offset 31 with length 3 is the symbol field of a V2000 atom line. The label Xc comes out as
  // the symbol R3 and gets no RGP entry: the RGP line counts one atom, number 3, with group 2.
  EXPECT_EQ(lines[4].substr(31, 3), "R3 ");
  EXPECT_EQ(lines[6].substr(31, 3), "R# ");
  EXPECT_NE(text.find("M  RGP  1   3   2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("M  ISO"), std::string::npos) << text;
}

TEST(MolWriteV2000, HeaderLinesComeFromTheMoleculeAndNeverBreak) {
  Fixture f = from_smiles("CC");
  // A title that would end the block and the record if it were copied whole. The header is three
  // lines counted by position, so one extra line would also move the counts line away from where a
  // reader looks for it.
  f.name = "first\nM  END\n$$$$";
  ASSERT_TRUE(f.props.insert(PropertyText(model::keys::k_mol_file_comments),
                             PropertyValue::of_string(PropertyText("a comment\r\nforged"))));
  ASSERT_TRUE(f.props.insert(PropertyText(model::keys::k_mol_file_info),
                             PropertyValue::of_string(PropertyText("  info line"))));
  auto lines = lines_of(write(f, no_coordinates()));
  // Each text is cut at its first line break, and a '\r' before that break goes too. With no
  // coordinates the stored info line is used as it stands.
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "  info line");
  EXPECT_EQ(lines[2], "a comment");
  // The counts of two atoms and one bond stand on the fourth line, which shows that nothing after
  // a break reached the header.
  EXPECT_EQ(lines[3].substr(0, 6), "  2  1");
  // With a conformer the program line is generated and the dimension code sits in columns 21-22.
  f.coordinates.conformers_3d.push_back(solid(0, 2));
  lines = lines_of(write(f));
  EXPECT_EQ(lines[1], "  Quillmere         3D");
  // The rows still have z 0.25, yet the code turns to 2D: it follows the conformer's flag and not
  // its coordinates.
  f.coordinates.conformers_3d[0].is_3d = false;
  lines = lines_of(write(f));
  EXPECT_EQ(lines[1], "  Quillmere         2D");
}

TEST(MolWriteV2000, FlatThreeDimensionalConformerReadsBackAsThreeD) {
  Fixture f = from_smiles("CC");
  model::Conformer3D c = solid(0, 2);
  // With z zero in each row the coordinates alone cannot be told from a flat layout. The dimension
  // has to travel in the header's dimension code for the conformer to come back as 3D.
  for (auto& p : c.coords) p.z = 0.0;
  f.coordinates.conformers_3d.push_back(c);
  auto text = molecule_to_sdf(f.view(), {}, nullptr);
  ASSERT_TRUE(text);
  auto read = parse_sdf_record(*text, SdfReadParams{});
  ASSERT_TRUE(read) << read.error().message();
  const auto& back = std::get<ConcreteMolBlock>(read->graph);
  ASSERT_EQ(back.coordinates.conformers_3d.size(), 1u);
  EXPECT_TRUE(back.coordinates.conformers_3d[0].is_3d);
}

TEST(MolWriteV3000, CountsAndAtomLines) {
  MolBlockWriteParams p = no_coordinates();
  p.format = SdfFormat::V3000;
  const auto lines = lines_of(write(from_smiles("[13C-]"), p));
  // In V3000 the old counts line keeps zeros, and the real counts are on the COUNTS line inside
  // the CTAB. A reader tells the layouts apart by the version at the end of this line.
  EXPECT_EQ(lines[3], "  0  0  0  0  0  0  0  0  0  0999 V3000");
  EXPECT_EQ(lines[4], "M  V30 BEGIN CTAB");
  EXPECT_EQ(lines[5], "M  V30 COUNTS 1 0 0 0 0");
  EXPECT_EQ(lines[6], "M  V30 BEGIN ATOM");
  // VAL=-1 states a valence of zero, as 15 does in the V2000 field, because 0 there means that no
  // valence is given. The charge and the mass stand on the atom's own line, not in property lines
  // after the table.
  EXPECT_EQ(lines[7], "M  V30 1 C 0.000000 0.000000 0.000000 0 CHG=-1 MASS=13 VAL=-1");
  EXPECT_EQ(lines[8], "M  V30 END ATOM");
  // One atom and no bonds: the table closes right after the atoms, with no empty bond block
  // between them.
  EXPECT_EQ(lines[9], "M  V30 END CTAB");
  EXPECT_EQ(lines[10], "M  END");
}

TEST(MolWriteV3000, PrecisionAndRadicalKeys) {
  Fixture f = from_smiles("[CH2]C");
  f.coordinates.conformers_2d.push_back(flat(0, 2));
  MolBlockWriteParams p;
  p.format = SdfFormat::V3000;
  // Precision 0 drops the decimal point as well as the digits, so the origin is written "0 0 0".
  // The fourth zero in the atom line is the atom map and has no decimals at either precision.
  p.precision = 0;
  auto lines = lines_of(write(f, p));
  EXPECT_EQ(lines[1], "  Quillmere         2D");
  EXPECT_EQ(lines[7], "M  V30 1 C 0 0 0 0 RAD=2 VAL=3");  // a radical atom always states its valence
  p.precision = 2;
  lines = lines_of(write(f, p));
  // The second carbon has x 1.5 from flat(), written with two decimals. It has no unpaired
  // electron, so neither RAD nor VAL follows, unlike the CH2 before it, whose valence is 3: two
  // hydrogens and one bond.
  EXPECT_EQ(lines[8], "M  V30 2 C 1.50 0.00 0.00 0");
}

TEST(MolWriteV3000, SuperatomLine) {
  model::SubstanceGroup g;
  g.kind = model::SubstanceGroupKind::Tag::Superatom;
  g.atoms = {AtomId{0}, AtomId{1}, AtomId{2}};
  g.label = PropertyText("Ph");
  auto text = mol_write_detail::write_v3000_sgroup_lines(1, g, {}, std::nullopt);
  ASSERT_TRUE(text);
  // A V3000 list begins with its own length and then gives atom numbers from 1, so ids 0, 1 and 2
  // become (3 1 2 3).
  EXPECT_EQ(*text, "M  V30 1 SUP 0 ATOMS=(3 1 2 3) LABEL=Ph\n");
}

TEST(MolWriteV3000, LongAtomListsWrapAndReadBack) {
  model::SubstanceGroup g;
  g.kind = model::SubstanceGroupKind::Tag::Data;
  // Forty atoms make an ATOMS entry of 121 characters: 9 for "ATOMS=(40", 18 for the numbers 1 to
  // 9, 93 for 10 to 40, and the closing bracket. It cannot fit on one line even when it starts on
  // a new one.
  for (std::uint64_t i = 0; i < 40; ++i) g.atoms.push_back(AtomId{i});
  auto text = mol_write_detail::write_v3000_sgroup_lines(1, g, {}, std::nullopt);
  ASSERT_TRUE(text);
  const auto lines = lines_of(*text);
  ASSERT_EQ(lines.size(), 3u);
  // The writer first moves the long entry to a line of its own, leaving just the group's head and
  // the trailing "-" that marks a continuation. It then cuts the entry itself, filling that line
  // to 79 characters.
  EXPECT_EQ(lines[0], "M  V30 1 DAT 0 -");
  EXPECT_TRUE(lines[1].starts_with("M  V30 ATOMS=(40 1 2 3")) << lines[1];
  EXPECT_EQ(lines[1].size(), 79u);
  EXPECT_TRUE(lines[2].starts_with("M  V30 ")) << lines[2];
}

TEST(MolWriteV3000, StereoGroupNamesKeepStoredIdsAndFillTheRest) {
  Fixture f = from_smiles("C[C@H](O)[C@@H](N)[C@H](F)Cl");
  // Three groups on the centres at rows 1, 3 and 5, which are atoms 2, 4 and 6 in the file. The
  // first Or group has a stored id and the second has none, so the writer must choose a number
  // that does not collide.
  std::vector<model::StereoGroup> groups(3);
  groups[0].kind = model::StereoGroupKind::Or;
  groups[0].write_id = 2;
  groups[0].atoms = {AtomId{1}};
  groups[1].kind = model::StereoGroupKind::Or;
  groups[1].atoms = {AtomId{3}};
  groups[2].kind = model::StereoGroupKind::And;
  groups[2].atoms = {AtomId{5}};
  EXPECT_TRUE(f.topology.set_stereo_groups(groups));
  const std::string text = write(f, no_coordinates());  // V2000 asked: the groups need V3000
  EXPECT_NE(text.find(" V3000\n"), std::string::npos);
  EXPECT_NE(text.find("M  V30 MDLV30/STEREL2 ATOMS=(1 2)\n"), std::string::npos) << text;
  // Id 2 is taken by the other Or group, so this one gets 1. And groups are numbered apart from Or
  // groups, which is why STERAC1 and STEREL1 can stand in the same block.
  EXPECT_NE(text.find("M  V30 MDLV30/STEREL1 ATOMS=(1 4)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("M  V30 MDLV30/STERAC1 ATOMS=(1 6)\n"), std::string::npos) << text;
  groups[1].write_id = 2;  // a repeated id is replaced by a free one
  // `groups` is the test's own vector, so the edited list has to be set on the topology again
  // before it can be written. The first group keeps 2 and the second, now asking for 2 as well,
  // gets 1.
  EXPECT_TRUE(f.topology.set_stereo_groups(groups));
  EXPECT_NE(write(f, no_coordinates()).find("MDLV30/STEREL1 ATOMS=(1 4)"), std::string::npos);
}

TEST(MolWriteLayout, FallsBackToV3000WhenV2000CannotHoldTheMolecule) {
  struct Case {
    std::string_view what;
    std::function<void(Fixture&)> edit;
    bool v3000;
  };
  // Moves the first atom's x to a chosen value. A V2000 coordinate has ten columns with four
  // decimals, so 99999.9999 and -9999.9999 just fill it, and 100000.0000 needs eleven.
  const auto with_x = [](double x) {
    return [x](Fixture& f) {
      // The conformer is given a row for each atom, since the writer refuses one whose row count
      // differs from the atom count.
      f.coordinates.conformers_3d.push_back(solid(0, f.topology.atom_count()));
      f.coordinates.conformers_3d[0].coords[0].x = x;
    };
  };
  // The two values that round show that the width must be judged on the rounded text: -9999.99996
  // is above -10000 as a number but prints as -10000.0000, eleven characters. NaN keeps V2000,
  // while infinity goes to V3000.
  const std::vector<Case> cases = {
      {"plain", [](Fixture&) {}, false},
      {"x 99999.9999", with_x(99999.9999), false},
      {"x -9999.9999", with_x(-9999.9999), false},
      {"x 100000", with_x(100000.0), true},
      {"x -10000", with_x(-10000.0), true},
      {"x rounds to -10000.0000", with_x(-9999.99996), true},
      {"x rounds to 100000.0000", with_x(99999.99996), true},
      {"x NaN", with_x(std::numeric_limits<double>::quiet_NaN()), false},
      {"x infinite", with_x(std::numeric_limits<double>::infinity()), true},
      {"dative bond",
       [](Fixture& f) { f.topology.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Dative; },
       true},
      {"stereo group",
       [](Fixture& f) {
         model::StereoGroup g;
         // A single atom is enough: the presence of a stereo group, whatever it holds, is what
         // sends the block to V3000.
         g.atoms = {AtomId{0}};
         test_support::add_stereo_group(f.topology, g);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new molecule for each case, so that one edit cannot push a later case into V3000.
    Fixture f = from_smiles("CCO");
    c.edit(f);
    const std::string text = write(f);
    EXPECT_EQ(text.find(" V3000\n") != std::string::npos, c.v3000);
  }
  // 999 is the most that a three-column count can hold. A chain of 999 carbons has 998 bonds, and
  // the two counts stand side by side with no blank: "999998".
  Fixture big = from_smiles(std::string(999, 'C'));
  EXPECT_NE(write(big, no_coordinates()).find("999998  0  0  0  0  0  0  0  0999 V2000"), std::string::npos);
  Fixture bigger = from_smiles(std::string(1000, 'C'));
  // One carbon more gives 1000 atoms and 999 bonds. The atom count alone no longer fits, so the
  // whole block changes layout.
  EXPECT_NE(write(bigger, no_coordinates()).find("M  V30 COUNTS 1000 999 0 0 0\n"), std::string::npos);
}

TEST(MolWriteCoordinates, ConformerSelectionTable) {
  using K = MolCoordinateSelection;
  struct Case {
    std::string_view what;
    std::size_t two_d;
    std::size_t three_d;
    std::optional<MolCoordinateSelection> selection;
    bool force_2d;
    std::string expected;  // "2D id", "3D id", "none", or the error message
  };
  // Without a selection there must be at most one conformer over both dimensions: none gives no
  // coordinates, one is taken, and more are refused. force_2d narrows the pool to the layouts,
  // which is why two layouts beside three conformers are reported as "2 2D layouts and 0 3D
  // conformers". A selection by id goes ahead of both rules.
  const std::vector<Case> cases = {
      {"auto, none", 0, 0, std::nullopt, false, "none"},
      {"auto, one 3D", 0, 1, std::nullopt, false, "3D 10"},
      {"auto, one 2D", 1, 0, K::automatic(), false, "2D 0"},
      {"auto, one of each", 1, 1, std::nullopt, false,
       "MOL/SDF coordinate selection is ambiguous: 1 2D layouts and 1 3D conformers"},
      {"auto, two 3D", 0, 2, std::nullopt, false,
       "MOL/SDF coordinate selection is ambiguous: 0 2D layouts and 2 3D conformers"},
      {"force 2D, only 3D", 0, 2, std::nullopt, true, "MOL/SDF selected TwoD coordinate ID 0 is missing"},
      {"force 2D, one 2D", 1, 3, std::nullopt, true, "2D 0"},
      {"force 2D, two 2D", 2, 3, std::nullopt, true,
       "MOL/SDF coordinate selection is ambiguous: 2 2D layouts and 0 3D conformers"},
      {"2D by id", 2, 0, K::two_d(1), false, "2D 1"},
      {"2D id 7 absent, 3D id 7 present", 1, 0, K::two_d(7), false, "MOL/SDF selected TwoD coordinate ID 7 is missing"},
      {"3D by id wins over force_2d", 1, 2, K::three_d(11), true, "3D 11"},
      {"3D id absent", 0, 1, K::three_d(3), false, "MOL/SDF selected ThreeD coordinate ID 3 is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f = from_smiles("CC");
    for (std::size_t i = 0; i < c.two_d; ++i) f.coordinates.conformers_2d.push_back(flat(i, 2));
    // Layout ids start at 0 and conformer ids at 10, so the id in the result shows from which list
    // the choice came; 3D 11 is the second conformer.
    for (std::size_t i = 0; i < c.three_d; ++i) f.coordinates.conformers_3d.push_back(solid(10 + i, 2));
    // Adds a conformer that has the requested id in the other dimension. The case must still fail,
    // which shows that an id is looked up within the selected dimension only.
    if (c.what.starts_with("2D id 7")) f.coordinates.conformers_3d.push_back(solid(7, 2));
    MolBlockWriteParams params;
    params.coordinate_selection = c.selection;
    params.force_2d = c.force_2d;
    // The source borrows the fixture's blocks and points at its properties, so the fixture has to
    // outlive it. Calling the preparation step directly shows the chosen dimension and id without
    // reading them back out of written text.
    const MolBlockSource source{
        borrow_block(f.topology), borrow_block(f.coordinates), std::nullopt, std::nullopt, &f.props, nullptr, nullptr};
    auto prepared = prepare_mol_block(source, true, true, coordinate_request_from_params(params), nullptr);
    std::string got;
    if (!prepared) {
      got = prepared.error().message();
    } else if (!prepared->coordinate_dimension) {
      // No dimension means that no conformer was chosen, which is a valid outcome and not an
      // error. The points have to be absent with it.
      got = "none";
      EXPECT_FALSE(prepared->points);
    } else {
      got = std::string(*prepared->coordinate_dimension == types::CoordinateDimension::TwoD ? "2D " : "3D ") +
            std::to_string(prepared->conformer_id);
      // A layout stores just x and y, and preparation turns it into three-dimensional points,
      // where z must be exactly zero.
      for (const auto& q : *prepared->points) {
        if (*prepared->coordinate_dimension == types::CoordinateDimension::TwoD) {
          EXPECT_EQ(q.z, 0.0);
        }
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(MolWritePreparation, AromaticBondsAreRecordedBeforeTheKekuleForm) {
  Fixture f = from_smiles("c1ccccc1");
  const MolBlockSource source{
      borrow_block(f.topology), borrow_block(f.coordinates), std::nullopt, std::nullopt, &f.props, nullptr, nullptr};
  auto prepared = prepare_mol_block(source, true, true, CoordinateRequest{}, nullptr);
  ASSERT_TRUE(prepared) << prepared.error().message();
  // The ids are those of the source, where all six ring bonds are aromatic. The prepared topology
  // no longer shows this, so a caller that needs to know must use this record.
  EXPECT_EQ(prepared->aromatic_source_bonds, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  int doubles = 0;
  // Each comparison adds 0 or 1. A Kekule form of benzene alternates its six bonds, so three of
  // them are double.
  for (const model::Bond& b : prepared->topology->bonds()) doubles += b.order == types::BondOrder::Double;
  EXPECT_EQ(doubles, 3);
  EXPECT_TRUE(f.topology.bond(BondId{0}).is_aromatic);  // the source is untouched
}

TEST(MolWriteErrors, MessagesOfTheWriter) {
  // The valid range is 0 to 118, with 0 as the dummy atom. value_or turns an unexpected error into
  // a plain mismatch, so the remaining checks still run.
  EXPECT_EQ(element_symbol(0).value_or(""), "*");
  EXPECT_EQ(element_symbol(6).value_or(""), "C");
  EXPECT_EQ(element_symbol(118).value_or(""), "Og");
  ASSERT_FALSE(element_symbol(119));
  EXPECT_EQ(element_symbol(119).error().message(), "MolBlock writing failed: Atomic number not found");
  Fixture f = from_smiles("CC");
  // One row for a molecule of two atoms. The id 5 is unlike any count here, so the message shows
  // that it names the conformer and not its position.
  f.coordinates.conformers_2d.push_back(flat(5, 1));
  auto bad = molecule_to_mol_block(f.view(), {}, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "2D conformer 5 has 1 coordinate rows, expected 2");
  Fixture chiral = from_smiles("CC");
  // The flag is stored as a signed number, but the writer needs an unsigned one, so -1 is refused
  // rather than wrapped to a huge value.
  ASSERT_TRUE(chiral.props.insert(PropertyText(model::keys::k_mol_file_chiral_flag), PropertyValue::of_int(-1)));
  auto flag = molecule_to_mol_block(chiral.view(), no_coordinates(), nullptr);
  ASSERT_FALSE(flag);
  // Said in words, with the reading's own error as the cause.
  EXPECT_EQ(flag.error().message(),
            "the property _MolFileChiralFlag of the molecule cannot be written: it holds -1, a negative number");
  // Walks down the chain of errors: the writer's error wraps a detached one, which in turn keeps
  // the failed number conversion as its source. Each pointer is asserted before the next step
  // follows it.
  const auto* detached = flag.error().get_if<MolWriteError::Detached>();
  ASSERT_NE(detached, nullptr);
  const auto* number = detached->inner.get_if<errors::DetachedMolWriteError::PropertyUnsignedNumber>();
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->source->message(), "signed value -1 causes negative_overflow converting to unsigned int");
}

TEST(MolWriteSdf, DataItemsAndTheRecordEnd) {
  Fixture f = from_smiles("CCO");
  auto plain = molecule_to_sdf(f.view(), no_coordinates(), nullptr);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->ends_with("M  END\n$$$$\n"));
  // A blank line ends a data item and a "$$$$" line ends the record, so a value holding either
  // cannot be written and read back. "crlf" and "cr line" have a line of just '\r', which counts
  // as blank, and "leading break" starts with a blank line. In "two\nlines" it is the name that
  // breaks.
  f.fields = {{"MW", "46.07"},          {"two\nlines", "x"},    {"multi", "a\nb"},
              {"gap", "a\n\nb"},        {"crlf", "a\r\n\r\nb"}, {"cr line", "a\n\r\nb"},
              {"leading break", "\nb"}, {"end", "a\n$$$$"},     {"empty", ""}};
  std::vector<std::string> skipped;
  const std::string text = append_sd_data_items("M  END\n", f.fields, &skipped);
  // An item is its header, its value and one blank line. The empty value still gets a line of its
  // own, so two newlines follow its header line before the record ends. The items that are kept
  // stay in their order.
  EXPECT_EQ(text, "M  END\n>  <MW>  \n46.07\n\n>  <multi>  \na\nb\n\n>  <empty>  \n\n\n$$$$\n");
  // Skipped items are reported by name, in order, so a caller can tell the user what was left out.
  // The rest of the record is written all the same.
  EXPECT_EQ(skipped, (std::vector<std::string>{"two\nlines", "gap", "crlf", "cr line", "leading break", "end"}));
  // What is written reads back as it was.
  auto sd = molecule_to_sdf(f.view(), no_coordinates(), nullptr);
  ASSERT_TRUE(sd);
  auto read = parse_sdf_record(*sd, SdfReadParams{});
  ASSERT_TRUE(read) << read.error().message();
  // The full writer leaves out the same six items, so three come back. The multi-line value
  // regains its break, and the empty one returns as present and empty rather than missing.
  EXPECT_EQ(read->data_fields, (std::vector<model::SdfDataField>{{"MW", "46.07"}, {"multi", "a\nb"}, {"empty", ""}}));
}

TEST(MolWriteSdf, TwoDimensionalRecordRefusesAThreeDimensionalSelection) {
  Fixture f = from_smiles("CC");
  f.coordinates.conformers_3d.push_back(solid(4, 2));
  MolBlockWriteParams p;
  // Conformer 4 does exist, so the refusal comes from asking a 2D record for a 3D conformer and
  // not from a missing id.
  p.coordinate_selection = MolCoordinateSelection::three_d(4);
  auto r = molecule_to_sdf_2d(f.view(), p, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "MOL/SDF coordinate selection conflicts with the requested output dimension");
}

TEST(MolWriteSGroups, V2000LinesOfSeveralGroups) {
  // Nine groups, because a type line holds eight entries: the ninth goes to a second line. The
  // group numbers written are the position plus 1.
  std::vector<model::SubstanceGroup> groups(9);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i].id = SubstanceGroupId{i};
    groups[i].kind = i == 0 ? model::SubstanceGroupKind::Tag::Superatom : model::SubstanceGroupKind::Tag::Data;
  }
  groups[1].expansion_state = PropertyText("E");
  groups[4].expansion_state = PropertyText("E");
  // Sixteen atoms are one more than an atom list line holds, so the list splits into 15 and 1,
  // each line repeating the group number and giving its own count.
  for (std::uint64_t a = 0; a < 16; ++a) groups[0].atoms.push_back(AtomId{a});
  auto text = mol_write_detail::write_v2000_sgroup_lines(groups);
  ASSERT_TRUE(text);
  const auto lines = lines_of(*text);
  EXPECT_EQ(lines[0], "M  STY  8   1 SUP   2 DAT   3 DAT   4 DAT   5 DAT   6 DAT   7 DAT   8 DAT");
  EXPECT_EQ(lines[1], "M  STY  1   9 DAT");
  // The groups at positions 1 and 4 share one line for the expanded state: a count of 2, then the
  // numbers 2 and 5.
  EXPECT_EQ(lines[2], "M  SDS EXP  2   2   5");
  EXPECT_TRUE(lines[3].starts_with("M  SAL   1 15   1   2")) << lines[3];
  EXPECT_EQ(lines[4], "M  SAL   1  1  16");
  // Changes one group of a set that has just been written without error, so the failure must come
  // from this value. The message counts groups from 1, hence SGroup 3 for position 2.
  groups[2].bracket_style = model::SGroupBracketStyle::Tag::None;
  auto bad = mol_write_detail::write_v2000_sgroup_lines(groups);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "unsupported detached substance-group state: Invalid BRKTYP value PropertyText([]) for SGroup 3");
}

// A "PARENT" property names a group by the number it was read with; the writer numbers groups by
// position, so the link is written in those numbers. One naming no group is left out with a note,
// and an empty label writes no "M  SMT" line, which alone would be too short to read.
TEST(MolWriteSGroups, ParentsAndLabelsAreWrittenAsTheReadersReadThem) {
  std::vector<model::SubstanceGroup> groups(3);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i].id = SubstanceGroupId{i};
    groups[i].kind = model::SubstanceGroupKind::Tag::Superatom;
    groups[i].atoms = {AtomId{i}};
  }
  ASSERT_TRUE(groups[0].props.insert(PropertyText("index"), model::PropertyValue::of_uint(7)));
  // The number 7 matches the "index" of the first group, not a position, and becomes parent 1 in
  // the written line. The third group's 9 matches no index and ends up in the notes.
  ASSERT_TRUE(groups[1].props.insert(PropertyText("PARENT"), model::PropertyValue::of_uint(7)));
  ASSERT_TRUE(groups[2].props.insert(PropertyText("PARENT"), model::PropertyValue::of_uint(9)));
  groups[2].label = PropertyText("");
  mol_write_detail::WriteNotes notes;
  auto text = mol_write_detail::write_v2000_sgroup_lines(groups, &notes);
  ASSERT_TRUE(text) << text.error().message();
  // The fields are the count of pairs, the child and its parent: group 2 belongs to group 1.
  EXPECT_NE(text->find("M  SPL  1   2   1\n"), std::string::npos) << *text;
  EXPECT_EQ(text->find("M  SMT"), std::string::npos) << *text;
  EXPECT_EQ(notes, (mol_write_detail::WriteNotes{
                       "substance group 3 names parent 9, which the molecule does not have; the link is not written"}));
  // A group that is its own ancestor is refused, as the readers refuse it.
  groups[0].parent = SubstanceGroupId{1};
  // The two links close a loop, 1 to 2 and back to 1. These are the typed `parent` fields, unlike
  // the "PARENT" properties used above.
  groups[1].parent = SubstanceGroupId{0};
  auto cycle = mol_write_detail::write_v2000_sgroup_lines(groups, &notes);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().message(),
            "unsupported detached substance-group state: substance group 1 is its own ancestor");
}

TEST(MolWriteSGroups, V2000DataValuesAreCutIntoChunks) {
  model::SubstanceGroup g;
  g.kind = model::SubstanceGroupKind::Tag::Data;
  g.data = model::SGroupData{};
  g.data->field_name = PropertyText("MP");
  g.data->query_type = PropertyText("Q");
  // A value is cut every 69 characters: 150 gives 69 + 69 + 12. Full pieces go on SCD lines and
  // the last one on an SED line, which is how a reader knows that the value is complete.
  g.data->values = {PropertyText(std::string(150, 'x'))};
  auto text = mol_write_detail::write_v2000_sgroup_lines(std::vector<model::SubstanceGroup>{g});
  ASSERT_TRUE(text);
  const auto lines = lines_of(*text);
  EXPECT_EQ(lines[1], "M  SDT   1 MP                             T                    Q ");
  // The field name and the parts after it are padded to fixed widths, so the blanks, the last one
  // included, are part of the layout and must be matched exactly.
  EXPECT_EQ(lines[2], "M  SCD   1 " + std::string(69, 'x'));
  EXPECT_EQ(lines[3], "M  SCD   1 " + std::string(69, 'x'));
  EXPECT_EQ(lines[4], "M  SED   1 " + std::string(12, 'x'));
  g.data->values = {PropertyText(std::string(201, 'x'))};
  // 201 characters are refused outright rather than shortened, so no part of a long value is lost
  // unnoticed.
  EXPECT_FALSE(mol_write_detail::write_v2000_sgroup_lines(std::vector<model::SubstanceGroup>{g}));
}

TEST(MolWriteLines, AtomLineOfCarbonAtTheOrigin) {
  model::Atom carbon{AtomId{0}, types::Element::from_atomic_number(6).value(), {}};
  // The symbol is set to the right of its three columns here. In a whole block it stands to the
  // left, so the caller must pass it already padded, as "C  ".
  auto line = mol_write_detail::format_v2000_atom_line(carbon, {}, "C", 0, 0);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "    0.0000    0.0000    0.0000   C 0  0  0  0  0  0  0  0  0  0  0  0");
  // Three coordinates of 10, a blank, the symbol of 3, one field of 2 and eleven of 3 make 30 + 1
  // + 3 + 2 + 33 = 69.
  EXPECT_EQ(line->size(), 69u);
}

// Substance groups and enhanced stereo groups survive both layouts: the record read back writes the
// same block again.
TEST(MolWriteRoundTrip, SubstanceAndStereoGroupsInBothLayouts) {
  Fixture f = from_smiles("CC(=O)OC[C@H](N)[C@@H](F)CCCC");
  model::SubstanceGroup sup;
  sup.id = SubstanceGroupId{0};
  sup.kind = model::SubstanceGroupKind::Tag::Superatom;
  sup.atoms = {AtomId{0}, AtomId{1}, AtomId{2}, AtomId{3}};
  // Bonds are numbered as the SMILES is read, so bond 3 joins O3 to C4. It is the one bond that
  // leaves the group of atoms 0 to 3.
  sup.bonds = {BondId{3}};
  sup.label = PropertyText("OAc");
  model::SubstanceGroup dat;
  dat.id = SubstanceGroupId{1};
  dat.kind = model::SubstanceGroupKind::Tag::Data;
  dat.atoms = {AtomId{6}};
  dat.data = model::SGroupData{};
  dat.data->field_name = PropertyText("pKa");
  // A second value that contains quotes, because V3000 puts strings in quotes itself and has to
  // protect those inside them for the value to read back.
  dat.data->values = {PropertyText("9.5"), PropertyText("say \"x\"")};
  model::SubstanceGroup sru;
  sru.id = SubstanceGroupId{2};
  sru.kind = model::SubstanceGroupKind::Tag::StructuralRepeatUnit;
  sru.atoms = {AtomId{10}, AtomId{11}};
  // The bonds on either side of the repeat unit: bond 9 joins atoms 9 and 10, and bond 11 joins 11
  // and 12. Bond 10 lies between the unit's own two atoms and is not listed.
  sru.bonds = {BondId{9}, BondId{11}};
  sru.subtype = PropertyText("ALT");
  sru.connection = model::SGroupConnection::Tag::HeadToTail;
  sru.display = model::SGroupDisplay{};
  sru.display->brackets = {model::SGroupBracket{{{{1.0, 2.0, 0.0}, {1.0, -2.0, 0.0}, {0, 0, 0}}}}};
  sru.label = PropertyText("n");
  // Copies the data group and then replaces its id, atoms, values and parent; the field name is
  // kept. The parent id 1 is that of the group it was copied from.
  model::SubstanceGroup child = dat;
  child.id = SubstanceGroupId{3};
  child.atoms = {AtomId{8}};
  child.data->values = {PropertyText("child")};
  child.parent = SubstanceGroupId{1};
  auto set = f.topology.set_substance_groups({sup, dat, sru, child});
  ASSERT_TRUE(set) << set.error().message();

  for (SdfFormat format : {SdfFormat::V2000, SdfFormat::V3000}) {
    SCOPED_TRACE(format == SdfFormat::V2000 ? "V2000" : "V3000");
    MolBlockWriteParams p = no_coordinates();
    p.format = format;
    auto first = molecule_to_sdf(f.view(), p, nullptr);
    ASSERT_TRUE(first) << first.error().message();
    SdfReadParams raw;
    // Sanitizing and hydrogen removal are both off, so that the topology has the rows and groups
    // the text gives, and a difference in the second write comes from writing or reading alone.
    raw.sanitize = false;
    raw.remove_hydrogens = false;
    auto read = parse_sdf_record(*first, raw);
    ASSERT_TRUE(read) << read.error().message() << "\n" << *first;
    const auto* back = std::get_if<ConcreteMolBlock>(&read->graph);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->topology.substance_groups().size(), 4u) << *first;
    EXPECT_EQ(back->topology.substance_groups()[3].parent, SubstanceGroupId{1});
    // Borrows from `back`, which points into the record just read, so `read` has to stay alive
    // until the second write is done.
    const core::MoleculeRef again{
        .topology = back->topology, .properties = back->properties.props, .coordinates = back->coordinates};
    MolBlockWriteParams q = p;
    q.kekulize = false;
    auto second = molecule_to_sdf(again, q, nullptr);
    ASSERT_TRUE(second) << second.error().message();
    // Picks out the lines that describe groups in either layout, so that the comparison leaves out
    // the header and the atom and bond tables. The last test catches V3000 group entries that were
    // moved to a continuation line.
    const auto group_lines = [](const std::string& text) {
      std::string out;
      for (const std::string& l : lines_of(text)) {
        if (l.starts_with("M  S") || l.find("SUP") != std::string::npos || l.find("DAT") != std::string::npos ||
            l.find("SRU") != std::string::npos || l.find("FIELD") != std::string::npos ||
            l.starts_with("M  V30 ATOMS")) {
          out += l + "\n";
        }
      }
      return out;
    };
    EXPECT_EQ(group_lines(*second), group_lines(*first)) << *first << "\n----\n" << *second;
    // Without coordinates there are no wedges, so the centres come back unspecified.
    EXPECT_EQ(test::canonical_of_record(*read), test::canonical_of_smiles("CC(=O)OCC(N)C(F)CCCC"));
  }
}

TEST(MolWriteRoundTrip, StereoGroupsAreWrittenAsCollections) {
  Fixture s = from_smiles("C[C@H](O)[C@@H](N)CC");
  model::StereoGroup g;
  g.kind = model::StereoGroupKind::And;
  // The stored id 4 must appear in the name as it is, although 1 is free. A V2000 block has no
  // collections, so the default request ends up as V3000 here.
  g.write_id = 4;
  g.atoms = {AtomId{1}, AtomId{3}};
  EXPECT_TRUE(s.topology.set_stereo_groups({g}));
  auto text = molecule_to_sdf(s.view(), no_coordinates(), nullptr);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("M  V30 BEGIN COLLECTION\nM  V30 MDLV30/STERAC4 ATOMS=(2 2 4)\nM  V30 END COLLECTION\n"),
            std::string::npos)
      << *text;
}

TEST(MolWriteRoundTrip, LoneRadicalAtomsKeepTheirElectrons) {
  // Atoms with no bonds and, apart from the methyl, no hydrogens. Nothing around them implies how
  // many electrons are unpaired, so the block itself has to carry it or the canonical SMILES would
  // change.
  for (std::string_view smiles : {"[Na]", "[C]", "[O]", "[N].[CH3]", "[Cu]"}) {
    for (SdfFormat format : {SdfFormat::V2000, SdfFormat::V3000}) {
      SCOPED_TRACE(std::string(smiles) + (format == SdfFormat::V2000 ? " V2000" : " V3000"));
      MolBlockWriteParams p = no_coordinates();
      p.format = format;
      // The temporary fixture lives until the end of this full expression, which is long enough
      // for the view to be written. The view must not be kept beyond it.
      auto text = molecule_to_sdf(from_smiles(smiles).view(), p, nullptr);
      ASSERT_TRUE(text);
      EXPECT_EQ(test::canonical_of_sdf(*text), test::canonical_of_smiles(smiles)) << *text;
    }
  }
}

TEST(MolWriteRoundTrip, PxaValuesAndLoneRadicals) {
  Fixture f = from_smiles("[CH3].C");
  ASSERT_TRUE(f.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
                  .insert(PropertyText(model::keys::k_mol_file_pxa), PropertyValue::of_string(PropertyText("abc"))));
  auto text = molecule_to_sdf(f.view(), no_coordinates(), nullptr);
  ASSERT_TRUE(text);
  // The value is free text after the atom number, so it is written and read back unchanged,
  // without being taken as a number.
  EXPECT_NE(text->find("M  PXA   2 abc\n"), std::string::npos);
  SdfReadParams raw;
  raw.sanitize = false;
  raw.remove_hydrogens = false;
  auto read = parse_sdf_record(*text, raw);
  ASSERT_TRUE(read);
  const auto& back = std::get<ConcreteMolBlock>(read->graph);
  const PropertyValue* pxa = back.topology.atom(AtomId{1}).properties.props.get(model::keys::k_mol_file_pxa);
  ASSERT_NE(pxa, nullptr);
  EXPECT_EQ(pxa->as_string()->view(), "abc");
  // Checked on the raw read, so the count comes from what the block states and not from a later
  // sanitizing step.
  EXPECT_EQ(back.topology.atom(AtomId{0}).properties.radical_electrons, 1);
}

// Real 3D records: written again and read back, each keeps its title, its data items, its
// structure and its coordinates to the written precision, in both layouts.
TEST(MolWriteRoundTrip, FreeSolvRecordsKeepCoordinatesDataAndStructure) {
  const auto compounds = test_support::freesolv_compounds(test_support::source_dir());
  // The records are kept outside the source tree's own files, so the test is skipped when they are
  // absent.
  QM_SKIP_WITHOUT_SHARED_DATA(compounds.empty(), "../shared/data/freesolv is not there");
  for (const test_support::FreeSolvCompound& c : compounds) {
    SCOPED_TRACE(c.id);
    // Binary mode keeps the line endings as they are in the file, so the reader gets the same
    // bytes on each platform.
    std::ifstream in(c.sdf, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto record = parse_sdf_record(text.str(), SdfReadParams{});
    ASSERT_TRUE(record) << record.error().message();
    const auto& mol = std::get<ConcreteMolBlock>(record->graph);
    // The view borrows the topology, title and data items from `record`, and passes the rings it
    // already found, or null when it has none.
    const core::MoleculeRef view{.topology = mol.topology,
                                 .properties = mol.properties.props,
                                 .rings = record->derived.rings ? &*record->derived.rings : nullptr,
                                 .coordinates = mol.coordinates,
                                 .name = record->title(),
                                 .sdf_data_fields = record->data_fields};
    // Pairs each layout with the decimals it writes when no precision is asked for: four in V2000
    // and six in V3000.
    for (const auto& [format, decimals] : {std::pair{SdfFormat::V2000, 4}, std::pair{SdfFormat::V3000, 6}}) {
      SCOPED_TRACE(decimals);
      MolBlockWriteParams params;
      params.format = format;
      auto written = molecule_to_sdf(view, params, nullptr);
      ASSERT_TRUE(written) << written.error().message();
      auto back = parse_sdf_record(*written, SdfReadParams{});
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(back->title(), record->title());
      EXPECT_EQ(back->data_fields, record->data_fields);
      EXPECT_EQ(test::canonical_of_record(*back), test::canonical_of_record(*record));
      const auto& again = std::get<ConcreteMolBlock>(back->graph);
      ASSERT_EQ(again.coordinates.conformers_3d.size(), 1u);
      EXPECT_TRUE(again.coordinates.conformers_3d[0].is_3d);
      const auto& before = mol.coordinates.conformers_3d.at(0).coords;
      const auto& after = again.coordinates.conformers_3d[0].coords;
      ASSERT_EQ(after.size(), before.size());
      // Rounding moves a value by at most half a unit in the last decimal, so the bound is 0.00005
      // for V2000 and 0.0000005 for V3000. The tiny extra term allows for floating-point error in
      // the comparison itself.
      const double tolerance = 0.5 * std::pow(10.0, -decimals) + 1e-12;
      for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i].x, before[i].x, tolerance);
        EXPECT_NEAR(after[i].y, before[i].y, tolerance);
        EXPECT_NEAR(after[i].z, before[i].z, tolerance);
      }
      // Stops at the first record with any failure, including the non-fatal ones above, so that
      // one fault does not repeat itself for hundreds of atoms and the trace names the record that
      // showed it first.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Query records read from Mol blocks are written back with their atom lists, "A" and "Q" atoms,
// query bond types and ring topology, in both layouts.
TEST(MolWriteQueries, QueryRecordsKeepTheirMolFileQueries) {
  // Atom 2 is a list whose elements are on the ALS line. Bond types 5 and 8 are the query types
  // "single or double" and "any", and the 1 at the end of the second bond line asks for a ring
  // bond.
  const std::string block =
      test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1.5, 0, 0, "L"), test::atom_line(3, 0, 0, "A"),
                       test::atom_line(4.5, 0, 0, "Q"), test::atom_line(6, 0, 0, "C")},
                      {test::bond_line(1, 2, 5), std::string("  2  3  1  0  0  1  0"), test::bond_line(3, 4, 8),
                       test::bond_line(4, 5, 1)},
                      {"M  ALS   2  2 F N   O   "});
  SdfReadParams raw;
  raw.sanitize = false;
  raw.remove_hydrogens = false;
  auto read = parse_sdf_record(block + "$$$$\n", raw);
  ASSERT_TRUE(read) << read.error().message();
  const auto* query = std::get_if<QueryMolBlock>(&read->graph);
  // The query features make the reader choose the query form of the record, so the other
  // alternative of the variant would be a failure here.
  ASSERT_NE(query, nullptr);
  auto graph = std::make_shared<const model::QueryGraph>(query->graph);
  // The dimension is passed in beside the graph. The source is then used for both layouts, so the
  // two texts describe the same molecule.
  auto source = query_graph_write_source(graph, query->name, nullptr, types::CoordinateDimension::TwoD);
  ASSERT_TRUE(source) << source.error().message();
  MolBlockWriteParams params;
  // A query bond type such as 5 or 8 has no single bond order to settle on, so the bonds are
  // written as they were read.
  params.kekulize = false;
  auto v2000 = write_mol_block(*source, coordinate_request_from_params(params), params, nullptr);
  ASSERT_TRUE(v2000) << v2000.error().message();
  const auto lines = lines_of(*v2000);
  // Five atoms take the indices 4 to 8 and the bonds follow from 9, so index 5 is the list atom
  // and index 10 the ring bond.
  EXPECT_EQ(lines[5].substr(31, 3), "L  ");
  EXPECT_EQ(lines[6].substr(31, 3), "A  ");
  EXPECT_EQ(lines[7].substr(31, 3), "Q  ");
  EXPECT_EQ(lines[9], "  1  2  5  0");
  EXPECT_EQ(lines[10], "  2  3  1  0  0  1");
  EXPECT_EQ(lines[11], "  3  4  8  0");
  EXPECT_NE(v2000->find("M  ALS   2  2 F N   O   \n"), std::string::npos) << *v2000;
  params.format = SdfFormat::V3000;
  auto v3000 = write_mol_block(*source, coordinate_request_from_params(params), params, nullptr);
  ASSERT_TRUE(v3000) << v3000.error().message();
  // V3000 puts the list where the symbol would be, so no separate list line is needed, and the
  // ring condition becomes a key on the bond line.
  EXPECT_NE(v3000->find("M  V30 2 [N,O] 1.500000"), std::string::npos) << *v3000;
  EXPECT_NE(v3000->find("M  V30 3 A 3.000000"), std::string::npos);
  EXPECT_NE(v3000->find("M  V30 4 Q 4.500000"), std::string::npos);
  EXPECT_NE(v3000->find("M  V30 2 1 2 3 TOPO=1\n"), std::string::npos) << *v3000;
  EXPECT_NE(v3000->find("M  V30 1 5 1 2\n"), std::string::npos);
  // Both texts read back as query records that write the same block again.
  for (const std::string* text : {&*v2000, &*v3000}) {
    auto again = parse_sdf_record(*text + "$$$$\n", raw);
    ASSERT_TRUE(again) << again.error().message() << *text;
    const auto* q = std::get_if<QueryMolBlock>(&again->graph);
    ASSERT_NE(q, nullptr);
    auto src = query_graph_write_source(std::make_shared<const model::QueryGraph>(q->graph), q->name, nullptr,
                                        types::CoordinateDimension::TwoD);
    ASSERT_TRUE(src) << src.error().message();
    // The pointer shows which of the two texts this round is on, and the rewrite has to use the
    // same layout for the full comparison below to mean anything.
    params.format = text == &*v2000 ? SdfFormat::V2000 : SdfFormat::V3000;
    auto rewritten = write_mol_block(*src, coordinate_request_from_params(params), params, nullptr);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, *text);
  }
}

// A query atom that only SMARTS can say is written as its SMARTS token on a "V  " line, rather than
// as a wider query.
TEST(MolWriteQueries, QueryAtomsWithoutAMolFileFormGoOnValueLines) {
  Fixture f = from_smiles("CC");
  model::QueryGraph graph;
  // Builds the query by hand from ethane, first giving each atom a condition that a Mol file can
  // express, so that the one changed later is the only one without such a form.
  for (const model::Atom& a : f.topology.atoms()) {
    graph.atoms.push_back(model::QueryAtom{.id = a.id,
                                           .identity = model::AtomIdentity::element(a.element),
                                           .properties = a.properties,
                                           .predicate = model::AtomPredicate::AtomicNumber{6}});
  }
  for (const model::Bond& b : f.topology.bonds()) {
    graph.bonds.push_back(model::QueryBond{.bond = b, .predicate = model::BondPredicate::Order{b.order}});
  }
  // The adjacency is derived from the finished bond list, so it must be built after the last bond
  // is added. Changing a predicate afterwards leaves it valid.
  graph.adjacency = model::build_query_adjacency(graph.atoms.size(), graph.bonds);
  graph.atoms[1].predicate = model::AtomPredicate::InRing{};
  // Hides the file's own write() within this test. It returns the result itself, and gives the
  // source a shared copy of the graph, so that the source does not depend on the caller's object.
  const auto write = [](const model::QueryGraph& g) {
    auto source =
        query_graph_write_source(std::make_shared<const model::QueryGraph>(g), std::nullopt, nullptr, std::nullopt);
    EXPECT_TRUE(source) << source.error().message();
    return write_mol_block(*source, CoordinateRequest{CoordinateRequest::Kind::NoCoordinates}, {}, nullptr);
  };
  auto r = write(graph);
  ASSERT_TRUE(r) << r.error().message();
  // The line gives the atom number, from 1, and then the token, so "[R]" belongs to the second
  // atom. The first atom's element condition has a symbol and needs no such line.
  EXPECT_NE(r->find("\nV    2 [R]\n"), std::string::npos) << *r;
}

}  // namespace
}  // namespace quillmere::io

namespace quillmere::io {
namespace {

// What the raw reader makes of a written block: topology and properties as the text gives them.
ConcreteMolBlock read_raw(const std::string& text) {
  SdfReadParams raw;
  raw.sanitize = false;
  raw.remove_hydrogens = false;
  // A Mol block has no record end, so "$$$$" is added to make it a complete SD record for the
  // reader.
  auto read = parse_sdf_record(text + "$$$$\n", raw);
  EXPECT_TRUE(read) << (read ? "" : read.error().message()) << "\n" << text;
  if (!read) return {};
  const auto* block = std::get_if<ConcreteMolBlock>(&read->graph);
  EXPECT_NE(block, nullptr);
  // A query record fails the expectation above and gives an empty block, so no caller gets a null
  // pointer.
  return block ? *block : ConcreteMolBlock{};
}

void set_atom_prop(Fixture& f, std::uint64_t atom, std::string_view key, PropertyValue value) {
  test_support::edit_rows(f.topology, [&](model::TopologyEdit& edit) {
    // The value is moved into the store, so this edit is meant to run once. `atom` is a row
    // counted from 0, and the insert's result is dropped on purpose.
    std::ignore = edit.atoms()[atom].properties.props.insert(PropertyText(key), std::move(value));
  });
}

// Sets a valid one-atom group, with the bond that leaves it and a label, after `fill` has changed
// what a case is about. It returns void because ASSERT_TRUE needs that. The list replaces any
// groups that were there.
void add_group(Fixture& f, const std::function<void(model::SubstanceGroup&)>& fill) {
  model::SubstanceGroup g;
  g.id = SubstanceGroupId{0};
  g.kind = model::SubstanceGroupKind::Tag::Superatom;
  g.atoms = {AtomId{0}};
  g.bonds = {BondId{0}};
  g.label = PropertyText("Me");
  fill(g);
  ASSERT_TRUE(f.topology.set_substance_groups({g}));
}

// Every number the V2000 layout writes in a fixed field, at its widest value and one past it. A value
// that fits is written as V2000 and reads back as it was; one past the width is written as V3000,
// where it reads back whole, or is refused naming the field where V3000 has no place for it. None is
// ever written cut.
TEST(MolWriteLayout, NumbersPastTheirV2000ColumnsAreNeverCut) {
  // A case is an edit, the way to get the value back, and the text expected from it. Comparing
  // text lets one table serve integers, coordinates and error messages alike.
  struct Case {
    std::string_view what;
    std::string_view smiles;
    std::function<void(Fixture&)> edit;
    std::function<std::string(const std::string&)> read;  // the value as the reader gets it back
    std::string_view written;                             // its text, or the refusal
    bool fits;
  };
  const auto atom_map = [](std::uint32_t v) {
    // Captured by value, because the edit is stored in the table and runs long after this factory
    // has returned. The other factories do the same.
    return [v](Fixture& f) { f.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::atom_map) = v; };
  };
  const auto read_map = [](const std::string& text) {
    const ConcreteMolBlock b = read_raw(text);
    // A value lost on the way reads as 0, which no case expects, so a dropped field fails as
    // plainly as a cut one.
    return std::to_string(b.topology.atom(AtomId{0}).properties.atom_map.value_or(0));
  };
  const auto isotope = [](std::uint16_t v) {
    return [v](Fixture& f) { f.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::isotope) = v; };
  };
  const auto read_isotope = [](const std::string& text) {
    const ConcreteMolBlock b = read_raw(text);
    return std::to_string(b.topology.atom(AtomId{0}).properties.isotope.value_or(0));
  };
  // The minus sign takes a column of its own: -99 fills a three-column field and -100 needs four.
  const auto charge = [](std::int8_t v) {
    return [v](Fixture& f) { f.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::formal_charge) = v; };
  };
  const auto read_charge = [](const std::string& text) {
    const ConcreteMolBlock b = read_raw(text);
    return std::to_string(b.topology.atom(AtomId{0}).properties.formal_charge);
  };
  const auto chiral = [](std::uint32_t v) {
    return [v](Fixture& f) {
      std::ignore = f.props.insert(PropertyText("_MolFileChiralFlag"), PropertyValue::of_uint(v));
    };
  };
  const auto read_chiral = [](const std::string& text) {
    const ConcreteMolBlock b = read_raw(text);
    const PropertyValue* v = b.properties.props.get("_MolFileChiralFlag");
    // A missing property gives 0 and one that is no unsigned number gives "?", so the two kinds of
    // loss can be told apart in the failure text.
    auto n = v ? model::property_value_to_u32(*v) : Result<std::uint32_t, errors::UnsignedPropertyReadError>(0u);
    return n ? std::to_string(*n) : std::string("?");
  };
  const auto r_label = [](std::uint32_t v) {
    return [v](Fixture& f) { set_atom_prop(f, 0, "_MolFileRLabel", PropertyValue::of_uint(v)); };
  };
  // An R-group atom reads back as a query atom.
  const auto read_r_label = [](const std::string& text) {
    SdfReadParams raw;
    raw.sanitize = false;
    raw.remove_hydrogens = false;
    auto read = parse_sdf_record(text + "$$$$\n", raw);
    // Returns the reader's message as the value, so a block that cannot be read shows its reason
    // in the comparison.
    if (!read) return read.error().message();
    const auto* query = std::get_if<QueryMolBlock>(&read->graph);
    if (query == nullptr) return std::string("not a query");
    const PropertyValue* v = query->graph.atoms[0].properties.props.get("_MolFileRLabel");
    auto n = v ? model::property_value_to_u32(*v) : Result<std::uint32_t, errors::UnsignedPropertyReadError>(0u);
    return n ? std::to_string(*n) : std::string("?");
  };
  const auto reaction = [](std::string_view key, std::int32_t v) {
    // The key is captured as a string_view, which is sound here because the table passes string
    // literals.
    return [key, v](Fixture& f) { set_atom_prop(f, 0, key, PropertyValue::of_int(v)); };
  };
  const auto read_role = [](const std::string& text) {
    const ConcreteMolBlock b = read_raw(text);
    const PropertyValue* v = b.topology.atom(AtomId{0}).properties.props.get("molRxnRole");
    auto n = v ? model::property_value_to_i32(*v) : Result<std::int32_t, errors::SignedPropertyReadError>(0);
    return n ? std::to_string(*n) : std::string("?");
  };
  const auto group_field = [](bool label, std::uint32_t v) {
    return [label, v](Fixture& f) {
      // The conditional names one of the two members, and the assignment goes to that member. The
      // flag thus serves for both fields, here and in the matching reader.
      add_group(f, [&](model::SubstanceGroup& g) { (label ? g.external_id : g.component_number) = v; });
    };
  };
  const auto read_group_field = [](bool label) {
    return [label](const std::string& text) {
      const ConcreteMolBlock b = read_raw(text);
      const auto& groups = b.topology.substance_groups();
      if (groups.size() != 1) return std::string("no group");
      return std::to_string((label ? groups[0].external_id : groups[0].component_number).value_or(0));
    };
  };
  const auto bracket = [](double x) {
    return [x](Fixture& f) {
      add_group(f, [&](model::SubstanceGroup& g) {
        g.display = model::SGroupDisplay{};
        // One coordinate varies and the others are small, so the first x alone decides whether the
        // bracket fits its ten columns.
        g.display->brackets = {model::SGroupBracket{{{{x, 2.0, 0.0}, {1.0, -2.0, 0.0}, {0, 0, 0}}}}};
      });
    };
  };
  const auto read_bracket = [](const std::string& text) {
    const ConcreteMolBlock b = read_raw(text);
    const auto& groups = b.topology.substance_groups();
    if (groups.size() != 1 || !groups[0].display || groups[0].display->brackets.empty()) return std::string("none");
    std::string out;
    // Formats the value with the writer's own coordinate routine and strips the padding. A value
    // past the width comes out whole, as 100000.0000, so the expected text shows each digit.
    mol_write_detail::append_coord10(out, groups[0].display->brackets[0].points[0][0]);
    return std::string(out.substr(out.find_first_not_of(' ')));
  };
  const auto vector = [](double x) {
    return [x](Fixture& f) {
      // The vector belongs to bond 0, the same bond that the group from add_group lists as leaving
      // it.
      add_group(f, [&](model::SubstanceGroup& g) { g.cstates = {model::SGroupCState{BondId{0}, {x, 1.0, 0.0}}}; });
    };
  };
  const auto read_vector = [](const std::string& text) {
    const ConcreteMolBlock b = read_raw(text);
    const auto& groups = b.topology.substance_groups();
    if (groups.size() != 1 || groups[0].cstates.empty()) return std::string("none");
    std::string out;
    mol_write_detail::append_coord10(out, groups[0].cstates[0].vector[0]);
    return std::string(out.substr(out.find_first_not_of(' ')));
  };
  const std::vector<Case> cases = {
      {"atom map 999", "CCO", atom_map(999), read_map, "999", true},
      {"atom map 1000", "CCO", atom_map(1000), read_map, "1000", false},
      {"isotope 999", "CCO", isotope(999), read_isotope, "999", true},
      {"isotope 1000", "CCO", isotope(1000), read_isotope, "1000", false},
      {"isotope 65535", "CCO", isotope(65535), read_isotope, "65535", false},
      {"charge -99", "CCO", charge(-99), read_charge, "-99", true},
      {"charge -100", "CCO", charge(-100), read_charge, "-100", false},
      {"charge -100 beside a zero-order bond", "CO",
       [&](Fixture& f) {
         // Both edits act on one molecule, so the charge has to survive whole next to a bond order
         // that is itself unusual. The captured factory lives as long as the table that uses it.
         charge(-100)(f);
         f.topology.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Zero;
       },
       read_charge, "-100", false},
      {"chiral flag 999", "CCO", chiral(999), read_chiral, "999", true},
      {"chiral flag 1000", "CCO", chiral(1000), read_chiral, "1000", false},
      {"R label 999", "*CC", r_label(999), read_r_label, "999", true},
      {"R label 1000", "*CC", r_label(1000), read_r_label, "1000", false},
      {"group label id 999", "CCO", group_field(true, 999), read_group_field(true), "999", true},
      {"group label id 1000", "CCO", group_field(true, 1000), read_group_field(true), "1000", false},
      // The readers take component numbers up to 256, which the three columns hold.
      {"group component 256", "CCO", group_field(false, 256), read_group_field(false), "256", true},
      {"bracket x 99999.9999", "CCO", bracket(99999.9999), read_bracket, "99999.9999", true},
      {"bracket x 100000", "CCO", bracket(100000.0), read_bracket, "100000.0000", false},
      {"bracket x -10000", "CCO", bracket(-10000.0), read_bracket, "-10000.0000", false},
      {"superatom vector 99999.9999", "CCO", vector(99999.9999), read_vector, "99999.9999", true},
      {"superatom vector -10000", "CCO", vector(-10000.0), read_vector, "-10000.0000", false},
      {"reaction role 999", "CCO", reaction("molRxnRole", 999), read_role, "999", true},
      {"reaction role -99", "CCO", reaction("molRxnRole", -99), read_role, "-99", true},
      {"reaction role 1000", "CCO", reaction("molRxnRole", 1000), read_role,
       "unsupported detached molfile atom state: molRxnRole 1000 of atom 1 does not fit the 3 columns of a V2000 "
       "atom line",
       false},
      {"reaction component -100", "CCO", reaction("molRxnComponent", -100), read_role,
       "unsupported detached molfile atom state: molRxnComponent -100 of atom 1 does not fit the 3 columns of a "
       "V2000 atom line",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f = from_smiles(c.smiles);
    c.edit(f);
    auto text = molecule_to_mol_block(f.view(), no_coordinates(), nullptr);
    // The reaction properties have no place in V3000, so a wide one cannot be moved there and must
    // be refused by name. With no text there is nothing to read back, and the case ends here.
    if (c.what.starts_with("reaction") && !c.fits) {
      ASSERT_FALSE(text) << *text;
      EXPECT_EQ(text.error().message(), c.written);
      continue;
    }
    ASSERT_TRUE(text) << text.error().message();
    // Checked in both directions: a value that fits must not cause a change to V3000, and one that
    // does not fit must. The value itself is compared afterwards, so the right layout with a wrong
    // number still fails.
    EXPECT_EQ(text->find(" V3000\n") != std::string::npos, !c.fits) << *text;
    EXPECT_EQ(c.read(*text), c.written) << *text;
  }
}

}  // namespace
}  // namespace quillmere::io
