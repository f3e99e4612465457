// The ATOM and BOND blocks of a V3000 connection table: rows read from the logical lines, and the
// maps from the file's atom and bond indices to rows that the SGROUP block resolves against.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mol/mol_rows.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "mol/v3000_lines.hpp"

namespace quillmere::io::detail {

/// The rows of the table and how the file's indices name them.
struct V3000Tables {
  std::vector<MolAtomRow> atoms;
  std::unordered_map<std::uint32_t, std::uint64_t> atom_ids;  // file atom index to row; first line wins
  std::vector<MolBondRow> bonds;
  std::unordered_map<std::uint64_t, std::uint64_t> bond_pairs;  // (smaller row << 32 | larger row) to bond
  std::unordered_map<std::uint32_t, std::uint64_t> bond_ids;    // file bond index to bond position
  bool needs_query_scan = false;                                // some atom asks for its ring-bond count as drawn
  bool wedge_bonds_seen = false;                                // some bond is a wedge or a hash
  std::vector<std::uint64_t> attach_order_lines;                // per atom row, its line (0 without ATTCHORD list)
};

/// Reads one atom line (type token, coordinates, map number, keywords) and appends its row.
[[nodiscard]] Result<void, SdfReadError> read_v3000_atom_line(V3000Tables& tables, const V3000Line& line,
                                                              bool strict_parsing);

/// Reads one bond line (type, atoms by file index, keywords) and appends its row. A self-bond, a
/// second bond between the same atoms, a repeated bond index and an ENDPTS list naming an atom the
/// table does not have are refused here.
[[nodiscard]] Result<void, SdfReadError> read_v3000_bond_line(V3000Tables& tables, const V3000Line& line);

/// Once the bonds are read: every atom an ATTCHORD list names must be bonded to its atom, since the
/// order ranks the atom's own bonds.
[[nodiscard]] Result<void, SdfReadError> check_attachment_orders(const V3000Tables& tables);

}  // namespace quillmere::io::detail
