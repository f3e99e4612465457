// Bond stereo marks for writers: wedge table entries, own directions and the crossed double bond.
#include "quillmere/core/stereo/bond_stereo_code.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::core {
namespace {

using types::BondDirection;
using types::BondStereo;
using types::ChiralTag;

struct Fixture {
  model::Topology topology;
  ValenceRows valence;
  SourceRingInfo rings;

  explicit Fixture(std::string_view smiles) {
    auto m = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
    EXPECT_TRUE(m.has_value()) << smiles;
    topology = std::move(m->topology);
    refresh();
  }
  void refresh() {
    auto v = assign_valences_with_mode(topology, false);
    EXPECT_TRUE(v.has_value());
    valence = *std::move(v);
    auto r = find_ring_info(RingGraphView::of(topology));
    EXPECT_TRUE(r.has_value());
    rings = *std::move(r);
  }
  [[nodiscard]] BondStereoContext context(const StereoConformerView* conformer = nullptr) const {
    return {topology, valence, rings, conformer ? StereoCoordinateKind::TwoD : StereoCoordinateKind::None, conformer};
  }
};

TEST(BondStereoCode, OwnDirectionsWithoutWedgeTable) {
  const struct {
    BondDirection direction;
    std::uint32_t code;
  } k_cases[] = {
      {BondDirection::None, 0},    {BondDirection::BeginWedge, 1}, {BondDirection::BeginDash, 6},
      {BondDirection::Unknown, 4}, {BondDirection::EndUpRight, 0}, {BondDirection::EndDownRight, 0},
  };
  for (const auto& c : k_cases) {
    Fixture f("FC(Cl)Br");
    f.topology.mutable_bond_field(BondId{0}, &model::Bond::direction) = c.direction;
    auto r = choose_bond_stereo_code(f.context(), BondId{0}, nullptr, true);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, (BondStereoCode{c.direction, c.code, false}));
  }
}

TEST(BondStereoCode, WedgeTableEntries) {
  Fixture f("FC(Cl)(Br)I");
  f.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCcw;
  const model::Conformer2D conf{.id = 0, .coords = {{1, 0}, {0, 0}, {0, 1}, {-1, 0}, {0, -1}}, .props = {}};
  const StereoConformerView view = StereoConformerView::of(conf);
  const WedgeTable wedges{
      {BondId{0}, CenterWedge{AtomId{1}}},  // the centre is the bond's end atom: written reversed
      {BondId{1}, CenterWedge{AtomId{1}}},  // the centre begins the bond
      {BondId{3}, BondEdit{.direction = BondDirection::BeginDash,
                           .bond = BondId{3},
                           .begin = AtomId{4},
                           .end = AtomId{1},
                           .atropisomer_bond = BondId{2}}},
  };
  const struct {
    BondId bond;
    BondStereoCode expected;
  } k_cases[] = {
      {BondId{0}, {BondDirection::BeginWedge, 1, true}},
      {BondId{1}, {BondDirection::BeginDash, 6, false}},  // Cl as reference: the order shifts by a 4-cycle
      {BondId{2}, {BondDirection::None, 0, false}},
      {BondId{3}, {BondDirection::BeginDash, 6, true}},  // an atropisomer entry starts where its edit begins
  };
  for (const auto& c : k_cases) {
    auto r = choose_bond_stereo_code(f.context(&view), c.bond, &wedges, true);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.expected) << index(c.bond);
  }
}

