// Chemistry problems: the valence and Kekule problems of a molecule listed as data, without failing
// on the first one.
#pragma once

#include <vector>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// One problem: the check that found it (`Properties` or `Kekulize`) and what it found.
struct ChemistryProblem {
  SanitizeStage operation;
  errors::ChemistryCheckError error;

  friend bool operator==(const ChemistryProblem&, const ChemistryProblem&) = default;
};

/// Runs the checking part of sanitization on a copy: clean-up (with `Cleanup`), strict valences atom
/// by atom (with `Properties`, else lenient rows that are not kept) and Kekule assignment (with
/// `Kekulize`); the other bits are ignored. Impossible valences and a molecule that has no Kekule
/// form are listed, valence problems in atom order and then at most one Kekule problem. Structural
/// failures still end the call as the sanitize driver reports them.
[[nodiscard]] Result<std::vector<ChemistryProblem>, SanitizeError> detect_chemistry_problems(
    const model::Topology& topology, SanitizeOperations operations);

}  // namespace quillmere::core
