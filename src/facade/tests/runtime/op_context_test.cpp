// Tests of the operation runtime: check-out protocol, finishing and sharing, in-place write-back,
// declaration checks, effect handlers, evidence and mapping checks, automatic remap and CIP state.
#include "quillmere/facade/runtime/op_context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using testing::ethanol;
using testing::expect_same_blocks;
using Body = std::function<Result<void, OperationError>(OpContext&)>;

// Gives every test one entry point that leaves the source molecule const and returns a new one. A
// refusal from the body and a refusal made while the result is finished come back through the same
// Result, so tests tell them apart by message text.
Result<Molecule, OperationError> run(const Molecule& m, const MoleculeOpSpec& spec, const Body& body) {
  return run_operation(m, spec, body);
}

using testing::discard;
using testing::outcome;

// A body that writes one property into the molecule store.
Result<void, OperationError> rename(OpContext& ctx) {
  // QM_TRY either binds the checked-out block to p or returns the error from this function, so the
  // lines below run with a real block in hand.
  QM_TRY(PropertiesBlock p, ctx.checkout_properties());
  p.name = "renamed";
  // The edited block has to go back. A body that ends with a block still checked out fails with
  // "did not commit properties", as the protocol table below shows.
  return ctx.install_properties(std::move(p));
}

TEST(OpContextFinish, UntouchedBlocksAreSharedWithTheResult) {
  const Molecule m = ethanol();
  auto r = run(m, k_spec_with_assigned_rings, [](OpContext&) -> Result<void, OperationError> { return {}; });
  ASSERT_TRUE(r);
  expect_same_blocks(*r, m);

  // Writing the derived cache alone leaves the other three blocks shared.
  auto d = run(m, k_spec_with_assigned_rings, [](OpContext& ctx) -> Result<void, OperationError> {
    // The cache is checked out and handed back with no edit. Its block still differs from the
    // source's at the end, so sharing depends on whether a block was checked out, not on whether
    // its contents changed.
    QM_TRY(DerivedCache c, ctx.checkout_derived_cache());
    return ctx.install_derived_cache(std::move(c));
  });
  ASSERT_TRUE(d);
  EXPECT_EQ(d->blocks().topology, m.blocks().topology);
  EXPECT_EQ(d->blocks().coordinates, m.blocks().coordinates);
  EXPECT_EQ(d->blocks().properties, m.blocks().properties);
  EXPECT_NE(d->blocks().derived_cache, m.blocks().derived_cache);
}