TEST(BondStereoCode, CrossedDoubleBond) {
  const BondStereoCode none{};
  const BondStereoCode either{BondDirection::EitherDouble, 3, false};
  const struct {
    std::string_view name;
    std::string_view smiles;
    BondId bond;
    std::function<void(model::Topology&)> edit;
    BondStereoCode expected;
  } k_cases[] = {
      // Implicit hydrogens count on both sides of the one-double-bond's-worth test: an open C=C
      // bearing hydrogens gets its crossed mark, so a drawing of it does not read back as E or Z.
      {"unspecified, hydrogens at the ends", "CC=CC", BondId{1}, [](model::Topology&) {}, either},
      {"unspecified, a second unsaturation", "CC=C=CC", BondId{1}, [](model::Topology&) {}, none},
      {"unspecified", "CC(C)=C(C)C", BondId{2}, [](model::Topology&) {}, either},
      // A direction beside an unspecified bond does not configure it (its stereo would say so), and
      // no drawing carries it: without the crossed mark a reader took a configuration from the
      // coordinates, as C/C=C/C=CC read back C/C=C/C=C/C.
      {"directed neighbour bond", "CC(C)=C(C)C", BondId{2},
       [](model::Topology& t) { t.mutable_bond_field(BondId{0}, &model::Bond::direction) = BondDirection::EndUpRight; },
       either},
      {"beside a configured bond", "C/C=C/C=CC", BondId{3}, [](model::Topology&) {}, either},
      {"one direction only", "C/C=CC", BondId{1}, [](model::Topology&) {}, either},
      // The slash between C=C and C=N is the configured C=C's: left unmarked, the open C=N would
      // be read from the coordinates as E or Z.
      {"a slash that belongs to a configured neighbour", "C/C=C/C(C)=N[H]", BondId{4},
       [](model::Topology& t) {
         const AtomId ends[] = {AtomId{0}, AtomId{3}};
         EXPECT_TRUE(t.set_bond_stereo(BondId{1}, BondStereo::E, ends));
       },
       either},
      {"wavy bond from an end", "CC(C)=C(C)C", BondId{2},
       [](model::Topology& t) { t.mutable_bond_field(BondId{3}, &model::Bond::direction) = BondDirection::Unknown; },
       none},
      {"equal ranks on one side", "CC(C)=C(C)C", BondId{2},
       [](model::Topology& t) {
         for (std::uint64_t a : {0, 2}) {
           ASSERT_TRUE(t.mutable_atom_field(AtomId{a}, &model::AtomProperties::props)
                           .insert(types::PropertyText("_CIPRank"), model::PropertyValue::of_uint(4)));
         }
       },
       none},
      {"distinct ranks", "CC(C)=C(C)C", BondId{2},
       [](model::Topology& t) {
         for (std::uint64_t a : {0, 2}) {
           ASSERT_TRUE(t.mutable_atom_field(AtomId{a}, &model::AtomProperties::props)
                           .insert(types::PropertyText("_CIPRank"),
                                   model::PropertyValue::of_uint(static_cast<std::uint32_t>(a))));
         }
       },
       either},
      {"marked either", "CC=CC", BondId{1},
       [](model::Topology& t) {
         t.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::EitherDouble;
       },
       either},
      {"any", "CC=CC", BondId{1},
       [](model::Topology& t) {
         EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::Any; }));
       },
       either},
      {"any with a wavy bond at an end", "CC=CC", BondId{1},
       [](model::Topology& t) {
         EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::Any; }));
         t.mutable_bond_field(BondId{2}, &model::Bond::direction) = BondDirection::Unknown;
       },
       none},
      {"terminal", "CCC=C", BondId{2}, [](model::Topology&) {}, none},
      {"ring of six", "C1CCC=CC1", BondId{3}, [](model::Topology&) {}, none},
      {"trans", "CC=CC", BondId{1},
       [](model::Topology& t) {
         const AtomId ends[] = {AtomId{0}, AtomId{3}};
         EXPECT_TRUE(t.set_bond_stereo(BondId{1}, BondStereo::Trans, ends));
       },
       none},
  };
  for (const auto& c : k_cases) {
    Fixture f(c.smiles);
    c.edit(f.topology);
    auto r = choose_bond_stereo_code(f.context(), c.bond, nullptr, true);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

// A configured double bond whose drawing a reader would find the other way, or not at all, is
// written open: a lost configuration, never an inverted one.
TEST(BondStereoCode, DoubleBondDrawnAgainstItsConfiguration) {
  const BondStereoCode none{};
  const BondStereoCode either{BondDirection::EitherDouble, 3, false};
  const struct {
    std::string_view name;
    std::vector<model::Point2D> points;
    BondStereoCode expected;
  } k_cases[] = {
      {"drawn trans", {{-1.3, 0.75}, {0, 0}, {1.5, 0}, {2.8, -0.75}}, none},
      {"drawn cis", {{-1.3, 0.75}, {0, 0}, {1.5, 0}, {2.8, 0.75}}, either},
      {"a neighbour on the bond's line", {{-1.5, 0}, {0, 0}, {1.5, 0}, {2.8, -0.75}}, either},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    Fixture f("FC=CF");
    ASSERT_TRUE(f.topology.edit_bond(BondId{1}, [](model::Bond& row) {
      row.stereo = BondStereo::E;
      row.set_stereo_atoms({AtomId{0}, AtomId{3}});
    }));
    const StereoConformerView view{.points_2d = c.points};
    auto r = choose_bond_stereo_code(f.context(&view), BondId{1}, nullptr, true);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
  // FC(Cl)=CF, E of the two fluorines, the first fluorine drawn 178.5 degrees from the double bond:
  // in line for a reader, who compares the chlorine instead.
  const struct {
    std::string_view name;
    model::Point2D chlorine;
    BondStereoCode expected;
  } k_in_line[] = {
      {"the other neighbour shows it", {-0.75, -1.3}, none},
      {"the other neighbour shows the other way", {-0.75, 1.3}, either},
  };
  for (const auto& c : k_in_line) {
    SCOPED_TRACE(c.name);
    Fixture f("FC(Cl)=CF");
    ASSERT_TRUE(f.topology.edit_bond(BondId{2}, [](model::Bond& row) {
      row.stereo = BondStereo::E;
      row.set_stereo_atoms({AtomId{0}, AtomId{4}});
    }));
    const std::vector<model::Point2D> points = {{-1.5, 0.0393}, {0, 0}, c.chlorine, {1.5, 0}, {2.8, -0.75}};
    const StereoConformerView view{.points_2d = points};
    auto r = choose_bond_stereo_code(f.context(&view), BondId{2}, nullptr, true);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(BondStereoCode, RankPropertyFailures) {
  const struct {
    std::string_view name;
    model::PropertyValue value;
    std::string_view message;
  } k_cases[] = {
      {"unsigned beyond int", model::PropertyValue::of_uint(3000000000u),
       "atom 0 property _ChiralAtomRank unsigned value 3000000000 causes positive_overflow converting UInt to signed "
       "int"},
      {"double", model::PropertyValue::of_double(1.5), "atom 0 property _ChiralAtomRank has "},
      {"text", model::PropertyValue::of_string(types::PropertyText("x1")),
       "atom 0 property _ChiralAtomRank is not an integer stereo rank"},
  };
  for (const auto& c : k_cases) {
    Fixture f("CC=CC");
    ASSERT_TRUE(f.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                    .insert(types::PropertyText("_ChiralAtomRank"), c.value));
    auto r = double_bond_may_be_either(f.topology, BondId{1}, false);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().message().starts_with(c.message)) << c.name << ": " << r.error().message();
  }
  Fixture f("CC=CC");
  ASSERT_TRUE(
      f.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
          .insert(types::PropertyText("_ChiralAtomRank"), model::PropertyValue::of_string(types::PropertyText("7"))));
  EXPECT_EQ(double_bond_may_be_either(f.topology, BondId{1}, false), true);
}

// The open double bonds a reader of the coordinates configures though the potential stereo search
// passes over them: an isotope hydrogen's end, unless its two hydrogens are alike or the bond is in
// a small ring; bonds the search lists are left to it.
TEST(BondStereoCode, DoubleBondsReadConfiguredBeyondTheSearch) {
  const struct {
    std::string_view smiles;
    std::vector<std::uint64_t> flagged;
  } k_cases[] = {
      {"[2H]C=CF", {1}},      {"FC=C[2H]", {1}}, {"[2H]C=C[2H]", {1}}, {"[2H]C([3H])=CC", {2}},
      {"[2H]C([2H])=CF", {}}, {"[2H]C=C", {}},   {"[2H]C1=CCCC1", {}}, {"CC=CF", {}},
  };
  for (const auto& c : k_cases) {
    const Fixture f(c.smiles);
    const std::vector<std::uint8_t> flags = double_bonds_read_configured(f.topology, f.valence, f.rings);
    std::vector<std::uint64_t> flagged;
    for (std::uint64_t i = 0; i < flags.size(); ++i)
      if (flags[i] != 0) flagged.push_back(i);
    EXPECT_EQ(flagged, c.flagged) << c.smiles;
  }
}

}  // namespace
}  // namespace quillmere::core
