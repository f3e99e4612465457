// Stereoisomer counting, the lazy enumeration operation and its iterator step.
#include "quillmere/facade/molecule/stereoisomer_ops.hpp"

#include <utility>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

using errors::EnumerationRunError;
using errors::StereoisomerError;

// Counts a molecule's stereoisomers and builds them one at a time on request. Starting an
// enumeration stores a lazy source, the operation's spec and a handle to the source molecule in an
// iteration. A step takes the lazy source out, draws a candidate with fresh valence and ring rows,
// finishes it against the source molecule and puts the lazy source back if all went well. An
// iteration that has ended or failed therefore has no source, and later steps return an empty
// result.
OperationError enumeration_error(StereoisomerError error) {
  return OperationError::Enumeration{EnumerationRunError{std::make_shared<const StereoisomerError>(std::move(error))}};
}

// The caller names V, the error alternative, while Inner is deduced from the argument, as in the
// Valence and Rings calls below.
template <class V, class Inner>
OperationError enumeration_boxed(Inner inner) {
  return enumeration_error(StereoisomerError(V{errors::Box<Inner>(std::move(inner))}));
}

Result<StereoisomerIteration, OperationError> start_enumeration(
    const Molecule& molecule, const MoleculeOpSpec& spec, const stereoisomers::StereoisomerOptions& options,
    std::unique_ptr<stereoisomers::RandomBitsProvider> provider) {
  auto enumeration = stereoisomers::enumerate_stereoisomers(molecule_ref(molecule), options, std::move(provider));
  if (!enumeration) return fail(enumeration_error(std::move(enumeration).error()));
  // The rest of the properties block is kept as a template for the isomers, but its props are
  // emptied because each record brings its own.
  PropertiesBlock kept = molecule.properties().clone();
  kept.props = {};
  // The iteration keeps the spec's address, so the spec must outlive it. The molecule handle is
  // needed later, when candidates are finished.
  return StereoisomerIteration{
      .source = LazyStereoisomerSource(*std::move(enumeration), std::move(kept), options.try_embedding),
      .yielded_count = 0,
      .spec = &spec,
      .source_molecule = molecule.clone_handle()};
}

}  // namespace

// The result is a big number because n independent two-way centres give 2^n isomers, and 64 of
// them already exceed a 64-bit integer.
Result<stereoisomers::BigDigits, StereoisomerError> stereoisomer_count_with_options(const Molecule& molecule,
                                                                                    bool only_unassigned,
                                                                                    bool only_stereo_groups) {
  return stereoisomers::stereoisomer_count(molecule.topology(), only_unassigned, only_stereo_groups);
}

Result<std::optional<OutputCandidate>, OperationError> LazyStereoisomerSource::next() {
  auto item = enumeration_.next();
  if (!item) return fail(enumeration_error(std::move(item).error()));
  // An empty inner optional marks the normal end, while a failure is reported through the outer
  // Result above.
  if (!*item) return std::optional<OutputCandidate>{};
  stereoisomers::StereoisomerRecord& record = **item;

  // Valence and rings are computed while the record still owns its topology, which is moved into
  // the candidate below.
  auto valence = core::assign_valences(core::ValenceGraph(record.topology), false);
  if (!valence) return fail(enumeration_boxed<StereoisomerError::Valence>(std::move(valence).error()));
  auto rings = core::compute_ring_info_for_topology(record.topology, false);
  if (!rings) return fail(enumeration_boxed<StereoisomerError::Rings>(std::move(rings).error()));

  OutputCandidate candidate{
      .topology = std::move(record.topology),
      .coordinates = std::nullopt,
      .properties = source_properties_.clone(),
      .derived_rows =
          CandidateDerivedRows{.rings = *std::move(rings),
                               .valence = ValenceAssignment{valence->explicit_valence, valence->implicit_hydrogens}},
      .reconstruction_origins_checked = false};
  // The template is cloned for each isomer, so filling in these props leaves the stored one empty
  // for the next.
  candidate.properties.props = std::move(record.props);
  // Without the embedding check an isomer has no coordinates of its own: it shares the source's.
  if (try_embedding_) candidate.coordinates = std::move(record.coordinates);
  return std::optional<OutputCandidate>(std::move(candidate));
}

Result<StereoisomerIteration, OperationError> enumerate_stereoisomers_with_options(
    const Molecule& molecule, const stereoisomers::StereoisomerOptions& options) {
  return start_enumeration(molecule, k_spec_enumerate_stereoisomers_with_options, options, nullptr);
}

Result<StereoisomerIteration, OperationError> enumerate_stereoisomers_with_random_bits(
    const Molecule& molecule, const stereoisomers::StereoisomerOptions& options,
    std::unique_ptr<stereoisomers::RandomBitsProvider> provider) {
  // Works on a copy so the caller's options stay unchanged. Dropping its random source leaves the
  // provider as the one passed on.
  stereoisomers::StereoisomerOptions without_source = options;
  without_source.random_source.reset();
  return start_enumeration(molecule, k_spec_enumerate_stereoisomers_with_random_bits, without_source,
                           std::move(provider));
}

Result<std::optional<Molecule>, OperationError> next_stereoisomer(StereoisomerIteration& iteration) {
  if (!iteration.source) return std::optional<Molecule>{};
  // The source is out of the state while the step runs; only a successful step puts it back.
  LazyStereoisomerSource source = *std::move(iteration.source);
  // Moving out of an optional leaves it engaged. Without this reset, a call after a failed or
  // final step would run on a moved-from source.
  iteration.source.reset();
  QM_TRY(std::optional<OutputCandidate> candidate, source.next());
  if (!candidate) {
    // The flag is copied now because the local source is destroyed on return and is not put back.
    iteration.embedding_budget_spent = source.embedding_budget_spent();
    return std::optional<Molecule>{};
  }
  const MoleculeOpSpec& spec = *iteration.spec;
  QM_TRY(MoleculeBlocks blocks, finish_output_candidate(iteration.source_molecule, spec, *std::move(candidate)));
  QM_TRY(Molecule molecule, Molecule::from_state_blocks(std::move(blocks.topology), std::move(blocks.coordinates),
                                                        std::move(blocks.properties), std::move(blocks.derived_cache)));
  // Checked before the increment, which would wrap 18446744073709551615 to 0. This failure also
  // leaves the iteration without a source.
  if (iteration.yielded_count == ~std::uint64_t{0}) {
    return fail(OperationError::OperationContract{.operation = spec.method,
                                                  .field = "yielded_count",
                                                  .issue = "validated output counter exhausted",
                                                  .expected = 0,
                                                  .actual = 0});
  }
  // The count rises and the source returns after the molecule is built, so a failed step is not
  // counted.
  ++iteration.yielded_count;
  iteration.source = std::move(source);
  return std::optional<Molecule>(std::move(molecule));
}

}  // namespace quillmere::facade
