// The working records of canonical ranking: one RankAtom per atom and one BondHolder per (atom,
// in-play bond), kept in flat arrays that a thread reuses from call to call, never one per atom.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core::detail {

inline constexpr std::uint32_t k_no_atom = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::int32_t k_max_class = std::numeric_limits<std::int32_t>::max();

/// -1, 0 or 1 as a is less than, equal to or greater than b.
template <class T>
[[nodiscard]] constexpr int three_way(T a, T b) noexcept {
  return (a > b) - (a < b);
}

/// Stereo reference atoms of a cis/trans or atropisomer bond: slots 0 and 1 on the begin side, 2 and
/// 3 on the end side; k_no_atom when absent.
using ControllingAtoms = std::array<std::uint32_t, 4>;
inline constexpr ControllingAtoms k_no_controlling{k_no_atom, k_no_atom, k_no_atom, k_no_atom};

/// One bond as seen from one of its atoms. What belongs to the bond rather than to the side it is
/// seen from (reference atoms, label) is kept once per bond in `RankRecords`: there are two holders
/// per bond, and they are the largest rows of a ranking (16 bytes each).
struct BondHolder {
  std::uint32_t neighbour_class = 0;  // a class index, never negative; refreshed before every comparison that reads it
  std::uint32_t neighbour = 0;
  std::uint32_t bond = 0;
  std::uint8_t bond_type = 0;    // the order's code; 12 for a flagged single, double or aromatic bond
  std::uint8_t bond_stereo = 0;  // the BondStereo code when chirality is included, else 0
  // For a dative bond (or one marked an arrow in `RankView::bond_marks`), 1 on its donor's side and
  // 2 on its acceptor's, else 0: the arrow is part of the graph, and without it a donor and an
  // acceptor alike in all else would tie and be split by input order; a donor's side alike to a
  // plain bond's left a donor between two acceptors unable to say which one it gives to.
  std::uint8_t arrow_in = 0;
  // For a bond marked a hydrogen bond, 1 on its begin atom's side and 2 on its end's, else 0: the CX
  // field names the bond from its begin atom, so both the bond and its begin must rank apart.
  std::uint8_t hydrogen_bond = 0;
};
static_assert(sizeof(BondHolder) == 16);

/// One atom's ranking record (56 bytes: the 64-bit fields first, so that none needs padding).
struct RankAtom {
  const model::Atom* atom = nullptr;
  std::uint64_t atom_map = 0;         // the map number plus one; 0 for none, so that a map number 0 is told apart
  std::uint32_t total_hydrogens = 0;  // at most 255 explicit, plus the implicit ones and the masked-off neighbours
  std::uint32_t stereo_group = 0;     // 1-based number of the atom's enhanced stereo group; 0 for none
  std::uint32_t first = 0;            // offset of this atom's neighbours and holders in the flat arrays
  std::uint32_t degree = 0;           // in-play bonds
  std::int32_t class_index = 0;
  std::uint32_t written_key = 0;  // the caller's key of the data written beside the atom; 0 for none
  // The symmetry pass's breadth-first level and revisit counts, as their order within the atom's
  // class: atoms of one class with equal counts share a key, and keys rise with the counts. The
  // pass compares atoms of one class only, so the key decides as the counts would.
  std::uint32_t symmetry_key = 0;
  std::uint16_t isotope = 0;
  std::uint8_t chiral_tag = 0;
  std::uint8_t stereo_group_kind = 0;
  std::uint8_t atomic_number = 0;
  std::int8_t formal_charge = 0;
  bool in_play = false;
  bool in_ring = false;
  bool ring_stereo_neighbor = false;
  bool ring_stereo_atom = false;
  // At most four holders, each one that `packed_holder` orders: they compare as the atom's two
  // words in `RankRecords::holder_words`.
  bool holders_packed = false;
};
static_assert(sizeof(void*) != 8 || sizeof(RankAtom) == 56);

