// Atropisomer wedging: wedges chosen for an axis read back as its twist (without coordinates, in a
// drawing, from a 3D conformer), the choice among neighbour bonds, skips, failures, the query-graph
// form, and the whole wedge choice with chiral centres.
#include "quillmere/core/stereo/atropisomer_wedging.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"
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
using testing::mol;
using testing::solid;
using types::BondDirection;
using types::BondStereo;

// The valence facts a writer finds cached on a sanitized molecule.
void cache_valences(model::Topology& t) {
  // ASSERT_TRUE returns from the enclosing function, which has to be void for it. A failure here
  // therefore ends this helper only: the test is marked as failed but runs on with a molecule that
  // has no cached facts.
  auto rows = assign_valences_for_topology(t);
  ASSERT_TRUE(rows) << rows.error().message();
  test_support::edit_rows(t, [&](model::TopologyEdit& edit) {
    for (model::Atom& a : edit.atoms()) {
      const auto i = static_cast<std::size_t>(index(a.id));
      // The rows are indexed by atom index, not by the order of this loop, so the lookup goes
      // through the atom's id. Both counts are narrowed to eight bits for the cached field.
      a.properties.source_valence_facts = {static_cast<std::int8_t>(rows->explicit_valence[i]),
                                           static_cast<std::int8_t>(rows->implicit_hydrogens[i])};
    }
  });
}

// The topology comes in by value, so the caller's molecule stays without a twist and can be used
// again, as the Kekule test does for both senses. The checks are EXPECT because ASSERT cannot be
// used in a function that returns a value.
model::Topology twisted(model::Topology t, BondId axis, BondStereo s) {
  cache_valences(t);
  EXPECT_TRUE(t.edit_bond(axis, [&](model::Bond& row) { row.stereo = s; }));
  return t;
}

// A failed search is reported and gives a default SourceRingInfo. That object counts as
// uninitialised, and the wedging call refuses it with "ring information must be SSSR or better",
// so one ring failure can show up as two messages.
SourceRingInfo found_rings(const model::Topology& t) {
  auto r = find_ring_info(RingGraphView::of(t));
  EXPECT_TRUE(r) << r.error().message();
  return r ? *std::move(r) : SourceRingInfo{};
}

// The topology with the edits written into its bonds and the twists forgotten.
model::Topology applied(model::Topology t, const std::vector<BondEdit>& edits) {
  // The ends are written along with the direction, since a wedge has its narrow end at the begin
  // atom: the same direction on a bond with swapped ends would put the mark at the wrong atom.
  for (const BondEdit& e : edits) {
    EXPECT_TRUE(t.edit_bond(e.bond, [&](model::Bond& b) {
      b.direction = e.direction;
      b.begin = e.begin;
      b.end = e.end;
    }));
  }
  test_support::edit_rows(t, [&](model::TopologyEdit& edit) {
    // Every bond loses its stereo value, the axis included. Without this step a later read back
    // could find the twist that was stored before, rather than the one the marks express.
    for (model::Bond& b : edit.bonds()) b.stereo = BondStereo::None;
  });
  return t;
}

// Runs the detector and turns its outcome into text, so that a failed EXPECT_EQ shows whether the
// twist was wrong, absent or never computed. The view may be null, which the callers use together
// with StereoCoordinateKind::None.
std::string read_back(const model::Topology& t, BondId axis, StereoCoordinateKind kind,
                      const StereoConformerView* view) {
  auto r = detect_atropisomer_chirality(t, kind, view);
  if (!r) return "error: " + r.error().message();
  for (const AtropisomerAssignment& a : r->assignments) {
    // Anything other than AtropCw is named CCW here and in twist_name, so both are meant for the
    // two atropisomer values and would not reveal a third one.
    if (a.bond == axis) return a.stereo == BondStereo::AtropCw ? "CW" : "CCW";
  }
  // The detector ran but assigned nothing to this bond. This differs from both twist names, so a
  // wedge that expresses no twist fails the comparison.
  return "no value";
}

std::string twist_name(BondStereo s) { return s == BondStereo::AtropCw ? "CW" : "CCW"; }

// The expected skip list for one axis. Comparing whole vectors also checks that no second skip was
// recorded.
std::vector<AtropisomerSkip> one_skip(BondId axis, AtropisomerSkipReason r) { return {{axis, r}}; }

