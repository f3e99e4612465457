// Operation context: check-out protocol, effect handlers, evidence, automatic remap, CIP contract and
// finishing.
#include "quillmere/facade/runtime/op_context.hpp"

#include <array>
#include <type_traits>

#include "runtime/op_errors.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/facade/value/property_list_remap.hpp"

namespace quillmere::facade {

namespace e = op_errors;

// ---- Declaration check -------------------------------------------------------------------------

namespace {

// The rule's text for a declared CIP transition that `cip_transition_admissible` refuses.
const char* cip_transition_issue(CipStateEffect transition) {
  switch (transition) {
    // Has no text of its own and falls through to the empty string after the switch.
    case CipStateEffect::Preserve:
      break;
    case CipStateEffect::ClearComputed:
      return "clear requires topology and properties write and may_mutate authority";
    case CipStateEffect::Assign:
      return "assign requires an exact CIP operation with topology and properties write authority";
    case CipStateEffect::TautomerSourceTransition:
      return "tautomer transition requires the exact multiple-output operation and topology/properties "
             "write authority";
    case CipStateEffect::StereoisomerSourceTransition:
      return "stereoisomer source transition requires the exact lazy enumeration identity and four "
             "write-owned blocks";
    case CipStateEffect::ReactionSourceTransition:
      return "reaction source transition requires an exact reaction operation with strong reconstruction or "
             "compacting mapping and four write-owned blocks";
  }
  return "";
}

}  // namespace

// Looks at the spec alone, not at a transaction, and reports the first rule that is broken. The
// effect handlers and the CIP contract call it again before they act, so they can take disjoint
// categories and sufficient authority as given.
Result<void, OperationError> validate_op_declaration(const MoleculeOpSpec& s) {
  const DerivedEffects& d = s.derived_effects;
  // Each term tests one category against those already gathered, which covers the six possible
  // pairs. A state declared both preserve and recompute is caught by the last term.
  const DerivedState overlap = (d.operation_defined & d.invalidate) |
                               ((d.operation_defined | d.invalidate) & d.preserve) |
                               ((d.operation_defined | d.invalidate | d.preserve) & d.recompute);
  if (!overlap.empty()) return fail(e::derived_effect(s, "declaration", overlap, "effect categories overlap"));
  // Preserve is left out because keeping a state changes nothing in the cache and so needs no
  // write authority.
  const DerivedState changing = d.recompute | d.invalidate | d.operation_defined;
  if (!changing.empty() &&
      !(s.access.write.contains(k_block_derived_cache) && s.may_mutate.contains(k_block_derived_cache))) {
    return fail(e::derived_effect(s, "declaration", changing,
                                  "derived effects require derived_cache write and may_mutate authority"));
  }
  if (!operation_defined_approved(s)) {
    return fail(e::derived_effect(s, "operation_defined", d.operation_defined,
                                  "only approved exact hydrogen and Weak valence source transitions are allow-listed"));
  }
  if (!cip_transition_admissible(s)) return fail(e::cip_contract(s, cip_transition_issue(s.cip_state)));
  return {};
}

// ---- Block protocol ----------------------------------------------------------------------------

template <class T>
Result<T, OperationError> OpContext::checkout(BlockSlot<T>& slot, BlockSet bit, std::string_view block,
                                              const std::shared_ptr<const T>& source_block) {
  // A block leaves the context by value and has to be installed again. In between, its slot is
  // checked out, and a view, a second check-out or the finish fails on it.
  if (!spec_->access.write.contains(bit)) return fail(e::access_denied(*spec_, block));
  if (slot.state == SlotState::CheckedOut) return fail(e::checked_out(*spec_, block));
  // A value the body installed earlier is moved out, so repeated check-outs build on each other.
  // An untouched block is copied, because the source block is shared and must not change.
  T value = slot.state == SlotState::Working ? std::move(*slot.working) : T(*source_block);
  slot.working.reset();
  slot.state = SlotState::CheckedOut;
  return value;
}

// An install is admitted only for a block that was checked out, so a body cannot overwrite one it
// never took. The slot itself is left alone; the caller stores the value and sets the state.
template <class T>
Result<void, OperationError> OpContext::admit_install(const BlockSlot<T>& slot, BlockSet bit,
                                                      std::string_view block) const {
  if (!spec_->access.write.contains(bit)) return fail(e::access_denied(*spec_, block));
  if (slot.state != SlotState::CheckedOut) return fail(e::not_checked_out(*spec_, block));
  return {};
}

template <class T>
Result<const T*, OperationError> OpContext::view(const BlockSlot<T>& slot, std::string_view block,
                                                 const std::shared_ptr<const T>& source_block) const {
  // For an unwritten slot this is the source's own pointer, so a caller can recognize an untouched
  // block by comparing addresses. A pointer to a working value lasts until that slot is next
  // checked out, replaced or released.
  switch (slot.state) {
    case SlotState::NotMaterialised:
      return source_block.get();
    case SlotState::Working:
      return &*slot.working;
    case SlotState::CheckedOut:
      break;
  }
  return fail(e::checked_out(*spec_, block));
}

// These wrappers tie a slot to its access bit, its name in errors and its source block. The four
// must belong together, or access would be judged by another block's permission.
Result<Topology, OperationError> OpContext::checkout_topology() {
  return checkout(topology_, k_block_topology, "topology", source_.blocks().topology);
}
Result<CoordinateBlock, OperationError> OpContext::checkout_coordinates() {
  return checkout(coordinates_, k_block_coordinates, "coordinates", source_.blocks().coordinates);
}
Result<PropertiesBlock, OperationError> OpContext::checkout_properties() {
  return checkout(properties_, k_block_properties, "properties", source_.blocks().properties);
}
Result<DerivedCache, OperationError> OpContext::checkout_derived_cache() {
  return checkout(derived_, k_block_derived_cache, "derived_cache", source_.blocks().derived_cache);
}

// The seal is set when the context is turned into a pending molecule and dropped again at
// finalization; a call that begins with this test is refused in between.
Result<void, OperationError> OpContext::check_not_sealed() const {
  if (seal_) return fail(e::incomplete_commit(*spec_, "transaction already sealed as pending molecule"));
  return {};
}

// Does not compare the new rows with the other blocks. That happens in the remap and when the
// molecule is built, so the topology may be installed while the other blocks still have the old
// row count.
Result<void, OperationError> OpContext::install_topology(Topology topology) {
  QM_TRY_VOID(check_not_sealed());
  QM_TRY_VOID(admit_install(topology_, k_block_topology, "topology"));
  topology_.working = std::move(topology);
  topology_.state = SlotState::Working;
  return {};
}

Result<void, OperationError> OpContext::install_coordinates(CoordinateBlock coordinates) {
  QM_TRY_VOID(admit_install(coordinates_, k_block_coordinates, "coordinates"));
  // The block must agree with itself; whether it fits the topology is checked when the result is built.
  std::uint64_t rows = 0;
  // The first 2D conformer sets the expected row count, or the first 3D one if there is no 2D.
  // With 5 rows there, the whole block is validated against 5; a block without conformers is
  // validated against 0.
  if (!coordinates.conformers_2d.empty())
    rows = coordinates.conformers_2d.front().coords.size();
  else if (!coordinates.conformers_3d.empty())
    rows = coordinates.conformers_3d.front().coords.size();
  if (auto r = coordinates.validate(rows); !r) return fail(e::invalid_coordinates(std::move(r).error()));
  fill_source_coordinate_dim(coordinates);
  coordinates_.working = std::move(coordinates);
  coordinates_.state = SlotState::Working;
  return {};
}

// Property lists are not compared with the topology here; remap_properties does that for
// operations that declare properties for the automatic remap.
Result<void, OperationError> OpContext::install_properties(PropertiesBlock properties) {
  QM_TRY_VOID(admit_install(properties_, k_block_properties, "properties"));
  properties_.working = std::move(properties);
  properties_.state = SlotState::Working;
  return {};
}

// Takes the validity bits as the body left them. The record of updated, cleared and preserved
// states does not change, so installing a cache does not count as handling a state.
Result<void, OperationError> OpContext::install_derived_cache(DerivedCache cache) {
  QM_TRY_VOID(admit_install(derived_, k_block_derived_cache, "derived_cache"));
  derived_.working = std::move(cache);
  derived_.state = SlotState::Working;
  return {};
}

// Reading asks for no write access; the one refusal is for a block that is checked out, whose
// value is with the body at that moment.
Result<const Topology*, OperationError> OpContext::view_topology() const {
  return view(topology_, "topology", source_.blocks().topology);
}
Result<const CoordinateBlock*, OperationError> OpContext::view_coordinates() const {
  return view(coordinates_, "coordinates", source_.blocks().coordinates);
}
Result<const PropertiesBlock*, OperationError> OpContext::view_properties() const {
  return view(properties_, "properties", source_.blocks().properties);
}
Result<const DerivedCache*, OperationError> OpContext::view_derived_cache() const {
  return view(derived_, "derived_cache", source_.blocks().derived_cache);
}

// Drops working values of the chosen blocks. A checked-out slot is skipped, because its value is
// with the body and the slot must keep waiting for the install.
void OpContext::release_working_blocks(BlockSet blocks) noexcept {
  const auto release = [&](auto& slot, BlockSet bit) {
    if (blocks.contains(bit) && slot.state == SlotState::Working) slot = {};
  };
  release(topology_, k_block_topology);
  release(coordinates_, k_block_coordinates);
  release(properties_, k_block_properties);
  release(derived_, k_block_derived_cache);
}

void OpContext::discard_working_state() noexcept {
  topology_ = {};
  coordinates_ = {};
  properties_ = {};
  derived_ = {};
  mapping_.reset();
  // The records have to go together with the blocks: on a second run the same states would
  // otherwise be refused as already handled, just as a kept edit or mapping record would count as
  // a duplicate.
  updated_ = cleared_ = preserved_ = DerivedState{};
  topology_edit_.reset();
  remapped_ = {};
  cip_transition_applied_ = false;
}

// ---- Derived-state effect handlers -------------------------------------------------------------

Result<DerivedState, OperationError> OpContext::effect_preamble(DerivedState states, DerivedState allowed,
                                                                std::string_view action) const {
  // Common gate of the three handlers. It makes sure a state is declared for the action and is
  // handled at most once per transaction, whether by update, clear or preserve. If A and B are
  // passed and only A is allowed, the error names B alone.
  QM_TRY_VOID(validate_op_declaration(*spec_));
  const DerivedState undeclared = states & ~allowed;
  if (!undeclared.empty())
    return fail(e::derived_effect(*spec_, action, undeclared, "state is not declared for this action"));
  const DerivedState again = states & (updated_ | cleared_ | preserved_);
  if (!again.empty()) return fail(e::derived_effect(*spec_, action, again, "state was already handled"));
  return states;
}

// Marks states as valid and computes nothing; the rows behind the bits have to reach the cache by
// other means, such as an installed cache. States declared as invalidated are refused here.
Result<void, OperationError> OpContext::update_derived_states(DerivedState states) {
  const DerivedEffects& d = spec_->derived_effects;
  QM_TRY_VOID(effect_preamble(states, d.recompute | d.operation_defined, "update"));
  if (!spec_->access.write.contains(k_block_derived_cache)) return fail(e::access_denied(*spec_, "derived_cache"));
  if (derived_.state == SlotState::CheckedOut) return fail(e::checked_out(*spec_, "derived_cache"));
  // The first change works on a clone, since the source's cache belongs to the source molecule and
  // must keep its own validity bits.
  if (derived_.state == SlotState::NotMaterialised) {
    derived_.working = source_.derived_cache().clone();
    derived_.state = SlotState::Working;
  }
  derived_.working->validity_bit = derived_.working->validity_bit | states;
  updated_ = updated_ | states;
  return {};
}

// Accepts recompute and operation-defined states as well as invalidated ones, so an operation may
// drop a state it could have refreshed. Preserved states are refused.
Result<void, OperationError> OpContext::clear_derived_states(DerivedState states) {
  QM_TRY_VOID(check_not_sealed());
  const DerivedEffects& d = spec_->derived_effects;
  QM_TRY_VOID(effect_preamble(states, d.recompute | d.invalidate | d.operation_defined, "clear"));
  if (!spec_->access.write.contains(k_block_derived_cache)) return fail(e::access_denied(*spec_, "derived_cache"));
  if (derived_.state == SlotState::NotMaterialised && !source_.derived_cache().validity_bit.intersects(states)) {
    cleared_ = cleared_ | states;  // nothing valid to clear: the source cache stays shared
    return {};
  }
  if (derived_.state == SlotState::CheckedOut) return fail(e::checked_out(*spec_, "derived_cache"));
  if (derived_.state == SlotState::NotMaterialised) {
    derived_.working = source_.derived_cache().clone();
    derived_.state = SlotState::Working;
  }
  // Goes through invalidate rather than just masking bits here, and the states are recorded as
  // cleared only afterwards, so an earlier refusal leaves them open for another attempt.
  derived_.working->invalidate(states);
  cleared_ = cleared_ | states;
  return {};
}

// The cache is not touched; the caller's proof has to show that the states still hold. It sees the
// context as it stands now, so it belongs after the writes it is meant to judge. A failed proof
// leaves the states unhandled.
Result<void, OperationError> OpContext::preserve_derived_states(DerivedState states, PreserveProof proof) {
  QM_TRY_VOID(check_not_sealed());
  QM_TRY_VOID(effect_preamble(states, spec_->derived_effects.preserve, "preserve"));
  QM_TRY_VOID(proof(*this, states));
  preserved_ = preserved_ | states;
  return {};
}

// ---- Evidence, mapping and automatic remap -----------------------------------------------------

Result<void, OperationError> OpContext::record_topology_edit(TopologyEditKind kind) {
  // One record per transaction, and a kind other than the declared one is refused at once. The
  // later evidence check therefore mostly has to find out whether a record was made.
  if (topology_edit_) return fail(e::topology_edit(*spec_, "duplicate-record", kind));
  if (spec_->topology_edit != kind) return fail(e::topology_edit(*spec_, "declaration-mismatch", kind));
  topology_edit_ = kind;
  return {};
}

// Tests only that a mapping is expected and is the first one. Its tables are checked against the
// row counts later, when the resulting topology is known.
Result<void, OperationError> OpContext::record_mapping(IndexRemap mapping) {
  if (mapping_) return fail(e::mapping(*spec_, "duplicate mapping record"));
  if (spec_->requires_mapping == MappingRequirement::None) return fail(e::mapping(*spec_, "mapping was not expected"));
  mapping_ = std::move(mapping);
  return {};
}

namespace {

// Compares counts and the ids by position, not the contents: an atom with a new charge still
// passes, while two swapped rows with their ids do not.
bool rows_unchanged(const Topology& a, const Topology& b) {
  if (a.atom_count() != b.atom_count() || a.bond_count() != b.bond_count()) return false;
  for (std::uint64_t i = 0; i < a.atom_count(); ++i) {
    if (a.atoms()[i].id != b.atoms()[i].id) return false;
  }
  for (std::uint64_t i = 0; i < a.bond_count(); ++i) {
    if (a.bonds()[i].id != b.bonds()[i].id) return false;
  }
  return true;
}

// The four-iterator form also compares lengths, so a shorter table does not pass as a prefix of a
// longer one.
bool tables_eq(model::RowTableView a, model::RowTableView b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Both directions have to match for atoms and for bonds. For 3 atoms each atom table must read 0,
// 1, 2; a swap or a missing row in one table is enough to fail.
bool is_identity(const IndexRemap& r, std::uint64_t atoms, std::uint64_t bonds) {
  const IndexRemap id = IndexRemap::identity(atoms, bonds);
  return tables_eq(r.atom_old_to_new, id.atom_old_to_new) && tables_eq(r.atom_new_to_old, id.atom_new_to_old) &&
         tables_eq(r.bond_old_to_new, id.bond_old_to_new) && tables_eq(r.bond_new_to_old, id.bond_new_to_old);
}

}  // namespace

// Holds what was recorded against what the spec declares, in three stages: the kind of edit,
// unchanged rows where no edit is declared, and the mapping. The evidence comes in as arguments,
// so the check does not depend on a context.
Result<void, OperationError> check_topology_edit_evidence(const MoleculeOpSpec& spec, const Topology& source,
                                                          const Topology& result,
                                                          std::optional<TopologyEditKind> evidence,
                                                          const std::optional<IndexRemap>& mapping,
                                                          bool row_origins_checked) {
  if (spec.topology_edit == TopologyEditKind::None) {
    if (evidence) return fail(e::topology_edit(spec, "declaration-mismatch", evidence));
  } else if (!evidence) {
    return fail(e::topology_edit(spec, "missing-record", evidence));
  } else if (*evidence != spec.topology_edit) {
    return fail(e::topology_edit(spec, "declaration-mismatch", evidence));
  }
  // Finds a body that reordered or replaced rows without declaring an edit, which comparing counts
  // alone would miss.
  if (spec.topology_edit == TopologyEditKind::None && !rows_unchanged(source, result))
    return fail(e::topology_edit(spec, "undeclared-topology-change", evidence));

  switch (spec.requires_mapping) {
    case MappingRequirement::None:
      if (mapping) return fail(e::mapping(spec, "mapping was not expected"));
      // Without a mapping nothing could carry the rows of other blocks over, so the counts must
      // stay equal. An operation that declares an edit may still change contents here.
      if (source.atom_count() != result.atom_count() || source.bond_count() != result.bond_count())
        return fail(e::mapping(spec, "row counts changed without a mapping"));
      return {};
    case MappingRequirement::Identity:
    case MappingRequirement::Required: {
      if (!mapping) return fail(e::mapping(spec, "required mapping was not recorded"));
      // The tables are validated against both topologies before the identity test, so a broken
      // mapping is reported with its own error and not as a mere lack of identity.
      if (auto r = model::validate_index_remap(*mapping, source.atom_count(), result.atom_count(), source.bond_count(),
                                               result.bond_count());
          !r) {
        return fail(OperationError::InvalidTopologyMapping{.operation = spec.method, .source = std::move(r).error()});
      }
      if (spec.requires_mapping == MappingRequirement::Identity &&
          !is_identity(*mapping, source.atom_count(), source.bond_count()))
        return fail(e::mapping(spec, "mapping is not identity"));
      return {};
    }
    case MappingRequirement::Reconstruction:
      // Several conditions have to meet: checked row origins, no index mapping, a declared
      // reconstruction and multiple outputs. The origins flag reaches a context through
      // adopt_candidate.
      if (row_origins_checked && !mapping && spec.topology_edit == TopologyEditKind::Reconstruction &&
          spec.output == OperationOutput::Multiple)
        return {};
      return fail(e::mapping(spec, "reconstruction requires checked typed row origins"));
  }
  return {};
}

Result<void, OperationError> OpContext::remap_coordinates(const Topology& result,
                                                          std::optional<CoordinateBlock>& out) const {
  // Writes its result to the out parameter and leaves the slots alone, so the caller can wait for
  // the properties to succeed as well before it installs either block.
  if (!spec_->access.write.contains(k_block_coordinates)) return fail(e::access_denied(*spec_, "coordinates"));
  if (remapped_.contains(k_block_coordinates))
    return fail(e::auto_remap(*spec_, "coordinates", "remap was already applied"));
  if (coordinates_.state == SlotState::CheckedOut) return fail(e::checked_out(*spec_, "coordinates"));
  if (coordinates_.state == SlotState::Working) {
    // The body wrote the block itself: it must already fit the new rows and is never remapped.
    if (auto r = coordinates_.working->validate(result.atom_count()); !r)
      return fail(e::invalid_coordinates(std::move(r).error()));
    // A copy and not a move: the method is const, and the working block must survive if the
    // properties fail afterwards.
    out = *coordinates_.working;
    return {};
  }
  if (!mapping_) return fail(e::mapping(*spec_, "auto-remap requires a recorded mapping"));
  const CoordinateBlock& src = source_.coordinates();
  const bool populated = !src.conformers_2d.empty() || !src.conformers_3d.empty();
  // A new atom without an old row has no position to take over. With conformers present that is an
  // error, since the body must supply the values; without conformers there is nothing to fill in
  // and the mapping is accepted.
  for (const auto& old : mapping_->atom_new_to_old) {
    if (!old && populated) return fail(OperationError::CoordinateAppendRequiresValues{.operation = spec_->method});
  }
  CoordinateBlock copy = src;
  // Lists the old rows in the order of the new ones. If new rows 0 and 1 come from old rows 0 and
  // 2, the selection is 0, 2 and the coordinates of old atom 1 drop out.
  const std::vector<std::uint64_t> rows = model::collect_mapped_indices(mapping_->atom_new_to_old);
  copy.select_atoms(rows);
  if (auto r = copy.validate(result.atom_count()); !r) return fail(e::invalid_coordinates(std::move(r).error()));
  out = std::move(copy);
  return {};
}

// Like the coordinates, the result goes to the out parameter. A block written by the body is
// copied as it stands and needs no mapping; an untouched one is carried over row by row and does.
Result<void, OperationError> OpContext::remap_properties(const Topology& result, PropertiesBlock& out) const {
  if (!spec_->access.write.contains(k_block_properties)) return fail(e::access_denied(*spec_, "properties"));
  if (remapped_.contains(k_block_properties))
    return fail(e::auto_remap(*spec_, "properties", "remap was already applied"));
  if (properties_.state == SlotState::CheckedOut) return fail(e::checked_out(*spec_, "properties"));
  if (properties_.state == SlotState::Working) {
    out = *properties_.working;
  } else {
    if (!mapping_) return fail(e::mapping(*spec_, "auto-remap requires a recorded mapping"));
    out = source_.properties();
    remap_rows_after_edit(out, mapping_->atom_new_to_old, mapping_->bond_new_to_old);
  }
  // Applies to both branches, so lists the body wrote itself must match the new atom and bond
  // counts too.
  return check_property_list_rows(out.sdf_property_lists(), result.atom_count(), result.bond_count());
}

Result<void, OperationError> OpContext::remap_after_topology_edit() {
  const Topology& src_topology = source_.topology();
  // The remap reads the source blocks by old row numbers, so they have to fit the source topology
  // before a row is selected from them.
  if (auto r = source_.coordinates().validate(src_topology.atom_count()); !r)
    return fail(e::invalid_coordinates(std::move(r).error()));
  QM_TRY_VOID(check_property_list_rows(source_.properties().sdf_property_lists(), src_topology.atom_count(),
                                       src_topology.bond_count()));

  // Fails while the topology is checked out, so the body has to install it first. The pointer
  // stays good to the end, because only the coordinate and property slots are written below.
  QM_TRY(const Topology* result, view_topology());
  QM_TRY_VOID(
      check_topology_edit_evidence(*spec_, src_topology, *result, topology_edit_, mapping_, row_origins_checked_));

  const BlockSet wanted = spec_->auto_remap;
  // Topology is the block the mapping describes and derived states have their own handlers, so a
  // spec that lists either for the automatic remap is refused.
  if (wanted.intersects(k_block_topology | k_block_derived_cache))
    return fail(
        e::auto_remap(*spec_, "non-dependent-state", "only coordinates and properties support generic topology remap"));

  // An identity mapping over untouched blocks needs no copy: the result shares the source blocks.
  if (mapping_ && is_identity(*mapping_, result->atom_count(), result->bond_count()) &&
      coordinates_.state == SlotState::NotMaterialised && properties_.state == SlotState::NotMaterialised) {
    // The access and repeat tests are the same as on the copying path, so whether an operation is
    // refused does not depend on its mapping happening to be the identity.
    const std::array<std::pair<BlockSet, std::string_view>, 2> blocks{
        {{k_block_coordinates, "coordinates"}, {k_block_properties, "properties"}}};
    for (const auto& [bit, block] : blocks) {
      if (!wanted.contains(bit)) continue;
      if (!spec_->access.write.contains(bit)) return fail(e::access_denied(*spec_, block));
      if (remapped_.contains(bit)) return fail(e::auto_remap(*spec_, block, "remap was already applied"));
    }
    // Recorded although nothing was copied, so that a second remap is refused here as well.
    remapped_ = remapped_ | wanted;
    return {};
  }

  // Both results are collected in locals first; a failure in the properties then costs nothing but
  // the local copy of the coordinates.
  std::optional<CoordinateBlock> coordinates;
  if (wanted.contains(k_block_coordinates)) QM_TRY_VOID(remap_coordinates(*result, coordinates));
  std::optional<PropertiesBlock> properties;
  if (wanted.contains(k_block_properties)) {
    PropertiesBlock p;
    QM_TRY_VOID(remap_properties(*result, p));
    properties = std::move(p);
  }
  // Nothing is installed until both blocks are ready, so a failure leaves the context as it was.
  if (coordinates) {
    coordinates_.working = std::move(coordinates);
    coordinates_.state = SlotState::Working;
    remapped_ = remapped_ | k_block_coordinates;
  }
  if (properties) {
    properties_.working = std::move(properties);
    properties_.state = SlotState::Working;
    remapped_ = remapped_ | k_block_properties;
  }
  return {};
}

// ---- CIP state contract ------------------------------------------------------------------------

namespace {

using model::keys::k_cip_code;
using model::keys::k_cip_computed;
using model::keys::k_cip_neighbor_order;
using model::keys::k_cip_rank;

// Whether `key` is listed in the store's computed list; a malformed list is reported by the caller.
Result<bool, errors::PropertyValueError> listed_computed(const PropertyStore& store, std::string_view key) {
  // A store without a computed list counts as listing nothing, which is not an error; a list that
  // cannot be read is.
  QM_TRY(auto list, store.find_computed_list());
  if (!list) return false;
  for (const PropertyText& k : *list) {
    if (k.view() == key) return true;
  }
  return false;
}

// Absent on both sides counts as equal, absent on one side as different.
bool same_value(const PropertyStore& a, const PropertyStore& b, std::string_view key) {
  const PropertyValue* x = a.get(key);
  const PropertyValue* y = b.get(key);
  return x == nullptr ? y == nullptr : (y != nullptr && *x == *y);
}

// Compares the CIP facts of `keys` in two stores: a malformed computed list is an error, else whether
// every value and every computed listing agrees.
template <class WrapError>
Result<bool, OperationError> cip_facts_equal(const PropertyStore& seen, const PropertyStore& source,
                                             std::span<const std::string_view> keys, WrapError wrap) {
  for (std::string_view key : keys) {
    // Values are compared before the lists are read, so a differing value answers false even if a
    // computed list is malformed. The listing matters too: an equal value that stopped being
    // marked as computed counts as a change.
    if (!same_value(seen, source, key)) return false;
    auto a = listed_computed(seen, key);
    if (!a) return fail(wrap(std::move(a).error()));
    auto b = listed_computed(source, key);
    if (!b) return fail(wrap(std::move(b).error()));
    if (*a != *b) return false;
  }
  return true;
}

}  // namespace

// Goes through atoms, bonds and the molecule in turn and stops at the first error. What was
// cleared before that stays cleared, so after a failure the two blocks are only partly done.
Result<void, OperationError> clear_computed_properties(Topology& topology, PropertiesBlock& properties) {
  for (std::uint64_t a = 0; a < topology.atom_count(); ++a) {
    if (auto r = topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r)
      return fail(OperationError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
  }
  for (const model::Bond& bond : topology.bonds()) {
    if (bond.rare_fields.empty()) continue;  // no block, no properties to clear
    if (auto r = topology.edit_bond_properties(bond.id, [](model::PropertyStore& p) { return p.clear_computed(); }); !r)
      return fail(OperationError::BondProperty{model::to_bond_property_error(std::move(r).error())});
  }
  if (auto r = properties.props.clear_computed(); !r)
    return fail(OperationError::InvalidProperty{std::move(r).error()});
  return {};
}

Result<void, OperationError> OpContext::clear_computed_cip_state() {
  // Both permissions are tested before the first check-out, so a denied properties block does not
  // leave the topology checked out.
  if (!spec_->access.write.contains(k_block_topology)) return fail(e::access_denied(*spec_, "topology"));
  if (!spec_->access.write.contains(k_block_properties)) return fail(e::access_denied(*spec_, "properties"));
  QM_TRY(Topology topology, checkout_topology());
  auto properties = checkout_properties();
  // The topology has already been taken at this point, so it goes back before the error is
  // returned.
  if (!properties) {
    QM_TRY_VOID(install_topology(std::move(topology)));
    return fail(std::move(properties).error());
  }
  auto cleared = clear_computed_properties(topology, *properties);
  // Both blocks are put back whether or not the clearing worked, and its error is returned last.
  // Returning earlier would leave the slots checked out, and finishing would then fail for that
  // reason.
  QM_TRY_VOID(install_topology(std::move(topology)));
  QM_TRY_VOID(install_properties(*std::move(properties)));
  return cleared;
}

// Runs at most once per transaction and judges the blocks as they stand at the call, so it belongs
// after the last write to topology or properties.
Result<void, OperationError> OpContext::check_cip_state_contract() {
  QM_TRY_VOID(check_not_sealed());
  QM_TRY_VOID(validate_op_declaration(*spec_));
  if (cip_transition_applied_) return fail(e::cip_contract(*spec_, "CIP transition was already applied"));
  switch (spec_->cip_state) {
    case CipStateEffect::Preserve: {
      QM_TRY(const Topology* topology, view_topology());
      QM_TRY(const PropertiesBlock* properties, view_properties());
      const Topology& src = source_.topology();
      // The comparison below pairs row i with row i, so equal counts come first; a smaller result
      // would otherwise be read past its end.
      auto changed = [&] { return fail(e::cip_contract(*spec_, "candidate changed CIP-observable state")); };
      if (topology->atom_count() != src.atom_count() || topology->bond_count() != src.bond_count()) return changed();
      constexpr std::array<std::string_view, 3> atom_keys{k_cip_code, k_cip_neighbor_order, k_cip_rank};
      constexpr std::array<std::string_view, 2> bond_keys{k_cip_code, k_cip_neighbor_order};
      constexpr std::array<std::string_view, 1> molecule_keys{k_cip_computed};
      // The three wrappers report the same malformed list at the level where it was found: atom,
      // bond or molecule.
      auto as_atom = [](errors::PropertyValueError v) {
        return OperationError{OperationError::AtomProperty{model::to_atom_property_error(
            errors::MoleculePropertyError{errors::MoleculePropertyError::ComputedListKind{std::move(v)}})}};
      };
      auto as_bond = [](errors::PropertyValueError v) {
        return OperationError{OperationError::BondProperty{errors::BondPropertyError::ComputedListKind{std::move(v)}}};
      };
      auto as_molecule = [](errors::PropertyValueError v) {
        return OperationError{OperationError::InvalidProperty{
            errors::MoleculePropertyError{errors::MoleculePropertyError::ComputedListKind{std::move(v)}}}};
      };
      for (std::uint64_t i = 0; i < src.atom_count(); ++i) {
        // Atoms are compared on code, neighbor order and rank; for bonds the rank is not part of
        // the test.
        QM_TRY(bool same, cip_facts_equal(topology->atoms()[i].properties.props, src.atoms()[i].properties.props,
                                          atom_keys, as_atom));
        if (!same) return changed();
      }
      for (std::uint64_t i = 0; i < src.bond_count(); ++i) {
        QM_TRY(bool same,
               cip_facts_equal(topology->bonds()[i].properties(), src.bonds()[i].properties(), bond_keys, as_bond));
        if (!same) return changed();
      }
      QM_TRY(bool same, cip_facts_equal(properties->props, source_.properties().props, molecule_keys, as_molecule));
      if (!same) return changed();
      break;
    }
    case CipStateEffect::ClearComputed:
      QM_TRY_VOID(clear_computed_cip_state());
      break;
    case CipStateEffect::Assign: {
      // Asks for the marker both to be present and to be listed as computed. Only the molecule's
      // properties are inspected, not the codes on atoms and bonds.
      QM_TRY(const PropertiesBlock* properties, view_properties());
      auto listed = listed_computed(properties->props, k_cip_computed);
      if (!listed)
        return fail(OperationError::InvalidProperty{
            errors::MoleculePropertyError{errors::MoleculePropertyError::ComputedListKind{std::move(listed).error()}}});
      if (properties->props.get(k_cip_computed) == nullptr || !*listed)
        return fail(e::cip_contract(*spec_, "assignment did not install computed _CIPComputed evidence"));
      break;
    }
    // Nothing is compared for these three; what restricts them is the declaration check at the
    // start of the method.
    case CipStateEffect::TautomerSourceTransition:
    case CipStateEffect::StereoisomerSourceTransition:
    case CipStateEffect::ReactionSourceTransition:
      break;
  }
  // Set only after success, so a refused call does not use up the one transition.
  cip_transition_applied_ = true;
  return {};
}

// ---- Finishing ---------------------------------------------------------------------------------

Result<Molecule, OperationError> OpContext::finish() && {
  // Callable only on an expiring context, since the working blocks are moved into the molecule. A
  // block still checked out would have an empty slot, and falling back to the source would
  // silently lose the body's work, so it is an error.
  constexpr std::array<std::string_view, 4> names{"topology", "coordinates", "properties", "derived_cache"};
  const std::array<SlotState, 4> states{topology_.state, coordinates_.state, properties_.state, derived_.state};
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i] == SlotState::CheckedOut) return fail(e::incomplete_commit(*spec_, names[i]));
  }
  const MoleculeBlocks& src = source_.blocks();
  // Unwritten blocks are handed on as the source's own shared pointers, so an operation that
  // changes one block shares the other three. Coordinates go through their own sharing function.
  auto take = [](auto& slot, const auto& source_block) {
    using T = typename std::remove_cvref_t<decltype(*source_block)>;
    if (slot.state != SlotState::Working) return source_block;
    if constexpr (std::is_same_v<T, CoordinateBlock>) {
      return share_coordinates(std::move(*slot.working));
    } else {
      return std::shared_ptr<const T>(std::make_shared<const T>(std::move(*slot.working)));
    }
  };
  // Descriptor values are memos of the topology: a changed topology makes any carried value stale,
  // whatever the declaration says.
  const bool topology_changed = topology_.state == SlotState::Working && !(*topology_.working == *src.topology);
  // The working topology is moved away here, so the comparison with the source above has to come
  // first.
  QM_TRY(Molecule result,
         Molecule::from_state_blocks(take(topology_, src.topology), take(coordinates_, src.coordinates),
                                     take(properties_, src.properties), take(derived_, src.derived_cache)));
  // Carried values survive only if the operation keeps or assigns the CIP state and the topology
  // compares equal. A body that installs an identical copy of the topology thus keeps them; one
  // that changes a charge loses them.
  const bool keep = spec_->cip_state == CipStateEffect::Preserve || spec_->cip_state == CipStateEffect::Assign;
  if (keep && !topology_changed) result.take_unshared_cache(source_);
  return result;
}

