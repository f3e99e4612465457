// The 166 MACCS keys: 136 matched from the key table against one prepared target (by the one-pass
// matcher, or by the search where the matcher leaves a molecule alone), the rest from the elements,
// the aromatic rings and the fragment count.
#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <variant>

#include "fingerprint_patterns.hpp"
#include "maccs_matcher.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/paths.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"
#include "quillmere/search/query_evaluation.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::fingerprints {

namespace {

using E = MaccsFingerprintError;
using detail::k_maccs_key_rows;
using detail::MaccsKeyRow;

// The key table compiled in table order, or the error of the first row that failed.
Result<const std::vector<search::CompiledQuery>*, E> compiled_maccs_patterns() {
  using Outcome = std::variant<std::vector<search::CompiledQuery>, E>;
  static const Outcome outcome = []() -> Outcome {
    std::vector<search::CompiledQuery> out;
    out.reserve(k_maccs_key_rows.size());
    for (const MaccsKeyRow& row : k_maccs_key_rows) {
      auto parsed = search::parse_smarts_with_params(row.smarts, search::SmartsParseParams{});
      if (!parsed) return E::Smarts{errors::Box<errors::SmartsParseError>(std::move(parsed).error())};
      auto compiled = search::compile_query(*std::move(parsed));
      if (!compiled) return E::QueryCompile{std::move(compiled).error()};
      out.push_back(*std::move(compiled));
    }
    return out;
  }();
  if (const auto* e = std::get_if<E>(&outcome)) return fail(e->copy());
  return &std::get<std::vector<search::CompiledQuery>>(outcome);
}

// Rows with thresholds are counted up to 1000 matches; the others need one.
bool counted(const MaccsKeyRow& row) noexcept { return row.threshold_count != 0; }

// The largest count a counted row's thresholds ask for (at most the search's usual 1000).
std::uint64_t largest_threshold(const MaccsKeyRow& row) noexcept {
  std::uint64_t largest = 1;
  for (std::uint32_t t = 0; t < row.threshold_count; ++t)
    largest = std::max<std::uint64_t>(largest, detail::k_maccs_thresholds[row.first_threshold + t].count);
  return std::min<std::uint64_t>(largest, 1000);
}

// The order keys are matched in: the single-match keys below 120, the counted keys below 121
// (118, 120), the single-match keys from 120 on, then the other counted keys.
int phase(const MaccsKeyRow& row) noexcept {
  if (row.key < 120) return counted(row) ? 1 : 0;
  if (row.key <= 120) return 1;
  return counted(row) ? 3 : 2;
}

// How a key can be answered without the full search. A key whose query atoms include one whose
// test no atom of the molecule passes (with as many neighbours) has no match: the distinct atom
// tests of the whole table are evaluated once per molecule, at their first use, and shared by
// every key that has them. A ring of one atom test and one bond test is counted by a walk of the
// cycles. A single-match key of one atom that is a choice of recursive queries is set exactly when
// one of them matches anywhere, so each is searched for one match instead of recording every atom
// it can be rooted at.
struct Screen {
  std::uint32_t test;    // index into the table's distinct tests
  std::uint32_t degree;  // the query atom's neighbour count
};

struct Alternative {
  const model::QueryGraph* graph;
  std::vector<Screen> screens;
};

struct KeyPlan {
  std::vector<Screen> screens;
  std::vector<Alternative> alternatives;  // non-empty: a single-match choice of recursive queries
};

struct MaccsPlan {
  std::vector<const model::AtomPredicateTree*> tests;
  std::vector<KeyPlan> keys;
};

std::vector<Screen> screens_of(const model::QueryGraph& query, std::vector<const model::AtomPredicateTree*>& tests) {
  std::vector<Screen> out;
  for (std::size_t a = 0; a < query.atoms.size(); ++a) {
    const model::QueryAtom& atom = query.atoms[a];
    // A test that reads recursive rows needs them prepared by a search: it screens nothing.
    if (atom.predicate_origin != model::PredicateOrigin::Explicit || search::reads_recursive_queries(atom.predicate))
      continue;
    std::size_t t = 0;
    while (t < tests.size() && !(*tests[t] == atom.predicate)) ++t;
    if (t == tests.size()) tests.push_back(&atom.predicate);
    out.push_back({static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(query.adjacency[a].size())});
  }
  return out;
}

const MaccsPlan& maccs_plan(const std::vector<search::CompiledQuery>& patterns) {
  static const MaccsPlan plan = [&] {
    MaccsPlan out;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      KeyPlan key;
      key.screens = screens_of(patterns[i].query, out.tests);
      if (!counted(k_maccs_key_rows[i])) {
        for (const model::QueryGraph* g : detail::recursive_choices(patterns[i].query))
          key.alternatives.push_back({g, screens_of(*g, out.tests)});
      }
      out.keys.push_back(std::move(key));
    }
    return out;
  }();
  return plan;
}