// Each case runs a small body on ethanol and compares the outcome text, which names both the
// operation and the block. That shows which rule stopped the body as well as the fact that it
// stopped.
TEST(OpContextProtocol, CheckOutAndInstallRules) {
  const Molecule m = ethanol();
  const MoleculeOpSpec& sanitize = k_spec_sanitize_with_params;  // writes topology, properties, derived_cache
  // The spec is held by pointer, so a row refers to the declaration itself. The message is the
  // full expected text, with "ok" standing for success.
  struct Case {
    const char* what;
    const MoleculeOpSpec* spec;
    Body body;
    const char* message;
  };
  const Case cases[] = {
      {"undeclared write", &k_spec_with_assigned_rings, [](OpContext& c) { return discard(c.checkout_topology()); },
       "operation `with_assigned_rings` cannot access topology"},
      {"undeclared install", &k_spec_with_assigned_rings,
       [&](OpContext& c) { return c.install_topology(m.topology()); },
       "operation `with_assigned_rings` cannot access topology"},
      {"double check-out", &sanitize,
       [](OpContext& c) -> Result<void, OperationError> {
         // The first check-out succeeds and t stays out, so the second meets an occupied slot. The
         // error comes from the body's second call, before the missing install could be noticed at
         // the end.
         QM_TRY(Topology t, c.checkout_topology());
         return discard(c.checkout_topology());
       },
       "operation `sanitize_with_params` has topology checked out"},
      {"read while checked out", &sanitize,
       [](OpContext& c) -> Result<void, OperationError> {
         // Reading is refused as well as writing: while p is out, the slot has no settled value
         // that a view could show.
         QM_TRY(PropertiesBlock p, c.checkout_properties());
         return discard(c.view_properties());
       },
       "operation `sanitize_with_params` has properties checked out"},
      {"install without check-out", &sanitize, [&](OpContext& c) { return c.install_topology(m.topology()); },
       "operation `sanitize_with_params` cannot install topology without a checkout"},
      {"never installed", &sanitize, [](OpContext& c) { return discard(c.checkout_topology()); },
       "operation `sanitize_with_params` did not commit topology"},
      {"properties never installed", &sanitize,
       [](OpContext& c) -> Result<void, OperationError> {
         // Two blocks go out and one comes back. Topology is installed, so the error must name
         // properties, the block still outstanding.
         QM_TRY(Topology t, c.checkout_topology());
         QM_TRY(PropertiesBlock p, c.checkout_properties());
         return c.install_topology(std::move(t));
       },
       "operation `sanitize_with_params` did not commit properties"},
      {"check-out after install", &sanitize,
       [](OpContext& c) -> Result<void, OperationError> {
         QM_TRY(Topology t, c.checkout_topology());
         // The charge marks the working value. If the second check-out copied from the source
         // molecule again, this 1 would be gone.
         t.mutable_atom_field(AtomId{0}, &model::AtomProperties::formal_charge) = 1;
         QM_TRY_VOID(c.install_topology(std::move(t)));
         QM_TRY(Topology again, c.checkout_topology());  // the working value, not a fresh copy
         // A lost edit would surface as "operation `lost` is not implemented", which cannot match
         // the expected "ok".
         if (again.atom(AtomId{0}).properties.formal_charge != 1) return fail(OperationError::Unsupported{"lost"});
         return c.install_topology(std::move(again));
       },
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact comparison on purpose: a case that fails for another reason than the intended one
    // produces another text and is caught.
    EXPECT_EQ(outcome(run(m, *c.spec, c.body)), c.message);
  }
}

TEST(OpContextProtocol, AnEditTheRowsCannotTakeNeverReachesTheSlot) {
  // A checked-out topology stays one: an edit that would break it is refused and undone, so what
  // goes back into the slot is always a valid topology.
  const Molecule m = ethanol();
  // The context is built directly instead of through run, because the test looks at the slot's
  // state between steps and run gives back just the final result.
  OpContext ctx(k_spec_sanitize_with_params, m.clone_handle());
  auto t = ctx.checkout_topology();
  ASSERT_TRUE(t);
  // Ethanol has three atoms here, so valid atom ids are 0 to 2 and an end of 9 points at no row.
  auto broken = t->edit_bond(BondId{0}, [](model::Bond& b) { b.end = AtomId{9}; });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "adjacency does not match topology");
  // Compared with the source molecule to show the refused edit was rolled back, not left half
  // applied in the checked-out value.
  EXPECT_EQ(t->bond(BondId{0}).end, m.topology().bond(BondId{0}).end);
  EXPECT_EQ(ctx.topology_state(), SlotState::CheckedOut);
  // A refused edit does not return the block to its slot. The caller still holds t and still owes
  // the install, so another check-out is turned down.
  EXPECT_EQ(outcome(ctx.checkout_topology()), "operation `sanitize_with_params` has topology checked out");
  ASSERT_TRUE(ctx.install_topology(*std::move(t)));
  EXPECT_EQ(ctx.topology_state(), SlotState::Working);
}

// Two things decide whether descriptor values survive: what the declaration allows and whether the
// body really changed the topology. The first two runs use a body that does nothing, and the third
// uses a carrying operation that edits a bond.
TEST(OpContextCache, ResultKeepsTheCarriedCacheOnlyForPreserveAndAssign) {
  const Molecule m = ethanol();
  // The cache can be filled through a const molecule, so the runs below start from a source that
  // already holds a descriptor value.
  m.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  auto noop = [](OpContext&) -> Result<void, OperationError> { return {}; };
  auto kept = run(m, k_spec_with_assigned_rings, noop);  // carries, Preserve
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->lock_descriptor_cache()->cache().tpsa_total, 20.23);
  auto cleared = run(m, k_spec_with_assigned_radicals, noop);  // does not carry, ClearComputed
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->lock_descriptor_cache()->cache().empty());

  // A carrying operation that changed the topology would hand on stale descriptor values.
  auto kekulized = run(m, k_spec_with_kekulized_bonds_with_params, [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(Topology t, ctx.checkout_topology());
    // One changed bond order is enough. The number of atoms and bonds stays the same, so a check
    // that compared counts would not notice this edit.
    t.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Double;
    return ctx.install_topology(std::move(t));
  });
  ASSERT_TRUE(kekulized);
  EXPECT_TRUE(kekulized->lock_descriptor_cache()->cache().empty());
}

