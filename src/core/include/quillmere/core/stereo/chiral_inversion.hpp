// Chiral-tag inversion: the mirror image of an atom's chirality, tetrahedral tags and the permutation
// numbers of the TH, TB and OH classes.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/atom.hpp"

namespace quillmere::core {

/// New permutation number by old one for the mirror image of each class; a number at or beyond a
/// table's length has no mirror and maps to 0.
[[nodiscard]] std::span<const std::uint32_t> trigonal_bipyramidal_inversion_table() noexcept;
[[nodiscard]] std::span<const std::uint32_t> octahedral_inversion_table() noexcept;

/// Mirrors the atom's chirality in place: clockwise and counter-clockwise exchange, the TH, TB and
/// OH tags get their mirror permutation number, every other tag (square planar included) stays.
/// Returns whether the chirality changed. Fails as `invert_chiral_permutation` does; the row may then
/// be partly written, so callers work on a copy.
[[nodiscard]] Result<bool, errors::TetrahedralStereoError> invert_chiral_tag(model::Atom& atom);

/// Replaces the atom's permutation number p by `table[p]` (0 beyond the table), in the property
/// "_chiralPermutation" when the atom has it and in the typed field when that is present (or is the
/// only place). Returns whether the new number is not 0; an atom with neither is unchanged. Fails
/// with `ChiralPermutationRead` for a property that is not an unsigned number,
/// `ConflictingChiralPermutation` when property and typed field disagree, `ChiralPermutationWrite`
/// when the property cannot be stored.
[[nodiscard]] Result<bool, errors::TetrahedralStereoError> invert_chiral_permutation(
    model::Atom& atom, std::span<const std::uint32_t> table);

}  // namespace quillmere::core
