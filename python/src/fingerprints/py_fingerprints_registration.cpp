// The fingerprint classes of the registration group "register_smiles_fingerprint_items", in the
// three runs the group interleaves with its SMILES classes, exception classes and `version`.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_module.hpp"

#include <cstring>

namespace quillmere::py {
namespace {

// The key handed to group_classes by the three public functions below, so the three name lists
// pick from one and the same group.
constexpr const char* k_fingerprint_group = "register_smiles_fingerprint_items";

// The order matters: classes are added to the module in the order of the names here, whatever
// order the group holds them in.
constexpr const char* k_generator_classes[] = {
    "TopologicalTorsionFingerprintGenerator",
    "TopologicalTorsionSettings",
    "TopologicalTorsionCallParams",
    "TopologicalTorsionParams",
    "AtomCodeExplanation",
    "AtomPairsParameters",
    "AtomPairAtomCodeResult",
};
constexpr const char* k_parameter_classes[] = {
    "LegacyTopologicalTorsionParams",
    "TopologicalTorsionFingerprintParams",
    "AtomPairParams",
    "AtomPairFingerprintParams",
    "AtomPairAtomInvariantsGenerator",
    "MorganParams",
    "MorganAtomInvariantsGenerator",
    "MorganBondInvariantsGenerator",
    "MorganFingerprintGenerator",
    "MorganSettings",
    "MorganCallParams",
    "MorganInvariants",
    "MorganFingerprintParams",
    "FingerprintAdditionalOutput",
};
constexpr const char* k_value_classes[] = {
    "Fingerprint",
    "SparseBitFingerprint",
    "SparseCountFingerprint",
    "SparseCountFingerprint32",
};

}  // namespace

// Walks the names on the outside and the group's cells on the inside, which is what makes the list
// decide the order. A name without a matching cell adds nothing and the return is still 0, so an
// entry must equal the name in the class description exactly. The first failing add ends the run
// with -1; classes added before it are not taken back here.
int add_named_group_classes(PyObject* module, const char* group, std::span<const char* const> names) {
  const auto built = group_classes(group);
  for (const char* name : names) {
    for (ClassCell* cell : built) {
      // The text is compared, not the pointers, and add_class_step runs for a match alone because
      // && stops at a differing name.
      if (std::strcmp(cell->description().name, name) == 0 && add_class_step(module, *cell) < 0) return -1;
    }
  }
  return 0;
}

int add_fingerprint_generator_classes(PyObject* module) {
  return add_named_group_classes(module, k_fingerprint_group, k_generator_classes);
}
int add_fingerprint_parameter_classes(PyObject* module) {
  return add_named_group_classes(module, k_fingerprint_group, k_parameter_classes);
}
int add_fingerprint_value_classes(PyObject* module) {
  return add_named_group_classes(module, k_fingerprint_group, k_value_classes);
}

}  // namespace quillmere::py
