// Preservation proofs, the computed-marker lookup and the hydrogen-addition runtime body.
#include "quillmere/facade/runtime/op_proofs.hpp"

#include <algorithm>
#include <bit>

#include "runtime/op_errors.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"

namespace quillmere::facade {

namespace e = op_errors;

// Both directions must match. The four-iterator form of std::equal also compares lengths, so a
// table of 3 rows against one of 4 gives false instead of reading past the shorter one.
bool remap_tables_eq(model::RowTableView a_old_to_new, model::RowTableView a_new_to_old,
                     model::RowTableView b_old_to_new, model::RowTableView b_new_to_old) {
  return std::equal(a_old_to_new.begin(), a_old_to_new.end(), b_old_to_new.begin(), b_old_to_new.end()) &&
         std::equal(a_new_to_old.begin(), a_new_to_old.end(), b_new_to_old.begin(), b_new_to_old.end());
}

// Keeps three outcomes apart: no list at all, a list without the CIP marker, and a list with it.
// An empty list therefore gives DoesNotList, not Absent, and a failed lookup is returned as the
// error.
Result<ComputedPropsEntry, errors::PropertyValueError> find_computed_props_entry(const PropertyStore& store) {
  QM_TRY(auto list, store.find_computed_list());
  if (!list) return ComputedPropsEntry::Absent;
  const bool listed =
      std::ranges::any_of(*list, [](const PropertyText& k) { return k.view() == model::keys::k_cip_computed; });
  return listed ? ComputedPropsEntry::ListsCipComputed : ComputedPropsEntry::DoesNotList;
}

namespace {

// A block the operation never wrote is the source block itself; comparing it with itself would only
// matter for NaN coordinates, which never equal themselves, so identity decides.
template <class T>
bool same_block(const T* current, const std::shared_ptr<const T>& source) {
  // The value comparison runs only when the pointers differ, and both must then be non-null
  // because both are dereferenced.
  return current == source.get() || *current == *source;
}

// Compares validity bits only, not the cached values, and ignores bits outside the mask. With mask
// 0b011, current 0b101 and source 0b001 agree, since both reduce to 0b001.
bool same_validity(const DerivedCache& current, const DerivedCache& source, DerivedState states) {
  return (current.validity_bit & states) == (source.validity_bit & states);
}

// An empty entry is never a match, not even for row 0.
bool holds(std::optional<std::uint64_t> entry, std::uint64_t i) { return entry && *entry == i; }

// Restricted to rings and ring families, so the other validity bits play no part in the comparison.
DerivedCache ring_part(const DerivedCache& d) {
  // Works on a clone, so invalidating states here leaves the caller's cache as it was.
  DerivedCache r = d.clone();
  // A state missing from this list stays in the comparison, so a new state unrelated to rings has
  // to be added here or a change to it would fail the leaf-append proof.
  r.invalidate(k_state_valence | k_state_8 | k_state_16 | k_state_32 | k_state_64 | k_state_128);
  return r;
}

// Shows that the source graph survives as an unchanged prefix and that each added atom is a
// hydrogen hanging from an old atom by one bond. The rows of r are indexed without a bounds check,
// so its tables must already have been validated against both topologies.
bool leaf_append_holds(const Topology& t0, const Topology& t1, const IndexRemap& r, const DerivedCache& d0,
                       const DerivedCache& d1) {
  const std::uint64_t a0 = t0.atom_count(), b0 = t0.bond_count();
  // This exit keeps the prefix loops within t1 and stops the unsigned subtractions further down
  // from wrapping.
  if (t1.atom_count() < a0 || t1.bond_count() < b0) return false;
  for (std::uint64_t i = 0; i < a0; ++i) {
    if (t1.atoms()[i].id != t0.atoms()[i].id) return false;
    // The mapping must be the identity on old rows in both directions: old row 2 maps to new row 2
    // and back again.
    if (!holds(r.atom_old_to_new[i], i) || !holds(r.atom_new_to_old[i], i)) return false;
  }
  for (std::uint64_t i = 0; i < b0; ++i) {
    const model::Bond& x = t0.bonds()[i];
    const model::Bond& y = t1.bonds()[i];
    // Only the id and the ordered endpoints are compared, as these fix the graph's shape. A
    // changed bond order does not fail this check.
    if (y.id != x.id || y.begin != x.begin || y.end != x.end) return false;
    if (!holds(r.bond_old_to_new[i], i) || !holds(r.bond_new_to_old[i], i)) return false;
  }
  for (std::uint64_t i = a0; i < t1.atom_count(); ++i) {
    // An atom of degree one cannot lie on a cycle, which is why appending such atoms leaves the
    // existing rings as they were.
    if (t1.atoms()[i].element.atomic_number() != 1 || t1.adjacency().degree(AtomId{i}) != 1) return false;
    // An appended atom has no source row, so any entry here contradicts the append.
    if (r.atom_new_to_old[i]) return false;
  }
  for (std::uint64_t i = b0; i < t1.bond_count(); ++i) {
    if (r.bond_new_to_old[i]) return false;
    const model::Bond& b = t1.bonds()[i];
    // With a0 = 5, a bond between atoms 2 and 6 passes. A bond 1-3 joins two old atoms and could
    // close a ring, and a bond 5-6 joins two appended ones; both are rejected.
    const bool begin_old = index(b.begin) < a0;
    const bool end_old = index(b.end) < a0;
    if (begin_old == end_old) return false;  // exactly one old atom and one appended atom
  }
  // One new bond per new atom: growing from 5 atoms and 4 bonds to 8 and 7 gives 3 on both sides.
  if (t1.atom_count() - a0 != t1.bond_count() - b0) return false;
  if (!model::substance_groups_eq(t1.substance_groups(), t0.substance_groups())) return false;
  if (!model::stereo_groups_eq(t1.stereo_groups(), t0.stereo_groups())) return false;
  // The graph checks alone do not show that the cache was left alone, so its ring data is compared
  // as well.
  return ring_part(d1) == ring_part(d0);
}

}  // namespace

// The state argument is unnamed because the proof covers a fixed set, rings and ring families, and
// reports that set on failure whatever the caller asked for.
Result<void, OperationError> leaf_atom_append_proof(const OpContext& ctx, DerivedState) {
  const MoleculeOpSpec& s = ctx.spec();
  constexpr DerivedState rings_and_families{3};
  QM_TRY(const Topology* t1, ctx.view_topology());
  QM_TRY(const DerivedCache* d1, ctx.view_derived_cache());
  // Without a mapping there are no rows to check, so the proof fails here. The operation has to
  // call record_mapping before it asks for preservation.
  if (!ctx.mapping()) {
    return fail(e::derived_effect(s, "preserve", rings_and_families,
                                  "leaf-atom-append proof requires a recorded topology mapping"));
  }
  const Topology& t0 = ctx.source().topology();
  const IndexRemap& r = *ctx.mapping();
  // The tables must fit both topologies before any row of them is read.
  if (!model::validate_index_remap(r, t0.atom_count(), t1->atom_count(), t0.bond_count(), t1->bond_count())) {
    return fail(e::derived_effect(s, "preserve", rings_and_families, "leaf-atom-append mapping is invalid"));
  }
  if (!leaf_append_holds(t0, *t1, r, ctx.source().derived_cache(), *d1))
    return fail(e::derived_effect(s, "preserve", rings_and_families, "leaf-atom-append proof failed"));
  return {};
}

// A bond may change its order freely while its endpoints stay in place, but it may be reversed
// only when a single bond becomes dative. Source 3-7 Single may become 7-3 Dative, whereas 7-3
// Single is refused.
bool sanitize_keeps_bond(const model::Bond& out, const model::Bond& in) noexcept {
  if (out.id != in.id) return false;
  if (out.begin == in.begin && out.end == in.end) return true;
  return out.begin == in.end && out.end == in.begin && in.order == types::BondOrder::Single &&
         out.order == types::BondOrder::Dative;
}

Result<void, OperationError> sanitize_identity_proof(const OpContext& ctx, DerivedState) {
  const MoleculeOpSpec& s = ctx.spec();
  QM_TRY(const Topology* t, ctx.view_topology());
  QM_TRY(const CoordinateBlock* c, ctx.view_coordinates());
  QM_TRY(const PropertiesBlock* p, ctx.view_properties());
  QM_TRY(const DerivedCache* d, ctx.view_derived_cache());
  const MoleculeBlocks& src = ctx.source().blocks();
  const Topology& t0 = *src.topology;

  // The counts come first because the loops index both topologies by the source's counts. With 6
  // atoms against 5, same is already false and neither loop body runs; a later mismatch stops them
  // in the same way.
  bool same = t->atom_count() == t0.atom_count() && t->bond_count() == t0.bond_count();
  for (std::uint64_t i = 0; same && i < t0.atom_count(); ++i) same = t->atoms()[i].id == t0.atoms()[i].id;
  for (std::uint64_t i = 0; same && i < t0.bond_count(); ++i) same = sanitize_keeps_bond(t->bonds()[i], t0.bonds()[i]);
  same = same && adjacency_eq(t->adjacency(), t0.adjacency()) &&
         model::substance_groups_eq(t->substance_groups(), t0.substance_groups());
  same = same && same_block(c, src.coordinates) && same_block(p, src.properties);
  // The state has to agree with the source, not be valid: unset on both sides passes.
  same = same && d->validity_bit.contains(k_state_32) == src.derived_cache->validity_bit.contains(k_state_32);
  if (!same) {
    return fail(e::derived_effect(s, "preserve", k_state_32,
                                  "sanitize topology-identity and coordinate-preservation proof failed"));
  }
  return {};
}

namespace {

// The fields an assignment may rewrite; everything else of a row must stay as it was.
struct AssignedFields {
  // A flag left false keeps its field under strict comparison, so an assignment has to name each
  // field it writes.
  bool atom_aromatic = false;
  bool atom_no_implicit = false;
  bool atom_explicit_hydrogens = false;
  bool atom_radicals = false;
  bool bond_order = false;
  bool bond_aromatic = false;
  bool bond_direction = false;
  // Text of the error raised when the proof built on this set fails.
  std::string_view issue;
};

constexpr AssignedFields k_kekule_fields{.atom_aromatic = true,
                                         .atom_no_implicit = true,
                                         .atom_explicit_hydrogens = true,
                                         .bond_order = true,
                                         .bond_aromatic = true,
                                         .bond_direction = true,
                                         .issue = "kekulize-bond-assignment proof failed"};
// Unlike the kekulize set, this one leaves no_implicit and the bond direction strict, so changing
// either fails the aromaticity proof.
constexpr AssignedFields k_aromaticity_fields{.atom_aromatic = true,
                                              .atom_explicit_hydrogens = true,
                                              .bond_order = true,
                                              .bond_aromatic = true,
                                              .issue = "aromaticity-assignment proof failed"};
// No bond flag is set, so any difference in a bond row fails the radical proof.
constexpr AssignedFields k_radical_fields{.atom_radicals = true, .issue = "radical-electron-assignment proof failed"};

// Each source row is copied into one scratch row (reusing its storage), given the current row's
// assigned fields and compared with the current row.
bool rows_differ_only_in(const Topology& t, const Topology& t0, const AssignedFields& f) {
  // Rows are paired by index, so the counts must match before any row is read.
  if (t.atom_count() != t0.atom_count()) return false;
  model::Atom atom;
  for (std::uint64_t i = 0; i < t0.atom_count(); ++i) {
    const model::Atom& cur = t.atoms()[i];
    if (cur.id != t0.atoms()[i].id) return false;
    atom = t0.atoms()[i];
    // If the source has false and the current row true, a set flag copies true into the scratch
    // row and the comparison passes. With the flag unset the scratch row keeps false and the
    // comparison fails.
    if (f.atom_aromatic) atom.properties.is_aromatic = cur.properties.is_aromatic;
    if (f.atom_no_implicit) atom.properties.no_implicit = cur.properties.no_implicit;
    if (f.atom_explicit_hydrogens) atom.properties.explicit_hydrogens = cur.properties.explicit_hydrogens;
    if (f.atom_radicals) atom.properties.radical_electrons = cur.properties.radical_electrons;
    if (!(atom == cur)) return false;
  }
  if (t.bond_count() != t0.bond_count()) return false;
  model::Bond bond;
  for (std::uint64_t i = 0; i < t0.bond_count(); ++i) {
    const model::Bond& cur = t.bonds()[i];
    bond = t0.bonds()[i];
    if (f.bond_order) bond.order = cur.order;
    if (f.bond_aromatic) bond.is_aromatic = cur.is_aromatic;
    if (f.bond_direction) bond.direction = cur.direction;
    if (!(bond == cur)) return false;
  }
  // No flag loosens these parts: groups and adjacency must equal the source for any assignment.
  return model::substance_groups_eq(t.substance_groups(), t0.substance_groups()) &&
         model::stereo_groups_eq(t.stereo_groups(), t0.stereo_groups()) && adjacency_eq(t.adjacency(), t0.adjacency());
}

// Shared body of the kekulize, aromaticity and radical proofs. Only the listed row fields may
// differ; coordinates and properties must equal the source, and the validity bits must agree
// within states, which is also the set reported on failure.
Result<void, OperationError> assignment_proof(const OpContext& ctx, DerivedState states, const AssignedFields& f) {
  QM_TRY(const Topology* t, ctx.view_topology());
  QM_TRY(const CoordinateBlock* c, ctx.view_coordinates());
  QM_TRY(const PropertiesBlock* p, ctx.view_properties());
  QM_TRY(const DerivedCache* d, ctx.view_derived_cache());
  const MoleculeBlocks& src = ctx.source().blocks();
  const bool same = rows_differ_only_in(*t, *src.topology, f) && same_block(c, src.coordinates) &&
                    same_block(p, src.properties) && same_validity(*d, *src.derived_cache, states);
  if (!same) return fail(e::derived_effect(ctx.spec(), "preserve", states, f.issue));
  return {};
}

// Allows the same fields as the aromaticity set. It is passed only to rows_differ_only_in, which
// does not read issue, since the MMFF proof supplies its own message.
constexpr AssignedFields k_mmff_fields{
    .atom_aromatic = true, .atom_explicit_hydrogens = true, .bond_order = true, .bond_aromatic = true, .issue = ""};

// Differs from == in two cases: a NaN equals a NaN with the same bits, and 0.0 does not equal
// -0.0.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Everything of the coordinate block but the 3D values: 2D conformers in full (by bit pattern, as
// nothing may have touched them), the dimension, the source order and the 3D metadata.
bool mmff_coordinate_metadata_holds(const CoordinateBlock& c, const CoordinateBlock& c0, std::uint64_t atoms) {
  const auto same_2d = [](const model::Conformer2D& a, const model::Conformer2D& b) {
    return a.id == b.id && a.props == b.props &&
           std::ranges::equal(a.coords, b.coords, [](const model::Point2D& p, const model::Point2D& q) {
             return same_bits(p.x, q.x) && same_bits(p.y, q.y);
           });
  };
  // The 3D count is checked before the metadata because conformer_metadata_differs looks only at
  // the common prefix. As the 3D values themselves may have changed, the block is finally
  // validated against the atom count.
  return std::ranges::equal(c.conformers_2d, c0.conformers_2d, same_2d) &&
         c.source_coordinate_dim == c0.source_coordinate_dim && c.source_conformer_order == c0.source_conformer_order &&
         c.conformers_3d.size() == c0.conformers_3d.size() &&
         !conformer_metadata_differs(c.conformers_3d, c0.conformers_3d) && c.validate(atoms).has_value();
}

}  // namespace

// Compares pairs up to the shorter span, so 2 conformers against 3 report no difference when the
// first two match. A caller that cares about the count must check it separately.
bool conformer_metadata_differs(std::span<const model::Conformer3D> a, std::span<const model::Conformer3D> b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i].id != b[i].id || a[i].is_3d != b[i].is_3d || !(a[i].props == b[i].props)) return true;
  }
  return false;
}

