// The table is read and its patterns compiled once per process, each behind its own one-time
// initialisation; an atom keeps the values of the first row that reaches it.
#include "quillmere/descriptors/crippen.hpp"

#include <array>
#include <bitset>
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

// The elements a test can accept, where the test decides on the element before anything else: a
// test of the element, an Or of such tests, or an And whose first operand is one. An atom of any
// other element fails the test at once and without an error (And and Or stop at their first deciding
// operand), so a screen need not evaluate it. nullopt: no such bound. The depth is capped.
std::optional<std::bitset<256>> leading_elements(const model::AtomPredicateTree& tree, int depth = 0) {
  if (depth > 16) return std::nullopt;
  return std::visit(
      [&](const auto& node) -> std::optional<std::bitset<256>> {
        using N = std::decay_t<decltype(node)>;
        using P = model::AtomPredicate;
        std::bitset<256> out;
        if constexpr (std::is_same_v<N, P>) {
          if (const auto* z = node.template get_if<P::AtomicNumber>()) {
            out.set(z->value);
          } else if (const auto* t = node.template get_if<P::AtomType>()) {
            out.set(t->atomic_number);
          } else if (const auto* in = node.template get_if<P::AtomicNumberIn>()) {
            for (const std::uint8_t v : in->value) out.set(v);
          } else {
            return std::nullopt;
          }
          return out;
        } else if constexpr (std::is_same_v<N, model::AtomPredicateTree::And>) {
          if (node.operands.empty()) return std::nullopt;
          return leading_elements(node.operands.front(), depth + 1);
        } else if constexpr (std::is_same_v<N, model::AtomPredicateTree::Or>) {
          for (const model::AtomPredicateTree& child : node.operands) {
            auto set = leading_elements(child, depth + 1);
            if (!set) return std::nullopt;
            out |= *set;
          }
          return out;
        } else {
          return std::nullopt;
        }
      },
      tree.node());
}

// Per screened row, the elements its first atom can be (as a list), or nullopt.
const std::vector<std::optional<std::vector<std::uint8_t>>>& first_atom_elements() {
  static const std::vector<std::optional<std::vector<std::uint8_t>>> elements = [] {
    std::vector<std::optional<std::vector<std::uint8_t>>> out;
    const std::vector<bool>& screens = first_atom_screens();
    const CrippenPatterns& patterns = crippen_patterns();
    for (std::size_t r = 0; r < patterns.size(); ++r) {
      std::optional<std::vector<std::uint8_t>> list;
      if (screens[r]) {
        if (const auto set = leading_elements(patterns[r]->query.atoms[0].predicate)) {
          list.emplace();
          for (std::size_t z = 0; z < set->size(); ++z) {
            if (set->test(z)) list->push_back(static_cast<std::uint8_t>(z));
          }
        }
      }
      out.push_back(std::move(list));
    }
    return out;
  }();
  return elements;
}

// A row whose query is a tree walked out from its first atom: each other atom in walk order, with
// the atom it hangs from and the bond to it. Such a row types the atoms that root one embedding,
// which a walk from each candidate finds without the general search.
struct TreeWalk {
  std::vector<std::uint64_t> atom;    // walk order; atom[0] is the first atom
  std::vector<std::uint64_t> parent;  // position in `atom` of the atom each hangs from
  std::vector<std::uint64_t> bond;    // query bond to that atom
};

