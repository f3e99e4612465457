// Reactions from Python: the parameter classes, the Reaction class as a value (getters copy,
// with_/without_ methods return new reactions), the validation records, the module functions and
// the registration of the reaction group.
#include "runtime/py_args.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_enum.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/errors/excerpt.hpp"

namespace quillmere::py {
namespace {

namespace rx = quillmere::reaction;
using rx::ReactionRole;

// Used for both lookups in register_reaction_items, the classes and the exception classes, so they
// refer to one group.
constexpr std::string_view k_reaction_group = "register_reaction_items";

// Accepts only an rvalue, so a caller has to hand over a fresh reaction or write out the copy; a
// reaction owned by another object cannot be copied or emptied here by accident.
PyResult<PyRef> reaction_object(rx::Reaction&& reaction) {
  return create_class_object<cls::Reaction>(std::move(reaction));
}

// Python receives a clone, so changing the graph object it gets cannot reach into the reaction
// that holds the original. The clone argument is the same wherever this code copies a graph.
PyResult<PyRef> query_graph_object(const model::QueryGraph& graph) {
  return create_class_object<cls::QueryGraph>(graph.clone(false));
}

// Clones the graphs in template order, so position i in the list is template index i.
PyResult<PyRef> query_graph_list(const std::vector<model::QueryGraph>& graphs) {
  return list_attribute(graphs, [](const model::QueryGraph& g) { return query_graph_object(g); });
}

// An index of 0 is a present value and gives 0; only an empty optional gives None.
PyResult<PyRef> optional_u64(const std::optional<std::uint64_t>& v) { return v ? to_python(*v) : none(); }

// Copies of the graphs of QueryGraph objects (the extractor has checked their class).
std::vector<model::QueryGraph> graphs_of(const std::vector<PyRef>& objects) {
  std::vector<model::QueryGraph> out;
  // Sized once up front, so the graphs already cloned are not moved again while the vector grows.
  out.reserve(objects.size());
  for (const PyRef& o : objects) out.push_back(as_instance<cls::QueryGraph>(o.get())->value.clone(false));
  return out;
}

// Shared by the three single-template getters; unlike the list getters it clones one graph only.
PyResult<PyRef> template_by_index(const rx::Reaction& self, ReactionRole role, std::uint64_t index) {
  auto graph = self.template_at(role, index);
  // An index the reaction cannot resolve comes back as an error and is raised, before anything is
  // dereferenced.
  if (!graph) return fail_with(graph.error());
  // The first star opens the result, the second follows the pointer to the graph inside the
  // reaction.
  return query_graph_object(**graph);
}

// A copy with the template appended; a reactant template makes the copy uninitialised.
PyResult<PyRef> with_template(const rx::Reaction& self, ReactionRole role, const model::QueryGraph& graph) {
  // Cloned before the check, so the graph that is checked is the very one stored below and the
  // caller's object stays as it is.
  model::QueryGraph copy = graph.clone(false);
  // The current count is the index the new template will get: with two reactants present, it is
  // checked as reactant 2. This has to be read before the append.
  if (auto valid = rx::check_template(copy, role, self.templates(role).size()); !valid) {
    return fail_with(valid.error());
  }
  // The whole reaction is copied and only the copy changes, so other Python references to `self`
  // see no difference.
  rx::Reaction out = self;
  // Product and agent templates leave the flag as it was, so a reaction that was initialised
  // remains so after they are added.
  if (role == ReactionRole::Reactant) out.initialized = false;
  // The graph is moved in last; `copy` must not be used after this.
  out.templates(role).push_back(std::move(copy));
  return reaction_object(std::move(out));
}

// The note of a failed reaction read: the text given (its first bytes, as every message quotes an
// input) and, when one template failed, which one and its own text.
std::string reaction_failure_note(std::string_view text, const errors::ReactionParseError& error) {
  // This first part is written for any failure; the lambda below appends to it when a template is
  // to blame.
  std::string note = "while reading the reaction SMARTS '" + errors::excerpt(text) + "'";
  // Captures `note` by reference and extends it, so it can be called for either language without
  // returning text.
  auto name_template = [&](errors::ReactionRole role, std::uint64_t index, const std::string& part,
                           std::string_view language, const std::string& problem) {
    // The role's number is the position in the name table, so the table and the enumeration must
    // keep the same order.
    std::string role_name(errors::k_reaction_role_names[static_cast<std::size_t>(role)]);
    // Lowers the first letter for use inside a sentence: 'R' is 82, and 82 - 65 + 97 = 114, which
    // is 'r'. This holds only for a name that starts with an ASCII capital.
    role_name[0] = static_cast<char>(role_name[0] - 'A' + 'a');
    // With role name `reactant`, index 1 and text `C(`, this adds ": reactant template 1, 'C(', is
    // not valid SMARTS: " and then the reader's own message.
    note += ": " + role_name + " template " + std::to_string(index) + ", '" + part + "', is not valid " +
            std::string(language) + ": " + problem;
  };
  // At most one branch runs, as the error holds one alternative. Any other kind of failure matches
  // neither and leaves the note with the input text alone.
  if (const auto* smarts = error.get_if<errors::ReactionParseError::Smarts>())
    name_template(smarts->role, smarts->template_, smarts->text, "SMARTS", smarts->source->message());
  else if (const auto* smiles = error.get_if<errors::ReactionParseError::Smiles>())
    name_template(smiles->role, smiles->template_, smiles->text, "SMILES", smiles->source->message());
  return note;
}

// The one path for reading: the two static methods of Reaction and the two module functions all
// end here, so they share results, errors and notes.
PyResult<PyRef> read_reaction(std::string_view text, const rx::ReactionParseParams& params) {
  auto reaction = rx::parse_reaction_smarts(text, params);
  // The exception is built first and the note attached to it, which is why this does not use the
  // shorter fail_with as other failures do.
  if (!reaction) return fail(with_note(library_error(reaction.error()), reaction_failure_note(text, reaction.error())));
  return reaction_object(*std::move(reaction));
}

// The four writing methods meet here. `cx` and `fields` travel beside the parameters, so the
// method that was called can fix them without changing the parameter object.
PyResult<PyRef> write_reaction(const rx::Reaction& self, const rx::ReactionWriteParams& params, bool cx,
                               std::uint32_t fields) {
  auto text = rx::write_reaction_smirks(self, params, cx, fields);
  // A reaction that cannot be written raises its error; no partial text is returned.
  if (!text) return fail_with(text.error());
  return to_python(*text);
}

// Takes an rvalue for the same reason as reaction_object: validation moves in its fresh report,
// while the exception attribute passes a copy.
PyResult<PyRef> report_object(errors::ReactionValidationReport&& report) {
  return create_class_object<cls::ReactionValidationReport>(std::move(report));
}

// Errors found in the reaction are part of the returned report and do not raise; an exception
// means that the validation itself could not be completed.
PyResult<PyRef> validate_reaction(const rx::Reaction& self, const rx::ReactionValidationParams& params) {
  auto report = rx::validate(self, params);
  if (!report) return fail_with(report.error());
  return report_object(*std::move(report));
}

// Gives back a separate reaction; `self` is const and keeps its own flag.
PyResult<PyRef> initialize_reaction(const rx::Reaction& self, const rx::ReactionValidationParams& params) {
  auto reaction = rx::with_initialized(self, params);
  if (!reaction) return fail_with(reaction.error());
  return reaction_object(*std::move(reaction));
}

// The removal carries two things, the reduced reaction and the templates taken out, and both move
// into the object together.
PyResult<PyRef> removal_object(rx::ReactionTemplateRemoval&& removal) {
  return create_class_object<cls::ReactionTemplateRemoval>(std::move(removal));
}

// Shared by the warnings and errors getters. The issues are copied because the report is const and
// must keep its own.
PyResult<PyRef> issue_list(const std::vector<errors::ReactionValidationIssue>& issues) {
  return list_attribute(issues, [](const errors::ReactionValidationIssue& issue) {
    return create_class_object<cls::ReactionValidationIssue>(issue.copy());
  });
}

}  // namespace

// The report of an initialisation that found errors, as the exception's `report` attribute.
PyResult<void> reaction_report_attribute(PyObject* exception, const errors::ReactionInitializationError& e) {
  // Gives null when the error is of another kind, which then carries no report.
  const auto* invalid = e.get_if<errors::ReactionInitializationError::Invalid>();
  // Not a failure: the exception is raised all the same, only without the attribute.
  if (invalid == nullptr) return {};
  // The error is const and still belongs to the caller, so its report is copied into the
  // attribute.
  return set_error_attribute(exception, "report", report_object(invalid->report.copy()));
}

// Adds classes, then exception classes, then functions, and stops at the first step that fails.
// Keep this order, as it is the order in which the names are added to the module.
int register_reaction_items(PyObject* module) {
  // The classes follow the order of the group itself; there is no separate list of names here.
  for (ClassCell* cell : group_classes(k_reaction_group))
    if (add_class_step(module, *cell) < 0) return -1;
  auto added = add_group_exception_classes(module, k_reaction_group);
  if (!added) {
    // Sets the carried error as the current Python exception, without which a return of -1 would
    // report a failure with no cause.
    std::move(added).error().restore();
    return -1;
  }
  // The two function records are static, so their addresses remain valid for the function objects
  // made from them.
  for (PyMethodDef* fn : {&k_function_parse_smirks, &k_function_parse_smirks_with_params})
    if (add_module_function(module, fn) < 0) return -1;
  return 0;
}

namespace bodies {

// ---- Coordinate selections ---------------------------------------------------------------------

PyResult<PyRef> ReactionCoordinateSelection_auto() {
  // The automatic choice is the default-constructed value, so changing the struct's member
  // defaults would change what this returns.
  return create_class_object<cls::ReactionCoordinateSelection>(rx::ReactionCoordinateSelection{});
}

// The values are given by position, kind first and then id. The id is not checked, since no
// molecule is known yet.
PyResult<PyRef> ReactionCoordinateSelection_two_d(std::uint64_t id) {
  return create_class_object<cls::ReactionCoordinateSelection>(
      rx::ReactionCoordinateSelection{rx::ReactionCoordinateSelection::Kind::TwoD, id});
}

PyResult<PyRef> ReactionCoordinateSelection_three_d(std::uint64_t id) {
  return create_class_object<cls::ReactionCoordinateSelection>(
      rx::ReactionCoordinateSelection{rx::ReactionCoordinateSelection::Kind::ThreeD, id});
}

// An automatic selection has no id to show, so it gives None; `three_d(0)` gives 0.
PyResult<PyRef> ReactionCoordinateSelection_get_id(const rx::ReactionCoordinateSelection& self) {
  if (self.kind == rx::ReactionCoordinateSelection::Kind::Auto) return none();
  return to_python(self.id);
}

// The three `is_` getters test the same `kind`, so no two of them can be true at once.
PyResult<PyRef> ReactionCoordinateSelection_get_is_auto(const rx::ReactionCoordinateSelection& self) {
  return to_python(self.kind == rx::ReactionCoordinateSelection::Kind::Auto);
}

PyResult<PyRef> ReactionCoordinateSelection_get_is_2d(const rx::ReactionCoordinateSelection& self) {
  return to_python(self.kind == rx::ReactionCoordinateSelection::Kind::TwoD);
}

PyResult<PyRef> ReactionCoordinateSelection_get_is_3d(const rx::ReactionCoordinateSelection& self) {
  return to_python(self.kind == rx::ReactionCoordinateSelection::Kind::ThreeD);
}

// ---- Parameter classes -------------------------------------------------------------------------

PyResult<rx::ReactionParseParams> ReactionParseParams_tp_new(bool use_smiles, bool sanitize,
                                                             std::optional<StringMap> replacements, bool allow_cxsmiles,
                                                             bool strict_cxsmiles) {
  // Starts from the struct's defaults, which then stand for whatever the caller leaves out as
  // None.
  rx::ReactionParseParams params;
  params.use_smiles = use_smiles;
  params.sanitize = sanitize;
  // None and an empty mapping have the same effect: nothing is added to the replacements.
  if (replacements) {
    // The values are moved, as the extracted mapping belongs to this call; the keys are copied.
    for (auto& [key, value] : *replacements) params.replacements.emplace(key, std::move(value));
  }
  params.allow_cxsmiles = allow_cxsmiles;
  params.strict_cxsmiles = strict_cxsmiles;
  return params;
}

// A new dict on every read, in byte-wise key order.
PyResult<PyRef> ReactionParseParams_get_replacements(const rx::ReactionParseParams& self) {
  // PyDict_New returns a new reference, and `steal` takes it over without adding another, so the
  // dict is released on the early returns below.
  PyRef dict = PyRef::steal(PyDict_New());
  // A null dict means that Python has already set an exception, which is fetched and passed on.
  if (!dict) return fail(PyError::fetch());
  for (const auto& [key, value] : self.replacements) {
    // On failure this returns at once with the error, and the half-filled dict is dropped.
    QM_PY_TRY(PyRef k, to_python(key));
    QM_PY_TRY(PyRef v, to_python(value));
    // PyDict_SetItem takes its own references to key and value, so `k` and `v` can release theirs
    // at the end of the pass.
    if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

PyResult<rx::ReactionValidationParams> ReactionValidationParams_tp_new(bool silent) {
  return rx::ReactionValidationParams{silent};
}

// No range check: the removal judges any threshold, NaN included.
PyResult<rx::ReactionTemplateRemovalParams> ReactionTemplateRemovalParams_tp_new(double threshold_unmapped_atoms,
                                                                                 bool move_to_agent_templates) {
  // Filled by position, so the order must match the members of the struct: threshold first, then
  // the flag.
  return rx::ReactionTemplateRemovalParams{threshold_unmapped_atoms, move_to_agent_templates};
}

PyResult<rx::ReactionWriteParams> ReactionWriteParams_tp_new(bool canonical, bool do_isomeric_smiles,
                                                             std::optional<std::uint64_t> rooted_at_atom,
                                                             bool include_dative_bonds, bool include_cx,
                                                             std::optional<ClassArg<cls::CxSmilesFields>> cx_fields,
                                                             std::optional<std::vector<PyRef>> coordinate_selections) {
  // The two optional arguments handled by `if` below keep the defaults set here when they are
  // None.
  rx::ReactionWriteParams params;
  params.canonical = canonical;
  params.do_isomeric_smiles = do_isomeric_smiles;
  // Copied as an optional: None stays empty, and atom 0 remains distinct from it.
  params.rooted_at_atom = rooted_at_atom;
  params.include_dative_bonds = include_dative_bonds;
  params.include_cx = include_cx;
  // The first star opens the optional and the second reads the bit set out of the Python object.
  if (cx_fields) params.cx_fields = **cx_fields;
  if (coordinate_selections) {
    for (const PyRef& o : *coordinate_selections) {
      // Copies the selection's value, so the parameters hold no reference to the Python object.
      // The cast relies on the class check done when the list was extracted.
      params.coordinate_selections.push_back(as_instance<cls::ReactionCoordinateSelection>(o.get())->value);
    }
  }
  return params;
}

// The bit set is a plain 32-bit number in C++; wrapping a copy of it gives Python the flag class
// with its operators.
PyResult<PyRef> ReactionWriteParams_get_cx_fields(const rx::ReactionWriteParams& self) {
  return create_class_object<cls::CxSmilesFields>(std::uint32_t{self.cx_fields});
}

// Returns a list of copies, so appending to it does not change the parameters.
PyResult<PyRef> ReactionWriteParams_get_coordinate_selections(const rx::ReactionWriteParams& self) {
  return list_attribute(self.coordinate_selections, [](const rx::ReactionCoordinateSelection& s) {
    return create_class_object<cls::ReactionCoordinateSelection>(rx::ReactionCoordinateSelection(s));
  });
}

// ---- Reaction ----------------------------------------------------------------------------------

PyResult<rx::Reaction> Reaction_tp_new() { return rx::Reaction{}; }

// Empty braces mean the default parse parameters, the same ones parse_smirks uses.
PyResult<PyRef> Reaction_from_smirks(std::string_view text) { return read_reaction(text, {}); }

PyResult<PyRef> Reaction_from_smirks_with_params(std::string_view text, ClassArg<cls::ReactionParseParams> params) {
  return read_reaction(text, *params);
}

// Here and in make_reaction the order is reactants, products, agents. The three lists have one
// type, so the compiler would not notice a swap.
PyResult<PyRef> Reaction_from_templates(std::vector<PyRef> reactants, std::vector<PyRef> products,
                                        std::vector<PyRef> agents) {
  auto reaction = rx::make_reaction(graphs_of(reactants), graphs_of(products), graphs_of(agents));
  // The assembled reaction can be refused; the clones made for it are then discarded and the
  // caller's graphs are unaffected.
  if (!reaction) return fail_with(reaction.error());
  return reaction_object(*std::move(reaction));
}

PyResult<PyRef> Reaction_num_reactant_templates(const rx::Reaction& self) {
  // The braces fix the type at 64 unsigned bits whatever size_t is on the platform, so one
  // conversion is chosen everywhere.
  return to_python(std::uint64_t{self.reactant_templates.size()});
}
PyResult<PyRef> Reaction_num_product_templates(const rx::Reaction& self) {
  return to_python(std::uint64_t{self.product_templates.size()});
}
PyResult<PyRef> Reaction_num_agent_templates(const rx::Reaction& self) {
  return to_python(std::uint64_t{self.agent_templates.size()});
}

// Clones the whole list on each call. To read a single template, reactant_template(index) does
// less work.
PyResult<PyRef> Reaction_reactant_templates(const rx::Reaction& self) {
  return query_graph_list(self.reactant_templates);
}
PyResult<PyRef> Reaction_product_templates(const rx::Reaction& self) {
  return query_graph_list(self.product_templates);
}
PyResult<PyRef> Reaction_agent_templates(const rx::Reaction& self) { return query_graph_list(self.agent_templates); }

// The index is unsigned and counts from 0 within its role, so product 0 and reactant 0 are
// different templates.
PyResult<PyRef> Reaction_reactant_template(const rx::Reaction& self, std::uint64_t index) {
  return template_by_index(self, ReactionRole::Reactant, index);
}
PyResult<PyRef> Reaction_product_template(const rx::Reaction& self, std::uint64_t index) {
  return template_by_index(self, ReactionRole::Product, index);
}
PyResult<PyRef> Reaction_agent_template(const rx::Reaction& self, std::uint64_t index) {
  return template_by_index(self, ReactionRole::Agent, index);
}

// The returned reaction is uninitialised even when this one was ready, so with_initialized has to
// be called on it again.
PyResult<PyRef> Reaction_with_reactant_template(const rx::Reaction& self, ClassArg<cls::QueryGraph> template_) {
  return with_template(self, ReactionRole::Reactant, *template_);
}
PyResult<PyRef> Reaction_with_product_template(const rx::Reaction& self, ClassArg<cls::QueryGraph> template_) {
  return with_template(self, ReactionRole::Product, *template_);
}
PyResult<PyRef> Reaction_with_agent_template(const rx::Reaction& self, ClassArg<cls::QueryGraph> template_) {
  return with_template(self, ReactionRole::Agent, *template_);
}

// Reports the stored flag only and validates nothing.
PyResult<PyRef> Reaction_is_initialized(const rx::Reaction& self) { return to_python(self.initialized); }
PyResult<PyRef> Reaction_implicit_properties(const rx::Reaction& self) { return to_python(self.implicit_properties); }

// The copy carries over the templates, match parameters and initialised flag; one member differs.
PyResult<PyRef> Reaction_with_implicit_properties(const rx::Reaction& self, bool enabled) {
  rx::Reaction out = self;
  out.implicit_properties = enabled;
  return reaction_object(std::move(out));
}

// Wraps a copy, so changing the returned object has no effect here; with_match_params is the way
// to put new settings in place.
PyResult<PyRef> Reaction_match_params(const rx::Reaction& self) {
  return create_class_object<cls::SubstructMatchParams>(facade::SubstructMatchParams(self.match_params));
}

// Only the match settings are replaced, and the initialised flag is carried over as it stands.
PyResult<PyRef> Reaction_with_match_params(const rx::Reaction& self, ClassArg<cls::SubstructMatchParams> params) {
  rx::Reaction out = self;
  out.match_params = *params;
  return reaction_object(std::move(out));
}

// Asks for text without the CX part; the full field set is passed because the shared writer
// expects a value.
PyResult<PyRef> Reaction_to_smirks(const rx::Reaction& self) {
  return write_reaction(self, {}, false, facade::cx_fields::k_all);
}
// `cx` is set by the method called, while the field set comes from the parameters, which also go
// to the writer as a whole.
PyResult<PyRef> Reaction_to_smirks_with_params(const rx::Reaction& self, ClassArg<cls::ReactionWriteParams> params) {
  return write_reaction(self, *params, false, params->cx_fields);
}
// With default parameters and the full field set, so narrowing the fields needs the form with
// parameters.
PyResult<PyRef> Reaction_to_cx_smirks(const rx::Reaction& self) {
  return write_reaction(self, {}, true, facade::cx_fields::k_all);
}
PyResult<PyRef> Reaction_to_cx_smirks_with_params(const rx::Reaction& self, ClassArg<cls::ReactionWriteParams> params) {
  return write_reaction(self, *params, true, params->cx_fields);
}

// Default parameters again; see validate_reaction for what raises and what is only reported.
PyResult<PyRef> Reaction_validate(const rx::Reaction& self) { return validate_reaction(self, {}); }
PyResult<PyRef> Reaction_validate_with_params(const rx::Reaction& self,
                                              ClassArg<cls::ReactionValidationParams> params) {
  return validate_reaction(self, *params);
}

// A reaction with errors raises here, unlike in `validate`, and the exception can carry the report
// of what was found.
PyResult<PyRef> Reaction_with_initialized(const rx::Reaction& self) { return initialize_reaction(self, {}); }
PyResult<PyRef> Reaction_with_initialized_with_params(const rx::Reaction& self,
                                                      ClassArg<cls::ReactionValidationParams> params) {
  return initialize_reaction(self, *params);
}

// The removal functions return plain values, not results, so there is no error to pass on in this
// group.
PyResult<PyRef> Reaction_without_agents(const rx::Reaction& self) { return removal_object(rx::without_agents(self)); }

// The threshold and the choice of moving templates to the agents come from the struct's defaults.
PyResult<PyRef> Reaction_without_unmapped_reactants(const rx::Reaction& self) {
  return removal_object(rx::without_unmapped_reactants(self, {}));
}
PyResult<PyRef> Reaction_without_unmapped_reactants_with_params(const rx::Reaction& self,
                                                                ClassArg<cls::ReactionTemplateRemovalParams> params) {
  return removal_object(rx::without_unmapped_reactants(self, *params));
}
PyResult<PyRef> Reaction_without_unmapped_products(const rx::Reaction& self) {
  return removal_object(rx::without_unmapped_products(self, {}));
}
// Same parameter class as for reactants; the function called decides which role is filtered.
PyResult<PyRef> Reaction_without_unmapped_products_with_params(const rx::Reaction& self,
                                                               ClassArg<cls::ReactionTemplateRemovalParams> params) {
  return removal_object(rx::without_unmapped_products(self, *params));
}

// ---- running reactions -------------------------------------------------------------------------

PyResult<rx::ReactionSingleRunParams> ReactionSingleRunParams_tp_new(
    std::optional<ClassArg<cls::ReactionCoordinateSelection>> coordinate_selection) {
  rx::ReactionSingleRunParams params;
  // None keeps the default selection of the struct; otherwise the value is copied out of the
  // Python object.
  if (coordinate_selection) params.coordinate_selection = **coordinate_selection;
  return params;
}

PyResult<PyRef> ReactionSingleRunParams_get_coordinate_selection(const rx::ReactionSingleRunParams& self) {
  return create_class_object<cls::ReactionCoordinateSelection>(
      rx::ReactionCoordinateSelection(self.coordinate_selection));
}

PyResult<rx::ReactionRunParams> ReactionRunParams_tp_new(std::uint32_t max_products,
                                                         std::optional<std::vector<PyRef>> coordinate_selections) {
  rx::ReactionRunParams params;
  params.max_products = max_products;
  // None and an empty list both add no selection, so they give the same parameters.
  if (coordinate_selections) {
    for (const PyRef& o : *coordinate_selections) {
      params.coordinate_selections.push_back(as_instance<cls::ReactionCoordinateSelection>(o.get())->value);
    }
  }
  return params;
}

PyResult<PyRef> ReactionRunParams_get_coordinate_selections(const rx::ReactionRunParams& self) {
  return list_attribute(self.coordinate_selections, [](const rx::ReactionCoordinateSelection& s) {
    return create_class_object<cls::ReactionCoordinateSelection>(rx::ReactionCoordinateSelection(s));
  });
}

namespace {

// Handles of the listed molecules (the extractor has checked their class).
std::vector<facade::Molecule> reactant_molecules(const std::vector<PyRef>& objects) {
  // Holds handles of its own, so the facade can take a plain vector and the Python molecules stay
  // untouched.
  std::vector<facade::Molecule> out;
  out.reserve(objects.size());
  for (const PyRef& o : objects) out.push_back(as_instance<cls::Molecule>(o.get())->value.clone_handle());
  return out;
}

// The outer list has one entry per product set and the inner lists have the molecules of that set:
// two sets of one molecule give [[a], [b]].
PyResult<PyRef> product_sets_object(Result<facade::ReactionProductSets, errors::OperationError> sets) {
  if (!sets) return fail_with(sets.error());
  return list_attribute(*sets, [](const std::vector<facade::Molecule>& set) {
    // The handles are cloned because `sets` is read through const references and still owns its
    // molecules.
    return list_attribute(
        set, [](const facade::Molecule& m) { return create_class_object<cls::Molecule>(m.clone_handle()); });
  });
}

}  // namespace

// `self` is not const here, unlike in the getters: the run works on this reaction and not on a
// copy, so the binding needs it for writing.
PyResult<PyRef> Reaction_run(rx::Reaction& self, std::vector<PyRef> reactants,
                             ClassArg<cls::ReactionRunParams> params) {
  // Kept in a named local so that the molecules outlive the call that reads them.
  const std::vector<facade::Molecule> molecules = reactant_molecules(reactants);
  return product_sets_object(facade::run_reaction_on(self, molecules, *params));
}

// Runs one molecule as the reactant of the template with the given index. The index is passed on
// untested, and an error from the facade is raised by product_sets_object.
PyResult<PyRef> Molecule_reaction_products(const facade::Molecule& self, ClassMutArg<cls::Reaction> reaction,
                                           std::uint64_t reactant_template) {
  return product_sets_object(facade::reaction_products_with_params(self, *reaction, reactant_template, {}));
}

PyResult<PyRef> Molecule_reaction_products_with_params(const facade::Molecule& self,
                                                       ClassMutArg<cls::Reaction> reaction,
                                                       std::uint64_t reactant_template,
                                                       ClassArg<cls::ReactionSingleRunParams> params) {
  return product_sets_object(facade::reaction_products_with_params(self, *reaction, reactant_template, *params));
}

PyResult<rx::ReactionApplyParams> ReactionApplyParams_tp_new(bool remove_unmatched_atoms) {
  return rx::ReactionApplyParams{.remove_unmatched_atoms = remove_unmatched_atoms};
}

PyResult<PyRef> ReactionApplyResult_get_molecule(const facade::ReactionApplyResult& self) {
  // The result keeps its molecule and hands out another handle, so this can be read repeatedly.
  return create_class_object<cls::Molecule>(self.molecule.clone_handle());
}

// Leaves `self` unchanged and returns a result object, in contrast to the forms whose names end in
// an underscore.
PyResult<PyRef> Molecule_apply_reaction_with_params(const facade::Molecule& self, ClassMutArg<cls::Reaction> reaction,
                                                    ClassArg<cls::ReactionApplyParams> params) {
  auto result = facade::apply_reaction_with_params(self, *reaction, *params);
  if (!result) return fail_with(result.error());
  return create_class_object<cls::ReactionApplyResult>(*std::move(result));
}

// Differs from the form above only in the default parameters; change the two together.
PyResult<PyRef> Molecule_apply_reaction(const facade::Molecule& self, ClassMutArg<cls::Reaction> reaction) {
  auto result = facade::apply_reaction_with_params(self, *reaction, {});
  if (!result) return fail_with(result.error());
  return create_class_object<cls::ReactionApplyResult>(*std::move(result));
}

// Changes `self` in place. Python gets the value the facade reports, not a molecule, so the
// outcome has to be read from the original object.
PyResult<PyRef> Molecule_apply_reaction_with_params_(facade::Molecule& self, ClassMutArg<cls::Reaction> reaction,
                                                     ClassArg<cls::ReactionApplyParams> params) {
  auto changed = facade::apply_reaction_with_params_(self, *reaction, *params);
  if (!changed) return fail_with(changed.error());
  return to_python(*changed);
}

// The in-place form with default parameters; it gives the same kind of return value as the form
// with parameters.
PyResult<PyRef> Molecule_apply_reaction_(facade::Molecule& self, ClassMutArg<cls::Reaction> reaction) {
  auto changed = facade::apply_reaction_with_params_(self, *reaction, {});
  if (!changed) return fail_with(changed.error());
  return to_python(*changed);
}

PyResult<PyRef> Molecule_reaction_products_from_inputs(const facade::Molecule& self,
                                                       ClassMutArg<cls::Reaction> reaction,
                                                       std::vector<PyRef> reactants,
                                                       ClassArg<cls::ReactionRunParams> params) {
  // These are the listed molecules only; `self` goes to the facade as a separate argument and is
  // not added to them.
  const std::vector<facade::Molecule> molecules = reactant_molecules(reactants);
  return product_sets_object(facade::reaction_products_from_inputs(self, *reaction, molecules, *params));
}

// ---- Result records ----------------------------------------------------------------------------

PyResult<PyRef> ReactionTemplateRemoval_get_reaction(const rx::ReactionTemplateRemoval& self) {
  // Copies the reaction, as reaction_object takes only a temporary and the removal must keep its
  // own.
  return reaction_object(rx::Reaction(self.reaction));
}

PyResult<PyRef> ReactionTemplateRemoval_get_removed_templates(const rx::ReactionTemplateRemoval& self) {
  return query_graph_list(self.removed_templates);
}

PyResult<PyRef> ReactionValidationReport_get_warnings(const errors::ReactionValidationReport& self) {
  return issue_list(self.warnings);
}
PyResult<PyRef> ReactionValidationReport_get_errors(const errors::ReactionValidationReport& self) {
  return issue_list(self.errors);
}
// Warnings do not count: three warnings and no errors still give True.
PyResult<PyRef> ReactionValidationReport_get_is_valid(const errors::ReactionValidationReport& self) {
  return to_python(self.errors.empty());
}
PyResult<PyRef> ReactionValidationReport_get_num_warnings(const errors::ReactionValidationReport& self) {
  return to_python(std::uint64_t{self.warnings.size()});
}
PyResult<PyRef> ReactionValidationReport_get_num_errors(const errors::ReactionValidationReport& self) {
  return to_python(std::uint64_t{self.errors.size()});
}

PyResult<PyRef> ReactionValidationIssue_get_kind(const errors::ReactionValidationIssue& self) {
  return enum_member<cls::ReactionValidationIssueKind>(self.kind_);
}
PyResult<PyRef> ReactionValidationIssue_get_severity(const errors::ReactionValidationIssue& self) {
  return enum_member<cls::ReactionValidationSeverity>(self.severity);
}
// None when the issue is not tied to one role.
PyResult<PyRef> ReactionValidationIssue_get_role(const errors::ReactionValidationIssue& self) {
  if (!self.role) return none();
  return enum_member<cls::ReactionRole>(*self.role);
}
PyResult<PyRef> ReactionValidationIssue_get_template(const errors::ReactionValidationIssue& self) {
  // Template 0 gives 0, so callers should test for None and not for a false value.
  return optional_u64(self.template_);
}
PyResult<PyRef> ReactionValidationIssue_get_atom(const errors::ReactionValidationIssue& self) {
  if (!self.atom) return none();
  // `index` turns the typed atom id into the plain number Python receives.
  return to_python(index(*self.atom));
}
PyResult<PyRef> ReactionValidationIssue_get_map(const errors::ReactionValidationIssue& self) {
  // Tests presence, not the value, so a stored map number is shown even when it is 0.
  if (!self.map) return none();
  return to_python(*self.map);
}
PyResult<PyRef> ReactionValidationIssue_get_maps(const errors::ReactionValidationIssue& self) {
  return list_attribute(self.maps, [](std::int32_t m) { return to_python(m); });
}
PyResult<PyRef> ReactionValidationIssue_get_detail(const errors::ReactionValidationIssue& self) {
  return to_python(self.detail);
}

// ---- Module functions --------------------------------------------------------------------------

PyResult<PyRef> parse_smirks(std::string_view text) { return read_reaction(text, {}); }

// Takes the same path as Reaction.from_smirks_with_params, so either name gives the same reaction
// or the same error.
PyResult<PyRef> parse_smirks_with_params(std::string_view text, ClassArg<cls::ReactionParseParams> params) {
  return read_reaction(text, *params);
}

}  // namespace bodies
}  // namespace quillmere::py
