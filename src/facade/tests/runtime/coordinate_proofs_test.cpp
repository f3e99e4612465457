// The coordinate-only proof, topology equality and the coordinate block install rules.
#include "quillmere/facade/runtime/coordinate_proofs.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quillmere/facade/runtime/op_spec.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using testing::conformer_2d;
using testing::conformer_3d;

using testing::discard;
using testing::outcome;

// Ethanol with derived states 1 and 8 valid, so the proof has bits to compare.
Molecule ethanol_with_state() {
  // The topology, coordinates and properties blocks are passed on as they are; only the derived
  // cache is new.
  const Molecule m = testing::ethanol();
  DerivedCache d;
  // Ethanol is a chain of three atoms and two bonds, so a ring result without any ring is the
  // right content for it.
  d.rings = RingState::new_empty(core::RingFindType::Sssr, 3, 2);
  d.validity_bit = DerivedState{1 | 8};
  auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                       std::make_shared<const DerivedCache>(d));
  EXPECT_TRUE(r);
  return *std::move(r);
}

using Body = std::function<Result<void, OperationError>(OpContext&)>;

// Runs `body` and then the proof for 143 under the atom-position declaration (preserve 143).
std::string prove_after(const Body& body) {
  // Each call builds its own context, so nothing a body does carries over into the next case.
  OpContext ctx(k_spec_with_atom_position_with_params, ethanol_with_state());
  // The prefix keeps a failure in the body apart from one in the proof, so no expected message can
  // be met by the wrong step.
  if (auto r = body(ctx); !r) return "body: " + r.error().message();
  return outcome(preserve_coordinate_only_state(ctx, DerivedState{143}));
}

Result<void, OperationError> nothing(OpContext&) { return {}; }

