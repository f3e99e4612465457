// Non-bonded pair table: one entry per atom pair with optional van der Waals and electrostatic
// values, kept as parallel arrays for the non-bonded terms that walk it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::forcefields {

/// The two van der Waals numbers of a pair; their meaning belongs to the term that reads them.
struct VdwPairValues {
  double a = 0.0;
  double b = 0.0;
};

/// Atom pairs for non-bonded terms, as parallel arrays of equal length. Flag bit 0 marks a pair
/// with van der Waals values, bit 1 a pair with an electrostatic value; absent values read 0.
class NonbondedPairTable {
 public:
  static constexpr std::uint8_t k_has_vdw = 1;
  static constexpr std::uint8_t k_has_electrostatics = 2;
  /// Atom indices are stored in 16 bits, so atoms 0 to 65,535 can be paired.
  static constexpr std::uint64_t k_max_points = 65536;

  /// Appends the pair (i, j) unless it has neither van der Waals values nor electrostatics (then
  /// nothing happens). Reports `BondIndexOutOfRange` naming `First` for i (checked first) or
  /// `Second` for j when the index is not below `atom_count`, or not below `k_max_points`
  /// (`upper_bound` then says which limit was hit).
  [[nodiscard]] Result<void, errors::ForceFieldTermError> push_pair(std::uint64_t atom_count, std::uint32_t i,
                                                                    std::uint32_t j, std::optional<VdwPairValues> vdw,
                                                                    bool electrostatics, double electrostatic_value,
                                                                    std::uint8_t pair_flag_1, std::uint8_t pair_flag_2);

  [[nodiscard]] std::size_t size() const noexcept { return first_.size(); }
  [[nodiscard]] bool empty() const noexcept { return first_.empty(); }
  [[nodiscard]] std::span<const std::uint16_t> first_atoms() const noexcept { return first_; }
  [[nodiscard]] std::span<const std::uint16_t> second_atoms() const noexcept { return second_; }
  [[nodiscard]] std::span<const std::uint8_t> flags() const noexcept { return flags_; }
  [[nodiscard]] std::span<const double> vdw_a() const noexcept { return vdw_a_; }
  [[nodiscard]] std::span<const double> vdw_b() const noexcept { return vdw_b_; }
  [[nodiscard]] std::span<const double> electrostatic_values() const noexcept { return electrostatic_; }
  [[nodiscard]] std::span<const std::uint8_t> pair_flags_1() const noexcept { return pair_flag_1_; }
  [[nodiscard]] std::span<const std::uint8_t> pair_flags_2() const noexcept { return pair_flag_2_; }

  friend bool operator==(const NonbondedPairTable&, const NonbondedPairTable&) = default;

 private:
  std::vector<std::uint16_t> first_;
  std::vector<std::uint16_t> second_;
  std::vector<std::uint8_t> flags_;
  std::vector<double> vdw_a_;
  std::vector<double> vdw_b_;
  std::vector<double> electrostatic_;
  std::vector<std::uint8_t> pair_flag_1_;
  std::vector<std::uint8_t> pair_flag_2_;
};

}  // namespace quillmere::forcefields
