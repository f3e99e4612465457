// Path ("topological") and layered fingerprints and the molecular hash from Python: the parameter
// and result classes, the layer flag set, and the Molecule methods.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_repr.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"

namespace quillmere::py::bodies {

namespace {

namespace fp = fingerprints;
using facade::Molecule;

// The error keeps a string_view, not a string. Both callers pass a literal, whose text outlives
// the error; a view of a temporary string would dangle.
PyResult<PyRef> not_requested(std::string_view field) {
  return fail_with(errors::TopologicalFingerprintError{errors::TopologicalFingerprintError::OutputNotRequested{field}});
}

// The four Molecule methods for path fingerprints end here. They differ in whether params and
// request are defaults or come from Python, and in whole, which selects the full result object or
// the bare fingerprint.
PyResult<PyRef> path_result(const Molecule& self, const fp::TopologicalFingerprintParams& params,
                            const fp::TopologicalFingerprintOutputRequest& request, bool whole) {
  auto r = facade::topological_fingerprint(self, params, request);
  if (!r) return fail_with(r.error());
  // Moves the fingerprint out of the output; the remaining outputs are dropped with r. The callers
  // that pass false also pass the default request.
  if (!whole) return create_class_object<cls::Fingerprint>(std::move(r->fingerprint));
  return create_class_object<cls::TopologicalFingerprintResult>(*std::move(r));
}

// The layered counterpart of path_result. It takes no request, since the layered run has none:
// whole alone decides whether the caller sees more than the fingerprint.
PyResult<PyRef> layered_result(const Molecule& self, const fp::LayeredFingerprintParams& params, bool whole) {
  auto r = facade::layered_fingerprint(self, params);
  if (!r) return fail_with(r.error());
  if (!whole) return create_class_object<cls::Fingerprint>(std::move(r->fingerprint));
  return create_class_object<cls::LayeredFingerprintResult>(*std::move(r));
}

// Shared by both hash methods. The hash is an unsigned 64-bit number, so values of 2^63 and above
// reach Python as positive integers.
PyResult<PyRef> hash_result(Result<std::uint64_t, errors::MoleculeHashError> r) {
  if (!r) return fail_with(r.error());
  return to_python(*r);
}

}  // namespace

// The two {} build a default parameter record and a default request. They are temporaries that
// live until the call has returned, long enough for the references path_result takes.
PyResult<PyRef> Molecule_topological_fingerprint(const Molecule& self) { return path_result(self, {}, {}, false); }
PyResult<PyRef> Molecule_topological_fingerprint_with_params(const Molecule& self,
                                                             ClassArg<cls::TopologicalFingerprintParams> params) {
  return path_result(self, *params, {}, false);
}
PyResult<PyRef> Molecule_topological_fingerprint_with_output(const Molecule& self) {
  return path_result(self, {}, {}, true);
}
PyResult<PyRef> Molecule_topological_fingerprint_with_output_with_params(
    const Molecule& self, ClassArg<cls::TopologicalFingerprintParams> params,
    ClassArg<cls::TopologicalFingerprintOutputRequest> request) {
  // The one path method where the caller chooses the optional outputs. An output left out of the
  // request makes the matching getter of the result raise an error.
  return path_result(self, *params, *request, true);
}
PyResult<PyRef> Molecule_layered_fingerprint(const Molecule& self) { return layered_result(self, {}, false); }
PyResult<PyRef> Molecule_layered_fingerprint_with_params(const Molecule& self,
                                                         ClassArg<cls::LayeredFingerprintParams> params) {
  return layered_result(self, *params, false);
}
PyResult<PyRef> Molecule_layered_fingerprint_with_output(const Molecule& self) {
  return layered_result(self, {}, true);
}
PyResult<PyRef> Molecule_layered_fingerprint_with_output_with_params(const Molecule& self,
                                                                     ClassArg<cls::LayeredFingerprintParams> params) {
  return layered_result(self, *params, true);
}
PyResult<PyRef> Molecule_molecular_hash(const Molecule& self) { return hash_result(facade::molecular_hash(self)); }
// The ranks are converted to 32-bit unsigned integers before the body runs, so a negative number
// is refused there. Their count is not compared with the molecule here; that is left to the
// facade.
PyResult<PyRef> Molecule_molecular_hash_with_ranks(const Molecule& self, std::vector<std::uint32_t> ranks) {
  return hash_result(facade::molecular_hash_with_ranks(self, ranks));
}

// ---- Parameter records ------------------------------------------------------------------------

// Types only: every value is judged by the fingerprint run.
PyResult<fp::TopologicalFingerprintParams> TopologicalFingerprintParams_tp_new(
    std::uint32_t min_path, std::uint32_t max_path, std::uint32_t fp_size, std::uint32_t num_bits_per_feature,
    bool use_hs, double target_density, std::uint32_t min_size, bool branched_paths, bool use_bond_order,
    std::optional<std::vector<std::uint32_t>> atom_invariants, std::optional<std::vector<std::uint32_t>> from_atoms) {
  // The fields are filled by position, so this order must follow the declaration of the record.
  // The neighbouring numbers share one type, and swapping min_path with max_path would still
  // compile.
  return fp::TopologicalFingerprintParams{min_path,
                                          max_path,
                                          fp_size,
                                          num_bits_per_feature,
                                          use_hs,
                                          target_density,
                                          min_size,
                                          branched_paths,
                                          use_bond_order,
                                          std::move(atom_invariants),
                                          std::move(from_atoms)};
}

PyResult<fp::TopologicalFingerprintOutputRequest> TopologicalFingerprintOutputRequest_tp_new(bool atom_bits,
                                                                                             bool bit_info) {
  // Two flags of the same type, again by position: atom_bits first, then bit_info.
  return fp::TopologicalFingerprintOutputRequest{atom_bits, bit_info};
}

PyResult<fp::LayeredFingerprintParams> LayeredFingerprintParams_tp_new(
    std::uint32_t layers, std::uint32_t min_path, std::uint32_t max_path, std::uint32_t fp_size,
    std::optional<std::vector<std::uint32_t>> atom_counts, std::optional<ClassArg<cls::Fingerprint>> set_only_bits,
    bool branched_paths, std::optional<std::vector<std::uint32_t>> from_atoms) {
  // Filled by field name rather than by position, so the order of the assignments does not matter.
  // A field that is not assigned keeps the default of the record.
  fp::LayeredFingerprintParams p;
  p.layers = layers;
  p.min_path = min_path;
  p.max_path = max_path;
  p.fp_size = fp_size;
  p.atom_counts = std::move(atom_counts);
  // The first star opens the optional, the second reads the fingerprint inside the checked
  // argument. Without an argument the field stays empty.
  if (set_only_bits) p.set_only_bits = **set_only_bits;  // copied now: later changes do not reach the record
  p.branched_paths = branched_paths;
  p.from_atoms = std::move(from_atoms);
  return p;
}
// Returns a new Fingerprint object made from a copy on each read, so what is done to the returned
// object does not reach the record. An absent filter reads as None.
PyResult<PyRef> LayeredFingerprintParams_get_set_only_bits(const fp::LayeredFingerprintParams& self) {
  if (!self.set_only_bits) return none();
  return create_class_object<cls::Fingerprint>(fp::Fingerprint(*self.set_only_bits));
}

// Takes the bits as they are and refuses or masks none: 0x80000001 goes in and
// LayeredFingerprintLayers_bits gives back 2147483649.
PyResult<PyRef> LayeredFingerprintLayers_from_bits_retain(std::uint32_t bits) {
  return create_class_object<cls::LayeredFingerprintLayers>(fp::LayeredFingerprintLayers{bits});
}
PyResult<PyRef> LayeredFingerprintLayers_bits(const fp::LayeredFingerprintLayers& self) { return to_python(self.bits); }

// ---- Results ----------------------------------------------------------------------------------

PyResult<PyRef> TopologicalFingerprintResult_fingerprint(const fp::TopologicalFingerprintOutput& self) {
  // The result is const and keeps its fingerprint, so a copy goes into the new object. The getter
  // can be called repeatedly.
  return create_class_object<cls::Fingerprint>(fp::Fingerprint(self.fingerprint));
}
PyResult<PyRef> TopologicalFingerprintResult_bit_info(const fp::TopologicalFingerprintOutput& self) {
  // The test must precede the dereference, as the optional is empty when the output was not asked
  // for. The error names the field, so the Python caller can tell which flag was missing from the
  // request.
  if (!self.bit_info) return not_requested("bit_info");
  return to_python(*self.bit_info);
}
PyResult<PyRef> TopologicalFingerprintResult_atom_bits(const fp::TopologicalFingerprintOutput& self) {
  // The same rule as for bit_info; the two outputs are independent, and having one says nothing
  // about the other.
  if (!self.atom_bits) return not_requested("atom_bits");
  return to_python(*self.atom_bits);
}
// Reports whether the optional outputs are there instead of reading them, so it also works on a
// result made without them, where the getters would raise.
PyResult<std::string> TopologicalFingerprintResult_tp_repr(const fp::TopologicalFingerprintOutput& self) {
  return FieldList("TopologicalFingerprintResult")
      .field("n_bits", self.fingerprint.n_bits())
      .field("has_atom_bits", self.atom_bits.has_value())
      .field("has_bit_info", self.bit_info.has_value())
      .finish();
}

// The output record itself reads an output that was not asked for as None, not as an error.
PyResult<PyRef> TopologicalFingerprintOutput_get_bit_info(const fp::TopologicalFingerprintOutput& self) {
  // Same field as in TopologicalFingerprintResult_bit_info, but absence is an ordinary answer
  // here. Code that tests for None must read this class, not the result class.
  if (!self.bit_info) return none();
  return to_python(*self.bit_info);
}
PyResult<PyRef> TopologicalFingerprintOutput_get_atom_bits(const fp::TopologicalFingerprintOutput& self) {
  if (!self.atom_bits) return none();
  return to_python(*self.atom_bits);
}

PyResult<PyRef> LayeredFingerprintResult_fingerprint(const fp::LayeredFingerprintOutput& self) {
  return create_class_object<cls::Fingerprint>(fp::Fingerprint(self.fingerprint));
}
PyResult<PyRef> LayeredFingerprintResult_atom_counts(const fp::LayeredFingerprintOutput& self) {
  // The optional goes to to_python whole, without the not_requested test of the path results: a
  // layered run has no request record in which the counts could have been left out.
  return to_python(self.atom_counts);
}
// Shows whether atom counts are present, not their values, which can be one per atom.
PyResult<std::string> LayeredFingerprintResult_tp_repr(const fp::LayeredFingerprintOutput& self) {
  return FieldList("LayeredFingerprintResult")
      .field("n_bits", self.fingerprint.n_bits())
      .field("has_atom_counts", self.atom_counts.has_value())
      .finish();
}

}  // namespace quillmere::py::bodies
