// Double-bond placement: each candidate atom takes its first acceptable candidate neighbour, the
// other choices are remembered, and an atom left without a partner sends the search back to the
// last atom with a choice left, a bounded number of times.
#include "aromaticity/kekule_search.hpp"

#include <algorithm>
#include <deque>
#include <optional>

#include "quillmere/model/property_keys.hpp"

namespace quillmere::core::detail {
namespace {

using types::BondDirection;
using types::BondOrder;

[[nodiscard]] bool is_wedge(BondDirection d) noexcept {
  return d == BondDirection::BeginWedge || d == BondDirection::BeginDash;
}

[[nodiscard]] std::optional<BondId> bond_between(const model::Topology& t, std::uint32_t u, std::uint32_t w) noexcept {
  for (const auto& e : t.neighbors(AtomId{u})) {
    if (index(e.neighbor) == w) return e.bond;
  }
  return std::nullopt;
}

// A bond that may take a double bond: an aromatic one, or a single one at a dummy atom, whose
// ring may hold a double bond the text left implicit. Any other order is kept as written, and so is
// a single bond the text wrote "-" at the dummy (the reader marks it).
[[nodiscard]] bool may_become_double(const model::Topology& t, const model::Bond& bond) noexcept {
  if (bond.is_aromatic) return true;
  if (bond.order != BondOrder::Single && bond.order != BondOrder::Aromatic) return false;
  if (!t.atom(bond.begin).element.is_dummy() && !t.atom(bond.end).element.is_dummy()) return false;
  return bond.properties().empty() || bond.properties().get(model::keys::k_written_single) == nullptr;
}

thread_local std::uint64_t searches_on_thread = 0;

}  // namespace

bool holds_multiple_bond(const model::Topology& t, AtomId a) noexcept {
  for (const auto& e : t.neighbors(a)) {
    const BondOrder order = t.bond(e.bond).order;
    if (order == BondOrder::Double || order == BondOrder::Triple) return true;
  }
  return false;
}

SearchWorkspace::SearchWorkspace(std::uint64_t atom_count, std::uint64_t bond_count)
    : in_system(atom_count),
      done(atom_count),
      queued(atom_count),
      wedge_end(atom_count),
      added(bond_count),
      saved_direction(bond_count),
      option_begin(atom_count),
      option_count(atom_count),
      has_options(atom_count) {}

Result<MatchingResult, KekulizeError> place_double_bonds(
    model::Topology& topology, std::span<const std::uint64_t> system, std::vector<std::uint8_t>& candidates,
    std::span<const std::uint32_t> initial_done, std::span<const std::uint32_t> ranks, std::uint32_t max_backtracks,
    std::span<const BondId> wedged, SearchWorkspace& ws) {
  ++searches_on_thread;
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  if (candidates.size() != n) {
    return fail(KekulizeError::MatchingStateLength{
        .field = "double-bond candidates", .expected = n, .actual = candidates.size()});
  }
  if (ws.added.size() != m) {
    return fail(
        KekulizeError::MatchingStateLength{.field = "double bonds added", .expected = m, .actual = ws.added.size()});
  }
  if (ranks.size() != n) {
    return fail(KekulizeError::MatchingStateLength{.field = "atom ranks", .expected = n, .actual = ranks.size()});
  }

  std::vector<std::uint32_t> done;
  std::deque<std::uint32_t> queue;
  std::vector<std::uint32_t> anchors;
  std::vector<BondId> made;  // every bond this search made double, for the revert on failure
  std::vector<std::uint32_t> touched_atoms;
  std::optional<std::uint32_t> current_anchor;

  // Leaves the workspace clear for the next search, whatever the outcome.
  const auto reset = [&]() {
    for (std::uint32_t a : touched_atoms) {
      ws.in_system[a] = ws.done[a] = ws.queued[a] = ws.wedge_end[a] = ws.has_options[a] = 0;
    }
    for (BondId b : made) ws.added[index(b)] = 0;
    ws.pool.clear();
  };
  const auto fail_with = [&](KekulizeError e) -> Result<MatchingResult, KekulizeError> {
    reset();
    return fail(std::move(e));
  };

  for (std::uint64_t a : system) {
    if (a >= n) return fail_with(KekulizeError::CandidateAtomOutOfRange{.atom = AtomId{a}, .atom_count = n});
    if (ws.in_system[a]) return fail_with(KekulizeError::DuplicateCandidateAtom{.atom = AtomId{a}});
    ws.in_system[a] = 1;
    touched_atoms.push_back(static_cast<std::uint32_t>(a));
  }
  for (std::uint32_t a : initial_done) {
    if (a >= n) return fail_with(KekulizeError::CandidateAtomOutOfRange{.atom = AtomId{a}, .atom_count = n});
    if (ws.done[a]) return fail_with(KekulizeError::DuplicateDoneAtom{.atom = AtomId{a}});
    ws.done[a] = 1;
    touched_atoms.push_back(a);
    done.push_back(a);
  }
  for (BondId b : wedged) {
    const auto& bond = topology.bond(b);
    const auto end = static_cast<std::uint32_t>(index(bond.end));
    if (is_wedge(bond.direction) && candidates[end]) {
      ws.wedge_end[end] = 1;
      touched_atoms.push_back(end);
    }
  }

  // Atoms at the end of a wedge start first, then by rank, then by index.
  std::vector<std::uint32_t> start_order(system.begin(), system.end());
  std::sort(start_order.begin(), start_order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (ws.wedge_end[a] != ws.wedge_end[b]) return ws.wedge_end[a] > ws.wedge_end[b];
    if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
    return a < b;
  });
  std::size_t start_cursor = 0;

