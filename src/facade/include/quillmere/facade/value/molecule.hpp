// Molecule: the value every facade operation reads and returns. Four immutable shared state blocks
// and a per-value descriptor query cache under a poison-aware lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/derived_cache.hpp"
#include "quillmere/model/box.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/sdf_data.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/sdf_property_list_target.hpp"

namespace quillmere::facade {

using model::CoordinateBlock;
using model::PropertyStore;
using model::PropertyValue;
using model::SdfDataField;
using model::SdfPropertyList;
using model::Topology;
using types::PropertyText;
using types::SdfPropertyListTarget;

/// A molecule's SD data fields and per-row SD lists.
struct SdfLists {
  std::vector<SdfDataField> data_fields;
  std::vector<SdfPropertyList> property_lists;

  friend bool operator==(const SdfLists&, const SdfLists&) = default;
};

/// Holds `SdfLists` out of the properties block: one null pointer while both lists are empty, as they
/// are for every molecule not read from SD input. Compares by the lists, so an empty holder equals one
/// holding two empty lists.
class SdfListsBox {
 public:
  [[nodiscard]] const SdfLists& get() const noexcept { return box_ ? *box_ : k_empty; }
  /// The lists to change in place, made now when there are none.
  [[nodiscard]] SdfLists& edit() {
    if (!box_) box_ = SdfLists{};
    return *box_;
  }
  /// Gives the block back when both lists are empty.
  void shrink() noexcept {
    if (box_ && box_->data_fields.empty() && box_->property_lists.empty()) box_.reset();
  }

  friend bool operator==(const SdfListsBox& a, const SdfListsBox& b) { return a.get() == b.get(); }

 private:
  static const SdfLists k_empty;
  model::Box<SdfLists> box_{};
};

inline const SdfLists SdfListsBox::k_empty{};

/// The molecule-level properties: name, property store, SD data and per-row SD lists.
struct PropertiesBlock {
  std::optional<std::string> name{};
  PropertyStore props{};
  SdfListsBox sdf_lists{};

  [[nodiscard]] const std::vector<SdfDataField>& sdf_data_fields() const noexcept {
    return sdf_lists.get().data_fields;
  }
  [[nodiscard]] const std::vector<SdfPropertyList>& sdf_property_lists() const noexcept {
    return sdf_lists.get().property_lists;
  }
  [[nodiscard]] std::vector<SdfDataField>& mutable_sdf_data_fields() { return sdf_lists.edit().data_fields; }
  [[nodiscard]] std::vector<SdfPropertyList>& mutable_sdf_property_lists() { return sdf_lists.edit().property_lists; }
  // Setting empty lists on a block without any allocates nothing.
  void set_sdf_data_fields(std::vector<SdfDataField> fields) {
    if (fields.empty() && sdf_data_fields().empty()) return;
    sdf_lists.edit().data_fields = std::move(fields);
    sdf_lists.shrink();
  }
  void set_sdf_property_lists(std::vector<SdfPropertyList> lists) {
    if (lists.empty() && sdf_property_lists().empty()) return;
    sdf_lists.edit().property_lists = std::move(lists);
    sdf_lists.shrink();
  }

  [[nodiscard]] PropertiesBlock clone() const { return *this; }

  /// Stores "_CIPComputed" as a plain property.
  [[nodiscard]] Result<void, errors::MoleculePropertyError> set_cip_evidence(const PropertyValue& value);
  /// Lists "_CIPComputed" as computed, then stores it; nothing is stored when the listing fails.
  [[nodiscard]] Result<void, errors::MoleculePropertyError> set_computed_cip_evidence(const PropertyValue& value);

  /// Field by field; property values compare as values (doubles by bit pattern) and the store by its
  /// entries in insertion order.
  friend bool operator==(const PropertiesBlock&, const PropertiesBlock&) = default;
};

/// Memoised descriptor results of one molecule value. Which entry a descriptor reads and fills is the
/// descriptors' business; this record only fixes the entries and that an empty cache has none.
struct DescriptorQueryCache {
  std::optional<double> tpsa_total;          // include_sulfur_phosphorus false
  std::optional<double> tpsa_total_with_sp;  // include_sulfur_phosphorus true
  std::optional<double> labute_asa_total;    // include_hydrogens false
  std::optional<double> labute_hydrogen_term;
  std::optional<double> labute_asa_total_with_hs;  // include_hydrogens true
  std::optional<double> labute_hydrogen_term_with_hs;
  std::optional<double> crippen_logp_total;  // include_hydrogens false
  std::optional<double> crippen_mr_total;
  std::optional<double> crippen_logp_total_with_hs;  // include_hydrogens true
  std::optional<double> crippen_mr_total_with_hs;
  std::optional<std::vector<double>> tpsa_contributions;
  std::optional<std::vector<double>> tpsa_contributions_with_sp;
  std::optional<std::vector<double>> labute_contributions;
  std::optional<std::vector<double>> labute_contributions_with_hs;
  std::optional<std::vector<double>> crippen_logp_contributions;
  std::optional<std::vector<double>> crippen_mr_contributions;
  std::optional<std::vector<double>> chi_delta;
  std::optional<std::vector<double>> chi_valence_delta;

