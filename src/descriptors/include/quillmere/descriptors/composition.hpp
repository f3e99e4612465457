// Composition descriptors: average and monoisotopic molecular weight, and the molecular formula.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// The electron mass, subtracted once per unit of positive formal charge from the exact weight.
inline constexpr double k_electron_mass = 0.00054857991;

/// Sum over the atoms of their mass (an isotope's exact mass, else the standard atomic weight) and,
/// unless `only_heavy`, of their hydrogens at hydrogen's standard weight; with `only_heavy` hydrogen
/// atoms and hydrogen counts are left out and no valence rows are read. `prepared` rows are used as
/// given, else the valences are assigned for the call. Fails with `Unsupported` (invalid topology,
/// unassignable valences, an isotope the table does not list), `InvalidValenceRows` and `Valence`.
[[nodiscard]] Result<double, DescriptorError> molecular_weight(const model::Topology& topology, bool only_heavy,
                                                               std::optional<ValenceRowsView> prepared);

/// The same with exact masses (the most common isotope's unless an isotope is given) and the
/// electron mass per unit of charge; hydrogens are totalled first and added once at the end.
/// Also fails with `CountOverflow` ("hydrogens") when the hydrogen total leaves 32 signed bits.
[[nodiscard]] Result<double, DescriptorError> exact_molecular_weight(const model::Topology& topology, bool only_heavy,
                                                                     std::optional<ValenceRowsView> prepared);

/// "C2H6O"-style text: carbon, hydrogen, D, T, then the other elements by mass number and symbol;
/// with `separate_isotopes` labelled atoms get entries of their own ("[13C]"), and hydrogen-2 and -3
/// become "D" and "T" with `abbreviate_h_isotopes`; the total charge follows ("+", "-2"). Fails as
/// `molecular_weight` does, and with `CountOverflow` ("hydrogens") past 32 unsigned bits.
[[nodiscard]] Result<std::string, DescriptorError> molecular_formula(const model::Topology& topology,
                                                                     bool separate_isotopes, bool abbreviate_h_isotopes,
                                                                     std::optional<ValenceRowsView> prepared);

/// One entry of a formula: an element symbol (or "D", "T") and a mass number, 0 for none.
struct FormulaKey {
  std::string_view symbol;
  std::uint16_t isotope = 0;
  friend bool operator==(const FormulaKey&, const FormulaKey&) = default;
};

/// Whether `a` is written before `b`: C, then H (each by mass number), D, T, then the rest by mass
/// number and then symbol bytes.
[[nodiscard]] bool formula_symbol_order(const FormulaKey& a, const FormulaKey& b) noexcept;

}  // namespace quillmere::descriptors
