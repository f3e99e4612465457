// Ring state: which rings a molecule has, how they were found, and which atoms and bonds lie in them.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/core/rings/member_rows.hpp"
#include "quillmere/core/rings/ring_graph_view.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/box.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::model {
struct QueryGraph;  // quillmere/model/query.hpp
}

namespace quillmere::core {

using errors::RingError;

/// How a ring state's rings were found; the code is stored in archives.
enum class RingFindType : std::uint8_t { Unknown = 0, Approximate = 1, Sssr = 2, SymmetricSssr = 3 };

/// The ring state a perception stage hands on. Atom and bond indices are row positions; a ring
/// index is a position in `atom_rings()`/`bond_rings()`. Member rows list, ascending, the rings
/// holding an atom or bond (twice when the ring lists it twice).
///
/// A molecule holds its ring state for its whole life, so the two ring tables store 32-bit entries
/// and the member rows, an index of them, as few bytes as their counts allow (all rows read as
/// 64-bit indices). The three lie in one block, made once for each set of rings (a state without
/// rings has none); the ring families and fused-ring data, which few states get, live in another
/// out of the record. A table that would not fit 32 bits
/// is refused where it is built, with `Value` "ring table exceeds 32-bit indices".
class SourceRingInfo {
 public:
  /// An uninitialised state: find type Unknown, no rows, no count.
  SourceRingInfo() = default;
  /// A copy holds a block of its own.
  SourceRingInfo(const SourceRingInfo& other);
  SourceRingInfo& operator=(const SourceRingInfo& other) {
    if (this != &other) *this = SourceRingInfo(other);
    return *this;
  }
  /// A state moved out of keeps its flags and has no rings and no member rows.
  SourceRingInfo(SourceRingInfo&& other) noexcept
      : initialized_(other.initialized_),
        find_type_(other.find_type_),
        block_(std::move(other.block_)),
        members_(std::exchange(other.members_, MemberIndex())),
        atom_rings_(std::move(other.atom_rings_)),
        bond_rings_(std::move(other.bond_rings_)),
        extras_(std::move(other.extras_)) {}
  SourceRingInfo& operator=(SourceRingInfo&& other) noexcept {
    if (this != &other) {
      initialized_ = other.initialized_;
      find_type_ = other.find_type_;
      block_ = std::move(other.block_);
      members_ = std::exchange(other.members_, MemberIndex());
      atom_rings_ = std::move(other.atom_rings_);
      bond_rings_ = std::move(other.bond_rings_);
      extras_ = std::move(other.extras_);
    }
    return *this;
  }
  ~SourceRingInfo() = default;

  /// Initialised, one empty member row per atom and per bond, nothing else.
  [[nodiscard]] static SourceRingInfo new_empty(RingFindType find_type, std::uint64_t atom_count,
                                                std::uint64_t bond_count);

  /// Validates rings against the counts (sizes, then atoms, then bonds, ring by ring) and builds a
  /// state with find type Unknown. Reports `Value` ("ring atom/bond table length mismatch",
  /// "length mismatch"), `RingAtomOutOfRange` or `RingBondOutOfRange`.
  [[nodiscard]] static Result<SourceRingInfo, RingError> from_rings(std::uint64_t atom_count, std::uint64_t bond_count,
                                                                    const IndexRows& atom_rings,
                                                                    const IndexRows& bond_rings);
  /// The same from the tables of another state. (Templates, so that `{}` still means working tables.)
  template <std::same_as<CompactIndexRows> Rows>
  [[nodiscard]] static Result<SourceRingInfo, RingError> from_rings(std::uint64_t atom_count, std::uint64_t bond_count,
                                                                    const Rows& atom_rings, const Rows& bond_rings) {
    return from_rings_of(atom_count, bond_count, atom_rings, bond_rings);
  }

  /// Rebuilds a stored state, checking every invariant; the failure is one fixed message text.
  [[nodiscard]] static Result<SourceRingInfo, std::string_view> from_tables(
      bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count,
      IndexRows atom_rings, IndexRows bond_rings, IndexRows atom_ring_families, IndexRows bond_ring_families,
      std::optional<std::uint64_t> relevant_cycle_count, std::vector<std::vector<bool>> fused_rings,
      std::vector<std::uint64_t> num_fused_bonds);
  /// The same from the tables of another state (its counts changed, say).
  template <std::same_as<CompactIndexRows> Rows>
  [[nodiscard]] static Result<SourceRingInfo, std::string_view> from_tables(
      bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count, Rows atom_rings,
      Rows bond_rings, IndexRows atom_ring_families, IndexRows bond_ring_families,
      std::optional<std::uint64_t> relevant_cycle_count, std::vector<std::vector<bool>> fused_rings,
      std::vector<std::uint64_t> num_fused_bonds) {
    return from_tables_of(initialized, find_type, atom_count, bond_count, std::move(atom_rings), std::move(bond_rings),
                          std::move(atom_ring_families), std::move(bond_ring_families), relevant_cycle_count,
                          std::move(fused_rings), std::move(num_fused_bonds));
  }

