// Atropisomers: perception of a 2,2'-dimethylbiphenyl axis from wedges alone, from a drawing and
// from a twisted 3D conformer; skips and failures; the clean-up of axes that cannot be stereo, the
// stereo-group rebuild and the side rows.
#include "quillmere/core/stereo/atropisomers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "support/atropisomer_fixtures.hpp"
#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using testing::Biaryl;
using testing::biaryl_points;
using testing::bond_between;
using testing::draw;
using testing::flat;
using testing::k_biaryl;
using testing::mol;
using testing::solid;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::Hybridization;

std::string outcome(const Result<AtropisomerPerception, AtropisomerError>& r, BondId axis) {
  if (!r) return "error: " + r.error().message();
  for (const AtropisomerAssignment& a : r->assignments) {
    if (a.bond == axis) return a.stereo == BondStereo::AtropCw ? "CW" : "CCW";
  }
  for (const AtropisomerSkip& s : r->skipped) {
    if (s.bond == axis) return "skip " + std::to_string(static_cast<int>(s.reason));
  }
  return "not examined";
}

std::string skip(AtropisomerSkipReason r) { return "skip " + std::to_string(static_cast<int>(r)); }
const std::string k_ambiguous = skip(AtropisomerSkipReason::AmbiguousWedges);
const std::string k_flat = skip(AtropisomerSkipReason::FlatDihedral);

struct WedgeCase {
  std::string_view name;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> wedges;  // narrow end, wide end
  std::vector<std::pair<std::uint64_t, std::uint64_t>> hashes;
  std::string without_coordinates;
  std::string drawn;
};

// The drawing is flat: ring B lies in the plane, so only the wedges decide.
TEST(AtropisomerPerception, BiarylFromWedgesWithAndWithoutADrawing) {
  const std::vector<WedgeCase> cases = {
      {"one wedge on ring B", {{7, 8}}, {}, "CW", "CW"},
      {"the wedge moved to ring B's other neighbour", {{7, 12}}, {}, "CCW", "CCW"},
      {"one hash on ring B", {}, {{7, 8}}, "CCW", "CCW"},
      {"one wedge on ring A", {{6, 1}}, {}, "CCW", "CCW"},
      {"wedges on both neighbours in ring B", {{7, 8}, {7, 12}}, {}, k_ambiguous, k_ambiguous},
      // Both sides lifted the same way out of the plane stay parallel.
      {"wedges on both rings", {{6, 1}, {7, 8}}, {}, k_ambiguous, k_flat},
      {"a wedge on ring A and a hash on ring B", {{6, 1}}, {{7, 8}}, "CCW", "CCW"},
  };
  const auto drawing = flat(biaryl_points(0.0));
  for (const WedgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Biaryl m;
    for (auto [a, b] : c.wedges) draw(m.topology, a, b, BondDirection::BeginWedge);
    for (auto [a, b] : c.hashes) draw(m.topology, a, b, BondDirection::BeginDash);
    EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr), m.axis),
              c.without_coordinates);
    const auto view = StereoConformerView::of(drawing);
    EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::TwoD, &view), m.axis), c.drawn);
  }
}

TEST(AtropisomerPerception, RecordOfAFirstPerception) {
  Biaryl m;
  draw(m.topology, 7, 8, BondDirection::BeginWedge);
  auto r = detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->assignments, (std::vector<AtropisomerAssignment>{{BondStereo::AtropCw, m.axis}}));
  EXPECT_TRUE(r->skipped.empty());  // the aromatic ring bond 7-12 is a candidate but never examined
  // No atom had valence facts nor hybridisation: the two axis atoms first, then every atom.
  ASSERT_EQ(r->valence_updates.size(), 2u + 14u);
  EXPECT_EQ(r->valence_updates[0], (AtropisomerValenceUpdate{AtomId{6}, 4, 0}));
  EXPECT_EQ(r->valence_updates[2], (AtropisomerValenceUpdate{AtomId{0}, 1, 3}));
  ASSERT_TRUE(r->hybridization);
  EXPECT_EQ((*r->hybridization)[6], Hybridization::Sp2);
  EXPECT_EQ((*r->hybridization)[0], Hybridization::Sp3);
  ASSERT_TRUE(r->conjugation);
  EXPECT_EQ(r->conjugation->size(), m.topology.bond_count());
}

