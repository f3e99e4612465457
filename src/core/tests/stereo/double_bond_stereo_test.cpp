// Tests of double-bond stereo references: endpoint directions read back from SMILES slashes, wavy
// bonds, stereo-atom checks, controlling slots and controlling atoms with their warnings.
#include "quillmere/core/stereo/double_bond_stereo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/slash_readback.hpp"

namespace quillmere::core {
namespace {

using types::BondDirection;
using types::BondOrder;
using types::BondStereo;

using testing::distinct_ranks;
using testing::parse;
using testing::read_back;

// Scans the rows in order, so with several double bonds the lowest-numbered one is returned.
// Without one it records a non-fatal failure and still returns bond 0: the caller carries on, but
// the test is already marked as failed.
BondId first_double_bond(const model::Topology& t) {
  for (const model::Bond& b : t.bonds()) {
    if (b.order == BondOrder::Double) return b.id;
  }
  ADD_FAILURE() << "no double bond";
  return BondId{0};
}

// Starts the unknown flag at false and drops it, since these callers look at directions alone. A
// failed call also comes back as an empty list, so EXPECT_TRUE is what keeps an error from passing
// as a case that expects no directions.
std::vector<EndpointDirection> collect(const model::Topology& t, std::uint64_t atom,
                                       const std::vector<std::uint32_t>& ranks) {
  bool unknown = false;
  auto r = collect_endpoint_directions(t, AtomId{atom}, first_double_bond(t), ranks, unknown);
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::vector<EndpointDirection>{};
}

TEST(EndpointDirections, SeenFromTheEndAtom) {
  struct Case {
    std::string_view smiles;
    std::uint64_t atom;
    std::vector<EndpointDirection> expected;
  };
  // Atom ids follow the writing order. In F/C(Cl)=C the slash runs from F0 to C1; seen from C1 it
  // turns round, so F0 gets EndDownRight and the unmarked Cl2 gets EndUpRight. With no slash at
  // that end, as in the last case, no direction is made up and the list is empty.
  const Case cases[] = {
      // written from the double-bond atom: kept; the unmarked neighbour takes the opposite
      {"C(/F)(Cl)=C", 0, {{AtomId{1}, BondDirection::EndUpRight}, {AtomId{2}, BondDirection::EndDownRight}}},
      // written towards the double-bond atom: read reversed
      {"F/C(Cl)=C", 1, {{AtomId{0}, BondDirection::EndDownRight}, {AtomId{2}, BondDirection::EndUpRight}}},
      {"F/C=C", 1, {{AtomId{0}, BondDirection::EndDownRight}}},
      // both marked: both kept as written
      {"F/C(\\Cl)=C", 1, {{AtomId{0}, BondDirection::EndDownRight}, {AtomId{2}, BondDirection::EndDownRight}}},
      {"FC(Cl)=C", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = parse(c.smiles);
    EXPECT_EQ(collect(t, c.atom, distinct_ranks(t)), c.expected);
  }
}

TEST(EndpointDirections, EqualRankNeighboursCarryNothing) {
  const model::Topology t = parse("F/C(\\F)=C");
  std::vector<std::uint32_t> ranks = distinct_ranks(t);
  // Atoms 0 and 2 are the two fluorines on atom 1. Giving them one rank empties the whole end,
  // even though both of their bonds carry a slash.
  ranks[2] = ranks[0];
  EXPECT_TRUE(collect(t, 1, ranks).empty());

  bool unknown = false;
  // Two ranks for a molecule of four atoms: a rank list that does not match the atom count is an
  // error and not an empty result. Bond 2 is the double bond here, because the branch bond to atom
  // 2 takes id 1.
  auto short_ranks = collect_endpoint_directions(t, AtomId{1}, BondId{2}, std::vector<std::uint32_t>{0, 1}, unknown);
  ASSERT_FALSE(short_ranks);
  EXPECT_EQ(short_ranks.error().kind(), "RankCount");
}

TEST(EndpointDirections, ReadBackFromSmiles) {
  struct Case {
    std::string_view smiles;
    std::string_view expected;
  };
  // One letter per double bond, in bond order. In F/C=C/F the first slash is reversed as seen from
  // C1 (down) and the second is kept as seen from C2 (up): different directions read "t". With
  // F/C=C\F both are down, which reads "c". In a conjugated chain the middle single bond serves
  // both neighbours, kept for one double bond and reversed for the other. Without slashes the
  // letter is "-".
  const Case cases[] = {
      {"F/C=C/F", "t"},
      {"F/C=C\\F", "c"},
      {"F\\C=C/F", "c"},
      {"F\\C=C\\F", "t"},
      {"FC=CF", "-"},
      {"C/C=C/C=C/C", "tt"},
      {"C/C=C\\C=C/C", "cc"},
      {"C/C=C/C=C\\C", "tc"},
      {"C/C=C/C=C/C=C/C", "ttt"},
      {"CC(/F)=C(\\Cl)C", "c"},  // F and Cl trans, so C0 and Cl4 (the lowest neighbours) cis
      {"C1CCCCC/C=C\\CCCCC1", "c"},
      {"C1CCCCC/C=C/CCCCC1", "t"},
      {"C/1=C\\CCCCCCCCC1", "t"},  // the slash sits on the ring-closure bond
      {"C/1=C/CCCCCCCCC1", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(read_back(parse(c.smiles)), c.expected);
  }
}

model::Topology with_bond_property(std::string_view smiles, std::uint64_t bond, model::PropertyValue value) {
  model::Topology t = parse(smiles);
  // The lambda captures by reference and moves the value into the store, so it can supply the
  // value for a single insertion. Its result is handed on, so a refused insertion shows up here
  // and not as a puzzling result in the caller.
  EXPECT_TRUE(t.edit_bond_properties(BondId{bond}, [&](auto& props) {
    return props.insert(model::PropertyText(k_unknown_stereo_key), std::move(value));
  }));
  return t;
}

// The flag is both input and output: a call may set it, and a flag that is already set changes
// what is read. Each case looks at atom 1 of F/C=C/F, where bond 0 leads to the fluorine and bond
// 1 is the double bond.
TEST(EndpointDirections, UnknownStereoIsNoticedOnce) {
  struct Case {
    std::string_view name;
    model::Topology topology;
    bool unknown_before;
    std::string_view expected;  // "set", "clear" or an error kind
  };
  model::Topology wavy_double = parse("F/C=C/F");
  // Here the wavy mark sits on the double bond itself and still counts, unlike in
  // has_wavy_neighbor_bond, which leaves the bond it is asked about out of the search.
  wavy_double.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::Unknown;
  model::Topology flagged = parse("F/C=C/F");
  flagged.mutable_bond_field(BondId{0}, &model::Bond::unknown_stereo) = true;
  // The value of the property decides, not its presence: 1 sets the flag and 0 leaves it clear.
  // Integers are accepted, text must be readable as a number, and a double is refused even when it
  // is 1.0. The unsigned 3000000000 is refused because it is above 2147483647, the largest signed
  // 32-bit value.
  Case cases[] = {
      {"wavy double bond", std::move(wavy_double), false, "set"},
      {"flagged bond", std::move(flagged), false, "set"},
      {"property 1", with_bond_property("F/C=C/F", 0, model::PropertyValue::of_int(1)), false, "set"},
      {"property 0", with_bond_property("F/C=C/F", 0, model::PropertyValue::of_int(0)), false, "clear"},
      {"text property", with_bond_property("F/C=C/F", 0, model::PropertyValue::of_string(model::PropertyText("x"))),
       false, "NumericPropertyRead"},
      {"double property", with_bond_property("F/C=C/F", 0, model::PropertyValue::of_double(1.0)), false,
       "InvalidPropertyKind"},
      {"huge unsigned", with_bond_property("F/C=C/F", 0, model::PropertyValue::of_uint(3000000000u)), false,
       "UnsignedPropertyOverflow"},
      // once something unknown was seen nothing more is read, so a bad value is not reported
      {"already seen", with_bond_property("F/C=C/F", 0, model::PropertyValue::of_double(1.0)), true, "set"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool unknown = c.unknown_before;
    auto r = collect_endpoint_directions(c.topology, AtomId{1}, BondId{1}, distinct_ranks(c.topology), unknown);
    if (c.expected == "set" || c.expected == "clear") {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      // Both outcomes are successful calls, so they differ in the flag alone; "clear" proves that
      // a stored 0 did not set it.
      EXPECT_EQ(unknown, c.expected == "set");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), c.expected);
    }
  }
  const model::Topology bad = with_bond_property("F/C=C/F", 0, model::PropertyValue::of_double(1.0));
  bool unknown = false;
  auto r = collect_endpoint_directions(bad, AtomId{1}, BondId{1}, distinct_ranks(bad), unknown);
  ASSERT_FALSE(r);
  // the optional ids print in their debug forms
  EXPECT_EQ(r.error().message(), "property _UnknownStereo has invalid kind Double at atom None bond Some(BondId(0))");
  // get_if yields a null pointer when the error holds another alternative, so the pointer is
  // asserted before its fields are read. The bad value sat on a bond, hence the bond id is filled
  // and the atom id is empty.
  const auto* kind = r.error().get_if<DoubleBondStereoError::InvalidPropertyKind>();
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->bond, BondId{0});
  EXPECT_EQ(kind->atom, std::nullopt);
}

// Either source is enough: atom 0 has just the field and atom 1 just the property. The text "2" is
// accepted, so numeric text is converted and a value other than 1 counts as unknown too.
TEST(AtomUnknownStereo, FlagThenProperty) {
  model::Topology t = parse("CC");
  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::unknown_stereo) = true;
  model::PropertyStore& props = t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props);
  EXPECT_TRUE(props.insert(model::PropertyText(k_unknown_stereo_key),
                           model::PropertyValue::of_string(model::PropertyText("2"))));
  EXPECT_EQ(atom_has_unknown_stereo(t.atoms(), AtomId{0}), true);
  EXPECT_EQ(atom_has_unknown_stereo(t.atoms(), AtomId{1}), true);
  // The key already holds the text "2". This insert replaces it, and the next read fails on the
  // kind: a bool is refused although it says true.
  ASSERT_TRUE(props.insert(model::PropertyText(k_unknown_stereo_key), model::PropertyValue::of_bool(true)));
  auto bad = atom_has_unknown_stereo(t.atoms(), AtomId{1});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), "InvalidPropertyKind");
  // The molecule has atoms 0 and 1. An id past the end is an error here, whereas
  // has_wavy_neighbor_bond answers false for a bond that does not exist.
  auto missing = atom_has_unknown_stereo(t.atoms(), AtomId{5});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), "AtomOutOfRange");
}

