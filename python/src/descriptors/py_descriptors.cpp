// The descriptor methods of Molecule: each makes one facade descriptor query and returns a float,
// an int or a str; a failed query becomes DescriptorReadError, with the DescriptorError behind it.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/descriptors/descriptor_queries.hpp"

namespace quillmere::py::bodies {

namespace {

using descriptors::ChiWeights;
using descriptors::RingClass;
using descriptors::StereoCenterKind;
using facade::Molecule;

// Common exit for queries whose value to_python can convert directly. The failure test must come
// first, because dereferencing a failed result is not valid. Queries that return a class object or
// need reshaping do the same test themselves.
template <class T>
PyResult<PyRef> value_or_raise(const facade::DescriptorResult<T>& result) {
  if (!result) return fail_with(result.error());
  return to_python(*result);
}

// Shared by the ring counts that are told apart by a RingClass value. Molecule_num_rings does not
// pass through here, as it has its own facade query.
PyResult<PyRef> ring_class(const Molecule& self, RingClass c) {
  return value_or_raise(facade::num_ring_class(self, c));
}

// Serves the fixed orders 0 to 4 of both weight families. The variants that take the order from
// Python call chi_n_index instead, so a change here does not reach them.
PyResult<PyRef> chi(const Molecule& self, ChiWeights family, std::uint32_t order, bool force) {
  return value_or_raise(facade::chi_index(self, family, order, force));
}

using facade::VsaProperty;

// An empty optional for bins asks for the default bins, which is different from passing an empty
// list. The whole list of values is returned; vsa_bin picks out a single entry.
PyResult<PyRef> vsa(const Molecule& self, VsaProperty property, const std::optional<std::vector<double>>& bins,
                    bool force) {
  return value_or_raise(facade::vsa_bins(self, property, bins, force));
}

// Entry `k` of the default bins.
PyResult<PyRef> vsa_bin(const Molecule& self, VsaProperty property, std::size_t k) {
  // Asks for the full default list even though one entry is wanted, so a caller that needs several
  // bins makes fewer queries through Molecule_slogp_vsa or Molecule_smr_vsa.
  auto bins = facade::vsa_bins(self, property, std::nullopt, false);
  if (!bins) return fail_with(bins.error());
  // The index comes from the wrappers below and never from Python, so a list that is too short is
  // a mismatch between this file and the facade, not bad user input. The wrappers need at least 12
  // SlogP entries and 10 Smr entries.
  QM_ASSERT(k < bins->size());
  return to_python((*bins)[k]);
}

}  // namespace

// Weights and formula.
PyResult<PyRef> Molecule_molecular_weight(const Molecule& self) {
  // The false is only_heavy, so the plain method is the same query as
  // Molecule_molecular_weight_with_params with only_heavy off. The two must keep matching defaults
  // if either is changed.
  return value_or_raise(facade::molecular_weight(self, false));
}
PyResult<PyRef> Molecule_molecular_weight_with_params(const Molecule& self, bool only_heavy) {
  return value_or_raise(facade::molecular_weight(self, only_heavy));
}
PyResult<PyRef> Molecule_exact_molecular_weight(const Molecule& self) {
  // Same pairing as for the molecular weight: false leaves only_heavy off.
  return value_or_raise(facade::exact_molecular_weight(self, false));
}
PyResult<PyRef> Molecule_exact_molecular_weight_with_params(const Molecule& self, bool only_heavy) {
  return value_or_raise(facade::exact_molecular_weight(self, only_heavy));
}
PyResult<PyRef> Molecule_molecular_formula(const Molecule& self) {
  // Both isotope flags are off here, in the order separate_isotopes, abbreviate_h_isotopes. They
  // are plain bools, so the compiler would not notice if they were swapped.
  return value_or_raise(facade::molecular_formula(self, false, false));
}
PyResult<PyRef> Molecule_molecular_formula_with_params(const Molecule& self, bool separate_isotopes,
                                                       bool abbreviate_h_isotopes) {
  return value_or_raise(facade::molecular_formula(self, separate_isotopes, abbreviate_h_isotopes));
}

// Counts.
PyResult<PyRef> Molecule_num_atoms(const Molecule& self) { return to_python(self.topology().atom_count()); }
// The atom and bond counts are read straight from the topology, not through a facade query, so
// there is no failed query to report and value_or_raise is not used.
PyResult<PyRef> Molecule_num_bonds(const Molecule& self) { return to_python(self.topology().bond_count()); }
PyResult<PyRef> Molecule_num_heavy_atoms(const Molecule& self) { return value_or_raise(facade::num_heavy_atoms(self)); }
PyResult<PyRef> Molecule_total_atom_count(const Molecule& self) {
  return value_or_raise(facade::total_atom_count(self));
}
PyResult<PyRef> Molecule_fraction_csp3(const Molecule& self) { return value_or_raise(facade::fraction_csp3(self)); }
PyResult<PyRef> Molecule_num_rings(const Molecule& self) { return value_or_raise(facade::num_rings(self)); }
// This and the eight ring counts that follow differ just in the RingClass value. Adding another
// class means one more wrapper of this shape, with the work left to ring_class.
PyResult<PyRef> Molecule_num_heterocycles(const Molecule& self) { return ring_class(self, RingClass::Hetero); }
PyResult<PyRef> Molecule_num_aromatic_rings(const Molecule& self) { return ring_class(self, RingClass::Aromatic); }
PyResult<PyRef> Molecule_num_saturated_rings(const Molecule& self) { return ring_class(self, RingClass::Saturated); }
PyResult<PyRef> Molecule_num_aliphatic_rings(const Molecule& self) { return ring_class(self, RingClass::Aliphatic); }
PyResult<PyRef> Molecule_num_aromatic_heterocycles(const Molecule& self) {
  return ring_class(self, RingClass::AromaticHetero);
}
PyResult<PyRef> Molecule_num_aromatic_carbocycles(const Molecule& self) {
  return ring_class(self, RingClass::AromaticCarbo);
}
PyResult<PyRef> Molecule_num_aliphatic_heterocycles(const Molecule& self) {
  return ring_class(self, RingClass::AliphaticHetero);
}
PyResult<PyRef> Molecule_num_aliphatic_carbocycles(const Molecule& self) {
  return ring_class(self, RingClass::AliphaticCarbo);
}
PyResult<PyRef> Molecule_num_saturated_heterocycles(const Molecule& self) {
  return ring_class(self, RingClass::SaturatedHetero);
}
PyResult<PyRef> Molecule_num_saturated_carbocycles(const Molecule& self) {
  return ring_class(self, RingClass::SaturatedCarbo);
}
PyResult<PyRef> Molecule_num_spiro_atoms(const Molecule& self) { return value_or_raise(facade::num_spiro_atoms(self)); }
PyResult<PyRef> Molecule_num_bridgehead_atoms(const Molecule& self) {
  return value_or_raise(facade::num_bridgehead_atoms(self));
}
// Any and Unspecified go to the same facade query; the kind argument is what separates this count
// from Molecule_num_unspecified_atom_stereo_centers.
PyResult<PyRef> Molecule_num_atom_stereo_centers(const Molecule& self) {
  return value_or_raise(facade::num_atom_stereo_centers(self, StereoCenterKind::Any));
}
PyResult<PyRef> Molecule_num_unspecified_atom_stereo_centers(const Molecule& self) {
  return value_or_raise(facade::num_atom_stereo_centers(self, StereoCenterKind::Unspecified));
}

// Donor, acceptor, heteroatom, amide and rotatable-bond counts.
PyResult<PyRef> Molecule_lipinski_hba(const Molecule& self) { return value_or_raise(facade::lipinski_hba(self)); }
PyResult<PyRef> Molecule_lipinski_hbd(const Molecule& self) { return value_or_raise(facade::lipinski_hbd(self)); }
PyResult<PyRef> Molecule_num_heteroatoms(const Molecule& self) { return value_or_raise(facade::num_heteroatoms(self)); }
PyResult<PyRef> Molecule_num_hba(const Molecule& self) { return value_or_raise(facade::num_hba(self)); }
PyResult<PyRef> Molecule_num_hbd(const Molecule& self) { return value_or_raise(facade::num_hbd(self)); }
PyResult<PyRef> Molecule_num_amide_bonds(const Molecule& self) { return value_or_raise(facade::num_amide_bonds(self)); }
// Uses the Default option explicitly, so the result equals that of the variant with parameters
// when it is given RotatableBondsOptions::Default.
PyResult<PyRef> Molecule_num_rotatable_bonds(const Molecule& self) {
  return value_or_raise(facade::num_rotatable_bonds(self, facade::RotatableBondsOptions::Default));
}
// The option arrives as an instance of the Python class; dereferencing params gives the facade
// value that the query takes.
PyResult<PyRef> Molecule_num_rotatable_bonds_with_params(const Molecule& self,
                                                         ClassArg<cls::RotatableBondsOptions> params) {
  return value_or_raise(facade::num_rotatable_bonds(self, *params));
}

// Crippen logP and molar refractivity.
PyResult<PyRef> Molecule_crippen_descriptors(const Molecule& self) {
  // The defaults are include_hydrogens on and force off, matching the argument order of the
  // variant below.
  auto totals = facade::crippen_descriptors(self, true, false);
  if (!totals) return fail_with(totals.error());
  // The totals become an instance of a Python class, so value_or_raise does not fit and the
  // failure test is written out above. Moving from the result is fine because it is a local that
  // is not read again.
  return create_class_object<cls::CrippenTotals>(*std::move(totals));
}
PyResult<PyRef> Molecule_crippen_descriptors_with_params(const Molecule& self, bool include_hydrogens, bool force) {
  auto totals = facade::crippen_descriptors(self, include_hydrogens, force);
  if (!totals) return fail_with(totals.error());
  return create_class_object<cls::CrippenTotals>(*std::move(totals));
}

// Labute ASA and the VSA bins.
PyResult<PyRef> Molecule_labute_asa(const Molecule& self) {
  // As with the Crippen totals, the plain method includes hydrogens and does not force.
  // Molecule_labute_asa_contributions uses the same pair, so the total and the contributions are
  // asked for under equal settings.
  return value_or_raise(facade::labute_asa(self, true, false));
}
PyResult<PyRef> Molecule_labute_asa_with_params(const Molecule& self, bool include_hydrogens, bool force) {
  return value_or_raise(facade::labute_asa(self, include_hydrogens, force));
}
PyResult<PyRef> Molecule_labute_asa_contributions(const Molecule& self) {
  // Delegates to the method defined just below, which works because its declaration is already
  // visible from the included headers.
  return Molecule_labute_asa_contributions_with_params(self, true, false);
}
PyResult<PyRef> Molecule_labute_asa_contributions_with_params(const Molecule& self, bool include_hydrogens,
                                                              bool force) {
  // Kept local and then moved into the Python object, so the contributions are handed over rather
  // than copied from a shared result.
  auto contributions = facade::labute_asa_contributions(self, include_hydrogens, force);
  if (!contributions) return fail_with(contributions.error());
  return create_class_object<cls::LabuteAsaContributions>(*std::move(contributions));
}
// The default bins without force, which is the same query that vsa_bin makes. Entry k of this list
// therefore matches the method numbered k + 1.
PyResult<PyRef> Molecule_slogp_vsa(const Molecule& self) { return vsa(self, VsaProperty::SlogP, std::nullopt, false); }
// Leaving bins out while setting force is possible: the empty optional still selects the default
// bins.
PyResult<PyRef> Molecule_slogp_vsa_with_params(const Molecule& self, std::optional<std::vector<double>> bins,
                                               bool force) {
  return vsa(self, VsaProperty::SlogP, bins, force);
}
// The Smr methods mirror the SlogP ones and differ in the property passed to the shared helpers.
PyResult<PyRef> Molecule_smr_vsa(const Molecule& self) { return vsa(self, VsaProperty::Smr, std::nullopt, false); }
PyResult<PyRef> Molecule_smr_vsa_with_params(const Molecule& self, std::optional<std::vector<double>> bins,
                                             bool force) {
  return vsa(self, VsaProperty::Smr, bins, force);
}
// Method names count from 1 and the list from 0, so bin n is read at index n - 1:
// Molecule_slogp_vsa_1 reads entry 0.
PyResult<PyRef> Molecule_slogp_vsa_1(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 0); }
PyResult<PyRef> Molecule_slogp_vsa_2(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 1); }
PyResult<PyRef> Molecule_slogp_vsa_3(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 2); }
PyResult<PyRef> Molecule_slogp_vsa_4(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 3); }
PyResult<PyRef> Molecule_slogp_vsa_5(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 4); }
PyResult<PyRef> Molecule_slogp_vsa_6(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 5); }
PyResult<PyRef> Molecule_slogp_vsa_7(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 6); }
PyResult<PyRef> Molecule_slogp_vsa_8(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 7); }
PyResult<PyRef> Molecule_slogp_vsa_9(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 8); }
PyResult<PyRef> Molecule_slogp_vsa_10(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 9); }
PyResult<PyRef> Molecule_slogp_vsa_11(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 10); }
// The highest SlogP index in use is 11, so the default list must hold at least 12 values or the
// assertion in vsa_bin fails.
PyResult<PyRef> Molecule_slogp_vsa_12(const Molecule& self) { return vsa_bin(self, VsaProperty::SlogP, 11); }
// Numbering starts again for Smr with the same shift by one; the property argument keeps the two
// series apart.
PyResult<PyRef> Molecule_smr_vsa_1(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 0); }
PyResult<PyRef> Molecule_smr_vsa_2(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 1); }
PyResult<PyRef> Molecule_smr_vsa_3(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 2); }
PyResult<PyRef> Molecule_smr_vsa_4(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 3); }
PyResult<PyRef> Molecule_smr_vsa_5(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 4); }
PyResult<PyRef> Molecule_smr_vsa_6(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 5); }
PyResult<PyRef> Molecule_smr_vsa_7(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 6); }
PyResult<PyRef> Molecule_smr_vsa_8(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 7); }
PyResult<PyRef> Molecule_smr_vsa_9(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 8); }
// Index 9 is the highest for Smr, two fewer bins than for SlogP.
PyResult<PyRef> Molecule_smr_vsa_10(const Molecule& self) { return vsa_bin(self, VsaProperty::Smr, 9); }

