// Operation context: the private working set one molecule operation runs in, its block check-out
// protocol, the derived-state effect handlers, topology-edit evidence, mapping and finishing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/derived_cache.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/model/index_remap.hpp"

namespace quillmere::facade {

using errors::OperationError;
using model::IndexRemap;

/// Checks a declaration's derived effects and CIP transition: the effect masks are disjoint, changing
/// derived state needs derived_cache write and may-mutate authority, operation-defined effects only on
/// the allow-listed hydrogen and valence-source operations, and each CIP transition only with its
/// exact operations and authority. Fails with `DerivedEffectContract` or `CipStateContract`.
[[nodiscard]] Result<void, OperationError> validate_op_declaration(const MoleculeOpSpec& spec);

enum class SlotState : std::uint8_t {
  NotMaterialised,  // untouched: the source's block stands for it
  CheckedOut,       // held by the body for writing; reading it is an error
  Working,          // holds the body's private value
};

/// One block's state inside a context.
template <class T>
struct BlockSlot {
  SlotState state = SlotState::NotMaterialised;
  std::optional<T> working;  // set exactly in the Working state
};

class OpContext;
class PendingMolecule;

/// The identity shared by a sealed context and its pending molecule; only its address matters.
struct SealToken {};

/// A preserve proof: succeeds when the data behind `states` is still right for the context's blocks.
using PreserveProof = Result<void, OperationError> (*)(const OpContext& ctx, DerivedState states);

/// The working set of one operation call, started from a snapshot of the receiver. Blocks the body
/// never checks out are shared with the result; dropping the context leaves the receiver untouched.
class OpContext {
 public:
  OpContext(const MoleculeOpSpec& spec, Molecule source) noexcept : spec_(&spec), source_(std::move(source)) {}
  OpContext(const OpContext&) = delete;
  OpContext& operator=(const OpContext&) = delete;

  [[nodiscard]] const MoleculeOpSpec& spec() const noexcept { return *spec_; }
  [[nodiscard]] const Molecule& source() const noexcept { return source_; }

  // Check-out for writing: the block must be in the write set; the body gets a deep copy of the
  // source block, or the working value when one was installed. A second check-out before install
  // fails with `BlockCheckedOut`.
  [[nodiscard]] Result<Topology, OperationError> checkout_topology();
  [[nodiscard]] Result<CoordinateBlock, OperationError> checkout_coordinates();
  [[nodiscard]] Result<PropertiesBlock, OperationError> checkout_properties();
  [[nodiscard]] Result<DerivedCache, OperationError> checkout_derived_cache();

  // Install: the block must be in the write set and checked out. A topology must validate (on
  // failure the slot stays checked out); coordinates must have one row count across all conformers
  // and a source order matching their counts, and get an unset source dimension filled.
  [[nodiscard]] Result<void, OperationError> install_topology(Topology topology);
  [[nodiscard]] Result<void, OperationError> install_coordinates(CoordinateBlock coordinates);
  [[nodiscard]] Result<void, OperationError> install_properties(PropertiesBlock properties);
  [[nodiscard]] Result<void, OperationError> install_derived_cache(DerivedCache cache);

  // Reading without writing: the working value or the source block; a checked-out block fails.
  [[nodiscard]] Result<const Topology*, OperationError> view_topology() const;
  [[nodiscard]] Result<const CoordinateBlock*, OperationError> view_coordinates() const;
  [[nodiscard]] Result<const PropertiesBlock*, OperationError> view_properties() const;
  [[nodiscard]] Result<const DerivedCache*, OperationError> view_derived_cache() const;

  [[nodiscard]] SlotState topology_state() const noexcept { return topology_.state; }
  [[nodiscard]] SlotState coordinates_state() const noexcept { return coordinates_.state; }
  [[nodiscard]] SlotState properties_state() const noexcept { return properties_.state; }
  [[nodiscard]] SlotState derived_cache_state() const noexcept { return derived_.state; }

  /// Update handler: sets the validity of `states`, whose data the body already installed. The
  /// states must be declared recompute or operation-defined and not handled yet in this operation.
  [[nodiscard]] Result<void, OperationError> update_derived_states(DerivedState states);
  /// Clear handler: invalidates `states` (declared recompute, invalidate or operation-defined). No copy
  /// is made when none of them is valid in the source.
  [[nodiscard]] Result<void, OperationError> clear_derived_states(DerivedState states);
  /// Preserve handler: `states` must be declared preserve and not handled yet; `proof` decides.
  [[nodiscard]] Result<void, OperationError> preserve_derived_states(DerivedState states, PreserveProof proof);

  [[nodiscard]] DerivedState updated() const noexcept { return updated_; }
  [[nodiscard]] DerivedState cleared() const noexcept { return cleared_; }
  [[nodiscard]] DerivedState preserved() const noexcept { return preserved_; }

