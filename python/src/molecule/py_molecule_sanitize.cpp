// The sanitization methods of Molecule: each pure form returns a new molecule and leaves the
// receiver alone, each in-place form (trailing underscore) replaces the receiver's value and
// returns None. Parameterless forms use the parameter classes' defaults.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/molecule/perception_ops.hpp"
#include "quillmere/facade/molecule/sanitize_op.hpp"

namespace quillmere::py::bodies {

namespace {

using errors::OperationError;
using facade::Molecule;

// Takes the result by value so that the molecule can be moved into its Python object. The pure
// methods all end here, which keeps their error conversion in one place.
PyResult<PyRef> sanitize_op_molecule(Result<Molecule, OperationError> result) {
  if (!result) return fail(library_error(result.error()));
  return create_class_object<cls::Molecule>(*std::move(result));
}

// Counterpart of `sanitize_op_molecule` for the in-place methods, where success carries no value.
PyResult<PyRef> sanitize_op_done(Result<void, OperationError> result) {
  if (!result) return fail(library_error(result.error()));
  return none();
}

// Bits a flag set cannot name reach the driver's own check, so they fail as sanitization does.
Result<core::SanitizeOperations, OperationError> operations_of(std::uint32_t bits) {
  // `from_bits` either yields a flag set or an error saying why the bits were refused. Going
  // through it, rather than casting, keeps unknown bits from being dropped unnoticed.
  auto operations = core::SanitizeOperations::from_bits(bits);
  if (!operations)
    return std::unexpected(
        OperationError{OperationError::Sanitize{errors::Box<errors::SanitizeError>(std::move(operations).error())}});
  return *operations;
}

// Checks the bits and then runs the pure operation. `QM_TRY` returns the error early, so the
// sanitizer is not started with a set that could not be formed.
Result<Molecule, OperationError> sanitized(const Molecule& self, std::uint32_t bits) {
  QM_TRY(core::SanitizeOperations operations, operations_of(bits));
  return facade::sanitize_with_params(self, operations);
}

// The order matters more here than in `sanitized`: the bits are converted before the receiver is
// handed over, so an invalid set leaves the molecule untouched.
Result<void, OperationError> sanitize_in_place(Molecule& self, std::uint32_t bits) {
  QM_TRY(core::SanitizeOperations operations, operations_of(bits));
  return facade::sanitize_with_params_(self, operations);
}

// Default records shared by the parameterless methods below. Their values come from the field
// defaults of the types, so a default is changed there and not here; being `constexpr`, they are
// fixed at compile time and can be read from several threads.
constexpr ValenceParamsRecord k_valence{};
constexpr core::KekulizeParams k_kekulize{};
constexpr core::AromaticityParams k_aromaticity{};
constexpr core::RingSearchParams k_ring_search{};
constexpr SanitizeParamsRecord k_sanitize{};

}  // namespace

// Just the `strict` field is passed on, not the record. A further field in the valence parameters
// would have no effect until the library call and all four valence methods carry it.
PyResult<PyRef> Molecule_with_assigned_valence(const Molecule& self) {
  return sanitize_op_molecule(facade::with_assigned_valence_with_params(self, k_valence.strict));
}
PyResult<PyRef> Molecule_with_assigned_valence_with_params(const Molecule& self, ClassArg<cls::ValenceParams> params) {
  return sanitize_op_molecule(facade::with_assigned_valence_with_params(self, params->strict));
}
PyResult<PyRef> Molecule_assign_valence_(Molecule& self) {
  return sanitize_op_done(facade::assign_valence_with_params_(self, k_valence.strict));
}
// Reads `strict` from the caller's object at the moment of the call, so changing that object later
// does not affect a molecule already processed.
PyResult<PyRef> Molecule_assign_valence_with_params_(Molecule& self, ClassArg<cls::ValenceParams> params) {
  return sanitize_op_done(facade::assign_valence_with_params_(self, params->strict));
}

// The kekulization methods pass the whole parameter object, so a new field reaches the library
// without a change to these bodies.
PyResult<PyRef> Molecule_with_kekulized_bonds(const Molecule& self) {
  return sanitize_op_molecule(facade::with_kekulized_bonds_with_params(self, k_kekulize));
}
PyResult<PyRef> Molecule_with_kekulized_bonds_with_params(const Molecule& self, ClassArg<cls::KekulizeParams> params) {
  return sanitize_op_molecule(facade::with_kekulized_bonds_with_params(self, *params));
}
PyResult<PyRef> Molecule_kekulize_bonds_(Molecule& self) {
  return sanitize_op_done(facade::kekulize_bonds_with_params_(self, k_kekulize));
}
PyResult<PyRef> Molecule_kekulize_bonds_with_params_(Molecule& self, ClassArg<cls::KekulizeParams> params) {
  return sanitize_op_done(facade::kekulize_bonds_with_params_(self, *params));
}

// Like valence, aromaticity unpacks a single field: `model` is all that reaches the library, from
// the shared default here and from the caller's object in the parameterised form.
PyResult<PyRef> Molecule_with_assigned_aromaticity(const Molecule& self) {
  return sanitize_op_molecule(facade::with_assigned_aromaticity_with_params(self, k_aromaticity.model));
}
PyResult<PyRef> Molecule_with_assigned_aromaticity_with_params(const Molecule& self,
                                                               ClassArg<cls::AromaticityParams> params) {
  return sanitize_op_molecule(facade::with_assigned_aromaticity_with_params(self, params->model));
}
PyResult<PyRef> Molecule_assign_aromaticity_(Molecule& self) {
  return sanitize_op_done(facade::assign_aromaticity_with_params_(self, k_aromaticity.model));
}
PyResult<PyRef> Molecule_assign_aromaticity_with_params_(Molecule& self, ClassArg<cls::AromaticityParams> params) {
  return sanitize_op_done(facade::assign_aromaticity_with_params_(self, params->model));
}

// Radical assignment takes no parameters, so it has just this pure form and the in-place one
// below.
PyResult<PyRef> Molecule_with_assigned_radicals(const Molecule& self) {
  return sanitize_op_molecule(facade::with_assigned_radicals(self));
}
PyResult<PyRef> Molecule_assign_radicals_(Molecule& self) { return sanitize_op_done(facade::assign_radicals_(self)); }

// Takes no search parameters, unlike the ring family methods that follow; `k_ring_search` has no
// influence on it.
PyResult<PyRef> Molecule_with_assigned_rings(const Molecule& self) {
  return sanitize_op_molecule(facade::with_assigned_rings(self));
}
PyResult<PyRef> Molecule_assign_rings_(Molecule& self) { return sanitize_op_done(facade::assign_rings_(self)); }

// Runs with the shared `k_ring_search`, the same object the in-place default form uses, so both
// search with equal settings.
PyResult<PyRef> Molecule_with_assigned_ring_families(const Molecule& self) {
  return sanitize_op_molecule(facade::with_assigned_ring_families_with_params(self, k_ring_search));
}
PyResult<PyRef> Molecule_with_assigned_ring_families_with_params(const Molecule& self,
                                                                 ClassArg<cls::RingSearchParams> params) {
  return sanitize_op_molecule(facade::with_assigned_ring_families_with_params(self, *params));
}
PyResult<PyRef> Molecule_assign_ring_families_(Molecule& self) {
  return sanitize_op_done(facade::assign_ring_families_with_params_(self, k_ring_search));
}
PyResult<PyRef> Molecule_assign_ring_families_with_params_(Molecule& self, ClassArg<cls::RingSearchParams> params) {
  return sanitize_op_done(facade::assign_ring_families_with_params_(self, *params));
}

// The default operations are held as raw bits and take the same checked path through
// `operations_of` as bits supplied by a caller.
PyResult<PyRef> Molecule_sanitize(const Molecule& self) {
  return sanitize_op_molecule(sanitized(self, k_sanitize.operations));
}
PyResult<PyRef> Molecule_sanitize_with_params(const Molecule& self, ClassArg<cls::SanitizeParams> params) {
  return sanitize_op_molecule(sanitized(self, params->operations));
}
PyResult<PyRef> Molecule_sanitize_(Molecule& self) {
  return sanitize_op_done(sanitize_in_place(self, k_sanitize.operations));
}
// Two failures end in the same Python conversion: bits that form no flag set, found before the
// molecule is touched, and an error from the sanitization itself.
PyResult<PyRef> Molecule_sanitize_with_params_(Molecule& self, ClassArg<cls::SanitizeParams> params) {
  return sanitize_op_done(sanitize_in_place(self, params->operations));
}

}  // namespace quillmere::py::bodies
