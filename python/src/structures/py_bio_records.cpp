// The record classes of structures: metadata, source state, NCS operators, transforms,
// assemblies, secondary structure, connections and addresses. Each object owns a copy of its
// record and every attribute read builds new objects, so nothing reaches the structure.
#include <algorithm>
#include <string>

#include "structures/py_bio_rows.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_enum.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Turns a vector of records into a Python list of C objects, one per record and in the same order.
// C is named by the caller and T is deduced from the vector. An empty vector gives an empty list.
// With three helices, BioStructure_helices returns a list of three BioHelix objects, and a second
// call returns three new ones.
template <class C, class T>
PyResult<PyRef> record_list(const std::vector<T>& records) {
  std::vector<PyRef> items;
  items.reserve(records.size());
  for (const T& r : records) {
    // T(r) makes the copy explicit, because r refers into a record that someone else owns. If an
    // object cannot be created, the function returns at once and items releases those already
    // built.
    QM_PY_TRY(PyRef item, create_class_object<C>(T(r)));
    items.push_back(std::move(item));
  }
  // The references are moved into the list, so items is not used after this.
  return list_of(std::move(items));
}

// Gives nested lists, one inner list per row, so Python reads an element as matrix[row][column].
// An identity matrix comes out as [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]].
PyResult<PyRef> matrix_list(const facade::Matrix3& m) {
  std::vector<std::vector<double>> rows;
  for (const auto& row : m) rows.emplace_back(row.begin(), row.end());
  return to_python(rows);
}

}  // namespace