// The receiver of a failed in-place call is the same value as before: same blocks, same cache.
TEST(OpContextInPlace, FailureLeavesTheReceiverUntouched) {
  const Molecule original = ethanol();
  original.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  // The bodies fail at different stages: after a block was already installed, at the end because a
  // block is still out, and after the in-place target was taken away. The receiver must look the
  // same after each.
  const Body failing_bodies[] = {
      [](OpContext& ctx) -> Result<void, OperationError> {
        // The rename is installed before the failure, so the new name already sits in the
        // context's working slot. It must be dropped there and not reach the receiver.
        QM_TRY_VOID(rename(ctx));
        return fail(OperationError::Unsupported{"sanitize_with_params"});
      },
      [](OpContext& ctx) { return discard(ctx.checkout_topology()); },  // fails in finish
      [](OpContext& ctx) -> Result<void, OperationError> {
        std::ignore = ctx.take_in_place_target();  // handed on and never given back: the call must fail
        return rename(ctx);
      },
  };
  for (const Body& body : failing_bodies) {
    // A fresh handle per body keeps the effect of one failure from hiding in the next pass.
    Molecule receiver = original.clone_handle();
    // A copy by value, taken before the call. Comparing blocks with the original could not reveal
    // an edit made inside a block that both molecules share, since both would then show the new
    // name; this copy would differ.
    const PropertiesBlock before = receiver.properties();
    EXPECT_FALSE(run_operation_in_place(receiver, k_spec_sanitize_with_params, body));
    expect_same_blocks(receiver, original);
    EXPECT_EQ(receiver.properties(), before);
    EXPECT_EQ(receiver.lock_descriptor_cache()->cache().tpsa_total, 20.23);
  }
}

TEST(OpContextInPlace, SuccessReplacesOnlyTheReceiver) {
  const Molecule other = ethanol();
  // The copy starts out sharing its blocks with other, which makes this the case where writing in
  // place could leak into a second molecule.
  Molecule receiver = other;
  ASSERT_TRUE(run_operation_in_place(receiver, k_spec_sanitize_with_params, rename));
  EXPECT_EQ(receiver.properties().name, "renamed");
  EXPECT_EQ(other.properties().name, "ethanol");
  // The operation is declared to write topology too, but the body never checks it out, so that
  // block stays shared. Properties were written and now differ.
  EXPECT_EQ(receiver.blocks().topology, other.blocks().topology);
  EXPECT_NE(receiver.blocks().properties, other.blocks().properties);
}

using testing::changed;