TEST(AtropisomerPerception, StoredFactsAndHybridisationAreUsedAsTheyAre) {
  Biaryl m;
  draw(m.topology, 7, 8, BondDirection::BeginWedge);
  auto rows = assign_valences_for_topology(m.topology);
  ASSERT_TRUE(rows);
  test_support::edit_rows(m.topology, [&](model::TopologyEdit& edit) {
    for (model::Atom& a : edit.atoms()) {
      const auto i = static_cast<std::size_t>(index(a.id));
      a.properties.source_valence_facts = {static_cast<std::int8_t>(rows->explicit_valence[i]),
                                           static_cast<std::int8_t>(rows->implicit_hydrogens[i])};
      a.properties.hybridization = i == 0 || i == 13 ? Hybridization::Sp3 : Hybridization::Sp2;
    }
  });
  auto r = detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->valence_updates.empty());
  EXPECT_FALSE(r->hybridization);
  EXPECT_FALSE(r->conjugation);
  EXPECT_EQ(outcome(r, m.axis), "CW");

  // A stored hybridisation other than sp2 at an axis end keeps the axis from being examined.
  m.topology.mutable_atom_field(AtomId{7}, &model::AtomProperties::hybridization) = Hybridization::Sp3;
  EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr), m.axis),
            "not examined");
}

TEST(AtropisomerPerception, TwistedConformer) {
  struct Case {
    std::string_view name;
    double twist_degrees;
    bool axis_along_z;
    std::string expected;
  };
  const Case cases[] = {
      {"turned +60", 60, false, "CW"},
      {"turned -60", -60, false, "CCW"},
      {"turned +90", 90, false, "CW"},
      {"coplanar rings", 0, false, k_flat},
      {"turned +60 with the axis along z", 60, true, "CW"},
      {"turned -60 with the axis along z", -60, true, "CCW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Biaryl m;
    // A hash that the 3D frame ignores: it only makes the axis a candidate.
    draw(m.topology, 7, 8, BondDirection::BeginDash);
    auto points = biaryl_points(c.twist_degrees * std::numbers::pi / 180.0);
    if (c.axis_along_z) {
      for (auto& p : points) p = {p.y, p.z, p.x};  // a rotation taking x to z
    }
    const auto conformer = solid(points);
    const auto view = StereoConformerView::of(conformer);
    EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::ThreeD, &view), m.axis),
              c.expected);
  }
}