  /// Records the kind of topology edit the body made: once, and only the declared kind.
  [[nodiscard]] Result<void, OperationError> record_topology_edit(TopologyEditKind kind);
  [[nodiscard]] std::optional<TopologyEditKind> topology_edit() const noexcept { return topology_edit_; }
  /// Stores the body's row mapping: once, and only when the declaration expects one.
  [[nodiscard]] Result<void, OperationError> record_mapping(IndexRemap mapping);
  [[nodiscard]] const std::optional<IndexRemap>& mapping() const noexcept { return mapping_; }
  [[nodiscard]] bool row_origins_checked() const noexcept { return row_origins_checked_; }
  [[nodiscard]] BlockSet remapped() const noexcept { return remapped_; }

  /// After an edit: checks the evidence and mapping against the declaration, then carries the
  /// coordinates and SD property lists named in `auto_remap` over to the new rows, once each.
  [[nodiscard]] Result<void, OperationError> remap_after_topology_edit();

  /// Holds the operation's effect on CIP-observable state to its declared transition; runs once.
  [[nodiscard]] Result<void, OperationError> check_cip_state_contract();
  [[nodiscard]] bool cip_transition_applied() const noexcept { return cip_transition_applied_; }

  /// Builds the result: untouched blocks shared with the source, working values as new blocks, then
  /// `Molecule::from_state_blocks`. A block still checked out fails with `IncompleteCommit`.
  [[nodiscard]] Result<Molecule, OperationError> finish() &&;

  // The in-place form records its receiver here; a body that hands the receiver on (a pending
  // result) takes it, and finishing an in-place call without it fails with `IncompleteCommit`.
  void set_in_place_target(Molecule* receiver) noexcept { in_place_target_ = receiver; }
  [[nodiscard]] Molecule* take_in_place_target() noexcept { return std::exchange(in_place_target_, nullptr); }
  /// Gives the working copies of `blocks` back: those slots return to the untouched state, so the
  /// result shares the source's block. Checked-out and untouched slots stay as they are.
  void release_working_blocks(BlockSet blocks) noexcept;
  /// Drops every working copy, the mapping, the masks and the evidence: back to the state at start.
  void discard_working_state() noexcept;

  /// Opens the context of one multiple-output candidate: each given block becomes the working copy
  /// (an absent one stays the source's), with the candidate's mapping, remapped set and
  /// reconstruction-origin flag. Only the output-candidate runtime calls it, on a fresh context.
  void adopt_candidate(std::optional<Topology> topology, std::optional<CoordinateBlock> coordinates,
                       std::optional<PropertiesBlock> properties, std::optional<IndexRemap> mapping, BlockSet remapped,
                       bool origins_checked);
  /// The candidate's four blocks: untouched ones shared with the source, working copies as new
  /// blocks; nothing is validated. A block still checked out fails with `IncompleteCommit`.
  [[nodiscard]] Result<MoleculeBlocks, OperationError> assemble_candidate_blocks() &&;

  /// Whether the blocks went to a pending molecule; a sealed context takes no further effect.
  [[nodiscard]] bool sealed() const noexcept { return seal_ != nullptr; }
  /// `IncompleteCommit` "transaction already sealed as pending molecule" once sealed: the first step
  /// of every effect a sealing operation may still try (installing a topology, clearing or
  /// preserving derived states, the CIP contract).
  [[nodiscard]] Result<void, OperationError> check_not_sealed() const;

 private:
  friend Result<PendingMolecule, OperationError> seal_pending_molecule(OpContext& ctx);
  friend Result<Molecule, OperationError> finalize_pending_molecule(std::unique_ptr<OpContext>& slot,
                                                                    PendingMolecule pending);

  template <class T>
  Result<T, OperationError> checkout(BlockSlot<T>& slot, BlockSet bit, std::string_view block,
                                     const std::shared_ptr<const T>& source_block);
  template <class T>
  Result<void, OperationError> admit_install(const BlockSlot<T>& slot, BlockSet bit, std::string_view block) const;
  template <class T>
  Result<const T*, OperationError> view(const BlockSlot<T>& slot, std::string_view block,
                                        const std::shared_ptr<const T>& source_block) const;
  Result<DerivedState, OperationError> effect_preamble(DerivedState states, DerivedState allowed,
                                                       std::string_view action) const;
  Result<void, OperationError> remap_coordinates(const Topology& result, std::optional<CoordinateBlock>& out) const;
  Result<void, OperationError> remap_properties(const Topology& result, PropertiesBlock& out) const;
  Result<void, OperationError> clear_computed_cip_state();

