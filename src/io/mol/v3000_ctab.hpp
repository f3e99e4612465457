// The ATOM and BOND blocks of a V3000 connection table: rows read from the logical lines, and the
// maps from the file's atom and bond indices to rows that the SGROUP block resolves against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mol/mol_rows.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "mol/v3000_lines.hpp"

namespace quillmere::io::detail {

/// What `find` gives for a key that names no position. (A plain number rather than an optional:
/// the optional's flag and value, stored apart and read as one, stalled every bond line.)
inline constexpr std::uint64_t k_no_position = ~std::uint64_t{0};

/// A map from file indices, or pairs of rows, to positions in one block found by open addressing,
/// rather than a block for each entry. Keys are below 2^64 - 1, which marks an empty slot.
class V3000IndexMap {
 public:
  /// Room for `count` entries without growing.
  void reserve(std::size_t count);
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  /// The position `key` maps to, or `k_no_position`.
  [[nodiscard]] std::uint64_t find(std::uint64_t key) const noexcept;
  /// Maps `key` to `position` unless it is mapped; gives the position it maps to and whether it was
  /// added.
  std::pair<std::uint64_t, bool> try_emplace(std::uint64_t key, std::uint64_t position);

 private:
  struct Slot {
    std::uint64_t key;
    std::uint64_t position;
  };
  static constexpr std::uint64_t k_empty = ~std::uint64_t{0};
  [[nodiscard]] std::size_t home(std::uint64_t key) const noexcept;
  void rehash(std::size_t slot_count);

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

/// The file's indices of the atom or bond lines in line order, each naming the position of the first
/// line that gives it. A line whose index is its own position plus one, as nearly every writer
/// numbers them, is marked in place; other indices go to a map.
class V3000Numbering {
 public:
  /// Room for `count` lines.
  void reserve(std::size_t count) { in_place_.reserve(count); }
  /// The number of distinct indices.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  /// The position of the first line with `index`, or `k_no_position`.
  [[nodiscard]] std::uint64_t find(std::uint64_t index) const noexcept {
    if (index >= 1 && index <= in_place_.size() && in_place_[index - 1] != 0) return index - 1;
    return others_.find(index);
  }
  /// Gives the next line (position `size` of the lines added so far) `index`; gives the position of
  /// the first line with it and whether that is this one.
  std::pair<std::uint64_t, bool> add(std::uint64_t index) {
    // The usual numbering: with no index in the map, no earlier line can have this line's own.
    const std::uint64_t position = in_place_.size();
    if (index == position + 1 && others_.size() == 0) {
      in_place_.push_back(1);
      ++size_;
      return {position, true};
    }
    return add_elsewhere(index);
  }

 private:
  std::pair<std::uint64_t, bool> add_elsewhere(std::uint64_t index);

  std::vector<std::uint8_t> in_place_;  // per line: its index is its position plus one, first given here
  V3000IndexMap others_;
  std::size_t size_ = 0;
};

/// The bonds read so far by the rows they join, to find a second bond between the same two atoms.
/// Each smaller row keeps its first bond beside it, as the usual numbering walks the rows in
/// order; its later ones, at branches and ring closures, go to a map.
class V3000BondPairs {
 public:
  /// Room for bonds between `atom_count` rows, and for `bond_count` bonds.
  void reserve(std::size_t atom_count, std::size_t bond_count);
  /// The bond already joining rows `low` < `high`, or `k_no_position` after recording bond
  /// `position` (below 2^32 - 1) as joining them.
  std::uint64_t add(std::uint64_t low, std::uint64_t high, std::uint64_t position);

 private:
  struct First {
    std::uint32_t high = 0;
    std::uint32_t position = ~std::uint32_t{0};  // none yet
  };
  std::vector<First> first_;  // per smaller row
  V3000IndexMap others_;      // (smaller row << 32 | larger row) to bond
};

/// The rows of the table and how the file's indices name them.
struct V3000Tables {
  std::vector<MolAtomRow> atoms;
  V3000Numbering atom_ids;  // file atom index to row; first line wins
  std::vector<MolBondRow> bonds;
  V3000BondPairs bond_pairs;
  V3000Numbering bond_ids;                        // file bond index to bond position
  bool needs_query_scan = false;                  // some atom asks for its ring-bond count as drawn
  bool atoms_with_properties = false;             // some atom line set a property (a bond asks its atoms then)
  bool wedge_bonds_seen = false;                  // some bond is a wedge or a hash
  std::vector<std::uint64_t> attach_order_lines;  // per atom row, its line (0 without ATTCHORD list)
};

/// Reads one atom line (type token, coordinates, map number, keywords) and appends its row; `tokens`
/// is the caller's block for the line's tokens.
[[nodiscard]] Result<void, SdfReadError> read_v3000_atom_line(V3000Tables& tables, V3000LineView line,
                                                              bool strict_parsing,
                                                              std::vector<std::string_view>& tokens);

/// Reads one bond line (type, atoms by file index, keywords) and appends its row. A self-bond, a
/// second bond between the same atoms, a repeated bond index and an ENDPTS list naming an atom the
/// table does not have are refused here.
[[nodiscard]] Result<void, SdfReadError> read_v3000_bond_line(V3000Tables& tables, V3000LineView line,
                                                              std::vector<std::string_view>& tokens);

/// Once the bonds are read: every atom an ATTCHORD list names must be bonded to its atom, since the
/// order ranks the atom's own bonds.
[[nodiscard]] Result<void, SdfReadError> check_attachment_orders(const V3000Tables& tables);

}  // namespace quillmere::io::detail