// Each case is a round trip: store a twist, choose the wedge, write the edits while forgetting the
// twist, then detect it from the marks. A wrong sense, a wrong bond end or a missing edit breaks
// the comparison at the end.
TEST(AtropisomerWedging, ChosenWedgeReadsBackAsTheTwist) {
  const auto drawing = flat(biaryl_points(0.0));
  const auto plus60 = solid(biaryl_points(std::numbers::pi / 3));
  const auto minus60 = solid(biaryl_points(-std::numbers::pi / 3));
  // The same unflagged rows serve the CW and the CCW case, as the drawing does, so the coordinates
  // alone cannot decide the answer and the mark has to carry it.
  const auto unflagged = solid(biaryl_points(0.0), false);
  struct Case {
    std::string_view name;
    StereoCoordinateKind kind;
    // The pointer has no type of its own; kind picks the cast further down. A row whose kind and
    // conformer disagree would be read as the wrong type, which is undefined behaviour.
    const void* conformer;  // a Conformer2D for TwoD, a Conformer3D for ThreeD
    BondStereo stereo;
  };
  const Case cases[] = {
      {"no coordinates, CW", StereoCoordinateKind::None, nullptr, BondStereo::AtropCw},
      {"no coordinates, CCW", StereoCoordinateKind::None, nullptr, BondStereo::AtropCcw},
      {"drawing, CW", StereoCoordinateKind::TwoD, &drawing, BondStereo::AtropCw},
      {"drawing, CCW", StereoCoordinateKind::TwoD, &drawing, BondStereo::AtropCcw},
      {"unflagged 3D rows, CW", StereoCoordinateKind::ThreeD, &unflagged, BondStereo::AtropCw},
      {"unflagged 3D rows, CCW", StereoCoordinateKind::ThreeD, &unflagged, BondStereo::AtropCcw},
      // A 3D axis carries the twist of its coordinates; its wedges must say the same in a drawing.
      {"twisted +60", StereoCoordinateKind::ThreeD, &plus60, BondStereo::AtropCw},
      {"twisted -60", StereoCoordinateKind::ThreeD, &minus60, BondStereo::AtropCcw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Biaryl m;
    const model::Topology t = twisted(m.topology, m.axis, c.stereo);
    StereoConformerView view;
    model::Conformer2D projection;
    if (c.kind == StereoCoordinateKind::TwoD)
      view = StereoConformerView::of(*static_cast<const model::Conformer2D*>(c.conformer));
    // For 3D rows the view used for wedging keeps all three coordinates, while projection collects
    // x and y for the later check. Atom order is kept, so row i belongs to atom i in both.
    if (c.kind == StereoCoordinateKind::ThreeD) {
      const auto& solid_rows = *static_cast<const model::Conformer3D*>(c.conformer);
      view = StereoConformerView::of(solid_rows);
      for (const auto& p : solid_rows.coords) projection.coords.push_back({p.x, p.y});
    }
    // Without coordinates the call gets a null view rather than the default-constructed one, which
    // was never filled for that kind.
    const StereoConformerView* used = c.kind == StereoCoordinateKind::None ? nullptr : &view;
    auto w = wedge_atropisomer_bonds(t, found_rings(t), c.kind, used, {});
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_TRUE(w->skipped.empty());
    // One mark is enough to state a twist, so a second wedge on the same axis counts as a failure.
    // The size check also guards the access to element 0 below.
    ASSERT_EQ(w->wedged_bonds.size(), 1u);
    const model::Topology marked = applied(t, w->edits);
    const BondId wedged = w->wedged_bonds[0];
    const model::Bond& b = marked.bond(wedged);
    // Atoms 6 and 7 are the two axis ends. Either is accepted because the test leaves open on
    // which side the wedge is placed.
    EXPECT_TRUE(b.begin == AtomId{6} || b.begin == AtomId{7}) << "the narrow end is at the axis";
    // The check drops z and reads the marked molecule as a drawing. With the 3D rows the twist
    // could be found from the coordinates themselves, and a wrong wedge would go unnoticed.
    if (c.kind == StereoCoordinateKind::ThreeD) {
      const auto drawn = StereoConformerView::of(projection);
      EXPECT_EQ(read_back(marked, m.axis, StereoCoordinateKind::TwoD, &drawn), twist_name(c.stereo));
    } else {
      EXPECT_EQ(read_back(marked, m.axis, c.kind, used), twist_name(c.stereo));
    }
  }
}

// In the Kekule form each axis atom has one single bond besides the axis, and both take the same
// mark, so the first one stays the choice whatever the twist.
TEST(AtropisomerWedging, TheOppositeTwistGivesTheOppositeMarkOnTheSameBond) {
  const auto drawing = flat(biaryl_points(0.0));
  const auto view = StereoConformerView::of(drawing);
  // The members are initialised in the order of their declaration, and axis looks its bond up in
  // topology, so topology has to stay first. In this SMILES the single bonds beside the axis are
  // 6-1 and 7-12, while 5=6 and 7=8 are double.
  struct {
    model::Topology topology = mol("CC1=CC=CC=C1-C1=CC=CC=C1C");
    BondId axis = bond_between(topology, 6, 7);
  } m;
  std::vector<BondEdit> edits[2];
  for (const BondStereo s : {BondStereo::AtropCw, BondStereo::AtropCcw}) {
    const model::Topology t = twisted(m.topology, m.axis, s);
    auto w = wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::TwoD, &view, {});
    ASSERT_TRUE(w) << w.error().message();
    // Slot 0 holds the CW edits and slot 1 the CCW ones. Both are copied out because the result is
    // gone at the end of each pass.
    edits[s == BondStereo::AtropCw ? 0 : 1] = w->edits;
  }
  ASSERT_EQ(edits[0].size(), 1u);
  ASSERT_EQ(edits[1].size(), 1u);
  // The pair of checks fixes what a twist may change: the bond has to be the same for both, and
  // the direction on it has to differ.
  EXPECT_EQ(edits[0][0].bond, edits[1][0].bond);
  EXPECT_NE(edits[0][0].direction, edits[1][0].direction);
}

