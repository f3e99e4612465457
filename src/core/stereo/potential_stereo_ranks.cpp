// Symmetry ranks of the potential stereo refinement. The ranks are defined by sweeps that rank
// every atom by (its rank, its code, its sorted (bond code, neighbour rank) pairs) until nothing
// changes; a sweep moves information one bond further, so done literally a long chain takes about
// n sweeps of n atoms each. The partition below gives the same ranks while comparing, in each sweep,
// only the atoms next to an atom that changed class in the sweep before.
#include "potential_stereo_ranks.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "quillmere/core/stereo/potential_stereo_search.hpp"

namespace quillmere::core {
namespace detail {
namespace {

using PSE = errors::PotentialStereoError;

// One adjacency entry as the ranking sees it.
struct SymmetryNeighbor {
  std::uint32_t atom;
  std::uint32_t bond_code;
};

// The atoms sit in one order array cut into classes (runs of positions). A class's label is its
// first position: labels rise with rank, so comparing (bond code, label) pairs decides exactly as
// comparing (bond code, rank) pairs, and a class that moves inside its own range leaves the labels of
// every other class alone. Untouched members of a class (no neighbour changed class) still have
// equal pair lists, so one of them stands for all; when the class splits, their group keeps the class
// id and only the others are new, which is what keeps a chain from waking every atom each sweep.
class SymmetryPartition {
 public:
  SymmetryPartition(std::span<const std::uint32_t> begin, std::span<const SymmetryNeighbor> entries)
      : begin_(begin), entries_(entries) {
    const std::size_t n = begin.size() - 1;
    pos_.resize(n);
    cls_.resize(n);
    touched_.assign(n, 0);
    end_mark_.assign(n, 0);
  }

  // Classes from an order sorted by first entry; `equal(a, b)` says two neighbours in that order
  // have equal entries. Every member of a tied class is compared in the first sweep.
  template <class Equal>
  void init(std::vector<std::uint32_t> sorted, Equal equal) {
    order_ = std::move(sorted);
    for (std::uint32_t p = 0; p < order_.size(); ++p) {
      const std::uint32_t a = order_[p];
      pos_[a] = p;
      if (p == 0 || !equal(order_[p - 1], a)) {
        start_.push_back(p);
        size_.push_back(0);
      }
      cls_[a] = static_cast<std::uint32_t>(start_.size() - 1);
      ++size_.back();
    }
    for (std::uint32_t c = 0; c < start_.size(); ++c) {
      if (size_[c] < 2) continue;
      for (std::uint32_t p = start_[c]; p < start_[c] + size_[c]; ++p) touch(order_[p]);
    }
  }

  // One sweep; returns the number of classes it added.
  std::uint64_t refine() {
    collect_touched();
    // Every pair list is built from the labels at the start of the sweep, before any class splits.
    tails_.clear();
    items_.clear();
    for (const Group& g : groups_) {
      for (std::uint32_t k = g.first; k < g.first + g.count; ++k) add_item(touched_list_[k], false);
      if (g.count < size_[g.cls]) add_item(untouched_member(g.cls), true);
    }
    moved_.clear();
    const std::uint64_t before = start_.size();
    std::uint32_t item = 0;
    for (const Group& g : groups_) {
      const std::uint32_t n_items = g.count + (g.count < size_[g.cls] ? 1u : 0u);
      split(g.cls, std::span(items_).subspan(item, n_items));
      item += n_items;
    }
    for (std::uint32_t a : touched_list_) touched_[a] = 0;
    for (std::uint32_t a : moved_) {
      for (std::uint32_t k = begin_[a]; k < begin_[a + 1]; ++k) touch(entries_[k].atom);
    }
    return start_.size() - before;
  }

  // Dense ranks: 0 for the lowest class, one more for each next class.
  [[nodiscard]] std::vector<std::uint32_t> ranks() const {
    std::vector<std::uint32_t> out(order_.size());
    std::uint32_t rank = 0;
    for (std::uint32_t p = 0; p < order_.size(); ++p) {
      if (p > 0 && cls_[order_[p]] != cls_[order_[p - 1]]) ++rank;
      out[order_[p]] = rank;
    }
    return out;
  }

 private:
  struct Item {
    std::uint32_t atom;
    bool representative;  // stands for the untouched members of its class
    std::uint64_t offset;
    std::uint32_t length;
  };
  struct Group {
    std::uint32_t cls;
    std::uint32_t first;  // into touched_list_
    std::uint32_t count;
  };

  void touch(std::uint32_t a) {
    if (touched_[a] != 0 || size_[cls_[a]] < 2) return;
    touched_[a] = 1;
    pending_.push_back(a);
  }

  void collect_touched() {
    touched_list_.swap(pending_);
    pending_.clear();
    std::ranges::sort(touched_list_, [&](std::uint32_t a, std::uint32_t b) {
      return cls_[a] != cls_[b] ? cls_[a] < cls_[b] : a < b;
    });
    groups_.clear();
    for (std::uint32_t k = 0; k < touched_list_.size(); ++k) {
      const std::uint32_t c = cls_[touched_list_[k]];
      if (groups_.empty() || groups_.back().cls != c) groups_.push_back({c, k, 0});
      ++groups_.back().count;
    }
  }

