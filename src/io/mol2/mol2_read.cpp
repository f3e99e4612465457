// The Mol2 text reader: one scan for the section headers of the first molecule, then the MOLECULE,
// ATOM and BOND sections read from where their headers were found.
#include <charconv>
#include <cmath>
#include <limits>

#include "mol2/mol2_text.hpp"
#include "common/strict_decimal.hpp"
#include "quillmere/io/mol2.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_value.hpp"

namespace quillmere::io {

using types::BondOrder;

namespace {

using namespace mol2_text;
using model::PropertyValue;
using types::PropertyText;

// White space may take one to three bytes, so the end is tested with suffixes of each length, and
// one is cut only if the character found fills it exactly. For a value ending in the bytes C2 A0,
// the single byte A0 does not match, the pair does, and both bytes go together.
std::string_view trim_mol2_white_space(std::string_view s) noexcept {
  while (const std::size_t w = mol2_white_space_at(s)) s.remove_prefix(w);
  // Trailing: step back over whole characters.
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      if (s.size() >= len && mol2_white_space_at(s.substr(s.size() - len)) == len) {
        s.remove_suffix(len);
        changed = true;
        break;
      }
    }
  }
  return s;
}

// On failure stores the error in `error` and returns false, so that calls can be chained with ||
// and the first failure stops the chain.
bool set_mol2_atom_text_property(model::PropertyStore& props, std::string_view key, std::string_view value,
                                 std::optional<Mol2ReadError>& error) {
  if (auto r = props.insert(PropertyText(key), PropertyValue::of_string(PropertyText(value))); !r) {
    error = Mol2ReadError::AtomProperty{model::to_atom_property_error(std::move(r).error())};
    return false;
  }
  return true;
}

// Each offset points at the line after its header, and is none if the header was not found.
struct Mol2Sections {
  std::optional<std::size_t> molecule, atom, bond, unity;
};

// One pass over the lines, up to the second MOLECULE header or the end. If an ATOM, BOND or
// UNITY_ATOM_ATTR header is repeated before that, the last one wins.
Mol2Sections scan_mol2_sections(std::string_view text) noexcept {
  Mol2Sections s;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Mol2Line line = next_mol2_line(text, pos);
    // A line without a line feed is the last of the text, so even if it were a header no section
    // could follow it.
    if (!line.terminated) break;
    // A header must have its '@' in the first column; an indented one is passed over.
    if (line.text.empty() || line.text.front() != '@') continue;
    const std::optional<std::string_view> header = Mol2Fields(line.text).next();
    if (header == "@<TRIPOS>MOLECULE") {
      if (s.molecule) break;
      // `pos` has already moved past the header line, so what is stored is the start of the
      // section's content.
      s.molecule = pos;
    } else if (header == "@<TRIPOS>ATOM") {
      s.atom = pos;
    } else if (header == "@<TRIPOS>BOND") {
      s.bond = pos;
    } else if (header == "@<TRIPOS>UNITY_ATOM_ATTR") {
      s.unity = pos;
    }
  }
  return s;
}

// What an atom type makes: an element, a lone pair (no atom), or a failure.
struct Mol2TypedAtom {
  std::optional<types::Element> element;  // none: lone pair
};

// The element is the part before the first dot: "C.ar" gives "C". Without a dot `find` returns
// npos and `substr` takes the whole type, so "H" stays "H".
Result<Mol2TypedAtom, Mol2ReadError> mol2_atom_from_type(std::string_view type) {
  const std::string_view element = type.substr(0, type.find('.'));
  if (element == "LP") return Mol2TypedAtom{};
  if (element == "Du" || element == "ANY" || element == "HEV" || element == "HET" || element == "HAL") {
    return fail(Mol2ReadError::Unsupported{"MOL2 query atom types ANY/Du/HEV/HET/HAL in concrete TopologyBlock"});
  }
  const std::optional<types::Element> e = types::Element::from_symbol(element);
  if (!e) return fail(mol2_parse_error("Element '" + std::string(element) + "' not found"));
  return Mol2TypedAtom{e};
}