  std::vector<std::uint32_t> neighbours;
  std::vector<std::uint32_t> options;
  std::vector<std::uint32_t> wedged_options;
  std::uint32_t backtracks = 0;

  const auto backtrack_to = [&](std::uint32_t anchor) -> Result<void, KekulizeError> {
    const auto it = std::find(done.begin(), done.end(), anchor);
    if (it == done.end()) return fail(KekulizeError::MissingBacktrackAnchor{.atom = AtomId{anchor}});
    for (auto r = done.end(); r != it;) {
      --r;
      queue.push_front(*r);
      ws.queued[*r] = 1;
      ws.done[*r] = 0;
    }
    done.erase(it, done.end());
    // Bond order, so the restored candidates do not depend on the order the bonds were made in.
    std::vector<BondId> undo;
    for (BondId b : made) {
      if (!ws.added[index(b)]) continue;
      const auto& bond = topology.bond(b);
      if (!ws.done[index(bond.begin)] && !ws.done[index(bond.end)]) undo.push_back(b);
    }
    std::sort(undo.begin(), undo.end());
    for (BondId b : undo) {
      const auto& bond = topology.bond(b);
      ws.added[index(b)] = 0;
      topology.mutable_bond_field(b, &model::Bond::order) = BondOrder::Single;
      // A wedge or dash comes back with the single bond.
      topology.mutable_bond_field(b, &model::Bond::direction) = ws.saved_direction[index(b)];
      candidates[index(bond.begin)] = 1;
      candidates[index(bond.end)] = 1;
    }
    start_cursor = 0;
    return {};
  };

