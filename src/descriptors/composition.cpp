// Molecular weights and the molecular formula, in one pass over the atoms each.
#include "quillmere/descriptors/composition.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "quillmere/core/graph/periodic_table.hpp"

namespace quillmere::descriptors {
namespace {

constexpr std::uint8_t k_formula_hydrogen_z = 1;

// The isotope's exact mass, or `Unsupported` naming the isotope and element.
Result<double, DescriptorError> isotope_mass(const core::ElementRow& row, const model::Atom& atom,
                                             std::uint16_t isotope, std::string_view function) {
  if (const core::Isotope* found = row.find_isotope(isotope)) return found->mass;
  return fail(DescriptorError::Unsupported{
      function, "unknown isotope " + std::to_string(isotope) + " for element " + std::string(atom.element.symbol())});
}

// An isotope label replaces the element's average weight with that isotope's own mass. An unknown
// label is an error; it doesn't fall back to the average.
Result<double, DescriptorError> average_mass(const core::ElementRow& row, const model::Atom& atom,
                                             std::string_view function) {
  if (atom.properties.isotope) return isotope_mass(row, atom, *atom.properties.isotope, function);
  return row.atomic_weight;
}

// Starts from the element's common isotope, which a label overrides, then corrects for charge.
// `average_mass` has no charge correction.
Result<double, DescriptorError> exact_mass(const core::ElementRow& row, const model::Atom& atom,
                                           std::string_view function) {
  double mass = row.common_isotope_mass;
  if (atom.properties.isotope) {
    QM_TRY(mass, isotope_mass(row, atom, *atom.properties.isotope, function));
  }
  // A positive charge means missing electrons, hence the minus sign: +1 takes one electron mass
  // off, -1 adds one.
  return mass + atom.properties.formal_charge * -k_electron_mass;
}

// The formula position class of a key: C, H, D, T, then everything else.
int formula_class_rank(std::string_view symbol) noexcept {
  if (symbol == "C") return 0;
  if (symbol == "H") return 1;
  if (symbol == "D") return 2;
  if (symbol == "T") return 3;
  return 4;
}

// A running count for one key. Isotope 0 in the key means the entry is written without a mass
// number.
struct FormulaEntry {
  FormulaKey key;
  std::uint64_t count = 0;
};

}  // namespace

// The heavy-only path returns before any valence rows are looked at, so bad rows can't make it
// fail. The full path adds the hydrogens counted on each atom to the masses of the atoms
// themselves.
Result<double, DescriptorError> molecular_weight(const model::Topology& topology, bool only_heavy,
                                                 std::optional<ValenceRowsView> prepared) {
  constexpr std::string_view function = "molecular_weight";
  const core::PeriodicTable& table = core::periodic_table();
  double total = 0.0;
  if (only_heavy) {
    for (const model::Atom& atom : topology.atoms()) {
      // Only atomic number 1 is left out, labelled or not. An atom of number 0 still goes through,
      // unlike in the heavy-atom counts, which start above 1.
      if (atom.element.atomic_number() == k_formula_hydrogen_z) continue;
      QM_TRY(const double mass, average_mass(table.row(atom.element), atom, function));
      total += mass;
    }
    return total;
  }
  // Declared at this level so that it outlives `rows`, which may refer to it for the whole loop.
  core::ValenceRows computed;
  QM_TRY(const ValenceRowsView rows, descriptor_valence_rows(topology, prepared, computed, function));
  const double hydrogen_weight = table.find(k_formula_hydrogen_z)->atomic_weight;
  for (const model::Atom& atom : topology.atoms()) {
    QM_TRY(const double mass, average_mass(table.row(atom.element), atom, function));
    QM_TRY(const std::uint32_t hydrogens,
           atom_hydrogen_count(atom, topology.atom_count(), rows.implicit_hydrogens, function));
    total += mass;
    // These hydrogens aren't atoms of the graph and carry no label, so they weigh the element's
    // average. One oxygen with two of them gives about 15.999 + 2 * 1.008 = 18.015.
    total += hydrogens * hydrogen_weight;
  }
  return total;
}

// Same two paths as `molecular_weight`, but with isotope masses and the electron correction, and
// with hydrogens summed as an integer and multiplied once at the end.
Result<double, DescriptorError> exact_molecular_weight(const model::Topology& topology, bool only_heavy,
                                                       std::optional<ValenceRowsView> prepared) {
  constexpr std::string_view function = "exact_molecular_weight";
  const core::PeriodicTable& table = core::periodic_table();
  double total = 0.0;
  if (only_heavy) {
    for (const model::Atom& atom : topology.atoms()) {
      if (atom.element.atomic_number() == k_formula_hydrogen_z) continue;
      QM_TRY(const double mass, exact_mass(table.row(atom.element), atom, function));
      total += mass;
    }
    return total;
  }
  core::ValenceRows computed;
  QM_TRY(const ValenceRowsView rows, descriptor_valence_rows(topology, prepared, computed, function));
  std::int32_t hydrogens = 0;
  for (const model::Atom& atom : topology.atoms()) {
    QM_TRY(const double mass, exact_mass(table.row(atom.element), atom, function));
    total += mass;
    QM_TRY(const std::uint32_t h, atom_hydrogen_count(atom, topology.atom_count(), rows.implicit_hydrogens, function));
    // Compares against the room left before adding, since signed overflow is undefined. With
    // 2147483640 hydrogens so far there is room for 7, so an atom with 8 fails here.
    if (h > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() - hydrogens))
      return fail(DescriptorError::CountOverflow{function, "hydrogens"});
    hydrogens += static_cast<std::int32_t>(h);
  }
  return total + hydrogens * table.find(k_formula_hydrogen_z)->common_isotope_mass;
}

