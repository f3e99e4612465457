// Row handles of structure values (models, chains, residues, atoms, entities) and the
// source-identifier classes they hand out. Handles are snapshots: each keeps the value it was
// made from, so nothing here takes a borrow.
#include <string>

#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/structures/structure_lookup.hpp"

namespace quillmere::py {

// Each reference is handed over with release() because PyList_SET_ITEM steals it; keeping
// ownership in `items` as well would drop the count twice. The slots of a new list are empty, so
// the macro has no old value to free. An empty vector gives an empty list.
PyResult<PyRef> list_of(std::vector<PyRef> items) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < items.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
  return list;
}

// Bytes above 127 work too, since the byte is read as a code point and not as UTF-8: 65 gives "A"
// and 233 gives "é".
PyResult<PyRef> byte_char(std::uint8_t byte) {
  PyRef s = PyRef::steal(PyUnicode_FromOrdinal(byte));
  if (!s) return fail(PyError::fetch());
  return s;
}

namespace {

template <class C>
PyResult<PyRef> span_rows(const BioValue& s, facade::BioRowSpan span) {
  // Span bounds are positions in the whole table, not offsets inside the parent row. A span that
  // starts at 10 and ends at 13 gives handles 10, 11 and 12, and these numbers are also the ids
  // the rows report. An empty span gives an empty list.
  std::vector<PyRef> items;
  items.reserve(span.len);
  for (std::uint64_t i = span.start; i < span.end(); ++i) {
    QM_PY_TRY(PyRef row, create_class_object<C>(BioRowHandle{s, i}));
    items.push_back(std::move(row));
  }
  return list_of(std::move(items));
}

// This lookup and the four below return a reference into the structure that the handle shares, so
// it stays valid while the handle lives. The index is not checked here; whoever makes a handle
// must take it from the matching table of the same structure.
const facade::BioModelRow& model_of(const BioRowHandle& h) { return h.structure->models()[h.index]; }
const facade::BioChainRow& chain_of(const BioRowHandle& h) { return h.structure->chains()[h.index]; }
const facade::BioResidueRow& residue_of(const BioRowHandle& h) { return h.structure->residues()[h.index]; }
const facade::BioAtomRow& atom_of(const BioRowHandle& h) { return h.structure->atoms()[h.index]; }
const facade::BioEntityRow& entity_of(const BioRowHandle& h) { return h.structure->entities()[h.index]; }

// Covers space, codes 9 to 13 and codes 28 to 31, the ASCII characters that Python's str.strip()
// removes. The C isspace would leave out 28 to 31 and depend on the locale.
bool is_py_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

}  // namespace

