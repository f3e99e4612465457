// The one borrowed view of a molecule's parts that the libraries read: topology, properties,
// coordinates, the owner's valence rows and ring state when it holds them, and the SD data of a
// record. A library reads what it needs of it and nothing else.
#pragma once

#include <cstdint>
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

/// A molecule's parts, borrowed from their owner for one call; nothing is copied to make one.
/// `valence` and `rings` are given only when the owner holds them as found on this topology; a
/// reader that finds them absent computes its own or reports that the molecule was not prepared,
/// and a reader that indexes them by atom or bond still checks their lengths.
struct MoleculeRef {
  const model::Topology& topology;
  const model::PropertyStore& properties;  // the molecule-level store
  const SourceRingInfo* rings = nullptr;
  std::optional<ValenceRowsView> valence{};
  const model::CoordinateBlock& coordinates = no_coordinates();
  std::optional<std::string_view> name{};  // a record's title, when it has one
  std::span<const model::SdfDataField> sdf_data_fields{};
  std::span<const model::SdfPropertyList> sdf_property_lists{};  // per-atom and per-bond SD columns

  /// The valence rows, each empty when the owner holds none.
  [[nodiscard]] std::span<const std::int32_t> explicit_valence() const noexcept {
    return valence ? valence->explicit_valence : std::span<const std::int32_t>{};
  }
  [[nodiscard]] std::span<const std::int32_t> implicit_hydrogens() const noexcept {
    return valence ? valence->implicit_hydrogens : std::span<const std::int32_t>{};
  }

  /// The same parts around another graph of the same atoms and bonds, such as a copy with stereo
  /// assigned or labels written: the rows and rings of this one still fit it.
  [[nodiscard]] MoleculeRef with_graph(const model::Topology& other_topology,
                                       const model::PropertyStore& other_properties) const noexcept {
    return {other_topology, other_properties, rings, valence, coordinates, name, sdf_data_fields, sdf_property_lists};
  }
};

}  // namespace quillmere::core
