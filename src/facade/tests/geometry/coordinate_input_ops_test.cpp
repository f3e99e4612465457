// The coordinate input operations and the atom-position operation: the rows they accept, the
// conformer ids, source order and source dimension they leave, and the receiver on failure.
#include "quillmere/facade/geometry/coordinate_input_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
// Named, so that these short names do not meet those of other test files in one unity batch.
namespace coordinate_input_test {
namespace {

using errors::OperationError;
using model::CoordinateDimension;
using model::CoordinateZPolicy;
using testing::outcome;

// Short names for the two marker values. A source order holds one marker per stored conformer, so
// `{D2, D3, D2}` describes two 2D conformers with a 3D one between them.
constexpr auto D2 = CoordinateDimension::TwoD;
constexpr auto D3 = CoordinateDimension::ThreeD;
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();
// The largest id a conformer can carry. One more would wrap to 0 in unsigned arithmetic, which is
// what the overflow check on adding a conformer has to catch.
constexpr std::uint64_t k_max_id = std::numeric_limits<std::uint64_t>::max();

using Order = std::optional<std::vector<CoordinateDimension>>;

// The flag is independent of the list a conformer sits in: a member of `conformers_3d` may have
// `is_3d` false. The source dimension and the default conformer choice follow the flag, so the
// tests need both kinds.
model::Conformer3D flagged(std::uint64_t id, bool is_3d, std::uint64_t atoms = 3) {
  model::Conformer3D c = testing::conformer_3d(id, atoms);
  c.is_3d = is_3d;
  return c;
}

// C-C-O with the given conformers (ids as listed) and order, derived states 1, 8, 16 and 64 valid
// and a computed CIP marker, so the operations have state to keep and to clear.
Molecule molecule(std::vector<std::uint64_t> ids_2d, std::vector<model::Conformer3D> three_d, Order order = {},
                  std::optional<CoordinateDimension> dim = {}) {
  CoordinateBlock coords;
  // Three coordinate rows per conformer, matching the three atoms of the topology built below.
  for (std::uint64_t id : ids_2d) coords.conformers_2d.push_back(testing::conformer_2d(id, 3));
  coords.conformers_3d = std::move(three_d);
  coords.source_conformer_order = std::move(order);
  coords.source_coordinate_dim = dim;
  PropertiesBlock props;
  EXPECT_TRUE(props.props.set_computed(PropertyText("_CIPComputed"), PropertyValue::of_bool(true)));
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), std::move(props));
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  // The cache is filled by hand instead of being computed. The ring record is empty but sized for
  // 3 atoms and 2 bonds, enough for a test to see whether it survives an operation.
  DerivedCache d;
  d.rings = RingState::new_empty(core::RingFindType::Sssr, 3, 2);
  // The starting mask is 1 + 8 + 16 + 64 = 89. The coordinate input operations are expected to
  // leave 1, 8 and 16; moving an atom leaves 1 and 8.
  d.validity_bit = DerivedState{1 | 8 | 16 | 64};
  // A second construction is needed because the first takes no derived cache. It passes on the
  // blocks of the first molecule and adds the prepared cache to them.
  auto r = Molecule::from_state_blocks(m->blocks().topology, m->blocks().coordinates, m->blocks().properties,
                                       std::make_shared<const DerivedCache>(d));
  EXPECT_TRUE(r);
  return *std::move(r);
}

// One row per atom with `value` on the diagonal, so a changed `value` shows which rows were
// stored: `rows_3d(9)` puts atom 0 at (9, 0, 0).
CoordinateRows rows_3d(double value = 1.0) { return {{value, 0, 0}, {0, value, 0}, {0, 0, value}}; }

// Ids in storage order, so a comparison checks the place of each conformer as well as its id.
std::vector<std::uint64_t> ids(const std::vector<model::Conformer3D>& c) {
  std::vector<std::uint64_t> out;
  for (const auto& x : c) out.push_back(x.id);
  return out;
}

// ---- 2D layout ----------------------------------------------------------------------------------

