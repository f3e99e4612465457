// The periodic table: per-element valences, outer electrons, radii, weights and isotopes, parsed
// once from the element and isotope table texts built into the library and shared read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::core {

struct Isotope {
  double mass = 0;       // exact isotopic mass, unified atomic mass units
  double abundance = 0;  // natural abundance in percent; 0 for isotopes that do not occur naturally
  std::uint16_t mass_number = 0;
};

/// One element's data. The atomic number is the row's index in the table and is not stored.
struct ElementRow {
  std::uint8_t period = 0;          // 0 for "*"
  double covalent_radius = 0;       // angstrom
  double rb0 = 0;                   // bond radius for reference bond lengths; 0 from Cm (96) on
  double van_der_waals_radius = 0;  // angstrom
  double atomic_weight = 0;         // whole number where there is no standard atomic weight
  std::int32_t outer_electrons = 0;
  std::uint16_t common_isotope = 0;  // mass number of the most common isotope
  double common_isotope_mass = 0;
  std::span<const std::int32_t> valences;  // never empty, in order; -1 allows any valence
  std::span<const Isotope> isotopes;       // strictly increasing mass number

  /// The isotope with this mass number, or null.
  [[nodiscard]] const Isotope* find_isotope(std::uint16_t mass_number) const noexcept;
};

/// Exactly 119 rows, row i for element i. The rows' lists point into storage the table owns, so a
/// table can be moved but not copied.
class PeriodicTable {
 public:
  PeriodicTable(PeriodicTable&&) noexcept = default;
  PeriodicTable& operator=(PeriodicTable&&) noexcept = default;
  PeriodicTable(const PeriodicTable&) = delete;
  PeriodicTable& operator=(const PeriodicTable&) = delete;

  [[nodiscard]] const ElementRow& row(types::Element element) const noexcept { return rows_[element.atomic_number()]; }
  /// The row of an atomic number, or null above 118 (callers report their own lookup error).
  [[nodiscard]] const ElementRow* find(std::uint64_t atomic_number) const noexcept {
    return atomic_number < rows_.size() ? &rows_[atomic_number] : nullptr;
  }
  [[nodiscard]] std::span<const ElementRow, types::k_element_count> rows() const noexcept { return rows_; }

 private:
  PeriodicTable() = default;
  friend std::expected<PeriodicTable, std::string_view> build_periodic_table(std::string_view, std::string_view,
                                                                             std::size_t);

  std::array<ElementRow, types::k_element_count> rows_{};
  std::vector<std::int32_t> valences_;
  std::vector<Isotope> isotopes_;
};

/// The isotope rows of the built-in text: a fixed count, so lookups of the rarer isotopes answer the
/// same in every build (the generator refuses data that would give another count).
inline constexpr std::size_t k_built_in_isotope_rows = 3111;

/// Parses an element table text and an isotope table text into a table, expecting exactly
/// `isotope_rows` isotope lines. On failure returns the fixed text of the first check that failed
/// (for a field that does not parse, the name of its column, such as "covalent radius").
[[nodiscard]] std::expected<PeriodicTable, std::string_view> build_periodic_table(std::string_view element_text,
                                                                                  std::string_view isotope_text,
                                                                                  std::size_t isotope_rows);

/// The shared table of the built-in texts, built by the first caller while concurrent first callers
/// wait. A built-in text that fails a check is a defect of this library: the process stops with a
/// message naming the check.
[[nodiscard]] const PeriodicTable& periodic_table();

/// The standard atomic weight without an isotope; with one, the exact mass of that isotope, or
/// `UnknownIsotope` when the element has no isotope of that mass number (0 included).
[[nodiscard]] Result<double, errors::PeriodicTableError> atomic_mass(types::Element element,
                                                                     std::optional<std::uint16_t> isotope);

/// Mass number of the element's most common isotope (0 for "*").
[[nodiscard]] std::uint16_t common_isotope(types::Element element);

/// The van der Waals radius in angstrom, or none above 118.
[[nodiscard]] std::optional<double> van_der_waals_radius(std::uint8_t atomic_number);

}  // namespace quillmere::core