  while (!queue.empty() || done.size() < system.size()) {
    std::uint32_t u = 0;
    if (queue.empty()) {
      while (start_cursor < start_order.size() && ws.done[start_order[start_cursor]]) ++start_cursor;
      if (start_cursor == start_order.size()) break;  // every system atom handled
      u = start_order[start_cursor];
    } else {
      u = queue.front();
      queue.pop_front();
      ws.queued[u] = 0;
    }
    done.push_back(u);
    ws.done[u] = 1;
    const bool candidate = candidates[u] != 0;

    const bool revisit = ws.has_options[u] != 0;
    options.clear();
    if (revisit) {
      const auto* first = ws.pool.data() + ws.option_begin[u];
      options.assign(first, first + ws.option_count[u]);
    } else {
      neighbours.clear();
      for (const auto& e : topology.neighbors(AtomId{u})) {
        const auto w = static_cast<std::uint32_t>(index(e.neighbor));
        if (ws.in_system[w] && !ws.done[w]) neighbours.push_back(w);
      }
      std::stable_sort(neighbours.begin(), neighbours.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
        return a < b;
      });
      wedged_options.clear();
      for (std::uint32_t w : neighbours) {
        const auto b = bond_between(topology, u, w);
        if (!b) return fail_with(KekulizeError::MissingCandidateBond{.begin = AtomId{u}, .end = AtomId{w}});
        if (!ws.queued[w]) {
          queue.push_back(w);
          ws.queued[w] = 1;
          touched_atoms.push_back(w);
        }
        const auto& bond = topology.bond(*b);
        if (candidate && candidates[w] && may_become_double(topology, bond)) {
          (is_wedge(bond.direction) ? wedged_options : options).push_back(w);
        }
      }
      options.insert(options.end(), wedged_options.begin(), wedged_options.end());
    }

    if (candidate && !options.empty()) {
      const std::uint32_t w = options.front();
      const auto b = bond_between(topology, u, w);
      if (!b) return fail_with(KekulizeError::MissingCandidateBond{.begin = AtomId{u}, .end = AtomId{w}});
      if (!ws.added[index(*b)]) ws.saved_direction[index(*b)] = topology.bond(*b).direction;
      topology.mutable_bond_field(*b, &model::Bond::order) = BondOrder::Double;
      topology.mutable_bond_field(*b, &model::Bond::direction) = BondDirection::None;  // a double bond carries no wedge
      candidates[u] = candidates[w] = 0;
      if (!ws.added[index(*b)]) made.push_back(*b);
      ws.added[index(*b)] = 1;
      if (revisit) {
        if (options.size() > 1) {
          ++ws.option_begin[u];
          --ws.option_count[u];
        } else {
          ws.has_options[u] = 0;
          if (!anchors.empty()) anchors.pop_back();
          current_anchor = anchors.empty() ? std::nullopt : std::optional<std::uint32_t>(anchors.back());
        }
      } else if (options.size() > 1) {
        anchors.push_back(u);
        ws.option_begin[u] = static_cast<std::uint32_t>(ws.pool.size());
        ws.option_count[u] = static_cast<std::uint32_t>(options.size() - 1);
        ws.pool.insert(ws.pool.end(), options.begin() + 1, options.end());
        ws.has_options[u] = 1;
        current_anchor = u;
      }
    } else if (candidate) {
      if (topology.atom(AtomId{u}).element.is_dummy()) continue;  // a dummy may stay unmatched
      if (backtracks < max_backtracks && current_anchor) {
        auto r = backtrack_to(*current_anchor);
        if (!r) return fail_with(std::move(r).error());
        ++backtracks;
        continue;
      }
      for (BondId made_bond : made) {
        if (!ws.added[index(made_bond)]) continue;  // already undone by a backtrack, direction restored
        topology.mutable_bond_field(made_bond, &model::Bond::order) = BondOrder::Single;
        topology.mutable_bond_field(made_bond, &model::Bond::direction) = ws.saved_direction[index(made_bond)];
      }
      MatchingResult out;
      out.backtracks = backtracks;
      for (std::uint64_t a : system) {
        if (candidates[a]) out.remaining.push_back(static_cast<std::uint32_t>(a));
      }
      reset();
      return out;
    }
  }
  MatchingResult out;
  out.success = true;
  out.backtracks = backtracks;
  reset();
  return out;
}

