// Hybridisation: hybrid orbital counts and the mapping to a hybridisation per atom.
#include "quillmere/core/aromaticity/hybridization.hpp"

#include <optional>
#include <span>

#include "graph/checked_int.hpp"
#include "graph/perception_rows.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

namespace {

using errors::HybridizationError;
using errors::ValenceError;
using model::Topology;
using types::BondOrder;
using types::ChiralTag;
using types::Hybridization;

// The largest atomic number whose hybridisation comes from its orbital count; heavier atoms use
// their connections directly.
constexpr std::uint8_t k_last_counted_element = 88;

[[nodiscard]] HybridizationError overflow(AtomId atom, std::string_view field) {
  return HybridizationError::IntegerOverflow{atom, field};
}

// Adjacency entries plus explicit and implicit hydrogens.
[[nodiscard]] Result<std::int32_t, HybridizationError> total_degree(const Topology& topology, const ValenceRows& rows,
                                                                    AtomId atom) {
  const model::Atom& a = topology.atom(atom);
  auto d = checked_cast<std::int32_t>(topology.neighbors(atom).size());
  if (!d) return fail(overflow(atom, "total degree"));
  const std::optional<std::int32_t> implicit = implicit_hydrogen_count(a, rows.implicit_hydrogens, atom);
  if (!implicit)
    return fail(stage_valence_error<HybridizationError>(ValenceError::ImplicitValenceCacheNotInitialized{atom}));
  d = checked_add(*d, *implicit);
  if (d) d = checked_add<std::int32_t>(*d, a.properties.explicit_hydrogens);
  if (!d) return fail(overflow(atom, "total degree"));
  return *d;
}

// Only these tags can settle a hybridisation, and only with this many connections.
[[nodiscard]] std::optional<Hybridization> from_stereo_tag(ChiralTag tag, std::int32_t d) noexcept {
  switch (tag) {
    case ChiralTag::SquarePlanar:
      if (d >= 2 && d <= 4) return Hybridization::Sp2d;
      break;
    case ChiralTag::TrigonalBipyramidal:
      if (d >= 2 && d <= 5) return Hybridization::Sp3d;
      break;
    case ChiralTag::Octahedral:
      if (d >= 2 && d <= 6) return Hybridization::Sp3d2;
      break;
    case ChiralTag::TetrahedralCw:
    case ChiralTag::TetrahedralCcw:
    case ChiralTag::Tetrahedral:
      if (d == 4) return Hybridization::Sp3;
      break;
    default:
      break;
  }
  return std::nullopt;
}

// `hybrid_orbital_count` of an atom in range whose total degree is `total`.
[[nodiscard]] Result<std::int32_t, HybridizationError> orbital_count(const Topology& topology, const ValenceRows& rows,
                                                                     AtomId atom, std::int32_t total);

// `orbital_count` without a `Result` per step, where none can fail: the element is in the table,
// both row values are there, and every input is small enough that no sum leaves 32 bits. Nothing
// otherwise, and the checked count runs, so its failures and their order stay its own.
[[nodiscard]] std::optional<std::int32_t> quick_orbital_count(const Topology& topology, const ValenceRows& rows,
                                                              const PeriodicTable& table, AtomId atom,
                                                              std::int32_t total) noexcept {
  constexpr std::int32_t k_small = 1 << 16;
  const std::span<const model::AdjacencyEntry> row = topology.neighbors(atom);
  if (total < -k_small || total > k_small || row.size() > static_cast<std::size_t>(k_small)) return std::nullopt;
  std::int32_t n = total;
  for (const model::AdjacencyEntry& e : row) {
    if (index(e.bond) >= topology.bond_count()) continue;
    const model::Bond& b = topology.bond(e.bond);
    const bool dative = b.order == BondOrder::DativeOne || b.order == BondOrder::Dative ||
                        b.order == BondOrder::DativeLeft || b.order == BondOrder::DativeRight;
    if ((dative && b.end != atom) || b.order == BondOrder::Zero) --n;
  }
  const model::Atom& a = topology.atom(atom);
  const std::uint8_t z = a.element.atomic_number();
  if (z < 2) return n;
  const ElementRow* element = table.find(z);
  const std::uint64_t i = index(atom);
  if (element == nullptr || i >= rows.explicit_valence.size() || i >= rows.implicit_hydrogens.size())
    return std::nullopt;
  const std::int32_t outer = element->outer_electrons;
  const std::int32_t ev = rows.explicit_valence[i];
  const std::int32_t ih = rows.implicit_hydrogens[i];
  const auto small = [](std::int32_t v) { return v >= -k_small && v <= k_small; };
  if (!small(outer) || !small(ev) || !small(ih)) return std::nullopt;
  const std::int32_t tv = ev + ih;
  const std::int32_t charge = a.properties.formal_charge;
  const std::int32_t free = outer - tv - charge;
  if (tv + outer - charge < 8) {
    const std::int32_t radicals = a.properties.radical_electrons;
    return n + (free - radicals) / 2 + radicals;
  }
  return n + free / 2;
}

// `total_degree` without a `Result`, for rows checked to hold one value per atom, none negative:
// nothing where the checked count would fail (an implicit count beyond one byte, a degree past 32
// bits), and that count runs and reports.
[[nodiscard]] std::optional<std::int32_t> quick_total_degree(const model::Atom& a, std::size_t degree,
                                                             std::int32_t implicit_row_value) noexcept {
  constexpr std::size_t k_small = std::size_t{1} << 16;
  const std::int32_t implicit = a.properties.no_implicit ? 0 : implicit_row_value;
  if (degree > k_small || implicit > 127) return std::nullopt;
  return static_cast<std::int32_t>(degree) + implicit + std::int32_t{a.properties.explicit_hydrogens};
}

// One hybridisation per atom into `out`, whose storage a caller may keep between calls.
template <class Conjugated>
[[nodiscard]] Result<void, HybridizationError> fill_hybridizations(const Topology& topology, const ValenceRows& rows,
                                                                   Conjugated conjugated,
                                                                   std::vector<Hybridization>& out) {
  if (auto issue = check_valence_rows(rows, topology.atom_count(), false)) {
    return fail(row_issue_error<HybridizationError>(*issue));
  }
  out.assign(topology.atom_count(), Hybridization::Unspecified);
  const PeriodicTable& table = periodic_table();
  for (std::uint64_t i = 0; i < topology.atom_count(); ++i) {
    const AtomId atom{i};
    const model::Atom& a = topology.atom(atom);
    if (a.element.atomic_number() == 0) continue;
    std::int32_t d = 0;
    if (const std::optional<std::int32_t> quick =
            quick_total_degree(a, topology.neighbors(atom).size(), rows.implicit_hydrogens[i])) {
      d = *quick;
    } else {
      QM_TRY(d, total_degree(topology, rows, atom));
    }
    // An atom without a tag (nearly every one) has nothing for the tag to settle.
    if (a.properties.chiral_tag != ChiralTag::Unspecified) {
      if (const auto tagged = from_stereo_tag(a.properties.chiral_tag, d)) {
        out[i] = *tagged;
        continue;
      }
    }
    std::int32_t n = d;
    if (a.element.atomic_number() <= k_last_counted_element) {
      if (const std::optional<std::int32_t> quick = quick_orbital_count(topology, rows, table, atom, d)) {
        n = *quick;
      } else {
        QM_TRY(n, orbital_count(topology, rows, atom, d));
      }
    }
    switch (n) {
      case 0:
      case 1:
        out[i] = Hybridization::S;
        break;
      case 2:
        out[i] = Hybridization::Sp;
        break;
      case 3:
        out[i] = Hybridization::Sp2;
        break;
      case 4: {
        bool any_conjugated = false;
        for (const model::AdjacencyEntry& e : topology.neighbors(atom))
          any_conjugated = any_conjugated || conjugated(e.bond);
        out[i] = d <= 3 && any_conjugated ? Hybridization::Sp2 : Hybridization::Sp3;
        break;
      }
      case 5:
        out[i] = Hybridization::Sp3d;
        break;
      case 6:
        out[i] = Hybridization::Sp3d2;
        break;
      default:
        out[i] = Hybridization::Unspecified;
        break;
    }
  }
  return {};
}

template <class Conjugated>
[[nodiscard]] Result<std::vector<Hybridization>, HybridizationError> hybridizations(const Topology& topology,
                                                                                    const ValenceRows& rows,
                                                                                    Conjugated conjugated) {
  std::vector<Hybridization> out;
  QM_TRY_VOID(fill_hybridizations(topology, rows, conjugated, out));
  return out;
}

}  // namespace

