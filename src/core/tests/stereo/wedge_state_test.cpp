// Wedge sense of a chosen wedge bond from the drawing and the centre's tag.
#include "quillmere/core/stereo/wedge_state.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using types::BondDirection;
using types::ChiralTag;

using test_support::topology_of;

// Checks how determine_bond_wedge_state turns a centre's tetrahedral tag and the drawn angles of
// its bonds into a wedge or a dash. Each test parses a small SMILES, writes the tag into the
// topology, wraps a conformer in a StereoConformerView and compares the returned direction or
// error. Atom and bond ids follow the order of the SMILES text and coordinate row i belongs to
// atom i, so a changed string needs its points and ids changed too.
model::Conformer2D drawing(std::vector<model::Point2D> points) {
  return {.id = 0, .coords = std::move(points), .props = {}};
}

TEST(WedgeState, SenseFollowsTagAndAngularOrder) {
  // Atom 1 is the centre; the wedge is always bond 0 (to atom 0, drawn to the right).
  const std::vector<model::Point2D> square{
      {1, 0}, {0, 0}, {0, 1}, {-1, 0}, {0, -1}};  // neighbours CCW in adjacency order
  const std::vector<model::Point2D> square_swapped{{1, 0}, {0, 0}, {0, -1}, {-1, 0}, {0, 1}};  // one exchange
  const std::vector<model::Point2D> trigonal{{1, 0}, {0, 0}, {-0.5, 0.866}, {-0.5, -0.866}};
  // Counter-clockwise this is F, Cl, Br, the same order as in `trigonal`, yet the expected
  // direction is the opposite. With three neighbours the 180 degree gap has to count as well as
  // the order.
  const std::vector<model::Point2D> straight{{1, 0}, {0, 0}, {0, 1}, {0, -1}};  // Cl and Br 180 degrees apart
  const struct {
    std::string_view name;
    std::string_view smiles;
    std::vector<model::Point2D> points;
    ChiralTag tag;
    BondDirection expected;
  } k_cases[] = {
      {"four, CCW", "FC(Cl)(Br)I", square, ChiralTag::TetrahedralCcw, BondDirection::BeginWedge},
      {"four, CW", "FC(Cl)(Br)I", square, ChiralTag::TetrahedralCw, BondDirection::BeginDash},
      {"four, one exchange, CCW", "FC(Cl)(Br)I", square_swapped, ChiralTag::TetrahedralCcw, BondDirection::BeginDash},
      {"three at 120 degrees, CCW", "FC(Cl)Br", trigonal, ChiralTag::TetrahedralCcw, BondDirection::BeginWedge},
      {"three at 120 degrees, CW", "FC(Cl)Br", trigonal, ChiralTag::TetrahedralCw, BondDirection::BeginDash},
      {"three, two opposite, CCW", "FC(Cl)Br", straight, ChiralTag::TetrahedralCcw, BondDirection::BeginDash},
  };
  for (const auto& c : k_cases) {
    model::Topology t = topology_of(c.smiles);
    // The strings carry no @ marks, so the tag is set after parsing and one string serves both
    // senses.
    t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = c.tag;
    const model::Conformer2D conf = drawing(c.points);
    const StereoConformerView view = StereoConformerView::of(conf);
    auto dir = determine_bond_wedge_state(t, BondId{0}, AtomId{1}, StereoCoordinateKind::TwoD, &view);
    ASSERT_TRUE(dir.has_value()) << c.name << ": " << dir.error().message();
    EXPECT_EQ(*dir, c.expected) << c.name;

    // The x and y of a 3D conformer give the same answer.
    model::Conformer3D deep{.id = 0, .coords = {}, .is_3d = true, .props = {}};
    // The shared z of 5 favours no bond, so the sense can come only from x and y.
    for (const model::Point2D& p : c.points) deep.coords.push_back({p.x, p.y, 5.0});
    const StereoConformerView deep_view = StereoConformerView::of(deep);
    auto dir3 = determine_bond_wedge_state(t, BondId{0}, AtomId{1}, StereoCoordinateKind::ThreeD, &deep_view);
    ASSERT_TRUE(dir3.has_value()) << c.name;
    EXPECT_EQ(*dir3, c.expected) << c.name << " (3D)";
  }
}