// Per row, its walk where a walk finds what the search would: every atom and bond an explicit test
// the search supports, no recursive queries, no dative bond (the search adds end tests for those),
// and a connected query with one bond fewer than atoms and no bond from an atom to itself.
const std::vector<std::optional<TreeWalk>>& tree_walks() {
  static const std::vector<std::optional<TreeWalk>> walks = [] {
    std::vector<std::optional<TreeWalk>> out;
    for (const auto& pattern : crippen_patterns()) {
      std::optional<TreeWalk> walk;
      const auto walkable = [&] {
        if (!pattern) return false;
        const model::QueryGraph& q = pattern->query;
        const std::uint64_t k = q.atoms.size();
        if (k < 2 || q.bonds.size() != k - 1 || pattern->neighbors.size() != k) return false;
        for (const model::QueryAtom& a : q.atoms) {
          if (a.predicate_origin != model::PredicateOrigin::Explicit || !evaluable_alone(a.predicate) ||
              !search::check_atom_predicate_supported(a.predicate))
            return false;
        }
        for (const model::QueryBond& b : q.bonds) {
          if (b.predicate_origin != model::PredicateOrigin::Explicit || b.bond.order == types::BondOrder::Dative ||
              b.bond.begin == b.bond.end || !search::check_bond_predicate_supported(b.predicate))
            return false;
        }
        TreeWalk w;
        std::vector<std::uint8_t> seen(k, 0);
        w.atom.push_back(0);
        w.parent.push_back(0);
        w.bond.push_back(0);
        seen[0] = 1;
        for (std::size_t i = 0; i < w.atom.size(); ++i) {
          for (const auto& [next, b] : pattern->neighbors[w.atom[i]]) {
            if (next >= k || seen[next]) continue;
            seen[next] = 1;
            w.atom.push_back(next);
            w.parent.push_back(i);
            w.bond.push_back(b);
          }
        }
        if (w.atom.size() != k) return false;
        walk = std::move(w);
        return true;
      };
      if (!walkable()) walk.reset();
      out.push_back(std::move(walk));
    }
    return out;
  }();
  return walks;
}