  // Some member of the class that is not touched; called only when there is one, so the scan stops
  // within (touched count + 1) steps.
  [[nodiscard]] std::uint32_t untouched_member(std::uint32_t c) const {
    const std::uint32_t first = start_[c];
    for (std::uint32_t p = first; p < first + size_[c]; ++p) {
      if (touched_[order_[p]] == 0) return order_[p];
    }
    QM_ASSERT(false);
    return order_[first];
  }

  // The atom's (bond code, neighbour label) pairs, ascending.
  void add_item(std::uint32_t a, bool representative) {
    const std::uint64_t offset = tails_.size();
    for (std::uint32_t k = begin_[a]; k < begin_[a + 1]; ++k) {
      const SymmetryNeighbor& e = entries_[k];
      tails_.push_back((std::uint64_t{e.bond_code} << 32) | start_[cls_[e.atom]]);
    }
    std::sort(tails_.begin() + static_cast<std::ptrdiff_t>(offset), tails_.end());
    items_.push_back({a, representative, offset, static_cast<std::uint32_t>(tails_.size() - offset)});
  }

  [[nodiscard]] std::span<const std::uint64_t> tail(const Item& i) const {
    return std::span(tails_).subspan(i.offset, i.length);
  }

  // Sorts a class's items by their pairs and, when they differ, splits the class: the groups take
  // consecutive positions in ascending order; the group holding the untouched members (or, when every
  // member is touched, the first largest group) keeps the class id.
  void split(std::uint32_t c, std::span<Item> items) {
    std::ranges::sort(items, [&](const Item& x, const Item& y) {
      return std::ranges::lexicographical_compare(tail(x), tail(y));
    });
    bounds_.clear();
    for (std::uint32_t k = 0; k < items.size(); ++k) {
      if (k == 0 || !std::ranges::equal(tail(items[k - 1]), tail(items[k]))) bounds_.push_back(k);
    }
    if (bounds_.size() < 2) return;
    bounds_.push_back(static_cast<std::uint32_t>(items.size()));
    const std::uint32_t first = start_[c];
    const std::uint32_t total = size_[c];

    std::uint32_t kept = 0;
    std::uint32_t rep_group = std::numeric_limits<std::uint32_t>::max();
    for (std::uint32_t g = 0; g + 1 < bounds_.size(); ++g) {
      for (std::uint32_t k = bounds_[g]; k < bounds_[g + 1]; ++k) {
        if (items[k].representative) rep_group = g;
      }
      if (bounds_[g + 1] - bounds_[g] > bounds_[kept + 1] - bounds_[kept]) kept = g;
    }

    if (rep_group == std::numeric_limits<std::uint32_t>::max()) {
      for (std::uint32_t k = 0; k < items.size(); ++k) place(items[k].atom, first + k);
      assign_groups(c, items, kept, first, 0);
      return;
    }

    // The untouched members (and the touched ones equal to them) stay in the middle; the groups
    // below and above take the two ends. Only positions of touched atoms are written.
    kept = rep_group;
    const std::uint32_t low = bounds_[rep_group];
    const std::uint32_t high = static_cast<std::uint32_t>(items.size()) - bounds_[rep_group + 1];
    const std::uint32_t middle = total - low - high;
    const auto in_ends = [&](std::uint32_t p) { return p < first + low || p >= first + low + middle; };
    for (std::uint32_t k = 0; k < items.size(); ++k) {
      if (k < bounds_[rep_group] || k >= bounds_[rep_group + 1]) end_mark_[items[k].atom] = 1;
    }
    free_.clear();
    for (const Item& i : items) {
      if (end_mark_[i.atom] != 0 && !in_ends(pos_[i.atom])) free_.push_back(pos_[i.atom]);
    }
    std::size_t next_free = 0;
    const auto evict = [&](std::uint32_t p) {
      const std::uint32_t a = order_[p];
      if (end_mark_[a] == 0) place(a, free_[next_free++]);
    };
    for (std::uint32_t p = first; p < first + low; ++p) evict(p);
    for (std::uint32_t p = first + low + middle; p < first + total; ++p) evict(p);
    QM_ASSERT(next_free == free_.size());
    for (const Item& i : items) end_mark_[i.atom] = 0;
    for (std::uint32_t k = 0; k < low; ++k) place(items[k].atom, first + k);
    for (std::uint32_t k = 0; k < high; ++k) {
      place(items[bounds_[rep_group + 1] + k].atom, first + low + middle + k);
    }
    assign_groups(c, items, kept, first, middle - (bounds_[rep_group + 1] - bounds_[rep_group]));
  }

  void place(std::uint32_t a, std::uint32_t p) {
    order_[p] = a;
    pos_[a] = p;
  }

