// Tests of double-bond stereo detection: directions written from labels and from 3D coordinates
// read back as the same configuration, candidate rules, wavy bonds, input checks and large inputs.
#include "quillmere/core/stereo/bond_stereo_detection.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/double_bond_stereo.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "support/slash_readback.hpp"

namespace quillmere::core {
namespace {

using model::Point3D;
using testing::lowest_other_neighbor;
using testing::parse;
using testing::read_back;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;

using test_support::rings_of;

bool is_slash(BondDirection d) { return d == BondDirection::EndDownRight || d == BondDirection::EndUpRight; }

std::uint64_t slash_count(const model::Topology& t) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(t.bonds(), [](const model::Bond& b) { return is_slash(b.direction); }));
}

enum class Labels { CisTrans, ZE };
enum class References { Lowest, Highest };

AtomId highest_other_neighbor(const model::Topology& t, AtomId end, AtomId across) {
  AtomId best{0};
  for (const model::AdjacencyEntry& e : t.neighbors(end)) {
    if (e.neighbor != across && index(e.neighbor) >= index(best)) best = e.neighbor;
  }
  return best;
}

// Turns the slashes of a parsed molecule into labels on its double bonds (configuration as read
// back, stereo atoms as chosen) and removes every slash, so only the labels remain.
model::Topology labelled(model::Topology t, Labels labels, References refs) {
  const std::string config = read_back(t);
  std::size_t k = 0;
  for (const model::Bond& b : t.bonds()) {
    if (b.order != BondOrder::Double) continue;
    const char c = config[k++];
    if (c == '-') continue;
    bool cis = c == 'c';
    AtomId r1 = lowest_other_neighbor(t, b.begin, b.end);
    AtomId r2 = lowest_other_neighbor(t, b.end, b.begin);
    if (refs == References::Highest) {
      const AtomId h1 = highest_other_neighbor(t, b.begin, b.end);
      const AtomId h2 = highest_other_neighbor(t, b.end, b.begin);
      cis = (cis != (h1 != r1)) != (h2 != r2);  // each swapped reference flips the relation
      r1 = h1;
      r2 = h2;
    }
    const BondStereo stereo =
        labels == Labels::ZE ? (cis ? BondStereo::Z : BondStereo::E) : (cis ? BondStereo::Cis : BondStereo::Trans);
    EXPECT_TRUE(t.set_bond_stereo(b.id, stereo, std::vector<AtomId>{r1, r2}));
  }
  for (std::uint64_t b = 0; b < t.bond_count(); ++b) {
    BondDirection& direction = t.mutable_bond_field(BondId{b}, &model::Bond::direction);
    if (is_slash(direction)) direction = BondDirection::None;
  }
  return t;
}

DetectedBondStereo detect(model::Topology t, const model::Conformer3D* conformer = nullptr) {
  const SourceRingInfo rings = rings_of(t);
  auto r = detect_bond_stereochemistry(std::move(t), rings, conformer);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r ? *std::move(r) : DetectedBondStereo{};
}

TEST(BondStereoDetection, LabelsBecomeDirectionsThatReadBackTheSame) {
  struct Case {
    std::string_view smiles;
    std::string_view expected;
  };
  const Case cases[] = {
      {"F/C=C/F", "t"},
      {"F/C=C\\F", "c"},
      {"CC(/F)=C(\\Cl)C", "c"},
      {"C/C=C/C=C/C", "tt"},
      {"C/C=C\\C=C/C", "cc"},
      {"C/C=C/C=C\\C", "tc"},
      {"C/C=C\\C=C\\C=C/C", "ctc"},
      {"C/C(=C/C)/C=C/C", "tt"},  // two double bonds on one atom
      {"C1CCCCC/C=C\\CCCCC1", "c"},
      {"C1CCCCC/C=C/CCCCC1", "t"},
      {"C/1=C\\CCCCCCCCC1", "t"},
      {"C/1=C/CCCCCCCCC1", "c"},
      {"C1CCC/C=C\\CC1", "c"},         // eight-membered ring: still a stereo bond
      {"c1ccccc1/C=C/c1ccccc1", "t"},  // aromatic neighbours carry the directions
  };
  const Labels label_kinds[] = {Labels::CisTrans, Labels::ZE};
  const References ref_kinds[] = {References::Lowest, References::Highest};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    model::Topology parsed = parse(c.smiles);
    const std::string expected(c.expected);
    ASSERT_EQ(read_back(parsed), expected);
    for (Labels labels : label_kinds) {
      for (References refs : ref_kinds) {
        SCOPED_TRACE(::testing::Message()
                     << "labels " << static_cast<int>(labels) << " refs " << static_cast<int>(refs));
        const DetectedBondStereo out = detect(labelled(parsed.clone(), labels, refs));
        EXPECT_EQ(read_back(out.topology), expected);
        EXPECT_FALSE(out.detection.stereo_any_marked);
        EXPECT_FALSE(out.detection.ring_info.has_value());
      }
    }
  }
}

