// Conformer alignment: atom and conformer selection, weight checks, fits and moves.
#include "quillmere/alignment/conformers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quillmere::alignment {
namespace {

std::int32_t saturated_id(std::uint64_t id) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(id, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Result<std::vector<double>, AlignmentError> align_conformers(model::CoordinateBlock& block, std::uint64_t atom_count,
                                                             const ConformerAlignmentSettings& settings) {
  if (auto valid = block.validate(atom_count); !valid) {
    return fail(AlignmentError::InvalidCoordinates{std::move(valid).error()});
  }
  std::vector<double> report;
  auto& confs = block.conformers_3d;
  if (confs.empty()) return report;

  std::vector<std::uint64_t> atoms = settings.atom_indices;
  if (atoms.empty()) {
    if (atom_count == 0) return fail(AlignmentError::EmptyAtomMap{});
    for (std::uint64_t i = 0; i < atom_count; ++i) atoms.push_back(i);
  }
  for (const std::uint64_t a : atoms) {
    if (a >= atom_count) return fail(AlignmentError::ProbeAtomOutOfRange{.index = a, .atom_count = atom_count});
  }
  std::vector<std::size_t> selected;
  if (settings.conformer_ids.empty()) {
    for (std::size_t i = 0; i < confs.size(); ++i) selected.push_back(i);
  } else {
    for (const std::uint64_t id : settings.conformer_ids) {
      std::optional<std::size_t> at;
      for (std::size_t i = 0; i < confs.size() && !at; ++i) {
        if (confs[i].id == id) at = i;
      }
      // The error holds a 32-bit id; a larger one is reported as the largest it can hold.
      if (!at) return fail(AlignmentError::ConformerNotFound{.id = saturated_id(id)});
      selected.push_back(*at);
    }
  }
  std::optional<std::span<const double>> weights;
  if (settings.weights && selected.size() > 1) {
    weights = *settings.weights;
    if (weights->size() != atoms.size()) {
      return fail(AlignmentError::WeightCountMismatch{.map_len = atoms.size(), .weight_len = weights->size()});
    }
    for (std::size_t i = 0; i < weights->size(); ++i) {
      if (!((*weights)[i] > 0.0)) return fail(AlignmentError::NonPositiveWeight{.index = i});
    }
  }
  // The moves go to a working copy that replaces the block's conformers only at the end, so a
  // failure leaves every conformer as it was. A conformer selected twice is fitted again as moved.
  std::vector<model::Conformer3D> work = confs;
  const auto gather = [&](std::size_t conf) {
    std::vector<model::Point3D> rows;
    rows.reserve(atoms.size());
    for (const std::uint64_t a : atoms) rows.push_back(work[conf].coords[a]);
    return rows;
  };
  const std::size_t reference = selected.front();
  const std::vector<model::Point3D> reference_rows = gather(reference);
  for (std::size_t k = 1; k < selected.size(); ++k) {
    const std::vector<model::Point3D> rows = gather(selected[k]);
    auto fit = superpose_points(reference_rows, rows, weights, settings.reflect, settings.max_iterations);
    if (!fit) return fail(AlignmentError::NumericalPrecondition{.message = std::string(fit.error())});
    report.push_back(std::sqrt(fit->residual / static_cast<double>(atoms.size())));
    // The reference selected again gets its (zero) report entry but is not moved: even a
    // near-identity fit would change its coordinates by rounding.
    if (selected[k] == reference) continue;
    for (model::Point3D& p : work[selected[k]].coords) p = apply_transform(fit->transform, p);
  }
  confs = std::move(work);
  return report;
}

}  // namespace quillmere::alignment
