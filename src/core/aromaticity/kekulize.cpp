// Kekule assignment: the checks of the inputs, the valence bookkeeping, the search order and ring
// state, the loop over fused candidate systems with its dummy-atom questions, and the write-back.
#include "quillmere/core/aromaticity/kekulize.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "aromaticity/kekule_candidates.hpp"
#include "aromaticity/kekule_search.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {
namespace {

using errors::RingError;
using errors::ValenceError;
using types::BondDirection;
using types::BondOrder;

constexpr std::uint32_t k_question_bits = 32;

// Whether an explicit bond query holds an order leaf anywhere, so the query fixes the bond's order.
[[nodiscard]] bool query_bond_fixes_order(const model::BondPredicateTree& tree) {
  using P = model::BondPredicateTree;
  const auto& node = tree.node();
  if (const auto* leaf = std::get_if<model::BondPredicate>(&node)) {
    return leaf->get_if<model::BondPredicate::Order>() != nullptr ||
           leaf->get_if<model::BondPredicate::OrderIn>() != nullptr;
  }
  if (const auto* n = std::get_if<P::Not>(&node)) return query_bond_fixes_order(*n->operand);
  const auto any = [](const std::vector<P>& ops) {
    return std::any_of(ops.begin(), ops.end(), query_bond_fixes_order);
  };
  if (const auto* n = std::get_if<P::And>(&node)) return any(n->operands);
  if (const auto* n = std::get_if<P::Or>(&node)) return any(n->operands);
  if (const auto* n = std::get_if<P::Xor>(&node)) return any(n->operands);
  return false;
}

[[nodiscard]] bool has_aromatic_bond(const model::Topology& t, AtomId a) noexcept {
  for (const auto& e : t.neighbors(a)) {
    const auto& b = t.bond(e.bond);
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  }
  return false;
}

[[nodiscard]] std::int8_t byte(std::int32_t v) noexcept { return static_cast<std::int8_t>(v); }

// A caller's ring state is read by index in the candidate stage, so anything it names must exist.
[[nodiscard]] Result<void, KekulizeError> check_ring_state_ranges(const SourceRingInfo& rings, std::uint64_t atoms,
                                                                  std::uint64_t bonds) {
  for (std::uint64_t a : rings.atom_rings().entries()) {
    if (a >= atoms)
      return fail(KekulizeError::RingFinding{RingError::RingAtomOutOfRange{.atom = a, .atom_count = atoms}});
  }
  for (std::uint64_t b : rings.bond_rings().entries()) {
    if (b >= bonds)
      return fail(KekulizeError::RingFinding{RingError::RingBondOutOfRange{.bond = b, .bond_count = bonds}});
  }
  for (std::uint64_t r : rings.atom_members().entries()) {
    if (r >= rings.ring_count()) {
      return fail(
          KekulizeError::RingFinding{RingError::Value{.message = "ring membership names a ring that does not exist"}});
    }
  }
  return {};
}

[[nodiscard]] KekulizeError not_kekulizable(std::span<const std::uint64_t> system,
                                            std::span<const std::uint8_t> flags) {
  std::vector<AtomId> atoms;
  for (std::size_t k = 0; k < system.size(); ++k) {
    if (flags[k]) atoms.push_back(AtomId{system[k]});
  }
  std::sort(atoms.begin(), atoms.end());
  return KekulizeError::NotKekulizable{.problem_atoms = std::move(atoms)};
}

// Places the double bonds of one system in `working` from the candidate flags `flags` (in system
// order), withdrawing the uncertain dummy atoms `questions` subset by subset when the first search
// fails, at most `subset_searches` subsets (which counts them down); false when every search fails.
// Past the question limit the call fails with an overflow when `bounded`, and gives false otherwise.
[[nodiscard]] Result<bool, KekulizeError> place_system(
    model::Topology& working, std::span<const std::uint64_t> system, std::span<const std::uint8_t> flags,
    std::span<const std::uint32_t> questions, std::span<const std::uint32_t> done, bool bounded,
    std::uint64_t& subset_searches, std::vector<std::uint8_t>& candidates, std::span<const std::uint32_t> ranks,
    const KekulizeParams& params, std::span<const BondId> wedged, detail::SearchWorkspace& ws) {
  for (std::size_t k = 0; k < system.size(); ++k) candidates[system[k]] = flags[k];

  // Which dummies take a double bond is decided once, by rank, before the search: the search and
  // the matching would each choose by their own walk, and a text written from one's choice could
  // read back through the other and put the double bond at another dummy.
  if (!questions.empty()) detail::withdraw_unneeded_dummies(working, system, candidates, ranks);
  QM_TRY(const detail::MatchingResult first,
         detail::place_double_bonds(working, system, candidates, done, ranks, params.max_backtracks, wedged, ws));
  if (first.success) return true;
  // The greedy search gives up on large fused sheets that do have a Kekule structure; an exact
  // matching over the same candidates decides those. Where the search succeeds it is never asked,
  // so the structures it finds stay as they are.
  for (std::size_t k = 0; k < system.size(); ++k) candidates[system[k]] = flags[k];
  if (detail::place_double_bonds_by_matching(working, system, candidates, ranks)) return true;
  for (std::size_t k = 0; k < system.size(); ++k) candidates[system[k]] = flags[k];
  const std::uint64_t q = questions.size();
  if (q == 0) return false;
  if (q >= k_question_bits) {
    if (!bounded) return false;
    return fail(KekulizeError::QuestionSubsetOverflow{.questions = q, .bit_width = k_question_bits});
  }

  std::vector<std::uint8_t> in_system(working.atom_count(), 0);
  for (std::uint64_t a : system) in_system[a] = 1;
  // The position of each question in the system, so a subset clears flags without a search.
  std::vector<std::size_t> question_pos;
  for (std::uint32_t qa : questions) {
    question_pos.push_back(static_cast<std::size_t>(std::find(system.begin(), system.end(), qa) - system.begin()));
  }
  const std::uint64_t subsets = (std::uint64_t{1} << q) - 1;
  const std::uint64_t tries = std::min(subsets, subset_searches);
  for (std::uint64_t c = 1; c <= tries; ++c) {
    --subset_searches;
    for (std::uint64_t a : system) {
      for (const auto& e : working.neighbors(AtomId{a})) {
        const auto& b = working.bond(e.bond);
        // The bonds the search works on go back to single; a triple bond that perception flagged
        // aromatic is none of them and keeps its order.
        if (b.is_aromatic && (b.order == BondOrder::Double || b.order == BondOrder::Aromatic) &&
            in_system[index(e.neighbor)])
          working.mutable_bond_field(e.bond, &model::Bond::order) = BondOrder::Single;
      }
    }
    for (std::size_t k = 0; k < system.size(); ++k) candidates[system[k]] = flags[k];
    for (std::uint64_t bit = 0; bit < q; ++bit) {
      if (c & (std::uint64_t{1} << bit)) candidates[system[question_pos[bit]]] = 0;
    }
    QM_TRY(const detail::MatchingResult retry,
           detail::place_double_bonds(working, system, candidates, {}, ranks, params.max_backtracks, wedged, ws));
    if (retry.success) return true;
  }
  return false;
}

// Places the double bonds of one system in `working`. `candidates` is clear on entry and on a
// successful return.
[[nodiscard]] Result<void, KekulizeError> kekulize_system(
    model::Topology& working, std::span<const std::uint64_t> system, const ValenceRows& rows,
    const SourceRingInfo& rings, std::span<const std::uint8_t> fully_fused, std::span<const std::uint8_t> settled,
    std::span<const std::uint8_t> shared, std::vector<std::uint8_t>& candidates, std::span<std::uint8_t> visited,
    std::span<const std::uint32_t> ranks, const KekulizeParams& params, std::span<const BondId> wedged,
    detail::SearchWorkspace& ws) {
  QM_TRY(const detail::SystemAnalysis analysis,
         detail::analyse_system(working, system, rows, rings, fully_fused, settled, shared, candidates, visited));
  // A bond at a dummy that the read marked to be double is so before the search, and its atoms
  // are settled: the dummy is no question.
  std::vector<std::uint8_t> forced(system.size(), 0);
  for (std::size_t k = 0; k < system.size(); ++k) {
    const AtomId a{system[k]};
    if (!working.atom(a).element.is_dummy()) continue;
    for (const auto& e : working.neighbors(a)) {
      const model::Bond& b = working.bond(e.bond);
      if (b.properties().empty() || b.properties().get(detail::k_kekule_double) == nullptr) continue;
      if (b.order != BondOrder::Single || b.is_aromatic) continue;
      const auto other = std::find(system.begin(), system.end(), index(e.neighbor));
      if (other == system.end()) continue;
      working.mutable_bond_field(e.bond, &model::Bond::order) = BondOrder::Double;
      candidates[system[k]] = candidates[index(e.neighbor)] = 0;
      forced[k] = forced[static_cast<std::size_t>(other - system.begin())] = 1;
    }
  }
  std::vector<std::uint32_t> open_questions;
  for (std::uint32_t qa : analysis.questions) {
    const auto at = static_cast<std::size_t>(std::find(system.begin(), system.end(), qa) - system.begin());
    if (at < system.size() && !forced[at]) open_questions.push_back(qa);
  }
  std::vector<std::uint8_t> flags(system.size());
  for (std::size_t k = 0; k < system.size(); ++k) flags[k] = candidates[system[k]];
  const auto clear_flags = [&] {
    for (std::uint64_t a : system) candidates[a] = 0;
  };
  const auto place = [&](std::span<const std::uint8_t> with, std::span<const std::uint32_t> questions, bool bounded,
                         std::uint64_t& subset_searches) {
    return place_system(working, system, with, questions, analysis.done, bounded, subset_searches, candidates, ranks,
                        params, wedged, ws);
  };

  // A dummy whose rings are all fused takes no double bond by its valence; but which rings count
  // as fused follows what the text marked aromatic and which of equal rings the ring finder kept,
  // so the canonical text of a molecule whose fused dummy held the double bond could read back
  // with no dummy free to take it ("*1cc2*3c(c1)c32"), or with the double bond at a dummy that
  // already had one ("O=*1ccc(=O)c2c3*(c4c5ccccc5[nH]c4c12)C(=O)NC3=O"). So every dummy of the
  // system becomes a question when nothing else places the double bonds, and before that when
  // the questions alone would give a dummy that holds a double bond another one and the widened
  // questions would not.
  std::vector<std::uint8_t> widened = flags;
  std::vector<std::uint32_t> questions;
  for (std::size_t k = 0; k < system.size(); ++k) {
    const AtomId a{system[k]};
    if (!working.atom(a).element.is_dummy() || forced[k]) continue;
    widened[k] = 1;
    questions.push_back(static_cast<std::uint32_t>(system[k]));
  }
  const bool wider = questions.size() > open_questions.size();
  const auto doubled_dummy_kept = [&](std::span<const std::uint8_t> with) {
    for (std::size_t k = 0; k < system.size(); ++k) candidates[system[k]] = with[k];
    detail::withdraw_unneeded_dummies(working, system, candidates, ranks);
    return std::any_of(questions.begin(), questions.end(), [&](std::uint32_t qa) {
      return candidates[qa] != 0 && detail::holds_multiple_bond(working, AtomId{qa});
    });
  };
  const bool widen_first =
      wider &&
      std::any_of(open_questions.begin(), open_questions.end(),
                  [&](std::uint32_t qa) { return detail::holds_multiple_bond(working, AtomId{qa}); }) &&
      doubled_dummy_kept(flags) && !doubled_dummy_kept(widened);
  // The widened questions after a failed enumeration get only the subsets it left: with many
  // dummies both would run to the limit, and a read that tries several placements pays for each.
  bool placed = false;
  std::uint64_t subset_searches = k_max_question_searches;
  if (widen_first) {
    std::uint64_t first_searches = k_max_question_searches;
    QM_TRY(placed, place(widened, questions, false, first_searches));
  }
  if (!placed) {
    QM_TRY(placed, place(flags, open_questions, true, subset_searches));
  }
  if (!placed && wider && !widen_first) {
    QM_TRY(placed, place(widened, questions, false, subset_searches));
  }
  if (placed) {
    clear_flags();
    return {};
  }
  for (std::size_t k = 0; k < system.size(); ++k) candidates[system[k]] = flags[k];
  return fail(not_kekulizable(system, flags));
}

// The query rows checked against the topology, for the forms that select every atom and bond.
[[nodiscard]] Result<std::optional<model::CheckedQueryState>, KekulizeError> checked_query(
    const model::Topology& topology, const KekuleQueryState* query) {
  if (query == nullptr) return std::nullopt;
  QM_TRY(model::CheckedQueryState checked,
         wrap_as<KekulizeError::InvalidQueryState>(model::checked_query_state(query->atoms, query->bonds, topology)));
  return checked;
}

[[nodiscard]] Result<KekuleResult, KekulizeError> with_all_selected(const model::Topology& topology,
                                                                    const KekulizeParams& params,
                                                                    const KekuleQueryState* query,
                                                                    const SourceRingInfo* rings,
                                                                    const ValenceRows* valence) {
  QM_TRY(const std::optional<model::CheckedQueryState> checked, checked_query(topology, query));
  const std::vector<std::uint8_t> atoms(topology.atom_count(), 1);
  const std::vector<std::uint8_t> bonds(topology.bond_count(), 1);
  return assign_kekule_structure(topology, atoms, bonds, params, checked ? &*checked : nullptr, rings, valence);
}

}  // namespace