// Also stops at the shorter span, but within a pair a different number of points counts as a
// difference. Values are compared by bits, so even a change from 0.0 to -0.0 is reported.
bool conformer_coordinates_differ(std::span<const model::Conformer3D> a, std::span<const model::Conformer3D> b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const auto same = [](const model::Point3D& p, const model::Point3D& q) {
      return same_bits(p.x, q.x) && same_bits(p.y, q.y) && same_bits(p.z, q.z);
    };
    if (!std::ranges::equal(a[i].coords, b[i].coords, same)) return true;
  }
  return false;
}

Result<void, OperationError> mmff_preservation_proof(const OpContext& ctx, DerivedState states) {
  const MoleculeBlocks& src = ctx.source().blocks();
  QM_TRY(const Topology* t, ctx.view_topology());
  // An untouched topology is recognised by its pointer, which spares the row-by-row comparison.
  const bool graph = t == src.topology.get() || rows_differ_only_in(*t, *src.topology, k_mmff_fields);
  QM_TRY(const CoordinateBlock* c, ctx.view_coordinates());
  const bool coordinates =
      c == src.coordinates.get() || mmff_coordinate_metadata_holds(*c, *src.coordinates, src.topology->atom_count());
  // Builds the property block the operation should have left behind, on a copy so that the source
  // stays unchanged.
  PropertiesBlock expected = *src.properties;
  // The marker is added only if the source lacks it. A value already present is kept, so the
  // operation must not have rewritten it; otherwise the result must carry the integer 1.
  if (expected.props.get(model::keys::k_mmff_sanitized) == nullptr) {
    if (auto r =
            expected.props.set_computed(PropertyText(model::keys::k_mmff_sanitized), model::PropertyValue::of_int(1));
        !r)
      return fail(OperationError::InvalidProperty{std::move(r).error()});
  }
  QM_TRY(const PropertiesBlock* p, ctx.view_properties());
  const bool properties = properties_blocks_eq(*p, expected);
  QM_TRY(const DerivedCache* d, ctx.view_derived_cache());
  // Ring families are compared by content as well, whether or not states includes them, because
  // equal validity bits say nothing about the cached values.
  const bool derived =
      same_validity(*d, *src.derived_cache, states) && d->ring_families == src.derived_cache->ring_families;
  if (!(graph && coordinates && properties && derived))
    return fail(e::derived_effect(ctx.spec(), "preserve", states,
                                  "MMFF graph/property/coordinate-metadata preservation proof failed"));
  return {};
}

