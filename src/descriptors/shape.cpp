// Hall-Kier alpha, kappa and phi from the element table, the stored hybridisations and path counts.
#include "quillmere/descriptors/shape.hpp"

#include <array>
#include <limits>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/rings/paths.hpp"
#include "quillmere/descriptors/counts.hpp"

namespace quillmere::descriptors {
namespace {

using types::Hybridization;

// Contributions of one element by hybridisation; `other` serves every state that is neither sp nor
// sp2, an unset one included.
struct AlphaRow {
  std::uint8_t z;
  double sp, sp2, other;
};

// Elements listed here take these values; the rest fall back to a ratio of radii. The zero row for
// hydrogen keeps hydrogens written as atoms from shifting alpha through that fallback.
constexpr auto k_alpha_rows = std::to_array<AlphaRow>({
    {1, 0.0, 0.0, 0.0},
    {6, -0.22, -0.13, 0.0},
    {7, -0.29, -0.20, -0.04},
    {8, -0.04, -0.20, -0.04},
    {9, -0.07, -0.07, -0.07},
    {15, 0.43, 0.30, 0.43},
    {16, 0.35, 0.22, 0.35},
    {17, 0.29, 0.29, 0.29},
    {35, 0.48, 0.48, 0.48},
    {53, 0.73, 0.73, 0.73},
});

// The shape quantities of one topology.
struct ShapeCounts {
  double heavy = 0.0;  // A
  // The same count as an integer, kept because kappa 3 chooses its formula by parity.
  std::uint32_t heavy_count = 0;
  double alpha = 0.0;
};

// Gathers what all three kappa values need; the path or bond count is supplied separately.
Result<ShapeCounts, DescriptorError> heavy_and_alpha(const model::Topology& topology, std::string_view function) {
  ShapeCounts c;
  QM_TRY(c.heavy_count, count_heavy_atoms(topology, function));
  c.heavy = static_cast<double>(c.heavy_count);
  QM_TRY(c.alpha, hall_kier_alpha(topology.atoms(), std::nullopt));
  return c;
}

// P1 must be countable in 32 bits; checked on the whole bond list before the topology is read.
Result<void, DescriptorError> check_bond_count(const model::Topology& topology, std::string_view function) {
  if (topology.bond_count() > std::numeric_limits<std::uint32_t>::max())
    return fail(DescriptorError::CountOverflow{function, "bonds"});
  return {};
}

// Bonds with no hydrogen end: the bond graph P2 and P3 are counted in. Counting bonds to hydrogen
// atoms as well would change kappa 1 and phi whenever hydrogens are written as atoms, although A, P2
// and P3 leave them out. The topology is valid here.
double heavy_bond_count(const model::Topology& topology) {
  // Counted in 64 bits and converted once. For propane with all its hydrogens written as atoms, 10
  // bonds are visited and 2 are counted.
  std::uint64_t n = 0;
  for (const model::Bond& bond : topology.bonds()) {
    const bool hydrogen_end =
        topology.atom(bond.begin).element.atomic_number() == 1 || topology.atom(bond.end).element.atomic_number() == 1;
    n += hydrogen_end ? 0 : 1;
  }
  return static_cast<double>(n);
}

// Only the number of paths is used, but the full list is built first, so time and memory grow with
// the number of paths.
Result<double, DescriptorError> path_count(const model::Topology& topology, std::uint64_t bonds,
                                           std::string_view function) {
  auto paths = core::enumerate_paths_of_length(topology, bonds, {});
  if (!paths) return fail(DescriptorError::Path{function, errors::Box(std::move(paths).error())});
  return static_cast<double>(paths->size());
}

// With A = 4, P1 = 3 and alpha 0, as in butane, this is 4 * 3 * 3 / 9 = 4. A zero denominator, as
// for a lone sp3 carbon, gives 0 in place of a division by zero.
double kappa_1_value(const ShapeCounts& c, double p1) {
  const double d = p1 + c.alpha;
  if (d == 0.0) return 0.0;
  const double s = c.heavy + c.alpha;
  return s * (s - 1.0) * (s - 1.0) / (d * d);
}

// Butane has P2 = 2, which gives 3 * 2 * 2 / 4 = 3. Ethane has no two-bond path and alpha 0, so it
// takes the zero branch.
double kappa_2_value(const ShapeCounts& c, double p2) {
  const double q = (p2 + c.alpha) * (p2 + c.alpha);
  if (q == 0.0) return 0.0;
  const double s = c.heavy + c.alpha;
  return (s - 1.0) * (s - 2.0) * (s - 2.0) / q;
}

}  // namespace

// Returns no value for atomic number 0, which callers must tell apart from a contribution of 0.0.
std::optional<double> hall_kier_alpha_contribution(const model::Atom& atom) {
  const std::uint8_t z = atom.element.atomic_number();
  if (z == 0) return std::nullopt;
  for (const AlphaRow& row : k_alpha_rows) {
    if (row.z != z) continue;
    switch (atom.properties.hybridization) {
      case Hybridization::Sp:
        return row.sp;
      case Hybridization::Sp2:
        return row.sp2;
      default:
        return row.other;
    }
  }
  const core::PeriodicTable& table = core::periodic_table();
  // Radius relative to carbon, less one: an element with carbon's radius gives 0, one 1.5 times as
  // large gives 0.5.
  return table.row(atom.element).rb0 / table.find(6)->rb0 - 1.0;
}

// Sums the contributions and, if a sink is given, stores each at its atom's position. The size is
// checked before anything is written, and a longer sink is accepted. Two sp2 carbons give -0.26.
Result<double, DescriptorError> hall_kier_alpha(std::span<const model::Atom> atoms,
                                                std::optional<std::span<double>> sink) {
  if (sink && sink->size() < atoms.size())
    return fail(DescriptorError::InvalidHallKierContributionRows{sink->size(), atoms.size()});
  double alpha = 0.0;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const std::optional<double> c = hall_kier_alpha_contribution(atoms[i]);
    // A skipped atom leaves its sink slot untouched, so the caller has to initialise the sink if
    // it will read every slot.
    if (!c) continue;
    alpha += *c;
    if (sink) (*sink)[i] = *c;
  }
  return alpha;
}

