// The PDB writer: coordinate records in their fixed columns, with hybrid-36 serials and residue
// numbers past the decimal range and TER records placed by the chains' entity kinds.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "quillmere/bio/pdb_write.hpp"
#include "quillmere/bio/residue.hpp"
#include "quillmere/errors/io_error.hpp"
#include "quillmere/io/decimal_digits.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::bio {

namespace {

using errors::PdbWriteError;

// Records are built by overwriting parts of a blank line of this width, so each column keeps its
// place whatever the other fields hold.
constexpr std::size_t k_line_width = 80;
constexpr std::string_view k_base36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The first hybrid-36 code of width 5 ("A0000") stands for 100000; of width 4 ("A000") for 10000.
constexpr std::int32_t k_serial_offset = 16696160;  // 10 * 36^4 - 100000
constexpr std::int32_t k_seq_offset = 456560;       // 10 * 36^3 - 10000
constexpr std::int64_t k_base36_width5 = 60466176;  // 36^5
constexpr std::int64_t k_base36_width4 = 1679616;   // 36^4

// The longest 64-bit value, sign included, takes 20 characters, so the 24-byte buffer cannot run
// out and the error code can be ignored.
std::string decimal_text(std::int64_t v) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  static_cast<void>(ec);
  return std::string(buf.data(), end);
}

// Expects v to be zero or more, since a negative remainder would index outside the digit table.
// The loop body runs before the test, so 0 gives "0". Digits come out lowest first, hence the
// insertion at the front.
std::string base36(std::int64_t v) {
  std::string out;
  do {
    out.insert(out.begin(), k_base36[static_cast<std::size_t>(v % 36)]);
    v /= 36;
  } while (v > 0);
  return out;
}

/// An atom or TER serial in five columns: decimal below 100000, hybrid-36 from there on.
Result<std::string, PdbWriteError> serial_text(std::int32_t serial) {
  if (serial < 0) return fail(PdbWriteError::NegativeSerial{serial});
  if (serial < 100000) return decimal_text(serial);
  std::int32_t v = 0;
  // The checked add reports overflow where a plain signed add would be undefined. Serial 100000
  // becomes 16796160, which base36 writes as "A0000"; serials above 2130787487 overflow.
  if (__builtin_add_overflow(serial, k_serial_offset, &v)) return fail(PdbWriteError::SerialOffsetOverflow{serial});
  // Five digits reach 43770015; a larger serial would lose its leading digits.
  if (v >= k_base36_width5) return fail(PdbWriteError::UnrepresentableField{"atom serial", decimal_text(serial)});
  return base36(v);
}

/// A residue number in four columns: decimal from -999 to 9999, hybrid-36 above.
Result<std::string, PdbWriteError> seq_num_text(std::int32_t seq_num) {
  if (seq_num >= -999 && seq_num <= 9999) return decimal_text(seq_num);
  std::int32_t v = 0;
  if (__builtin_add_overflow(seq_num, k_seq_offset, &v)) return fail(PdbWriteError::SerialOffsetOverflow{seq_num});
  // Below -456560 the sum is still negative and base36 cannot take it. From there up to -1000 the
  // sum is zero or more and would pass for a valid code, so the next test looks at the sign of
  // seq_num itself.
  if (v < 0) return fail(PdbWriteError::NegativeBase36Value{v});
  // Hybrid-36 has no negative codes, and four digits reach 1223055.
  if (seq_num < 0 || v >= k_base36_width4)
    return fail(PdbWriteError::UnrepresentableField{"residue number", decimal_text(seq_num)});
  return base36(v);
}

/// Writes `text` right-aligned into the columns [first, last] (1-based) of `line`.
Result<void, PdbWriteError> put_right(std::string& line, std::size_t first, std::size_t last, std::string_view text,
                                      std::string_view field) {
  const std::size_t width = last - first + 1;
  // Text that is too wide fails rather than being cut, because a number with lost digits would
  // still read as a number.
  if (text.size() > width) return fail(PdbWriteError::UnrepresentableField{field, std::string(text)});
  // A 1-based last column equals the 0-based end of the field, so "1.00" in columns 55-60 starts
  // at offset 56 and fills columns 57-60. Columns to its left are left as they were.
  line.replace(last - text.size(), text.size(), text);
  return {};
}