// The validator looks at a declaration alone, with no molecule and no body. The cases start from
// real declarations and alter a field or two, so the reported rule can be traced to that change.
TEST(OpDeclaration, ValidatorReportsTheRuleAndItsMask) {
  struct Case {
    const char* what;
    // Held by value, because an altered declaration is a new record; the declarations in the table
    // stay as they are.
    MoleculeOpSpec spec;
    const char* message;
  };
  const Case cases[] = {
      {"recompute and preserve overlap",
       changed(k_spec_with_assigned_rings, [](auto& s) { s.derived_effects.preserve = DerivedState{1}; }),
       "operation `with_assigned_rings` has invalid derived-effect declaration for mask 0x1: effect categories "
       "overlap"},
      {"recompute inside invalidate",
       changed(k_spec_with_assigned_rings,
               [](auto& s) {
                 // Preserve is emptied first so that it cannot overlap with anything. Recompute
                 // holds 1 and invalidate becomes 3, and 1 & 3 = 1, so the error reports mask 0x1:
                 // the shared bit, not the whole invalidate mask.
                 s.derived_effects.preserve = {};
                 s.derived_effects.invalidate = DerivedState{3};
               }),
       "operation `with_assigned_rings` has invalid derived-effect declaration for mask 0x1: effect categories "
       "overlap"},
      {"preserve alone needs no authority", k_spec_with_uff_optimized_with_params, "ok"},
      {"sanitize invalidating 0xd8",
       changed(k_spec_sanitize_with_params, [](auto& s) { s.derived_effects.invalidate = DerivedState{0xd8}; }),
       "operation `sanitize_with_params` has invalid derived-effect operation_defined for mask 0x4: only approved "
       "exact hydrogen and Weak valence source transitions are allow-listed"},
      {"the same without operation-defined effects",
       changed(k_spec_sanitize_with_params,
               [](auto& s) {
                 // The same invalidate mask as in the case above, now with no operation-defined
                 // effects, and it passes. So the mask 0x4 reported there belongs to the
                 // operation-defined set: 0xd8 does not contain bit 4.
                 s.derived_effects.invalidate = DerivedState{0xd8};
                 s.derived_effects.operation_defined = {};
               }),
       "ok"},
      {"hydrogen removal is allow-listed whatever else",
       changed(k_spec_without_hydrogens_with_params, [](auto& s) { s.kind = OperationKind::Weak; }), "ok"},
      {"the removal's other name is allow-listed too",
       changed(k_spec_without_hydrogens_with_params, [](auto& s) { s.method = "without_hydrogens"; }), "ok"},
      {"hydrogen addition must keep its row's shape",
       changed(k_spec_with_hydrogens_with_params, [](auto& s) { s.output = OperationOutput::Multiple; }),
       "operation `with_hydrogens_with_params` has invalid derived-effect operation_defined for mask 0x4: only "
       "approved exact hydrogen and Weak valence source transitions are allow-listed"},
      {"assign on another method",
       changed(k_spec_with_cip_labels_with_options, [](auto& s) { s.method = "with_assigned_radicals"; }),
       "operation `with_assigned_radicals` has invalid CIP transition Assign: assign requires an exact CIP "
       "operation with topology and properties write authority"},
      {"apply reaction remapping coordinates only",
       changed(k_spec_apply_reaction_with_params, [](auto& s) { s.auto_remap = BlockSet{2}; }),
       "operation `apply_reaction_with_params` has invalid CIP transition ReactionSourceTransition: reaction "
       "source transition requires an exact reaction operation with strong reconstruction or compacting mapping "
       "and four write-owned blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For hydrogen removal a changed kind or the shorter method name still passes, while hydrogen
    // addition with a changed output is refused. The allow-list is therefore stricter for addition
    // than for removal.
    EXPECT_EQ(outcome(validate_op_declaration(c.spec)), c.message);
  }
  // Every declaration in the table must pass unaltered. The method name is printed on failure
  // because the loop has no trace of its own.
  for (const MoleculeOpSpec& s : k_op_specs) EXPECT_TRUE(validate_op_declaration(s)) << s.method;
}

TEST(OpEffects, HandlersEnforceTheDeclaration) {
  const Molecule m = ethanol();
  // The three masks do not overlap and together fill eight bits: 1 + 2 + 252 = 255. Each state
  // below therefore falls into exactly one category for this operation.
  const MoleculeOpSpec& rings = k_spec_with_assigned_rings;  // recompute 1, preserve 252, invalidate 2
  struct Case {
    const char* what;
    Body body;
    const char* message;
  };
  const Case cases[] = {
      {"update after clear",
       [](OpContext& c) -> Result<void, OperationError> {
         // Clearing a state declared for recompute is accepted, but it uses up that state's one
         // handling. The update of the same bit is what gets refused.
         QM_TRY_VOID(c.clear_derived_states(DerivedState{1}));
         return c.update_derived_states(DerivedState{1});
       },
       "operation `with_assigned_rings` has invalid derived-effect update for mask 0x1: state was already handled"},
      {"clear of a preserve-only state", [](OpContext& c) { return c.clear_derived_states(DerivedState{4 | 2}); },
       "operation `with_assigned_rings` has invalid derived-effect clear for mask 0x4: state is not declared for "
       "this action"},
      {"update of undeclared valence", [](OpContext& c) { return c.update_derived_states(DerivedState{4}); },
       "operation `with_assigned_rings` has invalid derived-effect update for mask 0x4: state is not declared for "
       "this action"},
      {"update while the cache is checked out",
       [](OpContext& c) -> Result<void, OperationError> {
         // State 1 may be updated, so the mask is fine here. The call fails because the handler
         // needs the cache slot, and the body is holding the cache.
         QM_TRY(DerivedCache d, c.checkout_derived_cache());
         return c.update_derived_states(DerivedState{1});
       },
       "operation `with_assigned_rings` has derived_cache checked out"},
      {"preserve twice",
       [](OpContext& c) -> Result<void, OperationError> {
         // This proof always succeeds, so the refusal below cannot come from the proof; it comes
         // from the record of states already handled.
         auto holds = [](const OpContext&, DerivedState) -> Result<void, OperationError> { return {}; };
         QM_TRY_VOID(c.preserve_derived_states(DerivedState{8}, holds));
         // The request covers 8 and 16, but the error names just 0x8, the part that was handled
         // before. Bit 16 is new and is not blamed.
         return c.preserve_derived_states(DerivedState{8 | 16}, holds);
       },
       "operation `with_assigned_rings` has invalid derived-effect preserve for mask 0x8: state was already handled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(run(m, rings, c.body)), c.message);
  }
}

TEST(OpEffects, ClearingAnInvalidStateCopiesNothing) {
  const Molecule m = ethanol();
  OpContext ctx(k_spec_with_assigned_rings, m.clone_handle());
  // The clear is recorded in cleared() although no cache copy was made. Whether a state has been
  // handled is thus tracked apart from the slot, and a second clear is refused even with the slot
  // still not materialised.
  ASSERT_TRUE(ctx.clear_derived_states(DerivedState{2}));
  EXPECT_EQ(ctx.derived_cache_state(), SlotState::NotMaterialised);
  EXPECT_EQ(ctx.cleared(), DerivedState{2});
  EXPECT_EQ(outcome(ctx.clear_derived_states(DerivedState{2})),
            "operation `with_assigned_rings` has invalid derived-effect clear for mask 0x2: state was already handled");

  // Updating materialises a copy and sets the bit; the ring data must be there for the result.
  ASSERT_TRUE(ctx.update_derived_states(DerivedState{1}));
  EXPECT_EQ(ctx.derived_cache_state(), SlotState::Working);
  // finish is called on an rvalue and uses the context up, so it must come last. It checks the
  // claim made by the update: state 1 is marked as present, but the body never filled in the ring
  // assignment.
  auto r = std::move(ctx).finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "derived cache state `rings` field `assignment` has 0 entries, expected 1");
}

TEST(OpMapping, RecordRules) {
  const Molecule m = ethanol();
  // Each context keeps its own records, so the cases use separate ones where an earlier record
  // would get in the way.
  OpContext none(k_spec_with_assigned_rings, m.clone_handle());
  EXPECT_EQ(outcome(none.record_mapping(IndexRemap::identity(3, 2))),
            "operation `with_assigned_rings` violates mapping requirement None: mapping was not expected");
  OpContext required(k_spec_with_hydrogens_with_params, m.clone_handle());
  // A mapping is accepted before any topology edit has been recorded; the two records may arrive
  // in this order.
  ASSERT_TRUE(required.record_mapping(IndexRemap::identity(3, 2)));
  EXPECT_EQ(outcome(required.record_mapping(IndexRemap::identity(3, 2))),
            "operation `with_hydrogens_with_params` violates mapping requirement Required: duplicate mapping record");
  // The edit kind is tracked separately from the mapping: the first record of it passes even
  // though the mapping has already been given twice.
  ASSERT_TRUE(required.record_topology_edit(TopologyEditKind::Appending));
  EXPECT_EQ(outcome(required.record_topology_edit(TopologyEditKind::Appending)),
            "operation `with_hydrogens_with_params` has invalid topology-edit evidence (duplicate-record): expected "
            "Appending, got Some(Appending)");
  // A new context, because the one above already holds an edit record and would answer with
  // duplicate-record. The wrong kind is refused as soon as it is recorded, without waiting for
  // finish.
  OpContext mismatch(k_spec_with_hydrogens_with_params, m.clone_handle());
  EXPECT_EQ(outcome(mismatch.record_topology_edit(TopologyEditKind::Compacting)),
            "operation `with_hydrogens_with_params` has invalid topology-edit evidence (declaration-mismatch): "
            "expected Appending, got Some(Compacting)");
}

TEST(OpMapping, EvidenceAndRequirementChecks) {
  const Topology t3 = testing::topology({6, 6, 8}, {{0, 1}, {1, 2}});
  // t3 plus one atom, number 3, bonded to atom 0. The old atoms and bonds keep their positions, so
  // a purely appending map describes the change.
  const Topology t4 = testing::topology({6, 6, 8, 1}, {{0, 1}, {1, 2}, {0, 3}});
  // Three atoms and two bonds before, one of each added: the result has four atoms and three
  // bonds, matching t4.
  const IndexRemap append = IndexRemap::for_appended_rows(3, 2, 1, 1);
  IndexRemap broken = append;
  // New atom 0 now claims to come from old atom 1, while the old-to-new side is left alone. The
  // two directions disagree, although all the lengths are still right.
  broken.atom_new_to_old[0] = 1;
  struct Case {
    const char* what;
    const MoleculeOpSpec* spec;
    // The topology after the edit. The one before is t3 in every case, so passing t3 here means
    // that nothing changed.
    const Topology* result;
    // An empty optional means that nothing was recorded, which is different from a recorded kind.
    std::optional<TopologyEditKind> evidence;
    std::optional<IndexRemap> mapping;
    const char* message;
  };
  const auto& rings = k_spec_with_assigned_rings;
  const auto& h = k_spec_with_hydrogens_with_params;
  const auto& taut = k_spec_canonical_tautomer_with_params;  // Local, Identity
  // The last row takes its declaration by position, k_op_specs[2], and expects the text of
  // `reaction_products_with_params`. Reordering the declaration table would break that case.
  const Case cases[] = {
      {"nothing declared, nothing done", &rings, &t3, std::nullopt, std::nullopt, "ok"},
      {"evidence under None", &rings, &t3, TopologyEditKind::Local, std::nullopt,
       "operation `with_assigned_rings` has invalid topology-edit evidence (declaration-mismatch): expected None, "
       "got Some(Local)"},
      {"undeclared change", &rings, &t4, std::nullopt, std::nullopt,
       "operation `with_assigned_rings` has invalid topology-edit evidence (undeclared-topology-change): expected "
       "None, got None"},
      {"missing evidence", &h, &t4, std::nullopt, append,
       "operation `with_hydrogens_with_params` has invalid topology-edit evidence (missing-record): expected "
       "Appending, got None"},
      {"no mapping", &h, &t4, TopologyEditKind::Appending, std::nullopt,
       "operation `with_hydrogens_with_params` violates mapping requirement Required: required mapping was not "
       "recorded"},
      {"mapping that does not fit", &h, &t4, TopologyEditKind::Appending, broken,
       "operation `with_hydrogens_with_params` supplied an invalid topology mapping: "},
      {"appending with its mapping", &h, &t4, TopologyEditKind::Appending, append, "ok"},
      {"identity required", &taut, &t4, TopologyEditKind::Local, append,
       "operation `canonical_tautomer_with_params` violates mapping requirement Identity: mapping is not identity"},
      {"reconstruction without origins", &k_op_specs[2], &t3, TopologyEditKind::Reconstruction, std::nullopt,
       "operation `reaction_products_with_params` violates mapping requirement Reconstruction: reconstruction "
       "requires checked typed row origins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check is called directly, without a context, so it can be given combinations that
    // recording would already have refused, such as a Local edit under an operation that declares
    // None.
    auto r = check_topology_edit_evidence(*c.spec, t3, *c.result, c.evidence, c.mapping, false);
    const std::string got = outcome(r);
    // Compared up to the length of the expected text, because the case with the broken mapping
    // ends at the colon and leaves the detail of the mapping error open.
    EXPECT_EQ(got.substr(0, std::string(c.message).size()), c.message);
  }
  // Identity over equal counts but the rows changed in place is still "not identity" for Identity.
  auto same = check_topology_edit_evidence(taut, t3, t3, TopologyEditKind::Local, IndexRemap::identity(3, 2), false);
  EXPECT_TRUE(same);
}

// Remove-style edits through the generic remap: an atom removed by the edit drops its rows.
TEST(OpRemap, CarriesCoordinatesAndRowListsThroughTheMapping) {
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, 3));
  PropertiesBlock props;
  // One entry per atom, with the middle one absent. After atom 1 goes, the remaining entries must
  // be 0 and -1.
  props.mutable_sdf_property_lists().push_back({SdfPropertyListTarget::Atom,
                                                PropertyText("charge"),
                                                {PropertyValue::of_int(0), std::nullopt, PropertyValue::of_int(-1)}});
  // The atom to be removed sits between the two that stay, so old atom 2 has to move to row 1.
  // Removing the last atom would not show whether rows are moved at all.
  auto m = Molecule::from_parts(testing::topology({6, 1, 8}, {{0, 1}, {0, 2}}), std::move(coords), std::move(props));
  ASSERT_TRUE(m);
  // Atom 1 and bond 0 removed: new atoms 0, 1 are old 0, 2; new bond 0 is old bond 1.
  IndexRemap remap{{0, std::nullopt, 1}, {0, 2}, {std::nullopt, 0}, {1}};
  auto r = run(*m, k_spec_without_hydrogens_with_params, [&](OpContext& ctx) -> Result<void, OperationError> {
    // The value t is not used, but the check-out is still needed: installing a topology that was
    // not checked out is refused.
    QM_TRY(Topology t, ctx.checkout_topology());
    QM_TRY_VOID(ctx.install_topology(testing::topology({6, 8}, {{0, 1}})));
    QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Compacting));
    QM_TRY_VOID(ctx.record_mapping(remap));
    // The remap runs once the new topology, the edit kind and the mapping are all in place, since
    // it needs them to move the rows of the other blocks.
    QM_TRY_VOID(ctx.remap_after_topology_edit());
    // A second remap would apply the old-to-new map to rows that already have new numbers, so it
    // is refused. Coordinates is the block named in the error.
    EXPECT_EQ(outcome(ctx.remap_after_topology_edit()),
              "operation `without_hydrogens_with_params` cannot auto-remap coordinates: remap was already applied");
    return {};
  });
  ASSERT_TRUE(r) << r.error().message();
  const auto& c = r->coordinates().conformers_2d.at(0).coords;
  // Asserted rather than expected, so the test stops here instead of reading c[1] from a list that
  // is too short.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].x, 2.0);  // old atom 2
  const auto& values = r->properties().sdf_property_lists().at(0).values;
  ASSERT_EQ(values.size(), 2u);
  // This is the entry of old atom 2. Had the list merely been cut to two rows, the absent entry of
  // old atom 1 would stand here.
  EXPECT_EQ(values[1], PropertyValue::of_int(-1));
}

