// Atom and bond enumerations: stored codes, member names and the Python member names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere::types {

// The enumerator value is the stored code; codes are fixed because files and Python expose them.
enum class ChiralTag : std::uint8_t {
  Unspecified = 0,
  TetrahedralCw = 1,
  TetrahedralCcw = 2,
  Other = 3,
  Tetrahedral = 4,
  Allene = 5,
  SquarePlanar = 6,
  TrigonalBipyramidal = 7,
  Octahedral = 8,
};

enum class Hybridization : std::uint8_t {
  Unspecified = 0,
  S = 1,
  Sp = 2,
  Sp2 = 3,
  Sp3 = 4,
  Sp2d = 5,
  Sp3d = 6,
  Sp3d2 = 7,
  Other = 8,
};

enum class BondOrder : std::uint8_t {
  Unspecified = 0,
  Single = 1,
  Double = 2,
  Triple = 3,
  Quadruple = 4,
  Quintuple = 5,
  Hextuple = 6,
  OneAndHalf = 7,
  TwoAndHalf = 8,
  ThreeAndHalf = 9,
  FourAndHalf = 10,
  FiveAndHalf = 11,
  Aromatic = 12,
  Ionic = 13,
  Hydrogen = 14,
  ThreeCenter = 15,
  DativeOne = 16,
  Dative = 17,
  DativeLeft = 18,
  DativeRight = 19,
  Other = 20,
  Zero = 21,
};

enum class BondDirection : std::uint8_t {
  None = 0,
  BeginWedge = 1,
  BeginDash = 2,
  EndDownRight = 3,
  EndUpRight = 4,
  EitherDouble = 5,
  Unknown = 6,
};

enum class BondStereo : std::uint8_t {
  None = 0,
  Any = 1,
  Z = 2,
  E = 3,
  Cis = 4,
  Trans = 5,
  AtropCw = 6,
  AtropCcw = 7,
};

/// Whether a bond's stereo marks an atropisomer axis, of either twist.
[[nodiscard]] constexpr bool is_atropisomer(BondStereo s) noexcept {
  return s == BondStereo::AtropCw || s == BondStereo::AtropCcw;
}

/// Whether a bond order is one of the dative (coordinate) bonds.
[[nodiscard]] constexpr bool is_dative(BondOrder o) noexcept {
  return o == BondOrder::DativeOne || o == BondOrder::Dative || o == BondOrder::DativeLeft ||
         o == BondOrder::DativeRight;
}

/// One member of an enumeration: its member name (the debug form) and its Python member name.
struct EnumMemberNames {
  std::string_view name;
  std::string_view python;
};

// Rows are indexed by code; the static_asserts below keep the tables in step with the enums.
inline constexpr std::array<EnumMemberNames, 9> k_chiral_tag_names{{
    {"Unspecified", "CHI_UNSPECIFIED"},
    {"TetrahedralCw", "CHI_TETRAHEDRAL_CW"},
    {"TetrahedralCcw", "CHI_TETRAHEDRAL_CCW"},
    {"Other", "CHI_OTHER"},
    {"Tetrahedral", "CHI_TETRAHEDRAL"},
    {"Allene", "CHI_ALLENE"},
    {"SquarePlanar", "CHI_SQUAREPLANAR"},
    {"TrigonalBipyramidal", "CHI_TRIGONALBIPYRAMIDAL"},
    {"Octahedral", "CHI_OCTAHEDRAL"},
}};

inline constexpr std::array<EnumMemberNames, 9> k_hybridization_names{{
    {"Unspecified", "UNSPECIFIED"},
    {"S", "S"},
    {"Sp", "SP"},
    {"Sp2", "SP2"},
    {"Sp3", "SP3"},
    {"Sp2d", "SP2D"},
    {"Sp3d", "SP3D"},
    {"Sp3d2", "SP3D2"},
    {"Other", "OTHER"},
}};

