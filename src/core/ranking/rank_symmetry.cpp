// Ring-symmetry pass of canonical ranking: the breadth-first level and revisit counts of tied ring
// atoms, reduced to one key per atom. Atoms that a symmetry of the graph maps onto each other have
// equal counts, so each orbit is walked once, and a class that is one orbit is not walked at all:
// on a long fused strip, where every class is an orbit, the pass costs near-linear time instead of
// one walk of the whole strip per atom.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "ranking/rank_stereo.hpp"

namespace quillmere::core::detail {
namespace {

// The counts of one root, compared as the symmetry mode compares them: level counts element by
// element, a list that is a prefix of the other first, then revisit counts the same way.
struct SymmetryCounts {
  std::vector<std::int32_t> levels, revisits;
  friend bool operator<(const SymmetryCounts& a, const SymmetryCounts& b) {
    if (a.levels != b.levels) return a.levels < b.levels;
    return a.revisits < b.revisits;
  }
  friend bool operator==(const SymmetryCounts&, const SymmetryCounts&) = default;
};

// The breadth-first walk from one root, with work rows that every walk of one pass reuses.
class SymmetryWalk {
 public:
  SymmetryWalk(const RankView& view, const RankRecords& records)
      : ring_counts_(ring_counts_of(view)),
        records_(records),
        visited_(records.atoms.size()),
        previous_(records.atoms.size()),
        current_(records.atoms.size()),
        hits_(records.atoms.size()) {}

  [[nodiscard]] bool in_rings(std::uint32_t a) const { return a < ring_counts_.size() && ring_counts_[a] != 0; }

  SymmetryCounts walk(std::uint32_t root) {
    SymmetryCounts out;
    for (std::uint32_t x : visited_list_) visited_[x] = 0;
    visited_list_.clear();
    for (std::uint32_t x : previous_marked_) previous_[x] = 0;
    previous_marked_.clear();
    queue_.assign(1, root);
    while (!queue_.empty()) {
      next_level_.clear();
      std::int32_t added = 0;
      for (std::uint32_t x : queue_) {
        if (!in_rings(x)) continue;
        if (!visited_[x]) {
          visited_[x] = 1;
          visited_list_.push_back(x);
        }
        if (!previous_[x]) {
          previous_[x] = 1;
          previous_marked_.push_back(x);
        }
        for (std::uint32_t y : records_.neighbors_of(x)) {
          if (visited_[y]) continue;
          visited_[y] = 1;
          visited_list_.push_back(y);
          current_[y] = 1;
          next_level_.push_back(y);
          ++added;
        }
      }
      hit_atoms_.clear();
      for (std::uint32_t y : next_level_) {
        for (std::uint32_t z : records_.neighbors_of(y)) {
          if (!current_[z] && !previous_[z]) continue;
          if (hits_[z]++ == 0) hit_atoms_.push_back(z);
        }
      }
      for (std::uint32_t x : previous_marked_) previous_[x] = 0;
      previous_marked_.clear();
      for (std::uint32_t y : next_level_) {
        previous_[y] = 1;
        previous_marked_.push_back(y);
        current_[y] = 0;
      }
      hit_counts_.clear();
      for (std::uint32_t z : hit_atoms_) {
        hit_counts_.push_back(static_cast<std::int32_t>(hits_[z]));
        hits_[z] = 0;
      }
      std::sort(hit_counts_.begin(), hit_counts_.end());
      hit_counts_.push_back(-1);
      out.revisits.insert(out.revisits.end(), hit_counts_.begin(), hit_counts_.end());
      out.levels.push_back(added);
      out.levels.push_back(-1);
      queue_.swap(next_level_);
    }
    return out;
  }