// Molecular quantum numbers (the flag is read and has no effect) and QED.
PyResult<PyRef> Molecule_mqns(const Molecule& self, bool /*force*/) {
  auto counts = facade::mqns(self);
  if (!counts) return fail_with(counts.error());
  // Copies the counts into a vector, the type passed to to_python here, and keeps their order, so
  // a position in the Python result is the position in the facade result.
  return to_python(std::vector<std::uint32_t>(counts->begin(), counts->end()));
}
PyResult<PyRef> Molecule_qed(const Molecule& self) { return value_or_raise(facade::qed(self)); }

// TPSA.
PyResult<PyRef> Molecule_tpsa(const Molecule& self) { return value_or_raise(facade::tpsa(self, false, false)); }
// The two flags are passed in the order include_sulfur_phosphorus, force; the plain method above
// passes false for both.
PyResult<PyRef> Molecule_tpsa_with_params(const Molecule& self, bool include_sulfur_phosphorus, bool force) {
  return value_or_raise(facade::tpsa(self, include_sulfur_phosphorus, force));
}

// Chi indices.
PyResult<PyRef> Molecule_chi_0_n(const Molecule& self) { return chi(self, ChiWeights::Simple, 0, false); }
// Force is the sole setting open to the caller here. The weight family and order are fixed by the
// method name: chi_0_n means Simple weights at order 0.
PyResult<PyRef> Molecule_chi_0_n_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Simple, 0, force);
}
PyResult<PyRef> Molecule_chi_1_n(const Molecule& self) { return chi(self, ChiWeights::Simple, 1, false); }
PyResult<PyRef> Molecule_chi_1_n_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Simple, 1, force);
}
PyResult<PyRef> Molecule_chi_2_n(const Molecule& self) { return chi(self, ChiWeights::Simple, 2, false); }
PyResult<PyRef> Molecule_chi_2_n_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Simple, 2, force);
}
PyResult<PyRef> Molecule_chi_3_n(const Molecule& self) { return chi(self, ChiWeights::Simple, 3, false); }
PyResult<PyRef> Molecule_chi_3_n_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Simple, 3, force);
}
PyResult<PyRef> Molecule_chi_4_n(const Molecule& self) { return chi(self, ChiWeights::Simple, 4, false); }
PyResult<PyRef> Molecule_chi_4_n_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Simple, 4, force);
}
// The order comes from Python and is passed on without a range check here, so any limit on it has
// to come from the facade, whose failure is raised through value_or_raise.
PyResult<PyRef> Molecule_chi_n_n(const Molecule& self, std::uint32_t order) {
  return value_or_raise(facade::chi_n_index(self, ChiWeights::Simple, order, false));
}
// Asking for order 3 here goes through chi_n_index, while Molecule_chi_3_n goes through chi_index,
// so the two are separate facade paths even for equal settings.
PyResult<PyRef> Molecule_chi_n_n_with_params(const Molecule& self, std::uint32_t order, bool force) {
  return value_or_raise(facade::chi_n_index(self, ChiWeights::Simple, order, force));
}
// From here the family is Valence, marked by the v suffix; orders and force behave as in the n
// series above.
PyResult<PyRef> Molecule_chi_0_v(const Molecule& self) { return chi(self, ChiWeights::Valence, 0, false); }
PyResult<PyRef> Molecule_chi_0_v_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Valence, 0, force);
}
PyResult<PyRef> Molecule_chi_1_v(const Molecule& self) { return chi(self, ChiWeights::Valence, 1, false); }
PyResult<PyRef> Molecule_chi_1_v_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Valence, 1, force);
}
PyResult<PyRef> Molecule_chi_2_v(const Molecule& self) { return chi(self, ChiWeights::Valence, 2, false); }
PyResult<PyRef> Molecule_chi_2_v_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Valence, 2, force);
}
PyResult<PyRef> Molecule_chi_3_v(const Molecule& self) { return chi(self, ChiWeights::Valence, 3, false); }
PyResult<PyRef> Molecule_chi_3_v_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Valence, 3, force);
}
PyResult<PyRef> Molecule_chi_4_v(const Molecule& self) { return chi(self, ChiWeights::Valence, 4, false); }
PyResult<PyRef> Molecule_chi_4_v_with_params(const Molecule& self, bool force) {
  return chi(self, ChiWeights::Valence, 4, force);
}
// Valence counterpart of Molecule_chi_n_n, again with an order chosen by the caller and force off.
PyResult<PyRef> Molecule_chi_n_v(const Molecule& self, std::uint32_t order) {
  return value_or_raise(facade::chi_n_index(self, ChiWeights::Valence, order, false));
}
PyResult<PyRef> Molecule_chi_n_v_with_params(const Molecule& self, std::uint32_t order, bool force) {
  return value_or_raise(facade::chi_n_index(self, ChiWeights::Valence, order, force));
}
// The names without a suffix use separate degree-based queries, which take neither a weight family
// nor force. They are not shorthand for Molecule_chi_0_n or Molecule_chi_0_v.
PyResult<PyRef> Molecule_chi_0(const Molecule& self) { return value_or_raise(facade::degree_chi_0(self)); }
PyResult<PyRef> Molecule_chi_1(const Molecule& self) { return value_or_raise(facade::degree_chi_1(self)); }

