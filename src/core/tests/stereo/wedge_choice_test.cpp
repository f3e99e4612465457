// Wedge bond choice for tetrahedral centres.
#include "quillmere/core/stereo/wedge_choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/wedge_chirality.hpp"
#include "quillmere/core/stereo/wedge_state.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::core {
namespace {

using types::BondDirection;
using types::ChiralTag;

TEST(WedgeChoice, CentresAndTheirBonds) {
  const struct {
    std::string_view name;
    std::string_view smiles;
    std::function<void(model::Topology&)> edit;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> wedges;  // bond, centre
  } k_cases[] = {
      {"explicit hydrogen first", "F[C@]([H])(Cl)Br", [](model::Topology&) {}, {{1, 1}}},
      {"lightest neighbour", "Br[C@H](Cl)F", [](model::Topology&) {}, {{2, 1}}},
      {"neighbouring centres avoid each other", "F[C@H](Cl)[C@H](F)Cl", [](model::Topology&) {}, {{0, 1}, {3, 3}}},
      {"ring neighbours score higher", "C[C@H]1CCCC1", [](model::Topology&) {}, {{0, 1}}},
      {"already marked as end atom",
       "F[C@H](Cl)Br",
       [](model::Topology& t) { t.mutable_bond_field(BondId{0}, &model::Bond::direction) = BondDirection::BeginWedge; },
       {}},
      {"already wavy as begin atom",
       "[C@H](F)(Cl)Br",
       [](model::Topology& t) { t.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::Unknown; },
       {}},
      {"attachment point origin",
       "[C@H](F)(Cl)Br",
       [](model::Topology& t) {
         ASSERT_TRUE(t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
                         .insert(types::PropertyText("_fromAttchpt"), model::PropertyValue::of_int(1)));
       },
       {{1, 0}}},
      {"aromatic bonds only",
       "c1ccccc1",
       [](model::Topology& t) {
         t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
       },
       {}},
      {"no centre", "CC(F)Cl", [](model::Topology&) {}, {}},
  };
  for (const auto& c : k_cases) {
    auto m = smiles::parse_smiles(c.smiles, smiles::SmilesParseParams{});
    ASSERT_TRUE(m.has_value()) << c.name;
    model::Topology t = std::move(m->topology);
    c.edit(t);
    auto rings = find_ring_info(RingGraphView::of(t));
    ASSERT_TRUE(rings.has_value());
    auto wedges = choose_center_wedges(t, *rings);
    ASSERT_TRUE(wedges.has_value()) << c.name << ": " << wedges.error().message();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    for (const auto& [bond, entry] : *wedges) got.emplace_back(index(bond), index(std::get<CenterWedge>(entry).center));
    EXPECT_EQ(got, c.wedges) << c.name;
  }
}

// Drawings in which the best-scoring wedge says nothing, or not to every reader: the centre takes
// marks that its drawing reads back as its tag, whichever three neighbours a reader compares. Two
// neighbours drawn on one ray tell nothing apart unless a mark lifts one of them; two such pairs
// need a mark in each. A wedge on the stem of a T leaves its two plain bonds on one line, and one
// whose three plain bonds lie in a half plane reads one way by some triples and the other by others.
TEST(WedgeChoice, MarksAreChosenSoThatTheDrawingDefinesTheCentre) {
  const struct {
    std::string_view name;
    std::string_view smiles;
    std::vector<model::Point2D> points;
    std::vector<std::vector<std::uint64_t>> allowed;  // the wedged bonds, any of these
  } k_cases[] = {
      {"the lightest neighbour is passed over for one on the shared ray",
       "F[C@H](Cl)Br",
       {{0, 1.5}, {0, 0}, {1.3, -0.75}, {2.6, -1.5}},
       {{1}, {2}}},
      {"the same centre drawn plainly keeps the lightest neighbour",
       "F[C@H](Cl)Br",
       {{0, 1.5}, {0, 0}, {1.3, -0.75}, {-1.3, -0.75}},
       {{0}}},
      {"a T is wedged on an arm, not on the lightest neighbour at its stem",
       "F[C@H](Cl)Br",
       {{0, 1.5}, {0, 0}, {-1.5, 0}, {1.5, 0}},
       {{1}, {2}}},
      {"three plain bonds are not left in a half plane",
       "F[C@](Cl)(Br)I",
       {{0, -1.5}, {0, 0}, {1.5, 0}, {1.06, 1.06}, {-1.06, 1.06}},
       {{1}, {2}}},
      {"two pairs on two rays take two marks",
       "F[C@](Cl)(Br)I",
       {{1.5, 0}, {0, 0}, {3, 0}, {0, 1.5}, {0, 3}},
       {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.name);
    for (ChiralTag tag : {ChiralTag::TetrahedralCw, ChiralTag::TetrahedralCcw}) {
      auto m = smiles::parse_smiles(c.smiles, smiles::SmilesParseParams{});
      ASSERT_TRUE(m.has_value());
      model::Topology t = std::move(m->topology);
      t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = tag;
      auto rings = find_ring_info(RingGraphView::of(t));
      ASSERT_TRUE(rings.has_value());
      const StereoConformerView view{.points_2d = c.points};
      auto wedges = choose_center_wedges(t, *rings, StereoCoordinateKind::TwoD, &view);
      ASSERT_TRUE(wedges.has_value()) << wedges.error().message();
      std::vector<std::uint64_t> got;
      std::vector<WedgeMark> marks;
      for (const auto& [bond, entry] : *wedges) {
        got.push_back(index(bond));
        auto direction =
            center_wedge_direction(t, bond, std::get<CenterWedge>(entry), StereoCoordinateKind::TwoD, &view);
        ASSERT_TRUE(direction.has_value());
        marks.push_back({bond, *direction});
      }
      EXPECT_NE(std::ranges::find(c.allowed, got), c.allowed.end()) << got.size();
      std::vector<model::Point3D> flat;
      for (const model::Point2D& p : c.points) flat.push_back({p.x, p.y, 0.0});
      auto read = chiral_tag_from_planned_wedges(t, flat, AtomId{1}, marks);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, tag);
    }
  }
}

// A centre's own wedge that this drawing reads as the other tag (kept from another drawing) is not
// written as it is: the centre is marked afresh, so the written marks read back as its tag. A wedge
// the drawing bears out stays the centre's mark, with no entry.
TEST(WedgeChoice, MarksKeptFromAnotherDrawingAreChosenAgain) {
  const std::vector<model::Point2D> points = {{0, 1.5}, {0, 0}, {1.3, -0.75}, {-1.3, -0.75}};
  std::vector<model::Point3D> flat;
  for (const model::Point2D& p : points) flat.push_back({p.x, p.y, 0.0});
  const StereoConformerView view{.points_2d = points};
  int kept = 0;
  for (ChiralTag tag : {ChiralTag::TetrahedralCw, ChiralTag::TetrahedralCcw}) {
    SCOPED_TRACE(static_cast<int>(tag));
    auto m = smiles::parse_smiles("F[C@H](Cl)Br", smiles::SmilesParseParams{});
    ASSERT_TRUE(m.has_value());
    model::Topology t = std::move(m->topology);
    t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = tag;
    t.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::BeginWedge;
    auto rings = find_ring_info(RingGraphView::of(t));
    ASSERT_TRUE(rings.has_value());
    auto wedges = choose_center_wedges(t, *rings, StereoCoordinateKind::TwoD, &view);
    ASSERT_TRUE(wedges.has_value()) << wedges.error().message();
    std::vector<WedgeMark> marks;
    for (const auto& [bond, entry] : *wedges) {
      auto direction = center_wedge_direction(t, bond, std::get<CenterWedge>(entry), StereoCoordinateKind::TwoD, &view);
      ASSERT_TRUE(direction.has_value());
      marks.push_back({bond, *direction});
    }
    kept += wedges->empty() ? 1 : 0;
    auto read = chiral_tag_from_planned_wedges(t, flat, AtomId{1}, marks);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, tag);
  }
  EXPECT_EQ(kept, 1);
}

TEST(WedgeChoice, NeighbourCounts) {
  auto m = smiles::parse_smiles("[H][C@](F)([C@H](F)Cl)[C@@H](Br)I", smiles::SmilesParseParams{});
  ASSERT_TRUE(m.has_value());
  const std::vector<std::int32_t> counts = chiral_neighbor_counts(m->topology);
  // Atom 1 has a hydrogen (10) and two chiral neighbours; atoms 3 and 6 one chiral neighbour each.
  EXPECT_EQ(counts, (std::vector<std::int32_t>{100, -12, 100, -1, 100, 100, -1, 100, 100}));
}

}  // namespace
}  // namespace quillmere::core