 private:
  std::span<const std::uint32_t> ring_counts_;
  const RankRecords& records_;
  std::vector<std::uint8_t> visited_, previous_, current_;
  std::vector<std::uint32_t> hits_;
  std::vector<std::uint32_t> queue_, next_level_, previous_marked_, hit_atoms_, visited_list_;
  std::vector<std::int32_t> hit_counts_;
};

// An ordered partition of the atoms into cells, refined until every cell sees every other cell
// through the same number of bonds from each of its atoms. Every step depends on cell positions
// and counts only, never on atom numbers, so two atoms that a symmetry exchanges lead to mirrored
// partitions when each is split off first.
class SymmetryPartition {
 public:
  SymmetryPartition(const RankRecords& records, std::span<const std::uint64_t> colour)
      : records_(&records), elem_(colour.size()), pos_(colour.size()), cell_of_(colour.size()) {
    const auto n = static_cast<std::uint32_t>(colour.size());
    std::iota(elem_.begin(), elem_.end(), 0u);
    std::stable_sort(elem_.begin(), elem_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return colour[a] < colour[b]; });
    for (std::uint32_t i = 0; i < n; ++i) {
      pos_[elem_[i]] = i;
      if (i == 0 || colour[elem_[i]] != colour[elem_[i - 1]]) new_cell(i, 0);
      ++size_.back();
      cell_of_[elem_[i]] = static_cast<std::uint32_t>(start_.size() - 1);
    }
    for (std::uint32_t c = 0; c < start_.size(); ++c) enqueue(c);
    refine();
  }

  [[nodiscard]] std::span<const std::uint32_t> order() const noexcept { return elem_; }

  // Splits `atom` off its cell (placed first) and refines.
  void individualise(std::uint32_t atom) {
    const std::uint32_t c = cell_of_[atom];
    if (size_[c] < 2) return;
    const std::uint32_t first = start_[c];
    swap_positions(pos_[atom], first);
    const std::uint32_t d = new_cell(first, 1);
    cell_of_[atom] = d;
    ++start_[c];
    --size_[c];
    enqueue(d);
    refine();
  }

  // Splits off first members until every cell is one atom: the positions then give a numbering.
  void make_discrete() {
    std::uint32_t p = 0;
    const auto n = static_cast<std::uint32_t>(elem_.size());
    while (p < n) {
      if (size_[cell_of_[elem_[p]]] == 1) {
        ++p;
        continue;
      }
      individualise(elem_[p]);
    }
  }

 private:
  std::uint32_t new_cell(std::uint32_t start, std::uint32_t size) {
    start_.push_back(start);
    size_.push_back(size);
    queued_.push_back(0);
    return static_cast<std::uint32_t>(start_.size() - 1);
  }

  void enqueue(std::uint32_t c) {
    if (queued_[c]) return;
    queued_[c] = 1;
    queue_.push_back(c);
  }

  void swap_positions(std::uint32_t i, std::uint32_t j) {
    std::swap(elem_[i], elem_[j]);
    pos_[elem_[i]] = i;
    pos_[elem_[j]] = j;
  }

  void refine() {
    if (count_.size() != elem_.size()) count_.assign(elem_.size(), 0);
    while (head_ < queue_.size()) {
      const std::uint32_t s = queue_[head_++];
      queued_[s] = 0;
      touched_.clear();
      for (std::uint32_t i = start_[s]; i < start_[s] + size_[s]; ++i) {
        for (std::uint32_t w : records_->neighbors_of(elem_[i]))
          if (count_[w]++ == 0) touched_.push_back(w);
      }
      // Each touched cell's touched atoms, in the order they were met, as one run of `members_`.
      touched_cells_.clear();
      if (member_count_.size() < start_.size()) {
        member_first_.resize(start_.size());
        member_count_.resize(start_.size(), 0);
      }
      for (std::uint32_t w : touched_) {
        if (member_count_[cell_of_[w]]++ == 0) touched_cells_.push_back(cell_of_[w]);
      }
      std::uint32_t offset = 0;
      for (std::uint32_t c : touched_cells_) {
        member_first_[c] = offset;
        offset += member_count_[c];
        member_count_[c] = 0;
      }
      members_.resize(offset);
      for (std::uint32_t w : touched_) {
        const std::uint32_t c = cell_of_[w];
        members_[member_first_[c] + member_count_[c]++] = w;
      }
      std::sort(touched_cells_.begin(), touched_cells_.end(),
                [&](std::uint32_t a, std::uint32_t b) { return start_[a] < start_[b]; });
      for (std::uint32_t c : touched_cells_) split(c);
      for (std::uint32_t c : touched_cells_) member_count_[c] = 0;
      for (std::uint32_t w : touched_) count_[w] = 0;
    }
    queue_.clear();
    head_ = 0;
  }

