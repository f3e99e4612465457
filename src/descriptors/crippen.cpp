// The table is read and its patterns compiled once per process, each behind its own one-time
// initialisation; an atom keeps the values of the first row that reaches it.
#include "quillmere/descriptors/crippen.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include "crippen_table.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/descriptors/pattern_cache.hpp"
#include "quillmere/search/prepared_target.hpp"
#include "quillmere/search/query_evaluation.hpp"
#include "smarts_compile.hpp"

namespace quillmere::descriptors {
namespace {

using errors::DescriptorSearchError;

// The data lines of the table: the header and comment lines dropped, one trailing CR removed.
std::vector<std::string_view> crippen_data_lines() {
  std::vector<std::string_view> lines;
  std::string_view text = detail::k_crippen_table_text;
  bool header = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (header) {
      header = false;
      continue;
    }
    if (line.starts_with('#')) continue;
    lines.push_back(line);
  }
  return lines;
}

// Field `n` of a TAB-separated line; the rest of the line for the last field present.
std::string_view tab_field(std::string_view line, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

std::optional<double> decimal(std::string_view cell) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (ec != std::errc{} || end != cell.data() + cell.size() || cell.empty()) return std::nullopt;
  return value;
}

using CrippenPatterns = std::vector<std::optional<search::CompiledQuery>>;

const CrippenPatterns& crippen_patterns() {
  static const CrippenPatterns patterns = [] {
    CrippenPatterns out;
    for (std::string_view line : crippen_data_lines()) {
      auto compiled = detail::compile_descriptor_smarts(tab_field(line, 1));
      out.push_back(compiled ? std::optional<search::CompiledQuery>(*std::move(compiled)) : std::nullopt);
    }
    return out;
  }();
  return patterns;
}

// Whether the tree can be evaluated on its own, without the rows a search prepares for its
// recursive sub-queries (an iterative walk: the table's trees are shallow, but no tree is trusted).
bool evaluable_alone(const model::AtomPredicateTree& tree) {
  std::vector<const model::AtomPredicateTree*> stack{&tree};
  bool recursive = false;
  while (!stack.empty() && !recursive) {
    const model::AtomPredicateTree* t = stack.back();
    stack.pop_back();
    std::visit(
        [&](const auto& node) {
          using N = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<N, model::AtomPredicate>) {
            recursive = node.template get_if<model::AtomPredicate::RecursiveSmarts>() != nullptr;
          } else if constexpr (std::is_same_v<N, model::AtomPredicateTree::Not>) {
            stack.push_back(&*node.operand);
          } else {
            for (const model::AtomPredicateTree& child : node.operands) stack.push_back(&child);
          }
        },
        t->node());
  }
  return !recursive;
}

// Per row, whether its first atom's test can screen atoms before a search is started.
const std::vector<bool>& first_atom_screens() {
  static const std::vector<bool> screens = [] {
    std::vector<bool> out;
    for (const auto& pattern : crippen_patterns()) {
      const bool usable = pattern && !pattern->query.atoms.empty() &&
                          pattern->query.atoms[0].predicate_origin == model::PredicateOrigin::Explicit &&
                          evaluable_alone(pattern->query.atoms[0].predicate);
      out.push_back(usable);
    }
    return out;
  }();
  return screens;
}

// Per row, whether it is one atom whose test, evaluated atom by atom, finds exactly what a search
// of the row would: a screened test with no bonds, nothing the search would refuse, and the typing
// parameters (no chirality, no property or final checks) adding nothing for a single atom.
const std::vector<bool>& single_atom_rows() {
  static const std::vector<bool> single = [] {
    std::vector<bool> out;
    const std::vector<bool>& screens = first_atom_screens();
    const CrippenPatterns& patterns = crippen_patterns();
    for (std::size_t r = 0; r < patterns.size(); ++r) {
      const auto& pattern = patterns[r];
      out.push_back(screens[r] && pattern->query.atoms.size() == 1 && pattern->query.bonds.empty() &&
                    search::check_atom_predicate_supported(pattern->query.atoms[0].predicate).has_value());
    }
    return out;
  }();
  return single;
}