  const MoleculeOpSpec* spec_;
  Molecule source_;
  BlockSlot<Topology> topology_;
  BlockSlot<CoordinateBlock> coordinates_;
  BlockSlot<PropertiesBlock> properties_;
  BlockSlot<DerivedCache> derived_;
  std::optional<IndexRemap> mapping_;
  DerivedState updated_{};
  DerivedState cleared_{};
  DerivedState preserved_{};
  std::optional<TopologyEditKind> topology_edit_;
  BlockSet remapped_{};
  bool row_origins_checked_ = false;  // set only by the multiple-output runtime
  bool cip_transition_applied_ = false;
  Molecule* in_place_target_ = nullptr;
  std::shared_ptr<const SealToken> seal_;
};

/// The blocks of a sealed context, for an operation whose result is a record holding a molecule:
/// the record is assembled first, then the pending molecule is finalised against the context that
/// sealed it. Released unfinalised, it simply drops its blocks.
class PendingMolecule {
 public:
  [[nodiscard]] const MoleculeOpSpec& spec() const noexcept { return *spec_; }

 private:
  friend Result<PendingMolecule, OperationError> seal_pending_molecule(OpContext& ctx);
  friend Result<Molecule, OperationError> finalize_pending_molecule(std::unique_ptr<OpContext>& slot,
                                                                    PendingMolecule pending);
  explicit PendingMolecule(const MoleculeOpSpec& spec) noexcept : spec_(&spec) {}

  const MoleculeOpSpec* spec_;
  BlockSlot<Topology> topology_;
  BlockSlot<CoordinateBlock> coordinates_;
  BlockSlot<PropertiesBlock> properties_;
  BlockSlot<DerivedCache> derived_;
  std::shared_ptr<const SealToken> token_;
};

/// Moves the context's four slots, as they are, into a pending molecule and seals the context.
/// Refuses a sealed context ("transaction already sealed as pending molecule") and a context with a
/// block still checked out (`IncompleteCommit` naming the first such block, in block order); a
/// refusal leaves the context as it was.
[[nodiscard]] Result<PendingMolecule, OperationError> seal_pending_molecule(OpContext& ctx);

/// Takes the context out of `slot`, puts the pending molecule's slots back and finishes it. Fails
/// with `IncompleteCommit` "pending molecule already finalized" when the slot is empty, and "foreign
/// pending molecule" when another context sealed it (that context is released).
[[nodiscard]] Result<Molecule, OperationError> finalize_pending_molecule(std::unique_ptr<OpContext>& slot,
                                                                         PendingMolecule pending);

/// Checks the recorded evidence and mapping against the declaration: the evidence matches the
/// declared edit kind, an undeclared edit left the rows in place, and the mapping meets the declared
/// requirement (fits both topologies; identity where required).
[[nodiscard]] Result<void, OperationError> check_topology_edit_evidence(const MoleculeOpSpec& spec,
                                                                        const Topology& source, const Topology& result,
                                                                        std::optional<TopologyEditKind> evidence,
                                                                        const std::optional<IndexRemap>& mapping,
                                                                        bool row_origins_checked);

/// Runs `PropertyStore::clear_computed` on every atom's store (row order), every bond's store, then
/// the molecule's; the first failure is `AtomProperty`, `BondProperty` or `InvalidProperty`.
[[nodiscard]] Result<void, OperationError> clear_computed_properties(Topology& topology, PropertiesBlock& properties);

/// The value form of an operation: snapshots the receiver, runs `body(OpContext&)` under `spec` and
/// builds the result. The receiver is never changed.
template <class Body>
[[nodiscard]] Result<Molecule, OperationError> run_operation(const Molecule& receiver, const MoleculeOpSpec& spec,
                                                             Body&& body) {
  QM_TRY(Molecule source, read_descriptor_query_cache(receiver, keeps_descriptor_cache(spec), spec.method));
  OpContext ctx(spec, std::move(source));
  QM_TRY_VOID(body(ctx));
  return std::move(ctx).finish();
}

/// The in-place form: the same steps under the same declaration, then the receiver's value is
/// replaced by the result. On any failure the receiver is left exactly as it was.
template <class Body>
[[nodiscard]] Result<void, OperationError> run_operation_in_place(Molecule& receiver, const MoleculeOpSpec& spec,
                                                                  Body&& body) {
  QM_TRY(Molecule source, read_descriptor_query_cache(receiver, keeps_descriptor_cache(spec), spec.method));
  OpContext ctx(spec, std::move(source));
  ctx.set_in_place_target(&receiver);
  if (auto r = body(ctx); !r) {
    ctx.discard_working_state();
    return fail(std::move(r).error());
  }
  Molecule* target = ctx.take_in_place_target();
  if (target == nullptr)
    return fail(OperationError::IncompleteCommit{.operation = spec.method, .block = "in_place_target"});
  QM_TRY(Molecule result, std::move(ctx).finish());
  *target = std::move(result);
  return {};
}

}  // namespace quillmere::facade
