// CX number and coordinate text: printf "%g" numbers and the coordinate record body.
#include "quillmere/smiles/cx_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "quillmere/errors/error_ref.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::smiles {
namespace {

using types::AtomId;

// Six significant digits are kept and trailing zeros dropped. The exponent after rounding picks
// the form: from -4 to 5 the number is plain decimal, outside that it takes an exponent of at
// least two digits. So 0.0001 stays as it is and 0.00001 becomes 1e-05, while 123456 stays plain
// and 1234567 becomes 1.23457e+06.
TEST(FormatCxNumber, GeneralFormatWithSixSignificantDigits) {
  constexpr double k_inf = std::numeric_limits<double>::infinity();
  // copysign sets the sign bit outright, because a NaN's sign cannot be seen by comparing values,
  // only in the text.
  const double negative_nan = std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0);
  const struct {
    double value;
    std::string_view text;
  } k_cases[] = {
      {1234567, "1.23457e+06"},
      {123456, "123456"},
      {999999.5, "1e+06"},  // rounding carries into the exponent
      {100, "100"},
      {12.5, "12.5"},
      {-2.25, "-2.25"},
      {1e100, "1e+100"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.333333"},
      {2.0 / 3.0, "0.666667"},
      {0.0001, "0.0001"},
      {0.00012345678, "0.000123457"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e21, "1e+21"},
      {123456.7, "123457"},
      {0.00012345, "0.00012345"},
      {1234565, "1.23456e+06"},  // an exact tie goes to the even digit
      {1234575, "1.23458e+06"},
      {-1e-300, "-1e-300"},
      {0.0, "0"},
      {-0.0, "-0"},
      {k_inf, "inf"},
      {-k_inf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {negative_nan, "-nan"},
  };
  for (const auto& c : k_cases) {
    // Comparing text keeps apart what a numeric comparison would merge or reject: 0.0 equals -0.0,
    // and a NaN equals nothing, itself included.
    EXPECT_EQ(format_cx_number(c.value), c.text) << c.text;
  }
}

TEST(FormatCxNumber, ReadsBackToTheSameText) {
  // A reader of plain decimal and exponent notation gets the six-digit value back.
  for (double v : {1234567.0, 0.00012345678, -2.25, 1.0 / 3.0, 1.5e-7, 6.02214076e23, -987654.321}) {
    const std::string text = format_cx_number(v);
    double back = 0.0;
    // from_chars ignores the locale and takes an explicit end, so the result does not depend on a
    // decimal comma or a terminating zero.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc{}) << text;
    // Rounding happens once: a value that already has six digits must print unchanged, so writing,
    // reading and writing again does not drift.
    EXPECT_EQ(format_cx_number(back), text);
    // Six digits are off by at most half a unit in the sixth, which is 5e-6 of the value at worst,
    // when the leading digits are near 1. For 1234567 the text reads back as 1234570, off by 3
    // where about 6.2 is allowed.
    EXPECT_NEAR(back, v, std::fabs(v) * 5e-6) << text;
  }
}

// The list is an output order: its sequence and any repeats are kept, and each number is used as a
// row index into the coordinates.
std::vector<AtomId> order_of(std::initializer_list<std::uint64_t> atoms) {
  std::vector<AtomId> out;
  for (std::uint64_t a : atoms) out.push_back(AtomId{a});
  return out;
}

// The flag is set apart from the points, so one set of coordinates can be written both as deep and
// as flat.
model::Conformer3D three_d(std::vector<model::Point3D> points, bool is_3d) {
  return {.id = 0, .coords = std::move(points), .is_3d = is_3d, .props = {}};
}

// Each atom gives one "x,y,z" entry, with ";" between entries and none at the end. An absent z
// leaves its field empty but keeps the second comma. Values below 0.0001 in size snap to a plain
// 0: 0.00009 is written as 0, 0.0001 survives, and -0.0 loses the sign that format_cx_number alone
// would print.
TEST(WriteCxAtomValues, FlatAndDeepBodies) {
  const model::Conformer2D flat{.id = 0, .coords = {{0, 0}, {1.5, 0}, {2.25, -1.299}}, .props = {}};
  // x and y match the flat conformer and every z is 1, so any difference in the text comes from
  // the depth field alone.
  const std::vector<model::Point3D> points{{0, 0, 1}, {1.5, 0, 1}, {2.25, -1.299, 1}};
  const struct {
    std::string_view name;
    Result<std::string, errors::SmilesWriteError> body;
    std::string_view text;
  } k_cases[] = {
      {"2D", write_cx_atom_values(flat, order_of({0, 1, 2})), "0,0,;1.5,0,;2.25,-1.299,"},
      {"2D in output order", write_cx_atom_values(flat, order_of({2, 0})), "2.25,-1.299,;0,0,"},
      {"3D", write_cx_atom_values(three_d(points, true), order_of({0, 1, 2})), "0,0,1;1.5,0,1;2.25,-1.299,1"},
      {"flat 3D set drops z", write_cx_atom_values(three_d(points, false), order_of({0, 1, 2})),
       "0,0,;1.5,0,;2.25,-1.299,"},
      {"empty order", write_cx_atom_values(flat, order_of({})), ""},
      {"snapping",
       write_cx_atom_values(three_d({{-0.0, 0.00009, 0.00005}, {0.0001, -0.0001, -0.0}}, true), order_of({0, 1})),
       "0,0,;0.0001,-0.0001,"},
      {"depth below the snap is left out",
       write_cx_atom_values(three_d({{1, 2, -0.00005}, {1, 2, -3}}, true), order_of({0, 1})), "1,2,;1,2,-3"},
  };
  for (const auto& c : k_cases) {
    // The error is read only when the assertion fails, so a body that holds text is not asked for
    // one. Stopping here also keeps the next line from dereferencing a failed result.
    ASSERT_TRUE(c.body.has_value()) << c.name << ": " << c.body.error().message();
    EXPECT_EQ(*c.body, c.text) << c.name;
  }
}

TEST(WriteCxAtomValues, AtomWithoutPointFailsEvenAfterGoodAtoms) {
  const model::Conformer2D flat{.id = 0, .coords = {{0, 0}, {1, 1}}, .props = {}};
  // Atoms 0 and 1 have rows, atom 5 does not. The whole call fails at that point, and the text
  // built so far is not handed back.
  const auto body = write_cx_atom_values(flat, order_of({0, 1, 5, 0}));
  ASSERT_FALSE(body.has_value());
  const errors::SmilesWriteError expected = errors::SmilesWriteError::CxCoordinateAtomOutOfRange{AtomId{5}, 2};
  EXPECT_EQ(body.error(), expected);
  EXPECT_EQ(body.error().message(), "CX conformer atom 5 is outside 2 coordinate rows");

  // With no rows even atom 0 is out of range. An empty order is different: it asks for nothing and
  // gives empty text.
  const auto deep = write_cx_atom_values(three_d({}, true), order_of({0}));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "CX conformer atom 0 is outside 0 coordinate rows");
}

using types::BondId;
using types::BondOrder;

// Same idea as order_of, for bonds: a bond's place in this list is the number the records print,
// not its id.
std::vector<BondId> bond_order_of(std::initializer_list<std::uint64_t> bonds) {
  std::vector<BondId> out;
  for (std::uint64_t b : bonds) out.push_back(BondId{b});
  return out;
}

// Bonds 0..4 of a small graph: atom 5 -> 0 dative, 1-2 zero, 2-3 hydrogen, 3-4 single, 4 -> 1 dative.
std::vector<model::Bond> bond_fixture() {
  const struct {
    std::uint64_t begin, end;
    BondOrder order;
  } k_rows[] = {
      {5, 0, BondOrder::Dative}, {1, 2, BondOrder::Zero},   {2, 3, BondOrder::Hydrogen},
      {3, 4, BondOrder::Single}, {4, 1, BondOrder::Dative},
  };
  std::vector<model::Bond> bonds;
  for (const auto& r : k_rows) {
    model::Bond b;
    // The size is read before the push, so each id equals the row index, 0 to 4. The writers'
    // lookups by id rely on that match.
    b.id = BondId{bonds.size()};
    b.begin = AtomId{r.begin};
    b.end = AtomId{r.end};
    b.order = r.order;
    bonds.push_back(std::move(b));
  }
  return bonds;
}

// Records print positions in the written order, not ids. Here atoms 3 4 5 0 1 2 sit at 0 to 5.
// Dative bond 0 begins at atom 5, position 2, and is written second, position 1, giving 2.1; bond
// 4 begins at atom 4, position 1, and comes last, giving 1.4. The hydrogen bond 2 begins at atom
// 2, so it is 5.2.
TEST(CxBondRecords, PositionsCountInOutputOrder) {
  const std::vector<model::Bond> bonds = bond_fixture();
  std::vector<model::QueryBond> query;
  // The query rows wrap the very same bonds, so both row types have to give identical records.
  for (const model::Bond& b : bonds) query.push_back(model::QueryBond{.bond = b});
  // Written as 3 4 5 0 1 2 ... with the bonds in the order 3, 0, 2, 1, 4.
  const std::vector<AtomId> atoms = order_of({3, 4, 5, 0, 1, 2});
  const std::vector<BondId> written = bond_order_of({3, 0, 2, 1, 4});
  // Entries follow the written order, and a bond listed twice is reported at both places, as in
  // Z:0,3. When nothing matches, the record is empty text without even its letter, so a caller can
  // test for emptiness.
  const struct {
    std::string_view name;
    Result<std::string, errors::SmilesWriteError> record;
    std::string_view text;
  } k_cases[] = {
      {"zero", write_cx_index_list(std::span<const model::Bond>(bonds), written), "Z:3"},
      {"zero, query rows", write_cx_index_list(std::span<const model::QueryBond>(query), written), "Z:3"},
      {"zero, two bonds", write_cx_index_list(std::span<const model::Bond>(bonds), bond_order_of({1, 0, 3, 1})),
       "Z:0,3"},
      {"dative",
       write_cx_keyed_index_lists(std::span<const model::Bond>(bonds), atoms, written, BondOrder::Dative, 'C'),
       "C:2.1,1.4"},
      {"dative, query rows",
       write_cx_keyed_index_lists(std::span<const model::QueryBond>(query), atoms, written, BondOrder::Dative, 'C'),
       "C:2.1,1.4"},
      {"hydrogen",
       write_cx_keyed_index_lists(std::span<const model::Bond>(bonds), atoms, written, BondOrder::Hydrogen, 'H'),
       "H:5.2"},
      {"no zero bond written", write_cx_index_list(std::span<const model::Bond>(bonds), bond_order_of({0, 2, 3})), ""},
      {"no dative bond written",
       write_cx_keyed_index_lists(std::span<const model::Bond>(bonds), atoms, bond_order_of({1, 2, 3}),
                                  BondOrder::Dative, 'C'),
       ""},
      {"empty order",
       write_cx_keyed_index_lists(std::span<const model::Bond>(bonds), atoms, {}, BondOrder::Hydrogen, 'H'), ""},
  };
  for (const auto& c : k_cases) {
    ASSERT_TRUE(c.record.has_value()) << c.name << ": " << c.record.error().message();
    EXPECT_EQ(*c.record, c.text) << c.name;
  }
}

TEST(CxBondRecords, BondOutsideTheRowsFails) {
  const std::vector<model::Bond> bonds = bond_fixture();
  // Bond 1 is a zero bond that would be reported at position 0, yet the missing row 7 still fails
  // the whole record.
  const std::vector<BondId> written = bond_order_of({1, 7});
  const auto zero = write_cx_index_list(std::span<const model::Bond>(bonds), written);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "CX zero-bond source bond 7 is outside 5 bonds");
  // Atom 5, where dative bond 0 begins, is in the atom order, so that bond resolves and the error
  // can come only from bond 9.
  const auto typed = write_cx_keyed_index_lists(std::span<const model::Bond>(bonds), order_of({0, 5}),
                                                bond_order_of({0, 9}), BondOrder::Dative, 'C');
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error().message(), "CX typed-bond source bond 9 is outside 5 bonds");
}