/// Every record of one ranking call.
struct RankRecords {
  std::vector<RankAtom> atoms;
  std::vector<std::uint32_t> neighbors;  // per atom, in the order its bonds were visited
  std::vector<BondHolder> holders;       // per atom, same ranges; re-sorted as classes change
  // Whether `holders` is written. A whole graph without labels leaves it for the first reader (see
  // build_deferred_holders): a plain graph's sorts read only the words and slot keys, so most
  // rankings never read a holder.
  bool holders_built = false;
  // Per atom marked `holders_packed`, its holders in their current order as `packed_holder`
  // numbers, two to a word, the first highest (unused places 0): two such atoms of one degree
  // compare by their words as their holders compare in turn. Written whenever the holders are
  // sorted; zero for any other atom.
  std::vector<std::array<std::uint64_t, 2>> holder_words;
  // Per holder place, the holder placed there as the records are built, before any sort:
  // `packed_holder` of it with neighbour class 0 (high half) and its neighbour (low half); read
  // only for atoms marked `holders_packed`. From them and the current classes a plain graph's words
  // are made without sorting the holders.
  std::vector<std::uint64_t> slot_keys;
  // Per atom, its own fields that the invariant comparison reads in turn, from map number to chiral
  // presence, packed high to low into one number, so a comparison of two atoms of one class (equal
  // in all of them past the first pass) is one test. Only without labels, which skip these fields,
  // and only where every atom's values fit their widths; otherwise empty, and the fields are
  // compared one by one.
  std::vector<std::uint64_t> atom_keys;
  // What the keyed first sort asks of the whole graph, found as the records are built: every atom
  // is in play with its holders packed; some atom has a chiral tag, a ring-stereo code or (set by
  // assign_stereo_groups) a stereo group.
  bool every_atom_packed = false;
  bool any_chiral_tag = false;
  bool any_ring_stereo_neighbor = false;
  bool any_stereo_group = false;
  std::vector<ControllingAtoms> controlling;                 // per bond row; empty when no holder has reference atoms
  std::optional<std::span<const std::string>> bond_symbols;  // per bond row, when bonds are labelled
  std::optional<std::span<const std::string>> atom_symbols;  // per atom row, when atoms are labelled

  /// Whether the atom is compared by its label: labels were given and the atom is in play.
  [[nodiscard]] bool has_symbol(std::uint32_t a) const noexcept { return atom_symbols && atoms[a].in_play; }
  [[nodiscard]] std::string_view symbol(std::uint32_t a) const noexcept { return (*atom_symbols)[a]; }

  [[nodiscard]] const ControllingAtoms& controlling_of(const BondHolder& h) const noexcept {
    return controlling.empty() ? k_no_controlling : controlling[h.bond];
  }

  [[nodiscard]] std::span<const std::uint32_t> neighbors_of(std::uint32_t a) const noexcept {
    return {neighbors.data() + atoms[a].first, atoms[a].degree};
  }
  [[nodiscard]] std::span<BondHolder> holders_of(std::uint32_t a) noexcept {
    return {holders.data() + atoms[a].first, atoms[a].degree};
  }
  [[nodiscard]] std::span<const BondHolder> holders_of(std::uint32_t a) const noexcept {
    return {holders.data() + atoms[a].first, atoms[a].degree};
  }
};

/// The ring counts of a view that was given only which atoms are on a ring: found into `counts`
/// the first time a step reads them.
struct DeferredRingCounts {
  const model::Topology& topology;
  std::vector<std::uint32_t>& counts;
  bool found = false;
};

/// What the records are built from: the graph, how many rings hold each atom and its implicit
/// hydrogen row. Of the rings the ranking reads only those counts: whether an atom is in a ring, and
/// in the ring-symmetry gate whether a tied ring atom is in more than one.
struct RankView {
  const model::Topology& topology;
  std::span<const std::uint32_t> ring_counts;  // one per atom; unread where `deferred_counts` is set
  std::span<const std::int32_t> implicit_hydrogens;
  std::span<const std::uint32_t> written_keys{};  // one per atom, or empty
  std::span<const RankBondMark> bond_marks{};     // one per bond, or empty (see `rank_graph_atoms`)
  // Where set, the counts wait until a step reads more than whether an atom is on a ring, which
  // `on_ring` says (one flag per atom): most rankings never do.
  DeferredRingCounts* deferred_counts = nullptr;
  std::span<const std::uint8_t> on_ring{};
};

/// Whether a ring holds the atom.
[[nodiscard]] inline bool atom_on_ring(const RankView& view, std::uint32_t a) noexcept {
  if (view.deferred_counts != nullptr) return a < view.on_ring.size() && view.on_ring[a] != 0;
  return a < view.ring_counts.size() && view.ring_counts[a] != 0;
}

/// How many rings hold each atom, found now where they were deferred.
[[nodiscard]] std::span<const std::uint32_t> ring_counts_of(const RankView& view);

/// Builds and sorts the records of the masked part of the graph into `rec`, whose lists are reused
/// (whatever they held is replaced). The masks have one entry per atom and per bond, or are both
/// empty for the whole graph, and the symbol lists (when given) one per atom and per bond: callers
/// check that.
[[nodiscard]] Result<void, CanonicalRankError> build_rank_atoms(
    RankRecords& rec, const RankView& view, std::span<const std::uint8_t> atom_mask,
    std::span<const std::uint8_t> bond_mask, const RankOptions& options,
    std::optional<std::span<const std::string>> atom_symbols, std::optional<std::span<const std::string>> bond_symbols);

