// The one borrowed view of a molecule's parts that the libraries read: topology, properties,
// coordinates, the owner's valence rows and ring state when it holds them, and the SD data of a
// record. A library reads what it needs of it and nothing else.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/sdf_data.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// The coordinate block of a molecule without conformers, for views of owners that keep none.
[[nodiscard]] inline const model::CoordinateBlock& no_coordinates() noexcept {
  static const model::CoordinateBlock empty{};
  return empty;
}

/// A molecule's parts, borrowed from their owner for one call; nothing is copied to make one. The
/// owner vouches that `valence` and `rings`, when given, were found on this topology and have its
/// shape (a row per atom; member rows per atom and bond); a reader that finds them absent computes
/// its own or reports that the molecule was not prepared.
struct MoleculeRef {
  const model::Topology& topology;
  const model::PropertyStore& properties;  // the molecule-level store
  const SourceRingInfo* rings = nullptr;
  std::optional<ValenceRowsView> valence{};
  const model::CoordinateBlock& coordinates = no_coordinates();
  std::optional<std::string_view> name{};  // a record's title, when it has one
  std::span<const model::SdfDataField> sdf_data_fields{};
  std::span<const model::SdfPropertyList> sdf_property_lists{};  // per-atom and per-bond SD columns
};

}  // namespace quillmere::core
