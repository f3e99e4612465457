// Surplus removal: of rings of one size, those whose bonds the smaller and earlier ones already
// cover are extra.
#include <algorithm>
#include <vector>

#include "graph/sentinels.hpp"
#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "rings/ring_search.hpp"

namespace quillmere::core {
namespace ring_search {

Result<void, RingError> append_cycle_bonds(const RingGraphView& view, RingView ring, std::vector<std::uint64_t>& out) {
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const auto b = bond_between(view.neighbors(ring[i]), ring[i + 1]);
    if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring[i]}, AtomId{ring[i + 1]}}});
    out.push_back(*b);
  }
  if (!ring.empty()) {
    const auto b = bond_between(view.neighbors(ring.back()), ring.front());
    if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring.back()}, AtomId{ring.front()}}});
    out.push_back(*b);
  }
  return {};
}

Result<void, RingError> split_extra_rings(const RingGraphView& view, std::span<const RingView> rings,
                                          std::vector<SortSlot>& order, std::vector<std::uint8_t>& kept) {
  const std::uint64_t count = rings.size();
  order.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) order[i] = {static_cast<std::int64_t>(rings[i].size()), i};
  reproducible_sort(order);
  // Each ring's bonds in sorted order, every bond once: the tests below count and mark bonds as a
  // set, so a bond a ring lists twice is kept at its first place rather than sorted out.
  std::vector<std::uint64_t> bonds;
  std::vector<std::size_t> bond_begin(count + 1, 0);
  std::vector<std::uint64_t> listed_by(view.bond_count(), k_no_index);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::size_t begin = bonds.size();
    QM_TRY_VOID(append_cycle_bonds(view, rings[order[k].item], bonds));
    std::size_t end = begin;
    for (std::size_t i = begin; i < bonds.size(); ++i) {
      const std::uint64_t b = bonds[i];
      if (listed_by[b] == k) continue;
      listed_by[b] = k;
      bonds[end++] = b;
    }
    bonds.resize(end);
    bond_begin[k + 1] = end;
  }
  const auto bond_set = [&](std::uint64_t k) {
    return std::span<const std::uint64_t>(bonds.data() + bond_begin[k], bond_begin[k + 1] - bond_begin[k]);
  };
  std::vector<std::uint8_t> in_union(view.bond_count(), 0);
  std::vector<std::uint8_t> available(count, 1), considered(count, 0);
  kept.assign(count, 0);
  const auto contained = [&](std::uint64_t k) {
    return std::ranges::all_of(bond_set(k), [&](std::uint64_t b) { return in_union[b] != 0; });
  };
  const auto shared = [&](std::uint64_t k) {
    return std::ranges::count_if(bond_set(k), [&](std::uint64_t b) { return in_union[b] != 0; });
  };
  const auto keep = [&](std::uint64_t k) {
    kept[k] = 1;
    for (std::uint64_t b : bond_set(k)) in_union[b] = 1;
  };
  for (std::uint64_t k = 0; k < count; ++k) {
    if (available[k] && contained(k)) available[k] = 0;
    if (!available[k]) continue;
    keep(k);
    const std::size_t size = rings[order[k].item].size();
    std::size_t pending = 0;
    for (std::uint64_t j = k + 1; j < count; ++j) {
      if (available[j] && rings[order[j].item].size() == size) {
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
      if (!contained(best)) keep(best);
      available[best] = 0;
    }
  }
  return {};
}

}  // namespace ring_search

Result<std::pair<IndexRows, IndexRows>, RingError> remove_extra_rings(const RingGraphView& view,
                                                                      const IndexRows& rings) {
  std::vector<ring_search::RingView> views;
  views.reserve(rings.row_count());
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) views.push_back(rings.row(r));
  std::vector<SortSlot> order;
  std::vector<std::uint8_t> kept;
  QM_TRY_VOID(ring_search::split_extra_rings(view, views, order, kept));
  std::pair<IndexRows, IndexRows> out;
  for (std::uint64_t k = 0; k < order.size(); ++k) (kept[k] ? out.first : out.second).push_row(views[order[k].item]);
  return out;
}

}  // namespace quillmere::core
