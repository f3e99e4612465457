// Tests of the preservation proofs and their equality relations, with hydrogen addition run through
// the runtime body on a stand-in adder.
#include "quillmere/facade/runtime/op_proofs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "quillmere/core/graph/valence.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using testing::ethanol;

using testing::outcome;

// Ethanol with valid rings (none) and valid data-less states 8 and 64, so preserving and clearing
// both have something to act on.
Molecule ethanol_with_derived_state(bool valence) {
  // The returned molecule keeps ethanol's three shared data blocks and gets only its derived cache
  // replaced. Mask and cache data have to agree: bit 1 goes with `rings` and bit 4 with `valence`,
  // while 8 and 64 carry no data here. The mask is 73 without a valence and 77 with one.
  const Molecule m = ethanol();
  DerivedCache d;
  // The row counts match ethanol's 3 atoms and 2 bonds; an acyclic molecule still has a ring
  // record, just an empty one.
  d.rings = RingState::new_empty(core::RingFindType::Sssr, 3, 2);
  d.validity_bit = DerivedState{1 | 8 | 64};
  if (valence) {
    // The first list is the explicit valence per atom and the second the implicit hydrogens: CH3,
    // CH2 and OH carry 3, 2 and 1. Bit 4 is set in the same branch, so the flag cannot appear
    // without its data.
    d.valence = ValenceAssignment{{1, 2, 1}, {3, 2, 1}};
    d.validity_bit = d.validity_bit | DerivedState{4};
  }
  auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                       std::make_shared<const DerivedCache>(d));
  // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and so
  // works only in functions returning void.
  EXPECT_TRUE(r);
  return *std::move(r);
}

// Appends one hydrogen to each listed atom, with a coordinate row per new atom, the way hydrogen
// addition does; `tamper` can then break what the proof relies on.
using Tamper = std::function<void(Topology::Parts&, IndexRemap&)>;

// The closure copies `parents` and `tamper`, so it may outlive the call that made it.
// `seen_prepared` is copied as a bare pointer, so the optional it points to must still exist when
// the adder runs.
HydrogenAdder adder(std::vector<std::uint64_t> parents, Tamper tamper = {},
                    std::optional<ValenceAssignment>* seen_prepared = nullptr) {
  return [=](HydrogenAdditionInput in) -> Result<HydrogenAdditionOutput, OperationError> {
    // Copied even when it is empty, so a value the test put there beforehand is overwritten and an
    // absent valence can be told from an adder that did not run.
    if (seen_prepared) *seen_prepared = in.prepared_valence;
    Topology::Parts parts = std::move(in.topology).into_parts();
    // Taken before the loop grows both lists, because the mapping below is built from the old row
    // counts plus the number of appended rows.
    const std::uint64_t old_atoms = parts.atoms.size(), old_bonds = parts.bonds.size();
    for (std::uint64_t p : parents) {
      // The new atom's row is the list size before the push. For ethanol with parents {0, 2} the
      // hydrogens become atoms 3 and 4, joined by bond 2 (0-3) and bond 3 (2-4).
      const std::uint64_t h = parts.atoms.size();
      parts.atoms.push_back(testing::atom(h, 1));
      parts.bonds.push_back(testing::bond(parts.bonds.size(), p, h));
      for (auto& c : in.coordinates.conformers_2d) c.coords.push_back({9.0, 9.0});
    }
    HydrogenAdditionOutput out;
    // Each parent adds one atom and one bond, hence the same count twice.
    out.mapping = IndexRemap::for_appended_rows(old_atoms, old_bonds, parents.size(), parents.size());
    out.coordinates = std::move(in.coordinates);
    out.properties = std::move(in.properties);
    // Filler values, 1 explicit and 0 implicit for each atom; what matters to the tests is one
    // entry per atom, counting the appended ones.
    out.valence = ValenceAssignment{std::vector<std::int32_t>(parts.atoms.size(), 1),
                                    std::vector<std::int32_t>(parts.atoms.size(), 0)};
    // Runs after mapping and valence are made and before the topology is built. A change to
    // `parts` therefore reaches the topology while the mapping still describes the honest edit,
    // and a change to the mapping is not recomputed away.
    if (tamper) tamper(parts, out.mapping);
    auto t = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
    EXPECT_TRUE(t);
    out.topology = *std::move(t);
    return out;
  };
}

// Runs the real effects body under the operation's own declaration, so both the body's proof and
// the runtime's checks get a say in the result. `m` is const and the outcome is a separate
// molecule.
Result<Molecule, OperationError> add_hydrogens(const Molecule& m, const HydrogenAdder& add) {
  return run_operation(m, k_spec_with_hydrogens_with_params,
                       [&](OpContext& ctx) { return apply_hydrogen_op_effects(ctx, add); });
}