TEST(WavyNeighbour, EitherEndButNotTheBondItself) {
  model::Topology t = parse("CC=CC");
  EXPECT_FALSE(has_wavy_neighbor_bond(t, BondId{1}));
  t.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::Unknown;
  // The bond's own wavy mark is set before any neighbour has one, which shows that it is skipped.
  // It stays set below, so the later true comes from bond 2 at the end atom.
  EXPECT_FALSE(has_wavy_neighbor_bond(t, BondId{1}));
  t.mutable_bond_field(BondId{2}, &model::Bond::direction) = BondDirection::Unknown;
  EXPECT_TRUE(has_wavy_neighbor_bond(t, BondId{1}));
  EXPECT_FALSE(has_wavy_neighbor_bond(t, BondId{9}));
}

TEST(OtherBonds, RowOrderWithoutTheSkippedBond) {
  const model::Topology t = parse("CC(F)(Cl)Br");
  // Atom 1 holds bonds 0 to 3. Leaving out bond 1, the one to fluorine, keeps the others in their
  // order. Atom 0 has no bond but the skipped one, which gives an empty list and no error.
  EXPECT_EQ(other_bonds_of_atom(t, AtomId{1}, BondId{1}), (std::vector<BondId>{BondId{0}, BondId{2}, BondId{3}}));
  EXPECT_TRUE(other_bonds_of_atom(t, AtomId{0}, BondId{0}).empty());
}