// A mark beside a bond makes it an axis only where rotation is hindered: each end needs a neighbour
// with two heavy neighbours of its own (a substituted or fused ortho position). One mark at the
// nitrogen of an anilide names both of its single bonds; only the one to the substituted ring holds.
TEST(AtropisomerPerception, OnlyHinderedAxesHoldATwist) {
  const struct {
    std::string_view name;
    std::string_view smiles;
    std::pair<std::uint64_t, std::uint64_t> mark;  // a wedge, narrow end first
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>> bonds;
  } cases[] = {
      {"biphenyl", "c1ccccc1-c1ccccc1", {6, 7}, {{{5, 6}, "not examined"}}},
      {"2-methylbiphenyl", "Cc1ccccc1-c1ccccc1", {7, 8}, {{{6, 7}, "not examined"}}},
      {"2,2'-dimethylbiphenyl", "Cc1ccccc1-c1ccccc1C", {7, 8}, {{{6, 7}, "CW"}}},
      {"1,1'-binaphthyl: the fused ring beside each end hinders it",
       "c1ccc2c(c1)cccc2-c1cccc2ccccc12",
       {10, 11},
       {{{9, 10}, "CW"}}},
      {"an N-aryl anilide", "CC(=O)N(C)c1ccccc1C", {3, 4}, {{{3, 5}, "CW"}, {{1, 3}, "not examined"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = mol(c.smiles);
    draw(t, c.mark.first, c.mark.second, BondDirection::BeginWedge);
    const auto r = detect_atropisomer_chirality(t, StereoCoordinateKind::None, nullptr);
    for (const auto& [ends, expected] : c.bonds) {
      EXPECT_EQ(outcome(r, bond_between(t, ends.first, ends.second)), expected) << ends.first << "-" << ends.second;
    }
  }
}

// A 3D conformer shows the twist of a bond joining two rings without any mark; a chain bond, an
// unhindered one and a flat conformer show none.
TEST(AtropisomerPerception, ASolidConformerNeedsNoMarks) {
  const struct {
    std::string_view name;
    double twist_degrees;
    bool is_3d;
    std::string expected;
  } cases[] = {
      {"turned +60", 60, true, "CW"},
      {"turned -60", -60, true, "CCW"},
      {"coplanar rings", 0, true, k_flat},
      {"points without the 3D flag are a drawing", 60, false, "not examined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Biaryl m;
    const auto conformer = solid(biaryl_points(c.twist_degrees * std::numbers::pi / 180.0), c.is_3d);
    const auto view = StereoConformerView::of(conformer);
    EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::ThreeD, &view), m.axis),
              c.expected);
  }
  // Biphenyl: no substituent beside the axis.
  model::Topology bare = mol("c1ccccc1-c1ccccc1");
  auto points = biaryl_points(std::numbers::pi / 3);
  points.erase(points.begin() + 13);
  points.erase(points.begin());
  const auto conformer = solid(points);
  const auto view = StereoConformerView::of(conformer);
  auto r = detect_atropisomer_chirality(bare, StereoCoordinateKind::ThreeD, &view);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->assignments.empty());
  EXPECT_TRUE(r->skipped.empty());
}

TEST(AtropisomerPerception, SkipsThatLeaveTheBondAlone) {
  {
    SCOPED_TRACE("a wavy bond next to the axis");
    Biaryl m;
    draw(m.topology, 7, 8, BondDirection::BeginWedge);
    m.topology.mutable_bond_field(bond_between(m.topology, 6, 1), &model::Bond::direction) = BondDirection::Unknown;
    EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr), m.axis),
              skip(AtropisomerSkipReason::WavyNeighborBond));
  }
  {
    SCOPED_TRACE("both axis atoms at one point");
    Biaryl m;
    draw(m.topology, 7, 8, BondDirection::BeginWedge);
    auto points = biaryl_points(0.0);
    points[7] = points[6];
    const auto drawing = flat(points);
    const auto view = StereoConformerView::of(drawing);
    EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::TwoD, &view), m.axis),
              skip(AtropisomerSkipReason::ZeroLengthAxis));
  }
  {
    SCOPED_TRACE("an axis already marked as any stereo is not examined");
    Biaryl m;
    draw(m.topology, 7, 8, BondDirection::BeginWedge);
    EXPECT_TRUE(m.topology.edit_bond(m.axis, [&](model::Bond& row) { row.stereo = BondStereo::Any; }));
    auto r = detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->assignments.empty());
    EXPECT_TRUE(r->skipped.empty());
    EXPECT_FALSE(r->hybridization);  // no candidate qualified, so nothing was recomputed
  }
  {
    SCOPED_TRACE("an axis already carrying a twist is perceived again");
    Biaryl m;
    draw(m.topology, 7, 8, BondDirection::BeginWedge);
    EXPECT_TRUE(m.topology.edit_bond(m.axis, [&](model::Bond& row) { row.stereo = BondStereo::AtropCcw; }));
    EXPECT_EQ(outcome(detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr), m.axis), "CW");
  }
}