Result<double, DescriptorError> kappa_1(const model::Topology& topology) {
  constexpr std::string_view function = "kappa_1";
  QM_TRY_VOID(check_bond_count(topology, function));
  QM_TRY(const ShapeCounts c, heavy_and_alpha(topology, function));
  return kappa_1_value(c, heavy_bond_count(topology));
}

Result<double, DescriptorError> kappa_2(const model::Topology& topology) {
  constexpr std::string_view function = "kappa_2";
  QM_TRY(const double p2, path_count(topology, 2, function));
  QM_TRY(const ShapeCounts c, heavy_and_alpha(topology, function));
  return kappa_2_value(c, p2);
}

Result<double, DescriptorError> kappa_3(const model::Topology& topology) {
  constexpr std::string_view function = "kappa_3";
  QM_TRY(const double p3, path_count(topology, 3, function));
  QM_TRY(const ShapeCounts c, heavy_and_alpha(topology, function));
  const double q = (p3 + c.alpha) * (p3 + c.alpha);
  if (q == 0.0) return 0.0;
  const double s = c.heavy + c.alpha;
  // Parity is tested on the integer count because `s` includes alpha and is rarely whole. Pentane
  // (A = 5, P3 = 2) takes the odd form, 4 * 2 * 2 / 4 = 4; butane (A = 4, P3 = 1) the even one, 1
  // * 2 * 2 / 1 = 4.
  if (c.heavy_count % 2 == 1) return (s - 1.0) * (s - 3.0) * (s - 3.0) / q;
  return (s - 3.0) * (s - 2.0) * (s - 2.0) / q;
}

Result<double, DescriptorError> phi(const model::Topology& topology) {
  constexpr std::string_view function = "phi";
  QM_TRY(const std::uint32_t heavy, count_heavy_atoms(topology, function));
  // Must come before the final division by the heavy-atom count; a molecule without heavy atoms
  // gives 0.
  if (heavy == 0) return 0.0;
  ShapeCounts c;
  c.heavy_count = heavy;
  c.heavy = static_cast<double>(heavy);
  QM_TRY(c.alpha, hall_kier_alpha(topology.atoms(), std::nullopt));
  QM_TRY_VOID(check_bond_count(topology, function));
  const double k1 = kappa_1_value(c, heavy_bond_count(topology));
  QM_TRY(const double p2, path_count(topology, 2, function));
  const double k2 = kappa_2_value(c, p2);
  // For butane kappa 1 is 4 and kappa 2 is 3, so phi is 4 * 3 / 4 = 3.
  return k1 * k2 / c.heavy;
}

}  // namespace quillmere::descriptors
