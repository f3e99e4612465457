// Biomolecular structures in Python: the BioStructure class (table views, counts, lookups,
// validation, the parts round trip, the protein view), its parts, coordinate block and crystal
// view, the atom-name and alternate-location argument classes, and the registration of the group.
#include <cstring>
#include <string>

#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"

#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/facade/structures/structure_lookup.hpp"

namespace quillmere::py {

namespace {

// Key under which the classes and exception parts of this group are looked up. It has to match the
// group name in the generated catalogue.
constexpr const char* k_bio_group = "register_bio_items";

// Every row of one table as a list of handles on the same value.
template <class C>
PyResult<PyRef> bio_row_list(const BioValue& s, std::size_t count) {
  std::vector<PyRef> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Each handle shares ownership of the structure, so a row stays usable after the list and the
    // BioStructure object are gone. The tables themselves are not copied.
    QM_PY_TRY(PyRef row, create_class_object<C>(BioRowHandle{s, i}));
    items.push_back(std::move(row));
  }
  return list_of(std::move(items));
}

PyResult<PyRef> atom_pair(const BioValue& s, std::uint64_t atom) {
  QM_PY_TRY(PyRef id, to_python(atom));
  QM_PY_TRY(PyRef row, create_class_object<cls::BioAtomRow>(BioRowHandle{s, atom}));
  // PyTuple_Pack takes its own references, so `id` and `row` still release theirs at the end of
  // the function. This differs from list_of, where the references are given away.
  PyRef pair = PyRef::steal(PyTuple_Pack(2, id.get(), row.get()));
  if (!pair) return fail(PyError::fetch());
  return pair;
}

// Builds the same (id, row) form as atom_pair, with the id equal to the row's index in the entity
// table.
PyResult<PyRef> entity_pair(const BioValue& s, std::uint64_t entity) {
  QM_PY_TRY(PyRef id, to_python(entity));
  QM_PY_TRY(PyRef row, create_class_object<cls::BioEntityRow>(BioRowHandle{s, entity}));
  PyRef pair = PyRef::steal(PyTuple_Pack(2, id.get(), row.get()));
  if (!pair) return fail(PyError::fetch());
  return pair;
}

// The atom span of a residue when the residue exists and the span lies within the atom table.
std::optional<facade::BioRowSpan> checked_atom_span(const facade::BioStructure& s, std::uint32_t residue) {
  // The residue number comes from Python, so it must be checked before it is used as an index.
  if (residue >= s.residues().size()) return std::nullopt;
  facade::BioRowSpan span = s.residues()[residue].atom_span;
  // The end is exclusive, so it may equal the table size: with 100 atoms an end of 100 is accepted
  // and 101 is not. The loops of the callers rely on this and index without further checks.
  if (span.end() > s.atoms().size()) return std::nullopt;
  return span;
}

// Names compare as stored, except that PDB input compares the trimmed texts it also shows: the
// atom stored as " CA " is found by the name CA that its `name` accessor reads.
bool same_atom_name(const facade::BioStructure& s, const facade::AtomName& stored, const facade::AtomName& wanted) {
  // Both sides are trimmed, so " CA " and "CA" match in either direction. For other formats the
  // padding counts and the two stay different names.
  if (s.input_format() == facade::BioCoordinateFormat::Pdb)
    return facade::trim_identifier_text(stored.raw()) == facade::trim_identifier_text(wanted.raw());
  return stored == wanted;
}

PyResult<PyRef> new_structure_object(facade::BioStructure s) {
  return create_class_object<cls::BioStructure>(std::make_shared<const facade::BioStructure>(std::move(s)));
}

}  // namespace

// Lets the selection file make BioStructure objects from a value that is already shared, without
// copying the structure.
PyResult<PyRef> make_bio_structure_object(BioValue value) {
  return create_class_object<cls::BioStructure>(std::move(value));
}

