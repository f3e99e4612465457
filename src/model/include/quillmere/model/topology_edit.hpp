// Topology edits: the one path by which atoms and bonds leave a topology (and rows are appended),
// keeping stereo references, Mol-file endpoint lists, template orders and groups consistent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/pending_neighbors.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::model {

using errors::TopologyEditError;

/// The bond property holding a Mol-file endpoint list such as "(2 3 5)".
inline constexpr std::string_view k_mol_file_bond_end_points_key = model::keys::k_mol_file_bond_end_points;
inline constexpr std::string_view k_mol_file_bond_attach_key = model::keys::k_mol_file_bond_attach;

/// The state that appending a bond works on, for callers (builders, reaction products) that keep it
/// outside an editor. `adjacency` and the marks are optional.
struct BondAppendTarget {
  std::vector<Atom>* atoms;
  std::vector<Bond>* bonds;
  PendingNeighbors* pending;
  const Adjacency* adjacency = nullptr;
  const std::vector<std::uint8_t>* removed_atoms = nullptr;  // with `removed_bonds`: bonds at marked atoms are marked
  std::vector<std::uint8_t>* removed_bonds = nullptr;
};

/// Appends a plain bond of `order` (aromatic exactly when the order is `Aromatic`, which also makes
/// both atoms aromatic), records it in both pending lists, resets both atoms' source valence facts
/// and marks it removed when an endpoint is marked. Returns the new bond count. Fails with
/// `AtomOutOfRange`, `InvalidResult`/`SelfLoopBond`, `InvalidSource`/`AdjacencyMismatch` (pending
/// lists out of step with the atoms) or `DuplicateBond` (either direction), changing nothing.
[[nodiscard]] Result<std::uint64_t, TopologyEditError> add_bond(BondAppendTarget target, AtomId begin, AtomId end,
                                                                BondOrder order);
/// Appends `bond` with its id set to the next row, every other field kept, after the same checks;
/// atoms, valence facts and marks are not touched. On failure the bond is dropped.
[[nodiscard]] Result<std::uint64_t, TopologyEditError> insert_bond(BondAppendTarget target, Bond bond);

/// Looks up a bond list entry by number for immediate removal; how a property value becomes a number
/// is the caller's choice.
using GroupNumberReader = std::function<Result<std::uint32_t, TopologyEditError>(const PropertyValue&)>;

/// What the immediate form of bond removal is given: lists of bond ids to keep in step, a callback
/// told of every removed bond, and the reader of substance groups' "index" and "PARENT" numbers.
struct ImmediateBondRemoval {
  std::map<std::uint64_t, std::vector<BondId>>* bookkeeping;
  std::function<void(BondId)> on_removed;
  GroupNumberReader read_number;
};

/// An edited topology and how its rows map to the editor's.
struct TopologyEditResult {
  Topology topology;
  IndexRemap remap;
};

class TopologyEditor;
/// Builds the edited topology: marked rows (and bonds at marked atoms) go, kept rows keep their order
/// and are renumbered; endpoint lists, stereo references, template attachment orders, substance
/// groups and stereo groups follow; computed properties are cleared on every row when anything was
/// removed. Appended rows are unmapped in the new-to-old tables.
[[nodiscard]] Result<TopologyEditResult, TopologyEditError> apply_topology_edit(TopologyEditor editor);

/// An edit in progress on a topology: rows are marked for removal (and may be appended), and
/// `apply_topology_edit` then builds the new topology in one pass. The rows are held as parts, since
/// bonds appended since the last flush are not yet in the adjacency.
class TopologyEditor {
 public:
  explicit TopologyEditor(Topology topology);

