// Alignment of one conformer onto another under an atom map, conformer selection and moving a conformer.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/alignment/superpose.hpp"
#include "quillmere/errors/alignment.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::alignment {

using errors::AlignmentError;

/// One pair of an atom map: zero-based atom indices; pair order is point order and weight order.
struct AtomPair {
  std::uint64_t probe = 0;
  std::uint64_t reference = 0;
  friend auto operator<=>(const AtomPair&, const AtomPair&) = default;
};
using AtomMap = std::vector<AtomPair>;

struct MappedAlignment {
  double mean_square_deviation = 0.0;  // residual / number of pairs (never / weight total)
  double rmsd = 0.0;
  Transform transform{};
};

/// Lays the mapped probe points onto the mapped reference points. Reports, in this order,
/// `EmptyAtomMap`, `ProbeAtomOutOfRange` / `ReferenceAtomOutOfRange` (pair by pair),
/// `WeightCountMismatch` and `NonPositiveWeight`.
[[nodiscard]] Result<MappedAlignment, AlignmentError> align_mapped_points(
    std::span<const model::Point3D> probe, std::span<const model::Point3D> reference, std::span<const AtomPair> map,
    std::optional<std::span<const double>> weights, bool reflect, std::uint32_t max_iterations);

/// The 3D conformer with id `id`, or the first one for a negative id. Reports `NoConformers` when
/// there is none at all and `ConformerNotFound` for an id no conformer has.
[[nodiscard]] Result<std::size_t, AlignmentError> select_conformer(std::span<const model::Conformer3D> conformers,
                                                                   std::int32_t id);

/// As `select_conformer`, and the selected conformer must have one row per atom (`InvalidCoordinates`).
[[nodiscard]] Result<std::size_t, AlignmentError> select_conformer_checked(
    std::span<const model::Conformer3D> conformers, std::int32_t id, std::uint64_t atom_count);

/// Moves every row of the selected 3D conformer by `transform`; other conformers stay as they are.
[[nodiscard]] Result<void, AlignmentError> apply_transform_to_conformer(std::span<model::Conformer3D> conformers,
                                                                        std::int32_t id, const Transform& transform);

}  // namespace quillmere::alignment
