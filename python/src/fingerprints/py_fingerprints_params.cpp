// The Morgan parameter classes and the additional output of fingerprint runs: constructors with
// their defaults, the invariant choice, and the output's switches and detached reads.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_repr.hpp"

namespace quillmere::py::bodies {

namespace {

using facade::FingerprintAdditionalOutput;

// An ordered map of bit ids to lists, as a new dict in ascending bit order; `item` converts one
// list entry.
template <class Map, class Item>
PyResult<PyRef> bit_dict(const Map& map, Item item) {
  // PyDict_New returns a new reference, which the holder takes over without adding one. A null
  // result means that Python has set an exception, and fetch carries it into the returned error.
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  // The map is ordered and a Python dict keeps insertion order, so bits 9, 2 and 5 appear as 2, 5,
  // 9.
  for (const auto& [bit, entries] : map) {
    QM_PY_TRY(PyRef key, to_python(bit));
    QM_PY_TRY(PyRef list, list_attribute(entries, item));
    // PyDict_SetItem takes its own references, so key and list are still released at the end of
    // each pass. On failure the early return also releases the partly filled dict.
    if (PyDict_SetItem(dict.get(), key.get(), list.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

// An entry for atom 5 at radius 2 becomes the tuple (5, 2); the order matters to callers that
// unpack it.
PyResult<PyRef> atom_radius_tuple(const FingerprintAdditionalOutput::AtomRadius& pair) {
  QM_PY_TRY(PyRef atom, to_python(pair.first));
  QM_PY_TRY(PyRef radius, to_python(pair.second));
  // PyTuple_Pack adds its own references to both items, so the local holders stay responsible for
  // theirs.
  PyRef tuple = PyRef::steal(PyTuple_Pack(2, atom.get(), radius.get()));
  if (!tuple) return fail(PyError::fetch());
  return tuple;
}

// Gives bit_dict a concrete function to call for entries that are themselves index lists. A bit 7
// with two such entries then reads as {7: [[0, 1], [1, 2]]}.
PyResult<PyRef> index_list(const std::vector<std::int32_t>& list) { return to_python(list); }

}  // namespace

PyResult<facade::MorganParams> MorganParams_tp_new(std::uint32_t radius, bool include_chirality, bool use_bond_types,
                                                   bool include_ring_membership, bool only_nonzero_invariants,
                                                   bool include_redundant_environments, std::uint32_t fp_size,
                                                   bool count_simulation,
                                                   std::optional<std::vector<std::uint32_t>> count_bounds,
                                                   std::uint32_t bits_per_feature) {
  // Values are stored unchecked. Assigning by name matters because several neighbouring arguments
  // are bools that a positional form could mix up.
  facade::MorganParams p;
  p.radius = radius;
  p.include_chirality = include_chirality;
  p.use_bond_types = use_bond_types;
  p.include_ring_membership = include_ring_membership;
  p.only_nonzero_invariants = only_nonzero_invariants;
  p.include_redundant_environments = include_redundant_environments;
  p.fp_size = fp_size;
  p.count_simulation = count_simulation;
  // An empty list counts as given and replaces the defaults; None alone keeps them.
  if (count_bounds) p.count_bounds = std::move(*count_bounds);  // else the default bounds 1, 2, 4, 8
  p.bits_per_feature = bits_per_feature;
  return p;
}

// Relies on the default-constructed value being the connectivity choice, so changing that default
// would change what this factory returns.
PyResult<PyRef> MorganInvariants_connectivity() {
  return create_class_object<cls::MorganInvariants>(facade::MorganInvariants{});
}
PyResult<PyRef> MorganInvariants_features() {
  return create_class_object<cls::MorganInvariants>(facade::MorganInvariants{facade::MorganInvariants::Kind::Features});
}

// Types only: every value is judged by the fingerprint run.
PyResult<facade::MorganFingerprintParams> MorganFingerprintParams_tp_new(
    std::optional<ClassArg<cls::MorganParams>> generator, std::optional<std::vector<std::uint32_t>> from_atoms,
    std::optional<std::vector<std::uint32_t>> ignore_atoms,
    std::optional<std::vector<std::uint32_t>> custom_atom_invariants,
    std::optional<std::vector<std::uint32_t>> custom_bond_invariants, std::optional<std::int32_t> conformer_id,
    std::optional<ClassArg<cls::MorganInvariants>> invariants) {
  // An omitted generator or invariant choice keeps the record's default, while omitted lists are
  // stored as absent. None for the conformer is stored as -1, the same as an explicit -1.
  facade::MorganFingerprintParams p;
  if (generator) p.generator = **generator;
  p.from_atoms = std::move(from_atoms);
  p.ignore_atoms = std::move(ignore_atoms);
  p.custom_atom_invariants = std::move(custom_atom_invariants);
  p.custom_bond_invariants = std::move(custom_bond_invariants);
  p.conformer_id = conformer_id.value_or(-1);
  if (invariants) p.invariants = **invariants;
  return p;
}

PyResult<FingerprintAdditionalOutput> FingerprintAdditionalOutput_tp_new() { return FingerprintAdditionalOutput{}; }
// Wraps a fresh output in a Python object, whereas the constructor above returns the bare value.
PyResult<PyRef> FingerprintAdditionalOutput_new() {
  return create_class_object<cls::FingerprintAdditionalOutput>(FingerprintAdditionalOutput{});
}
PyResult<PyRef> FingerprintAdditionalOutput_default() { return FingerprintAdditionalOutput_new(); }

// A switch discards what its table held and leaves it present and empty.
PyResult<PyRef> FingerprintAdditionalOutput_allocate_atom_counts(FingerprintAdditionalOutput& self) {
  // Calling emplace without arguments destroys any old table and builds an empty one in its place.
  // Calling a switch again after a run therefore loses that run's data for this table, so read it
  // first.
  self.atom_counts.emplace();
  return none();
}
PyResult<PyRef> FingerprintAdditionalOutput_allocate_atom_to_bits(FingerprintAdditionalOutput& self) {
  self.atom_to_bits.emplace();
  return none();
}
PyResult<PyRef> FingerprintAdditionalOutput_allocate_bit_info_map(FingerprintAdditionalOutput& self) {
  self.bit_info_map.emplace();
  return none();
}
PyResult<PyRef> FingerprintAdditionalOutput_allocate_bit_paths(FingerprintAdditionalOutput& self) {
  self.bit_paths.emplace();
  return none();
}
// The other four tables are untouched, so switches can be called in any order and combined freely.
PyResult<PyRef> FingerprintAdditionalOutput_allocate_atoms_per_bit(FingerprintAdditionalOutput& self) {
  self.atoms_per_bit.emplace();
  return none();
}

// This table and the next are converted directly, optional included; they are not maps keyed by
// bit, so bit_dict is not needed.
PyResult<PyRef> FingerprintAdditionalOutput_atom_counts(const FingerprintAdditionalOutput& self) {
  return to_python(self.atom_counts);
}
PyResult<PyRef> FingerprintAdditionalOutput_atom_to_bits(const FingerprintAdditionalOutput& self) {
  return to_python(self.atom_to_bits);
}
PyResult<PyRef> FingerprintAdditionalOutput_bit_info_map(const FingerprintAdditionalOutput& self) {
  // A table that is off reads as None, while one that is on but holds nothing reads as an empty
  // dict, so callers can tell the two apart.
  if (!self.bit_info_map) return none();
  return bit_dict(*self.bit_info_map, atom_radius_tuple);
}
PyResult<PyRef> FingerprintAdditionalOutput_bit_paths(const FingerprintAdditionalOutput& self) {
  if (!self.bit_paths) return none();
  // The dict and its lists are new on each read; editing them in Python does not change the stored
  // table.
  return bit_dict(*self.bit_paths, index_list);
}
PyResult<PyRef> FingerprintAdditionalOutput_atoms_per_bit(const FingerprintAdditionalOutput& self) {
  if (!self.atoms_per_bit) return none();
  return bit_dict(*self.atoms_per_bit, index_list);
}

// Shows whether each table is present, not its contents, so the text stays short after a large
// run. A table that was just switched on counts as present even while empty.
PyResult<std::string> FingerprintAdditionalOutput_tp_repr(const FingerprintAdditionalOutput& self) {
  return FieldList("FingerprintAdditionalOutput")
      .field("atom_to_bits", self.atom_to_bits.has_value())
      .field("bit_info_map", self.bit_info_map.has_value())
      .field("bit_paths", self.bit_paths.has_value())
      .field("atom_counts", self.atom_counts.has_value())
      .field("atoms_per_bit", self.atoms_per_bit.has_value())
      .finish();
}

}  // namespace quillmere::py::bodies
