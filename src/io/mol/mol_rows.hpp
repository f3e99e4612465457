// The detached rows the Mol block readers fill: one per atom line and one per bond line.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/box.hpp"
#include "quillmere/model/predicate.hpp"

namespace quillmere::io::detail {

/// One atom line: the atom (its id is its row), its query when it has one, and its coordinates.
struct MolAtomRow {
  // Given, so that a row made in place is not zeroed whole before its members' own values are set.
  MolAtomRow() noexcept {}  // NOLINT(modernize-use-equals-default)

  model::Atom atom;
  // Boxed: a query tree is larger than the rest of the row, and nearly every row has none, so a
  // large block's rows take less than half the memory they would hold it in place.
  model::Box<model::AtomPredicateTree> query;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::uint32_t query_items = 0;  // query features applied to the row, for `count_query_item`
};

/// Every query line or keyword that extends an atom's query nests it one level deeper; the
/// readers refuse more than this many on one atom, so no file can build a tree deep enough to
/// exhaust the stack of the recursive predicate operations.
inline constexpr std::uint32_t k_max_atom_query_items = 256;

/// One bond line; a query predicate is stored on the bond (`bond.query()`).
struct MolBondRow {
  model::Bond bond;
};

/// The two atom rows of every bond row, in bond order.
using BondEndpoints = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

}  // namespace quillmere::io::detail
