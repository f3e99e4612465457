// V2000 property lines: one pass over the lines, each classified by its first six bytes.
#include "mol/v2000_properties.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "mol/mol_fields.hpp"
#include "mol/v2000_queries.hpp"
#include "mol/v2000_sgroups.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/thread_scratch.hpp"

namespace quillmere::io::detail {

namespace {

// Two exits in run share this text: running out of lines, which goes through end_missing and sets
// hit_end on the cursor, and meeting a $$$$ line, which leaves hit_end alone.
constexpr std::string_view k_end_missing = "Problems encountered parsing Mol data, M  END missing";

// True for a UTF-8 continuation byte, whose top two bits are 10: 0xA9 & 0xC0 gives 0x80, while an
// ASCII letter such as 'A' (0x41) gives 0x40.
bool continues_character(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The reading of one block's property lines.
class PropertyLineReader {
 public:
  // `endpoints` and `drawn_degree` are the caller's tables, emptied here and filled when needed.
  PropertyLineReader(std::span<const std::string_view> lines, MolBlockLineCursor& cursor, std::span<MolAtomRow> atoms,
                     std::span<MolBondRow> bonds, bool strict, BondEndpoints& endpoints,
                     std::vector<std::uint8_t>& drawn_degree)
      : lines_(lines),
        cursor_(cursor),
        atoms_(atoms),
        bonds_(bonds),
        strict_(strict),
        drawn_degree_(drawn_degree),
        endpoints_(endpoints) {
    sgroups_.strict = strict;
    // The tables may still hold an earlier block's rows, and run hands endpoints_ to
    // finish_v2000_sgroups even when fill_bond_tables was not called, so old rows must not survive
    // here.
    endpoints_.clear();
    drawn_degree_.clear();
    queries_.atoms = atoms;
  }

  // Walks the lines from the zero-based index s to M  END, applying each to the atom and bond rows
  // in place, so a later line sees and may overwrite what an earlier one set. Substance groups are
  // only collected on the way and are finished after the loop. When a line fails, the edits of the
  // lines before it stay in the rows. It can run once per reader, since the end moves the
  // collected state out.
  Result<V2000PropertyBlock, SdfReadError> run(std::size_t s) {
    if (s >= lines_.size()) return end_missing();
    cursor_.reach(s + 1);
    std::size_t i = s;
    // Only a blank first line is an error in strict mode; the loop below steps over later blank
    // lines in both modes. In lenient mode i moves past the blank, which also turns off the
    // old-style atom list test.
    if (drop_trailing_cr(lines_[s]).empty()) {
      if (strict_) {
        return fail(parse_error("Problems encountered parsing Mol data, unexpected blank line found at line " +
                                std::to_string(s + 1)));
      }
      i = s + 1;
    }
    // A first line beginning with none of A, G, M, S, V is an old-style atom list; the loop then
    // meets it again and skips it like any unknown line.
    if (i == s) {
      // Here i == s means the line was not blank, so first[0] exists.
      const std::string_view first = drop_trailing_cr(lines_[s]);
      if (std::string_view("AGMSV").find(first[0]) == std::string_view::npos)
        QM_TRY_VOID(read_old_style_atom_list(atoms_, first, s + 1));
    }
    // The order of the tests matters: the end marks come first, then A, G and V lines, which are
    // known by one letter and may be shorter than six bytes, and only then the lines with a
    // six-byte tag.
    for (;;) {
      if (i >= lines_.size()) return end_missing();
      cursor_.reach(i + 1);
      const std::string_view line = drop_trailing_cr(lines_[i]);
      const std::uint64_t number = i + 1;
      if (line.size() >= 6 && line.starts_with("M  END")) break;
      // $$$$ closes a record in an SD file, so reading on would take the next record's lines for
      // properties of this block.
      if (line.size() >= 4 && line.starts_with("$$$$")) return fail(parse_error(std::string(k_end_missing)));
      if (line.empty()) {
        ++i;
        continue;
      }
      const char first = line[0];
      // A and G entries take two lines, and the second is text whatever it looks like: an alias
      // reading "M  END" does not end the block. The text after a G line is dropped.
      if (first == 'A' || first == 'G') {
        if (i + 1 >= lines_.size()) {
          cursor_.hit_end = true;
          cursor_.reach(lines_.size());
          return fail(parse_error(first == 'A' ? "EOF hit while reading atom alias line"
                                               : "EOF hit while skipping deprecated group abbreviation"));
        }
        cursor_.reach(i + 2);
        // The alias line's number is passed, so an error in the atom number of the A line is
        // reported at the line below it.
        if (first == 'A') QM_TRY_VOID(read_alias(line, drop_trailing_cr(lines_[i + 1]), number + 1));
        i += 2;
        continue;
      }
      if (first == 'V') {
        QM_TRY_VOID(read_value_line(line, number));
        ++i;
        continue;
      }
      if (line.size() < 6) {
        ++i;
        continue;
      }
      if (line.starts_with("S  SKP")) {
        QM_TRY(const std::int32_t n, read_signed_field(line, 6, 3, number));
        if (n < 0) return fail(parse_error(on_line("negative skip value " + std::to_string(n), number)));
        i += static_cast<std::size_t>(n) + 1;
        continue;
      }
      // A continuation byte in seventh place means the six-byte cut would fall inside a character,
      // so the line is skipped as unknown before a tag is cut from it.
      if (line.size() > 6 && continues_character(line[6])) {
        ++i;
        continue;
      }
      QM_TRY_VOID(dispatch(line.substr(0, 6), line, number));
      ++i;
    }
    // Only a substance-group line leaves anything here that asks the bonds' ends.
    if (!sgroups_.groups.empty() || !sgroups_.pending_attach_points.empty()) fill_bond_tables();
    // Groups are finished only here because their data is spread over several lines. Without any
    // group or pending attachment point the endpoints passed may be empty.
    QM_TRY(auto groups, finish_v2000_sgroups(std::move(sgroups_), endpoints_));
    V2000PropertyBlock out;
    out.substance_groups = std::move(groups);
    out.needs_query_scan = queries_.needs_query_scan;
    out.text_properties = std::move(text_properties_);
    return out;
  }

 private:
  // The bonds' endpoints and the atoms' degrees as drawn, which only the substance-group and query
  // lines read: filled for the first of them, as the bond lines left them (no property line moves a
  // bond's ends), and empty for a block without such lines.
  void fill_bond_tables() {
    // Substance-group and query lines each call this before they are read, and run may call it
    // once more; the flag keeps the endpoints from being appended twice.
    if (bond_tables_filled_) return;
    bond_tables_filled_ = true;
    endpoints_.reserve(bonds_.size());
    for (const MolBondRow& b : bonds_) endpoints_.emplace_back(index(b.bond.begin), index(b.bond.end));
    drawn_degree_.assign(atoms_.size(), 0);
    for (const auto& [begin, end] : endpoints_) {
      for (const std::uint64_t a : {begin, end}) {
        // The count stops at 255 so that the byte cannot wrap to 0, and an end outside the atom
        // table is not counted. Bonds 0-1 and 1-2 give the degrees 1, 2, 1.
        if (a < drawn_degree_.size() && drawn_degree_[a] < 255) ++drawn_degree_[a];
      }
    }
    // Handed over only after the count, because the assign above can move the table's storage.
    queries_.drawn_degree = drawn_degree_;
  }

  // Puts the cursor on the last line and marks that the input ran out before the error is
  // returned, so the caller can see this beside the message.
  Result<V2000PropertyBlock, SdfReadError> end_missing() {
    cursor_.reach(lines_.size());
    cursor_.hit_end = true;
    return fail(parse_error(std::string(k_end_missing)));
  }

  Result<MolAtomRow*, SdfReadError> atom_for(std::int32_t n, std::uint64_t line_number) {
    return atom_row_for_number(atoms_, n, line_number);
  }

  Result<void, SdfReadError> read_alias(std::string_view line, std::string_view alias, std::uint64_t alias_line) {
    QM_TRY(const std::int32_t n, read_strict_int_column(line, 3, 3, alias_line));
    QM_TRY(MolAtomRow * row, atom_for(n, alias_line));
    return set_atom_text_property(row->atom.properties.props, model::keys::k_mol_file_alias, std::string(alias));
  }

  // The atom number is in bytes 3 to 5 and the text runs from byte 7 to the line's end; byte 6 is
  // not read.
  Result<void, SdfReadError> read_value_line(std::string_view line, std::uint64_t number) {
    QM_TRY(const std::int32_t n, read_strict_int_column(line, 3, 3, number));
    QM_TRY(MolAtomRow * row, atom_for(n, number));
    QM_TRY(const std::string_view text, text_columns(line, 7, line.size(), number));
    return set_atom_text_property(row->atom.properties.props, model::keys::k_mol_file_value, std::string(text));
  }

  // A value field read only when the line reaches its end and it is not four blanks.
  static bool value_present(std::string_view line, std::size_t start) noexcept {
    // A field cut off by the line's end counts as absent: "M  ISO  1   3  13" has 17 bytes, just
    // enough for the value at 13, and one byte fewer makes the value missing rather than
    // shortened.
    return line.size() >= start + 4 && line.substr(start, 4) != "    ";
  }

  // The flag is shared by charge and radical lines, so a second CHG line adds to the first instead
  // of wiping it, and a RAD line that comes first also clears the atom block's charges.
  void reset_charges_once() {
    if (charge_reset_pending_) {
      for (MolAtomRow& a : atoms_) a.atom.properties.formal_charge = 0;
    }
    charge_reset_pending_ = false;
  }

  Result<void, SdfReadError> read_charges(std::string_view line, std::uint64_t number, bool radicals) {
    QM_TRY(const std::int32_t count, read_signed_field(line, 6, 3, number));
    // Only the first charge or radical line resets the charges of the atom block, whatever its count.
    reset_charges_once();
    // Each entry is two four-byte fields: entry 0 has its atom at byte 9 and its value at 13,
    // entry 1 at 17 and 21. Unlike in strict_entries, a zero or negative count reads no entries.
    for (std::int32_t k = 0; k < count; ++k) {
      const std::size_t p = 8 * static_cast<std::size_t>(k);
      QM_TRY(const std::int32_t atom, read_signed_field(line, 9 + p, 4, number));
      QM_TRY(const std::int32_t value, read_signed_field(line, 13 + p, 4, number));
      if (radicals) {
        if (value < 0 || value > 3) {
          return fail(parse_error(on_line("Unrecognized radical value " + std::to_string(value) + " for atom " +
                                              std::to_string(std::int64_t{atom} - 1),
                                          number)));
        }
        QM_TRY(MolAtomRow * row, atom_for(atom, number));
        // Indexed by the radical code, which the range test above keeps within 0 to 3: a singlet
        // (1) and a triplet (3) both have two electrons, a doublet (2) has one.
        constexpr std::uint8_t k_electrons[] = {0, 2, 1, 2};
        row->atom.properties.radical_electrons = k_electrons[value];
      } else {
        // A four-column field can hold 999 or -999, which the cast below would change into another
        // charge, so it is refused first.
        if (value < -128 || value > 127)
          return fail(SdfReadError::Unsupported{"V2000 CHG charge outside the detached i8 charge model"});
        QM_TRY(MolAtomRow * row, atom_for(atom, number));
        row->atom.properties.formal_charge = static_cast<std::int8_t>(value);
      }
    }
    return {};
  }

  // The lines whose count field is strict: entries are counted down to 0, so a count larger than the
  // entries (or a negative one) fails on the first missing field.
  template <class Entry>
  Result<void, SdfReadError> strict_entries(std::string_view line, std::uint64_t number, std::size_t stride,
                                            Entry entry) {
    QM_TRY(const std::int32_t count, read_strict_int_column(line, 6, 3, number));
    // With a count of 3 and a stride of 8, the offsets are 0, 8 and 16. A negative count never
    // reaches 0 by counting down, so each entry function must begin with a strict read that fails
    // past the line's end; that failure is what stops the loop.
    for (std::int64_t k = count; k != 0; --k) QM_TRY_VOID(entry(static_cast<std::size_t>(count - k) * stride));
    return {};
  }

  Result<void, SdfReadError> read_isotopes(std::string_view line, std::uint64_t number) {
    return strict_entries(line, number, 8, [&](std::size_t p) -> Result<void, SdfReadError> {
      QM_TRY(const std::int32_t atom, read_strict_int_column(line, 9 + p, 4, number));
      QM_TRY(MolAtomRow * row, atom_for(atom, number));
      // The atom number is checked even when no value follows. A missing or negative value leaves
      // the isotope from the atom block as it was, while 0 removes it.
      if (!value_present(line, 13 + p)) return {};
      QM_TRY(const std::int32_t value, read_signed_field(line, 13 + p, 4, number));
      if (value < 0) return {};
      if (value > 65535) return fail(SdfReadError::Unsupported{"V2000 isotope outside the detached u16 isotope model"});
      auto& isotope = row->atom.properties.isotope;
      if (value == 0) {
        isotope.reset();
      } else {
        isotope = static_cast<std::uint16_t>(value);
      }
      return {};
    });
  }

  Result<void, SdfReadError> read_zero_order_bonds(std::string_view line, std::uint64_t number) {
    return strict_entries(line, number, 8, [&](std::size_t p) -> Result<void, SdfReadError> {
      QM_TRY(const std::int32_t bond, read_strict_int_column(line, 9 + p, 4, number));
      // As an unsigned number a negative index becomes very large (-1 gives 4294967295), so the
      // one upper bound below refuses it too. The same trick serves the bond type here and the APO
      // and LIN fields.
      const auto b = static_cast<std::uint32_t>(bond);
      if (b < 1 || b > bonds_.size()) return fail(parse_error(on_line("Bad ZBO specification", number)));
      std::uint32_t value = 0;
      if (value_present(line, 13 + p)) {
        QM_TRY(const std::int32_t v, read_strict_int_column(line, 13 + p, 4, number));
        value = static_cast<std::uint32_t>(v);
      }
      if (value > 21)
        return fail(SdfReadError::Unsupported{"V2000 ZBO bond type outside the detached BondOrder model"});
      // A missing value counts as 0 and gives a zero-order bond. Values 1 to 21 are cast as they
      // stand, so this line depends on the numbering of BondOrder.
      bonds_[b - 1].bond.order = value == 0 ? types::BondOrder::Zero : static_cast<types::BondOrder>(value);
      return {};
    });
  }

  // A blank value sets the charge to 0, unlike a blank in an ISO or HYD entry, which changes
  // nothing. The reset of reset_charges_once is not triggered here, so the charges of atoms not
  // named stay.
  Result<void, SdfReadError> read_zch(std::string_view line, std::uint64_t number) {
    return strict_entries(line, number, 8, [&](std::size_t p) -> Result<void, SdfReadError> {
      QM_TRY(const std::int32_t atom, read_strict_int_column(line, 9 + p, 4, number));
      std::int32_t value = 0;
      if (value_present(line, 13 + p)) QM_TRY_VOID(assign(value, read_signed_field(line, 13 + p, 4, number)));
      if (value < -128 || value > 127)
        return fail(SdfReadError::Unsupported{"V2000 ZCH charge outside the detached i8 charge model"});
      QM_TRY(MolAtomRow * row, atom_for(atom, number));
      row->atom.properties.formal_charge = static_cast<std::int8_t>(value);
      return {};
    });
  }

  Result<void, SdfReadError> read_hyd(std::string_view line, std::uint64_t number) {
    return strict_entries(line, number, 8, [&](std::size_t p) -> Result<void, SdfReadError> {
      QM_TRY(const std::int32_t atom, read_strict_int_column(line, 9 + p, 4, number));
      // -1 stands for an absent value, which must differ from 0: a written 0 sets the hydrogen
      // count to 0 and also stores the property below, while an absent or negative value does
      // neither.
      std::int32_t value = -1;
      if (value_present(line, 13 + p)) QM_TRY_VOID(assign(value, read_signed_field(line, 13 + p, 4, number)));
      QM_TRY(MolAtomRow * row, atom_for(atom, number));
      if (value < 0) return {};
      if (value > 255)
        return fail(SdfReadError::Unsupported{"V2000 HYD count outside the detached u8 explicit-hydrogen model"});
      row->atom.properties.explicit_hydrogens = static_cast<std::uint8_t>(value);
      return set_atom_text_property(row->atom.properties.props, model::keys::k_zbo_h, "1");
    });
  }

  Result<void, SdfReadError> read_apo(std::string_view line, std::uint64_t number) {
    return strict_entries(line, number, 8, [&](std::size_t p) -> Result<void, SdfReadError> {
      QM_TRY(const std::int32_t atom, read_strict_int_column(line, 9 + p, 4, number));
      std::int32_t value = 0;
      if (value_present(line, 13 + p)) QM_TRY_VOID(assign(value, read_signed_field(line, 13 + p, 4, number)));
      QM_TRY(MolAtomRow * row, atom_for(atom, number));
      if (static_cast<std::uint32_t>(value) > 3) {
        return fail(parse_error("Value " + std::to_string(value) + " from APO specification on line " +
                                std::to_string(number) + " is invalid"));
      }
      // A 0 entry leaves before the duplicate test, so it neither clears an attachment point nor
      // counts as a second one.
      if (value == 0) return {};
      model::PropertyStore& props = row->atom.properties.props;
      // The first value wins in lenient mode; strict mode refuses the repeat.
      if (props.get(model::keys::k_mol_attach_point) != nullptr) {
        if (!strict_) return {};
        return fail(parse_error(on_line("Multiple ATTCHPT values for atom " + std::to_string(atom), number)));
      }
      // Indexed by the field's value, which the test above limits to 0 to 3; 3 is stored as "-1",
      // and the empty text at 0 is never reached.
      constexpr std::string_view k_values[] = {"", "1", "2", "-1"};
      return set_atom_text_property(props, model::keys::k_mol_attach_point, std::string(k_values[value]));
    });
  }

  // Turns each 16-byte entry (atom, repeat count, two substituents) into text, joined by '|'. Atom
  // 3 repeated up to 4 times between atoms 2 and 5 gives "1 4 2 3 2 3 5"; with atom 2 alone it
  // gives "1 4 1 3 2".
  Result<void, SdfReadError> read_link_nodes(std::string_view line, std::uint64_t number) {
    std::string text;
    const auto n = atoms_.size();
    QM_TRY_VOID(strict_entries(line, number, 16, [&](std::size_t p) -> Result<void, SdfReadError> {
      QM_TRY(const std::int32_t atom_field, read_strict_int_column(line, 9 + p, 4, number));
      const auto atom = static_cast<std::uint32_t>(atom_field);
      if (atom < 1 || atom > n) return fail(parse_error(on_line("LIN specification has bad atom idx", number)));
      if (!value_present(line, 13 + p))
        return fail(parse_error(on_line("LIN specification missing repeat count", number)));
      QM_TRY(const std::int32_t repeat_field, read_strict_int_column(line, 13 + p, 4, number));
      const auto repeat = static_cast<std::uint32_t>(repeat_field);
      if (repeat < 2) return fail(parse_error(on_line("LIN specification: repeat count must be >=2", number)));
      std::uint32_t first = 0;
      std::uint32_t second = 0;
      if (line.size() >= 21 + p && value_present(line, 17 + p)) {
        QM_TRY(const std::int32_t v, read_strict_int_column(line, 17 + p, 4, number));
        first = static_cast<std::uint32_t>(v);
      }
      if (line.size() >= 25 + p && value_present(line, 21 + p)) {
        QM_TRY(const std::int32_t v, read_strict_int_column(line, 21 + p, 4, number));
        second = static_cast<std::uint32_t>(v);
      }
      // The first substituent is required. The second may be 0, which means there is none.
      if (first == 0 || first > n || second > n)
        return fail(parse_error(on_line("LIN specification has bad substituent idx", number)));
      if (!text.empty()) text += '|';
      text += "1 " + std::to_string(repeat) + (second == 0 ? " 1 " : " 2 ") + std::to_string(atom) + ' ' +
              std::to_string(first);
      if (second != 0) text += ' ' + std::to_string(atom) + ' ' + std::to_string(second);
      return {};
    }));
    // The text is built anew for each line, so a later LIN line replaces the one before it.
    // Nothing is stored if any entry of the line fails.
    text_properties_.insert_or_assign(std::string(model::keys::k_mol_link_nodes), std::move(text));
    return {};
  }

  // This line has no count field: the atom number is in bytes 7 to 9 and the rest is one text.
  Result<void, SdfReadError> read_pxa(std::string_view line, std::uint64_t number) {
    QM_TRY(const std::int32_t atom, read_strict_int_column(line, 7, 3, number));
    QM_TRY(MolAtomRow * row, atom_for(atom, number));
    // Writers put one blank between the atom number and the text; it is no part of the value.
    const std::size_t start = line.size() > 10 && line[10] == ' ' ? 11 : 10;
    QM_TRY(const std::string_view text, text_columns(line, start, line.size(), number));
    return set_atom_text_property(row->atom.properties.props, model::keys::k_mol_file_pxa, std::string(text));
  }

  // The tag only chooses the reader. Each reader gets the whole line, so its offsets count from
  // the line's start and not from the end of the tag.
  Result<void, SdfReadError> dispatch(std::string_view tag, std::string_view line, std::uint64_t number) {
    if (tag == "M  CHG") return read_charges(line, number, false);
    if (tag == "M  RAD") return read_charges(line, number, true);
    if (tag == "M  ISO") return read_isotopes(line, number);
    if (tag == "M  ZBO") return read_zero_order_bonds(line, number);
    if (tag == "M  ZCH") return read_zch(line, number);
    if (tag == "M  HYD") return read_hyd(line, number);
    if (tag == "M  APO") return read_apo(line, number);
    if (tag == "M  LIN") return read_link_nodes(line, number);
    if (tag == "M  PXA") return read_pxa(line, number);
    if (tag == "M  CRS") return fail(parse_error(on_line("Unsupported SGroup subtype 'M  CRS'", number)));
    // A V3000 table under a counts line that does not say so: passed over, it left a block of no atoms.
    if (tag == "M  V30") {
      return fail(parse_error("V3000 line in a V2000 block on line " + std::to_string(number) +
                              ": a V3000 connection table needs \"V3000\" in columns 35-39 of the counts line"));
    }
    if (is_v2000_sgroup_tag(tag)) {
      // The tables must be filled before the line is read, since the reader is given endpoints_.
      fill_bond_tables();
      return read_v2000_sgroup_line(sgroups_, line, number, atoms_.size(), endpoints_);
    }
    if (is_v2000_query_tag(tag)) {
      fill_bond_tables();
      return read_v2000_query_line(queries_, line, number);
    }
    if (tag == "M  MRV" && line.starts_with("M  MRV SMA")) return read_marvin_smarts_line(atoms_, line, number);
    // Every other line is skipped without a message.
    return {};
  }

  // Puts a result into a variable that already holds a default, for the optional fields above; on
  // failure the default stays and the error is passed on.
  static Result<void, SdfReadError> assign(std::int32_t& out, Result<std::int32_t, SdfReadError> r) {
    if (!r) return fail(std::move(r).error());
    out = *r;
    return {};
  }

  std::span<const std::string_view> lines_;
  // A reference, so the caller sees how far the reading came even when run fails.
  MolBlockLineCursor& cursor_;
  std::span<MolAtomRow> atoms_;
  std::span<MolBondRow> bonds_;
  bool strict_;
  bool charge_reset_pending_ = true;
  bool bond_tables_filled_ = false;
  std::vector<std::uint8_t>& drawn_degree_;
  V2000QueryRows queries_;
  std::map<std::string, std::string, std::less<>> text_properties_;
  V2000SGroupState sgroups_;
  BondEndpoints& endpoints_;
};

}  // namespace

// Edits the atom and bond rows in place and returns only what has no place in them: the groups,
// the query scan flag and the block's text properties. The index first counts from zero.
Result<V2000PropertyBlock, SdfReadError> read_v2000_property_lines(std::span<const std::string_view> lines,
                                                                   MolBlockLineCursor& cursor, std::size_t first,
                                                                   std::span<MolAtomRow> atoms,
                                                                   std::span<MolBondRow> bonds, bool strict_parsing) {
  // The bonds' endpoints and the atoms' drawn degrees, filled only for a block with lines that read
  // them: the thread keeps their tables for the next block (a large block's are given back).
  const bool large = atoms.size() > platform::k_kept_atoms || bonds.size() > platform::k_kept_atoms;
  // Both scratch tables are declared before the reader, which keeps references to them, so they
  // outlive it.
  const platform::ThreadScratch<BondEndpoints> kept_endpoints(large);
  const platform::ThreadScratch<std::vector<std::uint8_t>> kept_degrees(large);
  PropertyLineReader reader(lines, cursor, atoms, bonds, strict_parsing, *kept_endpoints, *kept_degrees);
  return reader.run(first);
}

}  // namespace quillmere::io::detail