DescriptorError kernel_search_failure(DescriptorSearchError error) {
  return DescriptorError::Search{"crippen_cold_kernel", errors::Box(std::move(error))};
}

Result<CrippenContributions, DescriptorError> type_atoms(const model::Topology& topology, ValenceRowsView rows,
                                                         const core::SourceRingInfo& rings) {
  const std::uint64_t n = topology.atom_count();
  CrippenContributions out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  if (n == 0) return out;
  const search::ValenceRowsView valence{rows.explicit_valence, rows.implicit_hydrogens};
  auto prepared = search::prepare_match_target(topology, rings, valence);
  if (!prepared) return fail(kernel_search_failure(DescriptorSearchError::Context{std::move(prepared).error()}));
  const search::MatchTarget target = search::MatchTarget::of(topology, &rings, valence);

  std::vector<std::uint8_t> untyped(n, 1);  // bytes: read for every atom of every row
  std::uint64_t remaining = n;
  // Every embedding, so that every atom that can take the first position is reached, and no limit on
  // their number, so that large molecules are typed in full. Matches whose first atom is already
  // typed would change nothing, so the search does not look for them; the test applies to the row's
  // own first atom only, not to the first atoms of recursive queries inside it.
  const model::QueryGraph* row_query = nullptr;
  search::SubstructMatchParams params = descriptor_match_params();
  params.uniquify = false;
  params.extra_atom_check = std::make_shared<const search::ExtraAtomCheck>(
      [&untyped, &row_query](const model::QueryGraph& query, std::uint64_t query_atom, const search::MatchTarget&,
                             std::uint64_t target_atom) {
        return &query != row_query || query_atom != 0 || target_atom >= untyped.size() || untyped[target_atom] != 0;
      });

  const std::span<const CrippenRow> table = crippen_rows();
  const CrippenPatterns& patterns = crippen_patterns();
  const std::vector<bool>& screens = first_atom_screens();
  const std::vector<bool>& single = single_atom_rows();
  const std::size_t walked = std::min(table.size(), patterns.size());
  std::vector<std::uint64_t> found;
  for (std::size_t r = 0; r < walked && remaining > 0; ++r) {
    if (!patterns[r]) return fail(DescriptorError::MissingCrippenDefaultPattern{table[r].row});
    row_query = &patterns[r]->query;
    // A row of one atom types the atoms left that pass its test, which is what its search would
    // find, without starting one. A test that fails to evaluate leaves the row to the search, which
    // reports the error.
    if (single[r]) {
      found.clear();
      bool failed = false;
      for (std::uint64_t a = 0; a < n && !failed; ++a) {
        if (!untyped[a]) continue;
        auto ok = search::evaluate_atom_predicate(row_query->atoms[0].predicate, a, target, false, nullptr, *prepared);
        failed = !ok;
        if (ok && *ok) found.push_back(a);
      }
      if (!failed) {
        for (const std::uint64_t a : found) {
          untyped[a] = 0;
          --remaining;
          out.logp[a] = table[r].logp;
          out.mr[a] = table[r].mr;
        }
        continue;
      }
    }
    // Most other rows can type none of the atoms left: their first atom's test screens them without
    // the cost of starting a search, with the same fallback on a failing test.
    if (screens[r]) {
      bool candidate = false;
      for (std::uint64_t a = 0; a < n && !candidate; ++a) {
        if (!untyped[a]) continue;
        auto ok = search::evaluate_atom_predicate(row_query->atoms[0].predicate, a, target, false, nullptr, *prepared);
        candidate = !ok || *ok;
      }
      if (!candidate) continue;
    }
    auto matches = search::find_substruct_matches_compiled(target, *patterns[r], params, &*prepared);
    if (!matches) return fail(kernel_search_failure(DescriptorSearchError::Match{std::move(matches).error()}));
    for (const search::MatchResult& match : *matches) {
      if (match.atom_mapping.empty()) continue;
      const std::uint64_t a = match.atom_mapping.front();
      if (a >= n || !untyped[a]) continue;
      untyped[a] = 0;
      --remaining;
      out.logp[a] = table[r].logp;
      out.mr[a] = table[r].mr;
    }
  }
  return out;
}