TEST(AtropisomerWedging, AMarkAlreadyAtTheAxisIsTurnedNotAdded) {
  const auto drawing = flat(biaryl_points(0.0));
  const auto view = StereoConformerView::of(drawing);
  for (const StereoCoordinateKind kind : {StereoCoordinateKind::None, StereoCoordinateKind::TwoD}) {
    SCOPED_TRACE(name(kind));
    Biaryl m;
    // A hash on 7-8 reads as CCW; the stored twist says CW.
    draw(m.topology, 7, 8, BondDirection::BeginDash);
    // The hash was drawn into the fixture before this copy is taken, so the stored CW twist and a
    // mark that says CCW meet in the same molecule.
    const model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCw);
    const StereoConformerView* used = kind == StereoCoordinateKind::None ? nullptr : &view;
    auto w = wedge_atropisomer_bonds(t, found_rings(t), kind, used, {});
    ASSERT_TRUE(w) << w.error().message();
    // wedged_bonds lists newly chosen bonds, while edits also holds changes to marks that were
    // there before. A turned mark therefore leaves the first empty and the second with one entry.
    EXPECT_TRUE(w->wedged_bonds.empty());
    const BondId hashed = bond_between(t, 7, 8);
    ASSERT_EQ(w->edits.size(), 1u);
    // The edit keeps bond 7-8 with its narrow end at atom 7 and changes BeginDash to BeginWedge.
    // Its last member names the axis that the mark serves.
    EXPECT_EQ(w->edits[0], (BondEdit{BondDirection::BeginWedge, hashed, AtomId{7}, AtomId{8}, m.axis}));
    EXPECT_EQ(read_back(applied(t, w->edits), m.axis, kind, used), "CW");
  }
}

// An acyclic sp2 axis end: its single bond is in no ring, the other end's bonds are ring bonds.
TEST(AtropisomerWedging, RingBondsAreAvoidedWithoutCoordinatesAndPreferredInADrawing) {
  // A tert-butyl (atoms 0, 10, 11) and the ring's methyl hinder the axis.
  model::Topology base = mol("C%90%91C(=C)c1ccccc1C.C%90.C%91");
  // Atoms are numbered as they appear in the SMILES: 0 and 2 are the neighbours of atom 1, and 4
  // and 8 those of atom 3. The closures %90 and %91 join atoms 10 and 11 to atom 0 across the
  // dots, which leaves the earlier numbers alone.
  const BondId axis = bond_between(base, 1, 3);
  const model::Topology t = twisted(base, axis, BondStereo::AtropCcw);
  model::Conformer2D drawing;
  // One row per atom, in atom order. The axis runs from atom 1 at (0, 0) to atom 3 at (1.5, 0),
  // and at each end one neighbour lies above it and one below, as at y = 1.3 and y = -1.3.
  drawing.coords = {{-0.75, 1.3}, {0, 0},       {-0.75, -1.3}, {1.5, 0},    {2.25, 1.3},  {3.75, 1.3},
                    {4.5, 0},     {3.75, -1.3}, {2.25, -1.3},  {1.5, -2.6}, {-2.25, 1.3}, {-0.75, 2.8}};
  const auto view = StereoConformerView::of(drawing);

  auto plain = wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::None, nullptr, {});
  ASSERT_TRUE(plain) << plain.error().message();
  // At atom 1 the bond to atom 2 is double, and both bonds at atom 3 are in the ring. That leaves
  // 0-1 as the one single bond outside a ring, so the exact bond can be expected.
  EXPECT_EQ(plain->wedged_bonds, (std::vector<BondId>{bond_between(t, 0, 1)}));
  EXPECT_EQ(read_back(applied(t, plain->edits), axis, StereoCoordinateKind::None, nullptr), "CCW");

  auto drawn = wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::TwoD, &view, {});
  ASSERT_TRUE(drawn) << drawn.error().message();
  ASSERT_EQ(drawn->wedged_bonds.size(), 1u);
  const BondId chosen = drawn->wedged_bonds[0];
  // Both ring bonds at atom 3 are accepted, so the test fixes the preference for a ring bond but
  // not how the two are ranked against each other.
  EXPECT_TRUE(chosen == bond_between(t, 3, 4) || chosen == bond_between(t, 3, 8));
  EXPECT_EQ(read_back(applied(t, drawn->edits), axis, StereoCoordinateKind::TwoD, &view), "CCW");
}

