// The geometry checks of an embedding attempt: tetrahedral centres, chiral volumes, linear double
// bonds, the final chiral checks and double-bond stereo. Each reads the first three coordinates of
// n points of `dim` coordinates (point after point) and answers pass or fail; an index outside the
// points is an error.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/conformer/bounds_matrix.hpp"
#include "quillmere/conformer/run_records.hpp"
#include "quillmere/conformer/stereo_records.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::conformer {

/// The points an attempt works on, point after point.
struct PointBuffer {
  std::span<double> coords;
  std::uint32_t dim = 3;
  [[nodiscard]] std::uint64_t size() const noexcept { return dim == 0 ? 0 : coords.size() / dim; }
};

/// (P0 - P3) . ((P1 - P3) x (P2 - P3)) over the first three coordinates; `ForceField` errors for an
/// index outside the points or fewer than three coordinates.
[[nodiscard]] Result<double, EmbeddingError> chiral_volume(const PointBuffer& points,
                                                           const std::array<std::uint64_t, 4>& atoms);

/// Every set's volume has the sign of its bounds and, when too small, at least 0.8 of the bound.
[[nodiscard]] Result<bool, EmbeddingError> check_chiral_volumes(const PointBuffer& points, const ChiralSets& sets);

/// Neither flat nor inverted: the triple products of the unit bond vectors reach 0.5 (0.125 in
/// fused small rings) and the centre lies inside its neighbours' tetrahedron.
[[nodiscard]] Result<bool, EmbeddingError> check_tetrahedral_centers(const PointBuffer& points, const ChiralSets& sets);

/// No substituent, double-bond atom and partner lie within about 2.56 degrees of a line.
[[nodiscard]] Result<bool, EmbeddingError> check_double_bond_geometry(const PointBuffer& points,
                                                                      std::span<const DoubleBondEnd> ends);

/// Chiral volumes, distances among chiral-set atoms against the bounds, and centres inside their
/// neighbours' volume; each failure counted under its own kind.
[[nodiscard]] Result<bool, EmbeddingError> final_chiral_checks(const PointBuffer& points, const ChiralSets& sets,
                                                               const BoundsMatrix& bounds, bool track_failures,
                                                               EmbedFailureCounts& counts);

/// Every centre the molecule marks tetrahedral that a reader of the frame may give another stereo
/// class (an atom of atomic number 15 or more, while non-tetrahedral stereo is read) reads as
/// tetrahedral: no two of its neighbours stand opposite each other, as they do at a square-planar
/// or bipyramidal centre. `topology` is the fragment's graph with its tags.
[[nodiscard]] Result<bool, EmbeddingError> check_tetrahedral_classes(const PointBuffer& points, const ChiralSets& sets,
                                                                     const model::Topology& topology);

/// Every stereo double bond is cis-like for sign -1 and trans-like for +1.
[[nodiscard]] Result<bool, EmbeddingError> check_double_bond_stereo(const PointBuffer& points,
                                                                    std::span<const StereoDoubleBond> bonds);

}  // namespace quillmere::conformer