TEST(HydrogenOp, AppendsHydrogensUnderItsDeclaration) {
  const Molecule m = ethanol_with_derived_state(false);
  // Puts a value in the source's descriptor cache, so that the empty cache expected on the result
  // shows it was not carried over.
  m.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  // Starts engaged on purpose: it can end up empty only if the adder ran and was given no valence.
  std::optional<ValenceAssignment> prepared{ValenceAssignment{}};
  auto r = add_hydrogens(m, adder({0, 2}, {}, &prepared));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(prepared);  // no valid valence in the source: none handed over
  EXPECT_EQ(r->topology().atom_count(), 5u);
  EXPECT_EQ(r->coordinates().conformers_2d[0].coords.size(), 5u);
  const DerivedCache& d = r->derived_cache();
  EXPECT_EQ(d.validity_bit, DerivedState{1 | 4});  // rings preserved, valence updated, 8 and 64 cleared
  // ASSERT, since the next line dereferences the optional.
  ASSERT_TRUE(d.valence);
  EXPECT_EQ(d.valence->explicit_valence().size(), 5u);
  EXPECT_TRUE(d.rings);
  EXPECT_TRUE(r->lock_descriptor_cache()->cache().empty());
}

// With no parents the adder appends nothing, yet the effects still apply: the source mask 77 (1,
// 4, 8 and 64) comes back as 5, so clearing 8 and 64 does not depend on whether an atom was added.
TEST(HydrogenOp, HandsOverAValidValenceAndAppendsNothingWhenNothingIsMissing) {
  const Molecule m = ethanol_with_derived_state(true);
  std::optional<ValenceAssignment> prepared;
  auto r = add_hydrogens(m, adder({}, {}, &prepared));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->rows().implicit_hydrogens, (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_EQ(r->topology(), m.topology());
  EXPECT_EQ(r->derived_cache().validity_bit, DerivedState{1 | 4});
}

// Each case lets the adder make a proper edit and then spoils one thing the proof depends on. In
// ethanol the old rows are atoms 0 to 2 and bonds 0 and 1, so atom 3 and bond 2 are the first
// appended ones.
TEST(LeafAtomAppendProof, FailsOnAnythingButHydrogenLeaves) {
  const Molecule m = ethanol_with_derived_state(false);
  struct Case {
    const char* what;
    std::vector<std::uint64_t> parents;
    Tamper tamper;
    const char* message;
  };
  // Must outlive `cases`, whose rows hold pointers into this string. Mask 0x3 is states 1 and 2,
  // which are preserved together on the strength of this one proof.
  const std::string failed =
      "operation `with_hydrogens_with_params` has invalid derived-effect preserve for mask 0x3: leaf-atom-append "
      "proof failed";
  // With parents {0, 2}, replacing bond 3 by 3-4 leaves hydrogen 3 bonded to both atom 0 and atom
  // 4, so it is no leaf. In the last case new atom 3 claims to come from old atom 0, although old
  // atom 0 maps to new atom 0; the mapping check refuses that before the proof's own message can
  // appear.
  const Case cases[] = {
      {"heavy atom appended",
       {0},
       [](Topology::Parts& p, IndexRemap&) { p.atoms[3] = testing::atom(3, 6); },
       failed.c_str()},
      {"hydrogen with two neighbours",
       {0, 2},
       [](Topology::Parts& p, IndexRemap&) { p.bonds[3] = testing::bond(3, 3, 4); },
       failed.c_str()},
      {"old bond rewired",
       {0},
       [](Topology::Parts& p, IndexRemap&) { p.bonds[1] = testing::bond(1, 0, 2); },
       failed.c_str()},
      {"mapping that is not its own inverse",
       {0},
       [](Topology::Parts&, IndexRemap& r) { r.atom_new_to_old[3] = 0; },
       "operation `with_hydrogens_with_params` supplied an invalid topology mapping: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = outcome(add_hydrogens(m, adder(c.parents, c.tamper)));
    // Compares only as many characters as the expected text has, because the mapping message goes
    // on with a detail that is not pinned here.
    EXPECT_EQ(got.substr(0, std::string(c.message).size()), c.message);
  }

  // A proof run straight after the edit, before the remap checks, sees the bad mapping itself.
  OpContext ctx(k_spec_with_hydrogens_with_params, m.clone_handle());
  // One atom table sends three rows to row 0 while the other is the identity, so they cannot be
  // inverses. Recording accepts the pair all the same, which leaves the refusal to the proof.
  ASSERT_TRUE(ctx.record_mapping(IndexRemap{{0, 0, 0}, {0, 1, 2}, {0, 1}, {0, 1}}));
  EXPECT_EQ(outcome(ctx.preserve_derived_states(DerivedState{3}, &leaf_atom_append_proof)),
            "operation `with_hydrogens_with_params` has invalid derived-effect preserve for mask 0x3: leaf-atom-append "
            "mapping is invalid");
  // A fresh context with no mapping recorded: the proof reports the missing evidence instead of
  // taking the unedited molecule as an identity mapping.
  OpContext unmapped(k_spec_with_hydrogens_with_params, m.clone_handle());
  EXPECT_EQ(outcome(unmapped.preserve_derived_states(DerivedState{3}, &leaf_atom_append_proof)),
            "operation `with_hydrogens_with_params` has invalid derived-effect preserve for mask 0x3: leaf-atom-append "
            "proof requires a recorded topology mapping");
}

// The tampered adder turns the appended atom into element 7, so the failure comes late, after the
// edited topology has been built. The receiver must still hold the very blocks it shared with
// `original`, not merely equal ones.
TEST(HydrogenOp, FailedInPlaceCallLeavesTheReceiverUntouched) {
  const Molecule original = ethanol_with_derived_state(true);
  Molecule receiver = original;
  auto r = run_operation_in_place(receiver, k_spec_with_hydrogens_with_params, [](OpContext& ctx) {
    return apply_hydrogen_op_effects(
        ctx, adder({0}, [](Topology::Parts& p, IndexRemap&) { p.atoms[3] = testing::atom(3, 7); }));
  });
  // Stops here on an unexpected success, since the next line reads the error.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().get_if<OperationError::DerivedEffectContract>());
  testing::expect_same_blocks(receiver, original);
  EXPECT_EQ(receiver.topology().atom_count(), 3u);
}

// Counterpart of the rewired-bond case above: changing the ends of an old bond breaks the proof,
// changing only its order does not.
TEST(LeafAtomAppendProof, IgnoresBondOrdersOfOldBonds) {
  const Molecule m = ethanol_with_derived_state(false);
  auto r = add_hydrogens(
      m, adder({1}, [](Topology::Parts& p, IndexRemap&) { p.bonds[0].order = types::BondOrder::Double; }));
  EXPECT_EQ(outcome(r), "ok");
}

// Bond 1 with its ends traded and the given order.
void turn(Topology& t, types::BondOrder order) {
  // A failed ASSERT leaves only this helper, not the test that called it. Bond 1 is fixed, so the
  // topology needs at least two bonds.
  ASSERT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& b) {
    std::swap(b.begin, b.end);
    b.order = order;
  }));
}

