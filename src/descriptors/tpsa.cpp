// TPSA: one bond pass counts every atom's environment, one atom pass looks the polar atoms up in the
// fragment table of Ertl, Rohde and Selzer (2000).
#include "quillmere/descriptors/tpsa.hpp"

#include <array>
#include <limits>

namespace quillmere::descriptors {
namespace {

using errors::ValenceError;

// The value is free as a marker because no finished neighbour or bond count is negative. A charge
// can be -1, though, so q is compared directly and not through tpsa_count_matches: the oxygen row
// with q = -1 demands a charge of -1.
constexpr std::int8_t k_tpsa_any = -1;  // no condition on this count

enum class Ring3 : std::uint8_t { Any, In, NotIn };

// One environment. A row matches when n, h and q are equal and every count with a condition is
// equal; the rows of an element are tried in order and the element's last row, with no condition at
// all, is its fallback: (n * n_factor + value) + h * h_factor, never below 0.0.
struct TpsaRow {
  std::uint8_t element;
  std::int8_t n, h, q;
  std::int8_t single, double_, triple, aromatic;
  Ring3 ring;
  double value;
  double n_factor = 0.0;
  double h_factor = 0.0;
};

// The marker in n is what makes a row a fallback. tpsa_contribution returns as soon as it sees it,
// so the markers in h, q and the bond counts are not read.
constexpr TpsaRow tpsa_fallback(std::uint8_t element, double value, double n_factor, double h_factor) {
  return {element,    k_tpsa_any, k_tpsa_any, k_tpsa_any, k_tpsa_any, k_tpsa_any,
          k_tpsa_any, k_tpsa_any, Ring3::Any, value,      n_factor,   h_factor};
}

// {Z, n, h, q, single, double, triple, aromatic, three-membered ring, contribution}
constexpr auto k_tpsa_rows = std::to_array<TpsaRow>({
    {7, 1, 0, 0, k_tpsa_any, k_tpsa_any, 1, k_tpsa_any, Ring3::Any, 23.79},
    {7, 1, 1, 0, k_tpsa_any, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 23.85},
    {7, 1, 2, 0, 1, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 26.02},
    {7, 1, 2, 1, k_tpsa_any, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 25.59},
    {7, 1, 3, 1, 1, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 27.64},
    {7, 2, 0, 0, 1, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 12.36},
    {7, 2, 0, 0, k_tpsa_any, 1, 1, k_tpsa_any, Ring3::Any, 13.60},
    {7, 2, 0, 0, k_tpsa_any, k_tpsa_any, k_tpsa_any, 2, Ring3::Any, 12.89},
    {7, 2, 1, 0, 2, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::In, 21.94},
    {7, 2, 1, 0, 2, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::NotIn, 12.03},
    {7, 2, 1, 0, k_tpsa_any, k_tpsa_any, k_tpsa_any, 2, Ring3::Any, 15.79},
    {7, 2, 0, 1, 1, k_tpsa_any, 1, k_tpsa_any, Ring3::Any, 4.36},
    {7, 2, 1, 1, 1, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 13.97},
    {7, 2, 1, 1, k_tpsa_any, k_tpsa_any, k_tpsa_any, 2, Ring3::Any, 14.14},
    {7, 2, 2, 1, 2, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 16.61},
    {7, 3, 0, 0, 3, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::In, 3.01},
    {7, 3, 0, 0, 3, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::NotIn, 3.24},
    {7, 3, 0, 0, 1, 2, k_tpsa_any, k_tpsa_any, Ring3::Any, 11.68},
    {7, 3, 0, 0, k_tpsa_any, k_tpsa_any, k_tpsa_any, 3, Ring3::Any, 4.41},
    {7, 3, 0, 0, 1, k_tpsa_any, k_tpsa_any, 2, Ring3::Any, 4.93},
    {7, 3, 0, 0, k_tpsa_any, 1, k_tpsa_any, 2, Ring3::Any, 8.39},
    {7, 3, 0, 1, 2, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 3.01},
    {7, 3, 0, 1, k_tpsa_any, k_tpsa_any, k_tpsa_any, 3, Ring3::Any, 4.10},
    {7, 3, 0, 1, 1, k_tpsa_any, k_tpsa_any, 2, Ring3::Any, 3.88},
    {7, 3, 1, 1, 3, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 4.44},
    {7, 4, 0, 1, 4, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 0.00},
    tpsa_fallback(7, 30.5, -8.2, 1.5),
    {8, 1, 0, 0, k_tpsa_any, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 17.07},
    {8, 1, 1, 0, 1, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 20.23},
    {8, 1, 0, -1, 1, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 23.06},
    {8, 2, 0, 0, 2, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::In, 12.53},
    {8, 2, 0, 0, 2, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::NotIn, 9.23},
    {8, 2, 0, 0, k_tpsa_any, k_tpsa_any, k_tpsa_any, 2, Ring3::Any, 13.14},
    tpsa_fallback(8, 28.5, -8.6, 1.5),
    {15, 2, 0, 0, 1, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 34.14},
    {15, 3, 0, 0, 3, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 13.59},
    {15, 3, 1, 0, 2, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 23.47},
    {15, 4, 0, 0, 3, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 9.81},
    tpsa_fallback(15, 0.0, 0.0, 0.0),
    {16, 1, 0, 0, k_tpsa_any, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 32.09},
    {16, 1, 1, 0, 1, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 38.80},
    {16, 2, 0, 0, 2, k_tpsa_any, k_tpsa_any, k_tpsa_any, Ring3::Any, 25.30},
    {16, 2, 0, 0, k_tpsa_any, k_tpsa_any, k_tpsa_any, 2, Ring3::Any, 28.24},
    {16, 3, 0, 0, k_tpsa_any, 1, k_tpsa_any, 2, Ring3::Any, 21.70},
    {16, 3, 0, 0, 2, 1, k_tpsa_any, k_tpsa_any, Ring3::Any, 19.21},
    {16, 4, 0, 0, 2, 2, k_tpsa_any, k_tpsa_any, Ring3::Any, 8.38},
    tpsa_fallback(16, 0.0, 0.0, 0.0),
});
static_assert(k_tpsa_rows.size() == 43 + 4, "43 environments and one fallback per element");

// Requires the marker in n on the last row of an element's run and on no earlier row, since a
// fallback further up would hide the rows below it. Keep the rows of one element together: if they
// were split, the first run's fallback would answer before the second run was reached.
constexpr bool every_element_ends_with_its_fallback() {
  for (std::size_t i = 0; i < k_tpsa_rows.size(); ++i) {
    // The size test comes first so that row i + 1 is not read past the end of the table.
    const bool last_of_element = i + 1 == k_tpsa_rows.size() || k_tpsa_rows[i + 1].element != k_tpsa_rows[i].element;
    if (last_of_element != (k_tpsa_rows[i].n == k_tpsa_any)) return false;
  }
  return true;
}
static_assert(every_element_ends_with_its_fallback(), "a lookup always ends at its element's fallback");

// Neighbour and bond counts of one atom. They are signed because n goes below zero during the bond
// pass, which takes hydrogen neighbours off before the atom pass adds the degree. The four bond
// counts leave out bonds to hydrogen atoms.
struct AtomEnvironment {
  std::int32_t n = 0, h = 0;
  std::int32_t single = 0, double_ = 0, triple = 0, aromatic = 0;
};

constexpr bool tpsa_count_matches(std::int8_t wanted, std::int32_t actual) {
  return wanted == k_tpsa_any || wanted == actual;
}

// Scans the table in order and returns the first row that fits. Water, as an oxygen with n = 0 and
// h = 2, fits no oxygen row and gets the fallback (0 * -8.6 + 28.5) + 2 * 1.5 = 31.5.
double tpsa_contribution(std::uint8_t element, const AtomEnvironment& env, std::int32_t q, bool in_3_ring) {
  for (const TpsaRow& row : k_tpsa_rows) {
    if (row.element != element) continue;
    if (row.n == k_tpsa_any) {
      const double value = (env.n * row.n_factor + row.value) + env.h * row.h_factor;
      // The linear formula can drop below zero: an uncharged nitrogen with n = 4 and h = 0 gives
      // 30.5 - 32.8 = -2.3, which is returned as 0.0.
      return value < 0.0 ? 0.0 : value;
    }
    if (row.n != env.n || row.h != env.h || row.q != q) continue;
    if (!tpsa_count_matches(row.single, env.single) || !tpsa_count_matches(row.double_, env.double_) ||
        !tpsa_count_matches(row.triple, env.triple) || !tpsa_count_matches(row.aromatic, env.aromatic))
      continue;
    // Ring membership separates rows that are otherwise alike. A nitrogen with one hydrogen and
    // two single bonds gives 21.94 inside a three-membered ring and 12.03 outside it.
    if ((row.ring == Ring3::In && !in_3_ring) || (row.ring == Ring3::NotIn && in_3_ring)) continue;
    return row.value;
  }
  return 0.0;  // not reached: every evaluated element has a fallback row
}

// Keep this in step with the table: an element accepted here without rows of its own would
// silently contribute 0.0.
bool tpsa_evaluated(std::uint8_t z, bool include_sulfur_phosphorus) {
  return z == 7 || z == 8 || (include_sulfur_phosphorus && (z == 15 || z == 16));
}

}  // namespace

// Fills contributions for the evaluated atoms and returns their sum. Entries of other atoms are
// left as they were, so the caller supplies a zeroed span. When an atom fails, the values of the
// atoms before it have already been written.
Result<double, DescriptorError> tpsa_atom_contribs(const model::Topology& topology,
                                                   std::span<const std::int32_t> implicit_hydrogens,
                                                   const core::SourceRingInfo& rings, bool include_sulfur_phosphorus,
                                                   std::span<double> contributions, std::string_view function) {
  const std::uint64_t n_atoms = topology.atom_count();
  QM_ASSERT(contributions.size() == n_atoms);
  std::vector<AtomEnvironment> env(n_atoms);
  const auto is_h = [&](AtomId a) { return topology.atom(a).element.atomic_number() == 1; };
  for (const model::Bond& bond : topology.bonds()) {
    QM_ASSERT(index(bond.begin) < n_atoms && index(bond.end) < n_atoms);  // a molecule's topology is valid
    AtomEnvironment& b = env[index(bond.begin)];
    AtomEnvironment& e = env[index(bond.end)];
    // A hydrogen atom is moved from its partner's n to its h, and the bond enters no bond count.
    // This makes hydrogens stored as atoms give the same environment as hydrogens stored as
    // counts. The hydrogen's own entry is not corrected, which has no effect because hydrogen is
    // not evaluated.
    if (is_h(bond.begin)) {
      --e.n;
      ++e.h;
    } else if (is_h(bond.end)) {
      --b.n;
      ++b.h;
    } else if (bond.is_aromatic) {
      // The aromatic flag is tested before the order, so an aromatic bond is counted once, as
      // aromatic, whatever order it also carries.
      ++b.aromatic;
      ++e.aromatic;
    } else if (bond.order == types::BondOrder::Single) {
      ++b.single;
      ++e.single;
    } else if (bond.order == types::BondOrder::Double) {
      ++b.double_;
      ++e.double_;
    } else if (bond.order == types::BondOrder::Triple) {
      // A bond of any other order raises no bond count, but it still reaches n through the degree.
      ++b.triple;
      ++e.triple;
    }
  }
  double total = 0.0;
  for (const model::Atom& atom : topology.atoms()) {
    const std::uint8_t z = atom.element.atomic_number();
    if (!tpsa_evaluated(z, include_sulfur_phosphorus)) continue;
    const std::uint64_t id = index(atom.id);
    std::int32_t implicit = 0;
    // An atom marked no_implicit does not need a row entry and keeps zero implicit hydrogens. For
    // the others a negative entry means the count was not computed. This is tested for evaluated
    // atoms alone, so such an entry on a carbon does not fail the call.
    if (!atom.properties.no_implicit) {
      if (id >= implicit_hydrogens.size() || implicit_hydrogens[id] < 0)
        return fail(valence_failure(function, ValenceError::ImplicitValenceCacheNotInitialized{atom.id}));
      implicit = implicit_hydrogens[id];
    }
    AtomEnvironment& e = env[id];
    // h now joins three sources: hydrogen atoms from the bond pass, the atom's explicit count and
    // its implicit count.
    e.h += atom.properties.explicit_hydrogens + implicit;
    const std::uint64_t degree = topology.adjacency().degree(atom.id);
    // The range is tested before the cast below, which could otherwise turn a huge degree into a
    // wrong or negative count.
    if (degree > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(DescriptorError::CountOverflow{function, "degree"});
    // The degree includes hydrogen neighbours, which cancels the earlier subtraction. A nitrogen
    // bonded to one carbon and two hydrogen atoms enters with n = -2, gains 3 and ends at n = 1, h
    // = 2, which with its single bond selects 26.02.
    e.n += static_cast<std::int32_t>(degree);
    const double value = tpsa_contribution(z, e, atom.properties.formal_charge, rings.is_atom_in_ring_of_size(id, 3));
    contributions[id] = value;
    total += value;
  }
  return total;
}

// Returns the stored total when there is one, else computes and stores both results. The flag for
// sulfur and phosphorus is not compared with the stored values, so the slot has to belong to the
// same setting.
Result<double, DescriptorError> tpsa_contributions(const model::Topology& topology, ValenceRowsView valence,
                                                   const core::SourceRingInfo& rings, bool include_sulfur_phosphorus,
                                                   bool force, TpsaSlot slot, std::string_view function) {
  if (!force && slot.total) return *slot.total;
  // Contributions without a total are reported as an error and not recomputed; force skips both
  // tests and replaces what is stored.
  if (!force && slot.contributions)
    return fail(DescriptorError::MissingComputedScalar{function, include_sulfur_phosphorus});
  QM_TRY_VOID(check_valence_rows(valence, topology.atom_count(), function));
  // Zeros stand for the atoms that are not evaluated. Working in a local vector leaves the slot
  // unchanged if the calculation fails.
  std::vector<double> contributions(topology.atom_count(), 0.0);
  QM_TRY(const double total, tpsa_atom_contribs(topology, valence.implicit_hydrogens, rings, include_sulfur_phosphorus,
                                                contributions, function));
  // Both members are set together after success, which keeps up the pairing that the early tests
  // rely on.
  slot.total = total;
  slot.contributions = std::move(contributions);
  return total;
}

}  // namespace quillmere::descriptors
