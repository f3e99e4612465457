// Hybridisation: hybrid orbital counts and the mapping to a hybridisation per atom.
#include "quillmere/core/aromaticity/hybridization.hpp"

#include <optional>
#include <span>

#include "graph/checked_int.hpp"
#include "graph/perception_rows.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/platform/thread_scratch.hpp"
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

// The atom's bonds that give it no connection: a dative bond at its donor (the acceptor's
// connection, given from the donor's lone pair) and a Zero bond at either end.
[[nodiscard]] constexpr bool gives_no_connection(const model::Bond& b, AtomId atom) noexcept {
  const bool dative = b.order == BondOrder::DativeOne || b.order == BondOrder::Dative ||
                      b.order == BondOrder::DativeLeft || b.order == BondOrder::DativeRight;
  return (dative && b.end != atom) || b.order == BondOrder::Zero;
}

// `orbital_count` without a `Result` per step, where none can fail: the element is in the table,
// both row values are there, and every input is small enough that no sum leaves 32 bits. Nothing
// otherwise, and the checked count runs, so its failures and their order stay its own. `degree`
// is the atom's row length and `unconnected` the bonds of its row that `gives_no_connection`.
[[nodiscard, gnu::always_inline]] inline std::optional<std::int32_t> quick_orbital_count(
    const model::Atom& a, std::uint64_t i, std::span<const std::int32_t> explicit_valence,
    std::span<const std::int32_t> implicit_hydrogens, const PeriodicTable& table, std::int32_t total,
    std::size_t degree, std::int32_t unconnected) noexcept {
  constexpr std::int32_t k_small = 1 << 16;
  if (total < -k_small || total > k_small || degree > static_cast<std::size_t>(k_small)) return std::nullopt;
  const std::int32_t n = total - unconnected;
  const std::uint8_t z = a.element.atomic_number();
  if (z < 2) return n;
  const ElementRow* element = table.find(z);
  if (element == nullptr || i >= explicit_valence.size() || i >= implicit_hydrogens.size()) return std::nullopt;
  const std::int32_t outer = element->outer_electrons;
  const std::int32_t ev = explicit_valence[i];
  const std::int32_t ih = implicit_hydrogens[i];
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

// What the orbital count and the sp3 test read from an atom's bonds, marked per atom by one pass
// over the bond list (a valid topology lists each bond once in the row of each of its two ends):
// walking every atom's row for them cost more than the rest of the atom's count.
constexpr std::uint8_t k_has_unconnected_bond = 1;  // a bond that `gives_no_connection` at this end
constexpr std::uint8_t k_has_conjugated_bond = 2;

// The per-atom marks, kept per thread: the stage runs for every molecule read.
struct HybridizationTables {
  std::vector<std::uint8_t> marks;
};

// The bonds of the atom's row that `gives_no_connection`.
[[nodiscard]] std::int32_t unconnected_bonds(const Topology& topology, AtomId atom) noexcept {
  std::int32_t n = 0;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (index(e.bond) < topology.bond_count() && gives_no_connection(topology.bond(e.bond), atom)) ++n;
  }
  return n;
}

// One hybridisation per atom into `out`, whose storage a caller may keep between calls.
template <class Conjugated>
[[nodiscard]] Result<void, HybridizationError> fill_hybridizations(const Topology& topology, const ValenceRows& rows,
                                                                   Conjugated conjugated,
                                                                   std::vector<Hybridization>& out,
                                                                   bool rows_checked = false) {
  const std::uint64_t atom_count = topology.atom_count();
  if (!rows_checked) {
    if (auto issue = check_valence_rows(rows, atom_count, false))
      return fail(row_issue_error<HybridizationError>(*issue));
  }
  out.assign(atom_count, Hybridization::Unspecified);
  const platform::ThreadScratch<HybridizationTables> tables(atom_count > platform::k_kept_atoms);
  std::vector<std::uint8_t>& marks = tables->marks;
  marks.assign(atom_count, 0);
  // The rows through locals: a byte store may alias anything in this build, so through the vectors
  // each store would make the loops load their addresses again.
  std::uint8_t* const mark = marks.data();
  Hybridization* const into = out.data();
  const std::span<const model::Atom> atoms = topology.atoms();
  const std::span<const std::int32_t> explicit_valence = rows.explicit_valence;
  const std::span<const std::int32_t> implicit_hydrogens = rows.implicit_hydrogens;
  for (const model::Bond& b : topology.bonds()) {
    if (gives_no_connection(b, b.begin)) mark[index(b.begin)] |= k_has_unconnected_bond;
    if (gives_no_connection(b, b.end)) mark[index(b.end)] |= k_has_unconnected_bond;
    if (conjugated(b.id)) {
      mark[index(b.begin)] |= k_has_conjugated_bond;
      mark[index(b.end)] |= k_has_conjugated_bond;
    }
  }
  // The row lengths read from the table's row starts: a valid topology's table has one per atom and
  // one past the last.
  const std::span<const std::uint32_t> starts = topology.adjacency().offsets();
  const bool starts_per_atom = starts.size() == atom_count + 1;
  const PeriodicTable& table = periodic_table();
  for (std::uint64_t i = 0; i < atom_count; ++i) {
    const AtomId atom{i};
    const model::Atom& a = atoms[i];
    if (a.element.atomic_number() == 0) continue;
    const std::size_t degree = starts_per_atom ? starts[i + 1] - starts[i] : topology.neighbors(atom).size();
    std::int32_t d = 0;
    if (const std::optional<std::int32_t> quick = quick_total_degree(a, degree, implicit_hydrogens[i])) {
      d = *quick;
    } else {
      QM_TRY(d, total_degree(topology, rows, atom));
    }
    // An atom without a tag (nearly every one) has nothing for the tag to settle.
    if (a.properties.chiral_tag != ChiralTag::Unspecified) {
      if (const auto tagged = from_stereo_tag(a.properties.chiral_tag, d)) {
        into[i] = *tagged;
        continue;
      }
    }
    std::int32_t n = d;
    if (a.element.atomic_number() <= k_last_counted_element) {
      const std::int32_t unconnected = (mark[i] & k_has_unconnected_bond) != 0 && degree <= (std::size_t{1} << 16)
                                           ? unconnected_bonds(topology, atom)
                                           : 0;
      if (const std::optional<std::int32_t> quick =
              quick_orbital_count(a, i, explicit_valence, implicit_hydrogens, table, d, degree, unconnected)) {
        n = *quick;
      } else {
        QM_TRY(n, orbital_count(topology, rows, atom, d));
      }
    }
    switch (n) {
      case 0:
      case 1:
        into[i] = Hybridization::S;
        break;
      case 2:
        into[i] = Hybridization::Sp;
        break;
      case 3:
        into[i] = Hybridization::Sp2;
        break;
      case 4:
        into[i] = d <= 3 && (mark[i] & k_has_conjugated_bond) != 0 ? Hybridization::Sp2 : Hybridization::Sp3;
        break;
      case 5:
        into[i] = Hybridization::Sp3d;
        break;
      case 6:
        into[i] = Hybridization::Sp3d2;
        break;
      default:
        into[i] = Hybridization::Unspecified;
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
    if (gives_no_connection(topology.bond(e.bond), atom)) {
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
                                                                 std::vector<Hybridization>& out, bool rows_checked) {
  return fill_hybridizations(
      topology, rows, [&](BondId b) { return topology.bond(b).is_conjugated; }, out, rows_checked);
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