// The distinct tests' results on one molecule: per test, the most neighbours an atom passing it
// has (-1: none passes), found at the test's first use. A test that fails to evaluate turns the
// shortcuts off for the molecule, which is then matched by the search alone.
class TestResults {
 public:
  TestResults(const MaccsPlan& plan, const search::MatchTarget& target, const search::PreparedTarget& prepared)
      : plan_(plan), target_(target), prepared_(prepared), best_(plan.tests.size(), k_unknown) {}

  [[nodiscard]] bool failed() const noexcept { return failed_; }

  // True when no atom can take one of the screened query atoms.
  bool rules_out(std::span<const Screen> screens) {
    for (const Screen& s : screens) {
      if (best(s.test) < static_cast<std::int64_t>(s.degree)) return !failed_;
    }
    return false;
  }

 private:
  static constexpr std::int64_t k_unknown = -2;

  std::int64_t best(std::uint32_t test) {
    if (best_[test] != k_unknown) return best_[test];
    std::int64_t most = -1;
    const std::uint64_t n = target_.topology->atom_count();
    for (std::uint64_t a = 0; a < n; ++a) {
      const auto degree = static_cast<std::int64_t>(prepared_.adjacency().neighbors(a).size());
      if (degree <= most) continue;
      auto ok = search::evaluate_atom_predicate(*plan_.tests[test], a, target_, false, nullptr, prepared_);
      if (!ok) {
        failed_ = true;
        return best_[test] = std::numeric_limits<std::int64_t>::max();
      }
      if (*ok) most = degree;
    }
    return best_[test] = most;
  }

  const MaccsPlan& plan_;
  const search::MatchTarget& target_;
  const search::PreparedTarget& prepared_;
  std::vector<std::int64_t> best_;
  bool failed_ = false;
};

// Per row, the matches it needs: its largest threshold, or one.
const std::array<std::uint32_t, detail::k_maccs_key_row_count>& row_caps() {
  static const std::array<std::uint32_t, detail::k_maccs_key_row_count> caps = [] {
    std::array<std::uint32_t, detail::k_maccs_key_row_count> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = counted(k_maccs_key_rows[i]) ? static_cast<std::uint32_t>(largest_threshold(k_maccs_key_rows[i])) : 1;
    return out;
  }();
  return caps;
}

// The keys a row sets for its match count.
void set_row_keys(Fingerprint& fp, const MaccsKeyRow& row, std::uint64_t count) {
  if (!counted(row)) {
    if (count != 0) fp.set(row.key);
    return;
  }
  for (std::uint32_t t = 0; t < row.threshold_count; ++t) {
    const detail::MaccsKeyThreshold& at = detail::k_maccs_thresholds[row.first_threshold + t];
    if (count >= at.count) fp.set(at.key);
  }
}

}  // namespace

