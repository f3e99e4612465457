// Subgraph matcher: a depth-first search over partial maps, kept on an explicit stack of levels so
// that a query of any size needs no machine stack per query atom.
#include <bit>
#include <memory>
#include <optional>
#include <vector>

#include "match_internal.hpp"

namespace quillmere::search::detail {

namespace {

using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;

bool pair_tetrahedral(ChiralTag t) { return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw; }
bool pair_stereo_specified(BondStereo s) { return s != BondStereo::None && s != BondStereo::Any; }

// One search level: its query atom, where its candidates come from and how far it has got.
struct Level {
  std::uint64_t q = 0;
  std::uint64_t anchor = k_no_index;  // target atom whose row supplies candidates, if any
  bool frontier_only = false;         // without anchor: only target atoms with a depth entry
  std::uint64_t next = 0;             // position in the anchor's row, or next target atom
  std::uint64_t pushed = k_no_index;  // target atom of the pair this level has pushed
};

// A set of query atoms that finds its lowest member in a few word reads: a bit per atom, and a
// summary bit per word of them that holds any.
class LowestAtomSet {
 public:
  void reset(std::uint64_t n, bool full) {
    words_.assign((n + 63) / 64, full ? ~std::uint64_t{0} : 0);
    summary_.assign((words_.size() + 63) / 64, 0);
    if (!full) return;
    if (n % 64 != 0) words_.back() = (std::uint64_t{1} << (n % 64)) - 1;
    for (std::size_t w = 0; w < words_.size(); ++w) summary_[w / 64] |= std::uint64_t{1} << (w % 64);
  }
  void insert(std::uint64_t a) {
    words_[a / 64] |= std::uint64_t{1} << (a % 64);
    summary_[a / 4096] |= std::uint64_t{1} << (a / 64 % 64);
  }
  void erase(std::uint64_t a) {
    std::uint64_t& word = words_[a / 64];
    word &= ~(std::uint64_t{1} << (a % 64));
    if (word == 0) summary_[a / 4096] &= ~(std::uint64_t{1} << (a / 64 % 64));
  }
  [[nodiscard]] std::optional<std::uint64_t> lowest() const {
    for (std::size_t s = 0; s < summary_.size(); ++s)
      if (summary_[s] != 0) {
        const std::size_t w = s * 64 + static_cast<std::size_t>(std::countr_zero(summary_[s]));
        return w * 64 + static_cast<std::uint64_t>(std::countr_zero(words_[w]));
      }
    return std::nullopt;
  }

 private:
  std::vector<std::uint64_t> words_, summary_;
};

// The rows a run keeps per query and target atom. A caller asks many small queries of one target
// in a row, so the rows are kept per thread between runs instead of allocated anew; a run started
// inside another (a recursive leaf answered during the search) takes the next set.
struct MatcherRows {
  std::vector<std::uint64_t> core_query, core_target, depth_query, depth_target, all_query_atoms;
  std::vector<bool> root_done;
  // The query atoms not mapped, and those of them a mapped atom's bond reaches (marked): the next
  // level's atom is the lowest of one of them, which a scan of the query row would find in time
  // growing with the query, at every level of a search for a query as large as its target.
  LowestAtomSet unmapped_query, open_query;
  std::vector<ElementSet> screens;
  std::vector<Level> levels;
};

class RowsLease {
 public:
  RowsLease() {
    if (depth_ == pool_.size()) pool_.push_back(std::make_unique<MatcherRows>());
    rows_ = pool_[depth_++].get();
  }
  ~RowsLease() {
    // Rows sized for a very large target are not worth keeping for the small ones that follow; but
    // while the outermost run goes on, the runs nested in it (a recursive leaf's answer for each
    // target atom) ask of the same target, and rows made anew for each would cost its size each time.
    if (--depth_ != 0) return;
    for (const auto& kept : pool_)
      if (kept->core_target.capacity() > k_kept_atoms) *kept = MatcherRows{};
  }
  RowsLease(const RowsLease&) = delete;
  RowsLease& operator=(const RowsLease&) = delete;
  [[nodiscard]] MatcherRows& rows() const noexcept { return *rows_; }

