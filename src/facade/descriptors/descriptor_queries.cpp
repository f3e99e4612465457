// Descriptor queries: the derived-state checks in their fixed order (prepared valence, then rings,
// then the cache lock), then one descriptor call.
#include "quillmere/facade/descriptors/descriptor_queries.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "quillmere/descriptors/composition.hpp"
#include "quillmere/descriptors/qed.hpp"
#include "quillmere/descriptors/shape.hpp"
#include "quillmere/descriptors/tpsa.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {
namespace {

using descriptors::ChiWeights;
using descriptors::ValenceRowsView;
using errors::DescriptorError;
using errors::DescriptorReadError;

constexpr std::string_view k_stereochem_done = model::keys::k_stereochem_done;

// Puts a failed calculation into the same error type as missing derived state, so every query here
// that can fail reports both through one result type.
template <class T>
DescriptorResult<T> from_descriptor(Result<T, DescriptorError> r) {
  if (!r) return fail(DescriptorReadError::Algorithm{std::move(r).error()});
  return *std::move(r);
}

// The valence rows when bit 4 is set and the rows are there.
std::optional<ValenceRowsView> prepared_valence(const Molecule& m) { return molecule_ref(m).valence; }

// For queries that cannot do without valence rows. Those that can pass the optional from
// prepared_valence straight on.
DescriptorResult<ValenceRowsView> require_valence(const Molecule& m) {
  if (auto rows = prepared_valence(m)) return *rows;
  return fail(DescriptorReadError::MissingPreparedValence{});
}

// The stored ring information when bit 1 is set and it is there; `initialised` also wants it out of
// its uninitialised state.
const RingState* stored_rings(const Molecule& m, bool initialised) {
  // The pointer refers to ring data the molecule holds, so it must not be used after the molecule
  // is gone or its rings are replaced.
  const RingState* rings = molecule_ref(m).rings;
  return rings == nullptr || (initialised && !rings->initialized()) ? nullptr : rings;
}

// Absent rings and, when `initialised` is set, uninitialised rings give the same error, so a
// caller cannot tell the two apart.
DescriptorResult<const RingState*> require_rings(const Molecule& m, bool initialised) {
  if (const RingState* rings = stored_rings(m, initialised)) return rings;
  return fail(DescriptorReadError::MissingInitializedRings{});
}

// The guard is the way to the cache: the queries reach the cache slots through it and must keep it
// alive for as long as they use them. A lock that cannot be had becomes CachePoisoned.
DescriptorResult<DescriptorCacheGuard> lock_cache(const Molecule& m) {
  auto guard = m.lock_descriptor_cache();
  if (!guard) return fail(DescriptorReadError::CachePoisoned{});
  return *std::move(guard);
}

// The row is the weight family, simple first and valence second, and the column is the order.
// chi_index relies on this layout. The entries are literals, so views of them stay valid after the
// call.
constexpr std::array<std::array<std::string_view, 5>, 2> k_chi_functions = {{
    {"chi_0_n", "chi_1_n", "chi_2_n", "chi_3_n", "chi_4_n"},
    {"chi_0_v", "chi_1_v", "chi_2_v", "chi_3_v", "chi_4_v"},
}};

// Returns a reference into the cache, so it may only be used while the guard is held. Each family
// has its own slot, so computing one does not overwrite the weights of the other.
std::optional<std::vector<double>>& weight_slot(DescriptorQueryCache& cache, ChiWeights family) {
  return family == ChiWeights::Simple ? cache.chi_delta : cache.chi_valence_delta;
}

// The weights under the cache lock, then the index; the lock is held until the sum is complete so
// no other reader sees a slot being replaced.
template <class Index>
DescriptorResult<double> weighted_chi(const Molecule& m, ChiWeights family, bool force, std::string_view function,
                                      Index index_of) {
  // Valence is checked before the lock is taken, so a molecule without it fails without touching
  // the cache.
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(DescriptorCacheGuard guard, lock_cache(m));
  auto weights =
      descriptors::chi_weights(family, m.topology(), rows, force, weight_slot(guard.cache(), family), function);
  if (!weights) return fail(DescriptorReadError::Algorithm{std::move(weights).error()});
  return from_descriptor(index_of(*weights));
}

}  // namespace

// Missing valence is not refused here: the optional goes to the calculation, which decides whether
// it needs the rows for this molecule and this setting.
DescriptorResult<double> molecular_weight(const Molecule& m, bool only_heavy) {
  return from_descriptor(descriptors::molecular_weight(m.topology(), only_heavy, prepared_valence(m)));
}

DescriptorResult<double> exact_molecular_weight(const Molecule& m, bool only_heavy) {
  return from_descriptor(descriptors::exact_molecular_weight(m.topology(), only_heavy, prepared_valence(m)));
}