TEST(StereoReferences, CheckedBeginThenEnd) {
  // F0 C1(Cl2) = C3 Br4: bond 2 is the double bond
  const model::Topology t = parse("FC(Cl)=CBr");
  struct Case {
    std::uint64_t first;
    std::uint64_t second;
    std::string_view expected;
  };
  // The begin atom is 1 and the end atom is 3. With 4,4 the second reference is fine, so the fault
  // lies with the first; with 3,3 both are wrong and the begin one is reported. An id that no atom
  // has, 99, counts as not a neighbour.
  const Case cases[] = {
      {0, 4, ""},
      {2, 4, ""},
      {3, 3, "StereoReferenceIsOppositeEndpoint begin"},
      {4, 4, "StereoReferenceNotNeighbor begin"},
      {99, 4, "StereoReferenceNotNeighbor begin"},
      {0, 1, "StereoReferenceIsOppositeEndpoint end"},
      {0, 2, "StereoReferenceNotNeighbor end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << "," << c.second);
    auto r = validate_stereo_references(t, BondId{2}, AtomId{c.first}, AtomId{c.second});
    if (c.expected.empty()) {
      EXPECT_TRUE(r.has_value());
      continue;
    }
    ASSERT_FALSE(r);
    // The expected text is "kind endpoint". The part after the blank is cut out because kind()
    // does not name the endpoint; the message does, and it is searched for that word.
    const std::string endpoint(c.expected.substr(c.expected.find(' ') + 1));
    EXPECT_EQ(std::string(r.error().kind()) + " " + endpoint, c.expected);
    EXPECT_NE(r.error().message().find(" " + endpoint + " reference"), std::string::npos) << r.error().message();
  }
  auto opposite = validate_stereo_references(t, BondId{2}, AtomId{3}, AtomId{4});
  ASSERT_FALSE(opposite);
  EXPECT_EQ(opposite.error().message(), "bond 2 begin reference 3 is the opposite endpoint");
}

TEST(ControllingSlots, SlotOfAndEndpointSlots) {
  const ControllingSlots same{{AtomId{4}, AtomId{4}}};
  // When both slots hold the same atom the first match wins, giving slot 0.
  EXPECT_EQ(controlling_slot_of(same, AtomId{4}, BondId{0}, k_begin_endpoint), std::uint8_t{0});
  const ControllingSlots two{{AtomId{4}, AtomId{7}}};
  EXPECT_EQ(controlling_slot_of(two, AtomId{7}, BondId{0}, k_begin_endpoint), std::uint8_t{1});
  auto mismatch = controlling_slot_of(two, AtomId{5}, BondId{3}, k_end_endpoint);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "bond 3 end controlling atom 5 does not match either slot");

  const model::Topology t = parse("FC(Cl)=C");
  EXPECT_EQ(double_bond_endpoint_slots(t, BondId{2}, AtomId{1}, k_begin_endpoint),
            (ControllingSlots{{AtomId{0}, AtomId{2}}}));
  // Atom 3 has no neighbour besides its double-bond partner. That is a valid end with both slots
  // empty, equal to a default ControllingSlots, and not an error.
  auto terminal = double_bond_endpoint_slots(t, BondId{2}, AtomId{3}, k_end_endpoint);
  ASSERT_TRUE(terminal.has_value());
  EXPECT_EQ(*terminal, ControllingSlots{});
  // three neighbours besides a bond that is not theirs fill more than two slots
  auto overflow = double_bond_endpoint_slots(parse("FC(Cl)Br"), BondId{9}, AtomId{1}, k_begin_endpoint);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().kind(), "ControllingSlotOverflow");
  // Atom 1 has four bonds. Leaving out bond 0 would still leave three neighbours for two slots,
  // yet the error names the degree: that check comes before the slots are filled.
  auto degree = double_bond_endpoint_slots(parse("FC(Cl)(Br)C"), BondId{0}, AtomId{1}, k_begin_endpoint);
  ASSERT_FALSE(degree);
  EXPECT_EQ(degree.error().kind(), "InvalidEndpointDegree");
}

