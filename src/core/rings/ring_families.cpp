// Ring families of a molecule through the ring-family library.
#include "quillmere/core/rings/ring_families.hpp"

#include <cmath>
#include <vector>

#include "quillmere/ringdecomposer/ring_families.hpp"

namespace quillmere::core {
namespace {

using errors::RingError;
using types::BondOrder;

bool joins_graph(BondOrder order, const RingSearchParams& params) noexcept {
  switch (order) {
    case BondOrder::Zero:
      return false;
    case BondOrder::Hydrogen:
      return params.include_hydrogen_bonds;
    case BondOrder::DativeOne:
    case BondOrder::Dative:
    case BondOrder::DativeLeft:
    case BondOrder::DativeRight:
      return params.include_dative_bonds;
    default:
      return true;
  }
}

}  // namespace

Result<RingFamilyAssignment, RingError> compute_ring_families(const model::Topology& topology,
                                                              const RingSearchParams& params) {
  // The library refuses a graph without nodes; a molecule without atoms simply has no rings.
  if (topology.atom_count() == 0) return RingFamilyAssignment{};

  ringdecomposer::DecomposerGraph graph(topology.atom_count());
  std::vector<std::uint64_t> edge_bond;
  for (const model::Bond& bond : topology.bonds()) {
    if (!joins_graph(bond.order, params)) continue;
    auto edge = graph.add_edge(index(bond.begin), index(bond.end));
    if (!edge) return fail(RingError{RingError::RingDecomposer{std::move(edge).error()}});
    if (*edge != edge_bond.size()) return fail(RingError{RingError::RingFamilyEdgeMappingMissing{*edge}});
    edge_bond.push_back(index(bond.id));
  }
  auto decomposition = ringdecomposer::decompose_ring_families(std::move(graph));
  if (!decomposition) return fail(RingError{RingError::RingDecomposer{std::move(decomposition).error()}});
  const double count = decomposition->relevant_cycle_count;
  if (!(count >= 0.0 && count <= 4294967295.0) || std::floor(count) != count) {
    return fail(RingError{RingError::RelevantCycleCountOutOfRange{}});
  }
  RingFamilyAssignment out;
  std::vector<std::uint64_t> row;
  for (const ringdecomposer::RingFamily& family : decomposition->families) {
    row.assign(family.nodes.begin(), family.nodes.end());
    out.atom_families.push_row(row);
    row.clear();
    for (std::size_t e : family.edges) {
      if (e >= edge_bond.size()) return fail(RingError{RingError::RingFamilyEdgeMappingMissing{e}});
      row.push_back(edge_bond[e]);
    }
    out.bond_families.push_row(row);
  }
  out.relevant_cycle_count = static_cast<std::uint64_t>(count);
  return out;
}

}  // namespace quillmere::core