// The strictest of these proofs: topology, coordinates and properties must each equal the source
// with no field exempt. The derived cache is held only to its validity bits within states.
Result<void, OperationError> unchanged_input_proof(const OpContext& ctx, DerivedState states) {
  QM_TRY(const Topology* t, ctx.view_topology());
  QM_TRY(const CoordinateBlock* c, ctx.view_coordinates());
  QM_TRY(const PropertiesBlock* p, ctx.view_properties());
  QM_TRY(const DerivedCache* d, ctx.view_derived_cache());
  const MoleculeBlocks& src = ctx.source().blocks();
  const bool same = same_block(t, src.topology) && same_block(c, src.coordinates) && same_block(p, src.properties) &&
                    same_validity(*d, *src.derived_cache, states);
  if (!same) return fail(e::derived_effect(ctx.spec(), "preserve", states, "unchanged-input proof failed"));
  return {};
}

// Fixing the field set here gives the proof the same parameters as leaf_atom_append_proof, which
// is handed to preserve_derived_states by address.
Result<void, OperationError> kekule_assignment_proof(const OpContext& ctx, DerivedState states) {
  return assignment_proof(ctx, states, k_kekule_fields);
}

Result<void, OperationError> aromaticity_assignment_proof(const OpContext& ctx, DerivedState states) {
  return assignment_proof(ctx, states, k_aromaticity_fields);
}

