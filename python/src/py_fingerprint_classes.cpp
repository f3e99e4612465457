// The fingerprint classes of the shared SMILES and fingerprint registration step, in its order.
#include "py_module.hpp"

namespace quillmere::py {

// The status of `add_built_classes` goes back unchanged, so the caller must check it.
int add_fingerprint_generator_classes(PyObject* module, const char* group) {
  static constexpr const char* k_names[] = {
      "TopologicalTorsionFingerprintGenerator", "TopologicalTorsionSettings", "TopologicalTorsionCallParams",
      "TopologicalTorsionParams", "AtomCodeExplanation", "AtomPairsParameters", "AtomPairAtomCodeResult",
  };
  // No count is passed and the list has no end marker, so `k_names` must stay a true array; as a
  // plain pointer its length would be lost.
  return add_built_classes(module, group, k_names);
}

// `MorganFingerprintGenerator` and `FingerprintAdditionalOutput` are registered here, not with the
// generator or value classes.
int add_fingerprint_parameter_classes(PyObject* module, const char* group) {
  static constexpr const char* k_names[] = {
      "LegacyTopologicalTorsionParams", "TopologicalTorsionFingerprintParams", "AtomPairParams",
      "AtomPairFingerprintParams", "AtomPairAtomInvariantsGenerator", "MorganParams",
      "MorganAtomInvariantsGenerator", "MorganBondInvariantsGenerator", "MorganFingerprintGenerator",
      "MorganSettings", "MorganCallParams", "MorganInvariants", "MorganFingerprintParams",
      "FingerprintAdditionalOutput",
  };
  return add_built_classes(module, group, k_names);
}

// Names are plain strings, so the compiler will not notice one that is misspelled or listed twice.
int add_fingerprint_value_classes(PyObject* module, const char* group) {
  static constexpr const char* k_names[] = {
      "Fingerprint", "SparseBitFingerprint", "SparseCountFingerprint", "SparseCountFingerprint32",
  };
  return add_built_classes(module, group, k_names);
}

}  // namespace quillmere::py
