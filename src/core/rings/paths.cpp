// Shortest paths, path and subgraph enumeration, connected components and stereo-group restriction.
#include "quillmere/core/rings/paths.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "quillmere/core/rings/distance_matrix.hpp"
#include "quillmere/model/query.hpp"
#include "graph/sentinels.hpp"

namespace quillmere::core {
namespace {

// Answers graph questions about a molecule: the shortest path between two atoms, the paths and
// connected bond sets of each size in a range, the connected components, and stereo groups carried
// over through atom and bond maps. Paths grow one atom at a time, level by level, over a sorted
// neighbour table, and are then reduced to one per set of bonds. Bond sets grow depth first over a
// table of adjoining bonds and are handed to a visitor, which may collect them by size. Both
// component searches share one labelling routine.
constexpr std::uint32_t k_unreachable = std::numeric_limits<std::uint32_t>::max();
// Ranges wider than this get keys only up to the bond count: larger subgraphs cannot exist, and
// creating one empty key per count of an unbounded range would never finish.
constexpr std::uint64_t k_key_range_limit = std::uint64_t{1} << 20;

Result<void, PathsError> validate(const model::Topology&) { return {}; }

// The first adjacency entry of `from` reaching `to`; validated adjacency always has one.
std::uint64_t bond_between(const PathGraph& graph, std::uint64_t from, std::uint64_t to) {
  // Of parallel bonds the first listed stands for them all, so two walks over the same atoms
  // always get the same bond ids.
  for (const model::AdjacencyEntry& e : graph.neighbors(from)) {
    if (index(e.neighbor) == to) return index(e.bond);
  }
  QM_ASSERT(false && "validated adjacency path must have a bond");
  return k_no_index;
}

// Neighbours of each atom in ascending id order, parallel bonds collapsed, optionally without
// hydrogen-ended bonds: the order in which paths are extended.
IndexRows walk_table(const PathGraph& graph, bool walk_hydrogens) {
  const std::uint64_t n = graph.atom_count();
  // Counts go one place up, so the running sum turns them into row starts: bonds 0-1 and 1-2 count
  // as 0,1,2,1 and sum to 0,1,3,4.
  std::vector<std::uint64_t> offsets(n + 1, 0);
  const auto walked = [&](const model::Bond& b) {
    return walk_hydrogens || (!graph.is_hydrogen(index(b.begin)) && !graph.is_hydrogen(index(b.end)));
  };
  for (const model::Bond& b : graph.bonds()) {
    if (!walked(b)) continue;
    ++offsets[index(b.begin) + 1];
    ++offsets[index(b.end) + 1];
  }
  for (std::uint64_t a = 0; a < n; ++a) offsets[a + 1] += offsets[a];
  std::vector<std::uint64_t> entries(offsets[n]);
  std::vector<std::uint64_t> cursor(offsets.begin(), offsets.end() - 1);
  for (const model::Bond& b : graph.bonds()) {
    if (!walked(b)) continue;
    entries[cursor[index(b.begin)]++] = index(b.end);
    entries[cursor[index(b.end)]++] = index(b.begin);
  }
  // Rows are packed in place. Dropping duplicates only shortens them, so the write position never
  // passes the row being read, and each row is sorted before it moves down.
  std::vector<std::uint64_t> compact_offsets(n + 1, 0);
  std::uint64_t out = 0;
  for (std::uint64_t a = 0; a < n; ++a) {
    auto first = entries.begin() + static_cast<std::ptrdiff_t>(offsets[a]);
    auto last = entries.begin() + static_cast<std::ptrdiff_t>(offsets[a + 1]);
    std::sort(first, last);
    last = std::unique(first, last);
    for (auto it = first; it != last; ++it) entries[out++] = *it;
    compact_offsets[a + 1] = out;
  }
  entries.resize(out);
  return IndexRows::from_parts(std::move(compact_offsets), std::move(entries));
}

}  // namespace

Result<std::vector<AtomId>, PathsError> find_shortest_path(const model::Topology& topology, AtomId begin, AtomId end) {
  QM_TRY_VOID(validate(topology));
  const std::uint64_t n = topology.atom_count();
  if (index(begin) >= n) return fail(PathsError{PathsError::AtomOutOfRange{"begin", begin, n}});
  if (index(end) >= n) return fail(PathsError{PathsError::AtomOutOfRange{"end", end, n}});
  if (begin == end) return fail(PathsError{PathsError::EqualShortestPathEndpoints{begin}});
  // Each atom gets its predecessor once, when first reached. The queue holds atoms in order of
  // distance, so that first route has the fewest bonds, and among equals adjacency order decides.
  std::vector<std::uint64_t> pred(n, k_no_index);
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::uint64_t> queue{index(begin)};
  visited[index(begin)] = 1;
  bool found = false;
  for (std::size_t head = 0; head < queue.size() && !found; ++head) {
    const std::uint64_t u = queue[head];
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{u})) {
      const std::uint64_t v = index(e.neighbor);
      if (v == index(end)) {
        pred[v] = u;
        found = true;
        break;
      }
      if (!visited[v]) {
        visited[v] = 1;
        pred[v] = u;
        queue.push_back(v);
      }
    }
  }
  std::vector<AtomId> path;
  // Atoms in different components are no error: the path is simply empty.
  if (!found) return path;
  // Walks back from the end. The start was marked visited before the search and so never gets a
  // predecessor, which is why the loop must stop on it before reading pred.
  for (std::uint64_t v = index(end);; v = pred[v]) {
    path.push_back(AtomId{v});
    if (v == index(begin)) break;
    QM_ASSERT(pred[v] != k_no_index && "a found BFS path has predecessors");
  }
  std::reverse(path.begin(), path.end());
  return path;
}

