// Index remaps: how the atom and bond rows of an old topology correspond to those of a new one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::model {

struct AtomProperties;

/// One direction of one kind of row: entry i is the row that row i became (or came from), or nothing
/// when the row was removed (old-to-new) or added (new-to-old).
using RowTable = std::vector<std::optional<std::uint64_t>>;
using RowTableView = std::span<const std::optional<std::uint64_t>>;

/// The four tables of a row renumbering, always in this order. Any permutation is allowed; the
/// topology edit keeps kept rows in their old order.
struct IndexRemap {
  RowTable atom_old_to_new{};
  RowTable atom_new_to_old{};
  RowTable bond_old_to_new{};
  RowTable bond_new_to_old{};

  /// Every row kept in place.
  [[nodiscard]] static IndexRemap identity(std::uint64_t atom_count, std::uint64_t bond_count);
  /// Rows only appended at the end: the old rows keep their positions, the appended ones map to nothing.
  [[nodiscard]] static IndexRemap for_appended_rows(std::uint64_t old_atoms, std::uint64_t old_bonds,
                                                    std::uint64_t appended_atoms, std::uint64_t appended_bonds);

  friend bool operator==(const IndexRemap&, const IndexRemap&) = default;
};

/// Checks that the tables have the given lengths, point inside the other side and are mutual inverses.
/// Reports the first `RowMappingError`: atom tables before bond tables, old-to-new before new-to-old,
/// rows in increasing order. Unmapped entries are never errors.
[[nodiscard]] Result<void, errors::RowMappingError> validate_index_remap(const IndexRemap& remap,
                                                                         std::uint64_t old_atom_count,
                                                                         std::uint64_t new_atom_count,
                                                                         std::uint64_t old_bond_count,
                                                                         std::uint64_t new_bond_count);

/// The mapped entries of one table in table order; a new-to-old table gives the surviving old rows.
[[nodiscard]] std::vector<std::uint64_t> collect_mapped_indices(RowTableView table);

/// Carries the atom's template attachment order, if any, through an atom old-to-new table. On failure
/// the atom keeps its old order.
[[nodiscard]] Result<void, errors::TemplateAttachmentOrderError> remap_template_attachment_order(
    AtomProperties& atom, RowTableView old_to_new_atoms);

/// Looks up row `i` of a table: nothing when it lies outside the table or is unmapped.
[[nodiscard]] inline std::optional<std::uint64_t> mapped_row(RowTableView table, std::uint64_t i) noexcept {
  if (i >= table.size()) return std::nullopt;
  return table[i];
}

}  // namespace quillmere::model