Result<KekuleResult, KekulizeError> kekulize(const model::Topology& topology, const KekulizeParams& params,
                                             const KekuleQueryState* query) {
  return with_all_selected(topology, params, query, nullptr, nullptr);
}

Result<KekuleResult, KekulizeError> kekulize_with_state(const model::Topology& topology, const KekulizeParams& params,
                                                        const KekuleQueryState* query, const SourceRingInfo* rings,
                                                        const ValenceRows* valence) {
  return with_all_selected(topology, params, query, rings, valence);
}

Result<KekuleOutcome, KekulizeError> try_kekulize(const model::Topology& topology, const KekulizeParams& params,
                                                  const KekuleQueryState* query, const SourceRingInfo* rings) {
  auto r = kekulize_with_state(topology, params, query, rings, nullptr);
  if (r) return KekuleOutcome{*std::move(r)};
  KekulizeError e = std::move(r).error();
  if (auto* nk = e.get_if<KekulizeError::NotKekulizable>()) {
    return KekuleOutcome{Unkekulized{topology.clone(), std::move(nk->problem_atoms)}};
  }
  if (const auto* out = e.get_if<KekulizeError::AromaticAtomOutsideRing>()) {
    return KekuleOutcome{Unkekulized{topology.clone(), {out->atom}}};
  }
  if (const auto* pv = e.get_if<KekulizeError::PostconditionValenceMismatch>()) {
    return KekuleOutcome{Unkekulized{topology.clone(), {pv->atom}}};
  }
  return fail(std::move(e));
}