Result<PathsByLength, PathsError> enumerate_graph_paths(const PathGraph& graph, std::uint64_t min_length,
                                                        std::uint64_t max_length, const PathEnumerationOptions& options,
                                                        std::optional<std::span<const std::uint32_t>> distances) {
  if (max_length < min_length) return fail(PathsError{PathsError::InvalidLengthRange{min_length, max_length}});
  const bool atom_mode = options.atom_paths;
  // In bond mode the search runs to max_length + 1 atoms, which would wrap to 0 for the largest
  // value.
  if (!atom_mode && max_length == std::numeric_limits<std::uint64_t>::max()) {
    return fail(PathsError{PathsError::LengthOverflow{max_length}});
  }
  const std::uint64_t n = graph.atom_count();
  // Shortest-path mode walks hydrogens whatever use_hs says.
  const IndexRows table = walk_table(graph, options.use_hs || options.only_shortest_paths);
  // From here on sizes count atoms: bond lengths 2 to 3 become paths of 3 to 4 atoms.
  const std::uint64_t wmin = atom_mode ? min_length : min_length + 1;
  const std::uint64_t wmax = atom_mode ? max_length : max_length + 1;

  // A level holds every path of one atom count s, stored flat (s atoms per path).
  std::vector<std::uint64_t> level;
  if (!options.root_atom) {
    for (std::uint64_t a = 0; a < n; ++a) level.push_back(a);
  } else if (index(*options.root_atom) < n) {
    // A root outside the graph leaves the level empty, so the search ends without a path instead
    // of failing.
    level.push_back(index(*options.root_atom));
  }
  const std::vector<std::uint64_t> first_level = level;
  std::map<std::uint64_t, std::vector<std::uint64_t>> stored;
  std::vector<std::uint64_t> next;
  std::uint64_t s = 1;
  // At the top of each round the level holds paths of s atoms, starting from single atoms. Sizes
  // below wmin are not stored but must still be grown, since longer paths come from them.
  for (; s < wmax && !level.empty(); ++s) {
    if (s >= wmin) stored[s] = level;
    next.clear();
    for (std::size_t p = 0; p < level.size(); p += s) {
      const std::uint64_t* path = &level[p];
      QM_ASSERT(s > 0 && "path finder never stores an empty path");
      const std::uint64_t last = path[s - 1];
      for (std::uint64_t k : table.row(last)) {
        // Adding k makes a path with s bonds from its first atom, so a table distance below s
        // means a shorter route exists. Dropping it here is enough, as each prefix was tested in
        // its own round.
        if (distances && (*distances)[path[0] * n + k] < s) continue;
        const bool on_path = std::find(path, path + s, k) != path + s;
        // A walk may close a ring only on its final step, and never by going back over its last bond.
        if (on_path && !(s == wmax - 1 && wmax != 2 && (s < 2 || k != path[s - 2]))) continue;
        next.insert(next.end(), path, path + s);
        next.push_back(k);
      }
    }
    level.swap(next);
  }
  // The loop stops before storing the longest size, so it is added here; if growth died out
  // earlier, s is smaller or the level is empty.
  if (s == wmax && !level.empty()) stored[wmax] = level;

  PathsByLength out;
  if (atom_mode && min_length == 1) {
    auto& one = out[1];
    for (std::uint64_t a : first_level) one.push_back({PathEntry::Kind::Atoms, {a}});
  } else if (atom_mode && min_length >= 2) {
    // A range that starts above one atom still gets key 1, with an empty list.
    out[1];
  }
  if (wmax < 2) return out;
  for (const auto& [size, paths] : stored) {
    if (size < 2 || size < wmin) continue;
    // Paths with the same set of bonds count once. In a chain 0-1-2 the walks 0,1,2 and 2,1,0
    // share a key, as do the walks round one ring from different atoms. Starts and neighbours
    // ascend, so the walk that is kept is the one lowest in atom order.
    std::set<std::vector<std::uint64_t>> seen;
    std::vector<std::uint64_t> bonds(size - 1);
    for (std::size_t p = 0; p < paths.size(); p += size) {
      const std::uint64_t* path = &paths[p];
      for (std::uint64_t i = 0; i + 1 < size; ++i) bonds[i] = bond_between(graph, path[i], path[i + 1]);
      std::vector<std::uint64_t> key = bonds;
      std::sort(key.begin(), key.end());
      if (!seen.insert(std::move(key)).second) continue;
      if (atom_mode) {
        out[size].push_back({PathEntry::Kind::Atoms, std::vector<std::uint64_t>(path, path + size)});
      } else {
        // The key is in the caller's unit, one less than the atom count. The bonds are listed in
        // walk order, not in the sorted order of the key.
        out[size - 1].push_back({PathEntry::Kind::Bonds, bonds});
      }
    }
  }
  return out;
}

