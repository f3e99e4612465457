// The sixteen one-time cells of the MMFF parameter tables: each reads its built-in text on first use,
// or records that the build carries none.
#include <array>

#include "quillmere/forcefields/mmff/params_text.hpp"

namespace quillmere::forcefields {
namespace {

// In MmffText order. The file names are those the build looks for in QM_MMFF_PARAMS_DIR.
constexpr std::array<std::string_view, k_mmff_text_count> k_mmff_text_symbols{
    "MMFFDEF.PAR (MMFF94 atom-type definitions)",
    "MMFFPROP.PAR (MMFF94 atom-type properties)",
    "MMFFPBCI.PAR (MMFF94 partial bond-charge increments)",
    "MMFFCHG.PAR (MMFF94 bond-charge increments)",
    "MMFFBOND.PAR (MMFF94 bond stretching)",
    "MMFFBNDK.PAR (MMFF94 bond default rule)",
    "MMFFSTBN.PAR (MMFF94 stretch-bend)",
    "MMFFDFSB.PAR (MMFF94 default stretch-bend)",
    "MMFFANG.PAR (MMFF94 angle bending)",
    "MMFFOOP.PAR (MMFF94 out-of-plane bending)",
    "MMFFSOOP.PAR (MMFF94s out-of-plane bending)",
    "MMFFTOR.PAR (MMFF94 torsions)",
    "MMFFSTOR.PAR (MMFF94s torsions)",
    "MMFFVDW.PAR (MMFF94 van der Waals)",
    "MMFFHERS.PAR (Herschbach-Laurie parameters of Badger's rule)",
    "MMFFCOVR.PAR (covalent radii and Pauling electronegativities)",
};

// The outcome of reading one built-in text: its table, its reader's error, or the missing text.
template <class Table, class ReadError>
MmffTableOutcome<Table> load_mmff_text(MmffText which, Result<Table, ReadError> (*read)(std::string_view)) {
  // The text is looked up before anything is parsed, so a build without it reports
  // MissingDefaultData with the file's name and never a parse error.
  const std::optional<std::string_view> text = builtin_mmff_text(which);
  if (!text) return fail(MmffParamsError::MissingDefaultData{mmff_text_symbol(which)});
  auto table = read(*text);
  if (!table) {
    // The van der Waals reader has its own error type, as it can also fail for a missing header.
    // The choice is made at compile time, so each instantiation builds only the variant that fits
    // its error.
    if constexpr (std::is_same_v<ReadError, MmffVdwSourceError>) {
      return fail(MmffParamsError::Vdw{std::move(table).error()});
    } else {
      return fail(MmffParamsError::Table{std::move(table).error()});
    }
  }
  // Moves the parsed table out of the reader's result, which spares a copy of its columns.
  return *std::move(table);
}

// Text and reader are template arguments so that each combination becomes a function without
// parameters, whose address a cell can keep and call later.
template <MmffText Which, class Table, class ReadError, Result<Table, ReadError> (*Read)(std::string_view)>
MmffTableOutcome<Table> load_mmff_cell() {
  return load_mmff_text(Which, Read);
}

}  // namespace

// The enumerator's value is used directly as an index without a bounds check, so the names above
// and MmffText must change together. A name left out at the end would read as an empty string, and
// one left out in the middle would shift those after it.
std::string_view mmff_text_symbol(MmffText text) noexcept {
  return k_mmff_text_symbols[static_cast<std::size_t>(text)];
}

// Defines one accessor with its own function-local static cell. C++ constructs such a static once,
// even when several threads arrive together, and it then lives until the program ends, so callers
// may keep the returned reference.
#define QM_MMFF_CELL(accessor, Which, Table, ReadError, reader)                                   \
  const MmffTableOutcome<Table>& accessor() {                                                     \
    static MmffTableCell<Table> cell(&load_mmff_cell<MmffText::Which, Table, ReadError, reader>); \
    return cell.get();                                                                            \
  }

// The compiler checks that reader, table and error type agree, but not that the text named by
// Which suits the reader: a wrong enumerator still compiles and shows only when the text is
// parsed. The van der Waals line is the one with a different error type.
QM_MMFF_CELL(mmff_angle_table, Angles, MmffAngleTable, MmffParamParseError, read_mmff_angle_table)
QM_MMFF_CELL(mmff_bond_table, Bonds, MmffBondTable, MmffParamParseError, read_mmff_bond_table)
QM_MMFF_CELL(mmff_bond_charge_table, BondCharges, MmffBondChargeTable, MmffParamParseError, read_mmff_bond_charge_table)
QM_MMFF_CELL(mmff_stretch_bend_table, StretchBend, MmffStretchBendTable, MmffParamParseError,
             read_mmff_stretch_bend_table)
QM_MMFF_CELL(mmff_definition_table, Definitions, MmffDefinitionTable, MmffParamParseError, read_mmff_definition_table)
QM_MMFF_CELL(mmff_property_table, Properties, MmffPropertyTable, MmffParamParseError, read_mmff_property_table)
QM_MMFF_CELL(mmff_pbci_table, Pbci, MmffPbciTable, MmffParamParseError, read_mmff_pbci_table)
QM_MMFF_CELL(mmff_vdw_table, VanDerWaals, MmffVdwTable, MmffVdwSourceError, read_mmff_vdw_table)
QM_MMFF_CELL(mmff_bond_default_table, BondDefaults, MmffBondDefaultTable, MmffParamParseError,
             read_mmff_bond_default_table)
QM_MMFF_CELL(mmff_default_stretch_bend_table, DefaultStretchBend, MmffDefaultStretchBendTable, MmffParamParseError,
             read_mmff_default_stretch_bend_table)
QM_MMFF_CELL(mmff_herschbach_laurie_table, HerschbachLaurie, MmffHerschbachLaurieTable, MmffParamParseError,
             read_mmff_herschbach_laurie_table)
QM_MMFF_CELL(mmff_cov_rad_pau_ele_table, CovalentRadii, MmffCovRadPauEleTable, MmffParamParseError,
             read_mmff_cov_rad_pau_ele_table)
#undef QM_MMFF_CELL

// One cell per variant's text, both behind one accessor.
const MmffTableOutcome<MmffTorsionTable>& mmff_torsion_table(MmffVariant variant) {
  // Both cells share one reader and differ only in the text they name. Constructing a cell just
  // hands it its loader.
  static MmffTableCell<MmffTorsionTable> mmff94(
      &load_mmff_cell<MmffText::Torsions94, MmffTorsionTable, MmffParamParseError, read_mmff_torsion_table>);
  static MmffTableCell<MmffTorsionTable> mmff94s(
      &load_mmff_cell<MmffText::Torsions94s, MmffTorsionTable, MmffParamParseError, read_mmff_torsion_table>);
  // Calls get on the chosen cell alone, so a missing or malformed text of one variant does not
  // affect the other. A variant other than Mmff94s takes the MMFF94 table.
  return variant == MmffVariant::Mmff94s ? mmff94s.get() : mmff94.get();
}

// Works like the torsion accessor: two independent cells, one reader, and a result that depends
// only on the variant asked for.
const MmffTableOutcome<MmffOutOfPlaneTable>& mmff_out_of_plane_table(MmffVariant variant) {
  static MmffTableCell<MmffOutOfPlaneTable> mmff94(
      &load_mmff_cell<MmffText::OutOfPlane94, MmffOutOfPlaneTable, MmffParamParseError, read_mmff_out_of_plane_table>);
  static MmffTableCell<MmffOutOfPlaneTable> mmff94s(
      &load_mmff_cell<MmffText::OutOfPlane94s, MmffOutOfPlaneTable, MmffParamParseError, read_mmff_out_of_plane_table>);
  return variant == MmffVariant::Mmff94s ? mmff94s.get() : mmff94.get();
}

}  // namespace quillmere::forcefields