TEST(AtropisomerPerception, NothingToPerceive) {
  Biaryl m;
  auto r = detect_atropisomer_chirality(m.topology, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, AtropisomerPerception{});

  // An axis end with four neighbours never qualifies, so nothing is recomputed or examined; only
  // the facts of the candidates' end atoms were filled in on the way.
  model::Topology crowded = mol("Cc1ccccc1-[c]1([H])ccccc1C");
  draw(crowded, 7, 9, BondDirection::BeginWedge);
  auto c = detect_atropisomer_chirality(crowded, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE(c->assignments.empty());
  EXPECT_TRUE(c->skipped.empty());
  EXPECT_FALSE(c->hybridization);
  EXPECT_FALSE(c->valence_updates.empty());
}

TEST(AtropisomerPerception, Failures) {
  Biaryl m;
  draw(m.topology, 7, 8, BondDirection::BeginWedge);
  auto points = biaryl_points(0.0);
  points.pop_back();
  const auto short_drawing = flat(points);
  const auto view = StereoConformerView::of(short_drawing);
  auto r = detect_atropisomer_chirality(m.topology, StereoCoordinateKind::TwoD, &view);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid coordinates: 2D conformer 0 has 13 coordinate rows, expected 14");

  auto no_conformer = detect_atropisomer_chirality(m.topology, StereoCoordinateKind::ThreeD, nullptr);
  ASSERT_FALSE(no_conformer);
  EXPECT_EQ(no_conformer.error().message(), "invalid coordinates: 3D conformer 0 has 0 coordinate rows, expected 14");

  // A 3D conformer without the 3D flag is treated as a drawing: with z = 0 an axis along z has no
  // direction in the plane.
  std::vector<model::Point3D> along_z(14);
  along_z[7] = {0.0, 0.0, 1.0};
  for (std::size_t i = 0; i < 14; ++i) {
    if (i != 6 && i != 7) along_z[i] = {static_cast<double>(i), 1.0, 0.0};
  }
  const auto unflagged = solid(along_z, false);
  const auto unflagged_view = StereoConformerView::of(unflagged);
  auto degenerate = detect_atropisomer_chirality(m.topology, StereoCoordinateKind::ThreeD, &unflagged_view);
  ASSERT_FALSE(degenerate);
  EXPECT_EQ(degenerate.error().message(),
            "source Point3D normalization failed: cannot normalize zero-length vector from atom 6 to atom 7");
}

// A poly-para-phenylene of 5,000 rings (30,000 atoms and two methyls beside the first axis, the last
// atoms) with one wedge: perception recomputes valences, conjugation and hybridisation over the whole
// chain once and perceives the one axis.
TEST(AtropisomerPerception, LongChainOfRings) {
  constexpr int k_rings = 5000;
  std::string smiles = "c1cc%90c(cc1)-c1c%91cc(cc1)-";
  for (int i = 2; i + 1 < k_rings; ++i) smiles += "c1ccc(cc1)-";
  smiles += "c1ccccc1.C%90.C%91";
  model::Topology t = mol(smiles);
  ASSERT_EQ(t.atom_count(), 6u * k_rings + 2);
  draw(t, 3, 2, BondDirection::BeginWedge);  // ring 0's para atom 3 is bonded to atom 6 of ring 1
  auto r = detect_atropisomer_chirality(t, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->assignments, (std::vector<AtropisomerAssignment>{{BondStereo::AtropCcw, bond_between(t, 3, 6)}}));
  ASSERT_TRUE(r->hybridization);
  EXPECT_EQ(r->hybridization->size(), t.atom_count());

  // The clean-up runs the ring search over all 5,000 rings and keeps the axis.
  EXPECT_TRUE(t.edit_bond(bond_between(t, 3, 6), [&](model::Bond& row) { row.stereo = BondStereo::AtropCcw; }));
  auto cleaned = cleanup_atropisomers(t, *r->hybridization, std::nullopt);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->topology.bond(bond_between(t, 3, 6)).stereo, BondStereo::AtropCcw);
  ASSERT_TRUE(cleaned->rings);
  EXPECT_EQ(cleaned->rings->ring_count(), static_cast<std::uint64_t>(k_rings));
}

