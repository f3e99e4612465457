// The record every reader hands to the shared reading steps and, finished, to the molecule facade.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/sdf_data.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// What a read's perception found for the topology it hands on: the valence rows when it assigned
/// valences, the ring information when it searched rings. Both absent for a read that ran no
/// perception; a molecule built from the record keeps them as its derived state instead of finding
/// them again.
struct ReadDerived {
  std::optional<ValenceRows> valence{};
  std::optional<SourceRingInfo> rings{};
};

/// A molecule as a reader produced it: the graph, conformers, molecule properties and name, the SD
/// data and per-row lists of an SD record, and what the read's perception found.
struct ReadRecord {
  model::Topology topology{};
  model::CoordinateBlock coordinates{};
  model::PropertyStore props{};
  std::optional<std::string> name{};
  std::vector<model::SdfDataField> sdf_data_fields{};
  std::vector<model::SdfPropertyList> sdf_property_lists{};
  ReadDerived derived{};
};

}  // namespace quillmere::core