namespace bodies {

// Plain fields go straight through to_python with no check or reformatting. What Python sees for
// an absent value therefore depends on the field's C++ type and not on the getter.
PyResult<PyRef> BioConnection_get_name(const facade::BioConnection& self) { return to_python(self.name); }
PyResult<PyRef> BioConnection_get_link_id(const facade::BioConnection& self) { return to_python(self.link_id); }
// Enum fields go through enum_member, so Python gets a member of the named class instead of a bare
// number.
PyResult<PyRef> BioConnection_get_kind(const facade::BioConnection& self) {
  return enum_member<cls::BioConnectionKind>(self.kind);
}
PyResult<PyRef> BioConnection_get_asu(const facade::BioConnection& self) { return enum_member<cls::BioAsu>(self.asu); }
// The address is copied out of the connection, so the returned object stays usable after the
// connection object is gone.
PyResult<PyRef> BioConnection_get_partner1(const facade::BioConnection& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.partner1));
}
PyResult<PyRef> BioConnection_get_partner2(const facade::BioConnection& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.partner2));
}
// The distance is handed on as stored; nothing is recomputed from the partner atoms.
PyResult<PyRef> BioConnection_get_reported_distance(const facade::BioConnection& self) {
  return to_python(self.reported_distance);
}
// The elements are widened to 64-bit integers in a temporary vector, which comes out as a list in
// stored order.
PyResult<PyRef> BioConnection_get_reported_sym(const facade::BioConnection& self) {
  return to_python(std::vector<std::int64_t>(self.reported_sym.begin(), self.reported_sym.end()));
}
// Each side of the peptide is a separate full address, built anew on every read. Comparing two
// reads by identity in Python will therefore not work.
PyResult<PyRef> BioCisPep_get_partner_c(const facade::BioCisPep& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.partner_c));
}
PyResult<PyRef> BioCisPep_get_partner_n(const facade::BioCisPep& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.partner_n));
}
PyResult<PyRef> BioCisPep_get_model_num(const facade::BioCisPep& self) { return to_python(self.model_num); }
PyResult<PyRef> BioCisPep_get_only_altloc(const facade::BioCisPep& self) { return to_python(self.only_altloc); }
// Like the reported distance of a connection, this is the stored value and is not measured from
// coordinates.
PyResult<PyRef> BioCisPep_get_reported_angle(const facade::BioCisPep& self) { return to_python(self.reported_angle); }
// raw() unwraps the name type, so Python receives the underlying value and no wrapper class is
// needed.
PyResult<PyRef> BioModRes_get_chain_name(const facade::BioModRes& self) { return to_python(self.chain_name.raw()); }
// Only the residue part is an address object here; the chain name is a separate attribute of the
// record.
PyResult<PyRef> BioModRes_get_res_id(const facade::BioModRes& self) {
  return create_class_object<cls::ResidueAddress>(facade::ResidueAddress(self.res_id));
}
PyResult<PyRef> BioModRes_get_parent_comp_id(const facade::BioModRes& self) { return to_python(self.parent_comp_id); }
PyResult<PyRef> BioModRes_get_mod_id(const facade::BioModRes& self) { return to_python(self.mod_id); }
PyResult<PyRef> BioModRes_get_details(const facade::BioModRes& self) { return to_python(self.details); }
// The two ends are independent copies. Nothing here checks that start comes before end or that
// both lie in the same chain.
PyResult<PyRef> BioHelix_get_start(const facade::BioHelix& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.start));
}
PyResult<PyRef> BioHelix_get_end(const facade::BioHelix& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.end));
}
PyResult<PyRef> BioHelix_get_pdb_helix_class(const facade::BioHelix& self) {
  return enum_member<cls::BioHelixClass>(self.pdb_helix_class);
}
// Read from its own field and not derived from start and end, so it need not agree with them.
PyResult<PyRef> BioHelix_get_length(const facade::BioHelix& self) { return to_python(self.length); }
PyResult<PyRef> BioSheet_get_name(const facade::BioSheet& self) { return to_python(self.name); }
// Strands are copied whole, including their four addresses, but those become Python objects only
// when they are read from a strand.
PyResult<PyRef> BioSheet_get_strands(const facade::BioSheet& self) { return record_list<cls::BioStrand>(self.strands); }
PyResult<PyRef> BioMetadata_get_authors(const facade::BioMetadata& self) { return to_python(self.authors); }
// Starting point for the experiment data: every item leads on to its reflections and shells.
PyResult<PyRef> BioMetadata_get_experiments(const facade::BioMetadata& self) {
  return record_list<cls::BioExperimentInfo>(self.experiments);
}
// Every crystal leads on to its diffractions, which again are built only when asked for.
PyResult<PyRef> BioMetadata_get_crystals(const facade::BioMetadata& self) {
  return record_list<cls::BioExperimentalCrystalInfo>(self.crystals);
}
// Every item carries one basic record plus lists of bins, restraints and TLS groups, all copied
// along with it.
PyResult<PyRef> BioMetadata_get_refinement(const facade::BioMetadata& self) {
  return record_list<cls::BioRefinementInfo>(self.refinement);
}
// Copies all software items on each read, so a loop in Python should fetch the list once.
PyResult<PyRef> BioMetadata_get_software(const facade::BioMetadata& self) {
  return record_list<cls::BioSoftwareItem>(self.software);
}
PyResult<PyRef> BioMetadata_get_solved_by(const facade::BioMetadata& self) { return to_python(self.solved_by); }
PyResult<PyRef> BioMetadata_get_starting_model(const facade::BioMetadata& self) {
  return to_python(self.starting_model);
}
// Handed over as one stored value; no parsing of the remark takes place here.
PyResult<PyRef> BioMetadata_get_remark_300_detail(const facade::BioMetadata& self) {
  return to_python(self.remark_300_detail);
}
PyResult<PyRef> BioStructureSourceState_get_name(const facade::BioStructureSourceState& self) {
  return to_python(self.name);
}
PyResult<PyRef> BioStructureSourceState_get_resolution(const facade::BioStructureSourceState& self) {
  return to_python(self.resolution);
}
// Converts the complete field on every read, which can be costly for long files.
PyResult<PyRef> BioStructureSourceState_get_raw_remarks(const facade::BioStructureSourceState& self) {
  return to_python(self.raw_remarks);
}
// The whole map is converted each time, even when a single entry is wanted. Changes made to the
// result in Python do not reach this record.
PyResult<PyRef> BioStructureSourceState_get_conect_map(const facade::BioStructureSourceState& self) {
  return to_python(self.conect_map);
}
// Always returns a transform object and does not look at has_origx. A caller who needs to know
// whether the transform was given has to read that flag as well.
PyResult<PyRef> BioStructureSourceState_get_origx(const facade::BioStructureSourceState& self) {
  return create_class_object<cls::BioTransform>(facade::BioTransform(self.origx));
}
PyResult<PyRef> BioStructureSourceState_get_has_origx(const facade::BioStructureSourceState& self) {
  return to_python(self.has_origx);
}
PyResult<PyRef> BioStructureSourceState_get_info(const facade::BioStructureSourceState& self) {
  return to_python(self.info);
}
// Passed on as stored, with no search of the text at this point.
PyResult<PyRef> BioStructureSourceState_get_non_ascii_line(const facade::BioStructureSourceState& self) {
  return to_python(self.non_ascii_line);
}
PyResult<PyRef> BioStructureSourceState_get_has_d_fraction(const facade::BioStructureSourceState& self) {
  return to_python(self.has_d_fraction);
}
// Goes out as a plain value, since no Python enum class is used for it.
PyResult<PyRef> BioStructureSourceState_get_ter_status(const facade::BioStructureSourceState& self) {
  return to_python(self.ter_status);
}
PyResult<PyRef> BioNcsOperator_get_id(const facade::BioNcsOperator& self) { return to_python(self.id); }
// The flag is only reported. The list from BioStructure_ncs_operators is not filtered by it, so
// callers must do that themselves.
PyResult<PyRef> BioNcsOperator_get_given(const facade::BioNcsOperator& self) { return to_python(self.given); }
// Matrix and translation come together in one BioTransform copy, which keeps them from being mixed
// between operators.
PyResult<PyRef> BioNcsOperator_get_transform(const facade::BioNcsOperator& self) {
  return create_class_object<cls::BioTransform>(facade::BioTransform(self.transform));
}
PyResult<PyRef> BioAssembly_get_name(const facade::BioAssembly& self) { return to_python(self.name); }
// Independent of software_determined: both flags are read from their own fields, and nothing here
// makes them exclude each other.
PyResult<PyRef> BioAssembly_get_author_determined(const facade::BioAssembly& self) {
  return to_python(self.author_determined);
}
PyResult<PyRef> BioAssembly_get_software_determined(const facade::BioAssembly& self) {
  return to_python(self.software_determined);
}
// Uses the enum class made for assemblies; the other descriptive fields of an assembly stay plain
// values.
PyResult<PyRef> BioAssembly_get_special_kind(const facade::BioAssembly& self) {
  return enum_member<cls::BioAssemblySpecialKind>(self.special_kind);
}
// The stored count, not a number worked out from the generators and their operators.
PyResult<PyRef> BioAssembly_get_oligomeric_count(const facade::BioAssembly& self) {
  return to_python(self.oligomeric_count);
}
PyResult<PyRef> BioAssembly_get_oligomeric_details(const facade::BioAssembly& self) {
  return to_python(self.oligomeric_details);
}
PyResult<PyRef> BioAssembly_get_software_name(const facade::BioAssembly& self) { return to_python(self.software_name); }
// Areas and energy are stored values as well, passed on without any unit conversion.
PyResult<PyRef> BioAssembly_get_buried_surface_area(const facade::BioAssembly& self) {
  return to_python(self.buried_surface_area);
}
PyResult<PyRef> BioAssembly_get_surface_area(const facade::BioAssembly& self) { return to_python(self.surface_area); }
PyResult<PyRef> BioAssembly_get_solvent_free_energy_change(const facade::BioAssembly& self) {
  return to_python(self.solvent_free_energy_change);
}
// First level of the path from an assembly to its transforms: generators, then operators, then the
// transform of each operator.
PyResult<PyRef> BioAssembly_get_generators(const facade::BioAssembly& self) {
  return record_list<cls::BioAssemblyGenerator>(self.generators);
}
// Chains and subchains are two separate lists. They are neither merged nor checked against each
// other, so a caller has to look at both.
PyResult<PyRef> BioAssemblyGenerator_get_chains(const facade::BioAssemblyGenerator& self) {
  return to_python(self.chains);
}
PyResult<PyRef> BioAssemblyGenerator_get_subchains(const facade::BioAssemblyGenerator& self) {
  return to_python(self.subchains);
}
// Operators belong to their generator and are copied with it. The same operator under two
// generators gives two separate objects.
PyResult<PyRef> BioAssemblyGenerator_get_operators(const facade::BioAssemblyGenerator& self) {
  return record_list<cls::BioAssemblyOperator>(self.operators);
}
PyResult<PyRef> BioAssemblyOperator_get_name(const facade::BioAssemblyOperator& self) { return to_python(self.name); }
// Unlike special_kind of an assembly, the type is passed on as a plain value and not as an enum
// member.
PyResult<PyRef> BioAssemblyOperator_get_operator_type(const facade::BioAssemblyOperator& self) {
  return to_python(self.operator_type);
}
// A copy of the stored transform; applying it to coordinates is left to the caller.
PyResult<PyRef> BioAssemblyOperator_get_transform(const facade::BioAssemblyOperator& self) {
  return create_class_object<cls::BioTransform>(facade::BioTransform(self.transform));
}
PyResult<PyRef> BioStrand_get_name(const facade::BioStrand& self) { return to_python(self.name); }
// The address is the same kind of object as the ends of a helix, so Python code can treat both
// alike.
PyResult<PyRef> BioStrand_get_start(const facade::BioStrand& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.start));
}
PyResult<PyRef> BioStrand_get_end(const facade::BioStrand& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.end));
}
// Goes out as the stored value, with no enum class to name its meanings.
PyResult<PyRef> BioStrand_get_sense(const facade::BioStrand& self) { return to_python(self.sense); }
// An address object is returned on every read, with no test whether the address was ever filled
// in. The second bond atom behaves the same way.
PyResult<PyRef> BioStrand_get_hbond_atom1(const facade::BioStrand& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.hbond_atom1));
}
PyResult<PyRef> BioStrand_get_hbond_atom2(const facade::BioStrand& self) {
  return create_class_object<cls::AtomAddress>(facade::AtomAddress(self.hbond_atom2));
}
PyResult<PyRef> BioSoftwareItem_get_name(const facade::BioSoftwareItem& self) { return to_python(self.name); }
PyResult<PyRef> BioSoftwareItem_get_version(const facade::BioSoftwareItem& self) { return to_python(self.version); }
// Not parsed into a date object; Python gets whatever to_python makes of the stored field.
PyResult<PyRef> BioSoftwareItem_get_date(const facade::BioSoftwareItem& self) { return to_python(self.date); }
PyResult<PyRef> BioSoftwareItem_get_description(const facade::BioSoftwareItem& self) {
  return to_python(self.description);
}
PyResult<PyRef> BioSoftwareItem_get_contact_author(const facade::BioSoftwareItem& self) {
  return to_python(self.contact_author);
}
PyResult<PyRef> BioSoftwareItem_get_contact_author_email(const facade::BioSoftwareItem& self) {
  return to_python(self.contact_author_email);
}
// Converted through its enum class, while the other fields of a software item are plain values.
PyResult<PyRef> BioSoftwareItem_get_classification(const facade::BioSoftwareItem& self) {
  return enum_member<cls::BioSoftwareClassification>(self.classification);
}
// This record type serves twice: once for the overall reflections of an experiment and once for
// each resolution shell.
PyResult<PyRef> BioReflectionsInfo_get_resolution_high(const facade::BioReflectionsInfo& self) {
  return to_python(self.resolution_high);
}
PyResult<PyRef> BioReflectionsInfo_get_resolution_low(const facade::BioReflectionsInfo& self) {
  return to_python(self.resolution_low);
}
PyResult<PyRef> BioReflectionsInfo_get_completeness(const facade::BioReflectionsInfo& self) {
  return to_python(self.completeness);
}
// Redundancy and the merging values below are stored figures. None of them is calculated from
// reflection data here.
PyResult<PyRef> BioReflectionsInfo_get_redundancy(const facade::BioReflectionsInfo& self) {
  return to_python(self.redundancy);
}
PyResult<PyRef> BioReflectionsInfo_get_r_merge(const facade::BioReflectionsInfo& self) {
  return to_python(self.r_merge);
}
PyResult<PyRef> BioReflectionsInfo_get_r_sym(const facade::BioReflectionsInfo& self) { return to_python(self.r_sym); }
PyResult<PyRef> BioReflectionsInfo_get_mean_i_over_sigma(const facade::BioReflectionsInfo& self) {
  return to_python(self.mean_i_over_sigma);
}
// Used both for the overall values of a refinement and for each of its bins, so a change to these
// getters shows up in both places.
PyResult<PyRef> BioBasicRefinementInfo_get_resolution_high(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.resolution_high);
}
PyResult<PyRef> BioBasicRefinementInfo_get_resolution_low(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.resolution_low);
}
PyResult<PyRef> BioBasicRefinementInfo_get_completeness(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.completeness);
}
// The three counts are read from separate fields. Nothing checks that the work and free sets add
// up to the total.
PyResult<PyRef> BioBasicRefinementInfo_get_reflection_count(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.reflection_count);
}
PyResult<PyRef> BioBasicRefinementInfo_get_work_set_count(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.work_set_count);
}
PyResult<PyRef> BioBasicRefinementInfo_get_rfree_set_count(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.rfree_set_count);
}
// The R values are independent fields too; r_all is not combined from r_work and r_free.
PyResult<PyRef> BioBasicRefinementInfo_get_r_all(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.r_all);
}
PyResult<PyRef> BioBasicRefinementInfo_get_r_work(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.r_work);
}
PyResult<PyRef> BioBasicRefinementInfo_get_r_free(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.r_free);
}
// Work and free values come as separate attributes from here on, so a caller who compares them
// makes two reads.
PyResult<PyRef> BioBasicRefinementInfo_get_cc_fo_fc_work(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.cc_fo_fc_work);
}
PyResult<PyRef> BioBasicRefinementInfo_get_cc_fo_fc_free(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.cc_fo_fc_free);
}
PyResult<PyRef> BioBasicRefinementInfo_get_fsc_work(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.fsc_work);
}
PyResult<PyRef> BioBasicRefinementInfo_get_fsc_free(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.fsc_free);
}
PyResult<PyRef> BioBasicRefinementInfo_get_cc_intensity_work(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.cc_intensity_work);
}
PyResult<PyRef> BioBasicRefinementInfo_get_cc_intensity_free(const facade::BioBasicRefinementInfo& self) {
  return to_python(self.cc_intensity_free);
}
PyResult<PyRef> BioRefinementRestraint_get_name(const facade::BioRefinementRestraint& self) {
  return to_python(self.name);
}
// The stored restraint count, independent of the length of the restr_stats list that holds this
// record.
PyResult<PyRef> BioRefinementRestraint_get_count(const facade::BioRefinementRestraint& self) {
  return to_python(self.count);
}
PyResult<PyRef> BioRefinementRestraint_get_weight(const facade::BioRefinementRestraint& self) {
  return to_python(self.weight);
}
// Only describes the restraint function as stored; Python gets a value and not something it can
// call.
PyResult<PyRef> BioRefinementRestraint_get_function(const facade::BioRefinementRestraint& self) {
  return to_python(self.function);
}
PyResult<PyRef> BioRefinementRestraint_get_dev_ideal(const facade::BioRefinementRestraint& self) {
  return to_python(self.dev_ideal);
}
PyResult<PyRef> BioExperimentInfo_get_method(const facade::BioExperimentInfo& self) { return to_python(self.method); }
// Taken from its own field, so it can differ from the length of the crystals list in the metadata.
PyResult<PyRef> BioExperimentInfo_get_number_of_crystals(const facade::BioExperimentInfo& self) {
  return to_python(self.number_of_crystals);
}
PyResult<PyRef> BioExperimentInfo_get_unique_reflections(const facade::BioExperimentInfo& self) {
  return to_python(self.unique_reflections);
}
// A single record for the whole experiment, in contrast to shells, which gives a list of the same
// class.
PyResult<PyRef> BioExperimentInfo_get_reflections(const facade::BioExperimentInfo& self) {
  return create_class_object<cls::BioReflectionsInfo>(facade::BioReflectionsInfo(self.reflections));
}
PyResult<PyRef> BioExperimentInfo_get_b_wilson(const facade::BioExperimentInfo& self) {
  return to_python(self.b_wilson);
}
// Order follows the stored vector; the shells are not sorted by resolution here.
PyResult<PyRef> BioExperimentInfo_get_shells(const facade::BioExperimentInfo& self) {
  return record_list<cls::BioReflectionsInfo>(self.shells);
}
// Gives the ids alone. The BioDiffractionInfo objects are reached through the crystals, and
// matching the two is up to the caller.
PyResult<PyRef> BioExperimentInfo_get_diffraction_ids(const facade::BioExperimentInfo& self) {
  return to_python(self.diffraction_ids);
}
PyResult<PyRef> BioDiffractionInfo_get_id(const facade::BioDiffractionInfo& self) { return to_python(self.id); }
PyResult<PyRef> BioDiffractionInfo_get_temperature(const facade::BioDiffractionInfo& self) {
  return to_python(self.temperature);
}
PyResult<PyRef> BioDiffractionInfo_get_source(const facade::BioDiffractionInfo& self) { return to_python(self.source); }
PyResult<PyRef> BioDiffractionInfo_get_source_type(const facade::BioDiffractionInfo& self) {
  return to_python(self.source_type);
}
// Passed on separately from source and source_type, with no attempt to keep the three consistent.
PyResult<PyRef> BioDiffractionInfo_get_synchrotron(const facade::BioDiffractionInfo& self) {
  return to_python(self.synchrotron);
}
PyResult<PyRef> BioDiffractionInfo_get_beamline(const facade::BioDiffractionInfo& self) {
  return to_python(self.beamline);
}
// Converted as stored, without splitting or parsing in this getter.
PyResult<PyRef> BioDiffractionInfo_get_wavelengths(const facade::BioDiffractionInfo& self) {
  return to_python(self.wavelengths);
}
PyResult<PyRef> BioDiffractionInfo_get_scattering_type(const facade::BioDiffractionInfo& self) {
  return to_python(self.scattering_type);
}
PyResult<PyRef> BioDiffractionInfo_get_mono_or_laue(const facade::BioDiffractionInfo& self) {
  return to_python(self.mono_or_laue);
}
PyResult<PyRef> BioDiffractionInfo_get_monochromator(const facade::BioDiffractionInfo& self) {
  return to_python(self.monochromator);
}
// As with the software date, this is the stored value and not a Python date object.
PyResult<PyRef> BioDiffractionInfo_get_collection_date(const facade::BioDiffractionInfo& self) {
  return to_python(self.collection_date);
}
PyResult<PyRef> BioDiffractionInfo_get_optics(const facade::BioDiffractionInfo& self) { return to_python(self.optics); }
PyResult<PyRef> BioDiffractionInfo_get_detector(const facade::BioDiffractionInfo& self) {
  return to_python(self.detector);
}
PyResult<PyRef> BioDiffractionInfo_get_detector_make(const facade::BioDiffractionInfo& self) {
  return to_python(self.detector_make);
}
PyResult<PyRef> BioExperimentalCrystalInfo_get_id(const facade::BioExperimentalCrystalInfo& self) {
  return to_python(self.id);
}
PyResult<PyRef> BioExperimentalCrystalInfo_get_description(const facade::BioExperimentalCrystalInfo& self) {
  return to_python(self.description);
}
PyResult<PyRef> BioExperimentalCrystalInfo_get_ph(const facade::BioExperimentalCrystalInfo& self) {
  return to_python(self.ph);
}
// Separate from ph: neither value is derived from the other, so one may be filled in without the
// other.
PyResult<PyRef> BioExperimentalCrystalInfo_get_ph_range(const facade::BioExperimentalCrystalInfo& self) {
  return to_python(self.ph_range);
}
// Last level of the path from metadata to crystals to diffractions; each item is a full copy.
PyResult<PyRef> BioExperimentalCrystalInfo_get_diffractions(const facade::BioExperimentalCrystalInfo& self) {
  return record_list<cls::BioDiffractionInfo>(self.diffractions);
}
// The selection names its chain by value, unwrapped with raw(). It holds no link to a chain
// object.
PyResult<PyRef> BioTlsSelection_get_chain(const facade::BioTlsSelection& self) { return to_python(self.chain.raw()); }
// Both ends of the range are copied as sequence ids. Their order is not checked, and no residues
// are looked up.
PyResult<PyRef> BioTlsSelection_get_res_begin(const facade::BioTlsSelection& self) {
  return create_class_object<cls::PdbSeqId>(facade::PdbSeqId(self.res_begin));
}
PyResult<PyRef> BioTlsSelection_get_res_end(const facade::BioTlsSelection& self) {
  return create_class_object<cls::PdbSeqId>(facade::PdbSeqId(self.res_end));
}
PyResult<PyRef> BioTlsSelection_get_details(const facade::BioTlsSelection& self) { return to_python(self.details); }
PyResult<PyRef> BioTlsGroup_get_id(const facade::BioTlsGroup& self) { return to_python(self.id); }
// A second identifier beside id, read from its own field and not converted from it.
PyResult<PyRef> BioTlsGroup_get_num_id(const facade::BioTlsGroup& self) { return to_python(self.num_id); }
// A group can hold several selections; they keep their stored order, and an empty vector gives an
// empty list.
PyResult<PyRef> BioTlsGroup_get_selections(const facade::BioTlsGroup& self) {
  return record_list<cls::BioTlsSelection>(self.selections);
}
// The fixed array is copied into a vector because that is the form passed to to_python; Python
// gets a flat list.
PyResult<PyRef> BioTlsGroup_get_origin(const facade::BioTlsGroup& self) {
  return to_python(std::vector<double>(self.origin.begin(), self.origin.end()));
}
// Also a flat list in stored order, not nested rows. Code that needs a matrix must arrange the
// values itself.
PyResult<PyRef> BioTlsGroup_get_t(const facade::BioTlsGroup& self) {
  return to_python(std::vector<double>(self.t.begin(), self.t.end()));
}
PyResult<PyRef> BioTlsGroup_get_l(const facade::BioTlsGroup& self) {
  return to_python(std::vector<double>(self.l.begin(), self.l.end()));
}
// Goes through matrix_list, so this one does come out as nested rows, unlike the two getters
// above.
PyResult<PyRef> BioTlsGroup_get_s(const facade::BioTlsGroup& self) { return matrix_list(self.s); }
PyResult<PyRef> BioRefinementInfo_get_id(const facade::BioRefinementInfo& self) { return to_python(self.id); }
// One copy with the overall values; the same class appears again, per bin, in the bins list.
PyResult<PyRef> BioRefinementInfo_get_basic(const facade::BioRefinementInfo& self) {
  return create_class_object<cls::BioBasicRefinementInfo>(facade::BioBasicRefinementInfo(self.basic));
}
PyResult<PyRef> BioRefinementInfo_get_cross_validation_method(const facade::BioRefinementInfo& self) {
  return to_python(self.cross_validation_method);
}
PyResult<PyRef> BioRefinementInfo_get_rfree_selection_method(const facade::BioRefinementInfo& self) {
  return to_python(self.rfree_selection_method);
}
// The stored number, not the length of bins. If the two differ, both values are reported as they
// are.
PyResult<PyRef> BioRefinementInfo_get_bin_count(const facade::BioRefinementInfo& self) {
  return to_python(self.bin_count);
}
PyResult<PyRef> BioRefinementInfo_get_bins(const facade::BioRefinementInfo& self) {
  return record_list<cls::BioBasicRefinementInfo>(self.bins);
}
PyResult<PyRef> BioRefinementInfo_get_mean_b(const facade::BioRefinementInfo& self) { return to_python(self.mean_b); }
// A flat list in the field's own order, so an index means what it means in the C++ array and no
// matrix is built.
PyResult<PyRef> BioRefinementInfo_get_aniso_b(const facade::BioRefinementInfo& self) {
  return to_python(std::vector<double>(self.aniso_b.begin(), self.aniso_b.end()));
}
// This and the four getters that follow are stored error estimates; nothing is computed from the
// refinement data here.
PyResult<PyRef> BioRefinementInfo_get_luzzati_error(const facade::BioRefinementInfo& self) {
  return to_python(self.luzzati_error);
}
PyResult<PyRef> BioRefinementInfo_get_dpi_blow_r(const facade::BioRefinementInfo& self) {
  return to_python(self.dpi_blow_r);
}
PyResult<PyRef> BioRefinementInfo_get_dpi_blow_rfree(const facade::BioRefinementInfo& self) {
  return to_python(self.dpi_blow_rfree);
}
PyResult<PyRef> BioRefinementInfo_get_dpi_cruickshank_r(const facade::BioRefinementInfo& self) {
  return to_python(self.dpi_cruickshank_r);
}
PyResult<PyRef> BioRefinementInfo_get_dpi_cruickshank_rfree(const facade::BioRefinementInfo& self) {
  return to_python(self.dpi_cruickshank_rfree);
}
PyResult<PyRef> BioRefinementInfo_get_restr_stats(const facade::BioRefinementInfo& self) {
  return record_list<cls::BioRefinementRestraint>(self.restr_stats);
}
// Each group is copied together with its selections, so large refinements make this read more
// costly than a plain field.
PyResult<PyRef> BioRefinementInfo_get_tls_groups(const facade::BioRefinementInfo& self) {
  return record_list<cls::BioTlsGroup>(self.tls_groups);
}
// Kept apart from the raw remarks of the source state; the two are read from different records.
PyResult<PyRef> BioRefinementInfo_get_remarks(const facade::BioRefinementInfo& self) { return to_python(self.remarks); }
// With the residue, atom name and altloc this identifies an atom by value. The address holds no
// pointer to an atom and has to be looked up again to find one.
PyResult<PyRef> AtomAddress_get_chain_name(const facade::AtomAddress& self) { return to_python(self.chain_name.raw()); }
// The nested address is copied too, so it outlives the AtomAddress it came from.
PyResult<PyRef> AtomAddress_get_residue(const facade::AtomAddress& self) {
  return create_class_object<cls::ResidueAddress>(facade::ResidueAddress(self.residue));
}
PyResult<PyRef> AtomAddress_get_logical_atom_name(const facade::AtomAddress& self) {
  return to_python(self.logical_atom_name);
}
PyResult<PyRef> AtomAddress_get_altloc(const facade::AtomAddress& self) { return to_python(self.altloc); }
PyResult<PyRef> ResidueAddress_get_sequence_number(const facade::ResidueAddress& self) {
  return to_python(self.sequence_number);
}
// Separate from the sequence number. Residues that share a number can differ only in this code, so
// both are needed to tell them apart.
PyResult<PyRef> ResidueAddress_get_insertion_code(const facade::ResidueAddress& self) {
  return to_python(self.insertion_code);
}
// The segment is a byte buffer with a separate length, so the text is cut by length and needs no
// terminating zero. A length of 2 gives the first two bytes and a length of 0 gives empty text.
PyResult<PyRef> ResidueAddress_get_segment(const facade::ResidueAddress& self) {
  // The length is capped at 4, so a stored value of 7 still reads four bytes only. The cast is
  // needed because string_view takes char pointers, and naming size_t gives both arguments of min
  // one type.
  return to_python(
      std::string_view(reinterpret_cast<const char*>(self.segment.data()), std::min<std::size_t>(self.segment_len, 4)));
}
PyResult<PyRef> ResidueAddress_get_name(const facade::ResidueAddress& self) { return to_python(self.name.raw()); }
PyResult<PyRef> BioTransform_get_matrix(const facade::BioTransform& self) { return matrix_list(self.matrix); }
// Kept apart from the matrix, so a caller needs both attributes to apply the whole transform.
PyResult<PyRef> BioTransform_get_translation(const facade::BioTransform& self) {
  return to_python(std::vector<double>(self.translation.begin(), self.translation.end()));
}