namespace {

// A block of the graph with a cycle (a biconnected part of two bonds or more): its atoms, and the
// fragment it lies in, numbered by the fragments' lowest atoms.
struct CycleBlock {
  std::uint64_t fragment;
  std::vector<std::uint64_t> atoms;
};

// The blocks with a cycle, fragment by fragment, from one depth-first walk over the adjacency;
// false where a bond joins an atom to itself or two bonds join the same two atoms, whose rings are
// left to the ring search.
[[nodiscard]] bool cycle_blocks(const model::Topology& t, std::vector<CycleBlock>& out) {
  const std::uint64_t n = t.atom_count();
  constexpr std::uint64_t none = ~std::uint64_t{0};
  struct Frame {
    std::uint64_t atom, parent_bond;
    std::size_t next;
  };
  std::vector<std::uint64_t> discovery(n, 0), low(n, 0), seen_in(n, none);
  std::vector<Frame> stack;
  std::vector<std::uint64_t> bonds;  // tree and back bonds not yet in a block
  std::uint64_t time = 0, fragment = 0, popped = 0;
  for (std::uint64_t root = 0; root < n; ++root) {
    if (discovery[root] != 0) continue;
    discovery[root] = low[root] = ++time;
    stack.push_back({root, none, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto row = t.neighbors(AtomId{f.atom});
      if (f.next < row.size()) {
        const model::AdjacencyEntry e = row[f.next++];
        const std::uint64_t b = index(e.bond), w = index(e.neighbor), v = f.atom;
        if (w == v) return false;
        if (b == f.parent_bond) continue;
        if (discovery[w] == 0) {
          bonds.push_back(b);
          discovery[w] = low[w] = ++time;
          stack.push_back({w, b, 0});
        } else if (discovery[w] < discovery[v]) {
          if (stack.size() >= 2 && w == stack[stack.size() - 2].atom) return false;  // a second bond to the parent
          bonds.push_back(b);
          low[v] = std::min(low[v], discovery[w]);
        }
        continue;
      }
      const Frame done = f;
      stack.pop_back();
      if (stack.empty()) break;
      const std::uint64_t up = stack.back().atom;
      low[up] = std::min(low[up], low[done.atom]);
      if (low[done.atom] < discovery[up]) continue;
      // The bonds above the tree bond into `done` form one block.
      CycleBlock block{.fragment = fragment, .atoms = {}};
      std::size_t count = 0;
      for (;;) {
        const std::uint64_t b = bonds.back();
        bonds.pop_back();
        ++count;
        const model::Bond& bond = t.bond(BondId{b});
        for (const AtomId end : {bond.begin, bond.end}) {
          if (seen_in[index(end)] == popped) continue;
          seen_in[index(end)] = popped;
          block.atoms.push_back(index(end));
        }
        if (b == done.parent_bond) break;
      }
      ++popped;
      if (count >= 2) out.push_back(std::move(block));
    }
    ++fragment;
  }
  return true;
}

// The write-back of the flags and the released hydrogens (with `mark_atoms_bonds`), the rows of the
// atoms a double bond at a dummy changed counted again, and the check that no atom's total valence
// changed. `ringless(i)`: atom i lies in no ring of the ring state, asked only with `mark_atoms_bonds`
// and every atom and bond selected (`whole`). Returns the atoms whose hydrogen was released.
template <class Ringless>
[[nodiscard]] Result<std::vector<AtomId>, KekulizeError> finish_assignment(
    model::Topology& working, ValenceRows& rows, std::span<const std::uint8_t> atom_selection,
    std::span<const std::uint8_t> bonds, bool whole, const KekulizeParams& params,
    std::span<const std::int32_t> total_before, std::span<const BondId> dummy_singles, Ringless&& ringless) {
  const std::uint64_t n = working.atom_count();
  const std::uint64_t m = working.bond_count();
  std::vector<AtomId> released;
  if (params.mark_atoms_bonds) {
    for (std::uint64_t b = 0; b < m; ++b) {
      if (bonds[b]) working.mutable_bond_field(BondId{b}, &model::Bond::is_aromatic) = false;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const AtomId a{i};
      if (!atom_selection[i] || !working.atom(a).properties.is_aromatic) continue;
      if (whole && ringless(i)) return fail(KekulizeError::AromaticAtomOutsideRing{.atom = a});
      // Flags and hydrogen counts only, through their own fields: the topology keeps its mark.
      const auto& p = working.atom(a).properties;
      working.mutable_atom_field(a, &model::AtomProperties::is_aromatic) = false;
      const std::uint8_t z = working.atom(a).element.atomic_number();
      if ((z == 7 || z == 15) && p.formal_charge == 0 && p.explicit_hydrogens == 1) {
        // An aromatic [nH] needed its hydrogen spelled out; with the bonds explicit it is implied.
        working.mutable_atom_field(a, &model::AtomProperties::no_implicit) = false;
        working.mutable_atom_field(a, &model::AtomProperties::explicit_hydrogens) = 0;
        const ValenceGraph after(working);
        QM_TRY(rows.explicit_valence[i],
               wrap_as<KekulizeError::Valence>(compute_explicit_valence(after, a, k_lenient)));
        QM_TRY(rows.implicit_hydrogens[i], wrap_as<KekulizeError::Valence>(compute_implicit_hydrogens(
                                               after, a, rows.explicit_valence[i], k_lenient)));
        released.push_back(a);
      }
    }
  }

  // A dummy atom has no valence of its own, and a single bond at it may have taken a double bond:
  // its rows are counted again, and its total may grow. The stages after read these rows; stale,
  // they let a dummy with two double bonds in a ring pass as aromatic ("c1=2c(c1)ccc*2").
  const ValenceGraph assigned(working);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!atom_selection[i] || !working.atom(AtomId{i}).element.is_dummy()) continue;
    QM_TRY(rows.explicit_valence[i],
           wrap_as<KekulizeError::Valence>(compute_explicit_valence(assigned, AtomId{i}, k_lenient)));
    QM_TRY(rows.implicit_hydrogens[i], wrap_as<KekulizeError::Valence>(compute_implicit_hydrogens(
                                           assigned, AtomId{i}, rows.explicit_valence[i], k_lenient)));
  }
  // So is an atom whose single bond to a dummy took the double bond: its rows were counted from
  // the single bond, and stale, they keep a charged ring atom ("C[n+]1*ccn*1") from giving its
  // electron to the ring. Its total grows with the bond, as the dummy's does.
  // Sized only when there is such a bond: the common molecule has none, and this runs on every read.
  std::vector<std::uint8_t> grown;
  if (!dummy_singles.empty()) grown.assign(n, 0);
  for (BondId id : dummy_singles) {
    const model::Bond& b = working.bond(id);
    if (b.order != BondOrder::Double) continue;
    for (AtomId a : {b.begin, b.end}) {
      const std::uint64_t i = index(a);
      if (!atom_selection[i] || working.atom(a).element.is_dummy() || grown[i]) continue;
      grown[i] = 1;
      QM_TRY(rows.explicit_valence[i],
             wrap_as<KekulizeError::Valence>(compute_explicit_valence(assigned, a, k_lenient)));
      QM_TRY(rows.implicit_hydrogens[i], wrap_as<KekulizeError::Valence>(compute_implicit_hydrogens(
                                             assigned, a, rows.explicit_valence[i], k_lenient)));
    }
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!atom_selection[i] || working.atom(AtomId{i}).element.is_dummy() || (!grown.empty() && grown[i])) continue;
    const AtomId a{i};
    const bool no_implicit = working.atom(a).properties.no_implicit;
    const std::int8_t ev = byte(rows.explicit_valence[i]);
    const std::int8_t ih = byte(rows.implicit_hydrogens[i]);
    if (ev < 0) return fail(KekulizeError::Valence{ValenceError::ExplicitValenceCacheNotInitialized{.atom = a}});
    if (!no_implicit && ih < 0)
      return fail(KekulizeError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{.atom = a}});
    const std::int32_t after = ev + (no_implicit ? 0 : ih);
    if (after != total_before[i]) {
      return fail(KekulizeError::PostconditionValenceMismatch{.atom = a, .before = total_before[i], .after = after});
    }
  }

  return released;
}

