// The record every reader hands to the shared reading steps.
#pragma once

#include <optional>
#include <string>

#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// A molecule as a reader produced it: the graph, conformers and molecule properties, and the name.
struct ReadRecord {
  model::Topology topology{};
  model::CoordinateBlock coordinates{};
  model::PropertyStore props{};
  std::optional<std::string> name{};
};

}  // namespace quillmere::core
