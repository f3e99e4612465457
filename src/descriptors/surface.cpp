// The overlap of two bonded spheres reduces each one's exposed area; a hydrogen sphere per atom
// stands in for its hydrogens. The sums run in atom and bond order, so results are repeatable to the bit.
#include "quillmere/descriptors/surface.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "quillmere/core/graph/periodic_table.hpp"

namespace quillmere::descriptors {
namespace {

// Estimates how much surface each atom exposes and sums it into bins of a per-atom property.
// compute() turns element radii and bonds into areas; labute_contributions() and labute_asa() put
// cache slots supplied by the caller in front of it. vsa_values() joins the halves: it takes atom
// areas and Crippen values in the same atom order and hands both, with the edges, to
// bin_vsa_contributions(). An error in either input is returned before any binning.
constexpr std::array<double, 11> k_slogp_edges{-0.4, -0.2, 0.0, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.6};
constexpr std::array<double, 9> k_smr_edges{1.29, 1.82, 2.24, 2.45, 2.75, 3.05, 3.63, 3.8, 4.0};

double bond_radius(const core::PeriodicTable& table, std::uint64_t atomic_number) {
  const core::ElementRow* row = table.find(atomic_number);
  return row ? row->rb0 : 0.0;
}

// The aromatic flag is tested before the order, so an aromatic bond stored as Double shortens by
// 0.1, not 0.2.
double order_correction(const model::Bond& bond) {
  if (bond.is_aromatic || bond.order == types::BondOrder::Unspecified) return -0.1;
  switch (bond.order) {
    case types::BondOrder::Double:
      return -0.2;
    case types::BondOrder::Triple:
      return -0.3;
    default:
      return 0.0;
  }
}

// What the sphere of radius `near` loses to a sphere of radius `far` whose centre is `d` away. Two
// spheres of radius 0 (dummy atoms, the heaviest elements) are `d` 0 apart and overlap in nothing;
// the plain formula would divide by zero and make the whole area NaN.
double overlap(double near, double far, double d) {
  if (d == 0.0) return 0.0;
  return far * far - (near - d) * (near - d) / d;
}

LabuteAsa compute(const model::Topology& topology, bool include_hydrogens) {
  const core::PeriodicTable& table = core::periodic_table();
  const std::uint64_t n = topology.atom_count();
  std::vector<double> radius(n);
  for (const model::Atom& atom : topology.atoms())
    radius[index(atom.id)] = bond_radius(table, atom.element.atomic_number());
  std::vector<double> v(n, 0.0);
  for (const model::Bond& bond : topology.bonds()) {
    const std::size_t i = index(bond.begin);
    const std::size_t j = index(bond.end);
    const double ri = radius[i];
    const double rj = radius[j];
    const double b = (ri + rj) + order_correction(bond);
    // Keeps d between |ri - rj| and ri + rj. With radii 0 and 0.7 and a double bond, b is 0.5 but
    // d stays 0.7; with both radii 0, b is negative and d becomes 0, the case overlap() catches.
    const double d = std::min(std::max(std::abs(ri - rj), b), ri + rj);
    v[i] += overlap(ri, rj, d);
    v[j] += overlap(rj, ri, d);
  }
  double h = 0.0;
  const double rh = bond_radius(table, 1);
  if (include_hydrogens) {
    for (std::size_t i = 0; i < n; ++i) {
      const double ri = radius[i];
      const double b = rh + ri;
      const double d = std::min(std::max(std::abs(ri - rh), b), b);
      v[i] += overlap(ri, rh, d);
      h += overlap(rh, ri, d);
    }
  }
  LabuteAsa out;
  out.atom_contributions.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The full sphere, 4 pi r squared, less pi r v: radius 1 and v 0.5 leave 3.5 pi. A radius of 0
    // gives no area.
    out.atom_contributions[i] = (4.0 * radius[i] - v[i]) * (std::numbers::pi * radius[i]);
    out.asa += out.atom_contributions[i];
  }
  // With no atoms h is still 0, and without this test an empty molecule would gain the area of a
  // whole hydrogen sphere.
  if (include_hydrogens && std::abs(h) > 0.0001) {
    h = (4.0 * rh - h) * (std::numbers::pi * rh);
    out.asa += h;
  }
  out.hydrogen_contribution = h;
  return out;
}

}  // namespace