Result<void, OperationError> radical_assignment_proof(const OpContext& ctx, DerivedState states) {
  return assignment_proof(ctx, states, k_radical_fields);
}

// Checks out four blocks, passes three through the adder and keeps the cache to refresh its
// valence. The results are then installed and the edit is declared step by step; the first failing
// step ends the sequence with its error.
Result<void, OperationError> apply_hydrogen_op_effects(OpContext& ctx, const HydrogenAdder& add) {
  QM_TRY(Topology topology, ctx.checkout_topology());
  QM_TRY(CoordinateBlock coordinates, ctx.checkout_coordinates());
  QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
  QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());

  std::optional<ValenceAssignment> prepared;
  // Both tests are needed: rows may linger in the cache after their validity bit is cleared, and
  // such stale rows must not reach the adder. The rows are copied, so the cache keeps its own
  // until they are replaced.
  if (cache.validity_bit.contains(k_state_valence) && cache.valence) prepared = cache.valence;
  // The three blocks are moved from here, so later steps must use the members of added.
  QM_TRY(HydrogenAdditionOutput added, add(HydrogenAdditionInput{std::move(topology), std::move(coordinates),
                                                                 std::move(properties), std::move(prepared)}));
  // The old rows were counted for the topology before the addition, so the adder's rows replace
  // them.
  cache.set_valence_rows(std::move(added.valence));
  QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
  QM_TRY_VOID(ctx.update_derived_states(k_state_valence));
  QM_TRY_VOID(ctx.install_topology(std::move(added.topology)));
  QM_TRY_VOID(ctx.install_coordinates(std::move(added.coordinates)));
  QM_TRY_VOID(ctx.install_properties(std::move(added.properties)));
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Appending));
  // Has to come before the preserve call, since leaf_atom_append_proof fails when no mapping is
  // recorded.
  QM_TRY_VOID(ctx.record_mapping(std::move(added.mapping)));
  QM_TRY_VOID(ctx.remap_after_topology_edit());
  // These states are neither refreshed here, as valence is, nor covered by the ring proof, so they
  // are dropped.
  QM_TRY_VOID(ctx.clear_derived_states(k_state_8 | k_state_16 | k_state_64 | k_state_128));
  // Rings are kept on evidence instead of being recomputed. The proof reads topology, mapping and
  // cache through the context, so this call belongs after they are in place.
  QM_TRY_VOID(ctx.preserve_derived_states(k_state_rings | k_state_ring_families, &leaf_atom_append_proof));
  return ctx.check_cip_state_contract();
}

}  // namespace quillmere::facade