namespace bodies {

// The id is the row's place in the model table, counted from 0. The number given by the input is a
// separate value, read by source_model_number, and the two can differ.
PyResult<PyRef> BioModelRow_id(const BioRowHandle& self) { return to_python(self.index); }
PyResult<PyRef> BioModelRow_source_model_number(const BioRowHandle& self) {
  return to_python(model_of(self).source_model_number);
}
PyResult<PyRef> BioModelRow_chains(const BioRowHandle& self) {
  return span_rows<cls::BioChainRow>(self.structure, model_of(self).chain_span);
}
// Read from the span, so no chain rows are built to count them.
PyResult<Py_ssize_t> BioModelRow_tp_len(const BioRowHandle& self) { return model_of(self).chain_span.len; }

PyResult<PyRef> BioChainRow_id(const BioRowHandle& self) { return to_python(self.index); }
PyResult<PyRef> BioChainRow_model_id(const BioRowHandle& self) { return to_python(chain_of(self).model_id); }
PyResult<PyRef> BioChainRow_entity_id(const BioRowHandle& self) { return to_python(chain_of(self).entity_id); }
PyResult<PyRef> BioChainRow_kind(const BioRowHandle& self) { return to_python(facade::name(chain_of(self).kind)); }
PyResult<PyRef> BioChainRow_source(const BioRowHandle& self) {
  // The identifiers are copied out of the shared, constant structure, so the Python object owns
  // its value and does not keep the structure alive.
  return create_class_object<cls::ChainSourceIds>(facade::ChainSourceIds(chain_of(self).source));
}
PyResult<PyRef> BioChainRow_residues(const BioRowHandle& self) {
  return span_rows<cls::BioResidueRow>(self.structure, chain_of(self).residue_span);
}
// A chain row stores a residue span and no atom span, so atoms are reached through the residues.
// They come out in residue order, and in table order inside a residue. With two residues whose
// atom spans are 0 to 4 and 4 to 9, the result is handles 0 to 8.
PyResult<PyRef> BioChainRow_atoms(const BioRowHandle& self) {
  std::vector<PyRef> items;
  const facade::BioRowSpan span = chain_of(self).residue_span;
  for (std::uint64_t r = span.start; r < span.end(); ++r) {
    const facade::BioRowSpan atoms = self.structure->residues()[r].atom_span;
    for (std::uint64_t a = atoms.start; a < atoms.end(); ++a) {
      // The handle carries the atom's index in the whole table, not its place within the chain, so
      // its id can be used with the structure's own lookups.
      QM_PY_TRY(PyRef row, create_class_object<cls::BioAtomRow>(BioRowHandle{self.structure, a}));
      items.push_back(std::move(row));
    }
  }
  return list_of(std::move(items));
}
// The length of a chain counts residues, while `atoms` can return a list of another length.
PyResult<Py_ssize_t> BioChainRow_tp_len(const BioRowHandle& self) { return chain_of(self).residue_span.len; }

PyResult<PyRef> BioResidueRow_id(const BioRowHandle& self) { return to_python(self.index); }
PyResult<PyRef> BioResidueRow_chain_id(const BioRowHandle& self) { return to_python(residue_of(self).chain_id); }
// The stored text is returned as it is; the trimming done for atom names is not applied here.
PyResult<PyRef> BioResidueRow_name(const BioRowHandle& self) { return to_python(residue_of(self).name.raw()); }
PyResult<PyRef> BioResidueRow_kind(const BioRowHandle& self) { return to_python(facade::name(residue_of(self).kind)); }
PyResult<PyRef> BioResidueRow_entity_kind(const BioRowHandle& self) {
  return to_python(facade::name(residue_of(self).entity_kind));
}
// The residue code is not read from the row directly. It is worked out from the residue table and
// this row's index, and the code then selects the info record. `code` below uses the same call, so
// both describe the same identity.
PyResult<PyRef> BioResidueRow_info(const BioRowHandle& self) {
  auto identity =
      facade::residue_identity_of_row(self.structure->residues(), static_cast<facade::BioResidueId>(self.index));
  return create_class_object<cls::ResidueInfo>(facade::ResidueInfo(facade::residue_info(identity.code)));
}
PyResult<PyRef> BioResidueRow_code(const BioRowHandle& self) {
  auto identity =
      facade::residue_identity_of_row(self.structure->residues(), static_cast<facade::BioResidueId>(self.index));
  // Turns the numeric code into a member of the module's ResidueCode enumeration, so that
  // enumeration must be on the module when this is called.
  return lookup_module_enum_member("ResidueCode", identity.code);
}
PyResult<PyRef> BioResidueRow_source(const BioRowHandle& self) {
  return create_class_object<cls::ResidueSourceIds>(facade::ResidueSourceIds(residue_of(self).source));
}
PyResult<PyRef> BioResidueRow_atoms(const BioRowHandle& self) {
  return span_rows<cls::BioAtomRow>(self.structure, residue_of(self).atom_span);
}
// Counts atoms by the stored span, the same span that `atoms` walks.
PyResult<Py_ssize_t> BioResidueRow_tp_len(const BioRowHandle& self) { return residue_of(self).atom_span.len; }

PyResult<PyRef> BioAtomRow_id(const BioRowHandle& self) { return to_python(self.index); }
PyResult<PyRef> BioAtomRow_residue_id(const BioRowHandle& self) { return to_python(atom_of(self).residue_id); }
PyResult<PyRef> BioAtomRow_name(const BioRowHandle& self) {
  // Only the view shrinks; the stored name keeps its padding. " CA " is returned as "CA", and a
  // name made of nothing but spaces becomes an empty string because both loops stop on an empty
  // view.
  std::string_view n = atom_of(self).name.raw();
  while (!n.empty() && is_py_space(n.front())) n.remove_prefix(1);
  while (!n.empty() && is_py_space(n.back())) n.remove_suffix(1);
  return to_python(n);
}
PyResult<PyRef> BioAtomRow_element(const BioRowHandle& self) {
  return create_class_object<cls::Element>(types::Element(atom_of(self).element));
}
PyResult<PyRef> BioAtomRow_element_symbol(const BioRowHandle& self) {
  return to_python(atom_of(self).element.symbol());
}
PyResult<PyRef> BioAtomRow_position(const BioRowHandle& self) {
  // Coordinates live in a block of their own that runs parallel to the atom table, so atom 7 has
  // its position at entry 7.
  const auto& positions = self.structure->coordinates().positions;
  // An atom with no entry in the block gives None instead of reading past its end.
  if (self.index >= positions.size()) return none();
  const auto& p = positions[self.index];
  // The result is a tuple of three Python floats. Py_BuildValue returns a new reference, which
  // steal() takes over.
  PyRef t = PyRef::steal(Py_BuildValue("(ddd)", p[0], p[1], p[2]));
  if (!t) return fail(PyError::fetch());
  return t;
}
PyResult<PyRef> BioAtomRow_altloc(const BioRowHandle& self) {
  // An absent label is None and a present one is a one-character string, so a label that is a
  // space stays distinct from no label.
  const auto& alt = atom_of(self).altloc;
  if (!alt) return none();
  return byte_char(*alt);
}
PyResult<PyRef> BioAtomRow_occupancy(const BioRowHandle& self) { return to_python(atom_of(self).occupancy); }
PyResult<PyRef> BioAtomRow_b_iso(const BioRowHandle& self) { return to_python(atom_of(self).b_iso); }
PyResult<PyRef> BioAtomRow_formal_charge(const BioRowHandle& self) { return to_python(atom_of(self).formal_charge); }
PyResult<PyRef> BioAtomRow_source(const BioRowHandle& self) {
  return create_class_object<cls::AtomSourceIds>(facade::AtomSourceIds(atom_of(self).source));
}

PyResult<PyRef> BioEntityRow_id(const BioRowHandle& self) { return to_python(self.index); }
PyResult<PyRef> BioEntityRow_kind(const BioRowHandle& self) { return to_python(facade::name(entity_of(self).kind)); }
PyResult<PyRef> BioEntityRow_polymer_kind(const BioRowHandle& self) {
  return to_python(facade::name(entity_of(self).polymer_kind));
}
PyResult<PyRef> BioEntityRow_full_sequence(const BioRowHandle& self) {
  return to_python(entity_of(self).full_sequence);
}
PyResult<PyRef> BioEntityRow_subchains(const BioRowHandle& self) { return to_python(entity_of(self).subchains); }
PyResult<PyRef> BioEntityRow_source(const BioRowHandle& self) {
  return create_class_object<cls::EntitySourceIds>(facade::EntitySourceIds(entity_of(self).source));
}
// Counts the entries of the full sequence, not the residues present in the structure. An entity
// without a sequence has length 0.
PyResult<Py_ssize_t> BioEntityRow_tp_len(const BioRowHandle& self) {
  return static_cast<Py_ssize_t>(entity_of(self).full_sequence.size());
}

PyResult<PyRef> AtomSourceIds_serial(const facade::AtomSourceIds& self) { return to_python(self.serial); }
PyResult<PyRef> ChainSourceIds_auth_chain_id(const facade::ChainSourceIds& self) {
  // The identifier is optional, and this test must come before the dereference below. A missing
  // one is None, not an empty string.
  if (!self.auth_chain_id) return none();
  return to_python(self.auth_chain_id->raw());
}
PyResult<PyRef> ChainSourceIds_label_asym_id(const facade::ChainSourceIds& self) {
  return to_python(self.label_asym_id);
}
PyResult<PyRef> ResidueSourceIds_subchain_id(const facade::ResidueSourceIds& self) {
  return to_python(self.subchain_id);
}
PyResult<PyRef> ResidueSourceIds_label_entity_id(const facade::ResidueSourceIds& self) {
  return to_python(self.label_entity_id);
}
PyResult<PyRef> ResidueSourceIds_label_seq_id(const facade::ResidueSourceIds& self) {
  return to_python(self.label_seq_id);
}
PyResult<PyRef> ResidueSourceIds_seq_id(const facade::ResidueSourceIds& self) {
  // A residue without a sequence id yields None; otherwise the caller gets a PdbSeqId with its own
  // copy of the number and insertion code.
  if (!self.seq_id) return none();
  return create_class_object<cls::PdbSeqId>(facade::PdbSeqId(*self.seq_id));
}
PyResult<PyRef> EntitySourceIds_source_entity_id(const facade::EntitySourceIds& self) {
  return to_python(self.source_entity_id);
}
PyResult<PyRef> PdbSeqId_seq_num(const facade::PdbSeqId& self) { return to_python(self.seq_num); }
PyResult<PyRef> PdbSeqId_ins_code(const facade::PdbSeqId& self) {
  // The insertion code is an optional byte, shown as one character by the same rule as an atom's
  // alternate-location label.
  if (!self.ins_code) return none();
  return byte_char(*self.ins_code);
}

}  // namespace bodies
}  // namespace quillmere::py