  // Gives every group but `kept` a new class id. `extra` counts the untouched members that belong
  // to the kept group without an item of their own.
  void assign_groups(std::uint32_t c, std::span<const Item> items, std::uint32_t kept, std::uint32_t first,
                     std::uint32_t extra) {
    std::uint32_t p = first;
    for (std::uint32_t g = 0; g + 1 < bounds_.size(); ++g) {
      std::uint32_t size = bounds_[g + 1] - bounds_[g];
      if (g == kept) size += extra;
      if (g == kept) {
        start_[c] = p;
        size_[c] = size;
      } else {
        const auto id = static_cast<std::uint32_t>(start_.size());
        start_.push_back(p);
        size_.push_back(size);
        for (std::uint32_t k = bounds_[g]; k < bounds_[g + 1]; ++k) {
          cls_[items[k].atom] = id;
          moved_.push_back(items[k].atom);
        }
      }
      p += size;
    }
  }

  std::span<const std::uint32_t> begin_;
  std::span<const SymmetryNeighbor> entries_;
  std::vector<std::uint32_t> order_, pos_, cls_;
  std::vector<std::uint32_t> start_, size_;  // per class id
  std::vector<std::uint8_t> touched_, end_mark_;
  std::vector<std::uint32_t> pending_, touched_list_, moved_, bounds_, free_;
  std::vector<Group> groups_;
  std::vector<Item> items_;
  std::vector<std::uint64_t> tails_;
};

}  // namespace

void dense_text_ids(std::span<const std::string> texts, std::vector<std::uint32_t>& ids,
                    std::vector<std::uint32_t>& order) {
  order.resize(texts.size());
  std::iota(order.begin(), order.end(), 0u);
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
  ids.resize(texts.size());
  std::uint32_t id = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && texts[order[k - 1]] != texts[order[k]]) ++id;
    ids[order[k]] = id;
  }
}

Result<std::vector<std::uint32_t>, PSE> symmetry_ranks_from_ids(const model::Topology& topology,
                                                              std::span<const std::uint32_t> atom_code_ids,
                                                              std::span<const std::uint32_t> bond_code_ids) {
  const std::uint64_t n = topology.atom_count();
  if (n == 0) return std::vector<std::uint32_t>{};
  QM_ASSERT(n < std::numeric_limits<std::uint32_t>::max());
  QM_ASSERT(atom_code_ids.size() == n && bond_code_ids.size() == topology.bond_count());

  // Each atom's entries sorted by bond code: the first sweep compares the atoms' bond codes alone
  // (every neighbour rank is still 0), later sweeps sort the pairs again.
  std::vector<std::uint32_t> begin(n + 1, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    begin[a + 1] = begin[a] + static_cast<std::uint32_t>(topology.neighbors(AtomId{a}).size());
  }
  std::vector<SymmetryNeighbor> entries(begin[n]);
  for (std::uint64_t a = 0; a < n; ++a) {
    std::uint32_t k = begin[a];
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
      entries[k++] = {static_cast<std::uint32_t>(index(e.neighbor)), bond_code_ids[index(e.bond)]};
    }
    std::sort(entries.begin() + begin[a], entries.begin() + begin[a + 1],
              [](const SymmetryNeighbor& x, const SymmetryNeighbor& y) { return x.bond_code < y.bond_code; });
  }
  const auto first_compare = [&](std::uint32_t a, std::uint32_t b) -> int {
    if (atom_code_ids[a] != atom_code_ids[b]) return atom_code_ids[a] < atom_code_ids[b] ? -1 : 1;
    const std::uint32_t la = begin[a + 1] - begin[a];
    const std::uint32_t lb = begin[b + 1] - begin[b];
    for (std::uint32_t k = 0; k < std::min(la, lb); ++k) {
      const std::uint32_t x = entries[begin[a] + k].bond_code;
      const std::uint32_t y = entries[begin[b] + k].bond_code;
      if (x != y) return x < y ? -1 : 1;
    }
    return la == lb ? 0 : (la < lb ? -1 : 1);
  };
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) { return first_compare(a, b) < 0; });

  SymmetryPartition partition(begin, entries);
  partition.init(std::move(order), [&](std::uint32_t a, std::uint32_t b) { return first_compare(a, b) == 0; });
  // The first sweep is the sort above; sweep s compares with the ranks of sweep s - 1 and ends the
  // ranking when nothing splits. Ranks can only split n - 1 times, so sweep n always ends it.
  for (std::uint64_t sweep = 1; sweep <= n; ++sweep) {
    if (partition.refine() == 0) return partition.ranks();
  }
  return fail(PSE::RefinementDidNotConverge{n + 1});
}

}  // namespace detail

Result<std::vector<std::uint32_t>, PotentialStereoError> potential_stereo_symmetry_ranks(
    const model::Topology& topology, std::span<const std::string> atom_codes, std::span<const std::string> bond_codes) {
  QM_ASSERT(atom_codes.size() == topology.atom_count() && bond_codes.size() == topology.bond_count());
  std::vector<std::uint32_t> atom_ids, bond_ids, order;
  detail::dense_text_ids(atom_codes, atom_ids, order);
  detail::dense_text_ids(bond_codes, bond_ids, order);
  return detail::symmetry_ranks_from_ids(topology, atom_ids, bond_ids);
}

}  // namespace quillmere::core
