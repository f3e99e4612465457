// Symmetry ranks of the potential stereo refinement. The ranks are defined by sweeps that rank
// every atom by (its rank, its code, its sorted (bond code, neighbour rank) pairs) until nothing
// changes; a sweep moves information one bond further, so done literally a long chain takes about
// n sweeps of n atoms each. The touched partition (ranking/touched_partition.hpp) gives the same
// ranks while comparing, in each sweep, only the atoms next to an atom that changed class in the
// sweep before.
#include "potential_stereo_ranks.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "quillmere/core/stereo/potential_stereo_search.hpp"
#include "ranking/touched_partition.hpp"

namespace quillmere::core {
namespace detail {
namespace {

using PSE = errors::PotentialStereoError;

// One adjacency entry as the ranking sees it.
struct SymmetryNeighbor {
  std::uint32_t atom;
  std::uint32_t bond_code;
};

// What the symmetry ranking compares of an atom, for `TouchedPartition`: its (bond code, neighbour
// label) pairs, ascending. Labels rise with rank, so comparing those pairs decides exactly as
// comparing (bond code, rank) pairs.
class SymmetryParts {
 public:
  SymmetryParts(std::span<const std::uint32_t> begin, std::span<const SymmetryNeighbor> entries)
      : begin_(begin), entries_(entries) {}

  template <class Partition>
  std::uint32_t write(std::uint32_t a, const Partition& partition, std::uint64_t* out) const {
    std::uint32_t len = 0;
    for (std::uint32_t k = begin_[a]; k < begin_[a + 1]; ++k) {
      const SymmetryNeighbor& e = entries_[k];
      out[len++] = (std::uint64_t{e.bond_code} << 32) | partition.label(e.atom);
    }
    std::sort(out, out + len);
    return len;
  }

  template <class F>
  void for_each_neighbor(std::uint32_t a, F f) const {
    for (std::uint32_t k = begin_[a]; k < begin_[a + 1]; ++k) f(entries_[k].atom);
  }

  void pass_done() const noexcept {}

 private:
  std::span<const std::uint32_t> begin_;
  std::span<const SymmetryNeighbor> entries_;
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

  SymmetryParts parts(begin, entries);
  PartitionRows rows;
  TouchedPartition<SymmetryParts> partition(n, rows, parts, entries.size());
  partition.init(
      static_cast<std::uint32_t>(n), [&](std::uint32_t p) { return order[p]; },
      [&](std::uint32_t p) { return first_compare(order[p - 1], order[p]) == 0; });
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