// The search over a valid topology it owns and rewrites. Everything read from `topology` is read
// before the first rewrite, except the ring search made when no system was searched (nothing has
// been rewritten then), so reading the working copy itself gives what a pristine input would.
[[nodiscard]] Result<KekuleResult, KekulizeError> kekulize_owned(
    model::Topology working, std::span<const std::uint8_t> atom_selection, std::span<const std::uint8_t> bond_selection,
    const KekulizeParams& params, const model::CheckedQueryState* query, const SourceRingInfo* rings,
    const ValenceRows* valence, bool valence_current) {
  const model::Topology& topology = working;
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  if (atom_selection.size() != n) {
    return fail(KekulizeError::AtomSelectionLength{.expected = n, .actual = atom_selection.size()});
  }
  if (bond_selection.size() != m) {
    return fail(KekulizeError::BondSelectionLength{.expected = m, .actual = bond_selection.size()});
  }

  const bool any_atom =
      std::any_of(atom_selection.begin(), atom_selection.end(), [](std::uint8_t f) { return f != 0; });
  const bool all_atoms =
      std::all_of(atom_selection.begin(), atom_selection.end(), [](std::uint8_t f) { return f != 0; });
  std::vector<std::uint8_t> bonds(bond_selection.begin(), bond_selection.end());
  bool aromatic_work = false;
  if (any_atom) {
    if (query != nullptr) {
      for (std::uint64_t b = 0; b < m; ++b) {
        const auto& qb = query->bonds[b];
        if (bonds[b] && qb.predicate_origin == model::PredicateOrigin::Explicit &&
            query_bond_fixes_order(qb.predicate)) {
          bonds[b] = 0;
        }
      }
    }
    for (std::uint64_t b = 0; b < m; ++b)
      aromatic_work = aromatic_work || (bonds[b] && topology.bonds()[b].is_aromatic);
  }
  const bool all_bonds = std::all_of(bonds.begin(), bonds.end(), [](std::uint8_t f) { return f != 0; });

  ValenceRows rows;
  if (valence != nullptr) {
    if (valence->explicit_valence.size() != n) {
      return fail(KekulizeError::MatchingStateLength{
          .field = "explicit valence", .expected = n, .actual = valence->explicit_valence.size()});
    }
    if (valence->implicit_hydrogens.size() != n) {
      return fail(KekulizeError::MatchingStateLength{
          .field = "implicit valence", .expected = n, .actual = valence->implicit_hydrogens.size()});
    }
    rows = *valence;
  } else {
    rows.explicit_valence.assign(n, -1);
    rows.implicit_hydrogens.assign(n, -1);
  }

  std::vector<std::int32_t> total_before(n, 0);
  const ValenceGraph graph(topology);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!atom_selection[i]) continue;
    const AtomId a{i};
    const auto& p = topology.atom(a).properties;
    if (byte(rows.explicit_valence[i]) == -1) {
      QM_TRY(rows.explicit_valence[i], wrap_as<KekulizeError::Valence>(compute_explicit_valence(graph, a, k_lenient)));
    }
    // Rows found for this very topology already hold the count the given explicit valence gives.
    if (!valence_current) {
      QM_TRY(rows.implicit_hydrogens[i], wrap_as<KekulizeError::Valence>(compute_implicit_hydrogens(
                                             graph, a, rows.explicit_valence[i], k_lenient)));
    }
    const std::int8_t ev = byte(rows.explicit_valence[i]);
    const std::int8_t ih = byte(rows.implicit_hydrogens[i]);
    if (ev < 0) return fail(KekulizeError::Valence{ValenceError::ExplicitValenceCacheNotInitialized{.atom = a}});
    if (!p.no_implicit && ih < 0) {
      return fail(KekulizeError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{.atom = a}});
    }
    total_before[i] = ev + (p.no_implicit ? 0 : ih);
    aromatic_work = aromatic_work || p.is_aromatic || has_aromatic_bond(topology, a);
  }

  // Called once, as the result is handed back: the working rows are read no more, so they move.
  const auto rows_out = [&](KekuleResult& r, bool computed) {
    if (computed) {
      r.explicit_valence = std::move(rows.explicit_valence);
      r.implicit_hydrogens = std::move(rows.implicit_hydrogens);
    } else if (valence != nullptr) {
      r.explicit_valence = valence->explicit_valence;
      r.implicit_hydrogens = valence->implicit_hydrogens;
    }
  };
  if (!aromatic_work) {
    KekuleResult r{.ring_info = std::nullopt,
                   .topology = std::move(working),
                   .released_hydrogen_atoms = {},
                   .explicit_valence = std::nullopt,
                   .implicit_hydrogens = std::nullopt};
    rows_out(r, any_atom);
    return r;
  }

  std::vector<std::uint8_t> wedge_start(n, 0);
  std::vector<BondId> wedged;  // every wedged or dashed bond, for the search's start order
  for (const auto& b : topology.bonds()) {
    if (b.direction != BondDirection::BeginWedge && b.direction != BondDirection::BeginDash) continue;
    wedged.push_back(b.id);
    if (bonds[index(b.id)]) wedge_start[index(b.begin)] = 1;
  }

  // A single bond at a dummy atom may take the double bond (see `may_become_double`), and in a ring
  // the dummy often has more than one such bond to choose from: chosen in atom order, the same
  // molecule written and read back kekulizes, and so perceives, differently ("c12cc*2cc1"). Those
  // molecules search in canonical order whatever the parameters ask.
  const auto open = [&](AtomId a) { return topology.atom(a).element.is_dummy() || detail::aromatic_like(topology, a); };
  const auto dummy_with_single_choice = [&] {
    for (const auto& b : topology.bonds()) {
      // The dummy test first: it turns away almost every bond of an ordinary molecule at once.
      if (!topology.atom(b.begin).element.is_dummy() && !topology.atom(b.end).element.is_dummy()) continue;
      if (!bonds[index(b.id)] || b.is_aromatic || b.order != BondOrder::Single) continue;
      if (!atom_selection[index(b.begin)] || !atom_selection[index(b.end)]) continue;
      if (open(b.begin) && open(b.end)) return true;
    }
    return false;
  };
  // Single bonds at a dummy atom, kept before the search rewrites them: an atom at one that takes
  // the double bond has its valence rows counted again below.
  std::vector<BondId> dummy_singles;
  for (const auto& b : topology.bonds()) {
    if (!topology.atom(b.begin).element.is_dummy() && !topology.atom(b.end).element.is_dummy()) continue;
    if (bonds[index(b.id)] && !b.is_aromatic && b.order == BondOrder::Single) dummy_singles.push_back(b.id);
  }
  std::vector<std::uint32_t> ranks(n);
  if (params.canonical || dummy_with_single_choice()) {
    const RankOptions options{.break_ties = true,
                              .include_chirality = true,
                              .include_isotopes = true,
                              .include_atom_maps = true,
                              .chirality_refinement = true};
    const SourceRingInfo* prepared = rings != nullptr && rings->initialized() ? rings : nullptr;
    QM_TRY(ranks, wrap_as<KekulizeError::CanonicalRank>(rank_masked_atoms(
                      topology, {.atom_mask = atom_selection, .bond_mask = bonds}, options, rows, prepared)));
  } else {
    for (std::uint64_t i = 0; i < n; ++i) ranks[i] = static_cast<std::uint32_t>(i);
  }

  const SourceRingInfo* ring_state = nullptr;
  std::optional<SourceRingInfo> found_rings;
  if (rings != nullptr && rings->initialized() && (!params.canonical || rings->find_type() != RingFindType::Unknown)) {
    QM_TRY_VOID(check_ring_state_ranges(*rings, n, m));
    ring_state = rings;
  } else if (std::any_of(bonds.begin(), bonds.end(), [](std::uint8_t f) { return f != 0; })) {
    QM_TRY(found_rings, wrap_as<KekulizeError::RingFinding>(find_ring_info(RingGraphView::of(topology))));
    ring_state = &*found_rings;
  }

  if (ring_state != nullptr) {
    QM_TRY(const IndexRows systems,
           detail::candidate_systems(topology, atom_selection, bonds, wedge_start, *ring_state));
    const auto fully_fused = detail::fully_fused_rings(topology, *ring_state);
    std::vector<std::uint8_t> candidates(n, 0);
    std::vector<std::uint8_t> settled(m, 0);  // bonds whose order a searched system fixed
    std::vector<std::uint8_t> in_system(n, 0);
    std::vector<std::uint8_t> later(n, 0);  // systems still to come per atom, less this one
    for (std::uint64_t s = 0; s < systems.row_count(); ++s) {
      for (std::uint64_t a : systems.row(s)) later[a] = static_cast<std::uint8_t>(std::min(later[a] + 1, 255));
    }
    std::vector<std::uint8_t> shared(n, 0);
    std::vector<std::uint8_t> visited(n, 0);  // analyse_system's marks, clear between systems
    detail::SearchWorkspace ws(n, m);
    for (std::uint64_t s = 0; s < systems.row_count(); ++s) {
      const auto system = systems.row(s);
      for (std::uint64_t a : system) {
        if (later[a] > 0) --later[a];
        shared[a] = later[a] > 0 ? 1 : 0;
      }
      const bool has_work = std::any_of(system.begin(), system.end(), [&](std::uint64_t a) {
        return working.atom(AtomId{a}).element.is_dummy() || detail::aromatic_like(working, AtomId{a});
      });
      if (!has_work) continue;
      QM_TRY_VOID(kekulize_system(working, system, rows, *ring_state, fully_fused, settled, shared, candidates, visited,
                                  ranks, params, wedged, ws));
      for (std::uint64_t a : system) in_system[a] = 1;
      for (std::uint64_t a : system) {
        for (const auto& e : working.neighbors(AtomId{a})) {
          if (in_system[index(e.neighbor)]) settled[index(e.bond)] = 1;
        }
      }
      for (std::uint64_t a : system) in_system[a] = 0;
    }
  }

  std::optional<SourceRingInfo> final_rings;
  if (params.mark_atoms_bonds) {
    if (ring_state == nullptr) {
      QM_TRY(final_rings, wrap_as<KekulizeError::RingFinding>(find_ring_info(RingGraphView::of(topology))));
      ring_state = &*final_rings;
    }
    const auto& members = ring_state->atom_members();
    if (members.row_count() != n || ring_state->bond_members().row_count() != m) {
      return fail(KekulizeError::CanonicalRank{
          CanonicalRankError::PreparedRingLength{.expected_atoms = n,
                                                 .actual_atoms = members.row_count(),
                                                 .expected_bonds = m,
                                                 .actual_bonds = ring_state->bond_members().row_count()}});
    }
  }
  QM_TRY(std::vector<AtomId> released,
         finish_assignment(working, rows, atom_selection, bonds, all_atoms && all_bonds, params, total_before,
                           dummy_singles, [&](std::uint64_t i) { return ring_state->atom_members().row(i).empty(); }));

  KekuleResult result{.ring_info = final_rings ? std::move(final_rings) : std::move(found_rings),
                      .topology = std::move(working),
                      .released_hydrogen_atoms = std::move(released),
                      .explicit_valence = std::nullopt,
                      .implicit_hydrogens = std::nullopt};
  rows_out(result, true);
  return result;
}

}  // namespace