// The reader ends a line at CR as at LF, so either byte inside a field would split the record there.
constexpr bool is_line_break(unsigned char c) noexcept { return c == '\n' || c == '\r'; }

/// Fails with the first line break in the text a field copies from the structure.
Result<void, PdbWriteError> no_line_break(std::string_view text, std::string_view field) {
  for (const char c : text)
    if (is_line_break(static_cast<unsigned char>(c)))
      return fail(PdbWriteError::UnrepresentableField{field, decimal_text(static_cast<unsigned char>(c))});
  return {};
}

// Does not check the width: the caller must pass text that fits its field, or the columns after it
// are overwritten.
void put_left(std::string& line, std::size_t first, std::string_view text) {
  line.replace(first - 1, text.size(), text);
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The result serves both as the element field and as the symbol that decides how the atom name is
// aligned, so unknown elements and deuterium get their special text in both.
std::string element_text(const BioAtomRow& a) {
  const std::uint8_t z = a.element.atomic_number();
  if (z == 0) return "X";
  if (z == 1 && a.isotope_mass_number == 2) return "D";
  return upper_ascii(a.element.symbol());
}

/// Columns 13-16: a name shorter than four characters whose first letter is its element's one-letter
/// symbol (or a hydrogen's H) is shifted one column right, as in " CA " of carbon and "CA  " of calcium.
std::string atom_name_text(std::string_view name, std::string_view symbol, bool hydrogen) {
  std::string out;
  if (!name.empty() && name.size() < 4 && symbol.size() == 1) {
    // Clearing bit 0x20 folds a lower-case letter to upper case to match the upper-case symbol.
    // The separate H test is needed for deuterium, whose symbol is "D" while its atom may be named
    // "HA".
    const char first = static_cast<char>(static_cast<unsigned char>(name[0]) & ~0x20u);
    if (first == symbol[0] || (first == 'H' && hydrogen)) out += ' ';
  }
  out += name;
  // Longer names are cut here, since a fifth character would land in the alternate location
  // column.
  if (out.size() > 4) out.resize(4);
  return out;
}

/// Occupancy and B-factor text: two decimals of the double's exact value, ties to even.
std::string two_decimals(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The largest double has 309 digits before the point, so with sign, point and decimals the text
  // fits and n is its full length.
  std::array<char, 400> buf{};
  const int n = std::snprintf(buf.data(), buf.size(), "%.2f", v);
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// The residue's own flag wins, then a non-polymer entity kind. For the rest the residue table
// decides: a one-letter code from A to Z gives ATOM, anything else HETATM. Both names are six
// characters wide.
const char* record_name(const BioResidueRow& r) {
  if (r.het_flag == 'H') return "HETATM";
  if (r.het_flag == 'A') return "ATOM  ";
  if (r.entity_kind == EntityKind::NonPolymer || r.entity_kind == EntityKind::Branched ||
      r.entity_kind == EntityKind::Water)
    return "HETATM";
  const ResidueInfo& info = residue_info(lookup_residue_identity(r.name.raw()));
  const char32_t code = info.one_letter_code;
  return code >= U'A' && code <= U'Z' ? "ATOM  " : "HETATM";
}

// Serves a single run: the output and the serial counter build up in members, and run moves the
// text out at the end. The structure and parameters are held by reference and must outlive the
// writer.
class PdbTextWriter {
 public:
  PdbTextWriter(const BioStructure& s, const BioPdbWriteParams& p) : s_(s), p_(p) {}

  Result<std::string, PdbWriteError> run() {
    // All chain names are checked before any record is built. This lets atom take the first two
    // characters of a name without losing any.
    for (const BioChainRow& c : s_.chains()) {
      if (c.source.auth_chain_id && c.source.auth_chain_id->len > 2) {
        const std::string_view name = c.source.auth_chain_id->raw();
        return fail(PdbWriteError::ChainNameTooLong{name.size(), std::string(name)});
      }
    }
    // A structure with one model gets neither MODEL nor ENDMDL, even if that model has a number.
    const bool several = s_.models().size() > 1;
    for (std::size_t m = 0; m < s_.models().size(); ++m) {
      const BioModelRow& model = s_.models()[m];
      if (several) {
        // A model without a number takes its position, so that no two MODEL records repeat 1.
        const std::int64_t number =
            model.source_model_number ? *model.source_model_number : static_cast<std::int64_t>(m) + 1;
        std::string line = blank_line();
        put_left(line, 1, "MODEL");
        QM_TRY_VOID(put_right(line, 7, 14, decimal_text(number), "model number"));
        finish(line);
      }
      // The spans index the structure's shared chain table. The serial counter is not reset here,
      // so numbering runs on from one model to the next.
      for (std::uint64_t c = model.chain_span.start; c < model.chain_span.end(); ++c)
        QM_TRY_VOID(chain(s_.chains()[c]));
      if (several) finish(padded("ENDMDL"));
    }
    if (p_.end_record) finish(padded("END"));
    return std::move(out_);
  }

 private:
  static std::string blank_line() { return std::string(k_line_width, ' '); }
  static std::string padded(std::string_view text) {
    std::string line = blank_line();
    put_left(line, 1, text);
    return line;
  }
  void finish(const std::string& line) {
    out_ += line;
    out_ += '\n';
  }

  // Tests the limit before adding, because signed overflow is undefined. The counter starts at 0,
  // so the first serial handed out is 1.
  Result<std::int32_t, PdbWriteError> next_serial() {
    if (counter_ == std::numeric_limits<std::int32_t>::max())
      return fail(PdbWriteError::SerialIncrementOverflow{counter_});
    return ++counter_;
  }

  Result<void, PdbWriteError> chain(const BioChainRow& c) {
    const std::string chain_name = c.source.auth_chain_id ? std::string(c.source.auth_chain_id->raw()) : std::string();
    residue_fields_.clear();
    // Stays true once any atom of the chain is out, so a chain without atoms gets no TER, while an
    // empty last residue does not suppress one.
    bool written = false;
    const auto& residues = s_.residues();
    for (std::uint64_t r = c.residue_span.start; r < c.residue_span.end(); ++r) {
      const BioResidueRow& res = residues[r];
      for (std::uint64_t a = res.atom_span.start; a < res.atom_span.end(); ++a) {
        QM_TRY_VOID(atom(res, a, chain_name));
        written = true;
      }
      if (!p_.ter_records || !written) continue;
      const bool last = r + 1 == c.residue_span.end();
      if (!last) {
        // Puts TER where the polymer part ends inside a chain: for polymer, polymer, water it
        // follows the second residue, and the closing water gets none. With ter_ignores_type set,
        // only the end of the chain gets a TER.
        if (!p_.ter_ignores_type && res.entity_kind == EntityKind::Polymer &&
            residues[r + 1].entity_kind != EntityKind::Polymer)
          QM_TRY_VOID(ter());
      } else if (p_.ter_ignores_type || res.entity_kind == EntityKind::Polymer) {
        QM_TRY_VOID(ter());
      }
    }
    return {};
  }

  Result<void, PdbWriteError> atom(const BioResidueRow& res, std::uint64_t index, const std::string& chain_name) {
    const BioAtomRow& a = s_.atoms()[index];
    std::int32_t serial = 0;
    if (p_.preserve_serial) {
      serial = a.source.serial.value_or(0);
      // Keeps the counter in step with the source serial, so a numbered TER after atom 57 gets 58.
      // An atom without a serial counts as 0.
      counter_ = serial;
    } else {
      QM_TRY(serial, next_serial());
    }
    QM_TRY(const std::string serial_field, serial_text(serial));

    std::string line = blank_line();
    put_left(line, 1, record_name(res));
    // The serial ends in column 11. It has at most five characters, so it cannot reach the record
    // name in columns 1-6.
    line.replace(11 - serial_field.size(), serial_field.size(), serial_field);
    const std::string element = element_text(a);
    const std::string name = atom_name_text(a.name.raw(), element, a.element.atomic_number() == 1);
    QM_TRY_VOID(no_line_break(name, "atom name byte"));
    put_left(line, 13, name);
    if (a.altloc) {
      std::uint8_t alt = *a.altloc;
      // One column holds one ASCII byte; any other byte would make the text invalid.
      if (alt >= 0x80 || is_line_break(alt))
        return fail(PdbWriteError::UnrepresentableField{"alternate location", decimal_text(alt)});
      if (alt >= 'a' && alt <= 'z') alt = static_cast<std::uint8_t>(alt - 32);
      line[16] = static_cast<char>(alt);
    }
    const std::string_view res_name = res.name.raw().substr(0, 3);
    QM_TRY_VOID(no_line_break(res_name, "residue name byte"));
    // Right-aligned to end in column 20, so a one-letter residue name stands in column 20 and not
    // in column 18.
    line.replace(20 - res_name.size(), res_name.size(), res_name);
    const std::string_view chain_field = std::string_view(chain_name).substr(0, 2);
    QM_TRY_VOID(no_line_break(chain_field, "chain name byte"));
    line.replace(22 - chain_field.size(), chain_field.size(), chain_field);
    // Collects the residue number and the insertion code as one string, which is then placed to
    // end in column 27.
    std::string number;
    if (res.source.seq_id) {
      // The missing-number marker (a residue without an author number) leaves the number columns
      // blank, as the reader reads them back, and keeps the insertion code.
      if (res.source.seq_id->seq_num != k_missing_seq_num) {
        QM_TRY(number, seq_num_text(res.source.seq_id->seq_num));
      } else {
        number = "    ";
      }
      const auto code = res.source.seq_id->ins_code;
      if (code && (*code >= 0x80 || is_line_break(*code)))
        return fail(PdbWriteError::UnrepresentableField{"insertion code", decimal_text(*code)});
      number += code ? static_cast<char>(*code) : ' ';
    } else {
      number = " ";
    }
    // Number 42 with insertion code A is "42A" and fills columns 25-27. Without a code the
    // trailing blank keeps the number's last digit in column 26.
    line.replace(27 - number.size(), number.size(), number);

    const auto& positions = s_.coordinates().positions;
    // An atom with no entry in the position table is written at the origin.
    const Position p = index < positions.size() ? positions[index] : Position{0, 0, 0};
    for (std::size_t k = 0; k < 3; ++k) {
      double v = p[k];
      if (!std::isfinite(v)) return fail(PdbWriteError::UnrepresentableField{"coordinate", io::format_fixed(v, 3)});
      // Tiny negative values become zero so that they do not print as "-0.000". Others are nudged
      // up, so a half that binary stores slightly low, such as 1.0005, lies above the rounding
      // point.
      v = (v > -0.0005 && v < 0) ? 0.0 : v + 1e-10;
      // The three values take columns 31-38, 39-46 and 47-54. One wider than eight characters,
      // such as 10000.000, fails.
      QM_TRY_VOID(put_right(line, 31 + 8 * k, 38 + 8 * k, io::format_fixed(v, 3), "coordinate"));
    }
    // A NaN occupancy (an unreadable mmCIF value) has no PDB form the reader takes back.
    if (!std::isfinite(a.occupancy))
      return fail(PdbWriteError::UnrepresentableField{"occupancy", two_decimals(a.occupancy)});
    // The nudge breaks exact ties upward: 0.125 prints as 0.13, where ties to even would give
    // 0.12.
    QM_TRY_VOID(put_right(line, 55, 60, two_decimals(a.occupancy + 1e-6), "occupancy"));
    // NaN needs its own test because std::min would return it unchanged. The cap keeps large
    // values within the six columns.
    const double b = std::isnan(a.b_iso) ? 999.99 : std::min(a.b_iso + 5e-6, 999.99);
    QM_TRY_VOID(put_right(line, 61, 66, two_decimals(b), "B-factor"));
    if (res.source.segment_id) {
      const std::string_view seg = segment_text(*res.source.segment_id);
      for (const char c : seg.substr(0, 4))
        if (static_cast<unsigned char>(c) >= 0x80 || is_line_break(static_cast<unsigned char>(c)))
          return fail(PdbWriteError::UnrepresentableField{"segment byte", decimal_text(static_cast<unsigned char>(c))});
      put_left(line, 73, seg.substr(0, 4));
    }
    line.replace(78 - element.size(), element.size(), element);
    // Written as digit then sign, so a charge of -1 is "1-" in columns 79-80. Zero leaves both
    // blank.
    if (a.formal_charge != 0) {
      const int magnitude = a.formal_charge < 0 ? -a.formal_charge : a.formal_charge;
      if (magnitude > 9)
        return fail(PdbWriteError::UnrepresentableField{"formal charge", decimal_text(a.formal_charge)});
      line[78] = static_cast<char>('0' + magnitude);
      line[79] = a.formal_charge > 0 ? '+' : '-';
    }
    // Saved for a numbered TER, which repeats the residue name, chain, number and insertion code
    // of the atom before it.
    residue_fields_ = line.substr(17, 11);
    finish(line);

    // A zero diagonal sum means no ANISOU record. A NaN sum compares unequal to zero, so it goes
    // on to the finite check below and fails there.
    const double trace = a.anisou[0] + a.anisou[1] + a.anisou[2];
    if (trace != 0.0) {
      std::string aniso = line;
      put_left(aniso, 1, "ANISOU");
      // The copied line keeps the atom's identity, segment, element and charge. Columns 29-72 are
      // blanked first, so no digits of the coordinates, occupancy or B-factor show between the six
      // factors.
      aniso.replace(28, 44, 44, ' ');
      for (std::size_t k = 0; k < 6; ++k) {
        const double u = a.anisou[k];
        if (!std::isfinite(u))
          return fail(PdbWriteError::UnrepresentableField{"anisotropic factor", io::format_fixed(u, 0)});
        // Factors are written as whole numbers in units of 0.0001, so 0.0523 becomes 523. The six
        // fields run from column 29 to 70.
        QM_TRY_VOID(
            put_right(aniso, 29 + 7 * k, 35 + 7 * k, io::format_fixed(u * 10000 + 1e-6, 0), "anisotropic factor"));
      }
      finish(aniso);
    }
    return {};
  }

  Result<void, PdbWriteError> ter() {
    if (!p_.numbered_ter) {
      finish(padded("TER"));
      return {};
    }
    // A numbered TER uses up a serial: after atom 10 it takes 11, and with counted serials the
    // next atom gets 12.
    QM_TRY(const std::int32_t serial, next_serial());
    QM_TRY(const std::string serial_field, serial_text(serial));
    std::string line = blank_line();
    put_left(line, 1, "TER");
    line.replace(11 - serial_field.size(), serial_field.size(), serial_field);
    put_left(line, 18, residue_fields_);
    finish(line);
    return {};
  }

  const BioStructure& s_;
  const BioPdbWriteParams& p_;
  std::string out_;
  std::int32_t counter_ = 0;
  std::string residue_fields_;  // columns 18-28 of the chain's latest atom line
};

}  // namespace

Result<std::string, errors::PdbWriteError> write_pdb_structure(const BioStructure& s, const BioPdbWriteParams& params) {
  return PdbTextWriter(s, params).run();
}

Result<void, errors::PdbWriteError> write_pdb_file(const BioStructure& s, const std::string& path,
                                                   const BioPdbWriteParams& params) {
  // The whole text is built before the file is touched, so a structure that cannot be written
  // leaves the path as it was.
  QM_TRY(const std::string text, write_pdb_structure(s, params));
  auto written = platform::replace_file(path, text);
  if (!written) {
    return fail(PdbWriteError::Io{path, errors::io_error_from(written.error())});
  }
  return {};
}

}  // namespace quillmere::bio