// Valence is optional here as well, as for the two weights.
DescriptorResult<std::string> molecular_formula(const Molecule& m, bool separate_isotopes, bool abbreviate_h_isotopes) {
  return from_descriptor(
      descriptors::molecular_formula(m.topology(), separate_isotopes, abbreviate_h_isotopes, prepared_valence(m)));
}

DescriptorResult<std::uint32_t> num_heavy_atoms(const Molecule& m) {
  return from_descriptor(descriptors::num_heavy_atoms(m.topology()));
}

// Unlike the heavy atom count, which reads the topology alone, this one fails without prepared
// valence.
DescriptorResult<std::uint32_t> total_atom_count(const Molecule& m) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  return from_descriptor(descriptors::total_atom_count(m.topology(), rows));
}

DescriptorResult<double> fraction_csp3(const Molecule& m) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  return from_descriptor(descriptors::fraction_csp3(m.topology(), rows));
}

// Passing false accepts ring information that is stored but still uninitialised; only absent rings
// fail. Queries that pass true are stricter.
DescriptorResult<std::uint32_t> num_rings(const Molecule& m) {
  QM_TRY(const RingState* rings, require_rings(m, false));
  return from_descriptor(descriptors::num_rings(*rings));
}

DescriptorResult<std::uint32_t> num_ring_class(const Molecule& m, descriptors::RingClass ring_class) {
  // Without stored rings a class count would read as "no such rings"; it fails as num_rings does.
  QM_TRY(const RingState* rings, require_rings(m, false));
  return from_descriptor(descriptors::count_ring_class(m.topology(), *rings, ring_class));
}

// The rings go on as a pointer that may be null, so a molecule without stored rings is not refused
// here, unlike in num_ring_class. The bridgehead count works the same way.
DescriptorResult<std::uint32_t> num_spiro_atoms(const Molecule& m) {
  return from_descriptor(descriptors::num_spiro_atoms(m.topology(), stored_rings(m, false)));
}

DescriptorResult<std::uint32_t> num_bridgehead_atoms(const Molecule& m) {
  return from_descriptor(descriptors::num_bridgehead_atoms(m.topology(), stored_rings(m, false)));
}

// Valence is required before rings, so a molecule lacking both reports the missing valence. The
// other queries that need both keep this order.
DescriptorResult<std::uint32_t> num_atom_stereo_centers(const Molecule& m, descriptors::StereoCenterKind kind) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, false));
  // Only the presence of the property counts, not its value: a molecule that stores it with a
  // false value still counts as perceived.
  const bool perceived = m.properties().props.get(k_stereochem_done) != nullptr;
  return from_descriptor(descriptors::count_atom_stereo_centers(m.topology(), perceived, rows, *rings, kind));
}

DescriptorResult<std::uint32_t> lipinski_hba(const Molecule& m) {
  return from_descriptor(descriptors::lipinski_hba(m.topology()));
}

DescriptorResult<std::uint32_t> lipinski_hbd(const Molecule& m) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  return from_descriptor(descriptors::lipinski_hbd(m.topology(), rows));
}

DescriptorResult<std::uint32_t> num_heteroatoms(const Molecule& m) {
  return from_descriptor(descriptors::num_heteroatoms(m.topology()));
}

// Needs rings past their uninitialised state, so a molecule that num_rings accepts can still fail
// here.
DescriptorResult<std::uint32_t> num_hba(const Molecule& m) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, true));
  return from_descriptor(descriptors::num_hba(m.topology(), rows, *rings));
}

DescriptorResult<std::uint32_t> num_hbd(const Molecule& m) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  return from_descriptor(descriptors::num_hbd(m.topology(), rows));
}

DescriptorResult<std::uint32_t> num_amide_bonds(const Molecule& m) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, true));
  return from_descriptor(descriptors::num_amide_bonds(m.topology(), rows, *rings));
}

DescriptorResult<std::uint32_t> num_rotatable_bonds(const Molecule& m, descriptors::RotatableBondsOptions mode) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, true));
  return from_descriptor(descriptors::num_rotatable_bonds(m.topology(), rows, *rings, mode));
}