TEST(AtropisomerSides, OrderAndMissingSides) {
  Biaryl m;
  auto sides = atropisomer_sides(m.topology, m.axis);
  ASSERT_TRUE(sides && *sides);
  EXPECT_EQ((*sides)->first,
            (AtropisomerSide{AtomId{6}, {bond_between(m.topology, 6, 1), bond_between(m.topology, 6, 5)}}));
  EXPECT_EQ((*sides)->second,
            (AtropisomerSide{AtomId{7}, {bond_between(m.topology, 7, 8), bond_between(m.topology, 7, 12)}}));

  auto methyl = atropisomer_sides(m.topology, bond_between(m.topology, 0, 1));
  ASSERT_TRUE(methyl);
  EXPECT_FALSE(*methyl);

  auto out_of_range = atropisomer_sides(m.topology, BondId{99});
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message(), "source atropisomer precondition failed: bad index");
}

// ---- clean-up --------------------------------------------------------------------------------------

std::vector<Hybridization> all(std::size_t n, Hybridization h) { return std::vector<Hybridization>(n, h); }

TEST(AtropisomerCleanup, WhichAxesKeepTheirTwist) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::uint64_t a, b;                    // the axis
    std::optional<std::uint64_t> not_sp2;  // an atom given another hybridisation
    bool kept;
  };
  const Case cases[] = {
      {"a bond in no ring", "CC=CC=CC", 2, 3, std::nullopt, true},
      {"a bond in a six-membered ring", "C1=CCC=CC1", 2, 3, std::nullopt, false},
      {"a bond whose smallest ring has eight bonds", "C1=CCCCCCC1", 2, 3, std::nullopt, true},
      {"a bond with an sp3 end in no ring", "CC=CC=CC", 2, 3, 3u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = mol(c.smiles);
    const BondId axis = bond_between(t, c.a, c.b);
    EXPECT_TRUE(t.edit_bond(axis, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
    auto hyb = all(t.atom_count(), Hybridization::Sp2);
    if (c.not_sp2) hyb[*c.not_sp2] = Hybridization::Sp3;
    auto r = cleanup_atropisomers(t, hyb, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->topology.bond(axis).stereo, c.kept ? BondStereo::AtropCw : BondStereo::None);
    ASSERT_TRUE(r->rings);                                // computed here, since none was given
    EXPECT_EQ(t.bond(axis).stereo, BondStereo::AtropCw);  // the input is untouched
  }
}

TEST(AtropisomerCleanup, NoAxisMeansNoRingSearch) {
  const model::Topology t = mol("c1ccccc1C");
  auto r = cleanup_atropisomers(t, all(t.atom_count(), Hybridization::Sp3), std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->topology, t);
  EXPECT_FALSE(r->rings);
}

TEST(AtropisomerCleanup, Failures) {
  model::Topology t = mol("CC=CC=CC");
  EXPECT_TRUE(t.edit_bond(bond_between(t, 2, 3), [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  auto short_rows = cleanup_atropisomers(t, all(t.atom_count() - 1, Hybridization::Sp2), std::nullopt);
  ASSERT_FALSE(short_rows);
  ASSERT_TRUE(std::holds_alternative<AtropisomerError>(short_rows.error()));
  EXPECT_EQ(std::get<AtropisomerError>(short_rows.error()).message(),
            "hybridization assignment has 5 rows; expected 6");

  // A ring state of another molecule does not fit.
  auto other = find_ring_info_for_topology(mol("C1CC1"));
  ASSERT_TRUE(other);
  auto misfit = cleanup_atropisomers(t, all(t.atom_count(), Hybridization::Sp2), *other);
  ASSERT_FALSE(misfit);
  EXPECT_EQ(std::get<AtropisomerError>(misfit.error()).message(), "ring atom membership has 3 rows; expected 6");

  // A ring state that is not smallest-set-or-better is replaced by a fresh search.
  SourceRingInfo approximate = SourceRingInfo::new_empty(RingFindType::Approximate, 1, 1);
  auto replaced = cleanup_atropisomers(t, all(t.atom_count(), Hybridization::Sp2), approximate);
  ASSERT_TRUE(replaced);
  ASSERT_TRUE(replaced->rings);
  EXPECT_EQ(replaced->rings->find_type(), RingFindType::Sssr);
}

TEST(AtropisomerStereoGroups, AxisAtomsBecomeAxisBonds) {
  model::Topology t = mol("CC=CC=CC.C(F)(Cl)Br");
  const BondId axis = bond_between(t, 2, 3);
  EXPECT_TRUE(t.edit_bond(axis, [&](model::Bond& row) { row.stereo = BondStereo::AtropCcw; }));
  const model::StereoGroup centres{.id = 4, .write_id = 2, .kind = model::StereoGroupKind::Or, .atoms = {AtomId{6}}};
  const model::StereoGroup one_end{.id = 1,
                                   .write_id = 1,
                                   .kind = model::StereoGroupKind::And,
                                   .atoms = {AtomId{6}, AtomId{2}},
                                   .bonds = {BondId{0}}};
  const model::StereoGroup both_ends{
      .id = 2, .write_id = 3, .kind = model::StereoGroupKind::Absolute, .atoms = {AtomId{2}, AtomId{3}}};
  EXPECT_TRUE(t.set_stereo_groups({centres, one_end, both_ends}));

  auto groups = update_atropisomer_stereo_groups(t);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[0], centres);
  EXPECT_EQ((*groups)[1], (model::StereoGroup{.id = std::nullopt,
                                              .write_id = 0,
                                              .kind = model::StereoGroupKind::And,
                                              .atoms = {AtomId{6}},
                                              .bonds = {axis}}));
  EXPECT_EQ(
      (*groups)[2],
      (model::StereoGroup{
          .id = std::nullopt, .write_id = 0, .kind = model::StereoGroupKind::Absolute, .atoms = {}, .bonds = {axis}}));

  // The clean-up rebuilds the groups once it clears an axis; the cleared axis no longer counts.
  auto hyb = all(t.atom_count(), Hybridization::Sp2);
  hyb[2] = Hybridization::Sp3;
  auto cleaned = cleanup_atropisomers(t, hyb, std::nullopt);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->topology.bond(axis).stereo, BondStereo::None);
  EXPECT_EQ(cleaned->topology.stereo_groups().size(), 3u);
  EXPECT_EQ(cleaned->topology.stereo_groups()[1], one_end);
}

TEST(AtropisomerBondRows, RowsForAListOfBonds) {
  Biaryl m;
  auto none = collect_atropisomer_bonds(m.topology, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  const BondId methyl = bond_between(m.topology, 12, 13);
  const BondId asked[] = {m.axis, methyl};
  auto rows = collect_atropisomer_bonds(m.topology, asked);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].bond, m.axis);
  EXPECT_TRUE((*rows)[0].sides);
  EXPECT_EQ((*rows)[1], (AtropisomerBondRow{methyl, std::nullopt}));

  const BondId beyond[] = {m.axis, BondId{15}};
  auto out_of_range = collect_atropisomer_bonds(m.topology, beyond);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message(), "atropisomer axial bond 15 is out of range for 15 bonds");
}

}  // namespace
}  // namespace quillmere::core
