// CIP labelling operation: the labeller's blocks installed under the declaration, and the proof
// that only the CIP-observable fields changed.
#include "quillmere/facade/molecule/cip_label_ops.hpp"

#include <string_view>
#include <utility>

#include "runtime/op_errors.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"

namespace quillmere::facade {
namespace {

namespace e = op_errors;
using types::BondStereo;

// The masks split the low eight bits: 0x2f | 0xd0 is 0xff and 0x2f & 0xd0 is 0. A bit moved from
// one mask must be added to the other, and atom_code_ops.cpp repeats both values.
constexpr DerivedState k_cip_preserved{0x2f};
constexpr DerivedState k_cip_cleared{0xd0};
constexpr std::string_view k_changed = "CIP-label assignment changed state outside its declared fields";
constexpr std::string_view k_cip_keys[] = {model::keys::k_cip_code, model::keys::k_cip_neighbor_order};

// A store with no computed list simply answers false. Only a list that cannot be read is an error.
Result<bool, errors::PropertyValueError> lists_computed(const PropertyStore& store, std::string_view key) {
  QM_TRY(auto list, store.find_computed_list());
  if (!list) return false;
  for (const PropertyText& k : *list) {
    if (k.view() == key) return true;
  }
  return false;
}

// Gives both stores the same bookkeeping for the CIP keys, then drops the keys from both.
Result<void, errors::MoleculePropertyError> set_cip_keys_aside(PropertyStore& source, PropertyStore& result) {
  for (std::string_view key : k_cip_keys) {
    auto listed = lists_computed(result, key);
    if (!listed)
      return fail(
          errors::MoleculePropertyError{errors::MoleculePropertyError::ComputedListKind{std::move(listed).error()}});
    // A key the result lists as computed is first set the same way in the source, so that the
    // source's computed list gains the same entry. The copied value itself does not matter,
    // because the key is removed from both stores right after.
    if (const PropertyValue* value = result.get(key); value && *listed) {
      QM_TRY_VOID(source.set_computed(PropertyText(key), *value));
    }
    QM_TRY_VOID(source.remove(key));
    QM_TRY_VOID(result.remove(key));
  }
  return {};
}

// A change is allowed in one direction only: Z may become Cis and E may become Trans. Cis to Z, Z
// to Trans or None to Cis is refused, because any other starting value must stay as it is.
bool allowed_stereo_change(BondStereo from, BondStereo to) {
  if (from == BondStereo::Z) return to == BondStereo::Z || to == BondStereo::Cis;
  if (from == BondStereo::E) return to == BondStereo::E || to == BondStereo::Trans;
  return from == to;
}

// Compares row i with row i, so a reordering of atoms counts as a change. Each pair is copied
// because the CIP keys are stripped before comparing, and neither topology may be altered by the
// proof.
Result<bool, OperationError> atoms_hold(const Topology& result, const Topology& source) {
  if (result.atom_count() != source.atom_count()) return false;
  for (std::uint64_t i = 0; i < source.atom_count(); ++i) {
    model::Atom before = source.atoms()[i];
    model::Atom after = result.atoms()[i];
    if (auto r = set_cip_keys_aside(before.properties.props, after.properties.props); !r) {
      return fail(OperationError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
    }
    if (before.id != after.id || before.element != after.element || !(before == after)) return false;
  }
  return true;
}

Result<bool, OperationError> bonds_hold(const Topology& result, const Topology& source) {
  if (result.bond_count() != source.bond_count()) return false;
  for (std::uint64_t i = 0; i < source.bond_count(); ++i) {
    const model::Bond& s = source.bonds()[i];
    const model::Bond& r = result.bonds()[i];
    if (!allowed_stereo_change(s.stereo, r.stereo)) return false;
    // Outside Z, E, Cis and Trans the labeller may not touch a pair of stereo atoms: a pair in the
    // result must equal the source's, and a pair in the source may not vanish. For those four
    // kinds a pair may be added or replaced.
    if (s.stereo != BondStereo::Z && s.stereo != BondStereo::E && s.stereo != BondStereo::Cis &&
        s.stereo != BondStereo::Trans) {
      if (r.stereo_atoms().size() == 2 ? s.stereo_atoms() != r.stereo_atoms() : s.stereo_atoms().size() == 2)
        return false;
    }
    model::Bond before = s;
    model::Bond after = r;
    // The accepted differences are copied onto the source's bond, so that the full equality test
    // below fails only on something else.
    if (r.stereo_atoms().size() == 2) {
      before.set_stereo_atoms(r.stereo_atoms());
    } else {
      before.set_stereo_atoms({});
    }
    // The source copy already carries the result's stereo atoms here, so this test demands that a
    // bond labelled Cis or Trans names exactly two of them.
    if (r.stereo == BondStereo::Cis || r.stereo == BondStereo::Trans) {
      if (before.stereo_atoms().size() != 2) return false;
      before.stereo = r.stereo;
    }
    PropertyStore before_props = before.properties();
    PropertyStore after_props = after.properties();
    auto w = set_cip_keys_aside(before_props, after_props);
    before.set_properties(std::move(before_props));
    after.set_properties(std::move(after_props));
    if (!w) {
      return fail(OperationError::BondProperty{model::to_bond_property_error(w.error())});
    }
    if (!(before == after)) return false;
  }
  return true;
}

// The source's molecule properties with "_CIPComputed" as the result holds it.
Result<std::optional<PropertiesBlock>, OperationError> expected_properties(const PropertiesBlock& source,
                                                                           const PropertiesBlock& result) {
  PropertiesBlock expected = source.clone();
  // The old entry goes first. If the result has no such key, the expected block has none either,
  // so dropping the key also passes the proof.
  if (auto removed = expected.props.remove(model::keys::k_cip_computed); !removed) {
    return fail(OperationError::InvalidProperty{std::move(removed).error()});
  }
  if (const PropertyValue* evidence = result.props.get(model::keys::k_cip_computed)) {
    auto listed = lists_computed(result.props, model::keys::k_cip_computed);
    if (!listed) {
      return fail(OperationError::InvalidProperty{
          errors::MoleculePropertyError{errors::MoleculePropertyError::ComputedListKind{std::move(listed).error()}}});
    }
    auto written = *listed ? expected.props.set_computed(PropertyText(model::keys::k_cip_computed), *evidence)
                           : expected.props.insert(PropertyText(model::keys::k_cip_computed), *evidence);
    // A refused write is returned as an empty optional, not as an error. The proof turns it into a
    // derived-effect failure of its own.
    if (!written) return std::optional<PropertiesBlock>{};
  }
  return std::optional<PropertiesBlock>{std::move(expected)};
}

}  // namespace

// Compares the context's current blocks with the source after undoing the permitted CIP changes.
// The state argument is ignored: the check uses k_cip_preserved, whatever mask the caller asked to
// preserve.
Result<void, OperationError> cip_label_proof(const OpContext& ctx, DerivedState) {
  const MoleculeOpSpec& s = ctx.spec();
  const MoleculeBlocks& src = ctx.source().blocks();
  QM_TRY(const Topology* result, ctx.view_topology());
  const Topology& source = *src.topology;

  // A mismatch is only remembered here and reported at the end, so a slot that is still checked
  // out is reported ahead of a changed field. Bonds are compared only when the atoms hold.
  bool same = true;
  QM_TRY(bool atoms_same, atoms_hold(*result, source));
  same = atoms_same;
  if (same) {
    QM_TRY(bool bonds_same, bonds_hold(*result, source));
    same = bonds_same;
  }
  same = same && adjacency_eq(result->adjacency(), source.adjacency()) &&
         model::substance_groups_eq(result->substance_groups(), source.substance_groups()) &&
         model::stereo_groups_eq(result->stereo_groups(), source.stereo_groups());

  if (ctx.properties_state() == SlotState::CheckedOut) return fail(e::checked_out(s, "properties"));
  QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
  QM_TRY(std::optional<PropertiesBlock> expected, expected_properties(*src.properties, *properties));
  if (!expected)
    return fail(e::derived_effect(s, "preserve", k_cip_preserved,
                                  "CIP-label property proof could not normalize completion state"));
  if (ctx.coordinates_state() == SlotState::CheckedOut) return fail(e::checked_out(s, "coordinates"));
  QM_TRY(const CoordinateBlock* coordinates, ctx.view_coordinates());
  if (ctx.derived_cache_state() == SlotState::CheckedOut) return fail(e::checked_out(s, "derived_cache"));
  QM_TRY(const DerivedCache* derived, ctx.view_derived_cache());

  // Equal addresses mean the slot still shows the source's own block, which saves the deep
  // comparison. Only the bits in 0x2f are compared: validity 0x3f in the source and 0x2f in the
  // result agree, since both give 0x2f under the mask.
  same = same && (coordinates == src.coordinates.get() || *coordinates == *src.coordinates) &&
         properties_blocks_eq(*properties, *expected) &&
         (derived->validity_bit & k_cip_preserved) == (src.derived_cache->validity_bit & k_cip_preserved);
  if (!same) return fail(e::derived_effect(s, "preserve", k_cip_preserved, k_changed));
  return {};
}

Result<void, OperationError> assign_cip_labels_impl(OpContext& ctx, const stereo::CipLabelOptions& options) {
  const MoleculeOpSpec& s = ctx.spec();
  QM_TRY_VOID(ctx.check_not_sealed());
  if (!s.access.write.contains(k_block_topology)) return fail(e::access_denied(s, "topology"));
  if (!s.access.write.contains(k_block_properties)) return fail(e::access_denied(s, "properties"));
  if (!s.access.write.contains(k_block_derived_cache)) return fail(e::access_denied(s, "derived_cache"));
  // The labels are computed from the source blocks, not from working copies. Edits already staged
  // in either slot would be missed by the labeller and then overwritten by the installs below.
  if (ctx.topology_state() != SlotState::NotMaterialised || ctx.properties_state() != SlotState::NotMaterialised) {
    return fail(e::incomplete_commit(s, "conditional assignment requires unstaged topology and properties"));
  }
  if (ctx.derived_cache_state() == SlotState::CheckedOut) return fail(e::checked_out(s, "derived_cache"));

  const MoleculeBlocks& src = ctx.source().blocks();
  auto labelled = stereo::assign_cip_labels(*src.topology, src.properties->props, options);
  if (!labelled)
    return fail(OperationError::CipLabeler{errors::Box<errors::CipLabelerError>(std::move(labelled).error())});

  // An empty topology means the labeller has no replacement to install, so the slot stays
  // unmaterialised.
  if (labelled->topology) {
    // The slot takes the labeller's copy; the checked-out one is not needed.
    QM_TRY(Topology unused, ctx.checkout_topology());
    static_cast<void>(unused);
    QM_TRY_VOID(ctx.install_topology(*std::move(labelled->topology)));
  }
  // Unchanged properties are not checked out, so the source's block goes on being used. When they
  // differ, only the property store is replaced and the rest of the block, such as the name, is
  // kept.
  if (!(labelled->properties == src.properties->props)) {
    QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
    properties.props = std::move(labelled->properties);
    QM_TRY_VOID(ctx.install_properties(std::move(properties)));
  }
  // The edit is recorded even when neither block was replaced, so the steps that follow are the
  // same in both cases.
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Local));
  QM_TRY_VOID(validate_op_declaration(s));
  QM_TRY_VOID(ctx.clear_derived_states(k_cip_cleared));
  QM_TRY_VOID(validate_op_declaration(s));
  // Runs after the installs because the proof must see the final blocks. A failed proof ends the
  // operation with its error.
  QM_TRY_VOID(ctx.preserve_derived_states(k_cip_preserved, &cip_label_proof));
  return ctx.check_cip_state_contract();
}

Result<Molecule, OperationError> with_cip_labels_with_options(const Molecule& molecule,
                                                              const stereo::CipLabelOptions& options) {
  return run_operation(molecule, k_spec_with_cip_labels_with_options,
                       [&](OpContext& ctx) { return assign_cip_labels_impl(ctx, options); });
}

// Shares the body and the spec with the copying form above, so a change to either affects both.
Result<void, OperationError> assign_cip_labels_with_options_(Molecule& receiver,
                                                             const stereo::CipLabelOptions& options) {
  return run_operation_in_place(receiver, k_spec_with_cip_labels_with_options,
                                [&](OpContext& ctx) { return assign_cip_labels_impl(ctx, options); });
}

}  // namespace quillmere::facade