  /// Marks the atom and every bond at it; `AtomOutOfRange` for an index past the rows.
  [[nodiscard]] Result<void, TopologyEditError> remove_atom(std::uint64_t atom);
  /// Marks the first bond joining the two atoms, if any; `AtomOutOfRange` for either index.
  [[nodiscard]] Result<void, TopologyEditError> remove_bond_between(std::uint64_t a, std::uint64_t b);
  /// Removes the first bond joining the two atoms at once, renumbering later bonds and keeping
  /// stereo references, substance groups (and their "PARENT" descendants), stereo groups and the
  /// bookkeeping lists in step. Everything is checked before anything changes: a reader error or
  /// `SourceGroupParentCycle` leaves the editor and the bookkeeping as they were.
  [[nodiscard]] Result<void, TopologyEditError> remove_bond_between(std::uint64_t a, std::uint64_t b,
                                                                    ImmediateBondRemoval& context);

  /// Rebuilds the adjacency when bonds were appended since it was built, and empties the pending lists.
  void flush_pending_neighbors();

  /// The bond joining the two atoms (adjacency first, then the pending lists), or none;
  /// `AtomOutOfRange` for either index.
  [[nodiscard]] Result<std::optional<BondId>, TopologyEditError> bond_between(std::uint64_t a, std::uint64_t b) const;
  /// `add_bond` and `insert_bond` on the editor's own rows; the removal marks grow to the bond count.
  [[nodiscard]] Result<std::uint64_t, TopologyEditError> add_bond(std::uint64_t begin, std::uint64_t end,
                                                                  BondOrder order);
  [[nodiscard]] Result<std::uint64_t, TopologyEditError> insert_bond(Bond bond);
  /// Appends an atom row with the next id, an empty pending list and no removal mark.
  AtomId add_atom(AtomSpec spec);

  [[nodiscard]] const Topology::Parts& rows() const noexcept { return parts_; }
  [[nodiscard]] std::span<const std::uint8_t> removed_atoms() const noexcept { return removed_atoms_; }
  [[nodiscard]] std::span<const std::uint8_t> removed_bonds() const noexcept { return removed_bonds_; }
  [[nodiscard]] std::uint64_t initial_atom_count() const noexcept { return initial_atom_count_; }
  [[nodiscard]] std::uint64_t initial_bond_count() const noexcept { return initial_bond_count_; }

 private:
  friend Result<TopologyEditResult, TopologyEditError> apply_topology_edit(TopologyEditor editor);
  [[nodiscard]] std::optional<BondId> first_bond_between(AtomId a, AtomId b) const noexcept;

  Topology::Parts parts_;
  PendingNeighbors pending_;
  std::vector<std::uint8_t> removed_atoms_;
  std::vector<std::uint8_t> removed_bonds_;
  std::uint64_t initial_atom_count_ = 0;
  std::uint64_t initial_bond_count_ = 0;
};

/// Clears the stereo (Cis/Trans to None, reference atoms emptied) of every other bond that uses one
/// end of bond `n` as the reference atom on the far side of that bond.
void clear_stereo_references_to_bond(std::span<Bond> bonds, std::uint64_t n);

/// Rewrites the bond's Mol-file endpoint list `text` for the removal of atom `removed_atom`: the atom
/// leaves the list and later atom numbers move down; an emptied list removes the endpoint and attach
/// properties. A text without the surrounding parentheses is left alone.
[[nodiscard]] Result<void, TopologyEditError> fix_bond_end_points(Bond& bond, std::uint64_t removed_atom,
                                                                  std::string_view text);

/// Reads one number of an endpoint list: the longest decimal prefix after leading whitespace,
/// truncated towards zero, in 0..4294967295; anything after the prefix is ignored.
[[nodiscard]] Result<std::uint32_t, TopologyEditError> parse_end_point_token(std::string_view token, BondId bond,
                                                                             std::uint64_t token_index);

/// Copies the source bond's properties into the target: merged in the source's insertion order
/// (existing keys keep their place), or replacing the target's store.
void copy_bond_properties(Bond& target, const Bond& source, bool merge);

/// The bond's id, begin and end set, and its stereo atoms set to the pair or emptied.
[[nodiscard]] Bond with_endpoints(Bond bond, BondId id, AtomId begin, AtomId end,
                                  std::optional<std::pair<AtomId, AtomId>> stereo_atoms);

}  // namespace quillmere::model