// Keeps only the failure of a check-out; the block stays checked out.
TEST(CoordinateOnlyProof, PassesOnlyWhenNothingButCoordinatesChanged) {
  // The mask 0x8f is 143, or 128 + 8 + 4 + 2 + 1. The proof gives this one message whichever
  // comparison fails, so the case's name has to tell what was changed.
  const std::string failed =
      "operation `with_atom_position_with_params` has invalid derived-effect preserve for mask 0x8f: "
      "coordinate-only proof failed";
  struct Case {
    const char* what;
    Body body;
    std::string message;
  };
  // The cleared bits 16 and 64 are not in 143, so dropping them leaves the preserved states as
  // they were and the proof passes. A block still checked out is reported by its own message. In
  // the last case the body has already preserved state 1, and the refusal names just that overlap,
  // 0x1, and not the whole mask.
  const Case cases[] = {
      {"untouched", &nothing, "ok"},
      {"moved an atom",
       [](OpContext& c) -> Result<void, OperationError> {
         QM_TRY(CoordinateBlock b, c.checkout_coordinates());
         // The atom moves but the conformer keeps its three rows, so only coordinate values differ
         // from the start.
         b.conformers_2d[0].coords[1] = {7.0, 7.0};
         return c.install_coordinates(std::move(b));
       },
       "ok"},
      {"atom property",
       [](OpContext& c) -> Result<void, OperationError> {
         QM_TRY(Topology t, c.checkout_topology());
         // One changed field of one atom is enough to fail, with the atoms and bonds otherwise as
         // before.
         t.mutable_atom_field(AtomId{1}, &model::AtomProperties::formal_charge) = 1;
         return c.install_topology(std::move(t));
       },
       failed},
      {"bond",
       [](OpContext& c) -> Result<void, OperationError> {
         QM_TRY(Topology t, c.checkout_topology());
         t.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Double;
         return c.install_topology(std::move(t));
       },
       failed},
      {"molecule property",
       [](OpContext& c) -> Result<void, OperationError> {
         QM_TRY(PropertiesBlock p, c.checkout_properties());
         p.name = "renamed";
         return c.install_properties(std::move(p));
       },
       failed},
      {"cleared an invalidated bit", [](OpContext& c) { return c.clear_derived_states(DerivedState{16 | 64}); }, "ok"},
      {"rows do not fit the atoms",
       [](OpContext& c) -> Result<void, OperationError> {
         QM_TRY(CoordinateBlock b, c.checkout_coordinates());
         // Two rows against three atoms. The install lets this through, because it compares
         // conformers with each other and not with the topology, so the proof has to catch it.
         b.conformers_2d[0] = conformer_2d(0, 2);
         return c.install_coordinates(std::move(b));
       },
       failed},
      {"topology still checked out", [](OpContext& c) { return discard(c.checkout_topology()); },
       "operation `with_atom_position_with_params` has topology checked out"},
      {"coordinates still checked out", [](OpContext& c) { return discard(c.checkout_coordinates()); },
       "operation `with_atom_position_with_params` has coordinates checked out"},
      {"already handled", [](OpContext& c) { return preserve_coordinate_only_state(c, DerivedState{1}); },
       "operation `with_atom_position_with_params` has invalid derived-effect preserve for mask 0x1: state was already "
       "handled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(prove_after(c.body), c.message);
  }
}

TEST(CoordinateOnlyProof, ADerivedBitThatChangedFailsTheProof) {
  OpContext ctx(k_spec_with_atom_position_with_params, ethanol_with_state());
  // Clearing through the cache itself, behind the handlers' back, changes bit 8 of the preserved mask.
  auto d = ctx.checkout_derived_cache();
  ASSERT_TRUE(d);
  // The molecule starts with states 1 and 8 valid. Dropping 8 leaves 1, and as 8 lies within 143
  // the cache no longer agrees with the starting one on the preserved mask.
  d->invalidate(DerivedState{8});
  ASSERT_TRUE(ctx.install_derived_cache(*std::move(d)));
  EXPECT_EQ(outcome(preserve_coordinate_only_state(ctx, DerivedState{143})),
            "operation `with_atom_position_with_params` has invalid derived-effect preserve for mask 0x8f: "
            "coordinate-only proof failed");
}

// The request is 17, of which 1 is declared and 16 is not. The message names just the undeclared
// part, 0x10, and the request is refused as a whole: state 1 is not recorded as preserved either.
TEST(CoordinateOnlyProof, UndeclaredStatesAreRefusedBeforeTheProof) {
  OpContext ctx(k_spec_with_atom_position_with_params, ethanol_with_state());
  EXPECT_EQ(
      outcome(preserve_coordinate_only_state(ctx, DerivedState{16 | 1})),
      "operation `with_atom_position_with_params` has invalid derived-effect preserve for mask 0x10: state is not "
      "declared for this action");
  EXPECT_EQ(ctx.preserved(), DerivedState{});
}

TEST(TopologyEq, StructuralEqualityIncludingGroupOrder) {
  const Topology t = testing::topology({6, 6, 8}, {{0, 1}, {1, 2}});
  EXPECT_TRUE(topology_eq(t, t));
  // into_parts is called on a copy, so t is still intact for the last comparison.
  Topology::Parts parts = Topology(t).into_parts();
  model::StereoGroup a, b;
  a.atoms = {AtomId{0}};
  b.atoms = {AtomId{1}};
  // The parts are passed without a move because the second topology is built from the same atoms
  // and bonds. The two then differ in nothing but the order of their stereo groups.
  auto ordered = Topology::from_parts(parts.atoms, parts.bonds, {}, {a, b});
  auto reversed = Topology::from_parts(parts.atoms, parts.bonds, {}, {b, a});
  ASSERT_TRUE(ordered && reversed);
  EXPECT_TRUE(topology_eq(*ordered, *ordered));
  EXPECT_FALSE(topology_eq(*ordered, *reversed));
  // Atoms and bonds agree here, so the groups alone make the two unequal.
  EXPECT_FALSE(topology_eq(t, *ordered));
}

TEST(CoordinateInstall, RowAndOrderChecksAndTheSourceDimension) {
  struct Case {
    const char* what;
    std::function<void(CoordinateBlock&)> edit;
    std::string message;
    std::optional<types::CoordinateDimension> dim;
  };
  const Case cases[] = {
      {"empty block", [](CoordinateBlock& b) { b = {}; }, "ok", std::nullopt},
      {"3D rows differ from 2D rows",
       [](CoordinateBlock& b) {
         // The expected count of 5 in the message comes from the 2D conformer, not from ethanol's
         // three atoms: the first rows seen set the number that the others must meet.
         b.conformers_2d = {conformer_2d(0, 5)};
         b.conformers_3d = {conformer_3d(3, 4)};
       },
       "3D conformer 3 has 4 coordinate rows, expected 5", std::nullopt},
      {"empty order for one 2D conformer",
       [](CoordinateBlock& b) { b.source_conformer_order = std::vector<types::CoordinateDimension>{}; },
       "source conformer order contains 0 2D and 0 3D entries; expected 1 and 0", std::nullopt},
      {"both lists fill an unset dimension",
       [](CoordinateBlock& b) {
         // Ethanol's 2D conformer stays in the block, so both lists are filled when the dimension
         // is unset. The install then has to choose, and it picks ThreeD.
         b.source_coordinate_dim.reset();
         b.conformers_3d = {conformer_3d(0, 3)};
       },
       "ok", types::CoordinateDimension::ThreeD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpContext ctx(k_spec_with_atom_position_with_params, testing::ethanol());
    auto block = ctx.checkout_coordinates();
    ASSERT_TRUE(block);
    c.edit(*block);
    EXPECT_EQ(outcome(ctx.install_coordinates(*std::move(block))), c.message);
    if (c.message != "ok") {
      // A refused install does not close the check-out, so the slot still waits for a valid block.
      EXPECT_EQ(ctx.coordinates_state(), SlotState::CheckedOut);
      continue;
    }
    auto view = ctx.view_coordinates();
    ASSERT_TRUE(view);
    // The dimension is compared only after a successful install. For the empty block it must stay
    // unset, as there is no conformer to derive it from.
    EXPECT_EQ((*view)->source_coordinate_dim, c.dim);
  }
}

}  // namespace
}  // namespace quillmere::facade