// A cyclopentenyl-phenyl axis drawn along x, a methyl beside it on each ring (the last two atoms):
// with one ring each, the bond in the larger ring wins, unless the single bond of the five-ring comes
// later and meets aromatic bonds, which lose the tie.
TEST(AtropisomerWedging, InADrawingTheLargerRingWinsUnlessASingleBondTies) {
  const struct {
    std::string_view name;
    std::string_view smiles;
    // Axis and choices are pairs of atom indices, not bond ids. They are resolved with
    // bond_between once the SMILES has been read, so they must be changed together with the SMILES
    // and the points.
    std::pair<std::uint64_t, std::uint64_t> axis;
    std::vector<model::Point2D> points;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> choices;  // either bond may be chosen
  } cases[] = {
      {"five-ring first",
       "C%901=C(CCC1)-c1c%91cccc1.C%90.C%91",
       {1, 5},
       {{-0.75, 1.3},
        {0, 0},
        {-0.75, -1.3},
        {-2, -1},
        {-2, 1},
        {1.5, 0},
        {2.25, 1.3},
        {3.75, 1.3},
        {4.5, 0},
        {3.75, -1.3},
        {2.25, -1.3},
        {-1.5, 2.6},
        {1.5, 2.6}},
       {{5, 6}, {5, 10}}},
      {"five-ring last",
       "c1cc%90c(cc1)-C1=C%91CCC1.C%90.C%91",
       {3, 6},
       {{-2, 1},
        {-2, 0},
        {-0.75, -1.3},
        {0, 0},
        {-0.75, 1.3},
        {-2, 2},
        {1.5, 0},
        {2.25, 1.3},
        {3.5, 1},
        {3.5, -1},
        {2.25, -1.3},
        {-1.5, -2.6},
        {1.5, 2.6}},
       {{6, 10}}},
  };
  // In the first case the axis is 1-5, and the wedge has to go to a six-ring bond at atom 5
  // although 1-2 is a single bond in the five-ring. In the second the axis is 3-6, the five-ring
  // comes last, and its single bond 6-10 is the sole accepted answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology base = mol(c.smiles);
    const BondId axis = bond_between(base, c.axis.first, c.axis.second);
    const model::Topology t = twisted(base, axis, BondStereo::AtropCw);
    model::Conformer2D drawing;
    drawing.coords = c.points;
    const auto view = StereoConformerView::of(drawing);
    auto w = wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::TwoD, &view, {});
    ASSERT_TRUE(w) << w.error().message();
    ASSERT_EQ(w->wedged_bonds.size(), 1u);
    // The flag gathers matches over all accepted bonds and starts as false, so a case with an
    // empty choices list would fail rather than pass.
    bool expected = false;
    for (auto [a, b] : c.choices) expected = expected || w->wedged_bonds[0] == bond_between(t, a, b);
    EXPECT_TRUE(expected) << "chose bond " << index(w->wedged_bonds[0]);
    EXPECT_EQ(read_back(applied(t, w->edits), axis, StereoCoordinateKind::TwoD, &view), "CW");
  }
}

TEST(AtropisomerWedging, ExcludedAndUsedBondsAreNotChosen) {
  Biaryl m;
  const model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCw);
  auto first = wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::None, nullptr, {});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->wedged_bonds.size(), 1u);
  // The bond from the first call is passed as excluded, with all else equal. A different bond must
  // be chosen, and its mark must still express CW, so the sense is worked out for the new bond and
  // not carried over.
  auto second =
      wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::None, nullptr, {first->wedged_bonds[0]});
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_EQ(second->wedged_bonds.size(), 1u);
  EXPECT_NE(second->wedged_bonds[0], first->wedged_bonds[0]);
  EXPECT_EQ(read_back(applied(t, second->edits), m.axis, StereoCoordinateKind::None, nullptr), "CW");
}

