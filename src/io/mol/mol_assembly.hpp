// What the V2000 and V3000 block readers share: the atom symbol classes, the block's one conformer,
// its header properties and the choice between the concrete and the query form of the result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "mol/mol_rows.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_block.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::io::detail {

/// The query of the symbols "A", "AH", "Q", "QH", "M", "MH", "X" and "XH"; nothing for any other.
[[nodiscard]] std::optional<model::AtomPredicateTree> query_symbol_predicate(std::string_view symbol);

/// Whether the symbol is one of the generic group names ("ALK", "Carboaryl", ...).
[[nodiscard]] bool is_generic_group_name(std::string_view symbol) noexcept;

/// The element of a symbol; a two-byte symbol whose second byte is an upper-case letter is looked
/// up with that letter lowered ("CL" is chlorine).
[[nodiscard]] std::optional<types::Element> lookup_element(std::string_view symbol);

/// The `AtomicNumber` leaf.
[[nodiscard]] model::AtomPredicateTree atomic_number_leaf(std::uint8_t atomic_number);

/// Counts one more query feature on the row; more than `k_max_atom_query_items` is `Unsupported`.
[[nodiscard]] Result<void, SdfReadError> count_query_item(MolAtomRow& row);

/// The one conformer of a block: 3D when a z value says so (or the program line does and no bond is
/// a wedge), a flat 2D one when every z is exactly zero, else a 3D one not marked 3D.
[[nodiscard]] model::CoordinateBlock block_conformer(std::span<const MolAtomRow> atoms, std::string_view program_line,
                                                     bool wedge_bonds_seen);

/// The header texts of a block: the name (title line), "_MolFileInfo", "_MolFileComments",
/// "_MolFileChiralFlag" and, when asked, "_NeedsQueryScan".
[[nodiscard]] Result<MolProperties, SdfReadError> header_properties(std::string_view title, std::string_view program,
                                                                    std::string_view comment, std::uint32_t chiral_flag,
                                                                    bool needs_query_scan);

/// The result of a block: a query graph when any row carries a query ("_MolFileAtomQuery" then marks
/// the query atoms and "_Name" holds the name), else a validated topology. The rows are moved from.
[[nodiscard]] Result<MolBlockContents, SdfReadError> assemble_mol_block(
    std::span<MolAtomRow> atom_rows, std::span<MolBondRow> bond_rows, std::vector<model::SubstanceGroup>&& groups,
    std::vector<model::StereoGroup>&& stereo_groups, model::CoordinateBlock&& coordinates, MolProperties&& properties);

}  // namespace quillmere::io::detail
