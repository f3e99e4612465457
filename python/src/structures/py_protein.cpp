// Proteins in Python: the Protein class, its chain, residue and atom references (snapshots of
// the protein value they came from) and the selection summary.
#include <string>

#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/structures/structure_lookup.hpp"

namespace quillmere::py {

// Exposes a protein value to Python as light references, each holding the shared protein pointer
// and a row number. Navigation follows indices in the structure's tables: a chain's residue span
// leads to residues, a residue's atom span leads to atoms, and the chain_id and residue_id fields
// lead back up. Getters fetch their row again on each call through chain_row, residue_row or
// atom_row, which assert the range. Residue vocabulary answers come from the residue's name
// through info_of. Since the protein value is const, a reference stays valid after the Python
// Protein object that produced it is gone.
PyResult<PyRef> make_protein_object(ProteinValue value) { return create_class_object<cls::Protein>(std::move(value)); }

namespace {

// Returns a reference into the protein, valid only while the caller keeps that pointer alive.
const facade::BioStructure& structure_of(const ProteinValue& p) { return p->structure(); }

template <class C>
PyResult<PyRef> protein_refs(const ProteinValue& p, std::uint64_t start, std::uint64_t end) {
  std::vector<PyRef> items;
  // Half-open range: start 5 and end 8 give rows 5, 6 and 7, and start equal to end gives an empty
  // list. Each reference holds its own share of the protein, and an error part way drops the ones
  // already made.
  for (std::uint64_t i = start; i < end; ++i) {
    QM_PY_TRY(PyRef ref, create_class_object<C>(ProteinRef{p, static_cast<std::uint32_t>(i)}));
    items.push_back(std::move(ref));
  }
  return list_of(std::move(items));
}

// A row handle over a copy of the protein's structure handle: every table shared, none copied.
template <class C>
PyResult<PyRef> row_over_copy(const ProteinRef& r) {
  // The row number carries over unchanged because the copy has the same tables. The handle owns
  // the new structure value, so it doesn't depend on the protein staying alive.
  return create_class_object<C>(
      BioRowHandle{std::make_shared<const facade::BioStructure>(structure_of(r.protein)), r.row});
}

// The returned row lives in the protein's table, so it must not outlast the reference r. The
// residue and atom versions below follow the same rule.
const facade::BioChainRow& chain_row(const ProteinRef& r) {
  const auto& chains = structure_of(r.protein).chains();
  QM_ASSERT(r.row < chains.size());  // validated protein chain view
  return chains[r.row];
}
const facade::BioResidueRow& residue_row(const ProteinRef& r) {
  const auto& residues = structure_of(r.protein).residues();
  QM_ASSERT(r.row < residues.size());  // validated protein residue view
  return residues[r.row];
}
const facade::BioAtomRow& atom_row(const ProteinRef& r) {
  const auto& atoms = structure_of(r.protein).atoms();
  QM_ASSERT(r.row < atoms.size());  // validated protein atom view
  return atoms[r.row];
}
// Goes from the residue's raw name to a table index and from there to the vocabulary row, on each
// call. The answer therefore depends on the name alone, not on the row's stored kind.
const facade::ResidueInfo& info_of(const ProteinRef& r) {
  return facade::residue_info(facade::lookup_residue_identity(residue_row(r).name.raw()));
}

PyResult<PyRef> code_letter(char32_t c) { return byte_char(static_cast<std::uint8_t>(c)); }

// The ASCII characters that Python's str.strip() removes: space, tab to carriage return, and the
// four separators 0x1C to 0x1F, which C's isspace leaves out in the default locale.
bool is_py_white(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

}  // namespace

namespace bodies {

PyResult<PyRef> Protein_as_bio_structure(const ProteinValue& self) {
  return make_bio_structure_object(std::make_shared<const facade::BioStructure>(structure_of(self)));
}
// Leaves the Python protein usable: self is const and the result is a new structure value, just as
// for the method above.
PyResult<PyRef> Protein_into_bio_structure(const ProteinValue& self) { return Protein_as_bio_structure(self); }
PyResult<PyRef> Protein_selection_summary(const ProteinValue& self) {
  const auto& s = structure_of(self);
  // The counts are taken once here; the summary object keeps plain numbers and holds no share of
  // the protein.
  return create_class_object<cls::ProteinSelectionSummary>(
      ProteinSummaryValue{s.chains().size(), s.residues().size(), s.atoms().size()});
}
PyResult<PyRef> Protein_chains(const ProteinValue& self) {
  return protein_refs<cls::ProteinChainRef>(self, 0, structure_of(self).chains().size());
}
PyResult<PyRef> Protein_residues(const ProteinValue& self) {
  return protein_refs<cls::ProteinResidueRef>(self, 0, structure_of(self).residues().size());
}
PyResult<PyRef> Protein_atoms(const ProteinValue& self) {
  return protein_refs<cls::ProteinAtomRef>(self, 0, structure_of(self).atoms().size());
}
PyResult<PyRef> Protein_chain(const ProteinValue& self, std::uint32_t index) {
  // An index past the end gives None here, whereas subscripting the protein raises IndexError. The
  // index is unsigned, so counting from the end is not offered.
  if (index >= structure_of(self).chains().size()) return none();
  return create_class_object<cls::ProteinChainRef>(ProteinRef{self, index});
}
PyResult<PyRef> Protein_input_format(const ProteinValue& self) {
  return to_python(facade::name(structure_of(self).input_format()));
}
PyResult<PyRef> Protein_num_models(const ProteinValue& self) { return to_python(structure_of(self).models().size()); }
PyResult<PyRef> Protein_num_chains(const ProteinValue& self) { return to_python(structure_of(self).chains().size()); }
PyResult<PyRef> Protein_num_residues(const ProteinValue& self) {
  return to_python(structure_of(self).residues().size());
}
PyResult<PyRef> Protein_num_atoms(const ProteinValue& self) { return to_python(structure_of(self).atoms().size()); }
PyResult<Py_ssize_t> Protein_tp_len(const ProteinValue& self) {
  // Length counts chains, matching what subscripting returns.
  return static_cast<Py_ssize_t>(structure_of(self).chains().size());
}
PyResult<PyRef> Protein_tp_getitem(const ProteinValue& self, PyObject* key) {
  long long i = PyLong_AsLongLong(key);
  // -1 is both a legal index and the conversion's error marker, so only a pending exception tells
  // them apart.
  if (i == -1 && PyErr_Occurred()) return fail(PyError::fetch());
  const auto n = static_cast<long long>(structure_of(self).chains().size());
  // Negative indices count from the end: with 4 chains, -1 becomes 3 and -4 becomes 0, while -5
  // becomes -1 and fails the range check below.
  if (i < 0) i += n;
  if (i < 0 || i >= n) return fail(PyError::lazy(PyExc_IndexError, "Protein chain index out of range"));
  return create_class_object<cls::ProteinChainRef>(ProteinRef{self, static_cast<std::uint32_t>(i)});
}
PyResult<std::string> Protein_tp_repr(const ProteinValue& self) {
  const auto& s = structure_of(self);
  return "Protein(chains=" + std::to_string(s.chains().size()) + ", residues=" + std::to_string(s.residues().size()) +
         ", atoms=" + std::to_string(s.atoms().size()) + ")";
}

PyResult<PyRef> ProteinSelectionSummary_get_chains(const ProteinSummaryValue& self) { return to_python(self.chains); }
PyResult<PyRef> ProteinSelectionSummary_get_residues(const ProteinSummaryValue& self) {
  return to_python(self.residues);
}
PyResult<PyRef> ProteinSelectionSummary_get_atoms(const ProteinSummaryValue& self) { return to_python(self.atoms); }

// The id is the zero-based row in the protein's chain table, not an identifier from the source
// file; the residue and atom ids work alike.
PyResult<PyRef> ProteinChainRef_id(const ProteinRef& self) { return to_python(self.row); }
PyResult<PyRef> ProteinChainRef_row(const ProteinRef& self) { return row_over_copy<cls::BioChainRow>(self); }
PyResult<PyRef> ProteinChainRef_kind(const ProteinRef& self) { return to_python(facade::name(chain_row(self).kind)); }
PyResult<PyRef> ProteinChainRef_residues(const ProteinRef& self) {
  // The span indexes the residue table of the whole protein, so its rows can be used directly as
  // residue ids.
  const auto span = chain_row(self).residue_span;
  return protein_refs<cls::ProteinResidueRef>(self.protein, span.start, span.end());
}
// Takes one run of atoms from the start of the first residue to the end of the last, which relies
// on a chain's residues having adjacent atom spans in order. Residues with spans 100 to 108 and
// 108 to 120 give atoms 100 to 119.
PyResult<PyRef> ProteinChainRef_atoms(const ProteinRef& self) {
  const auto& residues = structure_of(self.protein).residues();
  const auto span = chain_row(self).residue_span;
  // An empty chain may start at the very end of the residue table, so the start is tested before
  // it is used as an index.
  const std::uint64_t first = span.start < residues.size() ? residues[span.start].atom_span.start : 0;
  // Ruling out a zero length first keeps span.end() - 1 below from naming a residue outside the
  // chain.
  if (span.len == 0 || span.end() > std::numeric_limits<std::uint32_t>::max() || span.end() > residues.size())
    return list_of({});
  const std::uint64_t end = residues[span.end() - 1].atom_span.end();
  // Covers chains whose residues hold no atoms.
  if (end <= first) return list_of({});
  return protein_refs<cls::ProteinAtomRef>(self.protein, first, end);
}
PyResult<PyRef> ProteinChainRef_source(const ProteinRef& self) {
  return create_class_object<cls::ChainSourceIds>(facade::ChainSourceIds(chain_row(self).source));
}
PyResult<Py_ssize_t> ProteinChainRef_tp_len(const ProteinRef& self) { return chain_row(self).residue_span.len; }

PyResult<PyRef> ProteinResidueRef_id(const ProteinRef& self) { return to_python(self.row); }
PyResult<PyRef> ProteinResidueRef_row(const ProteinRef& self) { return row_over_copy<cls::BioResidueRow>(self); }
PyResult<PyRef> ProteinResidueRef_chain(const ProteinRef& self) {
  // The parent is found through the index stored in the residue row and shares the same protein
  // value.
  return create_class_object<cls::ProteinChainRef>(ProteinRef{self.protein, residue_row(self).chain_id});
}
PyResult<PyRef> ProteinResidueRef_name(const ProteinRef& self) { return to_python(residue_row(self).name.raw()); }
PyResult<PyRef> ProteinResidueRef_kind(const ProteinRef& self) {
  return to_python(facade::name(residue_row(self).kind));
}
PyResult<PyRef> ProteinResidueRef_info(const ProteinRef& self) {
  return create_class_object<cls::ResidueInfo>(facade::ResidueInfo(info_of(self)));
}
PyResult<PyRef> ProteinResidueRef_code(const ProteinRef& self) {
  return lookup_module_enum_member("ResidueCode", info_of(self).code);
}
PyResult<PyRef> ProteinResidueRef_one_letter_code(const ProteinRef& self) {
  return code_letter(info_of(self).one_letter_code);
}
PyResult<PyRef> ProteinResidueRef_fasta_code(const ProteinRef& self) { return code_letter(info_of(self).fasta_code()); }
PyResult<PyRef> ProteinResidueRef_canonical_one_letter_code(const ProteinRef& self) {
  auto c = info_of(self).canonical_one_letter_code();
  // Residues without a canonical letter give None rather than a placeholder character.
  if (!c) return none();
  return to_python(std::string(1, *c));
}
PyResult<PyRef> ProteinResidueRef_parent_standard_code(const ProteinRef& self) {
  auto code = info_of(self).parent_standard_code();
  if (!code) return none();
  return lookup_module_enum_member("ResidueCode", *code);
}
PyResult<PyRef> ProteinResidueRef_is_modified_amino_acid(const ProteinRef& self) {
  return to_python(info_of(self).is_modified_amino_acid());
}
PyResult<PyRef> ProteinResidueRef_is_standard(const ProteinRef& self) { return to_python(info_of(self).is_standard()); }
PyResult<PyRef> ProteinResidueRef_atoms(const ProteinRef& self) {
  const auto span = residue_row(self).atom_span;
  return protein_refs<cls::ProteinAtomRef>(self.protein, span.start, span.end());
}
PyResult<Py_ssize_t> ProteinResidueRef_tp_len(const ProteinRef& self) { return residue_row(self).atom_span.len; }

PyResult<PyRef> ProteinAtomRef_id(const ProteinRef& self) { return to_python(self.row); }
PyResult<PyRef> ProteinAtomRef_row(const ProteinRef& self) { return row_over_copy<cls::BioAtomRow>(self); }
PyResult<PyRef> ProteinAtomRef_residue(const ProteinRef& self) {
  return create_class_object<cls::ProteinResidueRef>(ProteinRef{self.protein, atom_row(self).residue_id});
}
PyResult<PyRef> ProteinAtomRef_name(const ProteinRef& self) {
  // Raw atom names may carry padding, so " CA " comes out as "CA" and a blank name as an empty
  // string. Trimming only narrows the view; the table keeps the raw form, which is still reachable
  // through the row.
  std::string_view n = atom_row(self).name.raw();
  while (!n.empty() && is_py_white(n.front())) n.remove_prefix(1);
  while (!n.empty() && is_py_white(n.back())) n.remove_suffix(1);
  return to_python(n);
}
PyResult<PyRef> ProteinAtomRef_element(const ProteinRef& self) {
  return create_class_object<cls::Element>(types::Element(atom_row(self).element));
}
PyResult<PyRef> ProteinAtomRef_element_symbol(const ProteinRef& self) {
  return to_python(atom_row(self).element.symbol());
}
PyResult<PyRef> ProteinAtomRef_atomic_number(const ProteinRef& self) {
  return to_python(atom_row(self).element.atomic_number());
}
PyResult<PyRef> ProteinAtomRef_position(const ProteinRef& self) {
  // Coordinates sit in an array parallel to the atom table, so the atom's row number is also its
  // position index. This read bypasses atom_row and its assertion.
  const auto& p = structure_of(self.protein).coordinates().positions[self.row];
  PyRef t = PyRef::steal(Py_BuildValue("(ddd)", p[0], p[1], p[2]));
  if (!t) return fail(PyError::fetch());
  return t;
}
PyResult<PyRef> ProteinAtomRef_altloc(const ProteinRef& self) {
  const auto& alt = atom_row(self).altloc;
  // No alternate location is reported as None, which keeps it distinct from any label byte.
  if (!alt) return none();
  return byte_char(*alt);
}

}  // namespace bodies
}  // namespace quillmere::py
