// Default conformers: the first flat and the first three-dimensional conformer of a coordinate
// block, by conformer id, for the stereo steps that need "the" conformer of a molecule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/types/coordinate_dimension.hpp"

namespace quillmere::smiles {

/// A conformer of a block: the list it is in, its position there and its id.
struct ConformerRef {
  types::CoordinateDimension collection = types::CoordinateDimension::TwoD;
  std::size_t position = 0;
  std::uint64_t id = 0;
  friend bool operator==(const ConformerRef&, const ConformerRef&) = default;
};

/// `flat`: the first conformer met that is 2D or a 3D conformer without its three-dimensional flag;
/// `three_d`: the first 3D conformer met with the flag set.
struct StereoConformerChoice {
  std::optional<ConformerRef> flat{};
  std::optional<ConformerRef> three_d{};
  friend bool operator==(const StereoConformerChoice&, const StereoConformerChoice&) = default;
};

/// Walks the conformer ids 0, 1, 2 ... (through the source conformer order when there is one) and
/// fills both slots; a three-dimensional find ends the walk. Fails with `Model` "Can't find
/// conformation with ID: {id}" when an id below the conformer count has no conformer, and with
/// `Coordinates` (missing source order) for mixed 2D and 3D conformers without an order that matches.
[[nodiscard]] Result<StereoConformerChoice, errors::SmilesWriteError> find_default_conformers(
    const model::CoordinateBlock& block);

}  // namespace quillmere::smiles