// The Python names of codes 7 to 11, 18 and 19 are not the member names in capitals.
inline constexpr std::array<EnumMemberNames, 22> k_bond_order_names{{
    {"Unspecified", "UNSPECIFIED"},
    {"Single", "SINGLE"},
    {"Double", "DOUBLE"},
    {"Triple", "TRIPLE"},
    {"Quadruple", "QUADRUPLE"},
    {"Quintuple", "QUINTUPLE"},
    {"Hextuple", "HEXTUPLE"},
    {"OneAndHalf", "ONEANDAHALF"},
    {"TwoAndHalf", "TWOANDAHALF"},
    {"ThreeAndHalf", "THREEANDAHALF"},
    {"FourAndHalf", "FOURANDAHALF"},
    {"FiveAndHalf", "FIVEANDAHALF"},
    {"Aromatic", "AROMATIC"},
    {"Ionic", "IONIC"},
    {"Hydrogen", "HYDROGEN"},
    {"ThreeCenter", "THREECENTER"},
    {"DativeOne", "DATIVEONE"},
    {"Dative", "DATIVE"},
    {"DativeLeft", "DATIVEL"},
    {"DativeRight", "DATIVER"},
    {"Other", "OTHER"},
    {"Zero", "ZERO"},
}};

inline constexpr std::array<EnumMemberNames, 7> k_bond_direction_names{{
    {"None", "NONE"},
    {"BeginWedge", "BEGINWEDGE"},
    {"BeginDash", "BEGINDASH"},
    {"EndDownRight", "ENDDOWNRIGHT"},
    {"EndUpRight", "ENDUPRIGHT"},
    {"EitherDouble", "EITHERDOUBLE"},
    {"Unknown", "UNKNOWN"},
}};

inline constexpr std::array<EnumMemberNames, 8> k_bond_stereo_names{{
    {"None", "STEREONONE"},
    {"Any", "STEREOANY"},
    {"Z", "STEREOZ"},
    {"E", "STEREOE"},
    {"Cis", "STEREOCIS"},
    {"Trans", "STEREOTRANS"},
    {"AtropCw", "STEREOATROPCW"},
    {"AtropCcw", "STEREOATROPCCW"},
}};

static_assert(k_chiral_tag_names.size() == std::size_t(ChiralTag::Octahedral) + 1);
static_assert(k_hybridization_names.size() == std::size_t(Hybridization::Other) + 1);
static_assert(k_bond_order_names.size() == std::size_t(BondOrder::Zero) + 1);
static_assert(k_bond_direction_names.size() == std::size_t(BondDirection::Unknown) + 1);
static_assert(k_bond_stereo_names.size() == std::size_t(BondStereo::AtropCcw) + 1);

/// Member names, used as the debug form and wherever a message prints the value.
[[nodiscard]] constexpr std::string_view name(ChiralTag v) noexcept { return k_chiral_tag_names[std::size_t(v)].name; }
[[nodiscard]] constexpr std::string_view name(Hybridization v) noexcept {
  return k_hybridization_names[std::size_t(v)].name;
}
[[nodiscard]] constexpr std::string_view name(BondOrder v) noexcept { return k_bond_order_names[std::size_t(v)].name; }
[[nodiscard]] constexpr std::string_view name(BondDirection v) noexcept {
  return k_bond_direction_names[std::size_t(v)].name;
}
[[nodiscard]] constexpr std::string_view name(BondStereo v) noexcept {
  return k_bond_stereo_names[std::size_t(v)].name;
}

/// Decodes a stored code; codes outside the table (from files or Python) give nothing.
template <class E>
[[nodiscard]] constexpr std::optional<E> enum_from_code(std::uint64_t code) noexcept;

namespace detail {
template <class E, std::size_t N>
constexpr std::optional<E> from_code(std::uint64_t code, const std::array<EnumMemberNames, N>&) noexcept {
  if (code >= N) return std::nullopt;
  return static_cast<E>(code);
}
}  // namespace detail

template <>
constexpr std::optional<ChiralTag> enum_from_code<ChiralTag>(std::uint64_t code) noexcept {
  return detail::from_code<ChiralTag>(code, k_chiral_tag_names);
}
template <>
constexpr std::optional<Hybridization> enum_from_code<Hybridization>(std::uint64_t code) noexcept {
  return detail::from_code<Hybridization>(code, k_hybridization_names);
}
template <>
constexpr std::optional<BondOrder> enum_from_code<BondOrder>(std::uint64_t code) noexcept {
  return detail::from_code<BondOrder>(code, k_bond_order_names);
}
template <>
constexpr std::optional<BondDirection> enum_from_code<BondDirection>(std::uint64_t code) noexcept {
  return detail::from_code<BondDirection>(code, k_bond_direction_names);
}
template <>
constexpr std::optional<BondStereo> enum_from_code<BondStereo>(std::uint64_t code) noexcept {
  return detail::from_code<BondStereo>(code, k_bond_stereo_names);
}

}  // namespace quillmere::types
