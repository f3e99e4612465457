// The approximate ring finder: the rings a depth-first walk closes, and the per-atom ring counts
// from the same walk.
#include "quillmere/core/ranking/graph_ring_counts.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "rings/ring_search.hpp"

namespace quillmere::core {
namespace {

using ring_search::Row;
using ring_search::value_error;

// A frame of the approximate finder's walk keeps its atom's row, which is looked up once per visit
// rather than once per step.
struct DepthFirstFrame {
  std::uint64_t atom, parent;
  std::size_t next;
  Row row;
};

// The approximate finder's depth-first walk, with an explicit stack that visits neighbours in row
// order and closes rings at the same moments as the recursive formulation. Each ring closed goes to
// `close(stack, nb)`: it is the stack from its top down to nb, then nb.
template <class Close>
void walk_depth_first_rings(const RingGraphView& view, std::vector<std::uint8_t>& colour,
                            std::vector<DepthFirstFrame>& stack, Close&& close) {
  const std::uint64_t n = view.atom_count;
  colour.assign(n, 0);
  stack.clear();
  for (std::uint64_t start = 0; start < n; ++start) {
    if (colour[start] != 0) continue;
    const Row start_row = view.neighbors(start);
    if (start_row.size() < 2) {
      colour[start] = 2;
      continue;
    }
    colour[start] = 1;
    stack.push_back({start, k_no_index, 0, start_row});
    while (!stack.empty()) {
      DepthFirstFrame& f = stack.back();
      const Row row = f.row;
      if (f.next == row.size()) {
        colour[f.atom] = 2;
        stack.pop_back();
        continue;
      }
      const std::uint64_t nb = index(row[f.next++].neighbor);
      if (nb >= n) continue;
      if (colour[nb] == 0) {
        const Row nb_row = view.neighbors(nb);
        if (nb_row.size() < 2) {
          colour[nb] = 2;
        } else {
          colour[nb] = 1;
          const std::uint64_t parent = f.atom;
          stack.push_back({nb, parent, 0, nb_row});
        }
      } else if (colour[nb] == 1 && f.parent != k_no_index && nb != f.parent) {
        close(std::as_const(stack), nb);
      }
    }
  }
}

IndexRows approximate_rings(const RingGraphView& view) {
  // The rings go straight into the two arrays of the result, which is made from them at the end.
  std::vector<std::uint64_t> offsets{0}, entries;
  std::vector<std::uint8_t> colour;
  std::vector<DepthFirstFrame> stack;
  walk_depth_first_rings(view, colour, stack, [&](const std::vector<DepthFirstFrame>& frames, std::uint64_t nb) {
    std::size_t length = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->atom != nb; ++it) ++length;
    std::size_t at = entries.size();
    entries.resize(at + length + 1);
    for (auto it = frames.rbegin(); it != frames.rend() && it->atom != nb; ++it) entries[at++] = it->atom;
    entries[at] = nb;
    offsets.push_back(entries.size());
  });
  if (offsets.size() == 1) return {};
  return IndexRows::from_parts(std::move(offsets), std::move(entries));
}

// The walk's tables for counting, kept per thread: every canonical SMILES counts the rings.
struct RingCountTables {
  std::vector<std::uint8_t> colour;
  std::vector<DepthFirstFrame> stack;
};

Result<void, RingError> check_view(const RingGraphView& view) {
  for (std::uint64_t a = 0; a < view.atom_count; ++a) {
    for (const model::AdjacencyEntry& e : view.neighbors(a)) QM_TRY_VOID(ring_search::check_entry(view, e));
  }
  return {};
}

}  // namespace

IndexRows find_rings_approximate(const RingGraphView& view) { return approximate_rings(view); }

Result<SourceRingInfo, RingError> compute_ring_info_for_graph(const RingGraphView& view) {
  QM_TRY_VOID(check_view(view));
  SourceRingInfo state = SourceRingInfo::new_empty(RingFindType::Approximate, view.atom_count, view.bond_count());
  QM_TRY_VOID(state.store_rings(view.neighbors_source, approximate_rings(view)));
  return state;
}

Result<void, RingError> count_graph_rings(const model::Topology& topology, std::vector<std::uint32_t>& counts) {
  // No view check: a topology's adjacency always passes it, and its rows hold every ring's bonds.
  const RingGraphView view = RingGraphView::of(topology);
  const platform::ThreadScratch<RingCountTables> tables(view.atom_count > platform::k_kept_atoms);
  counts.assign(view.atom_count, 0);
  std::uint64_t rings = 0;
  std::uint64_t entries = 0;
  walk_depth_first_rings(view, tables->colour, tables->stack,
                         [&](const std::vector<DepthFirstFrame>& frames, std::uint64_t nb) {
                           for (auto it = frames.rbegin(); it != frames.rend() && it->atom != nb; ++it) {
                             ++counts[it->atom];
                             ++entries;
                           }
                           ++counts[nb];
                           ++entries;
                           ++rings;
                         });
  // The refusal of the ring state these rings would be stored in (its tables hold 32-bit entries),
  // so that counting fails where storing does.
  if (rings > CompactIndexRows::k_max_index || entries > CompactIndexRows::k_max_index) {
    return fail(value_error("ring table exceeds 32-bit indices"));
  }
  return {};
}

bool graph_ring_counts_cannot_fail(const model::Topology& topology) noexcept {
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  return m == 0 || n <= CompactIndexRows::k_max_index / m;
}

}  // namespace quillmere::core
