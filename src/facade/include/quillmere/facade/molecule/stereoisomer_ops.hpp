// Stereoisomer counting and the lazy stereoisomer enumeration operation: the candidate source over
// one enumeration and the step that checks each candidate into an output molecule.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_values.hpp"
#include "quillmere/facade/runtime/output_candidates.hpp"
#include "quillmere/stereoisomers/stereoisomers.hpp"

namespace quillmere::facade {

/// 2^(number of stereo flippers) of the molecule, exact at any size; the molecule is only read.
[[nodiscard]] Result<stereoisomers::BigDigits, errors::StereoisomerError> stereoisomer_count_with_options(
    const Molecule& molecule, bool only_unassigned, bool only_stereo_groups);

/// The candidates of one enumeration, one at a time.
class LazyStereoisomerSource {
 public:
  LazyStereoisomerSource(stereoisomers::StereoisomerEnumeration enumeration, PropertiesBlock source_properties,
                         bool try_embedding) noexcept
      : enumeration_(std::move(enumeration)),
        source_properties_(std::move(source_properties)),
        try_embedding_(try_embedding) {}

  /// The next candidate (with ring information and valence rows for its own topology), nothing at
  /// the end, or `Enumeration` carrying the enumeration's error.
  [[nodiscard]] Result<std::optional<OutputCandidate>, OperationError> next();
  /// Whether the end came from the embedding check's budget.
  [[nodiscard]] bool embedding_budget_spent() const noexcept { return enumeration_.embedding_budget_spent(); }

 private:
  stereoisomers::StereoisomerEnumeration enumeration_;
  PropertiesBlock source_properties_;  // name and SD data the outputs keep
  bool try_embedding_;
};

/// What a stereoisomer iterator holds: the source (none once ended), the count handed out, the
/// declaration the outputs are checked against and the molecule they are checked against.
struct StereoisomerIteration {
  std::optional<LazyStereoisomerSource> source;
  std::uint64_t yielded_count = 0;
  const MoleculeOpSpec* spec = nullptr;
  Molecule source_molecule;
  /// Set at the end when the embedding check's budget ended the enumeration early.
  bool embedding_budget_spent = false;
};

/// Starts the enumeration on a snapshot of `molecule` (later changes to it do not reach the
/// outputs). `try_embedding` fails here with `UnsupportedFeature`: the embedder is not built yet.
/// A failure to start is `Enumeration`.
[[nodiscard]] Result<StereoisomerIteration, OperationError> enumerate_stereoisomers_with_options(
    const Molecule& molecule, const stereoisomers::StereoisomerOptions& options);

/// The same with `provider` sampling in place of the options' random source, under the
/// "enumerate_stereoisomers_with_random_bits" declaration.
[[nodiscard]] Result<StereoisomerIteration, OperationError> enumerate_stereoisomers_with_random_bits(
    const Molecule& molecule, const stereoisomers::StereoisomerOptions& options,
    std::unique_ptr<stereoisomers::RandomBitsProvider> provider);

/// One step: the next output molecule, nothing at the end, or the error that ends the iteration.
/// After the end or an error the source is gone and every later step gives nothing.
[[nodiscard]] Result<std::optional<Molecule>, OperationError> next_stereoisomer(StereoisomerIteration& iteration);

}  // namespace quillmere::facade