namespace {

// Maximum matching in a general graph by augmenting paths, shrinking odd cycles (blossoms) as the
// breadth-first search meets them. Vertices are local indices; adjacency is CSR.
class BlossomMatcher {
 public:
  BlossomMatcher(std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> targets)
      : off_(offsets),
        adj_(targets),
        n_(static_cast<std::int32_t>(offsets.size() - 1)),
        match_(static_cast<std::size_t>(n_), -1),
        parent_(static_cast<std::size_t>(n_), -1),
        base_(static_cast<std::size_t>(n_)),
        outer_(static_cast<std::size_t>(n_)),
        in_blossom_(static_cast<std::size_t>(n_)),
        on_path_(static_cast<std::size_t>(n_)),
        gone_(static_cast<std::size_t>(n_)) {}

  [[nodiscard]] std::int32_t partner(std::int32_t v) const noexcept { return match_[static_cast<std::size_t>(v)]; }
  void pair(std::int32_t u, std::int32_t v) noexcept {
    match_[static_cast<std::size_t>(u)] = v;
    match_[static_cast<std::size_t>(v)] = u;
  }
  // Takes `v` out of the graph, its partner left free; `restore` puts it back, unmatched.
  void remove(std::int32_t v) noexcept {
    const std::int32_t w = match_[static_cast<std::size_t>(v)];
    if (w != -1) match_[static_cast<std::size_t>(w)] = -1;
    match_[static_cast<std::size_t>(v)] = -1;
    gone_[static_cast<std::size_t>(v)] = 1;
  }
  void restore(std::int32_t v) noexcept { gone_[static_cast<std::size_t>(v)] = 0; }
  [[nodiscard]] const std::vector<std::int32_t>& matching() const noexcept { return match_; }
  void set_matching(const std::vector<std::int32_t>& m) { match_ = m; }

  // Augments from the free vertex `root`; false when no augmenting path starts there.
  bool augment(std::int32_t root) {
    const std::int32_t end = find_path(root);
    if (end < 0) return false;
    for (std::int32_t v = end; v != -1;) {
      const std::int32_t pv = parent_[static_cast<std::size_t>(v)];
      const std::int32_t next = match_[static_cast<std::size_t>(pv)];
      pair(v, pv);
      v = next;
    }
    return true;
  }

 private:
  [[nodiscard]] std::span<const std::uint32_t> neighbours(std::int32_t v) const noexcept {
    return adj_.subspan(off_[static_cast<std::size_t>(v)],
                        off_[static_cast<std::size_t>(v) + 1] - off_[static_cast<std::size_t>(v)]);
  }
  std::int32_t& at(std::vector<std::int32_t>& row, std::int32_t v) noexcept { return row[static_cast<std::size_t>(v)]; }

  [[nodiscard]] std::int32_t common_base(std::int32_t a, std::int32_t b) {
    std::fill(on_path_.begin(), on_path_.end(), 0);
    while (true) {
      a = at(base_, a);
      on_path_[static_cast<std::size_t>(a)] = 1;
      if (at(match_, a) == -1) break;
      a = at(parent_, at(match_, a));
    }
    while (true) {
      b = at(base_, b);
      if (on_path_[static_cast<std::size_t>(b)]) return b;
      b = at(parent_, at(match_, b));
    }
  }

  void mark_path(std::int32_t v, std::int32_t b, std::int32_t child) {
    while (at(base_, v) != b) {
      in_blossom_[static_cast<std::size_t>(at(base_, v))] = 1;
      in_blossom_[static_cast<std::size_t>(at(base_, at(match_, v)))] = 1;
      at(parent_, v) = child;
      child = at(match_, v);
      v = at(parent_, at(match_, v));
    }
  }

