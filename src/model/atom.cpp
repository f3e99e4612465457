// Atom rows: residue equality and the checks of template attachment orders.
#include "quillmere/model/atom.hpp"

#include <algorithm>
#include <bit>
#include <string_view>
#include <unordered_map>

namespace quillmere::model {

// Compares residue records field by field, and builds attachment orders whose entries are checked
// before an object exists. An order comes from `create`, which refuses an empty list and repeated
// targets or labels. `remap` translates the targets through an old-to-new table and hands the
// result back to `create`, so a remapped order passes the same checks.
bool operator==(const AtomPdbResidueInfo& a, const AtomPdbResidueInfo& b) noexcept {
  // The two floating-point fields compare by bit pattern: a NaN equals itself when the bits match,
  // while 0.0 and -0.0 differ.
  return a.atom_name == b.atom_name && a.serial_number == b.serial_number && a.alt_loc == b.alt_loc &&
         a.residue_name == b.residue_name && a.residue_number == b.residue_number && a.chain_id == b.chain_id &&
         a.insertion_code == b.insertion_code &&
         std::bit_cast<std::uint64_t>(a.occupancy) == std::bit_cast<std::uint64_t>(b.occupancy) &&
         std::bit_cast<std::uint64_t>(a.temp_factor) == std::bit_cast<std::uint64_t>(b.temp_factor) &&
         a.is_hetero_atom == b.is_hetero_atom && a.secondary_structure == b.secondary_structure &&
         a.segment_number == b.segment_number && a.monomer_class == b.monomer_class;
}

Result<TemplateAttachmentOrder, errors::TemplateAttachmentOrderError> TemplateAttachmentOrder::create(
    std::vector<TemplateAttachment> entries) {
  using E = errors::TemplateAttachmentOrderError;
  if (entries.empty()) return fail(E::Empty{});
  // Orders are short; the maps only matter for the rare long one read from a file.
  std::unordered_map<std::uint64_t, std::uint64_t> first_target;
  // The keys view the labels inside `entries`, so `entries` must not change until the last lookup
  // is done.
  std::unordered_map<std::string_view, std::uint64_t> first_label;
  first_target.reserve(entries.size());
  first_label.reserve(entries.size());
  for (std::uint64_t p = 0; p < entries.size(); ++p) {
    const TemplateAttachment& e = entries[p];
    // Targets 5, 7, 5 stop at p = 2 with first position 0. An entry repeating both target and
    // label reports the target.
    auto [t, new_target] = first_target.try_emplace(index(e.target), p);
    if (!new_target)
      return fail(E::DuplicateTarget{.first_position = t->second, .duplicate_position = p, .target = e.target});
    auto [l, new_label] = first_label.try_emplace(std::string_view(e.label), p);
    if (!new_label)
      return fail(E::DuplicateLabel{.label = e.label, .first_position = l->second, .duplicate_position = p});
  }
  return TemplateAttachmentOrder(std::move(entries));
}

Result<TemplateAttachmentOrder, errors::TemplateAttachmentOrderError> TemplateAttachmentOrder::remap(
    RowTableView old_to_new_atoms) const {
  using E = errors::TemplateAttachmentOrderError;
  std::vector<TemplateAttachment> mapped;
  mapped.reserve(entries_.size());
  for (std::uint64_t p = 0; p < entries_.size(); ++p) {
    const TemplateAttachment& e = entries_[p];
    const std::uint64_t t = index(e.target);
    if (t >= old_to_new_atoms.size())
      return fail(
          E::MappingTargetOutOfRange{.position = p, .target = e.target, .mapping_len = old_to_new_atoms.size()});
    // A removed target fails the whole remap rather than being skipped, so positions in `mapped`
    // match those in `entries_`.
    if (!old_to_new_atoms[t]) return fail(E::TargetRemoved{.position = p, .target = e.target});
    mapped.push_back({AtomId{*old_to_new_atoms[t]}, e.label});
  }
  // The table may send two old atoms to one new atom, which only this second check catches, as
  // `DuplicateTarget`.
  return create(std::move(mapped));
}

}  // namespace quillmere::model