namespace bodies {

// ---- argument classes ------------------------------------------------------------------------

PyResult<PyRef> AtomName_from_ascii(PyObject* bytes) {
  // This check must come first, because the PyBytes macros below do not test the type of their
  // argument.
  if (!PyBytes_Check(bytes))
    return fail(PyError::type_error("'" + type_name_of(bytes) + "' object is not an instance of 'bytes'"));
  // The view borrows the buffer of the bytes object, which the caller keeps alive during the call.
  // The explicit size means that a zero byte does not cut the text short.
  std::string_view data(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
  auto name = facade::AtomName::from_ascii(data);
  // Bytes that cannot form an atom name give None, while an argument of the wrong type raises
  // TypeError above.
  if (!name) return none();
  return create_class_object<cls::AtomName>(facade::AtomName(*name));
}
PyResult<PyRef> AtomName_as_str(const facade::AtomName& self) { return to_python(self.raw()); }
PyResult<PyRef> AtomName_as_bytes(const facade::AtomName& self) {
  // Gives the stored characters with their padding, unlike the `name` of an atom row, which is
  // trimmed.
  PyRef b = PyRef::steal(PyBytes_FromStringAndSize(self.raw().data(), static_cast<Py_ssize_t>(self.len)));
  if (!b) return fail(PyError::fetch());
  return b;
}

PyResult<AltLocLabelValue> AltLocLabel_tp_new(std::uint8_t value) { return AltLocLabelValue{value}; }
PyResult<PyRef> AltLocLabel_value(const AltLocLabelValue& self) { return to_python(self.value); }

// Exact(label) asks for that label, and Exact(None) asks for an atom without one. The second needs
// its own tag because a label is a plain byte with no spare value to mean "none".
PyResult<PyRef> AltLocRequest_Exact(std::optional<ClassArg<cls::AltLocLabel>> altloc) {
  AltLocRequestValue v;
  if (altloc) {
    v.tag = AltLocRequestValue::Tag::Exact;
    v.label = (*altloc)->value;
  } else {
    v.tag = AltLocRequestValue::Tag::ExactNone;
  }
  return create_class_object<cls::AltLocRequest>(std::move(v));
}
PyResult<PyRef> AltLocRequest_attr_Any() {
  // The label 0 is a filler: find_atom accepts an Any request by its tag and does not look at the
  // label.
  return create_class_object<cls::AltLocRequest>(AltLocRequestValue{AltLocRequestValue::Tag::Any, 0});
}

// ---- coordinate block and crystal view -------------------------------------------------------

PyResult<PyRef> BioCoordinateBlock_get_positions(const BioValue& self) {
  // Positions are copied into separate vectors before conversion, so changing the Python result
  // does not touch the shared structure. Use atom_position to read a single atom without copying
  // the block.
  const auto& positions = self->coordinates().positions;
  std::vector<std::vector<double>> out;
  out.reserve(positions.size());
  for (const auto& p : positions) out.push_back({p[0], p[1], p[2]});
  return to_python(out);
}
PyResult<Py_ssize_t> BioCoordinateBlock_tp_len(const BioValue& self) {
  return static_cast<Py_ssize_t>(self->coordinates().positions.size());
}

PyResult<PyRef> BioCrystalInfo_space_group_number(const BioValue& self) {
  // This must precede the dereference on the next line. None therefore covers two cases: no
  // crystal data, and crystal data for which no space group is found.
  if (!self->crystal()) return none();
  auto sg = facade::find_space_group(*self->crystal());
  if (!sg) return none();
  return to_python(sg->number);
}

// ---- parts -------------------------------------------------------------------------------------

PyResult<PyRef> BioStructureParts_get_input_format(const facade::BioStructureParts& self) {
  // Returns a member of the enumeration that this file registers, found by its number.
  // BioStructure.input_format returns the format's name as text instead.
  return lookup_module_enum_member("BioCoordinateFormat", static_cast<std::int64_t>(self.input_format));
}
PyResult<std::string> BioStructureParts_tp_repr(const facade::BioStructureParts& self) {
  return "BioStructureParts(" + facade::debug_form(self) + ")";
}

PyResult<PyRef> BioStructure_into_parts(const BioValue& self) {
  return create_class_object<cls::BioStructureParts>(self->to_parts());
}
// Runs the checks on the parts without building a structure. Success returns None, and a failure
// is raised as an exception.
PyResult<PyRef> BioStructure_validate_parts(ClassArg<cls::BioStructureParts> parts) {
  auto ok = facade::validate_structure_parts(*parts);
  if (!ok) return fail_with(ok.error());
  return none();
}
PyResult<PyRef> BioStructure_from_parts(ClassArg<cls::BioStructureParts> parts) {
  // The parts are copied because the builder takes over its argument, while the Python object must
  // keep its own. The same parts can thus be passed again after a success or a failure.
  auto built = facade::BioStructure::from_parts(facade::BioStructureParts(*parts));
  if (!built) return fail_with(built.error());
  return new_structure_object(*std::move(built));
}

// ---- table views and counts ---------------------------------------------------------------

PyResult<PyRef> BioStructure_models(const BioValue& self) {
  return bio_row_list<cls::BioModelRow>(self, self->models().size());
}
PyResult<PyRef> BioStructure_chains(const BioValue& self) {
  return bio_row_list<cls::BioChainRow>(self, self->chains().size());
}
PyResult<PyRef> BioStructure_residues(const BioValue& self) {
  return bio_row_list<cls::BioResidueRow>(self, self->residues().size());
}
PyResult<PyRef> BioStructure_atoms(const BioValue& self) {
  return bio_row_list<cls::BioAtomRow>(self, self->atoms().size());
}
PyResult<PyRef> BioStructure_entities(const BioValue& self) {
  return bio_row_list<cls::BioEntityRow>(self, self->entities().size());
}
PyResult<PyRef> BioStructure_coordinates(const BioValue& self) {
  // The block shares the whole structure value and copies no coordinates. If the structure is
  // later edited in place, a block taken before still shows the old positions.
  return create_class_object<cls::BioCoordinateBlock>(BioValue(self));
}
PyResult<PyRef> BioStructure_name(const BioValue& self) { return to_python(self->source_state().name); }
PyResult<PyRef> BioStructure_input_format(const BioValue& self) {
  return to_python(facade::name(self->input_format()));
}
PyResult<PyRef> BioStructure_num_models(const BioValue& self) { return to_python(self->models().size()); }
PyResult<PyRef> BioStructure_num_chains(const BioValue& self) { return to_python(self->chains().size()); }
PyResult<PyRef> BioStructure_num_residues(const BioValue& self) { return to_python(self->residues().size()); }
PyResult<PyRef> BioStructure_num_atoms(const BioValue& self) { return to_python(self->atoms().size()); }
PyResult<PyRef> BioStructure_num_entities(const BioValue& self) { return to_python(self->entities().size()); }
PyResult<PyRef> BioStructure_has_origx(const BioValue& self) { return to_python(self->source_state().has_origx); }
PyResult<PyRef> BioStructure_ncs_oper_identity_id(const BioValue& self) {
  // Computed from the source state on request, where the neighbouring accessors read a stored
  // value.
  return to_python(facade::ncs_oper_identity_id(self->source_state()));
}
PyResult<PyRef> BioStructure_resolution(const BioValue& self) { return to_python(self->source_state().resolution); }
PyResult<PyRef> BioStructure_ter_status(const BioValue& self) { return to_python(self->source_state().ter_status); }

// ---- lookups ---------------------------------------------------------------------------------

PyResult<PyRef> BioStructure_residue_atoms(const BioValue& self, std::uint32_t residue) {
  auto span = checked_atom_span(*self, residue);
  // None means an unknown residue or a span outside the atom table. A residue that exists but has
  // no atoms gives an empty list, so callers can tell the two apart.
  if (!span) return none();
  std::vector<PyRef> items;
  for (std::uint64_t a = span->start; a < span->end(); ++a) {
    QM_PY_TRY(PyRef row, create_class_object<cls::BioAtomRow>(BioRowHandle{self, a}));
    items.push_back(std::move(row));
  }
  return list_of(std::move(items));
}

PyResult<PyRef> BioStructure_find_entity(const BioValue& self, std::string_view source_id) {
  const auto& entities = self->entities();
  // Scans in table order with an exact comparison, so when two entities have the same source id
  // the one with the lower index is returned.
  for (std::size_t e = 0; e < entities.size(); ++e)
    if (entities[e].source.source_entity_id == source_id) return entity_pair(self, e);
  return none();
}

PyResult<PyRef> BioStructure_find_entity_of_subchain(const BioValue& self, std::string_view subchain) {
  // The lookup gives an index into the entity table, which entity_pair turns into the id and the
  // row.
  auto e = facade::find_entity_of_subchain(self->entities(), subchain);
  if (!e) return none();
  return entity_pair(self, *e);
}

PyResult<PyRef> BioStructure_find_atom(const BioValue& self, std::uint32_t residue_id, ClassArg<cls::AtomName> name,
                                       ClassArg<cls::AltLocRequest> request,
                                       std::optional<ClassArg<cls::Element>> element) {
  // A residue that is out of range is treated like a name that is not found: both return None.
  // atom_by_altloc raises an error for each instead.
  auto span = checked_atom_span(*self, residue_id);
  if (!span) return none();
  const AltLocRequestValue& req = *request;
  for (std::uint64_t a = span->start; a < span->end(); ++a) {
    const facade::BioAtomRow& atom = self->atoms()[a];
    if (!same_atom_name(*self, atom.name, *name)) continue;
    // An atom without a label satisfies any request, even Exact. With atoms CA/A and CA/B,
    // Exact(B) gives the second, Any gives the first, and Exact(None) gives neither because both
    // carry a label.
    bool alt_ok = req.tag == AltLocRequestValue::Tag::Any || !atom.altloc ||
                  (req.tag == AltLocRequestValue::Tag::Exact && *atom.altloc == req.label);
    if (!alt_ok) continue;
    // The element is an extra filter, skipped when it is not given. It can separate atoms with the
    // same name, such as CA for a carbon and CA for calcium. The two stars unwrap first the
    // optional and then the class argument.
    if (element && atom.element != **element) continue;
    // Returns at the first atom that passes all three tests, so table order decides between
    // several candidates.
    return atom_pair(self, a);
  }
  return none();
}

// The strict counterpart of find_atom: failures raise, and the label must agree exactly. If the
// residue's only CA has no label, find_atom with Exact(A) returns it, while this method with A
// raises AtomNotFound.
PyResult<PyRef> BioStructure_atom_by_altloc(const BioValue& self, std::uint32_t residue_id,
                                            ClassArg<cls::AtomName> name,
                                            std::optional<ClassArg<cls::AltLocLabel>> altloc) {
  using E = errors::BioStructureError;
  const auto& residues = self->residues();
  // Checked here and not through checked_atom_span, because the error must name the table, the
  // index asked for and the table size.
  if (residue_id >= residues.size())
    return fail_with(E(E::RowReferenceOutOfBounds{"residues", residue_id, residues.size()}));
  facade::BioRowSpan span = residues[residue_id].atom_span;
  // The end must also fit in 32 bits, at most 4294967295. Both conditions report the same error,
  // with the span's start and length and the size of the atom table.
  if (span.end() > std::numeric_limits<std::uint32_t>::max() || span.end() > self->atoms().size())
    return fail_with(E(E::RowSpanOutOfBounds{span.start, span.len, self->atoms().size()}));
  for (std::uint64_t a = span.start; a < span.end(); ++a) {
    const facade::BioAtomRow& atom = self->atoms()[a];
    if (!same_atom_name(*self, atom.name, *name)) continue;
    // With a label given, the atom must have one and it must be equal. Without one, the atom must
    // have none, so leaving the label out does not mean "any".
    bool fits = altloc ? atom.altloc && *atom.altloc == (*altloc)->value : !atom.altloc;
    if (fits) return atom_pair(self, a);
  }
  return fail_with(E(E::AtomNotFound{}));
}

PyResult<PyRef> BioStructure_atom_position(const BioValue& self, std::uint32_t atom) {
  const auto& positions = self->coordinates().positions;
  // The bound is the size of the coordinate block, the one indexed below, not that of the atom
  // table.
  if (atom >= positions.size()) return none();
  const auto& p = positions[atom];
  // Goes through a vector of doubles, whereas the `position` of an atom row is built as a tuple.
  return to_python(std::vector<double>{p[0], p[1], p[2]});
}

PyResult<PyRef> BioStructure_validate(const BioValue& self) {
  auto ok = self->validate();
  if (!ok) return fail_with(ok.error());
  return none();
}

PyResult<PyRef> BioStructure_protein(const BioValue& self) {
  // The projection reads the structure and gives a separate Protein value, so later edits in place
  // to either object do not reach the other.
  auto projected = facade::Protein::project(*self);
  // The projection error is wrapped as a read error, while the selection and translation methods
  // of Protein use the operation error.
  if (!projected) return fail_with(errors::ProteinReadError(errors::ProteinReadError::Projection{projected.error()}));
  return make_protein_object(std::make_shared<const facade::Protein>(*std::move(projected)));
}

PyResult<PyRef> BioStructure_crystal(const BioValue& self) {
  if (!self->crystal()) return none();
  // The crystal view holds the whole structure value and reads the crystal data from it when
  // asked, so it keeps that structure alive.
  return create_class_object<cls::BioCrystalInfo>(BioValue(self));
}

// The length counts models, to agree with indexing, which also returns models.
PyResult<Py_ssize_t> BioStructure_tp_len(const BioValue& self) {
  return static_cast<Py_ssize_t>(self->models().size());
}

PyResult<PyRef> BioStructure_tp_getitem(const BioValue& self, PyObject* key) {
  long long i = PyLong_AsLongLong(key);
  // -1 is both a valid index and the error result of the conversion, so the pending exception
  // decides. A key that is not an integer, or is too large for a long long, leaves here with
  // Python's own error.
  if (i == -1 && PyErr_Occurred()) return fail(PyError::fetch());
  const auto n = static_cast<long long>(self->models().size());
  // Negative indexes count from the end as in Python lists. With 3 models, -1 becomes 2, and -4
  // becomes -1, which the next line rejects.
  if (i < 0) i += n;
  // IndexError is the type Python expects here, since iteration by index stops on it. An empty
  // structure rejects all indexes.
  if (i < 0 || i >= n) return fail(PyError::lazy(PyExc_IndexError, "BioStructure model index out of range"));
  return create_class_object<cls::BioModelRow>(BioRowHandle{self, static_cast<std::uint64_t>(i)});
}

PyResult<std::string> BioStructure_tp_repr(const BioValue& self) {
  // Prints table sizes only, so the text stays short and cheap to build for a large structure.
  return "BioStructure(models=" + std::to_string(self->models().size()) +
         ", chains=" + std::to_string(self->chains().size()) + ", residues=" + std::to_string(self->residues().size()) +
         ", atoms=" + std::to_string(self->atoms().size()) + ", entities=" + std::to_string(self->entities().size()) +
         ")";
}

}  // namespace bodies

namespace {

PyResult<PyRef> make_coordinate_format_enum() {
  PyRef members = PyRef::steal(PyDict_New());
  if (!members) return fail(PyError::fetch());
  // Walks the numbers from 0 up to ChemComp. This relies on the formats being numbered without
  // gaps and on ChemComp being the last; a format added after it would be left out of the Python
  // enumeration until the bound is moved.
  for (std::uint8_t v = 0; v <= static_cast<std::uint8_t>(facade::BioCoordinateFormat::ChemComp); ++v) {
    QM_PY_TRY(PyRef key, to_python(facade::name(static_cast<facade::BioCoordinateFormat>(v))));
    QM_PY_TRY(PyRef value, to_python(v));
    // PyDict_SetItem takes its own references, so `key` and `value` are still released at the end
    // of each turn.
    if (PyDict_SetItem(members.get(), key.get(), value.get()) < 0) return fail(PyError::fetch());
  }
  return make_int_enum("BioCoordinateFormat", members.get());
}

// The enumeration of the coordinate formats.
PyResult<void> add_coordinate_format_enum(PyObject* module) {
  QM_PY_TRY(PyRef formats, make_coordinate_format_enum());
  // The attribute name must equal the one used in BioStructureParts_get_input_format, which looks
  // the enumeration up by that text.
  return add_attribute(module, "BioCoordinateFormat", formats.get());
}

// The registration order of the group: the classes in their declared order, with the
// coordinate-format enumeration and the three parts of the exception classes between them. Each
// class belongs to a phase; the steps of the earlier phases run before its first class.
struct BioPhase {
  // Compared with the name in the class description, so it must be spelled exactly as there.
  const char* class_name;
  int phase;
};
// Holds the classes that sit between two steps. Their phases 6, 8 and 10 fall between the step
// phases 5, 7, 9 and 11, so no class shares a number with a step.
constexpr BioPhase k_bio_phases[] = {
    {"BioMoleculeParams", 6},  {"AtomName", 8},           {"AltLocLabel", 8},
    {"AltLocRequest", 8},      {"BioCoordinateBlock", 8}, {"BioMmcifWriteParams", 10},
    {"BioPdbWriteParams", 10},
};
// Steps by phase: 5 the enumeration, 7, 9 and 11 the exception parts 1, 2 and 3.
constexpr int k_bio_step_phases[] = {5, 7, 9, 11};

// The table above is searched first, then the list of early classes, and a name found in neither
// gets the last phase.
int bio_phase_of(std::string_view class_name) {
  for (const auto& p : k_bio_phases)
    if (class_name == p.class_name) return p.phase;
  // Records and their enumerations come first (1 to 3); the structure classes last (12).
  static constexpr const char* k_first[] = {"BioConnection",
                                            "BioCisPep",
                                            "BioModRes",
                                            "BioHelix",
                                            "BioSheet",
                                            "BioMetadata",
                                            "BioStructureSourceState",
                                            "BioNcsOperator",
                                            "BioAssembly",
                                            "BioAssemblyGenerator",
                                            "BioAssemblyOperator",
                                            "BioStrand",
                                            "BioSoftwareItem",
                                            "BioReflectionsInfo",
                                            "BioBasicRefinementInfo",
                                            "BioRefinementRestraint",
                                            "BioExperimentInfo",
                                            "BioDiffractionInfo",
                                            "BioExperimentalCrystalInfo",
                                            "BioTlsSelection",
                                            "BioTlsGroup",
                                            "BioRefinementInfo",
                                            "BioConnectionKind",
                                            "BioAsu",
                                            "BioHelixClass",
                                            "BioSoftwareClassification",
                                            "BioAssemblySpecialKind",
                                            "AtomAddress",
                                            "ResidueAddress",
                                            "BioPdbReadStage",
                                            "BioMmcifReadStage"};
  // All names in this list share phase 1, which lies below the first step, so registering them
  // triggers no step.
  for (const char* n : k_first)
    if (class_name == n) return 1;
  // A class added to the group without an entry here lands in phase 12, after the enumeration and
  // all exception parts. List it above if it must come before one of them.
  return 12;
}

PyResult<void> run_bio_step(PyObject* module, int phase) {
  switch (phase) {
    case 5:
      return add_coordinate_format_enum(module);
    case 7:
      return add_group_exception_classes(module, k_bio_group, 1);
    case 9:
      return add_group_exception_classes(module, k_bio_group, 2);
    default:
      // Reached for phase 11, the one remaining entry of the step table. A new step phase needs
      // its own case, or it would add exception part 3 again.
      return add_group_exception_classes(module, k_bio_group, 3);
  }
}

}  // namespace

// Follows the CPython convention: 0 on success, -1 with a Python exception set on failure.
// Registration stops at the first failure.
int register_bio_items(PyObject* module) {
  // Position of the next step to run. It is shared by all calls of the lambda and only moves
  // forward, so a step that has succeeded is not run twice.
  std::size_t next_step = 0;
  auto steps_before = [&](int phase) -> bool {
    // Runs the pending steps whose phase is below the given one. A class of phase 1 runs none, the
    // first of phase 6 runs step 5, the first of phase 8 runs step 7, and a second class of phase
    // 8 finds nothing left to do.
    for (; next_step < std::size(k_bio_step_phases) && k_bio_step_phases[next_step] < phase; ++next_step) {
      auto done = run_bio_step(module, k_bio_step_phases[next_step]);
      if (!done) {
        // The error is held as a C++ value until now; restoring it makes it the current Python
        // exception that the -1 result promises.
        std::move(done).error().restore();
        return false;
      }
    }
    return true;
  };
  // Classes are added in the order the catalogue gives and are not sorted by phase. Phases only
  // place the steps, so a class listed late with a low phase is still added late.
  for (ClassCell* cell : group_classes(k_bio_group)) {
    if (!steps_before(bio_phase_of(cell->description().name))) return -1;
    if (add_class_step(module, *cell) < 0) return -1;
  }
  // 99 lies above all step phases, so steps not yet triggered by a class run now. This matters
  // when the group has no class of phase 12.
  if (!steps_before(99)) return -1;
  return 0;
}

}  // namespace quillmere::py
