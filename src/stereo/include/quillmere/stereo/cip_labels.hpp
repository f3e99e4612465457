// CIP label assignment: every stereocentre, stereo double bond and atropisomer axis of a molecule
// gets its descriptor by the sequence rules, recorded as "_CIPCode" and "_CIPNeighborOrder".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/stereo.gen.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::stereo {

struct CipLabelOptions {
  std::optional<std::vector<std::uint64_t>> atoms{};  // absent and empty differ only to the caller
  std::optional<std::vector<std::uint64_t>> bonds{};
  std::uint32_t max_recursive_iterations = 0;  // budget of the second pass; 0 is no limit

  friend bool operator==(const CipLabelOptions&, const CipLabelOptions&) = default;
};

/// The labelled blocks; a block that nothing was written to is absent and the input stands.
struct CipLabelOutput {
  std::optional<model::Topology> topology;
  model::PropertyStore properties;
};

/// Labels the selected atoms and bonds (all of them when neither list names one). The inputs are not
/// changed. Fails, writing nothing, on an invalid topology, an id out of range, and any error of the
/// digraph, the rules or the configurations; "_CIPComputed" is set computed on success.
[[nodiscard]] Result<CipLabelOutput, errors::CipLabelerError> assign_cip_labels(const model::Topology& topology,
                                                                                const model::PropertyStore& properties,
                                                                                const CipLabelOptions& options);

/// "[3,1,2]": decimal ids joined by commas in brackets, "[]" when empty.
[[nodiscard]] std::string format_neighbor_order(std::span<const std::uint32_t> order);

}  // namespace quillmere::stereo
