// Chi connectivity indices from cached per-atom weights and the path finder's atom paths.
#include "quillmere/descriptors/chi.hpp"

#include <cmath>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/rings/paths.hpp"

namespace quillmere::descriptors {
namespace {

// 1/sqrt(delta), and 0.0 for a delta of zero or below: an atom with more hydrogens than outer
// electrons (BH4-, a dummy atom with hydrogens) has no square root to take, and weighing it like an
// atom with no electrons left keeps every index finite.
double chi_inverse_root(double delta) noexcept { return delta > 0.0 ? 1.0 / std::sqrt(delta) : 0.0; }

// One weight per atom, stored at the atom's index. The simple family takes 1/sqrt(outer - h); the
// valence family first divides that difference by a count of core electrons. A carbon with 4 outer
// electrons and 3 hydrogens has a delta of 1 and a simple weight of 1.0; with 2 hydrogens it gets
// 1/sqrt(2), about 0.707.
Result<std::vector<double>, DescriptorError> chi_computed_weights(ChiWeights family, const model::Topology& topology,
                                                                  ValenceRowsView valence, std::string_view function) {
  const std::uint64_t n = topology.atom_count();
  QM_TRY_VOID(check_valence_rows(valence, n, function));
  const core::PeriodicTable& table = core::periodic_table();
  std::vector<double> weights(n, 0.0);
  for (const model::Atom& atom : topology.atoms()) {
    const std::uint8_t z = atom.element.atomic_number();
    // Hydrogens and atoms of number 0 keep the 0.0 from the fill, so in the valence family they
    // cancel every product they enter. The simple family weighs them like other atoms.
    if (family == ChiWeights::Valence && z <= 1) continue;
    QM_TRY(const std::uint32_t h, atom_hydrogen_count(atom, n, valence.implicit_hydrogens, function));
    const std::int32_t outer = table.row(atom.element).outer_electrons;
    // Widened to signed 64 bits before subtracting, so more hydrogens than outer electrons gives a
    // negative delta, not a huge unsigned one.
    const std::int64_t delta = std::int64_t{outer} - std::int64_t{h};
    double weight = 0.0;
    if (family == ChiWeights::Simple) {
      weight = chi_inverse_root(static_cast<double>(delta));
    } else {
      // Up to neon the divisor is 1 and the delta stands as it is. With z 17 and 7 outer electrons
      // it is 17 - 7 - 1 = 9, so without hydrogens the weight is 1/sqrt(7/9), about 1.134.
      const std::int32_t core_electrons = z <= 10 ? 1 : z - outer - 1;
      weight = chi_inverse_root(static_cast<double>(delta) / static_cast<double>(core_electrons));
    }
    weights[index(atom.id)] = weight;
  }
  return weights;
}

}  // namespace

// The slot doesn't record which family, topology or valence rows filled it, so a caller keeps one
// slot per family and passes `force` once the inputs change. A failed computation leaves the old
// slot contents in place. The returned span points into the slot and is good only until the slot
// is refilled or destroyed.
Result<std::span<const double>, DescriptorError> chi_weights(ChiWeights family, const model::Topology& topology,
                                                             ValenceRowsView valence, bool force,
                                                             std::optional<std::vector<double>>& slot,
                                                             std::string_view function) {
  if (!force && slot) return std::span<const double>(*slot);
  QM_TRY(std::vector<double> weights, chi_computed_weights(family, topology, valence, function));
  slot = std::move(weights);
  return std::span<const double>(*slot);
}

double chi_order_0(std::span<const double> weights) noexcept {
  double total = 0.0;
  for (double w : weights) total += w;
  return total;
}

// Each bond adds the product of its end weights, so a bond with a zero-weight end adds nothing.
Result<double, DescriptorError> chi_order_1(const model::Topology& topology, std::span<const double> weights,
                                            std::string_view /*function*/) {
  QM_ASSERT(weights.size() == topology.atom_count());
  double total = 0.0;
  for (const model::Bond& bond : topology.bonds()) total += weights[index(bond.begin)] * weights[index(bond.end)];
  return total;
}

// Sums, over all paths of `order` bonds, the product of the weights of their atoms. A single path
// of order 2 with weights 1, 0.5 and 1 adds 0.5.
Result<double, DescriptorError> chi_order_from_weights(const model::Topology& topology, std::span<const double> weights,
                                                       std::uint32_t order, std::string_view function) {
  // Formed in 32 bits: the largest order wraps to a length of 0, which has no paths.
  const std::uint32_t atoms_per_path = order + 1u;
  auto paths = core::enumerate_paths_of_length(topology, atoms_per_path, {.atom_paths = true});
  if (!paths) return fail(DescriptorError::Path{function, errors::Box(std::move(paths).error())});
  QM_ASSERT(weights.size() == topology.atom_count());
  double total = 0.0;
  for (const core::PathEntry& path : *paths) {
    if (path.kind != core::PathEntry::Kind::Atoms)
      return fail(DescriptorError::InvalidConnectivityPath{function, atoms_per_path, std::nullopt});
    const std::vector<std::uint64_t>& p = path.ids;
    // Makes p[order] below a valid index. The empty test is needed on its own: for a wrapped
    // length of 0 an empty path would pass the size comparison.
    if (p.empty() || p.size() != atoms_per_path)
      return fail(DescriptorError::InvalidConnectivityPath{function, atoms_per_path, p.size()});
    // A single atom needs its own case: below, the loop wouldn't run and p[order] would equal
    // p[0], leaving the term at 1.0 whatever the weight.
    if (order == 0) {
      total += weights[p[0]];
      continue;
    }
    double term = 1.0;
    for (std::uint32_t i = 0; i < order; ++i) term *= weights[p[i]];
    // A closed walk ends on its first atom, whose weight is already a factor.
    if (p[order] != p[0]) term *= weights[p[order]];
    total += term;
  }
  return total;
}

// Works from graph degrees alone, not from cached weights. Three carbons in a chain have degrees
// 1, 2 and 1 and give 1 + 0.707 + 1 = 2.707. An isolated atom adds nothing, which also avoids
// dividing by zero.
Result<double, DescriptorError> chi_0(const model::Topology& topology) {
  double total = 0.0;
  for (const model::Atom& atom : topology.atoms()) {
    const std::uint64_t d = topology.adjacency().degree(atom.id);
    if (d > 0) total += std::sqrt(1.0 / static_cast<double>(d));
  }
  return total;
}

// The bond counterpart of `chi_0`: a three-carbon chain has two bonds with a degree product of 2,
// giving 2 / sqrt(2), about 1.414.
Result<double, DescriptorError> chi_1(const model::Topology& topology) {
  double total = 0.0;
  for (const model::Bond& bond : topology.bonds()) {
    const std::uint64_t product = topology.adjacency().degree(bond.begin) * topology.adjacency().degree(bond.end);
    if (product > 0) total += std::sqrt(1.0 / static_cast<double>(product));
  }
  return total;
}

}  // namespace quillmere::descriptors