// Takes the cache lock last, after both state checks, and holds it through the calculation because
// the slots handed over belong to the cache.
DescriptorResult<descriptors::CrippenTotals> crippen_descriptors(const Molecule& m, bool include_hydrogens,
                                                                 bool force) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, true));
  QM_TRY(DescriptorCacheGuard guard, lock_cache(m));
  DescriptorQueryCache& cache = guard.cache();
  // The totals with and without hydrogens have separate slots, so switching the flag does not
  // return the other total. The per-atom contribution slots passed below are the same for both
  // settings.
  descriptors::CrippenTotalsSlot totals =
      include_hydrogens
          ? descriptors::CrippenTotalsSlot{cache.crippen_logp_total_with_hs, cache.crippen_mr_total_with_hs}
          : descriptors::CrippenTotalsSlot{cache.crippen_logp_total, cache.crippen_mr_total};
  return from_descriptor(
      descriptors::crippen_totals(m.topology(), rows, *rings, include_hydrogens, force, totals,
                                  {cache.crippen_logp_contributions, cache.crippen_mr_contributions}));
}

namespace {

// Picks the hydrogen term, the total and the contributions as one set. They must come from the
// same setting: a total stored with hydrogens next to contributions stored without them would not
// add up. Callers hold the cache guard while they use the result.
descriptors::LabuteSlot labute_slot(DescriptorQueryCache& cache, bool include_hydrogens) {
  if (include_hydrogens) {
    return {cache.labute_hydrogen_term_with_hs, cache.labute_asa_total_with_hs, cache.labute_contributions_with_hs};
  }
  return {cache.labute_hydrogen_term, cache.labute_asa_total, cache.labute_contributions};
}

}  // namespace

// Valence and rings are not handed to the calculation, yet both must be present: the checks keep
// the same preconditions as the other cached surface queries, and a molecule without them fails
// before the lock.
DescriptorResult<double> labute_asa(const Molecule& m, bool include_hydrogens, bool force) {
  QM_TRY_VOID(require_valence(m));
  QM_TRY_VOID(require_rings(m, true));
  QM_TRY(DescriptorCacheGuard guard, lock_cache(m));
  return from_descriptor(
      descriptors::labute_asa(m.topology(), include_hydrogens, force, labute_slot(guard.cache(), include_hydrogens)));
}

// Gives the per-atom contributions and the total together, both obtained under one guard so that
// no other reader can change the cache between the two steps.
DescriptorResult<descriptors::LabuteAsa> labute_asa_contributions(const Molecule& m, bool include_hydrogens,
                                                                  bool force) {
  QM_TRY_VOID(require_valence(m));
  QM_TRY_VOID(require_rings(m, true));
  QM_TRY(DescriptorCacheGuard guard, lock_cache(m));
  const descriptors::LabuteSlot slot = labute_slot(guard.cache(), include_hydrogens);
  QM_TRY(descriptors::LabuteAsa out,
         from_descriptor(descriptors::labute_contributions(m.topology(), include_hydrogens, force, slot)));
  // The total is looked at only after the contributions call has succeeded. If there is still
  // none, the query fails, so the caller does not get contributions beside a total that was never
  // set.
  if (!slot.total) {
    return fail(DescriptorReadError::Algorithm{DescriptorError::MissingLabuteAsa{"labute_asa_contributions"}});
  }
  out.asa = *slot.total;
  return out;
}

// The bins combine the valence rows, the rings and two groups of cached contributions, so one
// guard covers all of the slots until the bins are complete.
DescriptorResult<std::vector<double>> vsa_bins(const Molecule& m, descriptors::VsaProperty property,
                                               const std::optional<std::vector<double>>& edges, bool force) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, true));
  QM_TRY(DescriptorCacheGuard guard, lock_cache(m));
  DescriptorQueryCache& cache = guard.cache();
  std::optional<std::span<const double>> bin_edges;
  // The span borrows the caller's vector for the length of this call. No edges and an empty list
  // of edges stay distinct: the first is passed as an empty optional, the second as a span of
  // length zero.
  if (edges) bin_edges = std::span<const double>(*edges);
  // The surface slots are fixed to the set with hydrogens, the same one labute_asa uses when
  // include_hydrogens is true. The Crippen slots are those of crippen_descriptors, so these
  // queries share cached values and a change to one slot's meaning affects them all.
  return from_descriptor(descriptors::vsa_values(property, m.topology(), rows, *rings, bin_edges, force,
                                                 labute_slot(cache, true),
                                                 {cache.crippen_logp_contributions, cache.crippen_mr_contributions}));
}

// Accepts stored rings that are still uninitialised, as the plain ring counts do, and uses no
// cache slot, so it takes no lock.
DescriptorResult<descriptors::MolecularQuantumNumbers> mqns(const Molecule& m) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, false));
  return from_descriptor(descriptors::molecular_quantum_numbers(m.topology(), rows, *rings));
}

// The calculation reads valence and rings from the view it is given, so the checks here only make
// sure they are present and turn their absence into the usual errors. No cache lock is taken in
// this function.
DescriptorResult<double> qed(const Molecule& m) {
  QM_TRY_VOID(require_valence(m));
  QM_TRY_VOID(require_rings(m, true));
  return from_descriptor(descriptors::qed(molecule_ref(m)));
}