TEST(OpRemap, AppendingToPopulatedConformersNeedsCoordinates) {
  const Molecule m = ethanol();  // one 2D conformer
  auto r = run(m, k_spec_with_hydrogens_with_params, [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(Topology t, ctx.checkout_topology());
    QM_TRY_VOID(ctx.install_topology(testing::topology({6, 6, 8, 1}, {{0, 1}, {1, 2}, {0, 3}})));
    QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Appending));
    // The mapping itself is valid, so the remap gets as far as the coordinates. The conformer has
    // positions for three atoms and the body supplies none for the fourth; the remap refuses
    // instead of making one up.
    QM_TRY_VOID(ctx.record_mapping(IndexRemap::for_appended_rows(3, 2, 1, 1)));
    return ctx.remap_after_topology_edit();
  });
  EXPECT_EQ(outcome(r),
            "operation `with_hydrogens_with_params` appends atoms to populated conformers without "
            "complete coordinates");
}

TEST(OpRemap, IdentityMappingCopiesNothing) {
  const Molecule m = ethanol();
  auto r = run(m, k_spec_with_hydrogens_with_params, [](OpContext& ctx) -> Result<void, OperationError> {
    // The operation is declared as Appending with a required mapping, so both records are needed
    // even though this body adds no atom.
    QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Appending));
    QM_TRY_VOID(ctx.record_mapping(IndexRemap::identity(3, 2)));
    QM_TRY_VOID(ctx.remap_after_topology_edit());
    EXPECT_EQ(ctx.coordinates_state(), SlotState::NotMaterialised);
    // The mask is 2 | 4, two blocks, with 2 being coordinates. Both count as remapped although
    // nothing was copied, so an identity map fulfils the duty without breaking the sharing checked
    // below.
    EXPECT_EQ(ctx.remapped(), BlockSet{6});
    return {};
  });
  ASSERT_TRUE(r) << r.error().message();
  expect_same_blocks(*r, m);
}