Result<PathsByLength, PathsError> enumerate_paths(const model::Topology& topology, std::uint64_t min_length,
                                                  std::uint64_t max_length, const PathEnumerationOptions& options) {
  QM_TRY_VOID(validate(topology));
  // Tested here as well, so that a bad range is refused before the distance matrix is computed.
  if (max_length < min_length) return fail(PathsError{PathsError::InvalidLengthRange{min_length, max_length}});
  if (!options.only_shortest_paths) {
    return enumerate_graph_paths(PathGraph(topology), min_length, max_length, options, std::nullopt);
  }
  auto matrix = compute_distance_matrix(topology, {});
  if (!matrix) return fail(PathsError{PathsError::Matrix{std::move(matrix).error()}});
  std::vector<std::uint32_t> table(matrix->values.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double d = matrix->values[i];
    // Capping at k_unreachable - 1 keeps large finite distances apart from the sentinel and within
    // the range of the integer conversion.
    table[i] = d == k_unreachable_distance ? k_unreachable
                                           : static_cast<std::uint32_t>(std::min(d, double{k_unreachable - 1}));
  }
  return enumerate_graph_paths(PathGraph(topology), min_length, max_length, options,
                               std::span<const std::uint32_t>(table));
}

Result<std::vector<PathEntry>, PathsError> enumerate_paths_of_length(const model::Topology& topology, std::uint64_t n,
                                                                     const PathEnumerationOptions& options) {
  QM_TRY(PathsByLength paths, enumerate_paths(topology, n, n, options));
  auto it = paths.find(n);
  // A length with no paths may have no key at all, and gives an empty list.
  if (it == paths.end()) return std::vector<PathEntry>{};
  return std::move(it->second);
}