// From here on the lists start at the structure itself. Each call copies all records of its kind,
// so Python code should keep the list instead of calling again inside a loop.
PyResult<PyRef> BioStructure_connections(const BioValue& self) {
  return record_list<cls::BioConnection>(self->connections());
}
PyResult<PyRef> BioStructure_cispeps(const BioValue& self) { return record_list<cls::BioCisPep>(self->cispeps()); }
PyResult<PyRef> BioStructure_mod_residues(const BioValue& self) {
  return record_list<cls::BioModRes>(self->mod_residues());
}
PyResult<PyRef> BioStructure_helices(const BioValue& self) { return record_list<cls::BioHelix>(self->helices()); }
PyResult<PyRef> BioStructure_sheets(const BioValue& self) { return record_list<cls::BioSheet>(self->sheets()); }
// Returns every operator, whether its given flag is set or not.
PyResult<PyRef> BioStructure_ncs_operators(const BioValue& self) {
  return record_list<cls::BioNcsOperator>(self->ncs_operators());
}
PyResult<PyRef> BioStructure_assemblies(const BioValue& self) {
  return record_list<cls::BioAssembly>(self->assemblies());
}
// Copies the entire metadata tree in one go, nested lists included. The object is then a snapshot
// that does not depend on the structure.
PyResult<PyRef> BioStructure_metadata(const BioValue& self) {
  return create_class_object<cls::BioMetadata>(facade::BioMetadata(self->metadata()));
}
// Copies the full source state, with its remarks and connection map, even if only one field is
// read afterwards.
PyResult<PyRef> BioStructure_source_state(const BioValue& self) {
  return create_class_object<cls::BioStructureSourceState>(facade::BioStructureSourceState(self->source_state()));
}
// Shortcut that copies only the transform and not the whole source state. The value equals the
// origx attribute of source_state, and has_origx is likewise not consulted.
PyResult<PyRef> BioStructure_origx(const BioValue& self) {
  return create_class_object<cls::BioTransform>(facade::BioTransform(self->source_state().origx));
}

}  // namespace bodies
}  // namespace quillmere::py