TEST(Coordinate2DInput, RefusalsInCheckOrder) {
  struct Case {
    const char* what;
    CoordinateRows rows;
    CoordinateZPolicy policy;
    std::string message;
  };
  // Rows and columns in the messages count from zero. In the second case the four-column row 1 is
  // reported although row 2 holds a NaN. In the fourth, row 0 passes with z = 1e-12 and row 1 is
  // the first refused, with 2e-12. In the last, a z of exactly 0 is refused because the policy
  // objects to the third column itself, not to its value.
  const Case cases[] = {
      {"too few rows",
       {{0, 0}, {1, 1}},
       CoordinateZPolicy::Ignore,
       "coordinate input error: 2D coordinates row count mismatch: expected 3, got 2"},
      {"four values before a later NaN",
       {{0, 0}, {1, 1, 0, 0}, {k_nan, 0}},
       CoordinateZPolicy::Ignore,
       "coordinate input error: 2D coordinates must have shape (num_atoms, 2 or 3); row 1 has 4 columns"},
      {"NaN z under ignore",
       {{0, 0}, {1, 1, k_nan}, {2, 2}},
       CoordinateZPolicy::Ignore,
       "coordinate input error: 2D coordinates contains a non-finite value at row 1, column 2"},
      {"z above the tolerance",
       {{0, 0, 1e-12}, {1, 1, 2e-12}, {2, 2}},
       CoordinateZPolicy::RequireZero,
       "coordinate input error: 2D coordinates require zero z values but row 1 has z=0.000000000002"},
      {"any z under error",
       {{0, 0}, {1, 1, 0}, {2, 2}},
       CoordinateZPolicy::Error,
       "coordinate input error: 2D coordinates received 3 columns while z_policy='error'"},
  };
  // One molecule serves all cases, because the `with_` operations return a new molecule and leave
  // their source as it was.
  const Molecule m = molecule({0}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(with_2d_coordinate_block_with_params(m, c.rows, {c.policy})), c.message);
  }
  // The accepted side of the tolerance: z = 1e-12 passes with either sign, so the magnitude is
  // what counts. Rows of two and three values may be mixed in one call.
  EXPECT_EQ(outcome(with_2d_coordinate_block_with_params(m, {{0, 0, 1e-12}, {1, 1}, {2, 2, -1e-12}},
                                                         {CoordinateZPolicy::RequireZero})),
            "ok");
  // The strictest policy still takes rows of two values, as there is no third column to object to.
  EXPECT_EQ(outcome(with_2d_coordinate_block_with_params(m, {{0, 0}, {1, 1}, {2, 2}}, {CoordinateZPolicy::Error})),
            "ok");
}