  [[nodiscard]] DescriptorQueryCache clone() const { return *this; }
  [[nodiscard]] bool empty() const noexcept;
  friend bool operator==(const DescriptorQueryCache&, const DescriptorQueryCache&) = default;
};

/// The four state blocks, each behind its own shared handle so that a result shares every block it
/// did not write. Blocks are never changed once shared.
struct MoleculeBlocks {
  std::shared_ptr<const Topology> topology;
  std::shared_ptr<const CoordinateBlock> coordinates;
  std::shared_ptr<const PropertiesBlock> properties;
  std::shared_ptr<const DerivedCache> derived_cache;
};

/// The detached form of a molecule before it becomes a `Molecule`; it holds no derived state.
struct MoleculeRecord {
  Topology topology;
  CoordinateBlock coordinates;
  PropertiesBlock properties;
};

namespace detail {
// The lock and what it guards live on the heap so that a Molecule stays movable.
struct DescriptorCacheCell {
  std::mutex mutex;
  bool poisoned = false;  // a holder failed while holding the lock
  DescriptorQueryCache cache;
};

// A molecule's cell, made when first asked for: most molecules never compute a descriptor, and an
// empty cell with its lock is larger than a small molecule's atom rows.
//
// The word's low bit (a cell is aligned to more than two bytes) carries one flag of the holder, set
// with it: the molecule's poisoned mark, which in a word of its own would put every Python molecule
// in the next size class. A move hands the cell over and leaves the flag with both, as a copied
// member would.
class LazyDescriptorCacheCell {
 public:
  LazyDescriptorCacheCell() noexcept = default;
  explicit LazyDescriptorCacheCell(bool flag) noexcept : word_(flag ? k_flag : 0) {}
  LazyDescriptorCacheCell(LazyDescriptorCacheCell&& o) noexcept : word_(o.word_.fetch_and(k_flag)) {}
  LazyDescriptorCacheCell& operator=(LazyDescriptorCacheCell&& o) noexcept {
    if (this != &o) delete cell_of(word_.exchange(o.word_.fetch_and(k_flag)));
    return *this;
  }
  ~LazyDescriptorCacheCell() { delete cell_of(word_.load()); }

  /// The cell, made now when there is none; threads asking at once all get the same one.
  [[nodiscard]] DescriptorCacheCell& get() const;
  /// The cell when one was made, else nullptr (an empty, unpoisoned cache).
  [[nodiscard]] DescriptorCacheCell* find() const noexcept { return cell_of(word_.load(std::memory_order_acquire)); }
  [[nodiscard]] bool flag() const noexcept { return (word_.load(std::memory_order_relaxed) & k_flag) != 0; }

 private:
  static constexpr std::uintptr_t k_flag = 1;
  static DescriptorCacheCell* cell_of(std::uintptr_t word) noexcept {
    return reinterpret_cast<DescriptorCacheCell*>(word & ~k_flag);
  }

  mutable std::atomic<std::uintptr_t> word_{0};
};
}  // namespace detail

/// Exclusive access to a molecule's descriptor cache. A holder that leaves by an exception (or calls
/// `poison`) poisons the lock: the cache may be half filled, so no later operation trusts it.
class DescriptorCacheGuard {
 public:
  DescriptorCacheGuard(DescriptorCacheGuard&&) noexcept = default;
  DescriptorCacheGuard& operator=(DescriptorCacheGuard&&) = delete;
  ~DescriptorCacheGuard();

  [[nodiscard]] DescriptorQueryCache& cache() noexcept { return cell_->cache; }
  /// Marks the lock poisoned, for a holder that detects it left the cache inconsistent.
  void poison() noexcept { cell_->poisoned = true; }