  std::int32_t find_path(std::int32_t root) {
    std::fill(parent_.begin(), parent_.end(), -1);
    std::fill(outer_.begin(), outer_.end(), 0);
    for (std::int32_t i = 0; i < n_; ++i) at(base_, i) = i;
    queue_.clear();
    queue_.push_back(root);
    outer_[static_cast<std::size_t>(root)] = 1;
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const std::int32_t v = queue_[head];
      for (std::uint32_t t : neighbours(v)) {
        const auto to = static_cast<std::int32_t>(t);
        if (gone_[t] || at(base_, v) == at(base_, to) || at(match_, v) == to) continue;
        if (to == root || (at(match_, to) != -1 && at(parent_, at(match_, to)) != -1)) {
          const std::int32_t b = common_base(v, to);
          std::fill(in_blossom_.begin(), in_blossom_.end(), 0);
          mark_path(v, b, to);
          mark_path(to, b, v);
          for (std::int32_t i = 0; i < n_; ++i) {
            if (!in_blossom_[static_cast<std::size_t>(at(base_, i))]) continue;
            at(base_, i) = b;
            if (!outer_[static_cast<std::size_t>(i)]) {
              outer_[static_cast<std::size_t>(i)] = 1;
              queue_.push_back(i);
            }
          }
        } else if (at(parent_, to) == -1) {
          at(parent_, to) = v;
          if (at(match_, to) == -1) return to;
          outer_[static_cast<std::size_t>(at(match_, to))] = 1;
          queue_.push_back(at(match_, to));
        }
      }
    }
    return -1;
  }

  std::span<const std::uint32_t> off_;
  std::span<const std::uint32_t> adj_;
  std::int32_t n_;
  std::vector<std::int32_t> match_, parent_, base_;
  std::vector<std::uint8_t> outer_, in_blossom_, on_path_, gone_;
  std::vector<std::int32_t> queue_;
};

// A matching of the system's candidates that covers every one that is not a dummy: the atoms in
// rank order, each one's partner among them (-1: none), and the dummies left without one.
struct ExactMatching {
  std::vector<std::uint32_t> atoms;
  std::vector<std::int32_t> partners;
  std::vector<std::uint8_t> left_out;
};