namespace {

// Each level sees the bonds forbidden when it was entered plus those it tries itself, and its
// candidates are what was left of its parent's plus the new bond's neighbours. Both live in one
// table each: a level's marks are undone when it returns, and its candidates sit above its parent's.
struct SubgraphSearch {
  const IndexRows& neighbourhood;
  std::uint64_t min_length, max_length;
  SubgraphVisitor& out;
  // Owned by the caller, whose own marks stay set through the whole search; extend clears only the
  // marks it made itself.
  std::vector<std::uint8_t>& forbidden;
  std::vector<std::uint64_t> marked{};
  std::vector<std::uint64_t> candidates{};

  // The level of `subgraph` whose candidates are candidates[lo, end of the table).
  void extend(std::vector<BondId>& subgraph, std::size_t lo) {
    const std::uint64_t size = subgraph.size();
    // The visitor sees the working list itself, which changes as soon as the search goes on, so it
    // has to copy what it wants to keep.
    if (size >= min_length && size <= max_length) out(subgraph);
    if (size >= max_length) {
      candidates.resize(lo);
      return;
    }
    const std::size_t marks = marked.size();
    std::size_t hi = candidates.size();
    while (hi > lo) {
      const std::uint64_t c = candidates[--hi];
      if (forbidden[c]) continue;
      // The mark outlasts the recursive call, so later candidates of this level cannot pick c up
      // again and each bond set is found once. With root 0 and candidates 1 and 2, all meeting at
      // one atom, 2 is tried first and gives {0,2} and {0,2,1}; then 1 gives {0,1} alone. It also
      // skips candidates listed twice.
      forbidden[c] = 1;
      marked.push_back(c);
      // Deeper calls cut the table back to their own start, so this is always the end of the
      // current level's range, and the untried candidates below hi stay intact for the next turn.
      const std::size_t child = candidates.size();
      candidates.resize(child + (hi - lo));
      std::copy_n(candidates.begin() + static_cast<std::ptrdiff_t>(lo), hi - lo,
                  candidates.begin() + static_cast<std::ptrdiff_t>(child));
      for (std::uint64_t x : neighbourhood.row(c)) {
        if (!forbidden[x]) candidates.push_back(x);
      }
      subgraph.push_back(BondId{c});
      extend(subgraph, child);
      subgraph.pop_back();
    }
    // Deeper levels have already removed their marks, so what lies past `marks` was set by this
    // level.
    for (std::size_t i = marks; i < marked.size(); ++i) forbidden[marked[i]] = 0;
    marked.resize(marks);
    candidates.resize(lo);
  }
};

}  // namespace