TEST(AtropisomerWedging, SkippedAxes) {
  struct Case {
    std::string_view name;
    // One signature serves all cases: each lambda changes the molecule, the points or the excluded
    // set and ignores the rest. The changes act on copies made for that case, so no case sees
    // another's.
    std::function<void(model::Topology&, std::vector<model::Point3D>&, std::set<BondId>&)> edit;
    StereoCoordinateKind kind;
    AtropisomerSkipReason reason;
    // Compared with the whole captured text, so an empty string means that the skip must be
    // silent, and the wording and final newline of the others count too.
    std::string_view warning;  // the standard error line, if any
  };
  const Case cases[] = {
      {"a wavy neighbour bond",
       [](model::Topology& t, auto&, auto&) {
         t.mutable_bond_field(bond_between(t, 6, 1), &model::Bond::direction) = BondDirection::Unknown;
       },
       StereoCoordinateKind::None, AtropisomerSkipReason::WavyNeighborBond, ""},
      {"axis atoms at one point", [](model::Topology&, auto& p, auto&) { p[7] = p[6]; }, StereoCoordinateKind::TwoD,
       AtropisomerSkipReason::ZeroLengthAxis,
       "Cound not get a frame of reference for an atropisomer bond - atoms are: 6 7\n"},
      {"both neighbours on one side of the axis", [](model::Topology&, auto& p, auto&) { p[5].y = -p[5].y; },
       StereoCoordinateKind::TwoD, AtropisomerSkipReason::SameSideNeighbors, ""},
      {"every neighbour bond excluded",
       [](model::Topology& t, auto&, std::set<BondId>& excluded) {
         // These are all the neighbour bonds of the axis: 6-1 and 6-5 at one end, 7-8 and 7-12 at
         // the other. Leaving one out would give the call a bond to wedge.
         excluded = {bond_between(t, 6, 1), bond_between(t, 6, 5), bond_between(t, 7, 8), bond_between(t, 7, 12)};
       },
       StereoCoordinateKind::None, AtropisomerSkipReason::NoWedgeCandidate,
       "Failed to find a good bond to set as UP or DOWN for an atropisomer - atoms are: 6 7\n"},
      {"a neighbour with a double-bond direction at the axis atom",
       [](model::Topology& t, auto&, auto&) {
         EXPECT_TRUE(t.edit_bond(bond_between(t, 6, 1), [](model::Bond& b) {
           // The bond is made to start at the axis atom, so it needs no turning before its
           // direction is looked at. The 3D test below covers the bond that starts at the far
           // atom.
           if (b.begin != AtomId{6}) std::swap(b.begin, b.end);
           b.direction = BondDirection::EndUpRight;
         }));
       },
       StereoCoordinateKind::None, AtropisomerSkipReason::UnexpectedWedge,
       "Wedge or hash bond found on atropisomer where not expected - atoms are: 6 7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Biaryl m;
    model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCw);
    std::vector<model::Point3D> points = biaryl_points(0.0);
    std::set<BondId> excluded;
    // The edit has to run before the conformer is built from the points. Negating y of atom 5, for
    // example, puts it on the same side of the axis as atom 1, and that must already be in the
    // rows the view is made from.
    c.edit(t, points, excluded);
    const auto moved = flat(points);
    const auto view = StereoConformerView::of(moved);
    ::testing::internal::CaptureStderr();
    auto w = wedge_atropisomer_bonds(t, found_rings(t), c.kind, &view, excluded);
    // The captured text is fetched before any ASSERT. An ASSERT that left the test first would
    // keep the capture open, and GoogleTest allows one stderr capture at a time.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A skipped axis is not an error: the call succeeds, records the reason in skipped and, in
    // these cases, changes no bond.
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_EQ(w->skipped, one_skip(m.axis, c.reason));
    EXPECT_TRUE(w->edits.empty());
    EXPECT_EQ(err, c.warning);
  }
}

TEST(AtropisomerWedging, ThreeDimensionalCandidatesMustBeUnmarked) {
  Biaryl m;
  model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCw);
  // Drawn from its far atom, so the candidate is first turned to start at the axis atom.
  ASSERT_TRUE(t.edit_bond(bond_between(t, 6, 1), [](model::Bond& b) {
    // This is the reverse of the swap in the skip test: the bond now starts at atom 1 and ends at
    // the axis atom 6.
    if (b.begin == AtomId{6}) std::swap(b.begin, b.end);
    b.direction = BondDirection::EndUpRight;
  }));
  const auto conformer = solid(biaryl_points(std::numbers::pi / 3));
  const auto view = StereoConformerView::of(conformer);
  ::testing::internal::CaptureStderr();
  auto w = wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::ThreeD, &view, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(w->skipped, one_skip(m.axis, AtropisomerSkipReason::UnexpectedWedge));
  EXPECT_EQ(err, "Wedge or hash bond found on atropisomer where not expected - atoms are: 6 7\n");
  // The axis is skipped and yet one edit remains: the bond was turned to start at atom 6 before
  // its mark was found, and it keeps EndUpRight. An entry in skipped therefore does not imply that
  // edits is empty.
  ASSERT_EQ(w->edits.size(), 1u);
  EXPECT_EQ(w->edits[0].begin, AtomId{6});
  EXPECT_EQ(w->edits[0].direction, BondDirection::EndUpRight);
}