[[nodiscard]] std::optional<ExactMatching> exact_matching(const model::Topology& topology,
                                                          std::span<const std::uint64_t> system,
                                                          std::span<const std::uint8_t> candidates,
                                                          std::span<const std::uint32_t> ranks) {
  // Local vertices: the system's candidates in rank order, so the result is canonical too.
  std::vector<std::uint32_t> atoms;
  for (std::uint64_t a : system) {
    if (candidates[a]) atoms.push_back(static_cast<std::uint32_t>(a));
  }
  std::sort(atoms.begin(), atoms.end(),
            [&](std::uint32_t a, std::uint32_t b) { return ranks[a] != ranks[b] ? ranks[a] < ranks[b] : a < b; });
  if (atoms.empty()) return ExactMatching{};
  std::vector<std::int32_t> local(topology.atom_count(), -1);
  for (std::size_t k = 0; k < atoms.size(); ++k) local[atoms[k]] = static_cast<std::int32_t>(k);

  // The bonds the search may use: between two candidates, aromatic or single at a dummy atom.
  std::vector<std::uint32_t> offsets{0};
  std::vector<std::uint32_t> targets;
  std::vector<std::uint32_t> row;
  for (std::uint32_t a : atoms) {
    row.clear();
    for (const auto& e : topology.neighbors(AtomId{a})) {
      const std::int32_t w = local[index(e.neighbor)];
      if (w < 0) continue;
      const auto& bond = topology.bond(e.bond);
      if (may_become_double(topology, bond)) row.push_back(static_cast<std::uint32_t>(w));
    }
    std::sort(row.begin(), row.end());
    targets.insert(targets.end(), row.begin(), row.end());
    offsets.push_back(static_cast<std::uint32_t>(targets.size()));
  }
  const std::size_t n = atoms.size();
  std::vector<std::uint8_t> dummy(n, 0);
  std::size_t dummies = 0;
  for (std::size_t k = 0; k < n; ++k) {
    dummy[k] = topology.atom(AtomId{atoms[k]}).element.is_dummy() ? 1 : 0;
    dummies += dummy[k];
  }
  const std::size_t required = n - dummies;
  // A dummy may stay without a double bond, so the matching must cover the other atoms only. The
  // graph gets one extra vertex per dummy (one more when the other atoms are odd), each bonded to
  // every dummy and to each other: a dummy left without a double bond pairs with an extra vertex,
  // and the extras left over pair among themselves, so the other atoms can be covered exactly when
  // the whole graph has a perfect matching. Augmenting only from the other atoms is not enough: a
  // path may end at a dummy the rest needed free. Past `k_exact_dummies` the extras' edges grow too
  // fast, and the augmenting paths from the other atoms decide alone.
  constexpr std::size_t k_exact_dummies = 64;
  const bool exact = dummies > 0 && dummies <= k_exact_dummies;
  const std::size_t extras = exact ? dummies + required % 2 : 0;
  std::vector<std::uint32_t> dummy_list;
  for (std::size_t k = 0; exact && k < n; ++k) {
    if (dummy[k]) dummy_list.push_back(static_cast<std::uint32_t>(k));
  }
  std::vector<std::uint32_t> all_offsets{0};
  std::vector<std::uint32_t> all_targets;
  for (std::size_t k = 0; k < n; ++k) {
    all_targets.insert(all_targets.end(), targets.begin() + offsets[k], targets.begin() + offsets[k + 1]);
    if (exact && dummy[k]) {
      for (std::size_t x = 0; x < extras; ++x) all_targets.push_back(static_cast<std::uint32_t>(n + x));
    }
    all_offsets.push_back(static_cast<std::uint32_t>(all_targets.size()));
  }
  for (std::size_t x = 0; x < extras; ++x) {
    all_targets.insert(all_targets.end(), dummy_list.begin(), dummy_list.end());
    for (std::size_t y = 0; y < extras; ++y) {
      if (y != x) all_targets.push_back(static_cast<std::uint32_t>(n + y));
    }
    all_offsets.push_back(static_cast<std::uint32_t>(all_targets.size()));
  }
  BlossomMatcher matcher(all_offsets, all_targets);
  const auto unmatched = [&](std::size_t v) { return matcher.partner(static_cast<std::int32_t>(v)) == -1; };
  // A greedy start leaves only a few atoms for the augmenting searches.
  for (std::size_t k = 0; k < n; ++k) {
    if (dummy[k] || !unmatched(k)) continue;
    for (std::uint32_t j = offsets[k]; j < offsets[k + 1]; ++j) {
      if (!dummy[targets[j]] && unmatched(targets[j])) {
        matcher.pair(static_cast<std::int32_t>(k), static_cast<std::int32_t>(targets[j]));
        break;
      }
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (dummy[k] || !unmatched(k)) continue;
    if (!matcher.augment(static_cast<std::int32_t>(k))) return std::nullopt;
  }
  if (exact) {
    // The dummies still free take extras, and the extras left over pair among themselves: the
    // searches then start from few vertices, each of them through a clique of extras.
    // An augmenting path from the other atoms may already have ended at an extra.
    std::vector<std::int32_t> free_extras;
    for (std::size_t x = n; x < n + extras; ++x) {
      if (unmatched(x)) free_extras.push_back(static_cast<std::int32_t>(x));
    }
    std::size_t next = 0;
    for (std::uint32_t k : dummy_list) {
      if (next < free_extras.size() && unmatched(k)) matcher.pair(static_cast<std::int32_t>(k), free_extras[next++]);
    }
    for (; next + 1 < free_extras.size(); next += 2) matcher.pair(free_extras[next], free_extras[next + 1]);
    for (std::size_t v = 0; v < n + extras; ++v) {
      if ((v >= n || dummy[v]) && unmatched(v) && !matcher.augment(static_cast<std::int32_t>(v))) return std::nullopt;
    }
  }
  // Which dummies take a double bond is decided here, not by where an augmenting path happened to
  // end: each dummy, the highest-ranked first, is left out whenever the rest still cover the
  // system, so only the dummies the system needs take one, and of equal choices the lower-ranked,
  // as in the search above. Left to the paths, the choice followed the bonds as read, and a text
  // written from the result could read back with the double bond at another dummy.
  // Dummies that already have a double bond (the "*" of "O=*1ccc...") are left out before the
  // others, so that such a dummy takes a ring double bond only where no other dummy can: with two,
  // perception gives it no aromatic ring, and the text written from the other placement would read
  // back otherwise.
  std::vector<std::uint32_t> leave_order = dummy_list;
  std::vector<std::uint8_t> doubled(n, 0);
  for (std::uint32_t k : dummy_list) doubled[k] = holds_multiple_bond(topology, AtomId{atoms[k]}) ? 1 : 0;
  // Highest rank first within each group; `atoms` is in rank order.
  std::ranges::sort(leave_order, [&](std::uint32_t a, std::uint32_t b) {
    return doubled[a] != doubled[b] ? doubled[a] > doubled[b] : a > b;
  });
  // The matching in hand is perfect. Leaving a dummy out takes one extra with it, to keep the
  // count even, and frees their two partners: the rest is still covered exactly when one
  // augmenting path joins those two, so each dummy costs one search, not a new matching.
  std::vector<std::int32_t> present_extras;
  for (std::size_t x = 0; x < extras; ++x) present_extras.push_back(static_cast<std::int32_t>(n + x));
  std::vector<std::uint8_t> left_out(n, 0);  // dummies taken out of the graph: no double bond
  std::vector<std::int32_t> saved;
  for (std::uint32_t k : leave_order) {
    const auto dk = static_cast<std::int32_t>(k);
    const std::int32_t p = matcher.partner(dk);
    if (p >= static_cast<std::int32_t>(n)) {  // paired with an extra: the matching does without both
      matcher.remove(dk);
      matcher.remove(p);
      std::erase(present_extras, p);
      left_out[k] = 1;
      continue;
    }
    QM_ASSERT(p >= 0 && !present_extras.empty());
    const std::int32_t x = present_extras.back();
    saved = matcher.matching();
    matcher.remove(dk);
    matcher.remove(x);
    if (matcher.augment(p)) {
      present_extras.pop_back();
      left_out[k] = 1;
    } else {
      matcher.restore(dk);
      matcher.restore(x);
      matcher.set_matching(saved);
    }
  }
  std::vector<std::int32_t> partners(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t w = matcher.partner(static_cast<std::int32_t>(k));
    partners[k] = w >= 0 && static_cast<std::size_t>(w) < n ? w : -1;
  }
  return ExactMatching{std::move(atoms), std::move(partners), std::move(left_out)};
}

}  // namespace

