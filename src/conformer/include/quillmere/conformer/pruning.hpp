// RMS pruning of embedded conformers: the atom lists a deviation is measured over (with the
// molecule's symmetric mappings when asked) and the test of one new conformer against those kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillmere/conformer/params.hpp"
#include "quillmere/errors/conformer.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::conformer {

struct SelfMatches {
  /// Equal-length lists of atom indices; entry k of each is the atom playing position k, the first
  /// list being the reference order.
  std::vector<std::vector<std::uint64_t>> lists;
  /// Notices of the hydrogen removal of the symmetric path, in debug form.
  std::vector<std::string> notices;
};

/// With `use_symmetry_for_pruning`: every mapping of the heavy-atom graph onto itself (at most
/// 1000; with terminal groups relaxed when asked), written as indices of the full molecule.
/// Otherwise the heavy atoms (`only_heavy_atoms_for_rms`) or every atom, in index order.
[[nodiscard]] Result<SelfMatches, EmbeddingError> compute_self_matches(const model::Topology& topology,
                                                                       const model::PropertyStore& properties,
                                                                       const EmbedParams& params);

/// True when, after optimal superposition, the new conformer lies at least `threshold` RMS from
/// every kept conformer (`first`, then `second`) under every self match.
[[nodiscard]] Result<bool, EmbeddingError> is_far_from_kept_conformers(
    std::span<const model::Conformer3D> first, std::span<const model::Conformer3D> second,
    std::span<const model::Point3D> points, double threshold, const std::vector<std::vector<std::uint64_t>>& matches);

}  // namespace quillmere::conformer