 private:
  friend class Molecule;
  explicit DescriptorCacheGuard(detail::DescriptorCacheCell& cell);
  detail::DescriptorCacheCell* cell_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_on_entry_;
};

/// A cheap, thread-safe molecule handle. Copies share the four blocks (one reference each) and copy
/// the descriptor cache; a changed molecule is always a new value. A moved-from Molecule may only be
/// assigned to or destroyed.
class Molecule {
 public:
  /// Validates the parts (`validate_state_parts`) and wraps them with an empty derived cache and an
  /// empty descriptor cache. An unset source coordinate dimension is first filled: 3D when there is a
  /// 3D conformer, else 2D when there is a 2D one.
  [[nodiscard]] static Result<Molecule, errors::OperationError> from_parts(Topology topology,
                                                                           CoordinateBlock coordinates,
                                                                           PropertiesBlock properties);
  [[nodiscard]] static Result<Molecule, errors::OperationError> from_record(MoleculeRecord record);
  /// What a read produced, whichever reader or converter made it: the parts as `from_parts` takes
  /// them (name, properties and SD lists from the record), and what the read's perception found as
  /// the derived cache, the valence rows (bit 4) and initialised ring information (bit 1), checked
  /// against the topology. A record whose read ran no perception gives an empty derived cache. The
  /// record's parts are moved once, into the molecule; what is left of it is for the caller to drop.
  [[nodiscard]] static Result<Molecule, errors::OperationError> from_read(core::ReadRecord&& record);
  /// `from_read` of a reader that holds the parts apart rather than in a `core::ReadRecord`: the
  /// same checks and blocks, the parts taken by reference and moved once, into the molecule.
  [[nodiscard]] static Result<Molecule, errors::OperationError> from_read_parts(Topology&& topology,
                                                                                CoordinateBlock&& coordinates,
                                                                                PropertiesBlock&& properties,
                                                                                core::ReadDerived&& derived);
  /// Wraps four existing blocks after `validate_state_parts` and `validate_derived_cache`; the value
  /// gets an empty descriptor cache. Ring information whose member rows were sized for another atom
  /// or bond count (hydrogens appended, say) is given one row per atom and bond of this topology.
  /// Every block handle must be non-null.
  [[nodiscard]] static Result<Molecule, errors::OperationError> from_state_blocks(
      std::shared_ptr<const Topology> topology, std::shared_ptr<const CoordinateBlock> coordinates,
      std::shared_ptr<const PropertiesBlock> properties, std::shared_ptr<const DerivedCache> derived_cache);
  /// Blocks made for this molecule alone (an archive's decoded state), checked as `from_state_blocks`
  /// checks its four but the derived cache first (`validate_derived_cache`, then
  /// `validate_state_parts`); ring rows are fitted the same way. The topology, properties and
  /// derived cache share one allocation, as a read's do. The blocks are taken by reference and moved
  /// once, into that allocation, and only when the checks pass.
  [[nodiscard]] static Result<Molecule, errors::OperationError> from_decoded_blocks(Topology&& topology,
                                                                                    CoordinateBlock&& coordinates,
                                                                                    PropertiesBlock&& properties,
                                                                                    DerivedCache&& derived_cache);

  /// The copy for handing out (`clone_handle`).
  Molecule(const Molecule& other) : Molecule(other.clone_handle()) {}
  Molecule& operator=(const Molecule& other) {
    if (this != &other) *this = other.clone_handle();
    return *this;
  }
  Molecule(Molecule&&) noexcept = default;
  Molecule& operator=(Molecule&&) noexcept = default;
  ~Molecule() = default;

  /// Shares the state, copies the descriptor cache while holding its lock, and marks the copy
  /// poisoned when the source's lock is poisoned or the source is marked. Never fails.
  [[nodiscard]] Molecule clone_handle() const;

  [[nodiscard]] const Topology& topology() const noexcept { return *state_->topology; }
  [[nodiscard]] const CoordinateBlock& coordinates() const noexcept { return *state_->coordinates; }
  [[nodiscard]] const PropertiesBlock& properties() const noexcept { return *state_->properties; }
  [[nodiscard]] const DerivedCache& derived_cache() const noexcept { return *state_->derived_cache; }
  [[nodiscard]] const MoleculeBlocks& blocks() const noexcept { return *state_; }