 private:
  static constexpr std::size_t k_kept_atoms = std::size_t{1} << 16;
  static thread_local std::vector<std::unique_ptr<MatcherRows>> pool_;
  static thread_local std::size_t depth_;
  MatcherRows* rows_ = nullptr;
};

thread_local std::vector<std::unique_ptr<MatcherRows>> RowsLease::pool_{};
thread_local std::size_t RowsLease::depth_ = 0;

struct Matcher {
  const MatchTarget& target;
  QueryView query;
  const SubstructMatchParams& params;
  RecursionRows rows;
  const PreparedTarget& prepared;
  RunMode mode;

  MatcherRows& rows_of_run;

  std::uint64_t nq = 0;
  std::uint64_t nt = 0;
  std::vector<std::uint64_t>& core_query = rows_of_run.core_query;
  std::vector<std::uint64_t>& core_target = rows_of_run.core_target;
  std::vector<std::uint64_t>& depth_query = rows_of_run.depth_query;
  std::vector<std::uint64_t>& depth_target = rows_of_run.depth_target;
  std::uint64_t core_len = 0, marked_query_len = 0, marked_target_len = 0;
  std::optional<SubstructMatchError> error{};
  bool stop = false;
  MatchRows matches{};
  FinalCheckTables tables{};
  std::vector<bool>& root_done = rows_of_run.root_done;
  std::vector<std::uint64_t>& all_query_atoms = rows_of_run.all_query_atoms;
  LowestAtomSet& unmapped_query = rows_of_run.unmapped_query;
  LowestAtomSet& open_query = rows_of_run.open_query;
  std::vector<ElementSet>& screens = rows_of_run.screens;
  std::span<const ElementSet> screen_rows{};  // per query atom; empty when the options bypass the atom tests
  std::vector<Level>& levels = rows_of_run.levels;

  void record(SubstructMatchError e) {
    if (!error) error = std::move(e);
    stop = true;
  }

  [[nodiscard]] std::span<const model::AdjacencyEntry> target_row(std::uint64_t t) const {
    return prepared.adjacency().neighbors(t);
  }

  [[nodiscard]] std::uint8_t effective_z(std::uint64_t t) const {
    if (t < target.atomic_number_override.size() && target.atomic_number_override[t])
      return *target.atomic_number_override[t];
    return target.topology->atoms()[t].element.atomic_number();
  }

  // Identity comparison of a carrier-derived query atom (a copy of a concrete atom).
  [[nodiscard]] bool identity_matches(const model::QueryAtom& qa, std::uint64_t t) const {
    const model::Atom& ta = target.topology->atoms()[t];
    std::uint8_t tz = ta.element.atomic_number();
    if (t < target.atomic_number_override.size() && target.atomic_number_override[t])
      tz = *target.atomic_number_override[t];
    const std::uint8_t qz = qa.identity.atomic_number();
    if (qz != tz) return false;
    const std::uint16_t qi = qa.properties.isotope.value_or(0);
    const std::uint16_t ti = ta.properties.isotope.value_or(0);
    if (qz == 0) return qi == 0 || ti == 0 || qi == ti;
    if (qa.properties.formal_charge != 0 && qa.properties.formal_charge != ta.properties.formal_charge) return false;
    if (qi != 0 && qi != ti) return false;
    if (qa.properties.radical_electrons != 0 && qa.properties.radical_electrons != ta.properties.radical_electrons)
      return false;
    return true;
  }

  // The atom test without chirality pre-test, properties or callbacks (also the dative end test).
  [[nodiscard]] Result<bool, SubstructMatchError> atom_core_test(std::uint64_t q, std::uint64_t t) const {
    const model::QueryAtom& qa = query.graph->atoms[q];
    if (qa.predicate_origin == model::PredicateOrigin::CarrierDerived) return identity_matches(qa, t);
    return evaluate_atom_tree(qa.predicate, t, target, params.use_chirality, rows, prepared);
  }

