// Test support: topologies read with the SMILES parser, and the cis/trans configuration of each
// double bond read back from its slash/backslash bonds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/stereo/double_bond_stereo.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::core::testing {

inline model::Topology parse(std::string_view smiles) {
  auto parsed = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  EXPECT_TRUE(parsed.has_value()) << smiles;
  return parsed ? std::move(parsed->topology) : model::Topology{};
}

/// Rank i for atom i: every neighbour pair differs.
inline std::vector<std::uint32_t> distinct_ranks(const model::Topology& t) {
  std::vector<std::uint32_t> ranks(t.atom_count());
  std::iota(ranks.begin(), ranks.end(), 0u);
  return ranks;
}

/// The lowest-id neighbour of `end` other than `across`.
inline AtomId lowest_other_neighbor(const model::Topology& t, AtomId end, AtomId across) {
  AtomId best{~0ull};
  for (const model::AdjacencyEntry& e : t.neighbors(end)) {
    if (e.neighbor != across && index(e.neighbor) < index(best)) best = e.neighbor;
  }
  return best;
}

/// One letter per double bond in bond order, relative to the lowest-id neighbour of each end:
/// 'c' cis, 't' trans, '-' no configuration.
inline std::string read_back(const model::Topology& t) {
  const auto ranks = distinct_ranks(t);
  std::string out;
  for (const model::Bond& b : t.bonds()) {
    if (b.order != types::BondOrder::Double) continue;
    bool unknown = false;
    auto at_begin = collect_endpoint_directions(t, b.begin, b.id, ranks, unknown);
    auto at_end = collect_endpoint_directions(t, b.end, b.id, ranks, unknown);
    if (!at_begin || !at_end || at_begin->empty() || at_end->empty()) {
      out += '-';
      continue;
    }
    const auto direction_of = [](const std::vector<EndpointDirection>& v, AtomId n) {
      auto it = std::ranges::find(v, n, &EndpointDirection::neighbor);
      return it == v.end() ? types::BondDirection::None : it->direction;
    };
    const auto d1 = direction_of(*at_begin, lowest_other_neighbor(t, b.begin, b.end));
    const auto d2 = direction_of(*at_end, lowest_other_neighbor(t, b.end, b.begin));
    out += d1 == d2 ? 'c' : 't';
  }
  return out;
}

}  // namespace quillmere::core::testing
