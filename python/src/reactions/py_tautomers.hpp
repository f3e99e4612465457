// Values of the tautomer classes: the parameters with their Python callback and scorer, score
// terms, the owned molecule views and progress snapshots handed to callbacks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/py_frame.hpp"
#include "quillmere/facade/reactions/tautomer_ops.hpp"
#include "quillmere/facade/reactions/tautomer_values.hpp"

namespace quillmere::py {

struct TautomerScoreParamsValue {
  std::optional<std::vector<facade::TautomerScoreTerm>> terms;  // none: the default terms
};

/// The library record (its own callback and scorer slots stay empty) and the Python callables.
struct TautomerParamsValue {
  facade::TautomerParams library;
  DeferredRef callback;
  DeferredRef scorer;

  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(callback.get());
    Py_VISIT(scorer.get());
    return 0;
  }
  void clear() noexcept {
    callback = DeferredRef();
    scorer = DeferredRef();
  }
};

/// One molecule of a run, copied: a view stays valid after the callback that received it. Its
/// graph, properties and derived rows are held as a candidate's, with the coordinates it shows.
struct TautomerViewState {
  facade::TautomerCandidate molecule;
  model::CoordinateBlock coordinates;

  [[nodiscard]] core::MoleculeRef view() const noexcept { return molecule.view(coordinates); }
};

struct TautomerViewValue {
  std::shared_ptr<const TautomerViewState> state;
};

struct TautomerProgressSnapshot {
  std::vector<std::pair<std::string, TautomerViewValue>> entries;
  facade::IndexSet modified_atoms;
  facade::IndexSet modified_bonds;
  std::uint32_t num_transforms = 0;
  facade::TautomerEnumerationStatus status = facade::TautomerEnumerationStatus::Completed;
};

struct TautomerProgressValue {
  std::shared_ptr<const TautomerProgressSnapshot> snapshot;
};

}  // namespace quillmere::py