CrippenTotals sums(const CrippenContributions& c) {
  CrippenTotals t;
  for (double v : c.logp) t.logp += v;
  for (double v : c.mr) t.molar_refractivity += v;
  return t;
}

// The molecule with every hydrogen an atom, typed on its own: the new atoms and bonds are in no ring.
Result<CrippenTotals, DescriptorError> totals_with_hydrogens(const model::Topology& topology, ValenceRowsView rows,
                                                             const core::SourceRingInfo& rings) {
  constexpr std::string_view function = "crippen_totals";
  core::ValenceRows valence{{rows.explicit_valence.begin(), rows.explicit_valence.end()},
                            {rows.implicit_hydrogens.begin(), rows.implicit_hydrogens.end()}};
  auto added = core::add_hydrogens(topology, model::CoordinateBlock{}, model::PropertyStore{}, core::AddHsParams{},
                                   std::nullopt, std::move(valence));
  if (!added) return fail(DescriptorError::Hydrogens{function, errors::Box(std::move(added).error())});
  const model::Topology& full = added->topology;
  auto full_rings =
      core::SourceRingInfo::from_rings(full.atom_count(), full.bond_count(), rings.atom_rings(), rings.bond_rings());
  if (!full_rings) return fail(DescriptorError::Ring{function, errors::Box(std::move(full_rings).error())});
  QM_TRY(const core::ValenceRows full_valence, assign_descriptor_valences(full, function));
  QM_TRY(const CrippenContributions c, type_atoms(full, ValenceRowsView::of(full_valence), *full_rings));
  return sums(c);
}

}  // namespace

std::string_view crippen_table_text() noexcept { return detail::k_crippen_table_text; }

std::span<const CrippenRow> crippen_rows() {
  static const std::vector<CrippenRow> rows = [] {
    std::vector<CrippenRow> out;
    std::uint32_t index = 0;
    for (std::string_view line : crippen_data_lines()) {
      // Every logP cell of the table is a number; an MR cell that is empty or not a number is 0.0.
      out.push_back({tab_field(line, 0), tab_field(line, 1), decimal(tab_field(line, 2)).value_or(0.0),
                     decimal(tab_field(line, 3)).value_or(0.0), index++});
    }
    return out;
  }();
  return rows;
}

Result<CrippenContributions, DescriptorError> crippen_contributions(const model::Topology& topology,
                                                                    ValenceRowsView rows,
                                                                    const core::SourceRingInfo& rings, bool force,
                                                                    CrippenContributionSlot slot) {
  const std::uint64_t n = topology.atom_count();
  if (!force && slot.logp) {
    if (!slot.mr) return fail(DescriptorError::MissingCrippenMrContributions{"crippen_contributions"});
    if (slot.logp->size() == n && slot.mr->size() == n) return CrippenContributions{*slot.logp, *slot.mr};
  }
  QM_TRY(CrippenContributions c, type_atoms(topology, rows, rings));
  slot.logp = c.logp;
  slot.mr = c.mr;
  return c;
}

Result<CrippenTotals, DescriptorError> crippen_totals(const model::Topology& topology, ValenceRowsView rows,
                                                      const core::SourceRingInfo& rings, bool include_hydrogens,
                                                      bool force, CrippenTotalsSlot totals,
                                                      CrippenContributionSlot contributions) {
  if (!force && totals.logp) {
    if (!totals.mr) return fail(DescriptorError::MissingCrippenMr{"crippen_totals"});
    return CrippenTotals{*totals.logp, *totals.mr};
  }
  CrippenTotals t;
  if (include_hydrogens) {
    QM_TRY(t, totals_with_hydrogens(topology, rows, rings));
  } else {
    QM_TRY(const CrippenContributions c, crippen_contributions(topology, rows, rings, force, contributions));
    t = sums(c);
  }
  totals.logp = t.logp;
  totals.mr = t.molar_refractivity;
  return t;
}

}  // namespace quillmere::descriptors