TEST(AtropisomerWedging, RingStates) {
  Biaryl m;
  const model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCw);
  SourceRingInfo rough = found_rings(t);
  // The rings themselves are unchanged and only their label is lowered, so the refusal below
  // depends on the find type and not on wrong ring data.
  rough.set_find_type(RingFindType::Approximate);
  // The second argument is ring information that the call may fill in, the third is ring
  // information it only reads. Given only the latter, it cannot replace approximate rings and has
  // to fail.
  auto read_only = choose_atropisomer_wedges(t, nullptr, &rough, StereoCoordinateKind::None, nullptr, {});
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().message(), "ring information must be SSSR or better");

  SourceRingInfo filled;
  // An empty object in the writable slot is filled by the call, and the caller can use the SSSR
  // result afterwards: two rings, one per aryl group.
  auto w = choose_atropisomer_wedges(t, &filled, nullptr, StereoCoordinateKind::None, nullptr, {});
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_EQ(w->wedged_bonds.size(), 1u);
  EXPECT_TRUE(filled.initialized());
  EXPECT_EQ(filled.find_type(), RingFindType::Sssr);
  EXPECT_EQ(filled.ring_count(), 2u);

  // The same approximate rings that were refused as read-only input are accepted in the writable
  // slot, where they are replaced by an SSSR result.
  auto recomputed = choose_atropisomer_wedges(t, &rough, nullptr, StereoCoordinateKind::None, nullptr, {});
  ASSERT_TRUE(recomputed) << recomputed.error().message();
  EXPECT_EQ(rough.find_type(), RingFindType::Sssr);
}

TEST(AtropisomerWedging, InputFailures) {
  Biaryl m;
  const model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCw);
  auto points = biaryl_points(0.0);
  // Removes the row of the last atom, leaving 13 for a molecule of 14 atoms, which are the two
  // numbers in the expected message.
  points.pop_back();
  const auto short_drawing = flat(points);
  const auto short_view = StereoConformerView::of(short_drawing);
  // Made from the fixture without going through twisted, so the stereo value is set but no valence
  // facts are cached. It is kept for the successful call at the end of the test.
  model::Topology uncached = m.topology;
  EXPECT_TRUE(uncached.edit_bond(m.axis, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  const model::Topology propane = mol("CCC");
  struct Case {
    std::string_view name;
    // The table stores a pointer, so the topology has to outlive it; t is declared above for that
    // reason. The rings are held by value, since each row has its own.
    const model::Topology* topology;
    SourceRingInfo rings;
    const StereoConformerView* view;
    std::set<BondId> excluded;
    std::string message;
  };
  const Case cases[] = {
      {"short conformer",
       &t,
       found_rings(t),
       &short_view,
       {},
       "invalid coordinates: 2D conformer 0 has 13 coordinate rows, expected 14"},
      {"excluded bond beyond the bonds",
       &t,
       found_rings(t),
       nullptr,
       {BondId{99}},
       "atropisomer assignment bond 99 is out of range for 15 bonds"},
      {"rings of another molecule",
       &t,
       found_rings(propane),
       nullptr,
       {},
       "ring atom membership has 3 rows; expected 14"},
      {"uninitialised rings", &t, SourceRingInfo{}, nullptr, {}, "ring information must be SSSR or better"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind follows from the view, so a row cannot ask for a drawing without giving one.
    const StereoCoordinateKind kind = c.view != nullptr ? StereoCoordinateKind::TwoD : StereoCoordinateKind::None;
    auto w = wedge_atropisomer_bonds(*c.topology, c.rings, kind, c.view, c.excluded);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(), c.message);
  }

  // Atoms without cached hydrogen counts (a molecule rebuilt from an archive keeps none) have them
  // computed, and the axis is wedged as any other.
  auto w = wedge_atropisomer_bonds(uncached, found_rings(uncached), StereoCoordinateKind::None, nullptr, {});
  ASSERT_TRUE(w) << w.error().message();
  ASSERT_EQ(w->wedged_bonds.size(), 1u);
  EXPECT_EQ(read_back(applied(uncached, w->edits), m.axis, StereoCoordinateKind::None, nullptr), "CW");
}

// Builds a query graph with the same atoms and bonds as the topology, stereo and directions
// included. Rows are copied in order, and the tests rely on this when they find a query bond by
// the index of its topology id.
model::QueryGraph query_of(const model::Topology& t) {
  model::QueryGraph g;
  for (const model::Atom& a : t.atoms()) {
    g.atoms.push_back(model::QueryAtom{a.id, model::AtomIdentity::element(a.element), a.properties, {}, {}});
  }
  for (const model::Bond& b : t.bonds()) g.bonds.push_back(model::QueryBond{b, {}, {}});
  // The adjacency is derived from the atom count and the finished bond list, so it comes last.
  // Later marks change a bond's direction or swap its ends but do not change which atoms it joins.
  g.adjacency = model::build_query_adjacency(g.atoms.size(), g.bonds);
  return g;
}

TEST(AtropisomerWedging, QueryGraphsAreMarkedInPlace) {
  Biaryl m;
  const model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCcw);
  // The topology form supplies the reference, so the test checks that both forms agree instead of
  // naming a bond itself.
  auto expected = wedge_atropisomer_bonds(t, found_rings(t), StereoCoordinateKind::None, nullptr, {});
  ASSERT_TRUE(expected);
  ASSERT_EQ(expected->wedged_bonds.size(), 1u);
  const BondEdit& edit = expected->edits[0];

  model::QueryGraph g = query_of(t);
  SourceRingInfo rings;
  std::vector<AtropisomerSkip> skipped;
  WedgeTable wedges;
  auto r = choose_query_atropisomer_wedges(g, rings, StereoCoordinateKind::None, nullptr, skipped, wedges);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(skipped.empty());
  ASSERT_EQ(wedges.size(), 1u);
  // std::get throws if the entry is a CenterWedge, so this line checks the kind of the entry as
  // well as its contents.
  EXPECT_EQ(std::get<BondEdit>(wedges.at(edit.bond)), edit);
  const model::Bond& written = g.bonds[index(edit.bond)].bond;
  EXPECT_EQ(written.direction, edit.direction);
  EXPECT_EQ(written.begin, edit.begin);
  EXPECT_TRUE(rings.initialized());

  // A bond the caller already wedged is not chosen again.
  model::QueryGraph again = query_of(t);
  // The table is keyed by bond, so this entry occupies the bond that would otherwise be chosen. A
  // fresh graph is used because g already carries the mark from the first call.
  WedgeTable taken{{edit.bond, CenterWedge{AtomId{0}}}};
  auto r2 = choose_query_atropisomer_wedges(again, rings, StereoCoordinateKind::None, nullptr, skipped, taken);
  ASSERT_TRUE(r2);
  // One entry is the caller's and the other is the wedge found on a different bond. The check
  // after it makes sure that the caller's entry was not overwritten.
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<CenterWedge>(taken.at(edit.bond)));
}

