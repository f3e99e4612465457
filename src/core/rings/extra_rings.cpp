// Surplus removal: of rings of one size, those whose bonds the smaller and earlier ones already
// cover are extra.
#include <algorithm>
#include <vector>

#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "graph/sentinels.hpp"

namespace quillmere::core {

Result<std::pair<IndexRows, IndexRows>, RingError> remove_extra_rings(const RingGraphView& view,
                                                                      const IndexRows& rings) {
  const std::uint64_t count = rings.row_count();
  std::vector<SortSlot> order(count);
  for (std::uint64_t i = 0; i < count; ++i) order[i] = {static_cast<std::int64_t>(rings.row(i).size()), i};
  reproducible_sort(order);
  IndexRows sorted;
  for (const SortSlot& s : order) sorted.push_row(rings.row(s.item));
  QM_TRY(const IndexRows bonds, ring_bond_lists(view.neighbors_source, sorted));

  std::vector<std::vector<std::uint64_t>> bond_sets(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    bond_sets[k].assign(bonds.row(k).begin(), bonds.row(k).end());
    std::sort(bond_sets[k].begin(), bond_sets[k].end());
    bond_sets[k].erase(std::unique(bond_sets[k].begin(), bond_sets[k].end()), bond_sets[k].end());
  }
  std::vector<std::uint8_t> in_union(view.bond_count(), 0);
  std::vector<std::uint8_t> available(count, 1), kept(count, 0), considered(count, 0);
  const auto contained = [&](std::uint64_t k) {
    return std::all_of(bond_sets[k].begin(), bond_sets[k].end(), [&](std::uint64_t b) { return in_union[b] != 0; });
  };
  const auto shared = [&](std::uint64_t k) {
    return std::count_if(bond_sets[k].begin(), bond_sets[k].end(), [&](std::uint64_t b) { return in_union[b] != 0; });
  };
  const auto keep = [&](std::uint64_t k) {
    kept[k] = 1;
    for (std::uint64_t b : bond_sets[k]) in_union[b] = 1;
  };
  for (std::uint64_t k = 0; k < count; ++k) {
    if (available[k] && contained(k)) available[k] = 0;
    if (!available[k]) continue;
    keep(k);
    const std::size_t size = sorted.row(k).size();
    std::size_t pending = 0;
    for (std::uint64_t j = k + 1; j < count; ++j) {
      if (available[j] && sorted.row(j).size() == size) {
        considered[j] = 1;
        ++pending;
      }
    }
    while (pending > 0) {
      std::uint64_t best = k_no_index;
      std::ptrdiff_t best_shared = -1;
      for (std::uint64_t j = k + 1; j < count; ++j) {
        if (!considered[j]) continue;
        const std::ptrdiff_t s = shared(j);
        if (s > best_shared) {
          best = j;
          best_shared = s;
        }
      }
      considered[best] = 0;
      --pending;
      if (contained(best)) {
        available[best] = 0;
      } else {
        keep(best);
        available[best] = 0;
      }
    }
  }
  std::pair<IndexRows, IndexRows> out;
  for (std::uint64_t k = 0; k < count; ++k) (kept[k] ? out.first : out.second).push_row(sorted.row(k));
  return out;
}

}  // namespace quillmere::core