TEST(HighestCipNeighbor, TiesWarnAndLetTheNextNeighbourWin) {
  // atom 0 with neighbours 1, 2, 3 (row order) and the left-out atom 4
  const model::Topology t = parse("C(C)(C)(C)C");
  struct Case {
    std::vector<std::uint32_t> ranks;  // of atoms 1, 2, 3
    bool found;
    std::uint64_t atom;
    std::size_t warnings;
  };
  // A tie with the best so far warns and drops that best, so the next neighbour wins whatever its
  // rank. For 5,5,3 atoms 1 and 2 cancel out and atom 3 wins with rank 3. For 5,3,5 the tie comes
  // last and nobody follows, so nothing is found. For 3,3,5 the tie is followed by a winner, but
  // the warning stays.
  const Case cases[] = {
      {{3, 4, 5}, true, 3, 0}, {{5, 4, 3}, true, 1, 0},  {{3, 3, 5}, true, 3, 1},
      {{5, 5, 3}, true, 3, 1}, {{5, 3, 5}, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ranks[0] << c.ranks[1] << c.ranks[2]);
    // The left-out atom 4 gets the highest rank, 9, so it would win every case if it were not
    // skipped.
    const std::vector<std::uint32_t> ranks{0, c.ranks[0], c.ranks[1], c.ranks[2], 9};
    std::vector<ControllingAtomWarning> warnings;
    ::testing::internal::CaptureStderr();
    const HighestCipNeighbor best = highest_cip_neighbor(t, AtomId{0}, AtomId{4}, ranks, warnings);
    // The capture is closed before the assertions. An ASSERT that returned with it still open
    // would break the next test that captures stderr.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(best.found, c.found);
    if (c.found) {
      EXPECT_EQ(best.atom, AtomId{c.atom});
    }
    ASSERT_EQ(warnings.size(), c.warnings);
    // Each warning is reported twice, in the vector and on stderr, and the two must agree in
    // number.
    std::string expected_err;
    for (std::size_t i = 0; i < c.warnings; ++i) {
      expected_err += "Warning: duplicate CIP ranks found in findHighestCIPNeighbor()\n";
      EXPECT_EQ(warnings[i], (ControllingAtomWarning{ControllingAtomWarning::Kind::DuplicateRank, 0}));
    }
    EXPECT_EQ(err, expected_err);
  }
}