  /// A stored state's two ring tables, `rings` rows and `entries` entries each, which a reader writes
  /// in place into the block that `from_tables` checks and then holds, when made for its counts.
  class StoredTables {
   public:
    StoredTables() = default;
    /// Room for the tables and for member rows of these counts; the offsets are all 0 but the
    /// last, which is `entries`, and the entries are not set.
    [[nodiscard]] static StoredTables for_filling(std::uint64_t rings, std::uint64_t entries, std::uint64_t atom_count,
                                                  std::uint64_t bond_count);
    /// The atom table's offsets and entries, then the bond table's.
    [[nodiscard]] std::array<std::span<std::uint32_t>, 4> parts_to_fill() noexcept;
    [[nodiscard]] const CompactIndexRows& atom_rings() const noexcept { return atom_rings_; }
    [[nodiscard]] const CompactIndexRows& bond_rings() const noexcept { return bond_rings_; }

   private:
    friend class SourceRingInfo;
    std::unique_ptr<std::uint32_t[]> block_;
    MemberIndex members_;  // sized; filled once the tables pass
    CompactIndexRows atom_rings_;
    CompactIndexRows bond_rings_;
  };
  /// The same from tables written in place.
  [[nodiscard]] static Result<SourceRingInfo, std::string_view> from_tables(
      bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count, StoredTables tables,
      IndexRows atom_ring_families, IndexRows bond_ring_families, std::optional<std::uint64_t> relevant_cycle_count,
      std::vector<std::vector<bool>> fused_rings, std::vector<std::uint64_t> num_fused_bonds);

  /// A query graph's stored record: every table as it is, with the query find-type code (0
  /// approximate, 1 SSSR, 2 symmetric SSSR, 3 unknown) mapped; a code above 3 is
  /// `SourceRingFindType`. The record's own find type is ignored.
  [[nodiscard]] static Result<SourceRingInfo, RingError> from_query_ring_info(std::uint32_t find_type_code,
                                                                              const SourceRingInfo& record);

  /// Back to the uninitialised state (a no-op on an uninitialised one).
  void reset() noexcept;

  /// One member row per atom and per bond of a topology with these counts: rows past the largest
  /// member are added empty, as the queries already read them. Every ring entry must be below its
  /// count (the caller has checked); the rings themselves do not change.
  void fit_member_rows(std::uint64_t atom_count, std::uint64_t bond_count);

  /// Appends one ring and returns its index. Fails with `Value` "length mismatch" when the lists
  /// differ in length, or the 32-bit refusal (nothing changes). Drops any fused-ring data; grows member rows as needed.
  [[nodiscard]] Result<std::uint64_t, RingError> add_ring(std::span<const std::uint64_t> atoms,
                                                          std::span<const std::uint64_t> bonds);

  /// Adds each ring (an atom cycle) in order with its bonds taken from the neighbour rows: pair by
  /// pair the first matching entry, then the closing pair. A missing bond is `ExpectedBondNotFound`
  /// (begin: the atom whose row was searched); rings before it stay added.
  [[nodiscard]] Result<void, RingError> store_rings(const NeighborSource& neighbors, const IndexRows& rings);

  // Queries: an index beyond the member rows answers false, 0 or empty; none looks at initialized.
  [[nodiscard]] bool is_atom_in_ring_of_size(std::uint64_t atom, std::uint64_t size) const noexcept;
  [[nodiscard]] bool is_bond_in_ring_of_size(std::uint64_t bond, std::uint64_t size) const noexcept;
  [[nodiscard]] std::uint64_t min_atom_ring_size(std::uint64_t atom) const noexcept;
  [[nodiscard]] std::uint64_t min_bond_ring_size(std::uint64_t bond) const noexcept;
  [[nodiscard]] std::vector<std::uint64_t> bond_ring_sizes(std::uint64_t bond) const;
  [[nodiscard]] bool atoms_share_ring_of_five(std::uint64_t a, std::uint64_t b) const noexcept;

  [[nodiscard]] bool initialized() const noexcept { return initialized_; }
  [[nodiscard]] RingFindType find_type() const noexcept { return find_type_; }
  void set_find_type(RingFindType t) noexcept { find_type_ = t; }
  [[nodiscard]] std::uint64_t ring_count() const noexcept { return atom_rings_.row_count(); }
  [[nodiscard]] MemberRows atom_members() const noexcept { return members_.atoms(); }
  [[nodiscard]] MemberRows bond_members() const noexcept { return members_.bonds(); }
  [[nodiscard]] const CompactIndexRows& atom_rings() const noexcept { return atom_rings_; }
  [[nodiscard]] const CompactIndexRows& bond_rings() const noexcept { return bond_rings_; }
  [[nodiscard]] const IndexRows& atom_ring_families() const noexcept;
  [[nodiscard]] const IndexRows& bond_ring_families() const noexcept;
  [[nodiscard]] std::optional<std::uint64_t> relevant_cycle_count() const noexcept;
  /// Row-major ring × ring flags; empty while not computed.
  [[nodiscard]] const std::vector<std::vector<bool>>& fused_rings() const noexcept;
  [[nodiscard]] const std::vector<std::uint64_t>& num_fused_bonds() const noexcept;

