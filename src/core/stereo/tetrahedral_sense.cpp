// The sense of a tetrahedral tag read against another order of the centre's ligands.
#include "quillmere/core/stereo/tetrahedral_sense.hpp"

#include <vector>

#include "quillmere/core/stereo/permutation_swaps.hpp"

namespace quillmere::core {

// Compares the adjacency order with `order` by the parity of the swaps between them. When `order`
// has one entry more, the centre itself stands in for the unlisted ligand and takes the last
// place. Stored 4, 5, 6, 7 against 5, 4, 6, 7 is one swap, so the result is true.
std::optional<bool> odd_against_tag_order(const model::Topology& topology, AtomId centre,
                                          std::span<const AtomId> order) {
  std::vector<AtomId> stored;
  stored.reserve(order.size());
  for (const model::AdjacencyEntry& e : topology.neighbors(centre)) stored.push_back(e.neighbor);
  if (order.size() == stored.size() + 1) stored.push_back(centre);
  const auto swaps = count_permutation_swaps(std::span<const AtomId>(stored), order);
  if (!swaps) return std::nullopt;
  return *swaps % 2 != 0;
}

std::optional<bool> clockwise_for(const model::Topology& topology, AtomId centre, std::span<const AtomId> order) {
  const types::ChiralTag tag = topology.atom(centre).properties.chiral_tag;
  if (tag != types::ChiralTag::TetrahedralCw && tag != types::ChiralTag::TetrahedralCcw) return std::nullopt;
  const std::optional<bool> odd = odd_against_tag_order(topology, centre, order);
  if (!odd) return std::nullopt;
  // An odd reordering reverses the sense: a Cw tag with one swap reads false, a Ccw tag with one
  // swap reads true.
  return (tag == types::ChiralTag::TetrahedralCw) != *odd;
}

}  // namespace quillmere::core