Result<void, PathsError> visit_subgraphs(const PathGraph& graph, std::uint64_t min_length, std::uint64_t max_length,
                                         const SubgraphEnumerationOptions& options, SubgraphVisitor& visit) {
  if (max_length < min_length) return fail(PathsError{PathsError::InvalidLengthRange{min_length, max_length}});
  const std::uint64_t bond_count = graph.bond_count();
  const auto skipped = [&](std::uint64_t atom) { return !options.use_hs && graph.is_hydrogen(atom); };

  // Each bond's neighbourhood: the other bonds at its lower-id end, then at its higher-id end, in
  // adjacency order; bonds with a skipped (hydrogen) end are neither keys nor listed.
  std::vector<std::uint8_t> is_key(bond_count, 0);
  // A bond is a key only if both its ends are walked. Keys may start a subgraph; the other bonds
  // keep an empty neighbourhood.
  for (std::uint64_t t = 0; t < graph.atom_count(); ++t) {
    if (skipped(t)) continue;
    for (const model::AdjacencyEntry& e : graph.neighbors(t)) {
      if (!skipped(index(e.neighbor))) is_key[index(e.bond)] = 1;
    }
  }
  std::vector<std::uint64_t> offsets(bond_count + 1, 0);
  std::vector<std::uint64_t> entries;
  {
    // Two passes over the atoms: count, then fill, so the lists stay in one flat array.
    std::vector<std::uint64_t> count(bond_count, 0);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::uint64_t> cursor;
      if (pass == 1) {
        // Row starts exist only once the first pass has counted. In a chain of three bonds the
        // counts 1,2,1 give offsets 0,1,3,4.
        for (std::uint64_t b = 0; b < bond_count; ++b) offsets[b + 1] = offsets[b] + count[b];
        entries.resize(offsets[bond_count]);
        cursor.assign(offsets.begin(), offsets.end() - 1);
      }
      for (std::uint64_t t = 0; t < graph.atom_count(); ++t) {
        if (skipped(t)) continue;
        const auto row = graph.neighbors(t);
        for (const model::AdjacencyEntry& e : row) {
          if (skipped(index(e.neighbor))) continue;
          const std::uint64_t b = index(e.bond);
          for (const model::AdjacencyEntry& other : row) {
            // A parallel bond shares both ends and is therefore listed twice; the search's marks
            // take care of the repeat.
            if (other.bond == e.bond || skipped(index(other.neighbor))) continue;
            if (pass == 0) {
              ++count[b];
            } else {
              entries[cursor[b]++] = index(other.bond);
            }
          }
        }
      }
    }
  }
  const IndexRows neighbourhood = IndexRows::from_parts(std::move(offsets), std::move(entries));

  std::vector<std::uint8_t> used(bond_count, 0);
  SubgraphSearch search{neighbourhood, min_length, max_length, visit, used};
  std::vector<BondId> subgraph;
  for (std::uint64_t b = 0; b < bond_count; ++b) {
    if (!is_key[b]) continue;
    if (options.root_atom) {
      const model::Bond& bond = graph.bonds()[b];
      if (bond.begin != *options.root_atom && bond.end != *options.root_atom) continue;
    }
    // Never cleared, so a subgraph is found only from its lowest-numbered starting bond. With a
    // root atom only the bonds at that atom start a search, and the others remain free to be
    // added.
    used[b] = 1;
    subgraph.assign(1, BondId{b});
    const auto row = neighbourhood.row(b);
    search.candidates.assign(row.begin(), row.end());
    search.extend(subgraph, 0);
  }
  return {};
}

Result<SubgraphsBySize, PathsError> enumerate_subgraphs(const PathGraph& graph, std::uint64_t min_length,
                                                        std::uint64_t max_length,
                                                        const SubgraphEnumerationOptions& options) {
  if (max_length < min_length) return fail(PathsError{PathsError::InvalidLengthRange{min_length, max_length}});
  struct Collect final : SubgraphVisitor {
    SubgraphsBySize out;
    void operator()(std::span<const BondId> bonds) override {
      out[bonds.size()].emplace_back(bonds.begin(), bonds.end());
    }
  } collect;
  std::uint64_t key_limit = max_length;
  // With min_length 1, an unbounded maximum and 30 bonds, keys 1 to 30 are made. The limit never
  // falls below min_length, or the loop that makes the keys would miss its stop.
  if (max_length - min_length >= k_key_range_limit)
    key_limit = std::max(min_length, std::min(max_length, graph.bond_count()));
  // Every size up to the limit gets a key, even if no subgraph has it. The stop is an equality
  // test after the work because k would wrap if the limit were the largest integer.
  for (std::uint64_t k = min_length;; ++k) {
    collect.out[k];
    if (k == key_limit) break;
  }
  QM_TRY_VOID(visit_subgraphs(graph, min_length, max_length, options, collect));
  return std::move(collect.out);
}