// Class first, then isotope, then symbol. Beyond C, H, D and T, the unlabelled elements therefore
// come first in alphabetical order, followed by labelled ones by mass number: C, [13C], H, D, N,
// O, [15N]. Hydrogen leads the other elements even without carbon, so hydrogen bromide reads HBr.
bool formula_symbol_order(const FormulaKey& a, const FormulaKey& b) noexcept {
  const int ra = formula_class_rank(a.symbol);
  const int rb = formula_class_rank(b.symbol);
  if (ra != rb) return ra < rb;
  if (a.isotope != b.isotope) return a.isotope < b.isotope;
  // string_view compares as char_traits<char>, i.e. as unsigned bytes, a prefix first.
  return a.symbol < b.symbol;
}

// Tallies the atoms by key, adds the counted hydrogens as one entry, sorts, then writes the text.
// An ammonium ion, one nitrogen with 4 hydrogens and charge +1, comes out as H4N+.
Result<std::string, DescriptorError> molecular_formula(const model::Topology& topology, bool separate_isotopes,
                                                       bool abbreviate_h_isotopes,
                                                       std::optional<ValenceRowsView> prepared) {
  constexpr std::string_view function = "molecular_formula";
  core::ValenceRows computed;
  QM_TRY(const ValenceRowsView rows, descriptor_valence_rows(topology, prepared, computed, function));

  // A molecule has a handful of distinct entries, so a flat list beats a tree.
  std::vector<FormulaEntry> entries;
  // Merges into an existing entry, so each key occurs once and is written once.
  const auto count_key = [&entries](FormulaKey key, std::uint64_t n) {
    for (FormulaEntry& e : entries) {
      if (e.key == key) {
        e.count += n;
        return;
      }
    }
    entries.push_back({key, n});
  };
  std::uint32_t hydrogens = 0;
  std::int64_t charge = 0;
  for (const model::Atom& atom : topology.atoms()) {
    FormulaKey key{atom.element.symbol(), 0};
    if (separate_isotopes && atom.properties.isotope) {
      const std::uint16_t mass_number = *atom.properties.isotope;
      if (atom.element.atomic_number() == k_formula_hydrogen_z && abbreviate_h_isotopes &&
          (mass_number == 2 || mass_number == 3)) {
        // D and T keep isotope 0, so they are written bare. Without abbreviation the same atom
        // takes the branch below and is written as [2H] or [3H].
        key.symbol = mass_number == 2 ? "D" : "T";
      } else {
        key.isotope = mass_number;
      }
    }
    count_key(key, 1);
    QM_TRY(const std::uint32_t h, atom_hydrogen_count(atom, topology.atom_count(), rows.implicit_hydrogens, function));
    if (h > std::numeric_limits<std::uint32_t>::max() - hydrogens)
      return fail(DescriptorError::CountOverflow{function, "hydrogens"});
    hydrogens += h;
    charge += atom.properties.formal_charge;
  }
  // Uses the plain hydrogen key, so these join any unlabelled hydrogen atoms of the graph. The
  // guard matters: an entry with a count of 0 would still be written as a lone H.
  if (hydrogens > 0) count_key({"H", 0}, hydrogens);
  std::sort(entries.begin(), entries.end(),
            [](const FormulaEntry& a, const FormulaEntry& b) { return formula_symbol_order(a.key, b.key); });

  std::string out;
  for (const FormulaEntry& e : entries) {
    if (e.key.isotope == 0) {
      out += e.key.symbol;
    } else {
      out += '[';
      out += std::to_string(e.key.isotope);
      out += e.key.symbol;
      out += ']';
    }
    if (e.count > 1) out += std::to_string(e.count);
  }
  // Only the net charge shows, so a +1 and a -1 atom cancel and leave no sign. The sign comes
  // before the size, and a size of 1 is left out: +2 is written "+2", -1 just "-".
  if (charge > 0) out += '+';
  if (charge < 0) out += '-';
  if (charge > 1 || charge < -1) out += std::to_string(charge < 0 ? -charge : charge);
  return out;
}

}  // namespace quillmere::descriptors