// Whether the row's query has an embedding whose first atom is `root` (whose test passed): a
// depth-first walk over the target's neighbour rows, each query atom placed on an unused
// neighbour of its parent's image. The bond tested is the first one of the candidate's row to that
// image, as the search takes it. Work is bounded by the rows' degrees to the query's size.
Result<bool, errors::SubstructMatchError> embeds_from(const search::CompiledQuery& pattern, const TreeWalk& walk,
                                                      std::uint64_t root, const search::MatchTarget& target,
                                                      const search::PreparedTarget& prepared,
                                                      std::vector<std::uint64_t>& image,
                                                      std::vector<std::size_t>& cursor) {
  const std::size_t k = walk.atom.size();
  image.assign(k, search::k_no_index);
  cursor.assign(k, 0);
  image[0] = root;
  const auto used = [&](std::uint64_t t, std::size_t upto) {
    for (std::size_t j = 0; j < upto; ++j) {
      if (image[j] == t) return true;
    }
    return false;
  };
  std::size_t i = 1;
  while (i >= 1) {
    if (i == k) return true;
    const model::QueryAtom& qa = pattern.query.atoms[walk.atom[i]];
    const std::uint64_t anchor = image[walk.parent[i]];
    const auto row = prepared.adjacency().neighbors(anchor);
    const std::uint64_t q_degree = pattern.neighbors[walk.atom[i]].size();
    bool placed = false;
    while (cursor[i] < row.size() && !placed) {
      const std::uint64_t t = index(row[cursor[i]++].neighbor);
      if (used(t, i) || prepared.adjacency().neighbors(t).size() < q_degree) continue;
      QM_TRY(const bool atom_ok, search::evaluate_atom_predicate(qa.predicate, t, target, false, nullptr, prepared));
      if (!atom_ok) continue;
      std::uint64_t target_bond = search::k_no_index;
      for (const auto& e : prepared.adjacency().neighbors(t)) {
        if (index(e.neighbor) == anchor) {
          target_bond = index(e.bond);
          break;
        }
      }
      if (target_bond == search::k_no_index) continue;
      QM_TRY(const bool bond_ok, search::evaluate_bond_predicate(pattern.query.bonds[walk.bond[i]].predicate,
                                                                 target.topology->bonds()[target_bond], prepared));
      if (!bond_ok) continue;
      image[i] = t;
      placed = true;
    }
    if (placed) {
      ++i;
      if (i < k) cursor[i] = 0;
    } else {
      image[i] = search::k_no_index;
      --i;
    }
  }
  return false;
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
  // The element each test reads, and the untyped atoms of each element: a row whose first atom is
  // bound to elements none of the untyped atoms has is passed over, and its screen skips the atoms
  // of other elements (the hydrogens, for all the rows before theirs).
  std::vector<std::uint8_t> element(n);
  std::array<std::uint64_t, 256> untyped_of{};
  for (std::uint64_t a = 0; a < n; ++a) {
    const bool overridden = a < target.atomic_number_override.size() && target.atomic_number_override[a];
    element[a] = overridden ? *target.atomic_number_override[a] : topology.atoms()[a].element.atomic_number();
    ++untyped_of[element[a]];
  }
  const auto set_type = [&](std::uint64_t a, const CrippenRow& row) {
    untyped[a] = 0;
    --remaining;
    --untyped_of[element[a]];
    out.logp[a] = row.logp;
    out.mr[a] = row.mr;
  };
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
  const auto& elements_of = first_atom_elements();
  const auto& walks = tree_walks();
  // Walks only where no test can fail on a missing ring or valence row, so that a walk never meets
  // an error the search would have reported.
  bool walks_usable = rings.initialized() && rows.explicit_valence.size() == n && rows.implicit_hydrogens.size() == n;
  for (std::uint64_t a = 0; a < n && walks_usable; ++a) {
    walks_usable = rows.explicit_valence[a] >= 0 && rows.implicit_hydrogens[a] >= 0;
  }
  std::vector<std::uint64_t> image;
  std::vector<std::size_t> cursor;
  const std::size_t walked = std::min(table.size(), patterns.size());
  std::vector<std::uint64_t> found;
  for (std::size_t r = 0; r < walked && remaining > 0; ++r) {
    if (!patterns[r]) return fail(DescriptorError::MissingCrippenDefaultPattern{table[r].row});
    row_query = &patterns[r]->query;
    const std::optional<std::vector<std::uint8_t>>& elements = elements_of[r];
    std::bitset<256> accepted;
    if (elements) {
      bool any = false;
      for (const std::uint8_t z : *elements) {
        any = any || untyped_of[z] != 0;
        accepted.set(z);
      }
      if (!any) continue;
    }
    const auto screened_out = [&](std::uint64_t a) { return !untyped[a] || (elements && !accepted.test(element[a])); };
    // A row of one atom types the atoms left that pass its test, and a tree row those that pass it
    // and root an embedding: what its search would find, without starting one. A test that fails
    // to evaluate leaves the row to the search, which reports the error.
    const TreeWalk* walk = walks_usable && screens[r] && walks[r] ? &*walks[r] : nullptr;
    if (single[r] || walk != nullptr) {
      found.clear();
      bool failed = false;
      for (std::uint64_t a = 0; a < n && !failed; ++a) {
        if (screened_out(a)) continue;
        auto ok = search::evaluate_atom_predicate(row_query->atoms[0].predicate, a, target, false, nullptr, *prepared);
        failed = !ok;
        if (!ok || !*ok) continue;
        if (walk != nullptr) {
          auto embeds = embeds_from(*patterns[r], *walk, a, target, *prepared, image, cursor);
          failed = !embeds;
          if (!embeds || !*embeds) continue;
        }
        found.push_back(a);
      }
      if (!failed) {
        for (const std::uint64_t a : found) set_type(a, table[r]);
        continue;
      }
    }
    // Most other rows can type none of the atoms left: their first atom's test screens them without
    // the cost of starting a search, with the same fallback on a failing test.
    if (screens[r]) {
      bool candidate = false;
      for (std::uint64_t a = 0; a < n && !candidate; ++a) {
        if (screened_out(a)) continue;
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
      set_type(a, table[r]);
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
