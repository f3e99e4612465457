// V3000 connection tables: the blocks in their fixed order, then the finishing shared with V2000.
#include "mol/v3000_block.hpp"

#include <algorithm>

#include "mol/mol_assembly.hpp"
#include "mol/mol_fields.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/types/join_strings.hpp"
#include "mol/v3000_ctab.hpp"
#include "mol/v3000_lines.hpp"
#include "mol/v3000_sgroups.hpp"

namespace quillmere::io::detail {

namespace {

// The prefix must be given in capitals, since only the text is raised: "Begin Ctab" matches "BEGIN
// CTAB". The size test comes first, so a text shorter than the prefix is simply no match.
bool upper_starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_upper(text.substr(0, prefix.size())) == prefix;
}

// The COUNTS values after "COUNTS ": split at Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view text) {
  // The pieces are views into `text`, so the caller must keep that string alive while it uses
  // them.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size()) {
      // The scan moves on by the width that `unicode_space_at` reports, because a Unicode space
      // can take several bytes; 0 means that no space starts here.
      const std::size_t n = unicode_space_at(text, i);
      if (n == 0) break;
      i += n;
    }
    const std::size_t start = i;
    while (i < text.size() && unicode_space_at(text, i) == 0) ++i;
    // After trailing space the run is empty, and this test keeps an empty last value out of the
    // count of values.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// The first two counts must be on the line. The other three stay 0 when the line stops early, so
// an absent count and a written 0 look the same later on.
struct V3000Counts {
  std::uint32_t atoms = 0;
  std::uint32_t bonds = 0;
  std::uint32_t sgroups = 0;
  std::uint32_t constraints_3d = 0;
  std::uint32_t chiral_flag = 0;
};

Result<V3000Counts, SdfReadError> read_counts(const V3000Line& line) {
  // `values` below holds views into this string, so it has to be a named local that lives to the
  // end of the function.
  const std::string upper = ascii_upper(line.text);
  if (!upper.starts_with("COUNTS ")) return fail(parse_error(on_line("V3000 COUNTS line not found", line.line)));
  // Seven is the length of "COUNTS ". "COUNTS 3 2 0 0 1" gives 3 atoms, 2 bonds and chiral flag 1;
  // values after the fifth are not looked at.
  const std::vector<std::string_view> values = split_unicode_space(std::string_view(upper).substr(7));
  if (values.size() < 2) {
    return fail(parse_error("V3000 COUNTS line on line " + std::to_string(line.line) + " gives " +
                            std::to_string(values.size()) + (values.size() == 1 ? " value" : " values") +
                            ": it needs an atom count and a bond count"));
  }
  const auto optional_value = [&](std::size_t k, std::string_view name) -> Result<std::uint32_t, SdfReadError> {
    if (k >= values.size()) return 0u;
    return parse_count_field(values[k], name, line.line);
  };
  V3000Counts c;
  QM_TRY(c.atoms, parse_count_field(values[0], "atom count", line.line));
  QM_TRY(c.bonds, parse_count_field(values[1], "bond count", line.line));
  QM_TRY(c.sgroups, optional_value(2, "SGroup count"));
  QM_TRY(c.constraints_3d, optional_value(3, "3D constraint count"));
  QM_TRY(c.chiral_flag, optional_value(4, "chiral flag"));
  return c;
}

// `what` is the singular in small letters, as it gets an "s" in one place and is raised to name
// the block in another. A claim of 5 with the end after 3 rows reads "COUNTS line gives 5 atoms,
// but the ATOM block ends after 3".
SdfReadError count_mismatch(std::string_view what, std::uint32_t claimed, std::uint32_t found, std::uint64_t line) {
  return parse_error(on_line("COUNTS line gives " + std::to_string(claimed) + " " + std::string(what) + "s, but the " +
                                 ascii_upper(what) + " block ends after " + std::to_string(found),
                             line));
}

}  // namespace

