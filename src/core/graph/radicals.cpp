// Radical electron assignment from bond valences, explicit hydrogens, charges and outer electrons.
#include "quillmere/core/graph/radicals.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

namespace {

using errors::RadicalError;

// Truncation toward zero, saturating, so a sum of 4.5 counts as 4.
[[nodiscard]] std::int64_t truncate_valence(double sum) noexcept {
  if (std::isnan(sum)) return 0;
  const double t = std::trunc(sum);
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (t >= static_cast<double>(hi)) return hi;
  if (t <= static_cast<double>(lo)) return lo;
  return static_cast<std::int64_t>(t);
}

// Only an atom without implicit hydrogens, and not a dummy, has its count found; the others keep
// theirs.
bool counts_radicals(const model::Atom& a) noexcept {
  return a.properties.no_implicit && a.element.atomic_number() != 0;
}

}  // namespace

Result<RadicalAssignment, RadicalError> assign_radicals(const model::Topology& topology) {
  return assign_radicals_of_valid(topology);
}

bool finds_any_radical_count(const model::Topology& topology) noexcept {
  return std::ranges::any_of(topology.atoms(), counts_radicals);
}

Result<RadicalAssignment, RadicalError> assign_radicals_of_valid(const model::Topology& topology) {
  RadicalAssignment out;
  out.radical_electrons.reserve(topology.atom_count());
  for (const model::Atom& a : topology.atoms()) out.radical_electrons.push_back(a.properties.radical_electrons);

  const PeriodicTable& table = periodic_table();
  const ValenceGraph graph(topology);
  for (const model::Atom& a : topology.atoms()) {
    if (!counts_radicals(a)) continue;
    const std::uint8_t z = a.element.atomic_number();
    const ElementRow* row = table.find(z);
    if (!row) return fail(RadicalError::PeriodicTableLookup{z, "valences"});
    const std::span<const std::int32_t> list = row->valences;
    const std::int64_t outer = row->outer_electrons;
    const std::int64_t charge = a.properties.formal_charge;

    std::int64_t count = 0;
    if (list.size() == 1 && list[0] == -1) {
      // Metals that take any valence: a bonded one has paired its electrons in its bonds.
      if (topology.neighbors(a.id).empty()) {
        if (outer - charge >= 0) {
          count = (outer - charge) % 2;
        } else {
          out.unusual_charges.push_back({a.id, z, a.properties.formal_charge});
        }
      }
    } else {
      auto sum = bond_valence_sum(graph, a.id);
      if (!sum) return fail(RadicalError::Valence{std::move(sum).error()});
      const std::int64_t v = truncate_valence(*sum + a.properties.explicit_hydrogens + 0.1);
      const std::int64_t shell = z <= 2 ? 2 : 8;
      std::int64_t n = shell - outer - v + charge;
      if (n < 0) {
        // More electrons in bonds than an octet allows: the electrons left over at the first
        // allowed valence that accommodates the bonds.
        std::int64_t first_fit = 0;
        if (list.size() > 1) {
          for (std::int32_t x : list) {
            if (x - v + charge >= 0) {
              first_fit = x - v + charge;
              break;
            }
          }
        }
        n = first_fit;
      }
      const std::int64_t m = outer - v - charge;
      count = m >= 0 ? std::min(n, m) : n;
    }
    if (count < 0 || count > std::numeric_limits<std::uint8_t>::max()) {
      return fail(RadicalError::RadicalCountOutOfRange{a.id, static_cast<std::int32_t>(count)});
    }
    out.radical_electrons[index(a.id)] = static_cast<std::uint8_t>(count);
  }
  return out;
}

}  // namespace quillmere::core