TEST(Coordinate2DInput, OneConformerWithIdZeroAndTheOrderAfterTheThreeDMarkers) {
  struct Case {
    const char* what;
    Molecule source;
    Order order;
  };
  // The new order is the old one without its 2D markers, plus one 2D marker at the end: [2D, 3D,
  // 2D] becomes [3D], then [3D, 2D]. Where the source has no order, one is built with a 3D marker
  // for each stored 3D conformer, so two of them give [3D, 3D, 2D].
  const Case cases[] = {
      {"2D ids 3 and 7", molecule({3, 7}, {}), Order{{D2}}},
      {"order [2D, 3D, 2D]", molecule({0, 1}, {flagged(0, true)}, Order{{D2, D3, D2}}), Order{{D3, D2}}},
      {"two 3D without an order", molecule({}, {flagged(0, true), flagged(1, true)}), Order{{D3, D3, D2}}},
      {"mixed without an order", molecule({0}, {flagged(0, true)}), Order{{D3, D2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last row carries z = 99 and the parameters are left at their defaults. The row is stored
    // as (5, 6), so the default policy drops z instead of refusing it.
    auto r = with_2d_coordinate_block_with_params(c.source, {{1, 2}, {3, 4}, {5, 6, 99}}, {});
    ASSERT_TRUE(r) << r.error().message();
    const CoordinateBlock& out = r->coordinates();
    ASSERT_EQ(out.conformers_2d.size(), 1u);
    // The stored 2D conformers are replaced, not added to, and their ids are not reused: ids 3 and
    // 7 give way to a single id 0.
    EXPECT_EQ(out.conformers_2d[0].id, 0u);
    EXPECT_EQ(out.conformers_2d[0].coords[2], (model::Point2D{5, 6}));
    EXPECT_EQ(out.conformers_3d, c.source.coordinates().conformers_3d);
    EXPECT_EQ(out.source_conformer_order, c.order);
    // The dimension becomes 2D even in the cases where flagged 3D conformers remain stored.
    EXPECT_EQ(out.source_coordinate_dim, D2);
  }
}

TEST(Coordinate2DInput, ADimensionOfThreeDBecomesTwoDAndAnEmptyMoleculeTakesNoRows) {
  // The source states 3D explicitly and keeps its flagged 3D conformer, so the change to 2D can
  // come from nothing but the new layout.
  auto r = with_2d_coordinate_block_with_params(molecule({}, {flagged(0, true)}, {}, D3), {{0, 0}, {1, 1}, {2, 2}}, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->coordinates().source_coordinate_dim, D2);

  auto empty = Molecule::from_parts(Topology{}, {}, {});
  ASSERT_TRUE(empty);
  // Zero rows match zero atoms, so the row count check passes. The result still gains one 2D
  // conformer, whose coordinate list is empty.
  auto e = with_2d_coordinate_block_with_params(*empty, {}, {});
  ASSERT_TRUE(e) << e.error().message();
  ASSERT_EQ(e->coordinates().conformers_2d.size(), 1u);
  EXPECT_TRUE(e->coordinates().conformers_2d[0].coords.empty());
}

// ---- 3D conformers ------------------------------------------------------------------------------

TEST(Coordinate3DInput, ReplaceKeepsIdPlaceAndFlagAndDropsProperties) {
  // Ids 0 and 4 sit at places 0 and 1, so a lookup by place instead of by id would miss. Both are
  // unflagged, which lets the test see that replacing coordinates does not set the flag.
  std::vector<model::Conformer3D> three_d = {flagged(0, false), flagged(4, false)};
  // The property sits on the conformer about to be replaced. A stored energy belongs to the old
  // coordinates, and the test expects it to be gone afterwards.
  three_d[1].props.emplace(PropertyText("energy"), PropertyText("1.5"));
  const Molecule m = molecule({0}, three_d, Order{{D3, D2, D3}});

  // The number is a conformer id and is matched exactly. The failure names the id asked for and
  // how many 3D conformers are stored.
  EXPECT_EQ(outcome(with_3d_coordinates_with_params(m, rows_3d(), {5})),
            "coordinate input error: no 3D conformer with id 5; 2 conformers stored");
  auto r = with_3d_coordinates_with_params(m, rows_3d(9), {4});
  ASSERT_TRUE(r) << r.error().message();
  const auto& out = r->coordinates().conformers_3d;
  EXPECT_EQ(ids(out), (std::vector<std::uint64_t>{0, 4}));
  EXPECT_FALSE(out[1].is_3d);
  EXPECT_TRUE(out[1].props.empty());
  EXPECT_EQ(out[1].coords[0], (model::Point3D{9, 0, 0}));
  // The neighbour must come through whole, so it is compared with the local copy made before the
  // molecule was built.
  EXPECT_EQ(out[0], three_d[0]);
  // Replacing coordinates neither adds nor removes a conformer, so the markers keep their
  // sequence.
  EXPECT_EQ(r->coordinates().source_conformer_order, (Order{{D3, D2, D3}}));
  // No stored conformer is flagged 3D, so the coordinates count as 2D.
  EXPECT_EQ(r->coordinates().source_coordinate_dim, D2);
}

// Replacing, adding and keeping only one conformer must refuse bad rows with the same text. A
// change to the row check that reaches just one of the three shows up here.
TEST(Coordinate3DInput, RowRefusalsAreShared) {
  struct Case {
    const char* what;
    CoordinateRows rows;
    std::string message;
  };
  // Unlike the 2D layout, which takes two or three values, a 3D row needs exactly three. The row
  // count is compared with the atom count, so one row for three atoms gives "expected 3, got 1".
  const Case cases[] = {
      {"row count", {{0, 0, 0}}, "coordinate input error: 3D coordinates row count mismatch: expected 3, got 1"},
      {"two values",
       {{0, 0, 0}, {0, 0}, {0, 0, 0}},
       "coordinate input error: 3D coordinates must have shape (num_atoms, 3); row 1 has 2 columns"},
      {"NaN row 2 column 1",
       {{0, 0, 0}, {0, 0, 0}, {0, k_nan, 0}},
       "coordinate input error: 3D coordinates contains a non-finite value at row 2, column 1"},
  };
  const Molecule m = molecule({}, {flagged(0, true)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(with_3d_coordinates_with_params(m, c.rows, {})), c.message);
    EXPECT_EQ(outcome(with_added_3d_conformer_with_params(m, c.rows, {})), c.message);
    EXPECT_EQ(outcome(with_only_3d_conformer_with_params(m, c.rows, {})), c.message);
  }
}

TEST(Coordinate3DInput, AddTakesTheLargestIdPlusOneAndAppendsAMarker) {
  struct Case {
    const char* what;
    Molecule source;
    bool is_3d;
    std::uint64_t id;
    Order order;
    CoordinateDimension dim;
  };
  // The new id is the largest stored 3D id plus one: 0, 1 and 4 give 5, and the gap at 2 and 3 is
  // not filled. Ids of 2D conformers do not count, so a molecule with 2D ids 0 and 1 gives its
  // first 3D conformer id 0. Without a stored order, one is built when the stored conformers are
  // of one kind or absent; when both kinds are present the order stays unset.
  const Case cases[] = {
      {"ids 0, 1 and 4", molecule({}, {flagged(0, true), flagged(1, true), flagged(4, true)}), true, 5,
       Order{{D3, D3, D3, D3}}, D3},
      {"only 2D conformers", molecule({0, 1}, {}), true, 0, Order{{D2, D2, D3}}, D3},
      {"no conformers", molecule({}, {}), true, 0, Order{{D3}}, D3},
      {"mixed without an order", molecule({0}, {flagged(2, true)}), true, 3, Order{}, D3},
      {"unflagged beside unflagged", molecule({}, {flagged(0, false)}), false, 1, Order{{D3, D3}}, D2},
      {"unflagged beside flagged", molecule({}, {flagged(0, true)}), false, 1, Order{{D3, D3}}, D3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = with_added_3d_conformer_with_params(c.source, rows_3d(), {c.is_3d});
    ASSERT_TRUE(r) << r.error().message();
    const auto& out = r->coordinates();
    // The source's conformers stay and the new one goes last, which is why the checks below look
    // at `back()`.
    ASSERT_EQ(out.conformers_3d.size(), c.source.coordinates().conformers_3d.size() + 1);
    EXPECT_EQ(out.conformers_3d.back().id, c.id);
    EXPECT_EQ(out.conformers_3d.back().is_3d, c.is_3d);
    EXPECT_EQ(out.conformers_2d, c.source.coordinates().conformers_2d);
    EXPECT_EQ(out.source_conformer_order, c.order);
    // One flagged 3D conformer is enough to make the dimension 3D, whether it is the new one or
    // one already stored. An unflagged addition beside an unflagged conformer gives 2D.
    EXPECT_EQ(out.source_coordinate_dim, c.dim);
  }
  // The largest id is already the maximum, so the next one does not exist. The operation refuses
  // instead of wrapping to 0 or searching for a free id such as 4.
  EXPECT_EQ(outcome(with_added_3d_conformer_with_params(molecule({}, {flagged(3, true), flagged(k_max_id, true)}),
                                                        rows_3d(), {})),
            "coordinate input error: 3D conformer identifier overflow after 18446744073709551615");
}

TEST(Coordinate3DInput, KeepOnlyOneAndClear) {
  const Molecule mixed = molecule({0, 1}, {flagged(3, true), flagged(8, true)}, Order{{D2, D3, D2, D3}});
  // All stored 3D conformers go and the new one starts again at id 0 instead of following id 8.
  // The order [2D, 3D, 2D, 3D] loses its 3D markers and gains one at the end: [2D, 2D, 3D].
  auto only = with_only_3d_conformer_with_params(mixed, rows_3d(), {});
  ASSERT_TRUE(only) << only.error().message();
  EXPECT_EQ(ids(only->coordinates().conformers_3d), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(only->coordinates().conformers_2d, mixed.coordinates().conformers_2d);
  EXPECT_EQ(only->coordinates().source_conformer_order, (Order{{D2, D2, D3}}));
  // The flagged conformer with id 2 is dropped and an unflagged one takes its place. The marker is
  // 3D all the same, since it follows the list, while the dimension follows the flag and becomes
  // 2D.
  auto unflagged = with_only_3d_conformer_with_params(molecule({}, {flagged(2, true)}), rows_3d(), {false});
  ASSERT_TRUE(unflagged);
  EXPECT_EQ(unflagged->coordinates().source_conformer_order, (Order{{D3}}));
  EXPECT_EQ(unflagged->coordinates().source_coordinate_dim, D2);

  struct Case {
    const char* what;
    Molecule source;
    Order order;
    std::optional<CoordinateDimension> dim;
  };
  // Clearing removes the 3D markers and keeps the rest in sequence. An order that held nothing
  // else becomes an empty list, which is not the same as having no order; a source without an
  // order stays without one. The dimension is 2D while 2D conformers remain and unset when no
  // conformer is left.
  const Case cases[] = {
      {"order [2D, 3D, 2D]", molecule({0, 1}, {flagged(0, true)}, Order{{D2, D3, D2}}), Order{{D2, D2}}, D2},
      {"only 3D, with an order", molecule({}, {flagged(0, true)}, Order{{D3}}),
       Order{std::vector<CoordinateDimension>{}}, std::nullopt},
      {"only 3D, no order", molecule({}, {flagged(0, true)}), Order{}, std::nullopt},
      {"no 3D conformers", molecule({4}, {}), Order{}, D2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = with_cleared_3d_conformers(c.source);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->coordinates().conformers_3d.empty());
    EXPECT_EQ(r->coordinates().conformers_2d, c.source.coordinates().conformers_2d);
    EXPECT_EQ(r->coordinates().source_conformer_order, c.order);
    EXPECT_EQ(r->coordinates().source_coordinate_dim, c.dim);
    // State 64 is dropped even in the last case, where there was no 3D conformer to clear.
    EXPECT_EQ(r->blocks().derived_cache->validity_bit, DerivedState{1 | 8 | 16});
  }
}

// ---- the runtime around the input steps ---------------------------------------------------------

TEST(CoordinateInputOps, OnlyCoordinatesAndStateSixtyFourChangeAndFailuresChangeNothing) {
  const Molecule source = molecule({0}, {flagged(0, true)}, Order{{D2, D3}});
  auto r = with_3d_coordinates_with_params(source, rows_3d(), {});
  ASSERT_TRUE(r);
  // Comparing the pointers, not the values, shows that the untouched blocks are shared with the
  // source and were not copied.
  EXPECT_EQ(r->blocks().topology.get(), source.blocks().topology.get());
  EXPECT_EQ(r->blocks().properties.get(), source.blocks().properties.get());
  EXPECT_EQ(r->blocks().derived_cache->validity_bit, DerivedState{1 | 8 | 16});
  EXPECT_TRUE(r->blocks().derived_cache->rings.has_value());

  // The copy is the receiver for the operations whose names end in an underscore, which change it
  // in place. `source` stays aside as the reference.
  Molecule target = source;
  const std::string no_conformer = "coordinate input error: no 3D conformer with id 7; 1 conformers stored";
  EXPECT_EQ(outcome(set_3d_coordinates_with_params_(target, rows_3d(), {7})), no_conformer);
  EXPECT_EQ(outcome(set_2d_coordinates_with_params_(target, {{0, 0, 1}, {0, 0}, {0, 0}}, {CoordinateZPolicy::Error})),
            "coordinate input error: 2D coordinates received 3 columns while z_policy='error'");
  // An empty row list fails the count check for three atoms. The exact texts are tested elsewhere;
  // here it matters that the call fails.
  EXPECT_NE(outcome(add_3d_conformer_with_params_(target, {}, {})), "ok");
  EXPECT_NE(outcome(set_only_3d_conformer_with_params_(target, {}, {})), "ok");
  // Atom indices run from 0 to 2, so 3 is the first one out of range.
  EXPECT_NE(outcome(set_atom_position_with_params_(target, 3, {0, 0, 0}, {})), "ok");
  // Checked after five failures in a row, so a partial write by any of them would show.
  testing::expect_same_blocks(target, source);

  // The same receiver still works after the failures: its one conformer has id 0, so the new one
  // gets id 1.
  ASSERT_TRUE(add_3d_conformer_with_params_(target, rows_3d(), {}));
  EXPECT_EQ(ids(target.coordinates().conformers_3d), (std::vector<std::uint64_t>{0, 1}));
  ASSERT_TRUE(clear_3d_conformers_(target));
  EXPECT_TRUE(target.coordinates().conformers_3d.empty());
  // Changing the copy in place must not reach the molecule it was copied from, although the two
  // began with the same blocks.
  EXPECT_EQ(source.coordinates().conformers_3d.size(), 1u);
}

TEST(CoordinateInputOps, TheProofRefusesABodyThatTouchesAnAtom) {
  // Kept for the last check, which shows that this declaration refuses to hand out the topology.
  OpContext ctx(k_spec_with_3d_coordinates_with_params, molecule({0}, {}));
  // The input declaration cannot write the topology at all, so the atom goes in through a
  // declaration that can, and the input operations' own proof (159) is asked of that context.
  OpContext wide(k_spec_with_atom_position_with_params, molecule({0}, {}));
  auto t = wide.checkout_topology();
  ASSERT_TRUE(t);
  // An isotope is atom data and no part of the coordinates, so a single such write is enough to
  // break a coordinate-only claim.
  t->mutable_atom_field(AtomId{0}, &model::AtomProperties::isotope) = 13;
  ASSERT_TRUE(wide.install_topology(*std::move(t)));
  // The mask 159 is 0x9f, or 1 + 2 + 4 + 8 + 16 + 128. It leaves out 64, the state the input
  // operations clear. The message names the operation of the context it was given, here the atom
  // move, not the one whose mask is being asked about.
  EXPECT_EQ(outcome(coordinate_only_proof(wide, DerivedState{159})),
            "operation `with_atom_position_with_params` has invalid derived-effect preserve for mask 0x9f: "
            "coordinate-only proof failed");
  EXPECT_EQ(outcome(ctx.checkout_topology()), "operation `with_3d_coordinates_with_params` cannot access topology");
}

TEST(CoordinateInputOps, NanCoordinatesLeftAloneDoNotFailTheProof) {
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, 3));
  // NaN is unequal to itself, so a plain value comparison would report this untouched 2D conformer
  // as changed. The proof has to accept it as long as the operation left it alone.
  coords.conformers_2d[0].coords[1].x = k_nan;
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), {});
  ASSERT_TRUE(m);
  EXPECT_EQ(outcome(with_added_3d_conformer_with_params(*m, rows_3d(), {})), "ok");
  // The inner call adds a 3D conformer with default parameters, and the atom move then finds it
  // without being given an id. That works because the conformer is added with its 3D flag set.
  EXPECT_EQ(outcome(with_atom_position_with_params(*with_added_3d_conformer_with_params(*m, rows_3d(), {}), 0,
                                                   {1, 1, 1}, {})),
            "ok");
}

// ---- atom position ------------------------------------------------------------------------------

TEST(AtomPosition, RefusalsAreTransformErrors) {
  struct Case {
    const char* what;
    Molecule source;
    std::uint64_t atom;
    model::Point3D at;
    std::optional<std::uint64_t> conformer;
    std::string message;
  };
  // Position components are checked in x, y, z sequence, so the NaN in y is reported before the
  // infinite z. Without an id, the operation looks for a flagged 3D conformer: an unflagged one in
  // the 3D list gives the same refusal as having none. With an id, the refusal names that id.
  const Case cases[] = {
      {"atom n",
       molecule({}, {flagged(0, true)}),
       3,
       {0, 0, 0},
       {},
       "coordinate transform failed: atom 3 in role atom is out of range for 3 atoms"},
      {"NaN y then infinite z",
       molecule({}, {flagged(0, true)}),
       0,
       {1.0, k_nan, k_inf},
       {},
       "coordinate transform failed: point position has a non-finite y coordinate"},
      {"only 2D conformers",
       molecule({0}, {}),
       0,
       {0, 0, 0},
       {},
       "coordinate transform failed: coordinate block has no 3D conformer"},
      {"no flagged 3D conformer",
       molecule({}, {flagged(0, false)}),
       0,
       {0, 0, 0},
       {},
       "coordinate transform failed: coordinate block has no 3D conformer"},
      {"id 7 of 0 and 1",
       molecule({}, {flagged(0, true), flagged(1, true)}),
       0,
       {0, 0, 0},
       7,
       "coordinate transform failed: 3D conformer id 7 was not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(with_atom_position_with_params(c.source, c.atom, c.at, {c.conformer})), c.message);
  }
}

TEST(AtomPosition, MovesOneRowOfTheChosenConformerAndClearsItsStates) {
  // The unflagged conformer comes first on purpose. With no id given, the move must pass over it
  // and take id 1, the first one flagged 3D.
  const Molecule m = molecule({0}, {flagged(0, false), flagged(1, true)}, Order{{D3, D2, D3}});
  auto r = with_atom_position_with_params(m, 1, {7, 8, 9}, {});
  ASSERT_TRUE(r) << r.error().message();
  const auto& out = r->coordinates();
  // The conformer passed over, the other rows of the chosen one, the 2D layout and the order must
  // all stay as they were; one row changes.
  EXPECT_EQ(out.conformers_3d[0], m.coordinates().conformers_3d[0]);
  EXPECT_EQ(out.conformers_3d[1].coords[1], (model::Point3D{7, 8, 9}));
  EXPECT_EQ(out.conformers_3d[1].coords[0], m.coordinates().conformers_3d[1].coords[0]);
  EXPECT_EQ(out.conformers_2d, m.coordinates().conformers_2d);
  EXPECT_EQ(out.source_conformer_order, m.coordinates().source_conformer_order);

  // An id picks the conformer whatever its flag.
  auto by_id = with_atom_position_with_params(m, 0, {5, 5, 5}, {0});
  ASSERT_TRUE(by_id);
  // This is the unflagged conformer that the call without an id passed over.
  EXPECT_EQ(by_id->coordinates().conformers_3d[0].coords[0], (model::Point3D{5, 5, 5}));

  // Staying put still counts as a move.
  const model::Point3D here = m.coordinates().conformers_3d[1].coords[2];
  auto same = with_atom_position_with_params(m, 2, here, {});
  ASSERT_TRUE(same);
  // The coordinates are equal by value, so the cleared states checked next cannot be due to a
  // difference in position.
  EXPECT_EQ(same->coordinates(), m.coordinates());
  // From 1, 8, 16 and 64 the move leaves 1 and 8. It drops one state more than the input
  // operations do, which keep 16.
  EXPECT_EQ(same->blocks().derived_cache->validity_bit, DerivedState{1 | 8});
  // The computed CIP marker goes with the move, while the source molecule still has it.
  EXPECT_EQ(same->properties().props.get("_CIPComputed"), nullptr);
  EXPECT_NE(m.properties().props.get("_CIPComputed"), nullptr);
}

}  // namespace
}  // namespace coordinate_input_test
}  // namespace quillmere::facade