// Whether the line at `pos` starts with a record id: after the lines a section's count asked for,
// such a line is one more atom or bond than the counts line says, which would be dropped unread.
bool mol2_record_line_at(std::string_view text, std::size_t pos) noexcept {
  // `pos` is a copy, so looking ahead does not move the caller. A header such as "@<TRIPOS>BOND"
  // is not an integer and a blank line has no field; both give false.
  const std::optional<std::string_view> first = Mol2Fields(next_mol2_line(text, pos).text).next();
  return first && parse_mol2_int(*first).has_value();
}

}  // namespace

// Sections are reached by their offsets, so ATOM and BOND may stand in either order. MOLECULE and
// ATOM are required, BOND only if the counts line asks for bonds. The result is the input of the
// charge and aromatic steps and finally of `build_mol2_topology`.
Result<Mol2ParseResult, Mol2ReadError> parse_mol2_text(std::string_view text) {
  const Mol2Sections sections = scan_mol2_sections(text);
  if (!sections.molecule) return fail(mol2_parse_error("No MOLECULE block found in Mol2 data"));
  if (!sections.atom) return fail(mol2_parse_error("No ATOM block found in Mol2 data"));

  Mol2ParseResult result;
  result.unity_atom_attr = sections.unity;
  std::size_t pos = *sections.molecule;
  std::string_view name = next_mol2_line(text, pos).text;
  // Only trailing white space is cut; leading blanks stay part of the name. A blank line gives an
  // empty name, not a missing one.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\f' ||
                           name.back() == '\r')) {
    name.remove_suffix(1);
  }
  result.name = std::string(name);
  Mol2Fields counts(next_mol2_line(text, pos).text);
  const std::optional<std::string_view> atom_field = counts.next();
  if (!atom_field) return fail(mol2_parse_error("Empty counts line"));
  const std::optional<std::uint32_t> atom_count = parse_mol2_int(*atom_field);
  if (!atom_count) return fail(mol2_parse_error("Cannot convert " + std::string(*atom_field) + " to unsigned int"));
  // The bond count may be left out and then stands at 0, which the check at the end compares with
  // the BOND block.
  std::uint32_t bond_count = 0;
  if (const std::optional<std::string_view> bond_field = counts.next()) {
    const std::optional<std::uint32_t> b = parse_mol2_int(*bond_field);
    if (!b) return fail(mol2_parse_error("Cannot convert " + std::string(*bond_field) + " to unsigned int"));
    bond_count = *b;
  }
  if (*atom_count == 0) return fail(mol2_parse_error("molecule has no atoms"));
  // Lines are taken by position, so this one must be consumed for the next to be the charge type.
  // If the text has ended, the charge type comes out empty.
  std::ignore = next_mol2_line(text, pos);  // molecule type
  result.charge_type = std::string(trim_mol2_white_space(next_mol2_line(text, pos).text));

  std::optional<Mol2ReadError> error;
  pos = *sections.atom;
  for (std::uint32_t k = 0; k < *atom_count; ++k) {
    const Mol2Line line = next_mol2_line(text, pos);
    // An atom line counts only if a line feed ends it; running out of text before the count is met
    // fails here too.
    if (!line.terminated) return fail(mol2_parse_error("premature EOF"));
    Mol2Fields f(line.text);
    const std::optional<std::string_view> id = f.next();
    if (!id) return fail(mol2_parse_error("no info in mol2 atom line"));
    // In order: atom name, x, y, z and atom type. All five are required, while what follows them
    // on the line is optional.
    std::optional<std::string_view> fields[5];
    for (auto& field : fields) field = f.next();
    for (const auto& field : fields) {
      if (!field) return fail(mol2_parse_error("premature end of mol2 atom line"));
    }
    // Bonds name atoms by their place in the ATOM section, so an id out of place (a repeated line,
    // one missing) would join other atoms than the file means.
    if (parse_mol2_int(*id) != std::optional<std::uint32_t>(k + 1)) {
      return fail(mol2_parse_error("atom id " + std::string(*id) + " on ATOM line " + std::to_string(k + 1) +
                                   " is not its place; atom ids must run 1, 2, 3, ..."));
    }
    const std::optional<double> x = detail::parse_strict_decimal(*fields[1]);
    const std::optional<double> y = detail::parse_strict_decimal(*fields[2]);
    const std::optional<double> z = detail::parse_strict_decimal(*fields[3]);
    // Non-finite values are refused here, ahead of the range check, so that check sees finite
    // numbers only.
    if (!x || !y || !z || !std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z))
      return fail(mol2_parse_error("Cannot process mol2 coordinates."));
    if (!model::coordinate_in_range(*x) || !model::coordinate_in_range(*y) || !model::coordinate_in_range(*z))
      return fail(mol2_parse_error("Cannot process mol2 coordinates: a coordinate on ATOM line " +
                                   std::to_string(k + 1) + " lies beyond the coordinate limit of 1e15."));
    const std::string_view type = *fields[4];
    QM_TRY(Mol2TypedAtom typed, mol2_atom_from_type(type));
    if (!typed.element) {
      result.atom_line_map.push_back(std::nullopt);
      continue;
    }
    std::ignore = f.next();  // substructure id
    std::ignore = f.next();  // substructure name
    const std::optional<std::string_view> charge = f.next();
    // The index is the size before the atom is added. `atoms`, `coordinates` and `atom_bonds` each
    // grow by one below, so one index serves all three; pushing to only some of them would shift
    // later atoms.
    const auto index = static_cast<std::uint32_t>(result.atoms.size());
    model::Atom atom{AtomId{index}, *typed.element};
    model::PropertyStore& props = atom.properties.props;
    // The partial charge is kept as the text of the file, and only if the line has one. Since ||
    // stops at the first failure, `error` is set whenever the branch is entered.
    if (!set_mol2_atom_text_property(props, model::keys::k_tripos_atom_name, *fields[0], error) ||
        !set_mol2_atom_text_property(props, model::keys::k_tripos_atom_type, type, error) ||
        (charge && !set_mol2_atom_text_property(props, model::keys::k_tripos_partial_charge, *charge, error))) {
      return fail(std::move(*error));
    }
    result.atoms.push_back(std::move(atom));
    result.coordinates.push_back({*x, *y, *z});
    result.atom_bonds.emplace_back();
    result.atom_line_map.push_back(index);
  }
  // `pos` now stands just after the last atom line that was counted.
  if (mol2_record_line_at(text, pos)) {
    return fail(mol2_parse_error("counts line gives " + std::to_string(*atom_count) +
                                 " atoms, but the ATOM block goes on with atom line " +
                                 std::to_string(*atom_count + 1ull)));
  }

  if (bond_count > 0) {
    if (!sections.bond) return fail(mol2_parse_error("No BOND block found"));
    pos = *sections.bond;
    for (std::uint32_t k = 0; k < bond_count; ++k) {
      const Mol2Line line = next_mol2_line(text, pos);
      if (!line.terminated) return fail(mol2_parse_error("premature EOF"));
      Mol2Fields f(line.text);
      std::uint32_t ends[2] = {0, 0};
      // The bond id has to be there but is not compared with the line's place, because bonds are
      // not referred to by it here.
      if (!f.next()) return fail(mol2_parse_error("no info in mol2 bond line"));
      for (std::uint32_t& end : ends) {
        const std::optional<std::string_view> field = f.next();
        if (!field) return fail(mol2_parse_error("no info in mol2 bond line"));
        const std::optional<std::uint32_t> v = parse_mol2_int(*field);
        if (!v) return fail(mol2_parse_error("Cannot process mol2 bonds."));
        end = *v;
      }
      const std::optional<std::string_view> type = f.next();
      if (!type) return fail(mol2_parse_error("no info in mol2 bond line"));
      // File numbers start at 1. The subtraction is unsigned, so an end of 0 becomes 4294967295
      // and is caught by the same upper bound test as an end that is too large.
      const std::uint32_t a_line = ends[0] - 1u;
      const std::uint32_t b_line = ends[1] - 1u;
      if (a_line >= *atom_count || b_line >= *atom_count) return fail(mol2_parse_error("index mismatch"));
      // Lines past the ATOM block's end were never read; they made no atom.
      const auto atom_of = [&](std::uint32_t line_index) -> std::optional<std::uint32_t> {
        return line_index < result.atom_line_map.size() ? result.atom_line_map[line_index] : std::nullopt;
      };
      const std::optional<std::uint32_t> a = atom_of(a_line);
      const std::optional<std::uint32_t> b = atom_of(b_line);
      // A bond to a lone pair is left out. This comes before the type is looked at, so an unknown
      // type on such a line does not fail the read.
      if (!a || !b) continue;
      BondOrder order;
      bool aromatic = false;
      // "am" is read as a plain single bond, and the bond keeps no trace of the type it had in the
      // file.
      if (*type == "1" || *type == "am") {
        order = BondOrder::Single;
      } else if (*type == "2") {
        order = BondOrder::Double;
      } else if (*type == "3") {
        order = BondOrder::Triple;
      } else if (*type == "ar") {
        // Both the order and the flag are set here; `localize_mol2_aromatic_bonds` works on these
        // bonds later in the pipeline.
        order = BondOrder::Aromatic;
        aromatic = true;
      } else if (*type == "du" || *type == "un") {
        order = BondOrder::Unspecified;
      } else if (*type == "nc") {
        continue;  // not connected
      } else {
        // Dropped, the bond would split the molecule without a word.
        return fail(
            mol2_parse_error("unknown bond type '" + std::string(*type) + "' on BOND line " + std::to_string(k + 1)));
      }
      // Both ends on one atom is an error. Two different lines always give two different atoms, so
      // this means a line that names the same atom twice.
      if (*a == *b || *a >= result.atoms.size() || *b >= result.atoms.size())
        return fail(mol2_parse_error("index mismatch"));
      const auto id = static_cast<std::uint32_t>(result.bonds.size());
      model::Bond bond;
      bond.id = BondId{id};
      bond.begin = AtomId{*a};
      bond.end = AtomId{*b};
      bond.order = order;
      bond.is_aromatic = aromatic;
      result.bonds.push_back(std::move(bond));
      // The bond is listed at both ends, so `atom_bonds` can be followed from either atom.
      result.atom_bonds[*a].push_back(id);
      result.atom_bonds[*b].push_back(id);
      // Atoms get their aromatic flag from their bonds only; the atom type, even "C.ar", does not
      // set it.
      if (aromatic) {
        result.atoms[*a].properties.is_aromatic = true;
        result.atoms[*b].properties.is_aromatic = true;
      }
    }
    if (mol2_record_line_at(text, pos)) {
      return fail(mol2_parse_error("counts line gives " + std::to_string(bond_count) +
                                   " bonds, but the BOND block goes on with bond line " +
                                   std::to_string(bond_count + 1ull)));
    }
  } else if (sections.bond && mol2_record_line_at(text, *sections.bond)) {
    // No bond count (or 0) over a BOND block that holds bonds would drop them all.
    return fail(mol2_parse_error("counts line gives 0 bonds, but the BOND block goes on with bond line 1"));
  }
  return result;
}