Result<std::int32_t, HybridizationError> hybrid_orbital_count(const Topology& topology, const ValenceRows& rows,
                                                              AtomId atom) {
  if (index(atom) >= topology.atom_count()) {
    return fail(stage_valence_error<HybridizationError>(ValenceError::AtomOutOfRange{atom, topology.atom_count()}));
  }
  QM_TRY(const std::int32_t d, total_degree(topology, rows, atom));
  return orbital_count(topology, rows, atom, d);
}

namespace {

Result<std::int32_t, HybridizationError> orbital_count(const Topology& topology, const ValenceRows& rows, AtomId atom,
                                                       std::int32_t total) {
  const model::Atom& a = topology.atom(atom);
  std::int32_t n = total;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (index(e.bond) >= topology.bond_count()) continue;
    const model::Bond& b = topology.bond(e.bond);
    const bool dative = b.order == BondOrder::DativeOne || b.order == BondOrder::Dative ||
                        b.order == BondOrder::DativeLeft || b.order == BondOrder::DativeRight;
    // A dative bond is the acceptor's connection; the donor gives it from a lone pair.
    if ((dative && b.end != atom) || b.order == BondOrder::Zero) {
      const auto lowered = checked_sub(n, 1);
      if (!lowered) return fail(overflow(atom, "dative-adjusted degree"));
      n = *lowered;
    }
  }
  const std::uint8_t z = a.element.atomic_number();
  if (z < 2) return n;