// ---- Multiple-output candidates ----------------------------------------------------------------

void OpContext::adopt_candidate(std::optional<Topology> topology, std::optional<CoordinateBlock> coordinates,
                                std::optional<PropertiesBlock> properties, std::optional<IndexRemap> mapping,
                                BlockSet remapped, bool origins_checked) {
  // Puts ready values straight into the slots, without the check-out and install steps. An empty
  // optional leaves its slot alone, so that block still reads from the source. Derived rows are
  // not part of this.
  const auto adopt = [](auto& slot, auto value) {
    if (!value) return;
    slot.working = std::move(*value);
    slot.state = SlotState::Working;
  };
  adopt(topology_, std::move(topology));
  adopt(coordinates_, std::move(coordinates));
  adopt(properties_, std::move(properties));
  // Unlike the blocks, these records are replaced even by empty values, so evidence from before
  // the call does not linger.
  mapping_ = std::move(mapping);
  remapped_ = remapped;
  row_origins_checked_ = origins_checked;
}

// Follows finish up to the blocks but returns them without building a molecule; row agreement and
// carried descriptor values are therefore not dealt with here.
Result<MoleculeBlocks, OperationError> OpContext::assemble_candidate_blocks() && {
  constexpr std::array<std::string_view, 4> names{"topology", "coordinates", "properties", "derived_cache"};
  const std::array<SlotState, 4> states{topology_.state, coordinates_.state, properties_.state, derived_.state};
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i] == SlotState::CheckedOut) return fail(e::incomplete_commit(*spec_, names[i]));
  }
  const MoleculeBlocks& src = source_.blocks();
  auto take = [](auto& slot, const auto& source_block) {
    using T = typename std::remove_cvref_t<decltype(*source_block)>;
    if (slot.state != SlotState::Working) return source_block;
    if constexpr (std::is_same_v<T, CoordinateBlock>) {
      return share_coordinates(std::move(*slot.working));
    } else {
      return std::shared_ptr<const T>(std::make_shared<const T>(std::move(*slot.working)));
    }
  };
  MoleculeBlocks out{take(topology_, src.topology), take(coordinates_, src.coordinates),
                     take(properties_, src.properties), take(derived_, src.derived_cache)};
  mapping_.reset();
  return out;
}

