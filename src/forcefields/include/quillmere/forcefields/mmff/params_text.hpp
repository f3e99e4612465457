// MMFF parameter texts: the sixteen texts a build may carry, the tables their readers build, the
// readers themselves and the process-wide one-time cells that hold each table or its error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/mmff/variant.hpp"

namespace quillmere::forcefields {

using errors::MmffParamParseError;
using errors::MmffParamsError;
using errors::MmffVdwSourceError;

// ---------------------------------------------------------------------------------------------
// The texts

/// The sixteen parameter texts; the torsion and out-of-plane tables have one text per variant.
enum class MmffText : std::uint8_t {
  Definitions,
  Properties,
  Pbci,
  BondCharges,
  Bonds,
  BondDefaults,
  StretchBend,
  DefaultStretchBend,
  Angles,
  OutOfPlane94,
  OutOfPlane94s,
  Torsions94,
  Torsions94s,
  VanDerWaals,
  HerschbachLaurie,
  CovalentRadii,
};
inline constexpr std::size_t k_mmff_text_count = 16;

/// The file a build takes the text from (in the directory of QM_MMFF_PARAMS_DIR) and the table it
/// holds; a missing text is reported by this name.
[[nodiscard]] std::string_view mmff_text_symbol(MmffText text) noexcept;

/// The text the build carries, or none when it was built without the MMFF parameter texts.
[[nodiscard]] std::optional<std::string_view> builtin_mmff_text(MmffText text) noexcept;

// ---------------------------------------------------------------------------------------------
// The tables: one byte column per key field and one column of parameter records, all in text
// order (row r is element r of every column). Lookups bisect the key columns, which the texts keep
// ascending; the readers neither sort nor check that order.

struct MmffAngleParams {
  double ka = 0.0;      // bending force constant; 0 leaves it to the empirical rule
  double theta0 = 0.0;  // reference angle, degrees
};
struct MmffAngleTable {
  std::vector<std::uint8_t> i, j, k, angle_type;  // j is the centre
  std::vector<MmffAngleParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

struct MmffTorsionParams {
  double v1 = 0.0, v2 = 0.0, v3 = 0.0;
};
struct MmffTorsionTable {
  std::vector<std::uint8_t> torsion_type, i, j, k, l;  // j-k is the central bond
  std::vector<MmffTorsionParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

struct MmffBondParams {
  double kb = 0.0;  // force constant
  double r0 = 0.0;  // reference length, A
};
struct MmffBondTable {
  std::vector<std::uint8_t> bond_type, i, j;
  std::vector<MmffBondParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

struct MmffBondChargeTable {
  std::vector<std::uint8_t> bond_type, i, j;
  std::vector<double> bci;  // the increment of the ordered pair (i, j)
  [[nodiscard]] std::size_t size() const noexcept { return bci.size(); }
};

struct MmffStretchBendParams {
  double kba_ijk = 0.0, kba_kji = 0.0;
};
struct MmffStretchBendTable {
  std::vector<std::uint8_t> stretch_bend_type, i, j, k;
  std::vector<MmffStretchBendParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

struct MmffOutOfPlaneTable {
  std::vector<std::uint8_t> i, j, k, l;  // j is the central atom
  std::vector<double> koop;
  [[nodiscard]] std::size_t size() const noexcept { return koop.size(); }
};

/// The four types that stand in for an atom type at the coarser equivalence levels.
using MmffDefaultTypes = std::array<std::uint8_t, 4>;
struct MmffDefinitionTable {
  std::array<std::optional<MmffDefaultTypes>, 256> by_type{};
  std::size_t rows = 0;
  [[nodiscard]] const MmffDefaultTypes* find(std::uint8_t atom_type) const noexcept {
    const auto& entry = by_type[atom_type];
    return entry ? &*entry : nullptr;
  }
};

/// The eight property bytes of an atom type, in the text's column order.
struct MmffAtomPropertyRow {
  std::uint8_t aspec = 0;  // atomic number
  std::uint8_t crd = 0;    // number of attached atoms
  std::uint8_t val = 0;    // valence
  std::uint8_t pilp = 0;   // has a pi lone pair
  std::uint8_t mltb = 0;   // multiple-bond code
  std::uint8_t arom = 0;   // aromatic
  std::uint8_t lin = 0;    // linear
  std::uint8_t sbmb = 0;   // may take part in a single bond between multiple-bonded atoms
  friend bool operator==(const MmffAtomPropertyRow&, const MmffAtomPropertyRow&) = default;
};
struct MmffPropertyTable {
  std::vector<std::uint8_t> atom_type;
  std::vector<MmffAtomPropertyRow> rows;
  [[nodiscard]] std::size_t size() const noexcept { return rows.size(); }
  /// The row of `atom_type` by bisection of the type column, or null.
  [[nodiscard]] const MmffAtomPropertyRow* find(std::uint8_t atom_type) const noexcept;
};

struct MmffPbciParams {
  double pbci = 0.0;   // partial bond-charge increment
  double fcadj = 0.0;  // formal-charge adjustment factor
};
/// Row n belongs to atom type n + 1, which holds because the text lists every type without gaps.
struct MmffPbciTable {
  std::vector<MmffPbciParams> rows;
  [[nodiscard]] std::size_t size() const noexcept { return rows.size(); }
  /// The row of `atom_type`, or null for type 0 and types beyond the rows.
  [[nodiscard]] const MmffPbciParams* find(std::uint32_t atom_type) const noexcept {
    return atom_type == 0 || atom_type > rows.size() ? nullptr : &rows[atom_type - 1];
  }
};

struct MmffVdwConstants {
  double power = 0.0, b = 0.0, beta = 0.0, darad = 0.0, daeps = 0.0;
};
struct MmffVdwParams {
  double alpha = 0.0;   // polarisability
  double n = 0.0;       // effective number of valence electrons
  double a = 0.0;       // scaling constant A-i
  double g = 0.0;       // scaling constant G-i
  double r_star = 0.0;  // A-i * alpha-i^power
  char da = '-';        // 'A' acceptor, 'D' donor, '-' neither
};
struct MmffVdwTable {
  MmffVdwConstants constants;
  std::vector<std::uint8_t> atom_type;
  std::vector<MmffVdwParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

struct MmffBondDefaultTable {
  std::vector<std::uint8_t> i, j;  // atomic numbers
  std::vector<MmffBondParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

/// Periodic-table rows IR, JR, KR to the two force constants F(I_J,K) and F(K_J,I).
struct MmffDefaultStretchBendTable {
  std::map<std::uint32_t, std::map<std::uint32_t, std::map<std::uint32_t, MmffStretchBendParams>>> rows;
  [[nodiscard]] std::size_t key_count() const noexcept;
};

struct MmffHerschbachLaurieParams {
  double a_ij = 0.0, d_ij = 0.0, dp_ij = 0.0;
};
struct MmffHerschbachLaurieTable {
  std::vector<std::uint8_t> i, j;  // periodic-table row indices
  std::vector<MmffHerschbachLaurieParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

struct MmffCovRadPauEleParams {
  double cov_rad = 0.0;  // covalent radius, A
  double pau_ele = 0.0;  // Pauling electronegativity
};
struct MmffCovRadPauEleTable {
  std::vector<std::uint8_t> atomic_number;
  std::vector<MmffCovRadPauEleParams> params;
  [[nodiscard]] std::size_t size() const noexcept { return params.size(); }
};

// ---------------------------------------------------------------------------------------------
// The readers. Each reads one text as its table; the first bad field ends the reading, and the
// error names the line (physical, from 1) and the field (among the line's non-empty fields, from
// 0). Text after the last line feed is not read.

[[nodiscard]] Result<MmffAngleTable, MmffParamParseError> read_mmff_angle_table(std::string_view text);
[[nodiscard]] Result<MmffTorsionTable, MmffParamParseError> read_mmff_torsion_table(std::string_view text);
[[nodiscard]] Result<MmffBondTable, MmffParamParseError> read_mmff_bond_table(std::string_view text);
[[nodiscard]] Result<MmffBondChargeTable, MmffParamParseError> read_mmff_bond_charge_table(std::string_view text);
[[nodiscard]] Result<MmffStretchBendTable, MmffParamParseError> read_mmff_stretch_bend_table(std::string_view text);
[[nodiscard]] Result<MmffOutOfPlaneTable, MmffParamParseError> read_mmff_out_of_plane_table(std::string_view text);
/// A row whose type repeats the type of the row just before it is skipped: the first one wins.
[[nodiscard]] Result<MmffDefinitionTable, MmffParamParseError> read_mmff_definition_table(std::string_view text);
[[nodiscard]] Result<MmffPropertyTable, MmffParamParseError> read_mmff_property_table(std::string_view text);
[[nodiscard]] Result<MmffPbciTable, MmffParamParseError> read_mmff_pbci_table(std::string_view text);
/// The first non-comment line holds the five constants; a text without one is `MissingHeader`.
[[nodiscard]] Result<MmffVdwTable, MmffVdwSourceError> read_mmff_vdw_table(std::string_view text);
[[nodiscard]] Result<MmffBondDefaultTable, MmffParamParseError> read_mmff_bond_default_table(std::string_view text);
/// Keys are 32-bit; a repeated (IR, JR, KR) replaces the earlier pair.
[[nodiscard]] Result<MmffDefaultStretchBendTable, MmffParamParseError> read_mmff_default_stretch_bend_table(
    std::string_view text);
[[nodiscard]] Result<MmffHerschbachLaurieTable, MmffParamParseError> read_mmff_herschbach_laurie_table(
    std::string_view text);
[[nodiscard]] Result<MmffCovRadPauEleTable, MmffParamParseError> read_mmff_cov_rad_pau_ele_table(std::string_view text);

// ---------------------------------------------------------------------------------------------
// The one-time cells

/// A table or the reason it is not there: the reader's error, or `MissingDefaultData` naming a
/// text the build did not carry.
template <class Table>
using MmffTableOutcome = Result<Table, MmffParamsError>;

/// A process-wide cell: the first `get` runs the loader on the calling thread while concurrent
/// callers wait; from then on every caller sees the same outcome, error or table, for the life of
/// the process.
template <class Table>
class MmffTableCell {
 public:
  using Loader = MmffTableOutcome<Table> (*)();
  explicit MmffTableCell(Loader load) noexcept : load_(load) {}
  MmffTableCell(const MmffTableCell&) = delete;
  MmffTableCell& operator=(const MmffTableCell&) = delete;