  /// Stores the ring families and their relevant-cycle count (the ring-family operations).
  void set_ring_families(IndexRows atom_families, IndexRows bond_families, std::uint64_t relevant_cycle_count);
  /// Caches fused-ring data computed by its users; they keep it consistent with the rings.
  void set_fused_data(std::vector<std::vector<bool>> fused_rings, std::vector<std::uint64_t> num_fused_bonds);

  // The block of families and fused data is present exactly when one of its parts is set, so
  // comparing the boxes compares those parts.
  friend bool operator==(const SourceRingInfo& a, const SourceRingInfo& b) noexcept {
    return a.initialized_ == b.initialized_ && a.find_type_ == b.find_type_ && a.members_ == b.members_ &&
           a.atom_rings_ == b.atom_rings_ && a.bond_rings_ == b.bond_rings_ && a.extras_ == b.extras_;
  }

 private:
  struct Extras;  // defined in ring_info.cpp
  template <class Index>
  static Result<SourceRingInfo, RingError> from_rings_of(std::uint64_t atom_count, std::uint64_t bond_count,
                                                         const BasicIndexRows<Index>& atom_rings,
                                                         const BasicIndexRows<Index>& bond_rings);
  template <class Index>
  static Result<SourceRingInfo, std::string_view> from_tables_of(
      bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count,
      BasicIndexRows<Index> atom_rings, BasicIndexRows<Index> bond_rings, IndexRows atom_ring_families,
      IndexRows bond_ring_families, std::optional<std::uint64_t> relevant_cycle_count,
      std::vector<std::vector<bool>> fused_rings, std::vector<std::uint64_t> num_fused_bonds);

  // Makes the block for `rings` rings of `entries` entries in each table and member rows of these
  // counts: `fill(offsets, atom_entries, bond_entries)` writes the tables (the offsets, which the
  // two share, all `rings` + 1 of them), then the member rows are indexed. The old block stays
  // until then, so `fill` may read the tables it replaces.
  template <class Fill>
  void hold_tables(std::uint64_t rings, std::uint64_t entries, std::uint64_t atom_rows, std::uint64_t bond_rows,
                   Fill&& fill);
  // Drops the fused-ring data (rings were added), and the block when nothing else is in it.
  void drop_fused_data() noexcept;
  Extras& extras();

  bool initialized_ = false;
  RingFindType find_type_ = RingFindType::Unknown;
  // The atom table (its offsets, then its entries), the bond table alike, then the member rows'
  // bytes; the three below read it. Null while there is no ring.
  std::unique_ptr<std::uint32_t[]> block_;
  MemberIndex members_;
  CompactIndexRows atom_rings_;
  CompactIndexRows bond_rings_;
  model::Box<Extras> extras_;
};

/// The ring state stored with a query graph, as a ring state of its own (a copy; nothing is
/// perceived). A find-type code above 3 is `SourceRingFindType`; stored tables that contradict the
/// graph's counts are `Value` with the check's text.
[[nodiscard]] Result<SourceRingInfo, RingError> query_ring_info(const model::QueryGraph& graph);

/// One bond list per ring: the bond of each consecutive atom pair (first matching entry of the
/// first atom's row), then the closing bond; the first pair without a bond is `ExpectedBondNotFound`.
[[nodiscard]] Result<IndexRows, RingError> ring_bond_lists(const NeighborSource& neighbors, const IndexRows& rings);
/// The same rows appended to `out` (for a table whose storage is kept from molecule to molecule),
/// with `bonds` holding one ring's bonds at a time.
[[nodiscard]] Result<void, RingError> ring_bond_lists_into(const NeighborSource& neighbors, const IndexRows& rings,
                                                           IndexRows& out, std::vector<std::uint64_t>& bonds);

/// True when the atom joins at least three ring bonds and every ring through one of them shares two
/// bonds with another such ring (norbornane's bridgeheads; not decalin's fusion atoms).
[[nodiscard]] bool is_bridgehead_atom(const model::Topology& topology, AtomId atom, const SourceRingInfo& rings);
/// A bridgehead that is not aromatic, has single bonds only, and whose every bond lies in a ring of
/// at most eight atoms, those rings bridging it by themselves: a bicycle that small holds a
/// nitrogen's pyramid even with its lone pair conjugated (Troger's base), and holds it outside (a
/// nitrogen turned into the cage inverts back out), where an aromatic bridgehead, one that a
/// macrocycle makes (also across small rings fused at it), or one with a double bond (an iminium
/// nitrogen) is flat.
[[nodiscard]] bool is_small_bicycle_bridgehead(const model::Topology& topology, AtomId atom,
                                               const SourceRingInfo& rings);

}  // namespace quillmere::core