Result<KekuleResult, KekulizeError> assign_kekule_structure(const model::Topology& topology,
                                                            std::span<const std::uint8_t> atom_selection,
                                                            std::span<const std::uint8_t> bond_selection,
                                                            const KekulizeParams& params,
                                                            const model::CheckedQueryState* query,
                                                            const SourceRingInfo* rings, const ValenceRows* valence) {
  return kekulize_owned(topology.clone(), atom_selection, bond_selection, params, query, rings, valence, false);
}

namespace {

// The checks `kekulize_owned` makes of rows that are current, in the same byte reading; any row it
// would count again or refuse, or an aromatic atom, sends the molecule through it.
[[nodiscard]] bool atoms_leave_as_is(const model::Topology& topology, const ValenceRows& valence) noexcept {
  const std::span<const model::Atom> atoms = topology.atoms();
  if (valence.explicit_valence.size() != atoms.size() || valence.implicit_hydrogens.size() != atoms.size()) {
    return false;
  }
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const auto& p = atoms[i].properties;
    if (p.is_aromatic || byte(valence.explicit_valence[i]) < 0) return false;
    if (!p.no_implicit && byte(valence.implicit_hydrogens[i]) < 0) return false;
  }
  return true;
}

}  // namespace

bool kekule_step_leaves_as_is(const model::Topology& topology, const ValenceRows& valence) noexcept {
  // Every bond is in its two ends' adjacency rows, so this is the step's per-atom bond test.
  return atoms_leave_as_is(topology, valence) && std::ranges::none_of(topology.bonds(), [](const model::Bond& b) {
           return b.is_aromatic || b.order == BondOrder::Aromatic;
         });
}