// The flag selects both the cache slots and the calculation. The two must agree, or a total that
// includes sulfur and phosphorus would be kept as the one without them.
DescriptorResult<double> tpsa(const Molecule& m, bool include_sulfur_phosphorus, bool force) {
  QM_TRY(const ValenceRowsView rows, require_valence(m));
  QM_TRY(const RingState* rings, require_rings(m, true));
  QM_TRY(DescriptorCacheGuard guard, lock_cache(m));
  DescriptorQueryCache& cache = guard.cache();
  descriptors::TpsaSlot slot = include_sulfur_phosphorus
                                   ? descriptors::TpsaSlot{cache.tpsa_total_with_sp, cache.tpsa_contributions_with_sp}
                                   : descriptors::TpsaSlot{cache.tpsa_total, cache.tpsa_contributions};
  return from_descriptor(
      descriptors::tpsa_contributions(m.topology(), rows, *rings, include_sulfur_phosphorus, force, slot, "tpsa"));
}

// Serves orders 0 to 4 under their own function names; chi_n_index is the form for a free order.
DescriptorResult<double> chi_index(const Molecule& m, ChiWeights family, std::uint32_t order, bool force) {
  // The order indexes the name table in the next step, so a value of 5 or more would read past its
  // row. Callers have to keep to the range. As an example, the valence family with order 3 picks
  // row 1, column 3, which is chi_3_v.
  QM_ASSERT(order < 5);
  const std::string_view function = k_chi_functions[family == ChiWeights::Simple ? 0 : 1][order];
  const model::Topology& topology = m.topology();
  return weighted_chi(m, family, force, function, [&](std::span<const double> w) -> Result<double, DescriptorError> {
    // Order 0 needs only the weights and order 1 has its own routine over the topology; orders 2
    // to 4 go through the general one, which is told the order.
    if (order == 0) return descriptors::chi_order_0(w);
    if (order == 1) return descriptors::chi_order_1(topology, w, function);
    return descriptors::chi_order_from_weights(topology, w, order, function);
  });
}

// Sends each order, 0 and 1 included, through the general routine and sets no upper limit itself.
// The function name passed on depends only on the family, so it does not show the order. The
// weight slots are those chi_index uses, so either function can work with weights cached by the
// other.
DescriptorResult<double> chi_n_index(const Molecule& m, ChiWeights family, std::uint32_t order, bool force) {
  const std::string_view function = family == ChiWeights::Simple ? "chi_n_n" : "chi_n_v";
  return weighted_chi(m, family, force, function, [&](std::span<const double> w) {
    return descriptors::chi_order_from_weights(m.topology(), w, order, function);
  });
}

// The degree-based indices read the topology alone. They need no valence, rings or cache lock, and
// so work on a molecule without derived state.
DescriptorResult<double> degree_chi_0(const Molecule& m) { return from_descriptor(descriptors::chi_0(m.topology())); }

DescriptorResult<double> degree_chi_1(const Molecule& m) { return from_descriptor(descriptors::chi_1(m.topology())); }

// Returns a plain number with no error path: an absent value would be a programming error, and the
// assertion treats it as one.
double hall_kier_alpha(const Molecule& m) {
  // Without a sink the computation has nothing to refuse.
  auto alpha = descriptors::hall_kier_alpha(m.topology().atoms(), std::nullopt);
  QM_ASSERT(alpha.has_value());
  return *alpha;
}

std::pair<double, std::vector<double>> hall_kier_alpha_with_contributions(const Molecule& m) {
  // One zeroed row per atom, which is the size the calculation expects of the sink. A molecule
  // without atoms gives an empty vector.
  std::vector<double> contributions(m.topology().atom_count(), 0.0);
  auto alpha = descriptors::hall_kier_alpha(m.topology().atoms(), std::span<double>(contributions));
  QM_ASSERT(alpha.has_value());  // the sink has one row per atom
  // The vector is moved out, which is fine at this point because the span over it was only used in
  // the call above.
  return {*alpha, std::move(contributions)};
}

// The shape indices also depend on the topology alone, but unlike hall_kier_alpha they can fail,
// and pass the error on.
DescriptorResult<double> kappa_1(const Molecule& m) { return from_descriptor(descriptors::kappa_1(m.topology())); }
DescriptorResult<double> kappa_2(const Molecule& m) { return from_descriptor(descriptors::kappa_2(m.topology())); }
DescriptorResult<double> kappa_3(const Molecule& m) { return from_descriptor(descriptors::kappa_3(m.topology())); }
DescriptorResult<double> phi(const Molecule& m) { return from_descriptor(descriptors::phi(m.topology())); }

}  // namespace quillmere::facade