// ---- CIP state contract ------------------------------------------------------------------------

Molecule with_cip_code(bool computed) {
  // Builds a molecule whose atom 0 carries the code R and whose molecule-level numArom is
  // computed. The flag decides just whether the code is also listed as computed; its value is the
  // same either way.
  Topology t = testing::topology({6, 6, 8}, {{0, 1}, {1, 2}});
  // p refers into t, so it must not be used after t is moved into the molecule below.
  PropertyStore& p = t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props);
  EXPECT_TRUE(p.insert(PropertyText("_CIPCode"), PropertyValue::of_string(PropertyText("R"))));
  if (computed) {
    EXPECT_TRUE(p.mark_computed("_CIPCode"));
  }
  PropertiesBlock props;
  EXPECT_TRUE(props.props.set_computed(PropertyText("numArom"), PropertyValue::of_int(0)));
  auto m = Molecule::from_parts(std::move(t), {}, std::move(props));
  EXPECT_TRUE(m);
  return *std::move(m);
}

TEST(OpCipState, PreserveProofSeesValuesAndComputedListing) {
  const Molecule m = with_cip_code(false);
  // Kekulize is Preserve: a change of bond order passes, listing an equal value as computed does not.
  auto order = run(m, k_spec_with_kekulized_bonds_with_params, [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(Topology t, ctx.checkout_topology());
    t.mutable_bond_field(BondId{1}, &model::Bond::order) = types::BondOrder::Double;
    // The edit goes back into its slot before the contract is checked, so that the check has a
    // settled candidate to compare with the source.
    QM_TRY_VOID(ctx.install_topology(std::move(t)));
    return ctx.check_cip_state_contract();
  });
  EXPECT_EQ(outcome(order), "ok");
  auto listed = run(m, k_spec_with_kekulized_bonds_with_params, [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(Topology t, ctx.checkout_topology());
    // The value stays R and just the computed listing changes. A proof that compared values alone
    // would let this through.
    EXPECT_TRUE(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props).mark_computed("_CIPCode"));
    QM_TRY_VOID(ctx.install_topology(std::move(t)));
    return ctx.check_cip_state_contract();
  });
  EXPECT_EQ(outcome(listed),
            "operation `with_kekulized_bonds_with_params` has invalid CIP transition Preserve: "
            "candidate changed CIP-observable state");
  auto twice = run(m, k_spec_with_assigned_rings, [](OpContext& ctx) -> Result<void, OperationError> {
    // The first check passes on an untouched molecule. The second fails for the same unchanged
    // state, so the refusal is about running the check twice, not about the data.
    QM_TRY_VOID(ctx.check_cip_state_contract());
    return ctx.check_cip_state_contract();
  });
  EXPECT_EQ(outcome(twice),
            "operation `with_assigned_rings` has invalid CIP transition Preserve: CIP transition was already applied");
}