  const ElementRow* element = periodic_table().find(z);
  if (element == nullptr)
    return fail(stage_valence_error<HybridizationError>(ValenceError::PeriodicTableLookup{z, "outer_electrons"}));
  const std::int32_t outer = element->outer_electrons;
  QM_TRY(const std::int32_t explicit_valence, stage_row_value<HybridizationError>(rows, ValenceRow::Explicit, atom));
  QM_TRY(const std::int32_t implicit_hydrogens, stage_row_value<HybridizationError>(rows, ValenceRow::Implicit, atom));
  const auto tv = checked_add(explicit_valence, implicit_hydrogens);
  if (!tv) return fail(overflow(atom, "total valence"));
  const std::int32_t charge = a.properties.formal_charge;
  auto free = checked_sub(outer, *tv);
  if (free) free = checked_sub(*free, charge);
  if (!free) return fail(overflow(atom, "free electrons"));
  auto octet = checked_add(*tv, outer);
  if (octet) octet = checked_sub(*octet, charge);
  if (!octet) return fail(overflow(atom, "octet test"));

  if (*octet < 8) {
    const std::int32_t radicals = a.properties.radical_electrons;
    const auto paired = checked_sub(*free, radicals);
    if (!paired) return fail(overflow(atom, "below-octet lone pairs"));
    auto sum = checked_add(n, *paired / 2);
    if (sum) sum = checked_add(*sum, radicals);
    if (!sum) return fail(overflow(atom, "below-octet orbitals"));
    return *sum;
  }
  const auto sum = checked_add(n, *free / 2);
  if (!sum) return fail(overflow(atom, "octet orbitals"));
  return *sum;
}

}  // namespace

Result<std::vector<Hybridization>, HybridizationError> compute_hybridizations(const Topology& topology,
                                                                              const ValenceRows& rows) {
  return hybridizations(topology, rows, [&](BondId b) { return topology.bond(b).is_conjugated; });
}

Result<void, HybridizationError> compute_hybridizations_of_valid(const Topology& topology, const ValenceRows& rows,
                                                                 std::vector<Hybridization>& out) {
  return fill_hybridizations(topology, rows, [&](BondId b) { return topology.bond(b).is_conjugated; }, out);
}

Result<std::vector<Hybridization>, HybridizationError> assign_hybridization(const Topology& topology,
                                                                            const ValenceRows& rows,
                                                                            std::span<const std::uint8_t> conjugated) {
  if (conjugated.size() != topology.bond_count()) {
    return fail(HybridizationError::ConjugatedBondAssignmentLength{conjugated.size(), topology.bond_count()});
  }
  return hybridizations(topology, rows, [&](BondId b) { return conjugated[index(b)] != 0; });
}

}  // namespace quillmere::core