// Two axes in 3D rows without the 3D flag, read as a drawing; the second one stands along z and has
// no direction in the plane, so the call fails after the first axis was wedged, and that wedge
// stays in the graph and the caller's map.
TEST(AtropisomerWedging, AQueryGraphKeepsWhatWasWrittenBeforeAFailure) {
  model::Topology base = mol("Cc1ccccc1-c1ccc(cc1)-c1ccccc1C");
  cache_valences(base);
  const BondId first = bond_between(base, 6, 7);
  const BondId second = bond_between(base, 10, 13);
  EXPECT_TRUE(base.edit_bond(first, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  EXPECT_TRUE(base.edit_bond(second, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  // Atom 10 lies at (5, 0, 0) and atom 13 at (5, 0, 1.5), so dropping z leaves a second axis of
  // length zero. The first axis runs from (0, 0) to (1.5, 0) and can be wedged.
  const auto rows = solid(
      {{-0.75, 2.8, 0}, {-0.75, 1.3, 0}, {-2.25, 1.3, 0}, {-3, 0, 0},   {-2.25, -1.3, 0}, {-0.75, -1.3, 0}, {0, 0, 0},
       {1.5, 0, 0},     {2.25, 1.3, 0},  {3.75, 1.3, 0},  {5, 0, 0},    {3.75, -1.3, 0},  {2.25, -1.3, 0},  {5, 0, 1.5},
       {6, 1, 1.5},     {7, 1, 1.5},     {8, 0, 1.5},     {7, -1, 1.5}, {6, -1, 1.5},     {6, -2, 1.5}},
      false);
  const auto view = StereoConformerView::of(rows);
  model::QueryGraph g = query_of(base);
  SourceRingInfo rings;
  std::vector<AtropisomerSkip> skipped;
  WedgeTable wedges;
  auto r = choose_query_atropisomer_wedges(g, rings, StereoCoordinateKind::ThreeD, &view, skipped, wedges);
  // A zero-length axis in a 2D drawing is recorded as a skip, but here it is an error for the
  // whole call. Callers have to handle both outcomes.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "source Point3D normalization failed: cannot normalize zero-length vector from atom 10 to atom 13");
  // There is no rollback: the table and the graph agree on the one wedge written before the
  // failure. A caller that wants to try again from a clean state needs its own copies.
  ASSERT_EQ(wedges.size(), 1u);
  const BondEdit& kept = std::get<BondEdit>(wedges.begin()->second);
  EXPECT_EQ(kept.atropisomer_bond, first);
  EXPECT_EQ(g.bonds[index(kept.bond)].bond.direction, kept.direction);
}

// A biaryl with a tetrahedral centre next to ring B: its wedge goes to fluorine, the axis's to a
// ring bond, and neither takes the other's bond.
TEST(WedgeMolBonds, CentresThenAxes) {
  model::Topology base = mol("Cc1ccccc1-c1ccccc1C(F)Cl");
  // Atom 13 carries the fluorine (14) and the chlorine (15) and is bonded to ring B. The tag is
  // set before the copy in twisted, so centre and axis are both present in t.
  base.mutable_atom_field(AtomId{13}, &model::AtomProperties::chiral_tag) = types::ChiralTag::TetrahedralCw;
  const BondId axis = bond_between(base, 6, 7);
  const model::Topology t = twisted(base, axis, BondStereo::AtropCw);
  auto choice = wedge_mol_bonds(t, nullptr, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(choice) << choice.error().message();
  EXPECT_TRUE(choice->skipped.empty());
  // No rings were passed in, so the call finds them and hands them back. The query form below
  // works on the caller's object instead and returns none.
  ASSERT_TRUE(choice->rings);
  EXPECT_EQ(choice->rings->ring_count(), 2u);
  ASSERT_EQ(choice->wedges.size(), 2u);
  const BondId to_fluorine = bond_between(t, 13, 14);
  EXPECT_EQ(std::get<CenterWedge>(choice->wedges.at(to_fluorine)).center, AtomId{13});
  std::vector<BondEdit> atropisomer_edits;
  // The table mixes both kinds of wedge, and the alternative held by an entry tells them apart.
  // Only the axis entries are complete edits that applied can write.
  for (const auto& [bond, entry] : choice->wedges) {
    if (const auto* e = std::get_if<BondEdit>(&entry)) atropisomer_edits.push_back(*e);
  }
  ASSERT_EQ(atropisomer_edits.size(), 1u);
  EXPECT_EQ(atropisomer_edits[0].atropisomer_bond, axis);
  EXPECT_EQ(read_back(applied(t, atropisomer_edits), axis, StereoCoordinateKind::None, nullptr), "CW");

  // The same choice on the query graph, with its atropisomer wedge written into the graph.
  model::QueryGraph g = query_of(t);
  SourceRingInfo rings;
  auto query = wedge_query_bonds(g, rings, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(query) << query.error().message();
  // The tables are compared whole, so the centre's wedge and the axis's wedge must both match
  // those chosen on the topology.
  EXPECT_EQ(query->wedges, choice->wedges);
  EXPECT_FALSE(query->rings);
  EXPECT_EQ(g.bonds[index(atropisomer_edits[0].bond)].bond.direction, atropisomer_edits[0].direction);
}

// A mark already at an axis keeps its bond and takes the sense that reads back as the stored twist,
// as a new one does: written with the sense it came with (a text without coordinates, another
// drawing), it would give the other twist.
TEST(WedgeMolBonds, AMarkAlreadyAtAnAxisIsWrittenTurned) {
  const auto drawing = flat(biaryl_points(0.0));
  const auto view = StereoConformerView::of(drawing);
  for (const BondStereo stored : {BondStereo::AtropCw, BondStereo::AtropCcw}) {
    Biaryl m;
    draw(m.topology, 7, 8, BondDirection::BeginDash);  // reads as CCW in this drawing
    const model::Topology t = twisted(m.topology, m.axis, stored);
    auto choice = wedge_mol_bonds(t, nullptr, StereoCoordinateKind::TwoD, &view);
    ASSERT_TRUE(choice) << choice.error().message();
    const BondId marked = bond_between(t, 7, 8);
    // One entry means that the existing mark was reused and no second wedge was added beside it.
    // It is listed even when its sense already fits, as for the stored CCW twist.
    ASSERT_EQ(choice->wedges.size(), 1u);
    const BondEdit& edit = std::get<BondEdit>(choice->wedges.at(marked));
    // The hash reads as CCW, so a stored CW turns it into a wedge and a stored CCW leaves it a
    // hash.
    EXPECT_EQ(edit.direction, stored == BondStereo::AtropCw ? BondDirection::BeginWedge : BondDirection::BeginDash);
    EXPECT_EQ(read_back(applied(t, {edit}), m.axis, StereoCoordinateKind::TwoD, &view), twist_name(stored));
  }
}

TEST(WedgeMolBonds, Failures) {
  Biaryl m;
  const model::Topology t = twisted(m.topology, m.axis, BondStereo::AtropCw);
  // Rings of a three-atom molecule give three membership rows where the biaryl needs 14. The
  // mismatch is reported with the same text as by wedge_atropisomer_bonds, so the error passes
  // through unchanged.
  const SourceRingInfo other = found_rings(mol("C1CC1"));
  auto rows = wedge_mol_bonds(t, &other, StereoCoordinateKind::None, nullptr);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(), "ring atom membership has 3 rows; expected 14");

  auto points = biaryl_points(0.0);
  points.pop_back();
  const auto short_drawing = flat(points);
  const auto view = StereoConformerView::of(short_drawing);
  auto coordinates = wedge_mol_bonds(t, nullptr, StereoCoordinateKind::TwoD, &view);
  ASSERT_FALSE(coordinates);
  EXPECT_EQ(coordinates.error().message(), "invalid coordinates: 2D conformer 0 has 13 coordinate rows, expected 14");
}

}  // namespace
}  // namespace quillmere::core
