// Read-only lookups over structure tables: atoms by address, author and label sequence numbers,
// the entity of a subchain, element symbols of selections and the declared NCS identity.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillmere/bio/residue.hpp"
#include "quillmere/bio/structure.hpp"

namespace quillmere::bio {

struct AtomAddressMatch {
  BioChainId chain;
  BioResidueId residue;
  std::optional<BioAtomId> atom;
};

/// The chain, residue and (when the address names one) atom that an address in a connection or
/// secondary-structure record means within one model, or nothing.
[[nodiscard]] Result<std::optional<AtomAddressMatch>, BioStructureError> find_atom_by_address(
    const BioStructure& s, BioModelId model, const AtomAddress& address, bool ignore_segment);

/// The label sequence number of an author sequence id within one chain's residues (in order),
/// extrapolated from the nearest residue when no residue has it. Fails on an empty list.
[[nodiscard]] Result<std::optional<std::int32_t>, BioStructureError> auth_seq_id_to_label(
    std::span<const BioResidueRow> residues, const std::optional<PdbSeqId>& target);
/// The author sequence id of a label sequence number within one chain's residues.
[[nodiscard]] Result<std::optional<PdbSeqId>, BioStructureError> label_seq_id_to_auth(
    std::span<const BioResidueRow> residues, std::optional<std::int32_t> target);

/// The first entity listing `subchain`; an empty name is never found.
[[nodiscard]] std::optional<BioEntityId> find_entity_of_subchain(const std::vector<BioEntityRow>& entities,
                                                                 std::string_view subchain) noexcept;

/// The vocabulary identity of a residue row's name as stored. Precondition: `id` < residue count.
[[nodiscard]] ResidueIdentity residue_identity_of_row(const std::vector<BioResidueRow>& residues, BioResidueId id);

/// The element index (0 to 119, D being 119, 0 unknown) of a one- or two-letter symbol of a
/// selection's element list, letter case ignored; the second byte is 0 or a blank for one letter.
[[nodiscard]] std::uint8_t element_index_from_symbol(std::uint8_t first, std::uint8_t second) noexcept;

/// The "_struct_ncs_oper.id" the source declared, if any.
[[nodiscard]] std::optional<std::string> ncs_oper_identity_id(const BioStructureSourceState& state);

}  // namespace quillmere::bio
