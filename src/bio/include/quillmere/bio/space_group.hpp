// Space-group settings and the searches over a crystal cell: name lookup, nearest symmetry image.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "quillmere/bio/structure.hpp"

namespace quillmere::bio {

/// One operation: a rotation (entries -24, 0 or 24) and a translation (0 to 23), in units of 1/24.
struct SpaceGroupOp {
  std::array<std::array<std::int32_t, 3>, 3> rot;
  std::array<std::int32_t, 3> tran;
  friend bool operator==(const SpaceGroupOp&, const SpaceGroupOp&) = default;
};

inline constexpr std::size_t k_space_group_count = 564;

/// One setting of the space-group table.
struct SpaceGroup {
  std::string_view hm;
  std::string_view hall;
  std::int32_t number;
  std::int32_t ccp4;
  char ext;  // '1', '2', 'H', 'R' or 0
  std::uint32_t index;

  [[nodiscard]] std::size_t operation_count() const noexcept;
  /// Operation `i` (the identity first); precondition: `i` < `operation_count()`.
  [[nodiscard]] SpaceGroupOp operation(std::size_t i) const noexcept;
};

/// Setting `index` of the table; precondition: `index` < 564.
[[nodiscard]] SpaceGroup space_group(std::size_t index) noexcept;

/// The setting a crystal's space-group name names (Hermann-Mauguin, short monoclinic, CCP4
/// number, alternative name), or nothing; a cell that is not a crystal has none.
[[nodiscard]] std::optional<SpaceGroup> find_space_group(const BioCrystalInfo& crystal);
/// The same lookup for a name and cell angles given directly.
[[nodiscard]] std::optional<SpaceGroup> find_space_group_by_name(std::string_view name, double alpha, double gamma);

struct NearestImage {
  double dist_sq = 0;
  std::array<std::int32_t, 3> pbc_shift{};
  std::int32_t sym_idx = 0;  // 0 the identity, n symmetry image n counted from 1
};

/// The closest copy of `position` to `reference` among the lattice shifts and symmetry images the
/// kind allows.
[[nodiscard]] NearestImage nearest_image_distance(const BioCrystalInfo& crystal, const Position& reference,
                                                  const Position& position, BioAsu kind);

}  // namespace quillmere::bio
