// Surplus removal: of rings of one size, those whose bonds the smaller and earlier ones already
// cover are extra.
#include <algorithm>
#include <vector>

#include "graph/sentinels.hpp"
#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "rings/ring_search.hpp"

namespace quillmere::core {
namespace ring_search {
namespace {

// The split's tables, kept per thread: a molecule whose search finds surplus rings would make and
// free a dozen lists for them.
struct SplitTables {
  struct Holder {
    std::uint64_t bond, ring;
  };
  struct Entry {
    std::uint64_t shared, ring;
  };
  std::vector<std::uint64_t> bonds, listed_by, shared, first_holder;
  std::vector<std::size_t> bond_begin;
  std::vector<std::uint8_t> in_union, available, considered;
  std::vector<Holder> holders;
  std::vector<Entry> heap;
};

}  // namespace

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
  const platform::ThreadScratch<SplitTables> tables(view.bond_count() > platform::k_kept_rows ||
                                                    count > platform::k_kept_rows);
  // Each ring's bonds in sorted order, every bond once: the tests below count and mark bonds as a
  // set, so a bond a ring lists twice is kept at its first place rather than sorted out.
  std::vector<std::uint64_t>& bonds = tables->bonds;
  bonds.clear();
  std::vector<std::size_t>& bond_begin = tables->bond_begin;
  bond_begin.assign(count + 1, 0);
  std::vector<std::uint64_t>& listed_by = tables->listed_by;
  listed_by.assign(view.bond_count(), k_no_index);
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
  std::vector<std::uint8_t>& in_union = tables->in_union;
  in_union.assign(view.bond_count(), 0);
  std::vector<std::uint8_t>& available = tables->available;
  available.assign(count, 1);
  std::vector<std::uint8_t>& considered = tables->considered;
  considered.assign(count, 0);
  kept.assign(count, 0);
  // Among the rings of one size the next taken is the one with most bonds in the union, the
  // earliest of equals. The counts only grow, and only where a bond joins the union, so each ring
  // keeps its count, the bonds not yet in the union name the rings that hold them, and a heap with
  // one entry per count a ring reaches gives the next: work in the group's bonds, not its square.
  std::vector<std::uint64_t>& shared = tables->shared;
  shared.assign(count, 0);
  using Holder = SplitTables::Holder;
  using Entry = SplitTables::Entry;
  std::vector<Holder>& holders = tables->holders;
  holders.clear();
  std::vector<std::uint64_t>& first_holder = tables->first_holder;
  first_holder.assign(view.bond_count(), k_no_index);
  const auto below = [](const Entry& a, const Entry& b) {
    return a.shared < b.shared || (a.shared == b.shared && a.ring > b.ring);
  };
  std::vector<Entry>& heap = tables->heap;
  heap.clear();
  const auto keep = [&](std::uint64_t k) {
    kept[k] = 1;
    for (std::uint64_t b : bond_set(k)) {
      if (in_union[b] != 0) continue;
      in_union[b] = 1;
      if (first_holder[b] == k_no_index) continue;
      for (std::size_t h = first_holder[b]; h < holders.size() && holders[h].bond == b; ++h) {
        const std::uint64_t j = holders[h].ring;
        if (!considered[j]) continue;
        heap.push_back({++shared[j], j});
        std::ranges::push_heap(heap, below);
      }
    }
  };
  for (std::uint64_t k = 0; k < count; ++k) {
    if (available[k] && std::ranges::all_of(bond_set(k), [&](std::uint64_t b) { return in_union[b] != 0; })) {
      available[k] = 0;
    }
    if (!available[k]) continue;
    keep(k);
    const std::size_t size = rings[order[k].item].size();
    // The rings are sorted by size, so the rest of this size follow k.
    std::uint64_t end = k + 1;
    while (end < count && rings[order[end].item].size() == size) ++end;
    if (end == k + 1) continue;
    holders.clear();
    heap.clear();
    for (std::uint64_t j = k + 1; j < end; ++j) {
      considered[j] = 1;
      shared[j] = 0;
      for (std::uint64_t b : bond_set(j)) {
        if (in_union[b] != 0) {
          ++shared[j];
        } else {
          holders.push_back({b, j});
        }
      }
      heap.push_back({shared[j], j});
    }
    std::ranges::make_heap(heap, below);
    std::ranges::sort(holders, {}, [](const Holder& h) { return std::pair(h.bond, h.ring); });
    for (std::size_t h = holders.size(); h-- > 0;) first_holder[holders[h].bond] = h;
    while (!heap.empty()) {
      std::ranges::pop_heap(heap, below);
      const Entry top = heap.back();
      heap.pop_back();
      // An entry is stale once its ring was taken or its count grew past it.
      if (!considered[top.ring] || shared[top.ring] != top.shared) continue;
      considered[top.ring] = 0;
      if (shared[top.ring] != bond_set(top.ring).size()) keep(top.ring);
      available[top.ring] = 0;
    }
    for (const Holder& h : holders) first_holder[h.bond] = k_no_index;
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