Result<MolBlockContents, SdfReadError> parse_v3000_mol_block(std::string_view text, bool strict_parsing,
                                                             bool& wedge_bonds_seen, MolBlockLineCursor& cursor) {
  const std::vector<std::string_view> lines = split_mol_block_lines(text);
  // The title, program, comment and counts lines are taken by position below, so four lines must
  // exist before the first of them is touched.
  if (lines.size() < 4) {
    cursor.reach(lines.size());
    cursor.hit_end = true;
    return fail(SdfReadError::Empty{});
  }
  const std::string_view title = drop_trailing_cr(lines[0]);
  const std::string_view program = drop_trailing_cr(lines[1]);
  const std::string_view comment = drop_trailing_cr(lines[2]);
  cursor.reach(4);
  const std::string_view counts_line = drop_trailing_cr(lines[3]);
  // The two counts start at columns 0 and 3, and six characters cover both.
  if (counts_line.size() < 6) return fail(SdfReadError::Counts{});
  QM_TRY(const std::uint32_t v2000_atoms, read_unsigned_field(counts_line, 0, 4));
  QM_TRY(const std::uint32_t v2000_bonds, read_unsigned_field(counts_line, 3, 4));
  if (strict_parsing && (v2000_atoms != 0 || v2000_bonds != 0))
    return fail(parse_error("V3000 mol blocks should have 0s in the initial counts line. (line: 4)"));

  // Position 4 is the zero-based index of the fifth line, the first after the header.
  V3000LineSource source{.lines = lines, .position = 4, .cursor = cursor};
  QM_TRY(V3000Line line, read_v3000_line(source));
  if (!upper_starts_with(line.text, "BEGIN CTAB")) return fail(parse_error("BEGIN CTAB line not found"));
  QM_TRY(line, read_v3000_line(source));
  QM_TRY(const V3000Counts counts, read_counts(line));

  V3000Tables tables;
  // A count is only a claim: rows are reserved for no more lines than the text has.
  const std::size_t lines_left = lines.size() - std::min(lines.size(), source.position);
  // With a count of 0 no BEGIN line is expected here. If an ATOM block follows anyway, it reaches
  // the block loop further down, which accepts it empty and refuses it with a line inside.
  if (counts.atoms != 0) {
    QM_TRY(line, read_v3000_line(source));
    if (!line.text.starts_with("BEGIN ATOM")) return fail(parse_error("BEGIN ATOM line not found"));
    tables.atoms.reserve(std::min<std::size_t>(counts.atoms, lines_left));
    for (std::uint32_t k = 0; k < counts.atoms; ++k) {
      QM_TRY(line, read_v3000_line(source));
      // The block's end where an atom line is due: the COUNTS line claims more atoms than there are.
      if (line.text.starts_with("END ATOM")) return fail(count_mismatch("atom", counts.atoms, k, line.line));
      QM_TRY_VOID(read_v3000_atom_line(tables, line, strict_parsing));
    }
    // Exactly the claimed number of rows has been read, so one atom line too many shows up here as
    // a missing END ATOM.
    QM_TRY(line, read_v3000_line(source));
    if (!line.text.starts_with("END ATOM")) return fail(parse_error(on_line("END ATOM line not found", line.line)));
  }
  // Bonds must come after atoms: a bond line names its atoms by file index, which is looked up
  // among the atom rows already in the table.
  if (counts.bonds != 0) {
    QM_TRY(line, read_v3000_line(source));
    if (!line.text.starts_with("BEGIN BOND")) return fail(parse_error("BEGIN BOND line not found"));
    tables.bonds.reserve(std::min<std::size_t>(counts.bonds, lines_left));
    for (std::uint32_t k = 0; k < counts.bonds; ++k) {
      QM_TRY(line, read_v3000_line(source));
      if (line.text.starts_with("END BOND")) return fail(count_mismatch("bond", counts.bonds, k, line.line));
      QM_TRY_VOID(read_v3000_bond_line(tables, line));
    }
    QM_TRY(line, read_v3000_line(source));
    if (!line.text.starts_with("END BOND"))
      return fail(parse_error("END BOND line not found at line " + std::to_string(line.line)));
  }
  // An attachment order names bonded neighbours, so it can be checked only once the bond rows are
  // in the table.
  QM_TRY_VOID(check_attachment_orders(tables));

  // From here `line` holds the next line not yet dealt with. Each loop stops on a line it does not
  // take and leaves it there for the step that follows.
  QM_TRY(line, read_v3000_line(source));
  std::vector<std::string> link_nodes;
  while (upper_starts_with(line.text, "LINKNODE")) {
    // Nine is the length of "LINKNODE" and the blank after it. A line with nothing behind the
    // keyword adds no entry.
    if (line.text.size() > 9) link_nodes.push_back(ascii_upper(std::string_view(line.text).substr(9)));
    QM_TRY(line, read_v3000_line(source));
  }

  std::vector<model::SubstanceGroup> sgroups;
  std::vector<model::StereoGroup> stereo_groups;
  bool sgroup_block_seen = false;
  bool obj3d_block_seen = false;
  // These blocks are taken in whatever order they come. SGROUP and OBJ3D may each appear once,
  // while COLLECTION may repeat.
  while (upper_starts_with(line.text, "BEGIN")) {
    if (upper_starts_with(line.text, "BEGIN SGROUP")) {
      if (sgroup_block_seen) return fail(parse_error(on_line("BEGIN SGROUP found more than once", line.line)));
      if (strict_parsing && counts.sgroups == 0)
        return fail(parse_error(on_line("BEGIN SGROUP found but Sgroups NOT expected", line.line)));
      // A count of 0 gets this far only in lenient reading, where it sets no limit on the groups.
      const std::uint64_t expected = counts.sgroups == 0 ? k_unlimited_sgroups : counts.sgroups;
      QM_TRY(sgroups, read_v3000_sgroup_block(source, expected, tables, strict_parsing));
      sgroup_block_seen = true;
    } else if (upper_starts_with(line.text, "BEGIN COLLECTION")) {
      QM_TRY(std::vector<model::StereoGroup> groups,
             read_v3000_collection_block(source, tables.atoms.size(), strict_parsing));
      // A later COLLECTION block with groups replaces the earlier ones, and one without groups
      // leaves them as they are.
      if (!groups.empty()) stereo_groups = std::move(groups);
    } else if (upper_starts_with(line.text, "BEGIN OBJ3D")) {
      if (obj3d_block_seen) return fail(parse_error(on_line("BEGIN OBJ3D found more than once", line.line)));
      if (strict_parsing && counts.constraints_3d == 0)
        return fail(parse_error(on_line("BEGIN OBJ3D found but 3n3DConstraints NOT expected", line.line)));
      // The constraint lines are read past without a look at their content, as many as COUNTS
      // gave; the line after them must be END OBJ3D in strict reading.
      for (std::uint32_t k = 0; k < counts.constraints_3d; ++k) QM_TRY_VOID(read_v3000_line(source));
      QM_TRY(const V3000Line end, read_v3000_line(source));
      if (strict_parsing && !upper_starts_with(end.text, "END OBJ3D"))
        return fail(parse_error(on_line("END OBJ3D line not found", end.line)));
      obj3d_block_seen = true;
    } else {
      // A block this reader does not read is passed over up to its END line. An ATOM or BOND block
      // the COUNTS line gave no count for is read nowhere, so one that holds a line is refused
      // rather than dropped.
      const bool atom_block = upper_starts_with(line.text, "BEGIN ATOM");
      const bool bond_block = upper_starts_with(line.text, "BEGIN BOND");
      for (;;) {
        QM_TRY(const V3000Line skipped, read_v3000_line(source));
        // The END test comes before the refusal below, so an ATOM or BOND block with no lines
        // passes even though its count is 0.
        if (skipped.text.starts_with("END")) break;
        if (atom_block || bond_block) {
          return fail(parse_error(on_line(std::string("COUNTS line gives 0 ") + (atom_block ? "atoms" : "bonds") +
                                              ", but the " + (atom_block ? "ATOM" : "BOND") + " block holds a line",
                                          skipped.line)));
        }
      }
    }
    QM_TRY(line, read_v3000_line(source));
  }
  // Lenient reading skips all three tests, so a promised block may be missing and the last line
  // read need not be END CTAB.
  if (strict_parsing) {
    if (!sgroup_block_seen && counts.sgroups != 0)
      return fail(parse_error(on_line("BEGIN SGROUP line not found", line.line)));
    if (!obj3d_block_seen && counts.constraints_3d != 0)
      return fail(parse_error(on_line("BEGIN OBJ3D line not found", line.line)));
    if (!upper_starts_with(line.text, "END CTAB"))
      return fail(parse_error(on_line("END CTAB line not found", line.line)));
  }
  if (source.position >= lines.size()) {
    cursor.hit_end = true;
    return fail(parse_error(on_line("M  END line not found", source.position + 1)));
  }
  // The cursor moves before the line is tested, so a wrong line here still counts as reached.
  cursor.reach(source.position + 1);
  if (!drop_trailing_cr(lines[source.position]).starts_with("M  END"))
    return fail(parse_error(on_line("M  END line not found", source.position + 1)));

  wedge_bonds_seen = wedge_bonds_seen || tables.wedge_bonds_seen;
  // The conformer is given the flag of this block alone; the caller's flag may already have been
  // set before this call.
  model::CoordinateBlock coordinates = block_conformer(tables.atoms, program, tables.wedge_bonds_seen);
  if (auto r = coordinates.validate(tables.atoms.size()); !r)
    return fail(SdfReadError::Coordinates{std::move(r).error()});
  QM_TRY(MolProperties properties,
         header_properties(title, program, comment, counts.chiral_flag, tables.needs_query_scan));
  // Without link nodes the property is not set at all. Two nodes are stored as one text with "|"
  // between them.
  if (!link_nodes.empty()) {
    QM_TRY_VOID(set_molecule_text_property(properties.props, model::keys::k_mol_link_nodes,
                                           types::join_strings(link_nodes, '|')));
  }
  return assemble_mol_block(tables.atoms, tables.bonds, std::move(sgroups), std::move(stereo_groups),
                            std::move(coordinates), std::move(properties));
}

}  // namespace quillmere::io::detail