Result<LabuteAsa, DescriptorError> labute_contributions(const model::Topology& topology, bool include_hydrogens,
                                                        bool force, LabuteSlot slot) {
  constexpr std::string_view function = "labute_contributions";
  // The contributions entry alone decides whether the cache is used, and include_hydrogens is not
  // compared with it, so a slot must be kept to one mode. A partly filled slot is reported as an
  // error, not recomputed.
  if (!force && slot.contributions) {
    if (!slot.hydrogen_term) return fail(DescriptorError::MissingLabuteHydrogens{function});
    if (!slot.total) return fail(DescriptorError::MissingLabuteAsa{function});
    return LabuteAsa{*slot.contributions, *slot.total, *slot.hydrogen_term};
  }
  LabuteAsa out = compute(topology, include_hydrogens);
  slot.contributions = out.atom_contributions;
  slot.hydrogen_term = out.hydrogen_contribution;
  slot.total = out.asa;
  return out;
}

Result<double, DescriptorError> labute_asa(const model::Topology& topology, bool include_hydrogens, bool force,
                                           LabuteSlot slot) {
  if (!force && slot.total) return *slot.total;
  QM_TRY_VOID(labute_contributions(topology, include_hydrogens, force, slot));
  if (!slot.total) return fail(DescriptorError::MissingLabuteAsa{"labute_asa"});
  return *slot.total;
}

std::span<const double> default_vsa_edges(VsaProperty property) noexcept {
  if (property == VsaProperty::SlogP) return k_slogp_edges;
  return k_smr_edges;
}

Result<std::vector<double>, DescriptorError> bin_vsa_contributions(std::span<const double> surface,
                                                                   std::span<const double> property,
                                                                   std::span<const double> edges) {
  if (surface.size() != property.size()) {
    return fail(DescriptorError::MismatchedBinArrays{surface.size(), property.size(), edges.size()});
  }
  std::vector<double> bins(edges.size() + 1, 0.0);
  for (std::size_t i = 0; i < surface.size(); ++i) {
    // upper_bound finds the first edge above the value, so a value equal to an edge goes into the
    // higher bin: with the SlogP edges, 0.1 lands in bin 4, -0.5 in bin 0 and 0.7 in bin 11. The
    // edges must ascend.
    const auto m = static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), property[i]) - edges.begin());
    bins[m] += surface[i];
  }
  return bins;
}

Result<std::vector<double>, DescriptorError> vsa_values(VsaProperty property, const model::Topology& topology,
                                                        ValenceRowsView rows, const core::SourceRingInfo& rings,
                                                        std::optional<std::span<const double>> edges, bool force,
                                                        LabuteSlot labute_with_hydrogens,
                                                        CrippenContributionSlot crippen) {
  // Copied before the calls below write to the slots, so edges that view slot storage keep their
  // values. An empty span passed in does not fall back to the defaults; it gives a single bin.
  const std::vector<double> bin_edges = [&] {
    const std::span<const double> e = edges ? *edges : default_vsa_edges(property);
    return std::vector<double>(e.begin(), e.end());
  }();
  // The hydrogen spheres shrink the atom areas here, but the hydrogen term itself is not binned,
  // so the bins add up to the total less that term.
  QM_TRY(const LabuteAsa surface, labute_contributions(topology, true, force, labute_with_hydrogens));
  QM_TRY(const CrippenContributions c, crippen_contributions(topology, rows, rings, force, crippen));
  return bin_vsa_contributions(surface.atom_contributions, property == VsaProperty::SlogP ? c.logp : c.mr, bin_edges);
}

}  // namespace quillmere::descriptors