  [[nodiscard]] Result<bool, SubstructMatchError> match_atom_pair(std::uint64_t q, std::uint64_t t) const {
    const model::QueryAtom& qa = query.graph->atoms[q];
    const model::Atom& ta = target.topology->atoms()[t];
    if (params.use_chirality && pair_tetrahedral(qa.properties.chiral_tag) &&
        !params.specified_stereo_query_matches_unspecified && !pair_tetrahedral(ta.properties.chiral_tag))
      return false;
    if (params.extra_atom_check_overrides_default_check && params.extra_atom_check)
      return (*params.extra_atom_check)(*query.graph, q, target, t);
    const bool query_query = params.use_query_query_matches &&
                             qa.predicate_origin == model::PredicateOrigin::Explicit && t < target.query_atoms.size() &&
                             target.query_atoms[t].predicate_origin == model::PredicateOrigin::Explicit;
    if (query_query) {
      if (!atom_predicates_compatible(qa.predicate, target.query_atoms[t].predicate)) return false;
    } else {
      QM_TRY(bool ok, atom_core_test(q, t));
      if (!ok) return false;
    }
    if (!params.atom_properties.empty() &&
        !properties_match(qa.properties.props, ta.properties.props, params.atom_properties))
      return false;
    if (params.extra_atom_check && !(*params.extra_atom_check)(*query.graph, q, target, t)) return false;
    return true;
  }

  [[nodiscard]] Result<bool, SubstructMatchError> match_bond_pair(std::uint64_t qb, std::uint64_t tb) const {
    const model::QueryBond& qbond = query.graph->bonds[qb];
    const model::Bond& q = qbond.bond;
    const model::Bond& t = target.topology->bonds()[tb];
    if (params.use_chirality && q.order == BondOrder::Double && t.order == BondOrder::Double &&
        pair_stereo_specified(q.stereo) && !params.specified_stereo_query_matches_unspecified &&
        !pair_stereo_specified(t.stereo))
      return false;
    if (params.extra_bond_check_overrides_default_check && params.extra_bond_check)
      return (*params.extra_bond_check)(qbond, t);
    const bool target_explicit =
        tb < target.query_bonds.size() && target.query_bonds[tb].predicate_origin == model::PredicateOrigin::Explicit;
    bool skip_dative = false;
    if (qbond.predicate_origin == model::PredicateOrigin::Explicit) {
      if (params.use_query_query_matches && target_explicit) {
        if (!bond_predicates_compatible(qbond.predicate, target.query_bonds[tb].predicate)) return false;
      } else {
        QM_TRY(bool ok, evaluate_bond_predicate(qbond.predicate, t, prepared));
        if (!ok) return false;
      }
    } else {
      const BondOrder qo = q.order;
      const BondOrder to = t.order;
      const auto single_or_double = [](BondOrder o) { return o == BondOrder::Single || o == BondOrder::Double; };
      bool relaxed = false;
      if (!target_explicit) {
        if (params.aromatic_matches_conjugated &&
            ((qo == BondOrder::Aromatic && to == BondOrder::Aromatic) ||
             (qo == BondOrder::Aromatic && t.is_conjugated && single_or_double(to)) ||
             (single_or_double(qo) && q.is_conjugated && to == BondOrder::Aromatic)))
          relaxed = true;
        else if (params.aromatic_matches_single_or_double &&
                 ((qo == BondOrder::Aromatic && (single_or_double(to) || to == BondOrder::Aromatic)) ||
                  (single_or_double(qo) && to == BondOrder::Aromatic)))
          relaxed = true;
      }
      if (relaxed)
        skip_dative = true;
      else if (qo != BondOrder::Unspecified && to != BondOrder::Unspecified && qo != to)
        return false;
    }
    if (!skip_dative && q.order == BondOrder::Dative && t.order == BondOrder::Dative) {
      QM_TRY(bool b, atom_core_test(index(q.begin), index(t.begin)));
      if (!b) return false;
      QM_TRY(bool e, atom_core_test(index(q.end), index(t.end)));
      if (!e) return false;
    }
    if (!params.bond_properties.empty() && !properties_match(q.properties(), t.properties(), params.bond_properties))
      return false;
    if (params.extra_bond_check && !(*params.extra_bond_check)(qbond, t)) return false;
    return true;
  }

