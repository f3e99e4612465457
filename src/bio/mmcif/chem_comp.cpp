// Chemical-component CIF: one residue type with up to three coordinate sets, read as a structure
// of one model per set, each with one chain of one residue.
#include <cmath>

#include "mmcif/mmcif_staging.hpp"
#include "quillmere/bio/pdb_fields.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/bio/residue.hpp"

namespace quillmere::bio {

namespace {

using errors::ChemCompAtomError;
using errors::ChemCompReadError;
using mmcif::content;
using mmcif::is_null;
using mmcif::raw;

bool block_has_tag(const io::CifBlock& block, std::string_view tag) { return block.find_column(tag).has_value(); }

// x_tag is the full tag used to test whether the set is there; x, y and z are the names handed to
// the table look-up under the common prefix. Their leading '?' belongs to that look-up and is cut
// off again when an error names the tag.
struct CoordinateSet {
  std::string_view x_tag;
  std::string_view x, y, z;
};
// The order fixes the order of the models. Numbers are given only to sets that have values, so a
// component with nothing but ideal coordinates has them as model 1.
constexpr CoordinateSet k_sets[] = {
    {"_chem_comp_atom.x", "?x", "?y", "?z"},
    {"_chem_comp_atom.model_Cartn_x", "?model_Cartn_x", "?model_Cartn_y", "?model_Cartn_z"},
    {"_chem_comp_atom.pdbx_model_Cartn_x_ideal", "?pdbx_model_Cartn_x_ideal", "?pdbx_model_Cartn_y_ideal",
     "?pdbx_model_Cartn_z_ideal"},
};

// One non-null x is enough for the set to count; from then on a gap in it is an error rather than
// a reason to skip it. The scan ends where the column gives no more text, so an absent, empty or
// all-null column means no set.
bool set_has_values(const io::CifBlock& block, std::string_view x_tag) {
  const auto column = block.find_column(x_tag);
  if (!column) return false;
  for (std::int64_t r = 0;; ++r) {
    const auto v = block.find_column_text(*column, r);
    if (!v) return false;
    if (!is_null(*v)) return true;
  }
}

// The first row's comp_id speaks for the whole component. Without that column the block name is
// used, less its prefix: "comp_ALA" gives "ALA".
std::string residue_name_of(const io::CifBlock& block) {
  if (const auto column = block.find_column("_chem_comp_atom.comp_id")) {
    if (const auto v = block.find_column_text(*column, 0)) return std::string(io::cif_value_as_string(*v));
  }
  std::string_view name = block.name;
  if (name.size() >= 5 && name.starts_with("comp_")) name.remove_prefix(5);
  return std::string(name);
}

}  // namespace

// Returns the index of the block with the component. A "comp_list" block is recognised by its
// place and name, optionally after one unnamed block, and the block following it is chosen. A
// single block must have component atoms and neither an atom-site id nor a cell length, which
// would mark it as a structure or crystal file.
std::optional<std::size_t> find_chem_comp_block(std::span<const io::CifBlock> blocks) noexcept {
  if (blocks.size() == 2 && blocks[0].name == "comp_list") return 1;
  if (blocks.size() == 3 && blocks[0].name.empty() && blocks[1].name == "comp_list") return 2;
  if (blocks.size() == 1 && !block_has_tag(blocks[0], "_atom_site.id") && !block_has_tag(blocks[0], "_cell.length_a") &&
      block_has_tag(blocks[0], "_chem_comp_atom.atom_id"))
    return 0;
  return std::nullopt;
}

// Each set with values adds its atoms, then one residue, one chain and one model, all linked by
// row index. Atoms are read anew from the table for each set, so a component with two sets repeats
// its atoms in two models.
Result<BioStructure, ChemCompReadError> read_chem_comp_block(const io::CifBlock& block) {
  BioStructureParts parts;
  parts.input_format = BioCoordinateFormat::ChemComp;
  // Quotes are removed, as for every other name read from CIF.
  if (const auto id = block.find_value_text("_chem_comp.id"))
    parts.source_state.name = std::string(io::cif_value_as_string(*id));
  const std::string residue_text = residue_name_of(block);
  for (const CoordinateSet& set : k_sets) {
    if (!set_has_values(block, set.x_tag)) continue;
    // The places in this array are the column numbers used below: 0 name, 1 element, 2 charge, 3
    // to 5 coordinates. MissingValue reports the same numbers.
    const std::array<std::string_view, 6> tags{"atom_id", "type_symbol", "?charge", set.x, set.y, set.z};
    auto table = block.find("_chem_comp_atom.", tags);
    if (!table) return fail(ChemCompReadError::Table{std::move(table).error()});
    const io::CifTable& t = *table;
    // Noted before the set's atoms are appended, as the start of the residue's span. With 10 atoms
    // and two sets the spans start at 0 and 10, each 10 long.
    const auto first_atom = static_cast<std::uint32_t>(parts.atoms.size());
    const std::size_t rows = t.row_count();
    // Checked before any row is stored, so that the later casts of atom indices and row counts to
    // 32 bits lose nothing.
    if (parts.atoms.size() + rows > std::numeric_limits<std::uint32_t>::max())
      return fail(ChemCompReadError::Hierarchy{errors::BioStructureError::RowIndexTooLarge{parts.atoms.size() + rows}});
    for (std::size_t r = 0; r < rows; ++r) {
      auto atom_error = [](ChemCompAtomError e) { return ChemCompReadError::Atom{std::move(e)}; };
      auto missing = [&](std::uint64_t column) { return atom_error(ChemCompAtomError::MissingValue{r, column}); };
      if (!t.text(r, 0)) return fail(missing(0));
      const std::string_view name_text = content(t, r, 0);
      const auto name = AtomName::from_ascii(name_text);
      if (!name) return fail(atom_error(ChemCompAtomError::NameOutsideCanonicalBoundary{r, std::string(name_text)}));
      if (!t.text(r, 1)) return fail(missing(1));
      const std::string_view symbol = content(t, r, 1);
      const PdbElement element = element_from_symbol(symbol.empty() ? 0 : static_cast<std::uint8_t>(symbol[0]),
                                                     symbol.size() < 2 ? 0 : static_cast<std::uint8_t>(symbol[1]));
      std::int8_t charge = 0;
      // The charge is optional, and a null or absent one is 0. It is read as a real number and
      // rounded, so "1.0" is 1; unreadable text becomes NaN and is refused along with values
      // outside the signed byte.
      if (mmcif::present(t, r, 2)) {
        const double v = std::round(io::cif_value_as_f64(raw(t, r, 2), std::numeric_limits<double>::quiet_NaN()));
        if (!std::isfinite(v) || v < -128 || v > 127)
          return fail(atom_error(ChemCompAtomError::ChargeOutsideSourceDefinedRange{r, std::string(raw(t, r, 2))}));
        charge = static_cast<std::int8_t>(v);
      }
      Position p{};
      for (std::size_t c = 0; c < 3; ++c) {
        if (!t.text(r, 3 + c)) return fail(missing(3 + c));
        p[c] = mmcif::f64_or_nan(t, r, 3 + c);
        // A set that has values has them for every atom: a null or unreadable one leaves the atom
        // without a position.
        if (!std::isfinite(p[c]))
          return fail(atom_error(ChemCompAtomError::CoordinateNotFinite{
              r, "_chem_comp_atom." + std::string(tags[3 + c].substr(1)), std::string(raw(t, r, 3 + c))}));
        if (!model::coordinate_in_range(p[c]))
          return fail(atom_error(ChemCompAtomError::CoordinateOutOfRange{
              r, "_chem_comp_atom." + std::string(tags[3 + c].substr(1)), std::string(raw(t, r, 3 + c))}));
      }
      BioAtomRow atom;
      // The residue is pushed only after its atoms, so the current size is the index it will get.
      // The chain and model ids below look ahead in the same way, which is why each must be pushed
      // exactly once per set.
      atom.residue_id = static_cast<BioResidueId>(parts.residues.size());
      atom.name = *name;
      atom.element = *types::Element::from_atomic_number(element.atomic_number);
      // Element has no separate entry for deuterium here: the atom keeps the element's atomic
      // number and is told apart by mass number 2.
      if (element.deuterium) atom.isotope_mass_number = 2;
      atom.formal_charge = charge;
      // Occupancy, B value and TLS group are fixed values, not read from the component; -1 means
      // no TLS group, as in the atom-site reader.
      atom.occupancy = 1;
      atom.b_iso = 20;
      atom.tls_group_id = -1;
      parts.atoms.push_back(atom);
      // Positions run parallel to the atoms, so the two pushes belong together: atom i has
      // position i.
      parts.coordinates.positions.push_back(p);
    }
    // Tested only once a set has been read, so a component without coordinates is reported as such
    // even if its name would not fit either.
    const auto residue_name = ResidueName::from_ascii(residue_text);
    if (!residue_name) return fail(ChemCompReadError::ResidueName{residue_text});
    BioResidueRow residue;
    residue.chain_id = static_cast<BioChainId>(parts.chains.size());
    residue.atom_span = {first_atom, static_cast<std::uint32_t>(rows)};
    residue.name = *residue_name;
    residue.residue_info_kind = residue_info(lookup_residue_identity(residue_text)).kind;
    residue.kind = residue_kind_of(residue.residue_info_kind);
    const auto residue_row = static_cast<std::uint32_t>(parts.residues.size());
    parts.residues.push_back(std::move(residue));
    BioChainRow chain;
    chain.model_id = static_cast<BioModelId>(parts.models.size());
    chain.residue_span = {residue_row, 1};
    chain.kind = ChainKind::Unknown;
    const auto chain_row = static_cast<std::uint32_t>(parts.chains.size());
    parts.chains.push_back(std::move(chain));
    // The size is taken before the push, so the numbers start at 1.
    parts.models.push_back(BioModelRow{{chain_row, 1}, static_cast<std::int32_t>(parts.models.size() + 1)});
  }
  // A component without any coordinate set has no atom to place; it is not an empty structure.
  if (parts.models.empty()) return fail(ChemCompReadError::NoCoordinates{residue_text});
  // The finished rows are handed over whole, and a refusal by from_parts is passed on as a
  // Hierarchy error.
  auto built = BioStructure::from_parts(std::move(parts));
  if (!built) return fail(ChemCompReadError::Hierarchy{std::move(built).error()});
  return *std::move(built);
}

// The entry point for a whole document: blocks that match none of the known layouts give
// NotChemComp before any atom is read.
Result<BioStructure, ChemCompReadError> read_chem_comp_document(std::span<const io::CifBlock> blocks) {
  const auto index = find_chem_comp_block(blocks);
  if (!index) return fail(ChemCompReadError::NotChemComp{});
  return read_chem_comp_block(blocks[*index]);
}

}  // namespace quillmere::bio