namespace {

// These overloads let label_components read molecule and query adjacency alike.
std::uint64_t neighbor_atom(const model::AdjacencyEntry& e) noexcept { return index(e.neighbor); }
std::uint64_t neighbor_atom(const model::QueryNeighbor& e) noexcept { return e.first; }

// Depth-first labelling in ascending start order; `row(a)` yields atom a's neighbour atoms.
template <class Row>
ConnectedComponents label_components(std::uint64_t n, Row row) {
  ConnectedComponents out;
  // The component table doubles as the visited mark. Starts ascend, so components are numbered by
  // their lowest atom.
  out.atom_component.assign(n, k_no_index);
  std::uint64_t next = 0;
  struct Frame {
    std::uint64_t atom;
    std::size_t position;
  };
  // An explicit stack keeps long chains from deepening the call stack.
  std::vector<Frame> stack;
  for (std::uint64_t start = 0; start < n; ++start) {
    if (out.atom_component[start] != k_no_index) continue;
    const std::uint64_t label = next++;
    out.atom_component[start] = label;
    stack.push_back({start, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto neighbors = row(f.atom);
      if (f.position == neighbors.size()) {
        stack.pop_back();
        continue;
      }
      // The position advances before the push below, which may move the stack's storage and leave
      // f dangling.
      const std::uint64_t nb = neighbor_atom(neighbors[f.position++]);
      if (out.atom_component[nb] == k_no_index) {
        out.atom_component[nb] = label;
        stack.push_back({nb, 0});
      }
    }
  }
  // Groups atoms by label with ids ascending in each row: labels 0,1,0 give offsets 0,2,3 and
  // entries 0,2,1.
  std::vector<std::uint64_t> offsets(next + 1, 0);
  for (std::uint64_t c : out.atom_component) ++offsets[c + 1];
  for (std::uint64_t c = 0; c < next; ++c) offsets[c + 1] += offsets[c];
  std::vector<std::uint64_t> entries(n);
  std::vector<std::uint64_t> cursor(offsets.begin(), offsets.end() - 1);
  for (std::uint64_t a = 0; a < n; ++a) entries[cursor[out.atom_component[a]]++] = a;
  out.components = IndexRows::from_parts(std::move(offsets), std::move(entries));
  return out;
}

}  // namespace

Result<ConnectedComponents, PathsError> find_connected_components(const model::Topology& topology) {
  QM_TRY_VOID(validate(topology));
  return label_components(topology.atom_count(), [&](std::uint64_t a) { return topology.neighbors(AtomId{a}); });
}

Result<ConnectedComponents, PathsError> find_query_connected_components(const model::QueryGraph& graph) {
  // Labelling indexes its tables by neighbour id without a range test, so the graph is validated
  // first.
  if (auto valid = model::validate_query_graph(graph); !valid) {
    return fail(PathsError{PathsError::QueryGraph{std::move(valid).error()}});
  }
  return label_components(graph.atoms.size(),
                          [&](std::uint64_t a) { return std::span<const model::QueryNeighbor>(graph.adjacency[a]); });
}

NeighborRow graph_neighbor_row(const PathGraph& graph, AtomId atom) noexcept {
  return {graph.kind(), graph.neighbors(index(atom))};
}

std::optional<model::StereoGroup> StereoGroupRestriction::next() {
  // position_ persists between calls, so each call resumes after the last group looked at, and an
  // exhausted restriction keeps returning nothing.
  while (position_ < groups_.size()) {
    const model::StereoGroup& g = groups_[position_++];
    model::StereoGroup out;
    out.id = g.id;
    out.kind = g.kind;
    out.write_id = g.write_id;
    for (AtomId a : g.atoms) {
      // Members beyond the map or without an image are dropped and the rest keep their order: with
      // images 0, none, 1, the atoms 1 and 2 become just 1.
      if (index(a) < atom_map_.size() && atom_map_[index(a)]) out.atoms.push_back(*atom_map_[index(a)]);
    }
    for (BondId b : g.bonds) {
      if (index(b) < bond_map_.size() && bond_map_[index(b)]) out.bonds.push_back(*bond_map_[index(b)]);
    }
    // A group is passed over only when both lists end up empty; one with bonds alone is still
    // returned.
    if (out.atoms.empty() && out.bonds.empty()) continue;
    return out;
  }
  return std::nullopt;
}

}  // namespace quillmere::core