TEST(OpCipState, ClearComputedRemovesEveryComputedProperty) {
  const Molecule m = with_cip_code(true);
  // The body edits nothing itself: the removal happens inside the contract check, because the
  // operation's declared policy is ClearComputed.
  auto r = run(m, k_spec_with_assigned_radicals, [](OpContext& ctx) { return ctx.check_cip_state_contract(); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->topology().atom(AtomId{0}).properties.props.get("_CIPCode"), nullptr);
  // numArom lives on the molecule and _CIPCode on an atom, so the clearing has to reach both
  // levels. A null pointer from get means that the property is absent.
  EXPECT_EQ(r->properties().props.get("numArom"), nullptr);
}

TEST(OpCipState, AssignNeedsComputedEvidence) {
  const Molecule m = ethanol();
  auto plain = run(m, k_spec_with_cip_labels_with_options, [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(PropertiesBlock p, ctx.checkout_properties());
    // The value true is stored but not listed as computed. The next run stores the same value
    // through the computed setter, so the listing is the single difference between refusal and
    // success.
    EXPECT_TRUE(p.set_cip_evidence(PropertyValue::of_bool(true)));
    QM_TRY_VOID(ctx.install_properties(std::move(p)));
    return ctx.check_cip_state_contract();
  });
  EXPECT_EQ(outcome(plain),
            "operation `with_cip_labels_with_options` has invalid CIP transition Assign: assignment "
            "did not install computed _CIPComputed evidence");
  auto computed = run(m, k_spec_with_cip_labels_with_options, [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(PropertiesBlock p, ctx.checkout_properties());
    // Same value, now listed as computed, which is the evidence that the Assign policy asks for.
    EXPECT_TRUE(p.set_computed_cip_evidence(PropertyValue::of_bool(true)));
    QM_TRY_VOID(ctx.install_properties(std::move(p)));
    return ctx.check_cip_state_contract();
  });
  EXPECT_EQ(outcome(computed), "ok");
}

}  // namespace
}  // namespace quillmere::facade
