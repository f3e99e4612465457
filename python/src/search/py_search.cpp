// SMARTS and substructure search: reading and writing SMARTS, query graphs, compiled queries and
// match results, the three parameter classes, and the SMARTS and substructure methods of Molecule.
// Each body makes one library call; the frame has matched, borrowed and converted.
#include <string>
#include <utility>
#include <vector>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/errors/debug.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/search/query_properties.hpp"
#include "quillmere/facade/search/substruct_queries.hpp"

namespace quillmere::py {
namespace {

// The graph is read in the object's own memory rather than moved there.
PyResult<PyRef> read_smarts_query(std::string_view text, const facade::SmartsParseParams& params) {
  // The type object is looked up first since the lookup can fail, and the object's memory cannot
  // be made without it.
  QM_PY_TRY(PyTypeObject * type, class_type<cls::QueryGraph>());
  return emplace_class_object<cls::QueryGraph>(type, [&](model::QueryGraph* storage) -> PyResult<void> {
    // The parser writes straight into `storage`, so there is no finished graph to move afterwards.
    // On a parse error the lambda returns the error instead of success, and `emplace_class_object`
    // gets it as the outcome of the construction.
    if (auto read = facade::parse_smarts_at(text, params, storage); !read) return fail_with(read.error());
    return {};
  });
}

// Common end of the SMARTS writers, for query graphs and molecules alike: a write error becomes
// the Python error, and the text goes through the strict UTF-8 decoder, whose own failure is
// returned to the caller in the same way.
PyResult<PyRef> written_text(const Result<std::string, errors::SmartsWriteError>& text) {
  if (!text) return fail_with(text.error());
  return decode_utf8_strict(*text);
}

// The four Molecule writers meet here. They differ in two choices only: default or given `params`,
// and `cx` false for plain SMARTS or true for the CX form.
PyResult<PyRef> molecule_smarts(const facade::Molecule& self, const facade::SmartsWriteParams& params, bool cx) {
  return written_text(facade::molecule_to_smarts(facade::molecule_ref(self), params, cx));
}

// Takes the vector by value so that each match can be moved into its Python object; the list keeps
// the order of the vector, and no matches give an empty list, not None.
PyResult<PyRef> match_result_list(std::vector<facade::MatchResult> matches) {
  // The new list has its full length but its slots are null until filled, so it must not reach
  // Python code before the loop has ended.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(matches.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // An error here returns early and `list` drops the half-filled list; list deallocation accepts
    // slots that are still null.
    QM_PY_TRY(PyRef item, create_class_object<cls::MatchResult>(std::move(matches[i])));
    // PyList_SET_ITEM takes over the reference, hence `release()`. With `get()` the item would be
    // dropped once by `item` and once more by the list.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// Takes the whole result by value so that the vector can be moved out of it once the error case is
// gone.
PyResult<PyRef> matches_of(Result<std::vector<facade::MatchResult>, errors::SubstructMatchError> matches) {
  if (!matches) return fail_with(matches.error());
  return match_result_list(*std::move(matches));
}

// "[1, 2]": the decimal entries joined by ", ".
std::string decimal_list(const std::vector<std::uint64_t>& items) {
  // The separator is written before each entry but the first, so an empty vector gives "[]" and a
  // single 7 gives "[7]".
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(items[i]);
  }
  out += ']';
  return out;
}

// Six atoms and five bonds of a QueryGraph give "QueryGraph(atoms=6, bonds=5)". The counts come
// from the caller, so the query graph and the compiled query share one form.
std::string graph_counts_text(std::string_view class_name, std::uint64_t atoms, std::uint64_t bonds) {
  return std::string(class_name) + "(atoms=" + std::to_string(atoms) + ", bonds=" + std::to_string(bonds) + ")";
}

// "Name(" + the debug form of `write` + ")".
template <class Write>
std::string params_record_text(std::string_view class_name, Write write) {
  std::string out(class_name);
  out += '(';
  // The sink is built on `out`, so what `write` emits lands after the opening parenthesis. `out`
  // must therefore exist before the sink, and the closing parenthesis is added only once `write`
  // has returned.
  errors::StringSink sink(out);
  errors::DebugFormatter f(sink);
  static_cast<void>(write(f));  // a string sink never fails
  out += ')';
  return out;
}

}  // namespace

namespace bodies {

// ---- module functions ---------------------------------------------------------------------------

PyResult<PyRef> parse_smarts(std::string_view text) { return read_smarts_query(text, facade::SmartsParseParams{}); }

PyResult<PyRef> parse_smarts_with_params(std::string_view text, ClassArg<cls::SmartsParseParams> params) {
  return read_smarts_query(text, *params);
}

// The caller's query graph stays as it is: the compiled query owns a copy.
PyResult<PyRef> compile_query(ClassArg<cls::QueryGraph> query) {
  auto compiled = facade::compile_query(query->clone(false));
  if (!compiled) return fail_with(compiled.error());
  // The compiled query is moved out of the result only after the error check; dereferencing a
  // failed result would have no value to give.
  return create_class_object<cls::CompiledQuery>(*std::move(compiled));
}

PyResult<PyRef> write_smarts(ClassArg<cls::QueryGraph> query, ClassArg<cls::SmartsWriteParams> params) {
  return written_text(facade::query_graph_to_smarts(*query, *params));
}

// The writer works on its own copy of the graph, so the caller's graph is never changed.
PyResult<PyRef> write_cx_smarts(ClassArg<cls::QueryGraph> query, ClassArg<cls::SmartsWriteParams> params) {
  return written_text(facade::query_graph_to_cx_smarts(*query, *params));
}

// ---- QueryGraph ---------------------------------------------------------------------------------

PyResult<PyRef> QueryGraph_from_smarts(std::string_view text) {
  return read_smarts_query(text, facade::SmartsParseParams{});
}

PyResult<PyRef> QueryGraph_from_smarts_with_params(std::string_view text, ClassArg<cls::SmartsParseParams> params) {
  // Same path as `parse_smarts_with_params`, so the module function and this method read a given
  // text alike.
  return read_smarts_query(text, *params);
}

PyResult<PyRef> QueryGraph_num_atoms(const model::QueryGraph& self) { return to_python(self.atoms.size()); }

PyResult<PyRef> QueryGraph_num_bonds(const model::QueryGraph& self) { return to_python(self.bonds.size()); }

PyResult<PyRef> QueryGraph_name(const model::QueryGraph& self) {
  // Three outcomes: no name stored gives None, a stored text gives a str, and a stored value of
  // another kind is an error.
  const model::PropertyValue* value = facade::query_graph_name(self);
  if (value == nullptr) return none();
  const types::PropertyText* text = value->as_string();
  // The error carries the expected kind, String, and the kind found, so a name stored as a number
  // is reported rather than turned into text.
  if (text == nullptr) return fail_with(errors::PropertyValueError{types::PropertyValueKind::String, value->kind()});
  return decode_utf8_strict(text->view());
}

PyResult<Py_ssize_t> QueryGraph_tp_len(const model::QueryGraph& self) {
  // The length slot of Python is signed, hence the cast. The value agrees with `num_atoms`, and
  // bonds do not count.
  return static_cast<Py_ssize_t>(self.atoms.size());
}

PyResult<std::string> QueryGraph_tp_repr(const model::QueryGraph& self) {
  return graph_counts_text("QueryGraph", self.atoms.size(), self.bonds.size());
}

// ---- CompiledQuery ------------------------------------------------------------------------------

PyResult<PyRef> CompiledQuery_num_atoms(const facade::CompiledQuery& self) { return QueryGraph_num_atoms(self.query); }

// The counts of a compiled query are those of the graph it holds, so both go through the
// QueryGraph bodies and give the same Python type.
PyResult<PyRef> CompiledQuery_num_bonds(const facade::CompiledQuery& self) { return QueryGraph_num_bonds(self.query); }

PyResult<PyRef> CompiledQuery_atom_order(const facade::CompiledQuery& self) { return to_python(self.atom_order); }

PyResult<PyRef> CompiledQuery_query(const facade::CompiledQuery& self) {
  // Each read makes a new QueryGraph object from a clone, because the Python object owns its graph
  // while the compiled query keeps using its own. Callers that read it in a loop pay for a copy
  // each time.
  return create_class_object<cls::QueryGraph>(self.query.clone(false));
}

PyResult<std::string> CompiledQuery_tp_repr(const facade::CompiledQuery& self) {
  return graph_counts_text("CompiledQuery", self.query.atoms.size(), self.query.bonds.size());
}

// ---- MatchResult --------------------------------------------------------------------------------

PyResult<PyRef> MatchResult_atom_mapping(const facade::MatchResult& self) { return to_python(self.atom_mapping); }

// A query bond without a target bond shows the marker 2**64 - 1.
PyResult<PyRef> MatchResult_bond_mapping(const facade::MatchResult& self) { return to_python(self.bond_mapping); }

// Position i of `atom_mapping` is the query atom and the entry is the target atom. A mapping of
// [4, 2] becomes [(0, 4), (1, 2)].
PyResult<PyRef> MatchResult_atom_pairs(const facade::MatchResult& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.atom_mapping.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.atom_mapping.size(); ++i) {
    QM_PY_TRY(PyRef query_atom, to_python(static_cast<std::uint64_t>(i)));
    QM_PY_TRY(PyRef target_atom, to_python(self.atom_mapping[i]));
    // PyTuple_Pack adds its own references, so the two numbers are passed with `get()` and dropped
    // by their owners at the end of the pass. The pair itself is released below, since the list
    // slot takes it over.
    PyRef pair = PyRef::steal(PyTuple_Pack(2, query_atom.get(), target_atom.get()));
    if (!pair) return fail(PyError::fetch());
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

PyResult<std::string> MatchResult_tp_repr(const facade::MatchResult& self) {
  // The entries are printed as stored, so the marker of a query bond without a target bond shows
  // as 18446744073709551615.
  return "MatchResult(atom_mapping=" + decimal_list(self.atom_mapping) +
         ", bond_mapping=" + decimal_list(self.bond_mapping) + ")";
}

// ---- parameter classes --------------------------------------------------------------------------

PyResult<facade::SmartsParseParams> SmartsParseParams_tp_new(bool allow_cxsmiles, bool strict_cxsmiles, bool parse_name,
                                                             bool merge_hs, bool skip_cleanup, bool debug_parse,
                                                             std::optional<StringMap> replacements) {
  facade::SmartsParseParams params;
  params.allow_cxsmiles = allow_cxsmiles;
  params.strict_cxsmiles = strict_cxsmiles;
  params.parse_name = parse_name;
  params.merge_hs = merge_hs;
  params.skip_cleanup = skip_cleanup;
  params.debug_parse = debug_parse;
  // No replacements given leaves the map as the default parameters have it. Given ones are put in
  // one by one, and a key already present takes the new value.
  if (replacements) {
    // The keys of a map are const and are copied; only the values can be moved out.
    for (auto& [key, value] : *replacements) params.replacements.insert_or_assign(key, std::move(value));
  }
  return params;
}

// A new dict on every read, in byte-wise key order.
PyResult<PyRef> SmartsParseParams_get_replacements(const facade::SmartsParseParams& self) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [key, value] : self.replacements) {
    QM_PY_TRY(PyRef k, to_python(key));
    QM_PY_TRY(PyRef v, to_python(value));
    // PyDict_SetItem adds its own references, unlike PyList_SET_ITEM, so `k` and `v` keep theirs
    // and drop them at the end of each pass.
    if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

// The replacements print as quoted texts, key before value, in key order.
PyResult<std::string> SmartsParseParams_tp_repr(const facade::SmartsParseParams& self) {
  return params_record_text("SmartsParseParams", [&](errors::DebugFormatter& f) {
    // The order of the calls is the order of the fields in the text. A field added to the class
    // needs a line here as well as in `SmartsParseParams_tp_new`, or it will be missing from the
    // repr.
    return errors::DebugRecord(f, "SmartsParseParams")
        .field("allow_cxsmiles", self.allow_cxsmiles)
        .field("strict_cxsmiles", self.strict_cxsmiles)
        .field("parse_name", self.parse_name)
        .field("merge_hs", self.merge_hs)
        .field("skip_cleanup", self.skip_cleanup)
        .field("debug_parse", self.debug_parse)
        .field("replacements", self.replacements)
        .finish();
  });
}

PyResult<facade::SmartsWriteParams> SmartsWriteParams_tp_new(bool include_atom_maps, bool do_isomeric_smiles,
                                                             bool include_dative_bonds,
                                                             std::optional<std::uint64_t> rooted_at_atom) {
  facade::SmartsWriteParams params;
  params.include_atom_maps = include_atom_maps;
  params.do_isomeric_smiles = do_isomeric_smiles;
  params.include_dative_bonds = include_dative_bonds;
  // Copied as it is, set or not. No molecule is known at this point, so an atom index out of range
  // cannot be noticed here.
  params.rooted_at_atom = rooted_at_atom;
  return params;
}

PyResult<std::string> SmartsWriteParams_tp_repr(const facade::SmartsWriteParams& self) {
  return params_record_text("SmartsWriteParams", [&](errors::DebugFormatter& f) {
    return errors::DebugRecord(f, "SmartsWriteParams")
        .field("include_atom_maps", self.include_atom_maps)
        .field("do_isomeric_smiles", self.do_isomeric_smiles)
        .field("include_dative_bonds", self.include_dative_bonds)
        .field("rooted_at_atom", self.rooted_at_atom)
        .finish();
  });
}

// No range checks beyond the integer widths: zero and negative counts are the matcher's to judge.
PyResult<facade::SubstructMatchParams> SubstructMatchParams_tp_new(
    std::uint64_t max_matches, bool uniquify, bool use_chirality, bool use_enhanced_stereo,
    bool specified_stereo_query_matches_unspecified, bool use_query_query_matches, bool recursion_possible,
    std::uint64_t max_recursive_matches, std::int32_t num_threads, bool aromatic_matches_conjugated,
    bool aromatic_matches_single_or_double, std::optional<std::vector<std::string>> atom_properties,
    std::optional<std::vector<std::string>> bond_properties, bool extra_atom_check_overrides_default_check,
    bool extra_bond_check_overrides_default_check, bool use_generic_matchers) {
  facade::SubstructMatchParams params;
  params.max_matches = max_matches;
  params.uniquify = uniquify;
  params.use_chirality = use_chirality;
  params.use_enhanced_stereo = use_enhanced_stereo;
  params.specified_stereo_query_matches_unspecified = specified_stereo_query_matches_unspecified;
  params.use_query_query_matches = use_query_query_matches;
  params.recursion_possible = recursion_possible;
  params.max_recursive_matches = max_recursive_matches;
  params.num_threads = num_threads;
  params.aromatic_matches_conjugated = aromatic_matches_conjugated;
  params.aromatic_matches_single_or_double = aromatic_matches_single_or_double;
  // A list that was not given leaves the default in place, while a given empty list is still
  // assigned. The same holds for the bond properties.
  if (atom_properties) params.atom_properties = *std::move(atom_properties);
  if (bond_properties) params.bond_properties = *std::move(bond_properties);
  params.extra_atom_check_overrides_default_check = extra_atom_check_overrides_default_check;
  params.extra_bond_check_overrides_default_check = extra_bond_check_overrides_default_check;
  params.use_generic_matchers = use_generic_matchers;
  return params;
}

PyResult<std::string> SubstructMatchParams_tp_repr(const facade::SubstructMatchParams& self) {
  // The field text comes from the library's own `debug()`; only the class name and the parentheses
  // are added here.
  return "SubstructMatchParams(" + self.debug() + ")";
}

// ---- Molecule -----------------------------------------------------------------------------------

PyResult<PyRef> Molecule_to_smarts(const facade::Molecule& self) {
  return molecule_smarts(self, facade::SmartsWriteParams{}, false);
}

PyResult<PyRef> Molecule_to_smarts_with_params(const facade::Molecule& self, ClassArg<cls::SmartsWriteParams> params) {
  return molecule_smarts(self, *params, false);
}

PyResult<PyRef> Molecule_to_cx_smarts(const facade::Molecule& self) {
  return molecule_smarts(self, facade::SmartsWriteParams{}, true);
}

PyResult<PyRef> Molecule_to_cx_smarts_with_params(const facade::Molecule& self,
                                                  ClassArg<cls::SmartsWriteParams> params) {
  return molecule_smarts(self, *params, true);
}

PyResult<PyRef> Molecule_substruct_match(const facade::Molecule& self, ClassArg<cls::QueryGraph> query) {
  auto match = facade::substruct_match(self, *query);
  // The result has two layers. The outer one holds an error or an answer, and the answer may be
  // empty, which means no match and becomes None rather than an exception.
  if (!match) return fail_with(match.error());
  if (!*match) return none();
  // The first `*` opens the result and the second the optional inside it; both were checked above.
  return create_class_object<cls::MatchResult>(**std::move(match));
}

PyResult<PyRef> Molecule_has_substruct_match(const facade::Molecule& self, ClassArg<cls::QueryGraph> query) {
  // Runs the same search as `substruct_match` and keeps only whether a match was found. Callers
  // that need the mapping too should call `substruct_match` once instead of both.
  auto match = facade::substruct_match(self, *query);
  if (!match) return fail_with(match.error());
  return to_python(match->has_value());
}

PyResult<PyRef> Molecule_substruct_matches(const facade::Molecule& self, ClassArg<cls::QueryGraph> query) {
  // Passes default parameters, so this gives what `substruct_matches_with_params` gives for a
  // default-made `facade::SubstructMatchParams`, including whatever limit on matches that holds.
  return matches_of(facade::substruct_matches_with_params(self, *query, facade::SubstructMatchParams{}));
}

PyResult<PyRef> Molecule_substruct_matches_with_params(const facade::Molecule& self, ClassArg<cls::QueryGraph> query,
                                                       ClassArg<cls::SubstructMatchParams> params) {
  return matches_of(facade::substruct_matches_with_params(self, *query, *params));
}

PyResult<PyRef> Molecule_substruct_matches_compiled(const facade::Molecule& self, ClassArg<cls::CompiledQuery> query) {
  // A compiled query has its own library entry point, but the matches end in the same kind of list
  // as for a plain query graph.
  auto matches = facade::substruct_matches_compiled(self, *query, facade::SubstructMatchParams{});
  if (!matches) return fail_with(matches.error());
  return match_result_list(*std::move(matches));
}

}  // namespace bodies

// The classes, then the exception classes, then the module functions.
int register_search_items(PyObject* module) {
  // One group name selects both the classes and the exception classes; it has to equal the name
  // under which the catalogue lists them.
  constexpr const char* k_group = "register_search_items";
  for (ClassCell* cell : group_classes(k_group)) {
    // The first failing step ends the registration with -1. What was added to the module before it
    // is not taken out here.
    if (add_class_step(module, *cell) < 0) return -1;
  }
  auto added = add_group_exception_classes(module, k_group);
  if (!added) {
    // This function reports by int, not by PyResult, so the held error must be handed back to the
    // interpreter before -1 is returned. Otherwise the import would fail with no exception set.
    std::move(added).error().restore();
    return -1;
  }
  // The array is local but holds only addresses. The records themselves live outside this
  // function, as they must, because Python function objects keep pointing at their PyMethodDef.
  PyMethodDef* functions[] = {&k_function_parse_smarts, &k_function_parse_smarts_with_params, &k_function_compile_query,
                              &k_function_write_smarts, &k_function_write_cx_smarts};
  for (PyMethodDef* record : functions) {
    if (add_module_function(module, record) < 0) return -1;
  }
  return 0;
}

}  // namespace quillmere::py