  void push_pair(std::uint64_t q, std::uint64_t t) {
    const std::uint64_t d = ++core_len;
    if (depth_query[q] == 0) {
      depth_query[q] = d;
      ++marked_query_len;
    }
    if (depth_target[t] == 0) {
      depth_target[t] = d;
      ++marked_target_len;
    }
    core_query[q] = t;
    core_target[t] = q;
    unmapped_query.erase(q);
    open_query.erase(q);
    for (const auto& [n, b] : query.neighbors[q])
      if (n != q && depth_query[n] == 0) {
        depth_query[n] = d;
        ++marked_query_len;
        open_query.insert(n);
      }
    for (const auto& e : target_row(t)) {
      const std::uint64_t n = index(e.neighbor);
      if (n != t && depth_target[n] == 0) {
        depth_target[n] = d;
        ++marked_target_len;
      }
    }
  }

  void pop_pair(std::uint64_t q, std::uint64_t t) {
    const std::uint64_t d = core_len;
    const auto clear_q = [&](std::uint64_t a) {
      if (depth_query[a] == d) {
        depth_query[a] = 0;
        --marked_query_len;
        open_query.erase(a);
      }
    };
    const auto clear_t = [&](std::uint64_t a) {
      if (depth_target[a] == d) {
        depth_target[a] = 0;
        --marked_target_len;
      }
    };
    clear_q(q);
    for (const auto& [n, b] : query.neighbors[q]) clear_q(n);
    clear_t(t);
    for (const auto& e : target_row(t)) clear_t(index(e.neighbor));
    core_query[q] = k_no_index;
    core_target[t] = k_no_index;
    unmapped_query.insert(q);
    if (depth_query[q] != 0) open_query.insert(q);
    --core_len;
  }

  // The level the current state opens: its query atom and candidate source.
  [[nodiscard]] Level open_level() const {
    Level level;
    const bool frontier_empty = core_len >= marked_query_len || core_len >= marked_target_len;
    // The lowest unmapped atom, or the lowest marked one while any is.
    if (const auto q = frontier_empty ? unmapped_query.lowest() : open_query.lowest()) level.q = *q;
    if (frontier_empty) return level;
    for (const auto& [n, b] : query.neighbors[level.q])
      if (core_query[n] != k_no_index) {
        level.anchor = core_query[n];
        return level;
      }
    level.frontier_only = true;
    return level;
  }

  // The next candidate target atom of the level that passes the pair tests, or none.
  [[nodiscard]] std::optional<std::uint64_t> next_candidate(Level& level) {
    const std::uint64_t q = level.q;
    const std::uint64_t q_degree = query.neighbors[q].size();
    while (!stop) {
      std::uint64_t t = k_no_index;
      if (level.anchor != k_no_index) {
        const auto row = target_row(level.anchor);
        if (level.next >= row.size()) return std::nullopt;
        t = index(row[level.next++].neighbor);
      } else {
        // A run for one root image goes straight to it.
        if (mode.root_image && q == *mode.root_atom) {
          if (level.next > *mode.root_image) return std::nullopt;
          level.next = *mode.root_image;
        }
        if (level.next >= nt) return std::nullopt;
        t = level.next++;
        if (level.frontier_only && depth_target[t] == 0) continue;
      }
      if (core_target[t] != k_no_index) continue;
      if (mode.root_atom && q == *mode.root_atom && (mode.root_image ? t != *mode.root_image : root_done[t])) continue;
      if (target_row(t).size() < q_degree) continue;
      if (!screen_rows.empty() && !screen_rows[q].has(effective_z(t))) continue;
      auto atom_ok = match_atom_pair(q, t);
      if (!atom_ok) {
        record(std::move(atom_ok).error());
        return std::nullopt;
      }
      if (!*atom_ok) continue;
      if (bonds_match(q, t)) return t;
    }
    return std::nullopt;
  }

  // Every query bond from q to a mapped atom needs a compatible target bond between the images.
  [[nodiscard]] bool bonds_match(std::uint64_t q, std::uint64_t t) {
    for (const auto& [n, b] : query.neighbors[q]) {
      if (n == q || core_query[n] == k_no_index) continue;
      const std::uint64_t m = core_query[n];
      std::uint64_t target_bond = k_no_index;
      for (const auto& e : target_row(t))
        if (index(e.neighbor) == m) {
          target_bond = index(e.bond);
          break;
        }
      if (target_bond == k_no_index) return false;
      auto ok = match_bond_pair(b, target_bond);
      if (!ok) {
        record(std::move(ok).error());
        return false;
      }
      if (!*ok) return false;
    }
    return true;
  }