bool place_double_bonds_by_matching(model::Topology& topology, std::span<const std::uint64_t> system,
                                    std::vector<std::uint8_t>& candidates, std::span<const std::uint32_t> ranks) {
  std::optional<ExactMatching> found = exact_matching(topology, system, candidates, ranks);
  if (!found) return false;
  const auto& atoms = found->atoms;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const std::int32_t w = found->partners[k];
    if (w < static_cast<std::int32_t>(k)) continue;  // each pair once; unmatched dummies stay as they are
    const auto b = bond_between(topology, atoms[k], atoms[static_cast<std::size_t>(w)]);
    QM_ASSERT(b.has_value());
    topology.mutable_bond_field(*b, &model::Bond::order) = BondOrder::Double;
    topology.mutable_bond_field(*b, &model::Bond::direction) = BondDirection::None;
  }
  for (std::uint32_t a : atoms) candidates[a] = 0;
  return true;
}

void withdraw_unneeded_dummies(const model::Topology& topology, std::span<const std::uint64_t> system,
                               std::vector<std::uint8_t>& candidates, std::span<const std::uint32_t> ranks) {
  const std::optional<ExactMatching> found = exact_matching(topology, system, candidates, ranks);
  if (!found) return;
  for (std::size_t k = 0; k < found->atoms.size(); ++k) {
    if (found->left_out[k]) candidates[found->atoms[k]] = 0;
  }
}

}  // namespace quillmere::core::detail

namespace quillmere::core {

std::uint64_t kekule_searches_run() noexcept { return detail::searches_on_thread; }

}  // namespace quillmere::core