// Takes the parse result over and keeps the atoms, bonds and coordinates. `atom_line_map` and
// `atom_bonds` end here, so steps that need them must run before.
Result<Mol2Topology, Mol2ReadError> build_mol2_topology(Mol2ParseResult result) {
  auto topology = model::Topology::from_parts(std::move(result.atoms), std::move(result.bonds), {}, {});
  if (!topology) return fail(Mol2ReadError::Topology{errors::Box<errors::TopologyError>(std::move(topology).error())});
  model::CoordinateBlock coordinates;
  // The file's coordinates become a single conformer with id 0, marked as 3D whatever the values
  // are, even if every z is 0.
  coordinates.conformers_3d.push_back({.id = 0, .coords = std::move(result.coordinates), .is_3d = true, .props = {}});
  coordinates.source_coordinate_dim = types::CoordinateDimension::ThreeD;
  // Checked against the atom count of the finished topology, since atoms and coordinates were
  // moved into separate objects and nothing else ties them together.
  if (auto v = coordinates.validate(topology->atom_count()); !v) {
    return fail(Mol2ReadError::Coordinates{errors::Box<errors::CoordinatesError>(std::move(v).error())});
  }
  return Mol2Topology{std::move(*topology), std::move(coordinates)};
}

}  // namespace quillmere::io
