// MMFF94 from Python: the Molecule methods that compute MMFF properties, the properties and atom
// row classes, the parameter class, and the registration of the MMFF group in its fixed order.
#include "geometry/py_mmff.hpp"

#include <cstring>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/facade/geometry/mmff_queries.hpp"

namespace quillmere::py {

PyResult<void> check_mmff_variant_name(std::string_view mmff_variant) {
  if (!facade::is_near_miss_of_mmff94s(mmff_variant)) return {};
  return fail(PyError::value_error("MMFF variant '" + std::string(mmff_variant) +
                                   "' would select MMFF94: only the exact name 'MMFF94s' selects MMFF94s"));
}

namespace bodies {
namespace {

using errors::MmffMolPropertiesError;
using facade::MmffAtomProperties;
using facade::MmffProperties;

PyResult<PyRef> mmff_properties_object(Result<MmffProperties, MmffMolPropertiesError> properties) {
  if (!properties) return fail_with(properties.error());
  return create_class_object<cls::MmffProperties>(*std::move(properties));
}

PyResult<const MmffAtomProperties*> mmff_atom_row(const MmffProperties& self, std::uint64_t atom_index) {
  if (atom_index >= self.atoms.size()) {
    return fail_with(
        MmffMolPropertiesError(MmffMolPropertiesError::AtomIndexOutOfRange{atom_index, self.atoms.size()}));
  }
  return &self.atoms[atom_index];
}

}  // namespace

PyResult<PyRef> Molecule_mmff_properties(const facade::Molecule& self) {
  return mmff_properties_object(facade::mmff_properties(self, "MMFF94"));
}

PyResult<PyRef> Molecule_mmff_properties_with_params(const facade::Molecule& self,
                                                     ClassArg<cls::MmffPropertiesParams> params) {
  return mmff_properties_object(facade::mmff_properties(self, params->mmff_variant));
}

PyResult<PyRef> Molecule_mmff_has_all_molecule_params(const facade::Molecule& self) {
  auto answer = facade::mmff_has_all_molecule_params(self);
  if (!answer) return fail_with(answer.error());
  return to_python(*answer);
}

// Any text is a variant name (only the exact "MMFF94s" selects MMFF94s); a near miss of "MMFF94s"
// is refused here, as it would otherwise run MMFF94 without a word.
PyResult<MmffPropertiesParamsRecord> MmffPropertiesParams_tp_new(std::string_view mmff_variant) {
  QM_PY_TRY_VOID(check_mmff_variant_name(mmff_variant));
  return MmffPropertiesParamsRecord{std::string(mmff_variant)};
}

PyResult<PyRef> MmffProperties_atom_type(const MmffProperties& self, std::uint64_t atom_index) {
  QM_PY_TRY(const MmffAtomProperties* row, mmff_atom_row(self, atom_index));
  return to_python(row->atom_type);
}
PyResult<PyRef> MmffProperties_formal_charge(const MmffProperties& self, std::uint64_t atom_index) {
  QM_PY_TRY(const MmffAtomProperties* row, mmff_atom_row(self, atom_index));
  return to_python(row->formal_charge);
}
PyResult<PyRef> MmffProperties_partial_charge(const MmffProperties& self, std::uint64_t atom_index) {
  QM_PY_TRY(const MmffAtomProperties* row, mmff_atom_row(self, atom_index));
  return to_python(row->partial_charge);
}
PyResult<PyRef> MmffProperties_is_valid(const MmffProperties& self) { return to_python(self.is_valid); }
PyResult<PyRef> MmffProperties_atoms(const MmffProperties& self) {
  return list_attribute(self.atoms, [](const MmffAtomProperties& row) {
    return create_class_object<cls::MmffAtomProperties>(MmffAtomProperties(row));
  });
}
// The shared member object, so `variant() is MmffVariant.Mmff94s` holds.
PyResult<PyRef> MmffProperties_variant(const MmffProperties& self) {
  return enum_member<cls::MmffVariant>(self.variant);
}

PyResult<PyRef> MmffAtomProperties_atom_type(const MmffAtomProperties& self) { return to_python(self.atom_type); }
PyResult<PyRef> MmffAtomProperties_formal_charge(const MmffAtomProperties& self) {
  return to_python(self.formal_charge);
}
PyResult<PyRef> MmffAtomProperties_partial_charge(const MmffAtomProperties& self) {
  return to_python(self.partial_charge);
}

}  // namespace bodies

namespace {

constexpr const char* k_mmff_group = "register_mmff_items";

// The group's order: these classes, the two exception classes, then the rest.
constexpr const char* k_mmff_first_classes[] = {"MmffVariant", "MmffAtomProperties", "MmffEvaluationParams",
                                                "MmffEnergyGradient"};
constexpr const char* k_mmff_later_classes[] = {
    "MmffOptimizationParams",
    "MmffConformerOptimizationParams",
    "MmffPropertiesParams",
    "MmffOptimizeMoleculeResult",
    "MmffOptimizeMoleculeConfResult",
    "MmffOptimizeMoleculeConfsResult",
    "MmffProperties",
    "Conformer3D",
};

// Adds the built classes among `names`, in the order given; classes not built yet are skipped.
int add_mmff_classes(PyObject* module, std::span<const char* const> names) {
  const auto built = group_classes(k_mmff_group);
  for (const char* name : names) {
    for (ClassCell* cell : built) {
      if (std::strcmp(cell->description().name, name) == 0 && add_class_step(module, *cell) < 0) return -1;
    }
  }
  return 0;
}

}  // namespace

int register_mmff_items(PyObject* module) {
  if (add_mmff_classes(module, k_mmff_first_classes) < 0) return -1;
  if (auto added = add_group_exception_classes(module, k_mmff_group); !added) {
    std::move(added).error().restore();
    return -1;
  }
  return add_mmff_classes(module, k_mmff_later_classes);
}

}  // namespace quillmere::py
