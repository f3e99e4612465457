// Chemistry problems: the checks of sanitization with valence and Kekule problems collected.
#include "quillmere/core/sanitize/chemistry_problems.hpp"

#include <utility>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/sanitize/cleanup.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {
namespace {

using errors::ChemistryCheckError;
using errors::KekulizeError;
using errors::PropertyCacheError;
using errors::ValenceError;
using S = SanitizeStage;

// Other kinds of valence error mean the check itself could not run, so callers return them as
// failures instead of listing them.
bool is_invalid_valence(const ValenceError& e) { return e.get_if<ValenceError::InvalidValence>() != nullptr; }

// The Kekule failures that describe the molecule rather than a broken input.
bool is_kekule_problem(const KekulizeError& e) {
  if (e.get_if<KekulizeError::AromaticAtomOutsideRing>() || e.get_if<KekulizeError::NotKekulizable>()) return true;
  const auto* valence = e.get_if<KekulizeError::Valence>();
  // A valence error wrapped by kekulization counts only if it is an invalid valence, the same test
  // the per-atom loop applies.
  return valence && is_invalid_valence(valence->inner);
}

}  // namespace

// Problems come in a fixed order: invalid valences by ascending atom index, then at most one
// Kekule problem. Any other error discards the list and is returned alone.
Result<std::vector<ChemistryProblem>, SanitizeError> detect_chemistry_problems(const model::Topology& topology,
                                                                               SanitizeOperations ops) {
  model::Topology w = copy_topology(topology);
  QM_TRY_VOID(clear_computed_row_properties(w));
  if (ops.has(S::Cleanup)) {
    // Only charge separation runs, not the metal step. It comes before the valence check: a
    // neutral nitro nitrogen of valence 5 becomes N+ with valence 4 and is tested as such.
    auto r = cleanup_topology(w, true, false);
    if (!r) return fail(SanitizeError::Cleanup{.stage = S::Cleanup, .source = std::move(r).error()});
    w = std::move(*r);
  }

  std::vector<ChemistryProblem> problems;
  if (ops.has(S::Properties)) {
    const ValenceGraph graph(w);
    for (std::uint64_t i = 0; i < w.atom_count(); ++i) {
      AtomValence slot{};
      // The slot is discarded; only the error matters, and an invalid atom does not stop the loop.
      auto r = compute_atom_valence(graph, AtomId{i}, slot, true);
      if (r) continue;
      ValenceError e = std::move(r).error();
      if (!is_invalid_valence(e)) return fail(properties_stage_error(std::move(e)));
      problems.push_back({S::Properties, ChemistryCheckError::Valence{std::move(e)}});
    }
  } else {
    // Here even an invalid valence is returned as a failure, since this stage was not asked to
    // collect.
    if (auto r = assign_valences(ValenceGraph(w), false); !r) return fail(properties_stage_error(std::move(r).error()));
  }
  if (ops.has(S::Kekulize)) {
    const KekulizeParams params{.mark_atoms_bonds = true, .canonical = false, .max_backtracks = 100};
    // Runs even when valence problems were already found, so one call can report both kinds.
    auto r = kekulize(w, params);
    if (!r) {
      KekulizeError e = std::move(r).error();
      if (!is_kekule_problem(e)) return fail(SanitizeError::Kekulize{.stage = S::Kekulize, .source = std::move(e)});
      problems.push_back({S::Kekulize, ChemistryCheckError::Kekulize{std::move(e)}});
    }
  }
  return problems;
}

}  // namespace quillmere::core
