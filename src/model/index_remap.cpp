// Index remaps: identity and append-only remaps, validation, and carrying attachment orders through.
#include "quillmere/model/index_remap.hpp"

#include "quillmere/model/atom.hpp"

#include <utility>

namespace quillmere::model {
namespace {

using errors::RowMappingError;

// Builds the paired old-to-new and new-to-old row tables for atoms and bonds, and checks that the
// two directions agree. An empty entry marks a row without a counterpart on the other side. The
// two builders share one filler that maps a leading run of rows to themselves, and the validator
// runs the same check on atoms and then on bonds, stopping at the first error. A separate step
// carries an atom's template attachment order through an old-to-new table.
RowTable iota_table(std::uint64_t mapped, std::uint64_t length) {
  RowTable t(length);
  // Needs `mapped` <= `length`, because the writes are unchecked. Entries from `mapped` on stay
  // empty.
  for (std::uint64_t i = 0; i < mapped; ++i) t[i] = i;
  return t;
}

// Checks one kind of row (atoms or bonds): both lengths, then each direction against the other.
Result<void, RowMappingError> validate_kind(const char* entity, RowTableView old_to_new, RowTableView new_to_old,
                                            std::uint64_t old_count, std::uint64_t new_count) {
  // Both lengths are settled first: `one_way` bounds `mapped` by the count alone, so a shorter
  // table would be read past its end.
  if (old_to_new.size() != old_count)
    return fail(RowMappingError::Length{
        .entity = entity, .direction = "old-to-new", .actual = old_to_new.size(), .expected = old_count});
  if (new_to_old.size() != new_count)
    return fail(RowMappingError::Length{
        .entity = entity, .direction = "new-to-old", .actual = new_to_old.size(), .expected = new_count});

  auto one_way = [entity](const char* direction, RowTableView forward, RowTableView backward,
                          std::uint64_t target_count) -> Result<void, RowMappingError> {
    for (std::uint64_t row = 0; row < forward.size(); ++row) {
      if (!forward[row]) continue;
      const std::uint64_t mapped = *forward[row];
      if (mapped >= target_count)
        return fail(RowMappingError::OutOfRange{
            .entity = entity, .direction = direction, .row = row, .mapped = mapped, .target_count = target_count});
      // An empty entry never equals a row, so a one-sided mapping fails here. So do duplicates: if
      // old rows 0 and 1 both map to 1, `backward[1]` can match only one of them.
      if (backward[mapped] != row)
        return fail(
            RowMappingError::InverseMismatch{.entity = entity, .direction = direction, .row = row, .mapped = mapped});
    }
    return {};
  };
  // Neither pass is enough alone. With old-to-new {0, empty} and new-to-old {0, 1} the first pass
  // succeeds, and only the second finds that new row 1 claims an old row that maps nowhere.
  QM_TRY_VOID(one_way("old-to-new", old_to_new, new_to_old, new_count));
  return one_way("new-to-old", new_to_old, old_to_new, old_count);
}

}  // namespace

IndexRemap IndexRemap::identity(std::uint64_t atom_count, std::uint64_t bond_count) {
  RowTable atoms = iota_table(atom_count, atom_count);
  RowTable bonds = iota_table(bond_count, bond_count);
  // Members are initialised in order, so each table is copied before it is moved into the last place.
  return IndexRemap{atoms, std::move(atoms), bonds, std::move(bonds)};
}

// Old rows keep their numbers, so only the new-to-old tables grow: 3 atoms plus 2 appended give
// {0, 1, 2} and {0, 1, 2, empty, empty}.
IndexRemap IndexRemap::for_appended_rows(std::uint64_t old_atoms, std::uint64_t old_bonds, std::uint64_t appended_atoms,
                                         std::uint64_t appended_bonds) {
  return IndexRemap{iota_table(old_atoms, old_atoms), iota_table(old_atoms, old_atoms + appended_atoms),
                    iota_table(old_bonds, old_bonds), iota_table(old_bonds, old_bonds + appended_bonds)};
}

Result<void, RowMappingError> validate_index_remap(const IndexRemap& remap, std::uint64_t old_atom_count,
                                                   std::uint64_t new_atom_count, std::uint64_t old_bond_count,
                                                   std::uint64_t new_bond_count) {
  QM_TRY_VOID(validate_kind("atom", remap.atom_old_to_new, remap.atom_new_to_old, old_atom_count, new_atom_count));
  return validate_kind("bond", remap.bond_old_to_new, remap.bond_new_to_old, old_bond_count, new_bond_count);
}

// Positions are lost: {0, empty, 1} gives {0, 1}, so an index into the result is not a row number.
std::vector<std::uint64_t> collect_mapped_indices(RowTableView table) {
  std::vector<std::uint64_t> out;
  out.reserve(table.size());
  for (const auto& e : table)
    if (e) out.push_back(*e);
  return out;
}

Result<void, errors::TemplateAttachmentOrderError> remap_template_attachment_order(AtomProperties& atom,
                                                                                   RowTableView old_to_new_atoms) {
  const TemplateAttachmentOrder* order = atom.template_attachment_order();
  if (!order) return {};
  // The new order is complete before it is stored, so a failed remap returns with the atom's order
  // still in place.
  QM_TRY(TemplateAttachmentOrder mapped, order->remap(old_to_new_atoms));
  atom.set_template_attachment_order(std::move(mapped));
  return {};
}

}  // namespace quillmere::model