TEST(WedgeState, OwnDirectionWithoutUsableDrawing) {
  model::Topology t = topology_of("FC(Cl)Br");
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  // Unknown acts as a marker: a computed sense would be BeginWedge or BeginDash, so getting
  // Unknown back shows that the bond's own direction was returned.
  t.mutable_bond_field(BondId{0}, &model::Bond::direction) = BondDirection::Unknown;
  auto none = determine_bond_wedge_state(t, BondId{0}, AtomId{1}, StereoCoordinateKind::None, nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, BondDirection::Unknown);

  // Where two bonds leave the centre along one ray, their angular order would follow the atom
  // numbering, so the drawing gives no sense either.
  const struct {
    std::string_view name;
    std::vector<model::Point2D> points;
    // True when a sense must be computed. The last two rows bracket the tolerance:
    // 2.0000000000000004 turns the second ray by about 1e-16 radians and must count as the same
    // ray, while 1.0002 turns it by about 0.0002 / 2 = 1e-4 and must count as separate.
    bool drawn;
  } k_cases[] = {
      {"wedge of no length", {{0, 0}, {0, 0}, {1, 1}, {2, 2}}, false},
      {"every atom on one line", {{1, 0}, {0, 0}, {2, 0}, {3, 0}}, false},
      {"two other bonds on one ray", {{1, 0}, {0, 0}, {-1, 1}, {-2, 2}}, false},
      {"on one ray but for rounding", {{1, 0}, {0, 0}, {-1, 1}, {-2, 2.0000000000000004}}, false},
      {"apart by 1e-4 radians", {{1, 0}, {0, 0}, {-1, 1}, {-1, 1.0002}}, true},
  };
  for (const auto& c : k_cases) {
    const model::Conformer2D conf = drawing(c.points);
    const StereoConformerView view = StereoConformerView::of(conf);
    auto dir = determine_bond_wedge_state(t, BondId{0}, AtomId{1}, StereoCoordinateKind::TwoD, &view);
    ASSERT_TRUE(dir.has_value()) << c.name << ": " << dir.error().message();
    if (c.drawn) {
      EXPECT_NE(*dir, BondDirection::Unknown) << c.name;
    } else {
      EXPECT_EQ(*dir, BondDirection::Unknown) << c.name;
    }
  }
}

TEST(WedgeState, Failures) {
  // Atoms are F 0, C 1, Cl 2, C 3, C 4 and the bonds 0-1, 1-2, 1-3, 3=4, so bond 3 is the double
  // one.
  model::Topology t = topology_of("FC(Cl)C=C");
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  const model::Conformer2D conf = drawing({{1, 0}, {0, 0}, {0, 1}, {-1, 0}, {-2, 0}});
  const model::Conformer2D short_conf = drawing({{1, 0}, {0, 0}});
  const StereoConformerView view = StereoConformerView::of(conf);
  const StereoConformerView short_view = StereoConformerView::of(short_conf);
  const struct {
    std::string_view name;
    BondId bond;
    // Centre 3 in the double bond row has no tag either, so that row also pins the order of the
    // checks: the bond is judged before the tag.
    AtomId center;
    const StereoConformerView* conformer;
    std::string_view message;
  } k_cases[] = {
      {"bond out of range", BondId{9}, AtomId{1}, &view, "bond 9 is out of range for 4 bonds"},
      {"double bond", BondId{3}, AtomId{3}, &view, "bond 3 is not single and cannot be wedged"},
      {"centre without tag", BondId{0}, AtomId{0}, &view, "wedge center 0 has unsupported chiral tag"},
      {"missing row", BondId{0}, AtomId{1}, &short_view,
       "source wedge conformer position index 2 is outside 2 entries"},
  };
  for (const auto& c : k_cases) {
    auto r = determine_bond_wedge_state(t, c.bond, c.center, StereoCoordinateKind::TwoD, c.conformer);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(r.error().message().starts_with(c.message)) << c.name << ": " << r.error().message();
  }
}

}  // namespace
}  // namespace quillmere::core