/// Writes the holders that build_rank_atoms left for their first reader, as it would have written
/// them: each atom's in the order of its packed numbers as built, or sorted for class 0. Does nothing
/// where they are written.
void build_deferred_holders(RankRecords& rec, const RankView& view, const RankOptions& options);
/// Numbers the topology's stereo groups 1, 2, ... in stored order and marks their atoms; an atom in
/// several groups keeps the last.
void assign_stereo_groups(RankRecords& records, std::span<const model::StereoGroup> groups);

/// Refines the records' classes into ranks (the final class index of every atom). Writes class
/// indices, neighbour classes, holder order and the symmetry counts of the records. The ranks are
/// written into `storage`, whose capacity is kept.
[[nodiscard]] AtomRanks refine_rank_partitions(const RankView& view, RankRecords& records, const RankOptions& options,
                                               AtomRanks storage = {});

/// The arrow and hydrogen-bond marks as one number, compared after everything else.
[[nodiscard]] constexpr std::uint32_t last_bond_key(const BondHolder& h) noexcept {
  return (std::uint32_t{h.arrow_in} << 8) | h.hydrogen_bond;
}

/// The bond comparison past the fields `compare_bond_holders` reads inline: the labels first when
/// bonds are labelled, else the stereo codes and the marks of holders equal in those fields.
[[nodiscard]] int compare_bond_holders_rest(const BondHolder& x, const BondHolder& y,
                                            const RankRecords& records) noexcept;

/// -1, 0 or 1 as x orders before, with or after y, with the current class indices of `records`.
/// Inline, as holders are compared in every atom comparison and every holder sort: without labels,
/// bond type, bond stereo and neighbour class decide as one number, in that order.
[[nodiscard]] inline int compare_bond_holders(const BondHolder& x, const BondHolder& y,
                                              const RankRecords& records) noexcept {
  if (!records.bond_symbols) [[likely]] {
    const auto key = [](const BondHolder& h) {
      return (std::uint64_t{h.bond_type} << 40) | (std::uint64_t{h.bond_stereo} << 32) | h.neighbour_class;
    };
    if (const int c = three_way(key(x), key(y))) return c;
    if (x.bond_stereo < 4) return three_way(last_bond_key(x), last_bond_key(y));
  }
  return compare_bond_holders_rest(x, y, records);
}

/// One holder as a 32-bit number that orders as `compare_bond_holders` does, for a holder without
/// labels whose stereo code is below 4 (so that the stereo codes are not read): the bond type, the
/// bond stereo, the neighbour class (below 2^21), then the arrow and hydrogen-bond marks.
[[nodiscard]] constexpr std::uint64_t packed_holder(const BondHolder& h) noexcept {
  return (std::uint64_t{h.bond_type} << 27) | (std::uint64_t{h.bond_stereo} << 25) |
         (std::uint64_t{h.neighbour_class} << 4) | (std::uint64_t{h.arrow_in} << 2) | h.hydrogen_bond;
}

/// Whether a graph's holders may pack: no labels, and every class index fits its 21 bits.
[[nodiscard]] inline bool holders_may_pack(const RankRecords& records) noexcept {
  return !records.bond_symbols && records.atoms.size() < (std::size_t{1} << 21);
}

/// Sorts the atom's holders, largest first, stably, for the classes they hold, and writes their
/// words where they pack.
void resort_holders(RankRecords& records, std::uint32_t atom);

/// Refreshes the neighbour classes of the atom's holders and sorts them, largest first, stably.
/// Inline, as every comparison of a run's atoms asks for it once; the sort is out of line.
inline void update_neighbor_classes(RankRecords& records, std::uint32_t atom) {
  // The holders were left sorted for the classes they hold. Where none of those changed and no
  // holder compares by a stereo code (which reads the classes of atoms further away), the stable
  // sort would move nothing, and unchanged holders keep their words.
  bool resort = false;
  for (BondHolder& h : records.holders_of(atom)) {
    const auto c = static_cast<std::uint32_t>(records.atoms[h.neighbour].class_index);
    resort |= (c != h.neighbour_class) | (h.bond_stereo >= 4);
    h.neighbour_class = c;
  }
  if (resort) resort_holders(records, atom);
}

/// Sorts the holders largest first, stably, without touching their neighbour classes.
void sort_holders_descending(std::span<BondHolder> holders, const RankRecords& records);

}  // namespace quillmere::core::detail
