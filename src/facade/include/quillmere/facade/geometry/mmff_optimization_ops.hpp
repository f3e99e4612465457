// MMFF94 optimisation as molecule operations: one or every 3D conformer minimised on copies of all
// four blocks, since the MMFF preparation rewrites aromatic flags, bond orders and hydrogen counts;
// the result carries that prepared topology and the "_MMFFSanitized" mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_context.hpp"
#include "quillmere/forcefields/mmff/optimize.hpp"

namespace quillmere::facade {

struct MmffOptimizationParams {
  std::string mmff_variant = "MMFF94";  // "MMFF94s" exactly selects MMFF94s, any other text MMFF94
  std::int32_t max_iterations = 200;    // negative: no iteration (`iteration_limit`)
  double non_bonded_threshold = 100.0;
  std::optional<std::uint64_t> conformer_id{};  // absent: the first 3D conformer
  bool ignore_interfragment_interactions = true;
};

struct MmffConformerOptimizationParams {
  std::int32_t num_threads = 1;        // 0 and below: the processor count plus this value, at least 1
  std::int32_t max_iterations = 1000;  // negative: no iteration (`iteration_limit`)
  std::string mmff_variant = "MMFF94";
  double non_bonded_threshold = 10.0;
  bool ignore_interfragment_interactions = true;
};

struct MmffOptimizeMoleculeResult {
  Molecule molecule;
  std::int32_t status_code = 0;  // 0 converged, 1 the iteration limit came first, -1 not typed
};

struct MmffOptimizeMoleculeConfsResult {
  Molecule molecule;
  std::vector<forcefields::ResultSlot> conformer_results;  // one per 3D conformer, in order
};

/// The molecule with one 3D conformer minimised. A molecule MMFF cannot type is no failure: status
/// -1, coordinates as they were. Library failures (properties, a missing conformer, building, the
/// minimiser) are `MmffOptimization`.
[[nodiscard]] Result<MmffOptimizeMoleculeResult, errors::OperationError> with_mmff_optimized_with_params(
    const Molecule& molecule, const MmffOptimizationParams& params);

/// The molecule with every 3D conformer minimised by one field built on the first; (-1.0, -1) for
/// each conformer of a molecule MMFF cannot type.
[[nodiscard]] Result<MmffOptimizeMoleculeConfsResult, errors::OperationError> with_mmff_optimized_confs_with_params(
    const Molecule& molecule, const MmffConformerOptimizationParams& params);

/// `OperationError::MmffOptimization` holding `e`.
[[nodiscard]] errors::OperationError wrap_mmff_optimization_error(errors::MmffOptimizationFailure e);

/// The preserve step of the MMFF operations (mask 0x22), then every working block equal to the
/// receiver's is given back, so the result shares it.
[[nodiscard]] Result<void, errors::OperationError> preserve_mmff_optimized_state(OpContext& ctx);

}  // namespace quillmere::facade
