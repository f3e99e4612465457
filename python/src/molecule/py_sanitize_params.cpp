// The perception parameter classes: constructors with their defaults and the getters that hand
// back enumeration members.
#include "generated/py_catalogue.gen.hpp"

namespace quillmere::py::bodies {

PyResult<SanitizeParamsRecord> SanitizeParams_tp_new(std::optional<ClassArg<cls::SanitizeOperations>> operations) {
  SanitizeParamsRecord record;
  if (operations) record.operations = **operations;
  return record;
}

// The model argument only has to be a member; the single model is not stored.
PyResult<ValenceParamsRecord> ValenceParams_tp_new(std::optional<ClassArg<cls::ValenceModel>>, bool strict) {
  return ValenceParamsRecord{.strict = strict};
}

PyResult<PyRef> ValenceParams_get_model(const ValenceParamsRecord&) { return enum_member_at<cls::ValenceModel>(0); }

PyResult<core::KekulizeParams> KekulizeParams_tp_new(bool mark_atoms_bonds, bool canonical,
                                                     std::uint32_t max_backtracks) {
  return core::KekulizeParams{
      .mark_atoms_bonds = mark_atoms_bonds, .canonical = canonical, .max_backtracks = max_backtracks};
}

PyResult<core::RingSearchParams> RingSearchParams_tp_new(bool include_dative_bonds, bool include_hydrogen_bonds) {
  return core::RingSearchParams{.include_dative_bonds = include_dative_bonds,
                                .include_hydrogen_bonds = include_hydrogen_bonds};
}

PyResult<StructureTagParamsRecord> StructureTagParams_tp_new(std::optional<std::int32_t> conformer_id,
                                                             bool replace_existing_tags) {
  return StructureTagParamsRecord{.conformer_id = conformer_id.value_or(-1),
                                  .replace_existing_tags = replace_existing_tags};
}

PyResult<core::AromaticityParams> AromaticityParams_tp_new(std::optional<ClassArg<cls::AromaticityModel>> model) {
  core::AromaticityParams params;
  if (model) params.model = **model;
  return params;
}

// The shared member object, so `AromaticityParams().model is AromaticityModel.Rdkit`.
PyResult<PyRef> AromaticityParams_get_model(const core::AromaticityParams& self) {
  return enum_member<cls::AromaticityModel>(self.model);
}

}  // namespace quillmere::py::bodies