TEST(BondStereoDetection, CisLabelGivesEqualDirectionsOnOutwardBonds) {
  // C0(C1)=C2C3: bond 0 C0-C1, bond 1 C0=C2, bond 2 C2-C3; both single bonds begin at their
  // double-bond atoms
  model::Topology t = parse("C(C)=CC");
  for (const BondStereo stereo : {BondStereo::Cis, BondStereo::Trans}) {
    SCOPED_TRACE(static_cast<int>(stereo));
    model::Topology copy = t.clone();
    EXPECT_TRUE(copy.set_bond_stereo(BondId{1}, stereo, std::vector<AtomId>{AtomId{1}, AtomId{3}}));
    const DetectedBondStereo out = detect(std::move(copy));
    const auto d0 = out.topology.bond(BondId{0}).direction;
    const auto d2 = out.topology.bond(BondId{2}).direction;
    ASSERT_TRUE(is_slash(d0) && is_slash(d2));
    EXPECT_EQ(d0 == d2, stereo == BondStereo::Cis);
  }
}

// The written values themselves, which writers print: the double bond with the larger key (sum of
// its neighbours' bond ids) goes first and the shared bond keeps the direction it gave.
TEST(BondStereoDetection, ConjugatedChainDirectionsInProcessingOrder) {
  // C0 C1 = C2 C3 = C4 C5: bonds 0, 2 and 4 single, 1 and 3 double
  constexpr auto U = BondDirection::EndUpRight;
  constexpr auto D = BondDirection::EndDownRight;
  struct Case {
    BondStereo first;
    BondStereo second;
    std::array<BondDirection, 3> expected;  // of bonds 0, 2, 4
  };
  const Case cases[] = {
      {BondStereo::Trans, BondStereo::Trans, {U, U, U}},
      {BondStereo::Cis, BondStereo::Trans, {D, U, U}},
      {BondStereo::Trans, BondStereo::Cis, {U, U, D}},
      {BondStereo::Cis, BondStereo::Cis, {D, U, D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.first) << " " << static_cast<int>(c.second));
    model::Topology t = parse("CC=CC=CC");
    EXPECT_TRUE(t.set_bond_stereo(BondId{1}, c.first, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
    EXPECT_TRUE(t.set_bond_stereo(BondId{3}, c.second, std::vector<AtomId>{AtomId{2}, AtomId{5}}));
    const DetectedBondStereo out = detect(std::move(t));
    const std::array<BondDirection, 3> got{out.topology.bond(BondId{0}).direction,
                                           out.topology.bond(BondId{2}).direction,
                                           out.topology.bond(BondId{4}).direction};
    EXPECT_EQ(got, c.expected);
  }
}

// Of two substituents on one end, the later one carries the configuration only when it touches more
// candidate double bonds; the other is then set opposite to it.
TEST(BondStereoDetection, SubstituentTouchingMoreDoubleBondsIsChosen) {
  constexpr auto U = BondDirection::EndUpRight;
  constexpr auto D = BondDirection::EndDownRight;
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::uint64_t double_bond;
    std::array<std::uint64_t, 2> stereo_atoms;
    std::array<std::uint64_t, 3> watched;  // the first substituent, the second, the far end's bond
    std::array<BondDirection, 3> expected;
  };
  const Case cases[] = {
      // C0 C1(C2) = C3 C4: bonds 0 and 1 each touch one double bond, so bond 0 stays first
      {"equal counts", "CC(C)=CC", 2, {0, 4}, {0, 1, 3}, {U, U, U}},
      // C0 C1(C2 = C3 C4) = C5 C6: bond 1 also touches the double bond 2
      {"more double bonds", "CC(C=CC)=CC", 4, {0, 6}, {0, 1, 5}, {D, D, D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = parse(c.smiles);
    EXPECT_TRUE(t.set_bond_stereo(BondId{c.double_bond}, BondStereo::Trans,
                                  std::vector<AtomId>{AtomId{c.stereo_atoms[0]}, AtomId{c.stereo_atoms[1]}}));
    const DetectedBondStereo out = detect(std::move(t));
    const std::array<BondDirection, 3> got{out.topology.bond(BondId{c.watched[0]}).direction,
                                           out.topology.bond(BondId{c.watched[1]}).direction,
                                           out.topology.bond(BondId{c.watched[2]}).direction};
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(read_back(out.topology).back(), 't');
  }
}

TEST(BondStereoDetection, OnlyStereoCapableDoubleBondsGetDirections) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    BondStereo stereo;
    std::vector<std::uint64_t> stereo_atoms;
    BondDirection double_direction;
    std::uint64_t expected_slashes;
    bool candidate;  // looked at closely (an unlabelled one too), as `has_bond_stereo_candidate` answers
  };
  const Case cases[] = {
      {"six-membered ring", "C1=CCCCC1", BondStereo::Cis, {5, 2}, BondDirection::None, 0, false},
      {"seven-membered ring", "C1=CCCCCC1", BondStereo::Cis, {6, 2}, BondDirection::None, 0, false},
      {"eight-membered ring", "C1=CCCCCCC1", BondStereo::Cis, {7, 2}, BondDirection::None, 2, true},
      {"any", "CC=CC", BondStereo::Any, {0, 3}, BondDirection::None, 0, false},
      {"either double", "CC=CC", BondStereo::Cis, {0, 3}, BondDirection::EitherDouble, 0, false},
      {"terminal end", "C=CC", BondStereo::E, {}, BondDirection::None, 0, false},
      {"no label", "CC=CC", BondStereo::None, {}, BondDirection::None, 0, true},
      {"labelled", "CC=CC", BondStereo::E, {0, 3}, BondDirection::None, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = parse(c.smiles);
    const BondId d = [&] {
      for (const model::Bond& b : t.bonds()) {
        if (b.order == BondOrder::Double) return b.id;
      }
      return BondId{0};
    }();
    std::vector<AtomId> refs;
    for (std::uint64_t a : c.stereo_atoms) refs.push_back(AtomId{a});
    EXPECT_TRUE(t.set_bond_stereo(d, c.stereo, refs));
    t.mutable_bond_field(d, &model::Bond::direction) = c.double_direction;
    EXPECT_EQ(has_bond_stereo_candidate(t, rings_of(t)), c.candidate);
    const DetectedBondStereo out = detect(std::move(t));
    EXPECT_EQ(slash_count(out.topology), c.expected_slashes);
    EXPECT_EQ(out.topology.bond(d).stereo, c.stereo);
  }
}

TEST(BondStereoDetection, WavyNeighbourMakesTheBondAny) {
  // C0 C1 = C2 C3 with bonds 0 (C0-C1), 1 (C1=C2), 2 (C2-C3)
  struct Case {
    std::string_view name;
    std::uint64_t wavy_bond;
    std::optional<int> unknown_property;  // "_UnknownStereo" on the wavy bond
    bool expect_any;
  };
  const Case cases[] = {
      {"wavy bond towards the double bond", 0, std::nullopt, true},
      {"wavy bond towards the double bond, property 1", 0, 1, true},
      {"wavy bond from the double bond", 2, std::nullopt, true},
      {"wavy bond from the double bond, property 0", 2, 0, true},
      // drops the double bond from the candidates; nothing else reaches it
      {"wavy bond from the double bond, property 1", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = parse("CC=CC");
    EXPECT_TRUE(t.set_bond_stereo(BondId{1}, BondStereo::E, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
    t.mutable_bond_field(BondId{c.wavy_bond}, &model::Bond::direction) = BondDirection::Unknown;
    if (c.unknown_property) {
      ASSERT_TRUE(t.edit_bond_properties(BondId{c.wavy_bond}, [&](model::PropertyStore& props) {
        return props.insert(model::PropertyText(k_unknown_stereo_key),
                            model::PropertyValue::of_int(*c.unknown_property));
      }));
    }
    const DetectedBondStereo out = detect(std::move(t));
    const model::Bond& d = out.topology.bond(BondId{1});
    EXPECT_EQ(out.detection.stereo_any_marked, c.expect_any);
    EXPECT_EQ(d.stereo, c.expect_any ? BondStereo::Any : BondStereo::E);
    EXPECT_EQ(d.stereo_atoms(), (std::vector<AtomId>{AtomId{0}, AtomId{3}}));
    EXPECT_EQ(slash_count(out.topology), 0u);
  }
}

TEST(BondStereoDetection, AnyTakesTheDefaultStereoAtoms) {
  // C0 C1(C2) = C3(C4) C5, written so that the double bond begins at its higher-id atom
  model::Topology t = parse("CC(C)=C(C)C");
  auto parts = std::move(t).into_parts();
  std::swap(parts.bonds[2].begin, parts.bonds[2].end);  // C3=C1
  parts.bonds[2].stereo = BondStereo::None;
  parts.bonds[4].direction = BondDirection::Unknown;  // C3-C5, walked from C3
  auto rebuilt = model::Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
  ASSERT_TRUE(rebuilt.has_value());
  const DetectedBondStereo out = detect(*std::move(rebuilt));
  // lowest neighbour of C1 (the lower end) is C0, highest of C3 is C5; begin side (C3) first
  EXPECT_EQ(out.topology.bond(BondId{2}).stereo_atoms(), (std::vector<AtomId>{AtomId{5}, AtomId{0}}));
  EXPECT_EQ(out.topology.bond(BondId{2}).stereo, BondStereo::Any);
}

model::Conformer3D conformer_of(std::vector<Point3D> points) {
  model::Conformer3D c;
  c.id = 0;
  c.coords = std::move(points);
  c.is_3d = true;
  return c;
}

TEST(BondStereoDetection, ConfigurationFromCoordinates) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::vector<Point3D> points;
    std::string_view expected;  // read back, or "any"
  };
  const Case cases[] = {
      // C0 C1 = C2 C3
      {"trans", "CC=CC", {{-0.7, 1.2, 0}, {0, 0, 0}, {1.33, 0, 0}, {2.03, -1.2, 0}}, "t"},
      {"cis", "CC=CC", {{-0.7, 1.2, 0}, {0, 0, 0}, {1.33, 0, 0}, {2.03, 1.2, 0}}, "c"},
      {"cis out of plane", "CC=CC", {{-0.7, 1.0, 0.6}, {0, 0, 0}, {1.33, 0, 0}, {2.03, 1.2, -0.3}}, "c"},
      // C0 C1(F2) = C3 C4 with C0 on the bond axis: F2 takes its place (F2 cis to C4)
      {"collinear replaced", "CC(F)=CC", {{-1.5, 0, 0}, {0, 0, 0}, {-0.7, 1.2, 0}, {1.33, 0, 0}, {2.03, 1.2, 0}}, "t"},
      {"collinear alone", "CC=CC", {{-1.5, 0.01, 0}, {0, 0, 0}, {1.33, 0, 0}, {2.03, 1.2, 0}}, "any"},
      {"collinear at the end", "CC=CC", {{-0.7, 1.2, 0}, {0, 0, 0}, {1.33, 0, 0}, {2.83, 0, 0}}, "any"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Conformer3D conformer = conformer_of(c.points);
    const DetectedBondStereo out = detect(parse(c.smiles), &conformer);
    if (c.expected == "any") {
      EXPECT_TRUE(out.detection.stereo_any_marked);
      EXPECT_EQ(slash_count(out.topology), 0u);
      for (const model::Bond& b : out.topology.bonds()) {
        if (b.order == BondOrder::Double) {
          EXPECT_EQ(b.stereo, BondStereo::Any);
        }
      }
    } else {
      EXPECT_FALSE(out.detection.stereo_any_marked);
      EXPECT_EQ(read_back(out.topology), c.expected);
    }
  }
}

TEST(BondStereoDetection, InputChecks) {
  const model::Topology t = parse("CC=CC");
  const SourceRingInfo good = rings_of(t);
  model::Topology one_ref = t.clone();
  EXPECT_TRUE(one_ref.set_bond_stereo(BondId{1}, BondStereo::E, std::vector<AtomId>{AtomId{0}}));
  model::Topology bad_property = t.clone();
  bad_property.mutable_bond_field(BondId{2}, &model::Bond::direction) = BondDirection::Unknown;
  ASSERT_TRUE(bad_property.edit_bond_properties(BondId{2}, [](model::PropertyStore& props) {
    return props.insert(model::PropertyText(k_unknown_stereo_key), model::PropertyValue::of_double(1.0));
  }));
  const model::Conformer3D short_conformer = conformer_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});

  struct Case {
    std::string_view name;
    const model::Topology* topology;
    SourceRingInfo rings;
    const model::Conformer3D* conformer;
    std::string_view message;
  };
  const Case cases[] = {
      {"uninitialised rings", &t, SourceRingInfo{}, nullptr, "ring information is not initialized"},
      {"atom rows", &t, SourceRingInfo::new_empty(RingFindType::SymmetricSssr, 5, 3), nullptr,
       "ring atom rows have length 5, expected 4"},
      {"bond rows", &t, SourceRingInfo::new_empty(RingFindType::SymmetricSssr, 4, 2), nullptr,
       "ring bond rows have length 2, expected 3"},
      {"conformer rows", &t, good, &short_conformer,
       "invalid conformer: 3D conformer 0 has 3 coordinate rows, expected 4"},
      {"one stereo atom", &one_ref, good, nullptr, "bond 1 stereo E requires two stereo references"},
      {"unreadable unknown-stereo value", &bad_property, good, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = detect_bond_stereochemistry(c.topology->clone(), c.rings, c.conformer);
    ASSERT_FALSE(r);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
  auto property = detect_bond_stereochemistry(bad_property.clone(), good, nullptr);
  ASSERT_FALSE(property);
  EXPECT_EQ(property.error().kind(), "InvalidPropertyKind");
}

TEST(BondStereoDetection, RingStatesAcceptedOrReplaced) {
  const model::Topology t = labelled(parse("C/C=C/C"), Labels::CisTrans, References::Lowest);
  // a symmetrised state without rows is taken as it is
  auto bare = detect_bond_stereochemistry(t.clone(), SourceRingInfo::new_empty(RingFindType::SymmetricSssr, 0, 0));
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_FALSE(bare->detection.ring_info.has_value());
  EXPECT_EQ(read_back(bare->topology), "t");
  // another kind is replaced by a fresh symmetrised one, which is handed back
  auto sssr = detect_bond_stereochemistry(t.clone(), SourceRingInfo::new_empty(RingFindType::Sssr, 4, 3));
  ASSERT_TRUE(sssr.has_value()) << sssr.error().message();
  ASSERT_TRUE(sssr->detection.ring_info.has_value());
  EXPECT_EQ(sssr->detection.ring_info->find_type(), RingFindType::SymmetricSssr);
  EXPECT_EQ(read_back(sssr->topology), "t");
}

// The topology with one atom per entry appended (hydrogen unless `carbon`), each bonded by a new
// single bond to its parent.
model::Topology appended(const model::Topology& t, std::vector<std::uint64_t> parents, bool carbon = false) {
  auto parts = t.clone().into_parts();
  for (std::uint64_t parent : parents) {
    model::AtomSpec spec;
    spec.element = *types::Element::from_atomic_number(carbon ? 6u : 1u);
    const AtomId h{parts.atoms.size()};
    parts.atoms.push_back(model::Atom::from_spec(h, std::move(spec)));
    model::BondSpec bond;
    bond.begin = AtomId{parent};
    bond.end = h;
    bond.order = BondOrder::Single;
    parts.bonds.push_back(model::Bond::from_spec(BondId{parts.bonds.size()}, std::move(bond)));
  }
  auto out = model::Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
  EXPECT_TRUE(out.has_value());
  return out ? *std::move(out) : model::Topology{};
}

TEST(RingInfoFitsHydrogenExtension, HydrogensAppendedAfterTheRingState) {
  const model::Topology base = parse("C1CC1C");
  const SourceRingInfo rings = rings_of(base);
  struct Case {
    std::string_view name;
    model::Topology topology;
    bool fits;
  };
  const Case cases[] = {
      {"one hydrogen", appended(base, {3}), true},
      {"two hydrogens", appended(base, {3, 0}), true},
      {"nothing appended", base.clone(), false},
      {"a carbon", appended(base, {3}, true), false},
      {"hydrogen on hydrogen", appended(base, {3, 4}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ring_info_fits_hydrogen_extension(c.topology, rings), c.fits);
  }
  // detection accepts such a state although its rows are short
  model::Topology with_h = parse("C/C=C/C[H]");
  const SourceRingInfo short_rings = rings_of(parse("CC=CC"));
  auto r = detect_bond_stereochemistry(labelled(std::move(with_h), Labels::CisTrans, References::Lowest), short_rings);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(read_back(r->topology), "t");
}

TEST(BondStereoDetection, GeometryHelpers) {
  EXPECT_TRUE(is_linear_arrangement({1, 0, 0}, {-1, 0.01, 0}));
  EXPECT_FALSE(is_linear_arrangement({1, 0, 0}, {-1, 0.1, 0}));
  EXPECT_TRUE(is_linear_arrangement({0, 0, 0}, {1, 0, 0}));
  EXPECT_NEAR(dihedral_angle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}), 0.0, 1e-12);
  EXPECT_NEAR(dihedral_angle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, -1, 0}), std::numbers::pi, 1e-12);
  EXPECT_NEAR(dihedral_angle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}), std::numbers::pi / 2, 1e-12);
  EXPECT_FALSE(dihedral_angle({2, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}) >= std::numbers::pi / 2);  // zero normal
}

