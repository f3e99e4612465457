// Reading mmCIF and chemical-component CIF documents into a structure, and mmCIF sequence ids.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::bio {

/// Reads the first block of a parsed mmCIF (or mmJSON) document into a structure. Every failure is
/// one `BioMmcifReadError` naming the stage that failed and holding that stage's error.
[[nodiscard]] Result<BioStructure, errors::BioMmcifReadError> read_mmcif_structure(const io::CifDoc& doc);

/// Parses CIF text and reads it as mmCIF; a parse failure is reported at the stage `CifDocument`.
/// `source` names the input ("<string>" for text given directly).
[[nodiscard]] Result<BioStructure, errors::BioMmcifReadError> read_mmcif_text(std::string_view text,
                                                                              std::string_view source);

/// An author sequence number with its optional raw insertion-code value (quotes included).
[[nodiscard]] Result<PdbSeqId, errors::MmcifSequenceIdError> parse_mmcif_seq_id(
    std::string_view text, std::optional<std::string_view> ins_code);

/// The block of a chemical-component document, or nothing when the blocks are not one.
[[nodiscard]] std::optional<std::size_t> find_chem_comp_block(std::span<const io::CifBlock> blocks) noexcept;
/// One chemical-component block as a one-residue structure, one model per coordinate set given.
[[nodiscard]] Result<BioStructure, errors::ChemCompReadError> read_chem_comp_block(const io::CifBlock& block);
/// `find_chem_comp_block`, then `read_chem_comp_block`; no such block fails with `NotChemComp`.
[[nodiscard]] Result<BioStructure, errors::ChemCompReadError> read_chem_comp_document(
    std::span<const io::CifBlock> blocks);

}  // namespace quillmere::bio