TEST(ControllingAtoms, StereoAtomsRanksAndErrors) {
  // C0 C1(F2) = C3(Cl4) C5: bond 2 is the double bond
  const std::string_view smiles = "CC(F)=C(Cl)C";
  struct Case {
    std::string_view name;
    BondStereo stereo;
    std::vector<AtomId> stereo_atoms;
    std::vector<std::uint32_t> ranks;
    std::string_view expected;  // "found a b", "not found" or an error kind
    std::string_view stderr_text;
  };
  // At the begin atom C1 the choice is between C0 with rank 1 and F2 with rank 4; at C3 it is
  // between Cl4 with rank 5 and C5 with rank 1. The ranks therefore pick 2 and 4, which differs
  // from the stored pair 0 and 5 and shows which source was used.
  const std::vector<std::uint32_t> ranks{1, 3, 4, 3, 5, 1};
  // Stored stereo atoms go before the ranks but are still checked as references. A tie at one end
  // is enough for "not found", although the other end has a clear winner. "Not found" is a
  // successful result with a message on stderr; a bond without defined stereo is an error, even
  // when it holds two atoms.
  const Case cases[] = {
      {"E by ranks", BondStereo::E, {}, ranks, "found 2 4", ""},
      {"stereo atoms win", BondStereo::Z, {AtomId{0}, AtomId{5}}, ranks, "found 0 5", ""},
      {"tie on one end",
       BondStereo::Z,
       {},
       {1, 3, 1, 3, 5, 1},
       "not found",
       "Warning: duplicate CIP ranks found in findHighestCIPNeighbor()\n"},
      {"atropisomer code without atoms",
       BondStereo::AtropCw,
       {},
       ranks,
       "not found",
       "Unable to assign stereo atoms for bond 2\n"},
      {"opposite endpoint", BondStereo::Z, {AtomId{3}, AtomId{5}}, ranks, "StereoReferenceIsOppositeEndpoint", ""},
      {"no stereo", BondStereo::None, {AtomId{0}, AtomId{5}}, ranks, "UndefinedStereo", ""},
      {"any", BondStereo::Any, {}, ranks, "UndefinedStereo", ""},
      {"short ranks", BondStereo::E, {}, {1, 3, 4, 3, 5}, "RankCount", ""},
      // Cis and Trans need their two atoms to be a topology at all: the bond never holds them without
      {"trans without atoms", BondStereo::Trans, {}, ranks, "refused StereoAtomsRequired", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = parse(smiles);
    auto set = t.set_bond_stereo(BondId{2}, c.stereo, c.stereo_atoms);
    // This case ends at set_bond_stereo, so the function under test is not reached and its stderr
    // is not captured.
    if (c.expected.starts_with("refused")) {
      ASSERT_FALSE(set);
      EXPECT_EQ("refused " + std::string(set.error().kind()), c.expected);
      continue;
    }
    ASSERT_TRUE(set) << set.error().message();
    ::testing::internal::CaptureStderr();
    auto r = double_bond_controlling_atoms(t, BondId{2}, c.ranks);
    // Compared in each case that gets this far, so an empty text also proves that errors and plain
    // successes print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    if (c.expected.starts_with("found")) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      ASSERT_TRUE(r->found);
      EXPECT_EQ("found " + std::to_string(index(r->begin_atom)) + " " + std::to_string(index(r->end_atom)), c.expected);
    } else if (c.expected == "not found") {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_FALSE(r->found);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), c.expected);
    }
  }
  // A fresh parse, since the topologies above were changed inside the loop. Bond 0 exists but is
  // single; bond 7 lies past the five bonds, 0 to 4. Each gets its own error.
  const model::Topology t = parse(smiles);
  auto single = double_bond_controlling_atoms(t, BondId{0}, ranks);
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message(), "bond 0 has order Single, expected Double");
  auto beyond = double_bond_controlling_atoms(t, BondId{7}, ranks);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "bond 7 is out of range for 5 bonds");
}

}  // namespace
}  // namespace quillmere::core