// Sanitize may change orders, flags, charges and hydrogen counts, and turn a single bond dative from
// its donor, but nothing that state 32 rests on.
TEST(SanitizeIdentityProof, AllowsPerceptionChangesOnly) {
  // One 2D conformer with three rows, matching the three atoms of the topology made below.
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, 3));
  // NaN is unequal to itself, so comparing coordinates value by value would fail even for an
  // unchanged block.
  coords.conformers_2d[0].coords[1].x = std::nan("");  // untouched blocks pass even with a NaN in them
  auto made = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), {});
  ASSERT_TRUE(made);
  const Molecule& m = *made;
  struct Case {
    const char* what;
    std::function<void(Topology&, PropertiesBlock&)> change;
    bool holds;
  };
  // In this C-C-O chain bond 1 runs 1-2, so trading its ends makes oxygen, atom 2, the begin atom.
  // That is accepted together with the change to dative, but the same swap on a bond that stays
  // single is refused. Name and SD data changes are refused too.
  const Case cases[] = {
      {"bond order, aromatic flag, charge",
       [](Topology& t, PropertiesBlock&) {
         t.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Double;
         t.mutable_bond_field(BondId{0}, &model::Bond::is_aromatic) = true;
         t.mutable_atom_field(AtomId{2}, &model::AtomProperties::formal_charge) = -1;
       },
       true},
      {"a single bond made dative, its ends traded",
       [](Topology& t, PropertiesBlock&) { turn(t, types::BondOrder::Dative); }, true},
      {"a single bond's ends traded", [](Topology& t, PropertiesBlock&) { turn(t, types::BondOrder::Single); }, false},
      {"a molecule property", [](Topology&, PropertiesBlock& p) { p.name = "other"; }, false},
      {"an SD data field", [](Topology&, PropertiesBlock& p) { p.mutable_sdf_data_fields().push_back({"a", "b"}); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both blocks are checked out, changed and installed again before the proof is asked for, so
    // the proof sees the edited state. Coordinates are not checked out at all.
    auto r = run_operation(m, k_spec_sanitize_with_params, [&](OpContext& ctx) -> Result<void, OperationError> {
      QM_TRY(Topology t, ctx.checkout_topology());
      QM_TRY(PropertiesBlock p, ctx.checkout_properties());
      c.change(t, p);
      QM_TRY_VOID(ctx.install_topology(std::move(t)));
      QM_TRY_VOID(ctx.install_properties(std::move(p)));
      return preserve_sanitize_identity_state(ctx);
    });
    EXPECT_EQ(outcome(r), c.holds
                              ? "ok"
                              : "operation `sanitize_with_params` has invalid derived-effect preserve for mask 0x20: "
                                "sanitize topology-identity and coordinate-preservation proof failed");
  }
  // State 32 is declared preserve for sanitize only.
  OpContext rings(k_spec_with_hydrogens_with_params, m.clone_handle());
  // Nothing was edited in this context, so the refusal comes from the declaration and not from the
  // content of the molecule.
  EXPECT_EQ(outcome(preserve_sanitize_identity_state(rings)),
            "operation `with_hydrogens_with_params` has invalid derived-effect preserve for mask 0x20: state is not "
            "declared for this action");
}

// The relations are stricter than equality of meaning: a difference in order, sign of zero or
// presence counts, even where a reader would call the two values the same.
TEST(ProofRelations, StructuralEqualityWithoutNormalisation) {
  PropertiesBlock a;
  a.mutable_sdf_data_fields() = {{"x", "1"}, {"y", "2"}};
  PropertiesBlock b = a;
  std::swap(b.mutable_sdf_data_fields()[0], b.mutable_sdf_data_fields()[1]);
  EXPECT_FALSE(properties_blocks_eq(a, b));  // order of SD data fields matters

  PropertyStore s1, s2;
  ASSERT_TRUE(s1.insert(PropertyText("a"), PropertyValue::of_int(1)) &&
              s1.insert(PropertyText("b"), PropertyValue::of_int(2)));
  ASSERT_TRUE(s2.insert(PropertyText("b"), PropertyValue::of_int(2)) &&
              s2.insert(PropertyText("a"), PropertyValue::of_int(1)));
  EXPECT_FALSE(property_maps_eq(s1, s2));  // same map, other insertion order

  // 0.0 == -0.0 holds for doubles, so a relation built on plain == would wrongly accept this pair.
  PropertiesBlock zero, negative_zero;
  ASSERT_TRUE(zero.props.insert(PropertyText("d"), PropertyValue::of_double(0.0)));
  ASSERT_TRUE(negative_zero.props.insert(PropertyText("d"), PropertyValue::of_double(-0.0)));
  EXPECT_FALSE(properties_blocks_eq(zero, negative_zero));

  // A row without a value must not be read as a row holding 0.
  PropertiesBlock absent, present;
  absent.mutable_sdf_property_lists().push_back({SdfPropertyListTarget::Atom, PropertyText("p"), {std::nullopt}});
  present.mutable_sdf_property_lists().push_back(
      {SdfPropertyListTarget::Atom, PropertyText("p"), {PropertyValue::of_int(0)}});
  EXPECT_TRUE(properties_blocks_eq(absent, absent));
  EXPECT_FALSE(properties_blocks_eq(absent, present));

  // Two atoms and one bond. Only the new-to-old entry of atom 1 is cleared in the copy, so the
  // first comparison, which borrows just the untouched old-to-new table, holds, and the second,
  // which brings in the cleared table, fails.
  const IndexRemap id = IndexRemap::identity(2, 1);
  IndexRemap other = id;
  other.atom_new_to_old[1].reset();
  EXPECT_TRUE(remap_tables_eq(id.atom_old_to_new, id.atom_new_to_old, other.atom_old_to_new, id.atom_new_to_old));
  EXPECT_FALSE(remap_tables_eq(id.atom_old_to_new, id.atom_new_to_old, other.atom_old_to_new, other.atom_new_to_old));
}

// Walks one store through the three answers: no entry, an entry that lists other names, and an
// entry that lists `_CIPComputed`. Marking a second name adds to the entry rather than replacing
// the answer for good.
TEST(ProofRelations, ComputedPropsEntry) {
  PropertyStore s;
  EXPECT_EQ(find_computed_props_entry(s), ComputedPropsEntry::Absent);
  ASSERT_TRUE(s.mark_computed("numArom"));
  EXPECT_EQ(find_computed_props_entry(s), ComputedPropsEntry::DoesNotList);
  ASSERT_TRUE(s.mark_computed("_CIPComputed"));
  EXPECT_EQ(find_computed_props_entry(s), ComputedPropsEntry::ListsCipComputed);
  // An entry under the reserved key with the wrong kind of value is an error carrying the kind
  // found, not the same as an absent entry.
  PropertyStore bad;
  ASSERT_TRUE(bad.insert(PropertyText("__computedProps"), PropertyValue::of_int(1)));
  auto r = find_computed_props_entry(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().actual, types::PropertyValueKind::Int);
}

}  // namespace
}  // namespace quillmere::facade