bool kekule_step_leaves_as_is(const model::Topology& topology, const ValenceRows& valence,
                              bool aromatic_bond) noexcept {
  return !aromatic_bond && atoms_leave_as_is(topology, valence);
}

Result<bool, KekulizeError> kekule_step_without_rings(model::Topology& topology, ValenceRows& valence,
                                                      const KekulizeParams& params) {
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  if (params.canonical || valence.explicit_valence.size() != n || valence.implicit_hydrogens.size() != n) {
    return false;
  }
  // A dummy's candidacy counts the rings it lies in, and a bond the ring search passes over can
  // leave its block in pieces there: those take the ring state. So do rows the step would count
  // again or refuse.
  bool work = false;
  std::vector<std::int32_t> total_before(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const model::Atom& atom = topology.atom(AtomId{i});
    const std::int8_t ev = byte(valence.explicit_valence[i]);
    const std::int8_t ih = byte(valence.implicit_hydrogens[i]);
    if (atom.element.is_dummy() || ev < 0 || (!atom.properties.no_implicit && ih < 0)) return false;
    total_before[i] = ev + (atom.properties.no_implicit ? 0 : ih);
    work = work || detail::aromatic_like(topology, AtomId{i});
  }
  if (!work) return false;
  for (const model::Bond& b : topology.bonds()) {
    switch (b.order) {
      case BondOrder::Zero:
      case BondOrder::Hydrogen:
      case BondOrder::DativeOne:
      case BondOrder::Dative:
      case BondOrder::DativeLeft:
      case BondOrder::DativeRight:
        return false;
      default:
        break;
    }
  }

  // The ring state's rings span every cycle, so the rings of a block (a biconnected part with a
  // cycle) are joined through shared bonds and cover it: its fused systems are the blocks. Which
  // system comes first follows the ring order; that of two fragments, the fragments' first atoms.
  std::vector<CycleBlock> blocks;
  if (!cycle_blocks(topology, blocks)) return false;
  std::vector<std::uint8_t> systems_at(n, 0);  // systems with work per atom, up to two
  std::vector<std::uint8_t> ringless(n, 1);
  std::vector<CycleBlock> systems;
  for (CycleBlock& block : blocks) {
    for (std::uint64_t a : block.atoms) ringless[a] = 0;
    if (std::none_of(block.atoms.begin(), block.atoms.end(),
                     [&](std::uint64_t a) { return detail::aromatic_like(topology, AtomId{a}); }))
      continue;
    for (std::uint64_t a : block.atoms) systems_at[a] = static_cast<std::uint8_t>(std::min(systems_at[a] + 1, 2));
    systems.push_back(std::move(block));
  }

  // The searches change bond orders and directions only: where the blocks leave the step open,
  // those go back, and the step runs with the ring state on the topology as it came.
  model::Topology& working = topology;
  std::vector<std::pair<BondOrder, BondDirection>> as_read(m);
  for (std::uint64_t b = 0; b < m; ++b) as_read[b] = {topology.bonds()[b].order, topology.bonds()[b].direction};
  const auto open = [&] {
    for (std::uint64_t b = 0; b < m; ++b) {
      const model::Bond& bond = working.bond(BondId{b});
      if (bond.order != as_read[b].first) working.mutable_bond_field(BondId{b}, &model::Bond::order) = as_read[b].first;
      if (bond.direction != as_read[b].second)
        working.mutable_bond_field(BondId{b}, &model::Bond::direction) = as_read[b].second;
    }
    return false;
  };
  std::vector<std::uint32_t> ranks(n);
  for (std::uint64_t i = 0; i < n; ++i) ranks[i] = static_cast<std::uint32_t>(i);
  std::vector<BondId> wedged;
  for (const model::Bond& b : topology.bonds()) {
    if (b.direction == BondDirection::BeginWedge || b.direction == BondDirection::BeginDash) wedged.push_back(b.id);
  }
  const SourceRingInfo no_rings = SourceRingInfo::new_empty(RingFindType::Unknown, 0, 0);
  const std::vector<std::uint8_t> settled(m, 0), shared(n, 0);
  std::vector<std::uint8_t> candidates(n, 0), visited(n, 0);
  detail::SearchWorkspace ws(n, m);
  // A system that shares an atom with another takes its double bonds after or before that one
  // (see `analyse_system`), in the ring order, which is not known here. Any other system places
  // its double bonds or fails whatever the order, so a fragment whose systems are all such, and
  // all but one place theirs, fails with that one's error in every ring state.
  for (std::size_t first = 0; first < systems.size();) {
    std::size_t end = first;
    while (end < systems.size() && systems[end].fragment == systems[first].fragment) ++end;
    std::optional<KekulizeError> failure;
    for (std::size_t k = first; k < end; ++k) {
      const std::span<const std::uint64_t> atoms = systems[k].atoms;
      if (std::any_of(atoms.begin(), atoms.end(), [&](std::uint64_t a) { return systems_at[a] > 1; })) return open();
      auto placed = kekulize_system(working, atoms, valence, no_rings, {}, settled, shared, candidates, visited, ranks,
                                    params, wedged, ws);
      if (placed) continue;
      if (failure) return open();  // two fail, and the first in ring order is the one named
      failure = std::move(placed).error();
      for (std::uint64_t a : atoms) candidates[a] = 0;
    }
    if (failure) return fail(std::move(*failure));
    first = end;
  }
  // Every system placed its double bonds as it does in any ring state; what is left reads the ring
  // state only for which atoms lie on a ring. The result is the one the ring state gives (which
  // the step hands back without a ring state of its own, as it does when it is given one).
  const std::vector<std::uint8_t> all_atoms(n, 1), all_bonds(m, 1);
  QM_TRY_VOID(finish_assignment(working, valence, all_atoms, all_bonds, true, params, total_before, {},
                                [&](std::uint64_t i) { return ringless[i] != 0; }));
  return true;
}

Result<KekuleResult, KekulizeError> kekulize_owned_with_state(model::Topology topology, const KekulizeParams& params,
                                                              const KekuleQueryState* query,
                                                              const SourceRingInfo* rings, const ValenceRows* valence,
                                                              bool valence_current) {
  QM_TRY(const std::optional<model::CheckedQueryState> checked, checked_query(topology, query));
  const std::vector<std::uint8_t> atoms(topology.atom_count(), 1);
  const std::vector<std::uint8_t> bonds(topology.bond_count(), 1);
  return kekulize_owned(std::move(topology), atoms, bonds, params, checked ? &*checked : nullptr, rings, valence,
                        valence != nullptr && valence_current);
}

}  // namespace quillmere::core