  // Splits cell c by the counts of its touched members; untouched members (count 0) stay in front,
  // then one cell per count, ascending.
  void split(std::uint32_t c) {
    const std::span<std::uint32_t> touched(members_.data() + member_first_[c], member_count_[c]);
    std::sort(touched.begin(), touched.end(), [&](std::uint32_t a, std::uint32_t b) { return count_[a] < count_[b]; });
    const std::uint32_t begin = start_[c], end = start_[c] + size_[c];
    const auto t = static_cast<std::uint32_t>(touched.size());
    const std::uint32_t untouched = size_[c] - t;
    if (untouched == 0 && count_[touched.front()] == count_[touched.back()]) return;
    for (std::uint32_t k = 0; k < t; ++k) swap_positions(pos_[touched[k]], end - t + k);
    // The parts, in position order; the first keeps c's number.
    parts_.clear();
    std::uint32_t p = begin;
    if (untouched > 0) {
      parts_.push_back({begin, untouched});
      p += untouched;
    }
    for (std::uint32_t k = 0; k < t;) {
      std::uint32_t j = k;
      while (j < t && count_[touched[j]] == count_[touched[k]]) ++j;
      parts_.push_back({p, j - k});
      p += j - k;
      k = j;
    }
    const bool was_queued = queued_[c] != 0;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < parts_.size(); ++i)
      if (parts_[i].second > parts_[largest].second) largest = i;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      std::uint32_t id = c;
      if (i == 0) {
        start_[c] = parts_[0].first;
        size_[c] = parts_[0].second;
      } else {
        id = new_cell(parts_[i].first, parts_[i].second);
        for (std::uint32_t q = parts_[i].first; q < parts_[i].first + parts_[i].second; ++q) cell_of_[elem_[q]] = id;
      }
      if (was_queued || i != largest) enqueue(id);
    }
  }

  const RankRecords* records_;
  std::vector<std::uint32_t> elem_, pos_, cell_of_;
  std::vector<std::uint32_t> start_, size_;
  std::vector<std::uint8_t> queued_;
  std::vector<std::uint32_t> queue_;
  std::size_t head_ = 0;
  std::vector<std::uint32_t> count_, touched_, touched_cells_;
  // The touched atoms of one refinement step, a run per touched cell (first offset and length by
  // cell): flat, since a partition is copied for every leaf the symmetry search tries.
  std::vector<std::uint32_t> members_, member_first_, member_count_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> parts_;
};

// Orbits found so far, as a union-find forest.
class SymmetryOrbits {
 public:
  explicit SymmetryOrbits(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
  std::uint32_t find(std::uint32_t a) {
    while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
    return a;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a), b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::uint32_t> parent_;
};

// Searches for symmetries that map one atom of a class onto another: both are split off first
// and the partitions made discrete; the position-by-position map between the two numberings is a
// symmetry when it keeps every colour and every bond, and then its cycles are orbits. A map that
// fails proves nothing; the atoms then keep their own walks, so the keys never depend on the
// search, only the cost does.
class SymmetrySearch {
 public:
  SymmetrySearch(const RankRecords& records, std::span<const std::uint64_t> colour)
      : records_(records),
        colour_(colour),
        base_(records, colour),
        work_(base_),
        sorted_(records.neighbors),
        leaves_(records.atoms.size()) {
    for (std::uint32_t a = 0; a < records.atoms.size(); ++a) {
      auto row = std::span(sorted_).subspan(records.atoms[a].first, records.atoms[a].degree);
      std::sort(row.begin(), row.end());
    }
  }

  // Whether a symmetry maps `a` onto `b` was found; on success the orbits are merged.
  bool try_map(std::uint32_t a, std::uint32_t b, SymmetryOrbits& orbits) {
    const std::vector<std::uint32_t>& from = leaf(a);
    const std::vector<std::uint32_t>& to = leaf(b);
    std::vector<std::uint32_t> map(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) map[from[i]] = to[i];
    std::vector<std::uint32_t> image;
    for (std::uint32_t x = 0; x < map.size(); ++x) {
      const std::uint32_t y = map[x];
      if (colour_[x] != colour_[y] || records_.atoms[x].degree != records_.atoms[y].degree) return false;
      image.clear();
      for (std::uint32_t w : records_.neighbors_of(x)) image.push_back(map[w]);
      std::sort(image.begin(), image.end());
      const auto target = std::span(sorted_).subspan(records_.atoms[y].first, records_.atoms[y].degree);
      if (!std::equal(image.begin(), image.end(), target.begin(), target.end())) return false;
    }
    for (std::uint32_t x = 0; x < map.size(); ++x) orbits.unite(x, map[x]);
    return true;
  }