  // A complete map: the final check, then the count against the limit.
  void complete() {
    auto ok = final_match_check(target, *query.graph, params, all_query_atoms, core_query, tables);
    if (!ok) {
      record(std::move(ok).error());
      return;
    }
    if (!*ok) return;
    matches.push_back(core_query);
    if (mode.root_atom && !mode.root_image) root_done[core_query[*mode.root_atom]] = true;
    if (mode.max_matches != 0 && matches.size() >= mode.max_matches) stop = true;
  }

  // Pops levels above the one that mapped the root atom, so the search resumes with its next
  // candidate: every map below it has the same root image.
  void unwind_to_root() {
    while (!levels.empty() && levels.back().q != *mode.root_atom) {
      levels.pop_back();
      if (!levels.empty()) pop_pair(levels.back().q, levels.back().pushed);
    }
  }

  // Pops the pairs still mapped when the run stopped, every level below the top one, so that the
  // target rows are clear again.
  void release() {
    for (std::size_t i = levels.size(); i-- > 1;) pop_pair(levels[i - 1].q, levels[i - 1].pushed);
    levels.clear();
  }

  void run() {
    // After a push, a complete map is checked and popped again, a pruned state is popped, and any
    // other state opens the next level.
    levels.push_back(open_level());
    while (!levels.empty() && !stop) {
      Level& level = levels.back();
      const auto t = next_candidate(level);
      if (stop) break;
      if (!t) {
        levels.pop_back();
        if (!levels.empty()) pop_pair(levels.back().q, levels.back().pushed);
        continue;
      }
      level.pushed = *t;
      push_pair(level.q, *t);
      if (core_len == nq) {
        const std::size_t before = matches.size();
        complete();
        pop_pair(level.q, *t);
        if (!stop && mode.root_atom && matches.size() > before) unwind_to_root();
        continue;
      }
      if (marked_query_len > marked_target_len) {
        pop_pair(level.q, *t);
        continue;
      }
      levels.push_back(open_level());
    }
  }
};

}  // namespace

Result<MatchRows, SubstructMatchError> run_matcher(const MatchTarget& target, QueryView query,
                                                   const SubstructMatchParams& params, RecursionRows rows,
                                                   const PreparedTarget& prepared, RunMode mode) {
  const std::uint64_t nq = query.atom_count();
  const std::uint64_t nt = target.topology->atom_count();
  if (nq == 0 || nq > nt) return MatchRows{};
  const RowsLease lease;
  Matcher m{target, query, params, rows, prepared, mode, lease.rows()};
  m.nq = nq;
  m.nt = nt;
  m.core_query.assign(nq, k_no_index);
  // The target rows are left clear by every run (see `release`), so a run on a target of the size
  // of the last costs what it reaches, not the target's size.
  if (m.core_target.size() != nt) {
    m.core_target.assign(nt, k_no_index);
    m.depth_target.assign(nt, 0);
  }
  m.depth_query.assign(nq, 0);
  m.unmapped_query.reset(nq, true);
  m.open_query.reset(nq, false);
  m.all_query_atoms.resize(nq);
  for (std::uint64_t i = 0; i < nq; ++i) m.all_query_atoms[i] = i;
  // A run for one root image stops at its first match and needs no record of roots.
  if (mode.root_atom && !mode.root_image) m.root_done.assign(nt, false);
  m.screens.clear();
  if (element_screens_apply(target, params)) {
    if (query.facts != nullptr) {
      m.screen_rows = query.facts->screens;
    } else {
      element_screens(*query.graph, m.screens);
      m.screen_rows = m.screens;
    }
  }
  m.levels.clear();
  if (params.use_enhanced_stereo) m.tables.stereo_group_index = build_stereo_group_index(target);
  // A run that stops at its first match never compares a later one with it.
  m.tables.keep_accepted = mode.max_matches != 1;
  m.run();
  m.release();
  if (m.error) return fail(std::move(*m.error));
  return std::move(m.matches);
}

}  // namespace quillmere::search::detail