Result<Fingerprint, MaccsFingerprintError> maccs_raw_fingerprint(const model::Topology& topology,
                                                                 const core::SourceRingInfo* rings,
                                                                 std::optional<core::ValenceRowsView> valence) {
  QM_TRY(const std::vector<search::CompiledQuery>* patterns, compiled_maccs_patterns());
  Fingerprint fp(k_maccs_raw_bits);
  const std::uint64_t n = topology.atom_count();
  if (n == 0) return fp;

  std::optional<core::SourceRingInfo> found_rings;
  if (rings == nullptr) {
    auto computed = core::compute_ring_info_for_topology(topology, false);
    if (!computed) return fail(E::Rings{std::move(computed).error()});
    rings = &found_rings.emplace(*std::move(computed));
  }
  std::optional<core::ValenceRows> found_valence;
  search::ValenceRowsView rows;
  if (valence) {
    rows = {valence->explicit_valence, valence->implicit_hydrogens};
  } else {
    auto computed = core::assign_valences_with_mode(topology, false);
    if (!computed) return fail(E::Valence{errors::Box<errors::ValenceError>(std::move(computed).error())});
    rows = search::ValenceRowsView::of(found_valence.emplace(*std::move(computed)));
  }
  const auto context = [](errors::PreparedTargetError e) {
    return fail(E::QueryContext{errors::Box<errors::PreparedTargetError>(std::move(e))});
  };
  auto prepared = search::prepare_match_target(topology, *rings, rows);
  if (!prepared) return context(std::move(prepared).error());
  if (auto extents = search::check_ring_info_extents(n, topology.bond_count(), *rings); !extents)
    return context(std::move(extents).error());
  const search::MatchTarget target = search::MatchTarget::of(topology, rings, rows);

  search::SubstructMatchParams single;
  single.max_matches = 1;
  search::SubstructMatchParams counting;
  const MaccsPlan& plan = maccs_plan(*patterns);
  const auto match_error = [](errors::SubstructMatchError e) {
    return fail(E::Match{errors::Box<errors::SubstructMatchError>(std::move(e))});
  };
  // The match count of row i, as the search gives it. With shortcuts a test that fails to evaluate
  // gives nothing, and the keys are matched again without them.
  const auto count_of = [&](std::size_t i, TestResults* tests) -> Result<std::optional<std::uint64_t>, E> {
    const MaccsKeyRow& row = k_maccs_key_rows[i];
    const search::SubstructMatchParams& params = counted(row) ? counting : single;
    if (tests != nullptr) {
      const KeyPlan& key = plan.keys[i];
      if (tests->rules_out(key.screens)) return std::optional<std::uint64_t>(0);
      if (tests->failed()) return std::optional<std::uint64_t>();
      if (!key.alternatives.empty()) {
        for (const Alternative& alternative : key.alternatives) {
          if (tests->rules_out(alternative.screens)) continue;
          if (tests->failed()) return std::optional<std::uint64_t>();
          auto cycles = search::count_uniform_ring_matches(target, *alternative.graph, single, *prepared);
          if (cycles) {
            if (*cycles != 0) return std::optional<std::uint64_t>(1);
            continue;
          }
          auto found = search::find_substruct_matches(target, *alternative.graph, single, *prepared);
          if (!found) return std::optional<std::uint64_t>();
          if (!found->empty()) return std::optional<std::uint64_t>(1);
        }
        return std::optional<std::uint64_t>(0);
      }
      if (auto cycles = search::count_uniform_ring_matches(target, (*patterns)[i].query, params, *prepared))
        return std::optional<std::uint64_t>(*cycles);
    }
    auto matches = search::find_substruct_matches_generic(target, (*patterns)[i], params, *prepared);
    if (!matches) return match_error(std::move(matches).error());
    return std::optional<std::uint64_t>(matches->size());
  };
  const auto match_keys = [&](TestResults* tests) -> Result<bool, E> {
    for (int p = 0; p < 4; ++p) {
      for (std::size_t i = 0; i < k_maccs_key_rows.size(); ++i) {
        const MaccsKeyRow& row = k_maccs_key_rows[i];
        if (phase(row) != p) continue;
        // A counted key needs matches only up to its largest threshold: more set no further bit.
        if (counted(row)) counting.max_matches = largest_threshold(row);
        QM_TRY(const std::optional<std::uint64_t> count, count_of(i, tests));
        if (!count) return false;
        set_row_keys(fp, row, *count);
      }
    }
    return true;
  };
  // The one-pass matcher answers every row unless the molecule needs the search (a test that fails
  // to evaluate there is left to the search, which reports it as before).
  std::array<std::uint32_t, detail::k_maccs_key_row_count> counts{};
  static const std::shared_ptr<const detail::MaccsMatcherPlan> matcher =
      detail::make_maccs_matcher_plan(*patterns, row_caps());
  if (matcher != nullptr && detail::match_maccs_rows(*matcher, target, *prepared, counts)) {
    for (std::size_t i = 0; i < counts.size(); ++i) set_row_keys(fp, k_maccs_key_rows[i], counts[i]);
  } else {
    TestResults tests(plan, target, *prepared);
    QM_TRY(const bool finished, match_keys(&tests));
    if (!finished) {
      fp = Fingerprint(k_maccs_raw_bits);
      QM_TRY_VOID(match_keys(nullptr));
    }
  }
  for (const model::Atom& atom : topology.atoms()) {
    for (std::uint8_t key : detail::k_maccs_element_keys[atom.element.atomic_number()])
      if (key != 0) fp.set(key);
  }

  // Key 125: two rings made of aromatic bonds only.
  std::uint32_t aromatic_rings = 0;
  const core::CompactIndexRows& bond_rings = rings->bond_rings();
  for (std::uint64_t r = 0; r < bond_rings.row_count() && aromatic_rings < 2; ++r) {
    bool aromatic = true;
    for (std::uint64_t b : bond_rings.row(r)) aromatic = aromatic && topology.bond(BondId{b}).is_aromatic;
    aromatic_rings += aromatic ? 1 : 0;
  }
  if (aromatic_rings >= 2) fp.set(125);

  // Key 166: more than one fragment.
  auto components = core::find_connected_components(topology);
  if (!components) return fail(E::Paths{std::move(components).error()});
  if (components->components.row_count() >= 2) fp.set(166);
  return fp;
}

Result<Fingerprint, MaccsFingerprintError> maccs_fingerprint(const model::Topology& topology,
                                                             const core::SourceRingInfo* rings,
                                                             std::optional<core::ValenceRowsView> valence,
                                                             std::uint64_t n_bits) {
  if (n_bits != k_maccs_public_bits) {
    return fail(E::UnsupportedOption{
        "MaccsFingerprintParams.n_bits",
        "the raw MACCS vector has 167 bits whose bit 0 is never set; only the exact 166-bit public projection is "
        "offered"});
  }
  if (topology.atom_count() == 0) return Fingerprint(k_maccs_public_bits);
  QM_TRY(Fingerprint raw, maccs_raw_fingerprint(topology, rings, valence));
  Fingerprint fp(k_maccs_public_bits);
  for (std::uint32_t bit : raw.on_bits())
    if (bit != 0) fp.set(bit - 1);
  return fp;
}

}  // namespace quillmere::fingerprints