 private:
  // The numbering with `first` split off first. Made once per atom: a class's first orbit
  // representative is mapped onto each member after it in turn.
  const std::vector<std::uint32_t>& leaf(std::uint32_t first) {
    std::vector<std::uint32_t>& kept = leaves_[first];
    if (kept.empty()) {
      // Assigned rather than copied afresh: the rows keep the room of the leaves made before, so
      // a leaf grows none of them again.
      work_ = base_;
      work_.individualise(first);
      work_.make_discrete();
      kept.assign(work_.order().begin(), work_.order().end());
    }
    return kept;
  }

  const RankRecords& records_;
  std::span<const std::uint64_t> colour_;
  SymmetryPartition base_;
  SymmetryPartition work_;                          // the leaf being made (see leaf)
  std::vector<std::uint32_t> sorted_;               // each atom's neighbours, ascending
  std::vector<std::vector<std::uint32_t>> leaves_;  // per atom, its numbering once made (see leaf)
};

// Searches that may be tried in one pass; past them every further atom is walked on its own.
constexpr std::uint32_t k_symmetry_search_budget = 64;

}  // namespace

void fill_level_counts(const RankView& view, RankRecords& records, std::span<const std::uint8_t> tied) {
  const auto n = static_cast<std::uint32_t>(records.atoms.size());
  for (RankAtom& a : records.atoms) a.symmetry_key = 0;
  SymmetryWalk walker(view, records);

  // Tied atoms by class, in atom order within a class.
  std::vector<std::uint32_t> members;
  for (std::uint32_t a = 0; a < n; ++a)
    if (tied[a]) members.push_back(a);
  std::stable_sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) {
    return records.atoms[a].class_index < records.atoms[b].class_index;
  });
  if (members.empty()) return;

  // A symmetry must keep the classes and ring membership, which the walks read.
  std::vector<std::uint64_t> colour(n);
  for (std::uint32_t a = 0; a < n; ++a)
    colour[a] = static_cast<std::uint64_t>(static_cast<std::uint32_t>(records.atoms[a].class_index)) * 2 +
                (walker.in_rings(a) ? 1 : 0);
  SymmetrySearch search(records, colour);
  SymmetryOrbits orbits(n);
  std::uint32_t budget = k_symmetry_search_budget;

  std::vector<std::uint32_t> reps;
  std::vector<std::pair<SymmetryCounts, std::uint32_t>> counted;  // (counts, representative)
  for (std::size_t begin = 0; begin < members.size();) {
    std::size_t end = begin;
    while (end < members.size() && records.atoms[members[end]].class_index == records.atoms[members[begin]].class_index)
      ++end;
    const std::span<const std::uint32_t> cls(members.data() + begin, end - begin);
    begin = end;

    // One representative per orbit met so far; a member joins one when a symmetry maps it there.
    reps.clear();
    for (std::uint32_t m : cls) {
      bool joined = false;
      for (std::uint32_t r : reps) {
        if (orbits.find(m) == orbits.find(r)) {
          joined = true;
          break;
        }
      }
      for (std::size_t k = 0; !joined && k < reps.size() && budget > 0; ++k) {
        --budget;
        joined = search.try_map(reps[k], m, orbits);
      }
      if (!joined) reps.push_back(m);
    }
    if (reps.size() < 2) continue;  // one orbit: the walks could not tell its atoms apart

    counted.clear();
    for (std::uint32_t r : reps) counted.emplace_back(walker.in_rings(r) ? walker.walk(r) : SymmetryCounts{}, r);
    std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint32_t key = 1;
    for (std::size_t k = 0; k < counted.size(); ++k) {
      if (k > 0 && !(counted[k].first == counted[k - 1].first)) ++key;
      records.atoms[counted[k].second].symmetry_key = key;
    }
    for (std::uint32_t m : cls) {
      for (std::uint32_t r : reps) {
        if (orbits.find(m) == orbits.find(r)) {
          records.atoms[m].symmetry_key = records.atoms[r].symmetry_key;
          break;
        }
      }
    }
  }
}

}  // namespace quillmere::core::detail