  /// Set when this value was copied from one whose cache lock was poisoned.
  [[nodiscard]] bool cache_poisoned() const noexcept { return cache_.flag(); }
  /// Takes the descriptor cache lock, waiting for another holder. Nothing when the value is marked
  /// poisoned or the lock is poisoned.
  [[nodiscard]] std::optional<DescriptorCacheGuard> lock_descriptor_cache() const;

 private:
  friend class OpContext;
  friend Result<Molecule, errors::OperationError> read_descriptor_query_cache(const Molecule&, bool, std::string_view);
  // Moves the descriptor cache of `source` into this value; neither may be seen by another thread
  // yet (an operation's snapshot and its result).
  void take_unshared_cache(Molecule& source);
  Molecule(std::shared_ptr<const MoleculeBlocks> state, DescriptorQueryCache cache, bool poisoned);
  // A new value: an empty descriptor cache, not poisoned (what the constructor above makes of an
  // empty cache and no mark, without making and testing one).
  explicit Molecule(std::shared_ptr<const MoleculeBlocks> state) noexcept;
  // The one construction of a molecule from detached parts; `from_parts` and `from_read` call it. A
  // read's blocks share one allocation (`one_allocation`): a held molecule pays one block header and
  // one count for its topology, properties and derived cache.
  static Result<Molecule, errors::OperationError> assemble(Topology topology, CoordinateBlock coordinates,
                                                           PropertiesBlock properties, core::ReadDerived derived,
                                                           bool one_allocation);
  // Its body, on parts the caller holds (`assemble`'s own, or the reader's for `from_read_parts`).
  static Result<Molecule, errors::OperationError> assemble_from(Topology& topology, CoordinateBlock& coordinates,
                                                                PropertiesBlock& properties, core::ReadDerived& derived,
                                                                bool one_allocation);

  std::shared_ptr<const MoleculeBlocks> state_;
  detail::LazyDescriptorCacheCell cache_;  // its flag is the poisoned mark
};

/// The operation's private snapshot of `molecule`: shares the state, copies the descriptor cache when
/// `keep_cache` is set (else an empty one). A marked or poisoned value fails with `OperationContract`
/// {method, "descriptor_query_cache", "descriptor query cache is poisoned", 0, 1}.
[[nodiscard]] Result<Molecule, errors::OperationError> read_descriptor_query_cache(const Molecule& molecule,
                                                                                   bool keep_cache,
                                                                                   std::string_view method);

/// Checks what every Molecule promises, first failure only: the topology validates, every 2D and
/// then every 3D conformer has one row per atom, a kept source conformer order matches the conformer
/// counts, and every SD property list has one value per atom or bond row.
[[nodiscard]] Result<void, errors::OperationError> validate_state_parts(const Topology& topology,
                                                                        const CoordinateBlock& coordinates,
                                                                        std::span<const SdfPropertyList> lists);

/// The first SD property list, in stored order, whose value count differs from its row count.
[[nodiscard]] Result<void, errors::OperationError> check_property_list_rows(std::span<const SdfPropertyList> lists,
                                                                            std::uint64_t atom_count,
                                                                            std::uint64_t bond_count);

/// Parts of a molecule state lent by their owner (a tautomer callback sees these), valid while the
/// owner keeps them.
struct BorrowedMoleculeParts {
  const Topology* topology = nullptr;
  const CoordinateBlock* coordinates = nullptr;
  const PropertiesBlock* properties = nullptr;
  const ValenceAssignment* valence = nullptr;  // optional
  const RingState* rings = nullptr;            // optional
};

/// A molecule state that is either owned (shared blocks) or borrowed.
using MoleculeView = std::variant<std::shared_ptr<const MoleculeBlocks>, BorrowedMoleculeParts>;

/// An owned view of the same state: another reference to an owned state, or deep copies of borrowed
/// parts in one new state whose derived cache holds the lent valence rows and rings as valid.
[[nodiscard]] MoleculeView clone_view_state(const MoleculeView& view);

/// Fills an unset source coordinate dimension from the conformers present (3D wins).
void fill_source_coordinate_dim(CoordinateBlock& coordinates) noexcept;

/// A shared handle to `coordinates`. A block with no conformers, no source dimension and no source
/// order, as most molecules read from line notations have, is one empty block for the whole process
/// (held without a count, so copies of the handle touch no shared counter); any other is a block of
/// its own.
[[nodiscard]] std::shared_ptr<const CoordinateBlock> share_coordinates(CoordinateBlock coordinates);

}  // namespace quillmere::facade
