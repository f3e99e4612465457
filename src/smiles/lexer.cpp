// SMILES lexer: bracket atoms, organic-subset atoms and ring numbers.
#include "lexer.hpp"

#include <array>

namespace quillmere::smiles::detail {
namespace {

using types::ChiralTag;
using types::Element;

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The optional is dereferenced unchecked, so z must be an atomic number that from_atomic_number
// accepts; read_symbol bounds a typed number first, and its other arguments come from the two
// aromatic tables.
Element element(std::uint8_t z) noexcept { return *Element::from_atomic_number(z); }

// Numbers inside brackets: a leading "0" is the number 0 and ends it; further digits are taken
// while the value so far is at most 214748363, so the largest readable number is 2147483639 and no
// step can overflow. A digit after a larger value, or no digit at all, fails the atom.
bool read_number(std::string_view s, std::size_t& i, std::uint32_t& out) noexcept {
  // On failure out keeps its old value, though i may already have moved, so a caller has to drop
  // the whole atom rather than try another reading from i.
  if (i >= s.size() || !is_digit(s[i])) return false;
  std::uint32_t v = static_cast<std::uint32_t>(s[i++] - '0');
  if (v != 0) {
    while (i < s.size() && is_digit(s[i])) {
      if (v > 214748363u) return false;
      v = v * 10 + static_cast<std::uint32_t>(s[i++] - '0');
    }
  }
  out = v;
  return true;
}

struct AromaticSymbol {
  std::string_view text;
  std::uint8_t z;
};
// Two-letter aromatic symbols are tried before element symbols, the one-letter ones after the
// two-letter element symbols, so "[Sc]" stays scandium and "[se]" is aromatic selenium. "si" is
// accepted because the writer emits aromatic silicon that way.
constexpr std::array<AromaticSymbol, 4> k_aromatic_two = {{{"as", 33}, {"se", 34}, {"te", 52}, {"si", 14}}};
constexpr std::array<AromaticSymbol, 6> k_aromatic_one = {
    {{"b", 5}, {"c", 6}, {"n", 7}, {"o", 8}, {"p", 15}, {"s", 16}}};

// Longer symbols are tried before shorter ones, since the first match wins and moves i past its
// text: "Cl" is taken whole and never as "C" with a stray "l".
bool read_symbol(std::string_view s, std::size_t& i, BracketAtom& atom) noexcept {
  const std::string_view rest = s.substr(i);
  if (rest.empty()) return false;
  if (rest[0] == '#') {
    ++i;
    std::uint32_t z = 0;
    // The range check has to come before the cast, because narrowing would turn 300 into 44.
    if (!read_number(s, i, z) || z > types::k_max_atomic_number) return false;
    atom.element = element(static_cast<std::uint8_t>(z));
    return true;
  }
  if (rest[0] == '*') {
    ++i;
    atom.element = Element();
    return true;
  }
  if (rest.size() >= 3) {
    if (auto e = Element::from_symbol(rest.substr(0, 3)); e) {
      i += 3;
      atom.element = *e;
      return true;
    }
  }
  for (const AromaticSymbol& a : k_aromatic_two)
    if (rest.starts_with(a.text)) {
      i += 2;
      atom.element = element(a.z);
      atom.aromatic = true;
      return true;
    }
  if (rest.size() >= 2) {
    if (auto e = Element::from_symbol(rest.substr(0, 2))) {
      i += 2;
      atom.element = *e;
      return true;
    }
  }
  for (const AromaticSymbol& a : k_aromatic_one)
    if (rest.starts_with(a.text)) {
      i += 1;
      atom.element = element(a.z);
      atom.aromatic = true;
      return true;
    }
  if (auto e = Element::from_symbol(rest.substr(0, 1)); e) {
    i += 1;
    atom.element = *e;
    return true;
  }
  return false;
}

struct StereoClassName {
  std::string_view name;
  ChiralTag tag;
  std::uint32_t max;
};
// Each name must be two letters long, as read_chirality steps over a match with a fixed j += 2.
// The last column is the highest permutation accepted: "@SP3" reads, "@SP4" fails the atom.
constexpr std::array<StereoClassName, 5> k_stereo_classes = {{
    {"TH", ChiralTag::Tetrahedral, 2},
    {"AL", ChiralTag::Allene, 2},
    {"SP", ChiralTag::SquarePlanar, 3},
    {"TB", ChiralTag::TrigonalBipyramidal, 20},
    {"OH", ChiralTag::Octahedral, 30},
}};

bool read_chirality(std::string_view s, std::size_t& i, BracketAtom& atom) noexcept {
  if (i >= s.size() || s[i] != '@') return true;  // the part is optional
  // "@@" is complete in itself and no class is looked for after it, so "C@@TH1" leaves "TH1"
  // unread and read_bracket_atom rejects the atom.
  if (i + 1 < s.size() && s[i + 1] == '@') {
    i += 2;
    atom.chiral_tag = ChiralTag::TetrahedralCw;
    return true;
  }
  ++i;
  atom.chiral_tag = ChiralTag::TetrahedralCcw;
  // A second cursor looks past blanks for a class name, and i follows it only once a class has
  // been read in full.
  std::size_t j = i;
  while (j < s.size() && s[j] == ' ') ++j;
  for (const StereoClassName& c : k_stereo_classes) {
    if (!s.substr(j).starts_with(c.name)) continue;
    j += 2;
    // Zero stands for a class written without a number, as in "@SP"; a typed 0 is refused, so the
    // two cannot be confused.
    std::uint32_t permutation = 0;
    if (j < s.size() && is_digit(s[j])) {
      if (!read_number(s, j, permutation) || permutation == 0 || permutation > c.max) return false;
    }
    i = j;
    if (c.tag == ChiralTag::Tetrahedral) {
      // "@TH1" and "@TH2" are the plain "@" and "@@"; no class stays on the atom.
      atom.chiral_tag = permutation == 2 ? ChiralTag::TetrahedralCw : ChiralTag::TetrahedralCcw;
    } else {
      atom.chiral_tag = c.tag;
      atom.chiral_permutation = permutation;
    }
    return true;
  }
  return true;  // a plain "@"; skipped blanks stay unread
}

bool read_hydrogens(std::string_view s, std::size_t& i, BracketAtom& atom) noexcept {
  if (i >= s.size() || s[i] != 'H') return true;
  ++i;
  // A bare "H" counts as one, while "H0" gives zero. Counts above 255 fail because the field is
  // eight bits wide.
  std::uint32_t count = 1;
  if (i < s.size() && is_digit(s[i]) && (!read_number(s, i, count) || count > 255)) return false;
  atom.hydrogens = static_cast<std::uint8_t>(count);
  return true;
}

// A sign alone means 1, a doubled sign 2, and otherwise digits give the size. A third sign, as in
// "+++", stays unread and makes the atom fail at the final length check.
bool read_charge(std::string_view s, std::size_t& i, BracketAtom& atom) noexcept {
  if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return true;
  const char sign = s[i++];
  std::uint32_t magnitude = 1;
  if (i < s.size() && s[i] == sign) {
    ++i;
    magnitude = 2;
  } else if (i < s.size() && is_digit(s[i])) {
    if (!read_number(s, i, magnitude)) return false;
  }
  if (sign == '+') {
    if (magnitude > 127) return false;
    atom.charge = static_cast<std::int8_t>(magnitude);
  } else {
    if (magnitude > 128) return false;
    // The limits differ by sign because int8_t runs from -128 to 127; negating in 32 bits lets 128
    // become -128 before it is narrowed.
    atom.charge = static_cast<std::int8_t>(-static_cast<std::int32_t>(magnitude));
  }
  return true;
}

bool read_atom_map(std::string_view s, std::size_t& i, BracketAtom& atom) noexcept {
  if (i >= s.size() || s[i] != ':') return true;
  ++i;
  std::uint32_t map = 0;
  // Once the colon is there, a number must follow.
  if (!read_number(s, i, map)) return false;
  atom.atom_map = map;
  return true;
}

}  // namespace

// Takes the text between the brackets and passes one cursor through the parts in fixed order.
// "13C@@H+:7" gives isotope 13, carbon, clockwise, one hydrogen, charge 1 and map 7. Absent
// optional parts leave the cursor alone, so anything misplaced, such as the "H" in "C+H", is still
// unread at the end and the length comparison refuses it.
std::optional<BracketAtom> read_bracket_atom(std::string_view content) noexcept {
  BracketAtom atom;
  std::size_t i = 0;
  if (!content.empty() && is_digit(content[0])) {
    std::uint32_t isotope = 0;
    if (!read_number(content, i, isotope) || isotope > 65535) return std::nullopt;
    atom.isotope = static_cast<std::uint16_t>(isotope);
  }
  if (!read_symbol(content, i, atom) || !read_chirality(content, i, atom) || !read_hydrogens(content, i, atom) ||
      !read_charge(content, i, atom) || !read_atom_map(content, i, atom) || i != content.size())
    return std::nullopt;
  return atom;
}

// The text must not be empty and must start with a digit or "%", since the first character is read
// unchecked. Success gives the number and the characters used, with an empty message: "12" yields
// ring 1 and length 1, leaving the "2" for another call.
RingNumberRead read_ring_number(std::string_view text) noexcept {
  if (is_digit(text[0])) return {{static_cast<std::uint32_t>(text[0] - '0'), 1}, {}};
  // text[0] == '%'
  if (text.size() >= 2 && text[1] == '(') {
    std::size_t i = 2;
    std::uint32_t number = 0;
    // Stopping after five digits keeps the number at 99999 or less; a sixth digit then stands
    // where ")" is required and fails. "%(123)" ends with i at 5 and reports length 6.
    while (i < text.size() && is_digit(text[i]) && i - 2 < 5)
      number = number * 10 + static_cast<std::uint32_t>(text[i++] - '0');
    if (i == 2 || i >= text.size() || text[i] != ')') return {{}, "ring index in `%(...)` requires one to five digits"};
    return {{number, i + 1}, {}};
  }
  if (text.size() < 2 || text[1] < '1' || text[1] > '9')
    return {{}, "two-digit ring index after `%` must start with 1-9"};
  if (text.size() < 3 || !is_digit(text[2])) return {{}, "ring index requires two digits after `%`"};
  return {{static_cast<std::uint32_t>((text[1] - '0') * 10 + (text[2] - '0')), 3}, {}};
}

}  // namespace quillmere::smiles::detail