using model::StereoGroupKind;

// The first group of a kind to hold a number keeps it; a later duplicate is treated as unnumbered,
// with a warning. Blanks then take the lowest number still free in their kind. With Or 2, 2, 0 the
// first keeps 2, the second gets 1, and the third skips 2 and gets 3. Absolute groups keep their
// numbers, may repeat them without a warning, and do not block an Or group from using the same
// one.
TEST(StereoGroupWriteIds, KeepsFirstNumbersAndFillsTheRest) {
  constexpr StereoGroupKind Or = StereoGroupKind::Or;
  constexpr StereoGroupKind And = StereoGroupKind::And;
  constexpr StereoGroupKind Abs = StereoGroupKind::Absolute;
  const struct {
    std::string_view name;
    std::vector<std::pair<StereoGroupKind, std::uint32_t>> groups;  // kind, write_id before
    std::vector<std::uint32_t> ids;                                 // write_id after
    std::string_view warnings;
  } k_cases[] = {
      {"duplicate and unnumbered",
       {{Or, 2}, {Or, 2}, {Or, 0}},
       {2, 1, 3},
       "StereoGroup ID 2 is used by more than one group, and will be reassined\n"},
      {"kinds count separately",
       {{And, 1}, {And, 1}, {Or, 1}},
       {1, 2, 1},
       "StereoGroup ID 1 is used by more than one group, and will be reassined\n"},
      {"unnumbered only", {{And, 0}, {Or, 0}, {And, 0}}, {1, 1, 2}, ""},
      {"counter skips kept numbers", {{Or, 0}, {Or, 1}, {Or, 0}, {Or, 3}, {Or, 0}}, {2, 1, 4, 3, 5}, ""},
      {"absolute untouched", {{Abs, 7}, {Abs, 0}, {Or, 7}, {Abs, 7}}, {7, 0, 7, 7}, ""},
  };
  for (const auto& c : k_cases) {
    std::vector<model::StereoGroup> groups;
    for (const auto& [kind, id] : c.groups)
      groups.push_back(model::StereoGroup{.id = std::nullopt, .write_id = id, .kind = kind});
    ::testing::internal::CaptureStderr();
    assign_stereo_group_write_ids(groups);
    // This ends the capture. It has to happen in every round, since only one stderr capture can be
    // open at a time.
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    std::vector<std::uint32_t> ids;
    for (const model::StereoGroup& g : groups) ids.push_back(g.write_id);
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

// The three inputs of prepare_cx_stereo, owned together. The call edits the topology and
// properties in place, and the valences must be computed from this same topology.
struct StereoFixture {
  model::Topology topology;
  model::PropertyStore properties;
  core::ValenceRows valence;
};

// "C[C@H](F)Cl" is a real centre at atom 1; "C[C@H](C)C" at atom 5 is not one, so perception with
// cleaning drops its tag. One AND group holds atoms 1, 0 and 5.
StereoFixture stereo_fixture() {
  auto parsed = parse_smiles("C[C@H](F)Cl.CC(C)C", SmilesParseParams{});
  // ASSERT macros return without a value, so a function that returns a fixture has to use EXPECT.
  EXPECT_TRUE(parsed.has_value());
  StereoFixture f{std::move(parsed->topology), std::move(parsed->props), {}};
  // The tag goes on after parsing. Atom 5 carries three methyls, atoms 4, 6 and 7, so it cannot be
  // a real centre.
  f.topology.mutable_atom_field(AtomId{5}, &model::AtomProperties::chiral_tag) = types::ChiralTag::TetrahedralCw;
  // The read id 3 and the write id 5 differ on purpose, so a test can tell which of them survived
  // pruning.
  EXPECT_TRUE(f.topology.set_stereo_groups({model::StereoGroup{
      .id = 3, .write_id = 5, .kind = StereoGroupKind::And, .atoms = {AtomId{1}, AtomId{0}, AtomId{5}}, .bonds = {}}}));
  auto valence = core::assign_valences_with_mode(f.topology, false);
  EXPECT_TRUE(valence.has_value());
  f.valence = *std::move(valence);
  return f;
}

TEST(PrepareCxStereo, PerceivesOnceMarksDoneAndPrunesGroups) {
  StereoFixture f = stereo_fixture();
  // Planted so that its removal can be seen below.
  ASSERT_TRUE(f.properties.insert(types::PropertyText("_needsDetectBondStereo"), model::PropertyValue::of_int(1)));
  ASSERT_TRUE(prepare_cx_stereo(f.topology, f.properties, f.valence).has_value());

  EXPECT_EQ(f.topology.atom(AtomId{5}).properties.chiral_tag, types::ChiralTag::Unspecified);
  EXPECT_EQ(f.topology.atom(AtomId{1}).properties.chiral_tag, types::ChiralTag::TetrahedralCcw);
  EXPECT_EQ(f.properties.get("_needsDetectBondStereo"), nullptr);
  const model::PropertyValue* done = f.properties.get("_StereochemDone");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(*done, model::PropertyValue::of_int(1));
  // Two checks in one: a computed list exists, and it could be read as a list.
  auto computed = f.properties.find_computed_list();
  ASSERT_TRUE(computed && computed->has_value());
  // The mark must be registered as computed, not just stored as an ordinary property.
  EXPECT_NE(std::ranges::find((*computed)->begin(), (*computed)->end(), types::PropertyText("_StereochemDone")),
            (*computed)->end());
  ASSERT_EQ(f.topology.stereo_groups().size(), 1u);
  // Pruning has to follow perception. Atom 0 never had a tag and atom 5 has just lost its own, so
  // only atom 1 stays; pruned earlier, the group would still hold atom 5.
  EXPECT_EQ(f.topology.stereo_groups()[0].atoms, std::vector<AtomId>{AtomId{1}});

  // A second preparation finds the mark: a tag set since then is not perceived away.
  f.topology.mutable_atom_field(AtomId{5}, &model::AtomProperties::chiral_tag) = types::ChiralTag::TetrahedralCw;
  ASSERT_TRUE(prepare_cx_stereo(f.topology, f.properties, f.valence).has_value());
  EXPECT_EQ(f.topology.atom(AtomId{5}).properties.chiral_tag, types::ChiralTag::TetrahedralCw);
}

TEST(PrepareCxStereo, MarkedMoleculeIsOnlyPruned) {
  StereoFixture f = stereo_fixture();
  f.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = types::ChiralTag::Unspecified;
  // Setting the mark beforehand makes the call skip perception, so the false tag on atom 5 stays,
  // and with it the atom's place in the group.
  ASSERT_TRUE(f.properties.set_computed(types::PropertyText("_StereochemDone"), model::PropertyValue::of_int(1)));
  ASSERT_TRUE(prepare_cx_stereo(f.topology, f.properties, f.valence).has_value());
  EXPECT_EQ(f.topology.atom(AtomId{5}).properties.chiral_tag, types::ChiralTag::TetrahedralCw);
  ASSERT_EQ(f.topology.stereo_groups().size(), 1u);
  // The reduced group keeps the number it is written under and loses its read id.
  const model::StereoGroup& g = f.topology.stereo_groups()[0];
  EXPECT_EQ(g.atoms, (std::vector<AtomId>{AtomId{1}, AtomId{5}}));
  EXPECT_EQ(g.write_id, 5u);
  // The read id was 3. After the reduction it is a stored 0, not an empty optional.
  EXPECT_EQ(g.id, std::optional<std::uint32_t>{0});
}

TEST(PrepareCxStereo, BrokenComputedListFailsBeforePerception) {
  StereoFixture f = stereo_fixture();
  // An integer sits where the list of computed names is expected, so the list cannot be read.
  ASSERT_TRUE(f.properties.insert(types::PropertyText("__computedProps"), model::PropertyValue::of_int(4)));
  const auto r = prepare_cx_stereo(f.topology, f.properties, f.valence);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("molecule property operation failed: ")) << r.error().message();
  // The false tag is still there, which shows the failure came before perception had changed the
  // topology.
  EXPECT_EQ(f.topology.atom(AtomId{5}).properties.chiral_tag, types::ChiralTag::TetrahedralCw);
}

// The CIP ranking of the perception refuses an atom of 16 neighbours: the failure keeps its own
// variant and error instead of turning into text.
TEST(PrepareCxStereo, PerceptionFailureIsTheStereoPerceptionError) {
  std::string text = "C[C@H](F)Cl.[Xe]";
  // The first fragment takes atoms 0 to 3, so the xenon is atom 4, and the loop gives it 16 methyl
  // neighbours.
  for (int k = 0; k < 16; ++k) text += "(C)";
  SmilesParseParams params;
  // Parsing without sanitizing leaves the refusal to prepare_cx_stereo, the call under test.
  params.sanitize = false;
  auto parsed = parse_smiles(text, params);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  auto valence = core::assign_valences_with_mode(parsed->topology, false);
  ASSERT_TRUE(valence.has_value());
  const auto r = prepare_cx_stereo(parsed->topology, parsed->props, *valence);
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().get_if<errors::SmilesWriteError::WriterLegacyStereo>(), nullptr) << r.error().message();
  EXPECT_TRUE(r.error().message().starts_with("source stereo perception failed: atom 4 has 16 neighbors"))
      << r.error().message();
  // One step down the cause chain, from the writer's error to the perception error it wraps. Type
  // and kind are checked there because the message alone would not prove that the structured error
  // was kept.
  const errors::ErrorRef cause = errors::ErrorRef::of(r.error()).source();
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause.type_name(), "StereoPerceptionError");
  EXPECT_EQ(cause.kind(), "CipRank");
}

}  // namespace
}  // namespace quillmere::smiles