// The thread keeps the detection's working rows from call to call: each molecule detected after all
// the others (larger, smaller, with and without candidates, one failing) gives what it gives on a
// fresh thread, so nothing a call left behind is read by the next.
TEST(BondStereoDetection, KeptRowsLeaveNothingForTheNextCall) {
  model::Topology wavy = parse("CC=CC");
  EXPECT_TRUE(wavy.set_bond_stereo(BondId{1}, BondStereo::E, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
  wavy.mutable_bond_field(BondId{2}, &model::Bond::direction) = BondDirection::Unknown;
  model::Topology unreadable = wavy.clone();
  ASSERT_TRUE(unreadable.edit_bond_properties(BondId{2}, [](model::PropertyStore& props) {
    return props.insert(model::PropertyText(k_unknown_stereo_key), model::PropertyValue::of_double(1.0));
  }));
  std::vector<model::Topology> inputs;
  for (std::string_view smiles : {"C/C=C\\C=C\\C=C/C", "C/C(=C/C)/C=C/C", "F/C=C/F", "c1ccccc1", "CC(C)=CC",
                                  "C1CCCCC/C=C\\CCCCC1", "CC(C=CC)=CC", "C"}) {
    inputs.push_back(labelled(parse(smiles), Labels::CisTrans, References::Highest));
  }
  inputs.push_back(std::move(wavy));
  inputs.push_back(std::move(unreadable));
  // Every bond's direction, stereo and stereo atoms, the "any" mark, or the failure's message.
  const auto outcome = [](const model::Topology& t) {
    std::string out;
    auto r = detect_bond_stereochemistry(t.clone(), rings_of(t), nullptr);
    if (!r) return "failed: " + r.error().message();
    for (const model::Bond& b : r->topology.bonds()) {
      out += std::to_string(static_cast<int>(b.direction)) + "/" + std::to_string(static_cast<int>(b.stereo));
      for (AtomId a : b.stereo_atoms()) out += "," + std::to_string(index(a));
      out += ' ';
    }
    return out + (r->detection.stereo_any_marked ? "any" : "");
  };
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(k);
    std::string alone;
    std::thread([&] { alone = outcome(inputs[k]); }).join();
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      if (j != k) (void)outcome(inputs[j]);
    }
    EXPECT_EQ(outcome(inputs[k]), alone);
  }
}

// A polyene of tens of thousands of conjugated stereo double bonds is handled as one chain of
// follow-ups, and a protein-sized peptide goes through as well.
TEST(BondStereoDetection, LargeMolecules) {
  std::string polyene = "C";
  constexpr int k_double_bonds = 30000;
  for (int i = 0; i < k_double_bonds; ++i) polyene += i % 3 == 0 ? "\\C=C" : "/C=C";
  polyene += "/C";
  const model::Topology chain = parse(polyene);
  const std::string expected = read_back(chain);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(k_double_bonds));
  const DetectedBondStereo out = detect(labelled(chain.clone(), Labels::ZE, References::Lowest));
  EXPECT_EQ(read_back(out.topology), expected);

  std::string peptide = "N";
  for (int i = 0; i < 5000; ++i) peptide += "[C@@H](C/C=C/C)C(=O)N";
  peptide += "C";
  const model::Topology protein = parse(peptide);
  ASSERT_GT(protein.atom_count(), 40000u);
  const DetectedBondStereo big = detect(labelled(protein.clone(), Labels::CisTrans, References::Highest));
  EXPECT_EQ(read_back(big.topology), read_back(protein));
}

}  // namespace
}  // namespace quillmere::core