// ---- Pending molecules -------------------------------------------------------------------------

Result<PendingMolecule, OperationError> seal_pending_molecule(OpContext& ctx) {
  // A context can have one pending molecule at a time. A block still checked out stops the sealing
  // before the token is made, so a refusal leaves the context usable.
  QM_TRY_VOID(ctx.check_not_sealed());
  constexpr std::array<std::string_view, 4> names{"topology", "coordinates", "properties", "derived_cache"};
  const std::array<SlotState, 4> states{ctx.topology_.state, ctx.coordinates_.state, ctx.properties_.state,
                                        ctx.derived_.state};
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (states[i] == SlotState::CheckedOut) return fail(e::incomplete_commit(*ctx.spec_, names[i]));
  }
  PendingMolecule pending(*ctx.spec_);
  // The token counts by its address, not its content. Context and pending molecule both hold it,
  // so the address cannot be reused by another token while either is alive, and equal pointers
  // prove that the two belong together.
  auto token = std::make_shared<const SealToken>();
  ctx.seal_ = token;
  pending.token_ = std::move(token);
  // The context keeps checked-out placeholders, so nothing but finalisation can use its blocks.
  const auto move_out = [](auto& from, auto& to) {
    to = std::move(from);
    // Moving from an optional leaves it engaged with a moved-out value, so the slot is reset
    // before it is marked as checked out.
    from = {};
    from.state = SlotState::CheckedOut;
  };
  move_out(ctx.topology_, pending.topology_);
  move_out(ctx.coordinates_, pending.coordinates_);
  move_out(ctx.properties_, pending.properties_);
  move_out(ctx.derived_, pending.derived_);
  return pending;
}

// Takes the context out of the caller's slot before testing anything. The slot is therefore empty
// after a failure too, and a second attempt is answered with "already finalized".
Result<Molecule, OperationError> finalize_pending_molecule(std::unique_ptr<OpContext>& slot, PendingMolecule pending) {
  std::unique_ptr<OpContext> ctx = std::move(slot);
  if (!ctx) return fail(e::incomplete_commit(pending.spec(), "pending molecule already finalized"));
  // The first half is needed for a context that was not sealed: its null seal would compare equal
  // to a null token in the pending molecule.
  if (!ctx->seal_ || ctx->seal_ != pending.token_) {
    return fail(e::incomplete_commit(pending.spec(), "foreign pending molecule"));
  }
  ctx->seal_.reset();
  // The real slots replace the checked-out placeholders; without this, finish would refuse the
  // context as incomplete.
  ctx->topology_ = std::move(pending.topology_);
  ctx->coordinates_ = std::move(pending.coordinates_);
  ctx->properties_ = std::move(pending.properties_);
  ctx->derived_ = std::move(pending.derived_);
  return std::move(*ctx).finish();
}

}  // namespace quillmere::facade
