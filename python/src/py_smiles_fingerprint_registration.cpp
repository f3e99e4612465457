// Registration of the generator-based fingerprint classes, the SMILES parameter classes, their
// exception classes and the function `version`, in their fixed interleaved order.
#include "py_errors.hpp"
#include "py_module.hpp"

#include <cstring>

namespace quillmere::py {
namespace {

// One key serves both the class lookup and the exception lookup, so the two search the same group.
constexpr const char* k_group = "register_smiles_fingerprint_items";

// The order inside these arrays is the order of addition; moving an entry changes the order in
// which names reach the module.
constexpr const char* k_generator_classes[] = {
    "TopologicalTorsionFingerprintGenerator", "TopologicalTorsionSettings", "TopologicalTorsionCallParams",
    "TopologicalTorsionParams", "AtomCodeExplanation", "AtomPairsParameters", "AtomPairAtomCodeResult",
};
constexpr const char* k_parameter_classes[] = {
    "LegacyTopologicalTorsionParams", "TopologicalTorsionFingerprintParams", "AtomPairParams",
    "AtomPairFingerprintParams", "AtomPairAtomInvariantsGenerator", "MorganParams",
    "MorganAtomInvariantsGenerator", "MorganBondInvariantsGenerator", "MorganFingerprintGenerator",
    "MorganSettings", "MorganCallParams", "MorganInvariants", "MorganFingerprintParams",
    "FingerprintAdditionalOutput",
};
constexpr const char* k_value_classes[] = {
    "SmilesParseParams", "SmilesWriteParams", "Fingerprint", "SparseBitFingerprint", "SparseCountFingerprint",
    "SparseCountFingerprint32",
};

// Adds the built classes among `names` (classes not built yet are skipped), in the order given.
int add_named_classes(PyObject* module, std::span<const char* const> names) {
  const auto built = group_classes(k_group);
  // The outer loop runs over the names, not the cells, so the array decides the order and a name
  // without a cell adds nothing.
  for (const char* name : names) {
    for (ClassCell* cell : built) {
      // Compares text, as the two pointers come from different tables; the class is added only on
      // a match.
      if (std::strcmp(cell->description().name, name) == 0 && add_class_step(module, *cell) < 0) return -1;
    }
  }
  return 0;
}

int add_exceptions(PyObject* module, int part) {
  auto added = add_group_exception_classes(module, k_group, part);
  if (added) return 0;
  // Makes the carried error the interpreter's current exception, which a -1 return promises to the
  // caller.
  std::move(added).error().restore();
  return -1;
}

}  // namespace

// Stops at the first failing step and leaves what was added before in place. The exception classes
// come in two parts because part 1 must precede the parameter classes and part 2 must close the
// sequence.
int register_smiles_fingerprint_items(PyObject* module) {
  if (add_named_classes(module, k_generator_classes) < 0) return -1;
  if (add_exceptions(module, 1) < 0) return -1;
  if (add_named_classes(module, k_parameter_classes) < 0) return -1;
  if (add_module_function(module, module_function_record("version")) < 0) return -1;
  if (add_named_classes(module, k_value_classes) < 0) return -1;
  return add_exceptions(module, 2);
}

}  // namespace quillmere::py