// Shape indices.
PyResult<PyRef> Molecule_hall_kier_alpha(const Molecule& self) { return to_python(facade::hall_kier_alpha(self)); }
// Returns a Python tuple of two items, the total first and the contributions second. The facade
// call gives plain values and not a result to test, so the failures handled here are those of
// building Python objects.
PyResult<PyRef> Molecule_hall_kier_alpha_with_contributions(const Molecule& self) {
  auto [alpha, contributions] = facade::hall_kier_alpha_with_contributions(self);
  QM_PY_TRY(PyRef total, to_python(alpha));
  QM_PY_TRY(PyRef list, to_python(contributions));
  // PyTuple_Pack takes its own references to both items, so total and list still release theirs on
  // return. The leading 2 must match the number of objects that follow.
  PyRef pair = PyRef::steal(PyTuple_Pack(2, total.get(), list.get()));
  if (!pair) return fail(PyError::fetch());
  return pair;
}
// The kappa and phi queries can fail, unlike the alpha ones above, so they go through
// value_or_raise and not straight to to_python.
PyResult<PyRef> Molecule_kappa_1(const Molecule& self) { return value_or_raise(facade::kappa_1(self)); }
PyResult<PyRef> Molecule_kappa_2(const Molecule& self) { return value_or_raise(facade::kappa_2(self)); }
PyResult<PyRef> Molecule_kappa_3(const Molecule& self) { return value_or_raise(facade::kappa_3(self)); }
PyResult<PyRef> Molecule_phi(const Molecule& self) { return value_or_raise(facade::phi(self)); }

}  // namespace quillmere::py::bodies
