// Tests of stereo finishing after reading: the wedge-only path, forced perception with its valence
// repair, requested double-bond detection and the reported failures.
#include "quillmere/core/reading/read_pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::core {
namespace {

using types::BondDirection;
using types::BondStereo;
using types::ChiralTag;

// Runs stereo finishing on freshly parsed SMILES and checks the molecule together with the valence
// and ring slots the caller hands in. Most tests go through a wrapper around finalize_stereo that
// keeps those slots beside the result, so a test can see what the call left in them; the last one
// calls close_read_stereo directly. The two treat valence rows of the wrong length differently:
// finalize_stereo reports them as an error, while close_read_stereo computes them again. A text
// that fails to parse is recorded as a test failure and yields an empty record.
ReadRecord read(std::string_view text) {
  auto p = smiles::parse_smiles(text, smiles::SmilesParseParams{});
  EXPECT_TRUE(p) << text;
  return p ? *std::move(p) : ReadRecord{};
}

// The outcome of one finalize_stereo call. The slots stand outside the result, so they can be
// inspected whether or not the call succeeded.
struct Finished {
  Result<ReadRecord, errors::SmilesStereoError> molecule;
  std::optional<ValenceRows> valence;
  std::optional<SourceRingInfo> rings;
};

Finished finish(ReadRecord m, bool sanitized, std::optional<std::uint64_t> conformer = std::nullopt,
                std::optional<ValenceRows> valence = std::nullopt) {
  // The slots must be in place before the call, which takes them as arguments and fills them. The
  // empty record only gives the result a value until the real one is assigned.
  Finished f{.molecule = ReadRecord{}, .valence = std::move(valence), .rings = std::nullopt};
  f.molecule = finalize_stereo(std::move(m), sanitized, false, f.valence, f.rings, conformer);
  return f;
}

TEST(FinalizeStereo, WithoutSanitizingOnlyWedgesGo) {
  ReadRecord m = read("C/C=C/C[C@H](F)Cl");
  // Bond 4 joins the stereocentre to the fluorine. Its wedge must go, while bond 0 keeps the
  // direction that the slash in the text gave it.
  m.topology.mutable_bond_field(BondId{4}, &model::Bond::direction) = BondDirection::BeginWedge;
  Finished f = finish(std::move(m), false);
  ASSERT_TRUE(f.molecule);
  EXPECT_EQ(f.molecule->topology.bonds()[4].direction, BondDirection::None);
  EXPECT_EQ(f.molecule->topology.bonds()[0].direction, BondDirection::EndUpRight);
  EXPECT_EQ(f.molecule->props.get("_StereochemDone"), nullptr);
  EXPECT_FALSE(f.valence);
  EXPECT_FALSE(f.rings);
}

TEST(FinalizeStereo, PerceivesAndMarksTheMolecule) {
  Finished f = finish(read("C[C@H](F)Cl"), true);
  ASSERT_TRUE(f.molecule) << f.molecule.error().message();
  EXPECT_EQ(f.molecule->topology.atoms()[1].properties.chiral_tag, ChiralTag::TetrahedralCcw);
  EXPECT_EQ(*f.molecule->props.get("_StereochemDone"), model::PropertyValue::of_int(1));
  // The lookup can fail, and can also succeed without finding a list, hence the two tests here and
  // the double dereference below.
  auto computed = f.molecule->props.find_computed_list();
  ASSERT_TRUE(computed && *computed);
  EXPECT_EQ((**computed).size(), 1u);
  EXPECT_EQ((**computed)[0].view(), "_StereochemDone");
  // The caller's slots are filled.
  ASSERT_TRUE(f.valence);
  EXPECT_EQ(f.valence->explicit_valence.size(), 4u);
  ASSERT_TRUE(f.rings);
  EXPECT_TRUE(f.rings->initialized());
}

TEST(FinalizeStereo, RepairsValencesOfAtomsThatLostTheirTag) {
  // The centre carries three equal methyl groups, so it cannot be a stereocentre and loses the tag
  // written in the text.
  Finished f = finish(read("C[C@H](C)C"), true);
  ASSERT_TRUE(f.molecule) << f.molecule.error().message();
  const model::AtomProperties& p = f.molecule->topology.atoms()[1].properties;
  EXPECT_EQ(p.chiral_tag, ChiralTag::Unspecified);
  EXPECT_EQ(p.explicit_hydrogens, 0);
  ASSERT_TRUE(f.valence);
  // The bracket hydrogen was explicit, giving 3 bonds + 1 = 4 explicit and 0 implicit. Once the
  // tag is gone the hydrogen turns implicit, so the rows must read 3 and 1; the total stays 4.
  EXPECT_EQ(f.valence->explicit_valence[1], 3);
  EXPECT_EQ(f.valence->implicit_hydrogens[1], 1);
}

TEST(FinalizeStereo, DetectsDoubleBondsWhenAsked) {
  ReadRecord m = read("CC=CC");
  // The reference atoms are the two chain ends, one on each side of the double bond, and Z puts
  // them on the same side.
  const AtomId refs[] = {AtomId{0}, AtomId{3}};
  ASSERT_TRUE(m.topology.set_bond_stereo(BondId{1}, BondStereo::Z, refs));
  ASSERT_TRUE(mark_needs_bond_stereo(m.props));
  Finished f = finish(std::move(m), true);
  ASSERT_TRUE(f.molecule) << f.molecule.error().message();
  const auto bonds = f.molecule->topology.bonds();
  // Only the presence of a direction is checked, because Z fixes how the two single bonds relate
  // to each other and not which way either one points.
  EXPECT_NE(bonds[0].direction, BondDirection::None);
  EXPECT_NE(bonds[2].direction, BondDirection::None);
  EXPECT_EQ(bonds[1].stereo, BondStereo::Z);
  // The request is used up, so the finished molecule no longer carries it.
  EXPECT_EQ(f.molecule->props.get("_needsDetectBondStereo"), nullptr);
}

TEST(FinalizeStereo, ReportsMissingInputs) {
  ReadRecord m = read("CC=CC");
  ASSERT_TRUE(mark_needs_bond_stereo(m.props));
  // A record parsed from CC=CC has no conformers, so the requested ID 7 cannot be found.
  Finished missing = finish(std::move(m), true, 7);
  ASSERT_FALSE(missing.molecule);
  EXPECT_EQ(missing.molecule.error().message(),
            "source-selected conformer ID 7 was lost during detached transformation");

  // CCO has three atoms. Here both rows have two entries and explicit_valence is the one reported;
  // below, that row fits and the error moves on to implicit_hydrogens.
  Finished short_rows = finish(read("CCO"), true, std::nullopt, ValenceRows{{4, 2}, {3, 2}});
  ASSERT_FALSE(short_rows.molecule);
  EXPECT_EQ(short_rows.molecule.error().message(), "prepared valence field explicit_valence has 2 rows; expected 3");
  Finished uneven = finish(read("CCO"), true, std::nullopt, ValenceRows{{4, 4, 2}, {3, 2}});
  ASSERT_FALSE(uneven.molecule);
  EXPECT_EQ(uneven.molecule.error().message(), "prepared valence field implicit_hydrogens has 2 rows; expected 3");
}

// Slots that do not fit the topology they are handed with are computed afresh, never indexed past
// their end; the closing step still assigns and marks the molecule.
TEST(CloseReadStereo, SlotsThatDoNotFitAreComputedAgain) {
  const struct {
    std::string_view label;
    std::optional<ValenceRows> valence;
    bool stale_rings;
  } cases[] = {
      {"short valence rows", ValenceRows{{4}, {0}}, false},
      {"uneven valence rows", ValenceRows{{4, 4, 4, 1, 1}, {0, 0}}, false},
      {"rings of another molecule", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label));
    ReadRecord m = read("C[C@H](F)Cl");
    // The call writes to its slots and the table is const, so each case works on a copy.
    std::optional<ValenceRows> valence = c.valence;
    std::optional<SourceRingInfo> rings;
    if (c.stale_rings) {
      // Cyclopropane has three atoms and the molecule under test four, so this ring information
      // lacks a row for the last atom.
      auto other = compute_ring_info_for_topology(read("C1CC1").topology, false);
      ASSERT_TRUE(other);
      rings = *std::move(other);
    }
    // Only the topology is moved out of the record; its properties stay behind and receive the
    // mark that is checked at the end.
    auto closed = close_read_stereo(std::move(m.topology), m.props, valence, rings, ClosingStereo{});
    ASSERT_TRUE(closed) << "failed";
    EXPECT_EQ(closed->atoms()[1].properties.chiral_tag, ChiralTag::TetrahedralCcw);
    ASSERT_TRUE(valence && rings);
    EXPECT_EQ(valence->explicit_valence.size(), 4u);
    EXPECT_EQ(valence->implicit_hydrogens.size(), 4u);
    // Four rows show that the three-atom ring information was replaced, not kept.
    EXPECT_EQ(rings->atom_members().row_count(), 4u);
    EXPECT_NE(m.props.get("_StereochemDone"), nullptr);
  }
}

}  // namespace
}  // namespace quillmere::core
