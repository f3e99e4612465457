// Residue-name lookup, one-letter codes and sequence expansion over the residue table.
#include "quillmere/bio/residue.hpp"

#include "residue_table.hpp"

namespace quillmere::bio {

namespace {

// Indexed by letter minus 'A', so 'W' is entry 22, TRP. J has no residue and holds an empty name;
// users of the table exclude J before they index.
constexpr std::string_view k_standard_by_letter[26] = {"ALA", "ASX", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE",
                                                       "",    "LYS", "LEU", "MET", "ASN", "PYL", "PRO", "GLN", "ARG",
                                                       "SER", "THR", "SEC", "VAL", "TRP", "UNK", "TYR", "GLX"};

// Indexed by the numeric value of ResidueInfoKind, so the order must follow the enum. The same
// positions explain the kind numbers used below: 1 is AA, 5 is RNA and 6 is DNA.
constexpr std::string_view k_kind_texts[] = {"UNKNOWN", "AA",  "AAD", "PAA", "MAA", "RNA",
                                             "DNA",     "BUF", "HOH", "PYR", "KET", "ELS"};

// The order matters: the position here plus k_first_two_letter_row is the row in the residue
// table. CA is entry 4 and so row 346; ZN is entry 24 and row 366. An entry inserted in the middle
// shifts the rows after it.
constexpr std::string_view k_two_letter[] = {"AG", "AL", "BA", "BR", "CA", "CD", "CL", "CM", "CN",
                                             "CO", "CS", "CU", "FE", "HG", "LI", "MG", "MN", "NA",
                                             "NI", "NO", "PB", "RB", "SR", "Y1", "ZN"};
constexpr std::uint16_t k_first_two_letter_row = 342;

constexpr char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
// Only a to z change; any other code point comes back as it was, so callers still have to test the
// range.
constexpr char32_t upper(char32_t c) noexcept { return c >= U'a' && c <= U'z' ? c - 32 : c; }

// Takes the letter after the prefix, so "DA" and "+A" both end at row 335. Only capitals match.
std::uint16_t deoxy_row(char c) noexcept {
  switch (c) {
    case 'A':
      return 335;
    case 'C':
      return 336;
    case 'G':
      return 337;
    case 'I':
      return 338;
    case 'T':
      return 339;
    case 'U':
      return 340;
    case 'N':
      return 341;
    default:
      return k_unknown_residue;
  }
}

}  // namespace

std::span<const ResidueInfo, k_residue_count> residue_table() noexcept { return detail::k_residue_table; }
// The index is not checked. It must be below k_residue_count, so a result of
// lookup_residue_identity has to be compared with k_unknown_residue first.
const ResidueInfo& residue_info(std::size_t index) noexcept { return detail::k_residue_table[index]; }

// The length of the name picks the method: a fixed row for one character, a prefix or list for
// two, a table scan for three. An empty name or one of four or more characters is unknown.
std::uint16_t lookup_residue_identity(std::string_view name) noexcept {
  if (name.size() == 1) {
    switch (upper(name[0])) {
      case 'A':
        return 327;
      case 'C':
        return 328;
      case 'G':
        return 329;
      case 'I':
        return 330;
      case 'U':
        return 331;
      case 'N':
        return 332;
      case 'F':
        return 333;
      case 'K':
        return 334;
      default:
        return k_unknown_residue;
    }
  }
  if (name.size() == 2) {
    if (name[0] == '+' || name[0] == 'D') {
      std::uint16_t row = deoxy_row(name[1]);
      // An unmatched second letter does not end the lookup; the name still goes through the
      // two-letter list.
      if (row != k_unknown_residue) return row;
    }
    for (std::size_t i = 0; i < std::size(k_two_letter); ++i)
      if (name == k_two_letter[i]) return static_cast<std::uint16_t>(k_first_two_letter_row + i);
    return k_unknown_residue;
  }
  if (name.size() == 3) {
    // The key is an upper-case copy, so "wat" and "WAT" find the same row.
    const char key[3] = {upper(name[0]), upper(name[1]), upper(name[2])};
    std::string_view k(key, 3);
    // These spellings are settled before the scan, and WAT and H2O share one row.
    if (k == "TRY") return 23;
    if (k == "WAT" || k == "H2O") return 154;
    // Returns the code stored in the row, not its position. residue_code_name uses that code as an
    // index, so the two must agree in the table.
    for (const auto& row : detail::k_residue_table)
      if (row.name == k) return row.code;
  }
  return k_unknown_residue;
}

// A lower-case code is raised to its capital, so a residue stored with 'm' reports 'M'. What is
// returned is a letter from A to Z other than J, which parent_standard_code relies on when it
// indexes k_standard_by_letter.
std::optional<char> ResidueInfo::canonical_one_letter_code() const noexcept {
  if (!is_amino_acid()) return std::nullopt;
  char32_t c = upper(one_letter_code);
  if (c < U'A' || c > U'Z' || c == U'J') return std::nullopt;
  return static_cast<char>(c);
}

// Goes from letter to name to row: 'm' becomes 'M', entry 12 is MET, and the lookup gives the row
// of MET.
std::optional<std::uint16_t> ResidueInfo::parent_standard_code() const noexcept {
  auto c = canonical_one_letter_code();
  if (!c) return std::nullopt;
  std::uint16_t row = lookup_residue_identity(k_standard_by_letter[*c - 'A']);
  if (row == k_unknown_residue) return std::nullopt;
  return row;
}

std::string residue_code_name(std::uint16_t code) {
  if (code == k_unknown_residue) return "UNKNOWN";
  std::string_view name = detail::k_residue_table[code].name;
  std::string out;
  // A leading digit gets an R in front, so a name like 1MA would come out as R1MA; other names are
  // unchanged.
  if (!name.empty() && name[0] >= '0' && name[0] <= '9') out += 'R';
  out += name;
  return out;
}

std::string_view residue_info_kind_text(ResidueInfoKind kind) noexcept {
  // The kind is used as an index without a check, so a new enumerator needs its text in
  // k_kind_texts as well.
  return k_kind_texts[static_cast<std::size_t>(kind)];
}

ResidueKind residue_kind_of(ResidueInfoKind kind) noexcept {
  // There is no default branch; Unknown and any value without a case reach the return at the end.
  switch (kind) {
    case ResidueInfoKind::Aa:
    case ResidueInfoKind::Aad:
    case ResidueInfoKind::Paa:
    case ResidueInfoKind::Maa:
      return ResidueKind::AminoAcid;
    case ResidueInfoKind::Rna:
      return ResidueKind::Rna;
    case ResidueInfoKind::Dna:
      return ResidueKind::Dna;
    case ResidueInfoKind::Buf:
      return ResidueKind::Buffer;
    case ResidueInfoKind::Hoh:
      return ResidueKind::Water;
    case ResidueInfoKind::Pyr:
    case ResidueInfoKind::Ket:
      return ResidueKind::Saccharide;
    case ResidueInfoKind::Els:
      return ResidueKind::Ligand;
    case ResidueInfoKind::Unknown:
      break;
  }
  return ResidueKind::Unknown;
}

// The kind is a plain number here, the position in k_kind_texts. Letters match in either case, and
// kinds other than 1, 5 and 6 name nothing.
std::optional<std::string_view> residue_name_for_one_letter(char32_t letter, std::uint8_t kind) noexcept {
  char32_t c = upper(letter);
  auto pick = [&](std::string_view letters, std::string_view prefix) -> std::optional<std::string_view> {
    // Each array runs in the order of the letters passed to pick. 'T' is position 5 in "ACGINTU"
    // and gives DT. The prefix only chooses the array; it is not joined to the letter.
    static constexpr std::string_view k_dna[] = {"DA", "DC", "DG", "DI", "DN", "DT", "DU"};
    static constexpr std::string_view k_rna[] = {"A", "C", "G", "I", "N", "U"};
    for (std::size_t i = 0; i < letters.size(); ++i)
      if (static_cast<char32_t>(letters[i]) == c) return prefix.empty() ? k_rna[i] : k_dna[i];
    return std::nullopt;
  };
  switch (kind) {
    case 6:
      return pick("ACGINTU", "D");
    case 5:
      return pick("ACGINU", "");
    case 1:
      // J is refused here because its table entry is empty and would otherwise be returned as a
      // name.
      if (c >= U'A' && c <= U'Z' && c != U'J') return k_standard_by_letter[c - U'A'];
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Fails as a whole at the first bad letter or open parenthesis; the names gathered so far are not
// returned. With kind 1, "A(MSE)G" gives ALA, MSE, GLY.
Result<std::vector<std::string>, errors::ResidueSequenceError> expand_one_letter_sequence(std::string_view seq,
                                                                                          std::uint8_t kind) {
  using E = errors::ResidueSequenceError;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    char c = seq[i];
    // The codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return, so a
    // sequence may be wrapped over lines.
    if (c == ' ' || (c >= 9 && c <= 13)) continue;
    if (c == '(') {
      std::size_t close = seq.find(')', i + 1);
      if (close == std::string_view::npos) return fail(E::UnmatchedParenthesis{});
      // The text between the parentheses is taken as it stands, without a lookup or a change of
      // case. The first closing parenthesis ends it, so groups do not nest.
      out.emplace_back(seq.substr(i + 1, close - i - 1));
      i = close;
      continue;
    }
    // A plain char may be signed; going through an unsigned byte keeps values from 0x80 up within
    // 128 to 255 instead of turning them into huge code points.
    auto byte = static_cast<std::uint8_t>(c);
    auto name = residue_name_for_one_letter(byte, kind);
    if (!name) {
      const char* text = kind == 1 ? "peptide" : kind == 5 ? "RNA" : kind == 6 ? "DNA" : "unknown";
      // The byte is shown as the character of that code point, so 0xC3 reads as U+00C3.
      std::string letter;
      if (byte < 0x80) {
        letter += c;
      } else {
        // Two-byte UTF-8: the top two bits go into the first byte and the low six into the second.
        // 0xC3 becomes the bytes C3 83.
        letter += static_cast<char>(0xC0 | (byte >> 6));
        letter += static_cast<char>(0x80 | (byte & 0x3F));
      }
      return fail(E::UnexpectedLetter{text, std::move(letter), static_cast<std::int8_t>(byte)});
    }
    out.emplace_back(*name);
  }
  return out;
}

}  // namespace quillmere::bio