  [[nodiscard]] const MmffTableOutcome<Table>& get() {
    std::call_once(once_, [this] { outcome_.emplace(load_()); });
    return *outcome_;
  }

 private:
  Loader load_;
  std::once_flag once_;
  std::optional<MmffTableOutcome<Table>> outcome_;
};

/// The shared outcome of each built-in table, read on first use. Consumers copy a stored error
/// into their own; the cell keeps it.
[[nodiscard]] const MmffTableOutcome<MmffAngleTable>& mmff_angle_table();
[[nodiscard]] const MmffTableOutcome<MmffTorsionTable>& mmff_torsion_table(MmffVariant variant);
[[nodiscard]] const MmffTableOutcome<MmffBondTable>& mmff_bond_table();
[[nodiscard]] const MmffTableOutcome<MmffBondChargeTable>& mmff_bond_charge_table();
[[nodiscard]] const MmffTableOutcome<MmffStretchBendTable>& mmff_stretch_bend_table();
[[nodiscard]] const MmffTableOutcome<MmffOutOfPlaneTable>& mmff_out_of_plane_table(MmffVariant variant);
[[nodiscard]] const MmffTableOutcome<MmffDefinitionTable>& mmff_definition_table();
[[nodiscard]] const MmffTableOutcome<MmffPropertyTable>& mmff_property_table();
[[nodiscard]] const MmffTableOutcome<MmffPbciTable>& mmff_pbci_table();
[[nodiscard]] const MmffTableOutcome<MmffVdwTable>& mmff_vdw_table();
[[nodiscard]] const MmffTableOutcome<MmffBondDefaultTable>& mmff_bond_default_table();
[[nodiscard]] const MmffTableOutcome<MmffDefaultStretchBendTable>& mmff_default_stretch_bend_table();
[[nodiscard]] const MmffTableOutcome<MmffHerschbachLaurieTable>& mmff_herschbach_laurie_table();
[[nodiscard]] const MmffTableOutcome<MmffCovRadPauEleTable>& mmff_cov_rad_pau_ele_table();

}  // namespace quillmere::forcefields
