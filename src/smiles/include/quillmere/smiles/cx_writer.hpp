// Pieces of the CX extension block that follows a written SMILES: number and coordinate text.
#pragma once

#include <span>
#include <string>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::model {
struct QueryBond;
}  // namespace quillmere::model

namespace quillmere::smiles {

/// A number as printf's "%g" writes it: six significant digits, correctly rounded (ties to even),
/// trailing zeros dropped, exponent form below 1e-4 and from 1e6 on ("1.23457e+06", "1e-05");
/// "nan", "-nan", "inf", "-inf", "0", "-0". Independent of the locale.
[[nodiscard]] std::string format_cx_number(double value);

/// A coordinate as the reader gets it back from the coordinate record: snapped to 0 below 1e-4 in
/// magnitude, then rounded to the six significant digits written.
[[nodiscard]] double cx_coordinate_as_read(double value) noexcept;

/// The body of the coordinate record: "x,y," per atom in `atom_order`, joined by ";". Values below
/// 1e-4 in magnitude are written "0". Fails with `CxCoordinateAtomOutOfRange` for an atom without a
/// point; an empty order gives the empty text.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_atom_values(
    const model::Conformer2D& conformer, std::span<const types::AtomId> atom_order);

/// As above for a 3D conformer: when its `is_3d` flag is set, each atom's z follows the second comma
/// unless it is written "0"; otherwise z is left out as for a 2D conformer.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_atom_values(
    const model::Conformer3D& conformer, std::span<const types::AtomId> atom_order);

/// The number a bond record gives the bond at output position `k`: its entry of `numbers` (a
/// SMARTS text numbers the bonds of its recursive SMARTS too), or `k` when there are none. The
/// callers give one number per position.
[[nodiscard]] constexpr std::uint64_t cx_bond_number(std::span<const std::uint64_t> numbers, std::uint64_t k) noexcept {
  return numbers.empty() ? k : numbers[k];
}

/// The zero-order bond record: "Z:" and the output positions of the `Zero` bonds, comma-separated
/// ("Z:0,3"), or the empty text when there is none. Fails with `CxZeroBondOutOfRange` for a bond
/// order entry without a bond row. `bond_numbers` as for `cx_bond_number`.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_index_list(
    std::span<const model::Bond> bonds, std::span<const types::BondId> bond_order,
    std::span<const std::uint64_t> bond_numbers = {});
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_index_list(
    std::span<const model::QueryBond> bonds, std::span<const types::BondId> bond_order,
    std::span<const std::uint64_t> bond_numbers = {});

/// A typed bond record: `prefix`, ":" and "atom.bond" per bond of order `order`, the begin atom's
/// output position then the bond's ("C:5.2"), or the empty text. Used with `Dative` and 'C', and with
/// `Hydrogen` and 'H'. Fails with `CxTypedBondOutOfRange` for a bond order entry without a bond row.
/// `bond_numbers` as for `cx_bond_number`.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_keyed_index_lists(
    std::span<const model::Bond> bonds, std::span<const types::AtomId> atom_order,
    std::span<const types::BondId> bond_order, types::BondOrder order, char prefix,
    std::span<const std::uint64_t> bond_numbers = {});
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_keyed_index_lists(
    std::span<const model::QueryBond> bonds, std::span<const types::AtomId> atom_order,
    std::span<const types::BondId> bond_order, types::BondOrder order, char prefix,
    std::span<const std::uint64_t> bond_numbers = {});

/// Stereo of the CX writer's working copy before its block is written: unless the store already
/// holds "_StereochemDone", clears "_needsDetectBondStereo", perceives stereo with cleaning on the
/// graph's own rings and records "_StereochemDone"; then, in either case, drops the stereo-group
/// members without stereo (a reduced group keeps its number, loses its read id; an empty one goes).
/// On a failed perception the topology is left empty and the copy is of no further use.
[[nodiscard]] Result<void, errors::SmilesWriteError> prepare_cx_stereo(model::Topology& topology,
                                                                       model::PropertyStore& properties,
                                                                       const core::ValenceRows& valence);

/// Gives every OR and AND group, in the given order, the number it is written under: the first
/// group that carries a number keeps it (OR and AND count separately); later duplicates (with one
/// warning line each on standard error) and unnumbered groups get the smallest numbers above their
/// predecessors that no kept number uses. Absolute groups are left as they are.
void assign_stereo_group_write_ids(std::span<model::StereoGroup> groups);

}  // namespace quillmere::smiles
