// The layered, path and pattern fingerprints of query graphs, for screening, and the three
// registration groups that add them beside their parameter and result classes. A query graph is
// immutable, so each function reads it in place; no ring information is handed on for a query.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/facade/fingerprints/fingerprint_values.hpp"

namespace quillmere::py {
namespace {

namespace qfp = fingerprints;

// The query-graph counterpart of the layered helper for molecules. It returns the same Python
// classes, so a query fingerprint can be compared directly with that of a molecule.
PyResult<PyRef> query_layered_result(const model::QueryGraph& query, const qfp::LayeredFingerprintParams& params,
                                     bool whole) {
  auto r = qfp::layered_query_fingerprint(query, params);
  if (!r) return fail_with(r.error());
  // The fingerprint is moved out and the rest of the output is discarded with r.
  if (!whole) return create_class_object<cls::Fingerprint>(std::move(r->fingerprint));
  return create_class_object<cls::LayeredFingerprintResult>(*std::move(r));
}

// The request matters when whole is true; with false, the caller passes a default one and gets the
// fingerprint alone.
PyResult<PyRef> query_path_result(const model::QueryGraph& query, const qfp::TopologicalFingerprintParams& params,
                                  const qfp::TopologicalFingerprintOutputRequest& request, bool whole) {
  auto r = qfp::topological_fingerprint(query, params, request);
  if (!r) return fail_with(r.error());
  if (!whole) return create_class_object<cls::Fingerprint>(std::move(r->fingerprint));
  return create_class_object<cls::TopologicalFingerprintResult>(*std::move(r));
}

PyResult<PyRef> query_pattern_result(const model::QueryGraph& query, const qfp::PatternFingerprintParams& params) {
  // The query goes in as a pointer, and the null argument stands for the ring information. The
  // record is taken apart into its two fields here, so a field added to PatternFingerprintParams
  // has no effect on queries until it is passed on in this call.
  auto r = qfp::pattern_fingerprint(&query, nullptr, params.n_bits, params.tautomeric);
  if (!r) return fail_with(r.error());
  return create_class_object<cls::Fingerprint>(*std::move(r));
}

// The group's classes, then its exception class, then its module functions.
int add_query_fingerprint_group(PyObject* module, const char* group, std::initializer_list<PyMethodDef*> functions) {
  // A failure at any step ends the registration with -1, and items added before it stay on the
  // module. The functions come last, so the classes they take and return are already in place.
  for (ClassCell* cell : group_classes(group)) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  auto added = add_group_exception_classes(module, group);
  if (!added) {
    // This step reports through a result object, whereas its neighbours return -1 with the Python
    // error set. Restoring the error brings it into line with them, so the caller needs to know
    // one convention.
    std::move(added).error().restore();
    return -1;
  }
  // The list holds pointers to the function records, not copies, and the functions are added in
  // the order given.
  for (PyMethodDef* record : functions) {
    if (add_module_function(module, record) < 0) return -1;
  }
  return 0;
}

}  // namespace

namespace bodies {

// Both arguments are required and checked by class before the body runs; there is no form without
// params for layered queries.
PyResult<PyRef> layered_query_fingerprint_with_params(ClassArg<cls::QueryGraph> query,
                                                      ClassArg<cls::LayeredFingerprintParams> params) {
  return query_layered_result(*query, *params, false);
}

PyResult<PyRef> layered_query_fingerprint_with_output_with_params(ClassArg<cls::QueryGraph> query,
                                                                  ClassArg<cls::LayeredFingerprintParams> params) {
  // True selects the LayeredFingerprintResult object in place of the bare fingerprint.
  return query_layered_result(*query, *params, true);
}

PyResult<PyRef> topological_query_fingerprint_with_params(ClassArg<cls::QueryGraph> query,
                                                          ClassArg<cls::TopologicalFingerprintParams> params) {
  // The empty request asks for the defaults, since no optional output could be returned from this
  // form.
  return query_path_result(*query, *params, {}, false);
}

// Unlike the layered form, this one takes a request, because bit_info and atom_bits can be read
// from the result only if they were asked for.
PyResult<PyRef> topological_query_fingerprint_with_output_with_params(
    ClassArg<cls::QueryGraph> query, ClassArg<cls::TopologicalFingerprintParams> params,
    ClassArg<cls::TopologicalFingerprintOutputRequest> request) {
  return query_path_result(*query, *params, *request, true);
}

// The defaults of the parameter record: 2048 bits, no tautomer bits.
PyResult<PyRef> pattern_query_fingerprint(ClassArg<cls::QueryGraph> query) {
  return query_pattern_result(*query, qfp::PatternFingerprintParams{});
}

PyResult<PyRef> pattern_query_fingerprint_with_params(ClassArg<cls::QueryGraph> query,
                                                      ClassArg<cls::PatternFingerprintParams> params) {
  return query_pattern_result(*query, *params);
}

}  // namespace bodies

// The string selects the classes and exceptions from the catalogue, while the functions are listed
// by hand. A new function of the group therefore has to be added to this list as well.
int register_layered_fingerprint_items(PyObject* module) {
  return add_query_fingerprint_group(module, "register_layered_fingerprint_items",
                                     {&k_function_layered_query_fingerprint_with_params,
                                      &k_function_layered_query_fingerprint_with_output_with_params});
}

int register_pattern_fingerprint_items(PyObject* module) {
  return add_query_fingerprint_group(
      module, "register_pattern_fingerprint_items",
      {&k_function_pattern_query_fingerprint, &k_function_pattern_query_fingerprint_with_params});
}

// Same scheme for the path fingerprints; a -1 from the helper is passed on unchanged, with the
// Python error still set.
int register_topological_fingerprint_items(PyObject* module) {
  return add_query_fingerprint_group(module, "register_topological_fingerprint_items",
                                     {&k_function_topological_query_fingerprint_with_params,
                                      &k_function_topological_query_fingerprint_with_output_with_params});
}

}  // namespace quillmere::py
