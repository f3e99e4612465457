// Small graph questions every layout stage asks: degrees, ring bonds, list membership.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict::detail {

/// Adjacency entries of the atom; 0 for an index beyond the adjacency.
inline std::uint64_t degree(const model::Topology& t, std::uint64_t atom) {
  return atom < t.atom_count() ? t.neighbors(AtomId{atom}).size() : 0;
}

/// A bond with at least one ring; an id beyond the member rows has none.
inline bool ring_bond(const core::SourceRingInfo& rings, std::uint64_t bond) {
  const auto& members = rings.bond_members();
  return bond < members.row_count() && !members.row(bond).empty();
}

inline bool in_list(std::span<const std::uint64_t> list, std::uint64_t a) {
  return std::ranges::find(list, a) != list.end();
}

}  // namespace quillmere::depict::detail
