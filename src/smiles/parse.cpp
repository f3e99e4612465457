// SMILES parser: splitting off the name and CX text, the left-to-right scan, and the steps that turn
// the scan into a validated molecule.
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/parse.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "chirality.hpp"
#include "cx_lowering.hpp"
#include "lexer.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/wedge_chirality.hpp"
#include "quillmere/cx/parse.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "quillmere/platform/utf8.hpp"
#include "quillmere/smiles/default_conformers.hpp"
#include "quillmere/smiles/parse_cleanup.hpp"
#include "replacements.hpp"
#include "ring_closures.hpp"
#include "scan_state.hpp"

namespace quillmere::smiles {
namespace {

using detail::k_no_atom;
using detail::RingSide;
using detail::ScanState;
using detail::WrittenBond;
using errors::SmilesWriteError;
using model::PropertyValue;
using types::BondDirection;
using types::BondOrder;
using types::ChiralTag;
using types::PropertyText;

constexpr std::string_view k_expected_operand = "expected atom or ring operand";
constexpr std::string_view k_missing_operand = "missing final atom or ring operand";

SmilesWriteError syntax(std::uint64_t offset, std::string_view message) {
  return SmilesWriteError::Syntax{.offset = offset, .message = std::string(message)};
}

// The character the text holds at `i`, which a message can quote as written: the byte itself below
// 0x80, else the UTF-8 character that begins there, or U+FFFD where no whole one does.
char32_t character_at(std::string_view s, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return lead;
  const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() - i < n || platform::check_utf8(s.substr(i, n))) return U'\uFFFD';
  char32_t c = lead & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return c;
}

// Unicode white space (the White_Space property) at the start of UTF-8 text, in bytes.
std::size_t leading_white_space(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) {
      ++i;
      continue;
    }
    // The other white-space characters are U+0085, U+00A0 (two bytes) and U+1680, U+2000-U+200A,
    // U+2028, U+2029, U+202F, U+205F, U+3000 (three bytes).
    if (b0 == 0xc2 && i + 1 < s.size()) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      if (b1 == 0x85 || b1 == 0xa0) {
        i += 2;
        continue;
      }
      break;
    }
    if (i + 2 < s.size() && (b0 == 0xe1 || b0 == 0xe2 || b0 == 0xe3)) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      const auto b2 = static_cast<unsigned char>(s[i + 2]);
      const bool space = (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) ||
                         (b0 == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) ||
                         (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) || (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80);
      if (space) {
        i += 3;
        continue;
      }
    }
    break;
  }
  return i;
}

std::string_view trim_start(std::string_view s) noexcept { return s.substr(leading_white_space(s)); }

// The SMILES part and what follows the first blank or tab. Only a blank or tab after at least one
// byte cuts the text; a text that starts with one is all SMILES.
struct SplitText {
  std::string_view smiles;
  std::string_view rest;  // trimmed
};

SplitText split_text(std::string_view text, const SmilesParseParams& params) {
  if ((!params.allow_cxsmiles && !params.parse_name) || text.empty()) return {text, {}};
  // Two `memchr` scans, the second only up to the first blank: most texts hold neither byte, and
  // the library's scan reads many bytes an instruction where a loop over bytes tests each twice.
  std::size_t cut = text.size();
  if (const void* blank = std::memchr(text.data(), ' ', cut))
    cut = static_cast<std::size_t>(static_cast<const char*>(blank) - text.data());
  if (const void* tab = std::memchr(text.data(), '\t', cut))
    cut = static_cast<std::size_t>(static_cast<const char*>(tab) - text.data());
  if (cut == text.size() || cut == 0) return {text, {}};
  return {text.substr(0, cut), trim_start(text.substr(cut + 1))};
}

enum class TokenClass : std::uint8_t { AtomStart, RingNumber, Bond, Other };

// What a byte can start, for the scan's acceptance rules and for the size hint.
constexpr std::array<TokenClass, 256> make_token_classes() {
  std::array<TokenClass, 256> t{};
  for (auto& c : t) c = TokenClass::Other;
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = TokenClass::AtomStart;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = TokenClass::AtomStart;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = TokenClass::RingNumber;
  for (unsigned char c : std::string_view("*[")) t[c] = TokenClass::AtomStart;
  t['%'] = TokenClass::RingNumber;
  for (unsigned char c : std::string_view("-=#$:~/\\")) t[c] = TokenClass::Bond;
  return t;
}
constexpr std::array<TokenClass, 256> k_token_class = make_token_classes();

// Per byte, 1 in the low half for a byte that may start an atom outside brackets or open a bracket
// atom (inside brackets every upper-case letter but H counts: exact for the usual text, a little
// over at a chirality class such as `@TH1`, under at a hydrogen atom), and 1 in the high half for a
// byte that may start a ring number: one addition a byte counts both, and neither half can carry
// into the other, as a text is shorter than 2^32 bytes.
constexpr std::array<std::uint64_t, 256> make_hint_counts() {
  std::array<std::uint64_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = 1;
  // In brackets an H is far more often the atom's hydrogen count than a hydrogen atom of its own
  // ([H], [2H]): left out, the count of the usual text is exact, so the molecule's rows need no
  // shrinking once read, and the rare undercount only grows them.
  t['H'] = 0;
  for (unsigned char c : std::string_view("*bcnops")) t[c] = 1;
  for (std::size_t c = 0; c < t.size(); ++c)
    if (k_token_class[c] == TokenClass::RingNumber) t[c] |= std::uint64_t{1} << 32;
  return t;
}
constexpr std::array<std::uint64_t, 256> k_hint_counts = make_hint_counts();

// Atom and bond counts for reserving, without branches (text bytes are unpredictable): a connected
// text has one bond fewer than its atoms, and one more per two ring digits. Over-counting costs
// capacity (and a copy when the rows are fitted), under-counting a growth.
struct SizeHint {
  std::size_t atoms = 0;
  std::size_t bonds = 0;
};

SizeHint size_hint(std::string_view s) noexcept {
  std::uint64_t counts = 0;
  for (char c : s) counts += k_hint_counts[static_cast<unsigned char>(c)];
  const std::size_t atoms = counts & 0xffffffffu, digits = counts >> 32;
  return {atoms, atoms + digits / 2 - (atoms != 0 ? 1 : 0)};
}

// The scan: one pass over the bytes, building atom and chain-bond rows directly and recording ring
// numbers for the closure pass.
class Scanner {
 public:
  Scanner(std::string_view text, ScanState& state, std::vector<model::Atom>& atoms, std::vector<model::Bond>& bonds)
      : s_(text), st_(state), atoms_(atoms), bonds_(bonds) {}

  [[nodiscard]] Result<void, SmilesWriteError> run() {
    const std::size_t n = s_.size();
    std::size_t i = 0;
    while (i < n) {
      const TokenClass k = classify(i);
      // Acceptance comes first: what may follow depends on what came before, not on the token.
      if (cur_ == k_no_atom) {
        if (k != TokenClass::AtomStart) return fail(syntax(i, k_expected_operand));
      } else if (pending_ != WrittenBond::None || direction_ != BondDirection::None) {
        if (k != TokenClass::AtomStart && !(k == TokenClass::RingNumber && !branch_opened_))
          return fail(syntax(i, k_expected_operand));
      } else if (branch_opened_) {
        if (k != TokenClass::AtomStart && k != TokenClass::Bond) return fail(syntax(i, k_expected_operand));
      }
      switch (k) {
        case TokenClass::AtomStart: {
          QM_TRY(i, read_atom(i));
          break;
        }
        case TokenClass::RingNumber: {
          if (s_[i] != '%') {  // one digit, nearly every ring number
            ring_number(static_cast<std::uint32_t>(s_[i] - '0'), i);
            ++i;
            break;
          }
          const detail::RingNumberRead r = detail::read_ring_number(rest(i));
          if (!r.error.empty()) return fail(syntax(i, r.error));
          ring_number(r.ring.number, i);
          i += r.ring.length;
          break;
        }
        case TokenClass::Bond:
          i = read_bond(i);
          break;
        case TokenClass::Other: {
          const char c = s_[i];
          if (c == '(') {
            st_.branch_stack.push_back(cur_);
            branch_opened_ = true;
          } else if (c == ')') {
            if (st_.branch_stack.empty()) return fail(syntax(i, "unmatched branch close"));
            cur_ = st_.branch_stack.back();
            st_.branch_stack.pop_back();
          } else if (c == '.') {
            cur_ = k_no_atom;
          } else {
            return fail(SmilesWriteError::Unsupported{.token = character_at(s_, i), .offset = i});
          }
          ++i;
          break;
        }
      }
    }
    if (pending_ != WrittenBond::None || direction_ != BondDirection::None || cur_ == k_no_atom)
      return fail(syntax(n, k_missing_operand));
    if (st_.open_count != 0) return fail(SmilesWriteError::UnclosedRing{.index = lowest_open_ring()});
    if (!st_.branch_stack.empty()) return fail(syntax(n, "unclosed branch"));
    return {};
  }

  /// Whether any atom was written with a chirality mark.
  [[nodiscard]] bool any_chirality() const noexcept { return any_chirality_; }

 private:
  // The text from a position inside it (no bounds check to pay for).
  std::string_view rest(std::size_t i) const noexcept { return {s_.data() + i, s_.size() - i}; }

  TokenClass classify(std::size_t i) const noexcept {
    const char c = s_[i];
    if (c == '<') return i + 1 < s_.size() && s_[i + 1] == '-' ? TokenClass::Bond : TokenClass::Other;
    return k_token_class[static_cast<unsigned char>(c)];
  }

  std::size_t read_bond(std::size_t i) {
    const char c = s_[i];
    const bool arrow_next = i + 1 < s_.size() && ((c == '-' && s_[i + 1] == '>') || (c == '<' && s_[i + 1] == '-'));
    if (arrow_next) {
      pending_ = c == '-' ? WrittenBond::DativeForward : WrittenBond::DativeBackward;
      return i + 2;
    }
    switch (c) {
      case '-':
        pending_ = WrittenBond::Single;
        break;
      case '=':
        pending_ = WrittenBond::Double;
        break;
      case '#':
        pending_ = WrittenBond::Triple;
        break;
      case '$':
        pending_ = WrittenBond::Quadruple;
        break;
      case ':':
        pending_ = WrittenBond::Aromatic;
        break;
      case '~':
        pending_ = WrittenBond::Any;
        break;
      case '/':
        direction_ = BondDirection::EndUpRight;
        break;
      default:  // '\\'; a doubled backslash (an escaping artefact) reads as one
        direction_ = BondDirection::EndDownRight;
        if (i + 1 < s_.size() && s_[i + 1] == '\\') return i + 2;
        break;
    }
    return i + 1;
  }

  Result<std::size_t, SmilesWriteError> read_atom(std::size_t i) {
    if (s_[i] != '[') {
      const detail::OrganicAtom o = detail::read_organic_atom(rest(i));
      if (o.length == 0) return fail(SmilesWriteError::Atom{.offset = i, .text = errors::excerpt(rest(i))});
      create_atom(o.element, o.aromatic);
      finish_atom();
      return i + o.length;
    }
    return read_bracket_atom(i);
  }

  // Kept out of line so the organic-subset path above stays small enough to inline.
  [[gnu::noinline]] Result<std::size_t, SmilesWriteError> read_bracket_atom(std::size_t i) {
    const std::size_t close = s_.find(']', i + 1);
    if (close == std::string_view::npos) return fail(syntax(i, "unclosed bracket atom"));
    const std::string_view content = s_.substr(i + 1, close - i - 1);
    const auto b = detail::read_bracket_atom(content);
    if (!b) return fail(SmilesWriteError::Atom{.offset = i, .text = errors::excerpt(content)});
    model::AtomProperties& p = create_atom(b->element, b->aromatic);
    p.no_implicit = true;
    p.formal_charge = b->charge;
    p.explicit_hydrogens = b->hydrogens;
    if (b->isotope != 0) p.isotope = b->isotope;
    p.atom_map = b->atom_map;
    p.chiral_tag = b->chiral_tag;
    p.set_chiral_permutation(b->chiral_permutation);
    any_chirality_ = any_chirality_ || b->chiral_tag != ChiralTag::Unspecified;
    finish_atom();
    return close + 1;
  }

  model::AtomProperties& create_atom(types::Element element, bool aromatic) {
    model::Atom& atom = atoms_.emplace_back(std::move(blank_atom_));
    atom.id = AtomId{atoms_.size() - 1};
    atom.element = element;
    atom.properties.is_aromatic = aromatic;
    return atom.properties;
  }

  // Links the atom just created to the current atom and makes it current. Inlined into both atom
  // paths: it runs once per atom.
  [[gnu::always_inline]] void finish_atom() {
    const auto a = static_cast<std::uint32_t>(atoms_.size() - 1);
    const std::uint32_t from = cur_;
    if (from == k_no_atom) {
      st_.atoms.push_back({.parent = k_no_atom, .degree = 0, .fragment_start = true});
    } else {
      st_.atoms.push_back({.parent = from, .degree = 1, .fragment_start = false});
      ++st_.atoms[from].degree;
      std::uint32_t begin = from, end = a;
      BondOrder order;
      if (pending_ == WrittenBond::None) {
        const bool aromatic = atoms_[from].properties.is_aromatic && atoms_[a].properties.is_aromatic;
        order = aromatic ? BondOrder::Aromatic : BondOrder::Single;
      } else {
        order = detail::stored_order(pending_);
        if (pending_ == WrittenBond::DativeBackward) std::swap(begin, end);
      }
      detail::append_bond(bonds_, blank_bond_, begin, end, order, direction_, pending_ == WrittenBond::Any);
      if (pending_ == WrittenBond::Single && (atoms_[from].element.is_dummy() || atoms_[a].element.is_dummy()))
        st_.dummy_singles.push_back(static_cast<std::uint32_t>(bonds_.size() - 1));
      if (st_.number_bonds) st_.cx_index.push_back(completed_);
      ++completed_;
    }
    pending_ = WrittenBond::None;
    direction_ = BondDirection::None;
    branch_opened_ = false;
    cur_ = a;
  }

  [[gnu::always_inline]] void ring_number(std::uint32_t number, std::size_t position) {
    // A ring number written after a closed branch, on a tetrahedral atom with few chain bonds so
    // far, reads as the opposite tag: the neighbour order it implies differs from the one the
    // written-order rule later assumes.
    model::AtomProperties& p = atoms_[cur_].properties;
    detail::AtomScan& info = st_.atoms[cur_];
    const bool branch_closed = cur_ + 1 != atoms_.size();
    const bool tetrahedral = p.chiral_tag == ChiralTag::TetrahedralCw || p.chiral_tag == ChiralTag::TetrahedralCcw;
    if (branch_closed && tetrahedral &&
        (info.degree == 1 || (info.degree == 2 && cur_ != 0) || (info.degree == 3 && cur_ == 0)))
      p.chiral_tag = p.chiral_tag == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;

    ++info.ring_bonds;
    const auto slot = static_cast<std::uint32_t>(st_.slots.size());
    st_.slots.push_back({.atom = cur_, .ring = number, .bond = detail::k_unresolved});
    const RingSide here{.order = pending_, .direction = direction_, .atom = cur_, .position = position, .slot = slot};
    RingSide* open = nullptr;
    if (number < st_.open_small.size()) {
      if (st_.open_small[number].atom != k_no_atom) open = &st_.open_small[number];
    } else if (auto it = st_.open_large.find(number); it != st_.open_large.end()) {
      open = &it->second;
    }
    if (open) {
      st_.closures.push_back({.opening = *open, .closing = here, .ring = number, .completed = completed_++});
      if (number < st_.open_small.size()) {
        open->atom = k_no_atom;
      } else {
        st_.open_large.erase(number);
      }
      --st_.open_count;
    } else {
      if (number < st_.open_small.size()) {
        st_.open_small[number] = here;
      } else {
        st_.open_large.emplace(number, here);
      }
      ++st_.open_count;
    }
    pending_ = WrittenBond::None;
    direction_ = BondDirection::None;
  }

  // Several rings may be left open; the lowest number is reported so the error is reproducible.
  std::uint32_t lowest_open_ring() const {
    for (std::uint32_t r = 0; r < st_.open_small.size(); ++r)
      if (st_.open_small[r].atom != k_no_atom) return r;
    std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
    for (const auto& [r, side] : st_.open_large) lowest = std::min(lowest, r);
    return lowest;
  }

  std::string_view s_;
  ScanState& st_;
  std::vector<model::Atom>& atoms_;
  std::vector<model::Bond>& bonds_;
  std::uint32_t cur_ = k_no_atom;
  WrittenBond pending_ = WrittenBond::None;
  BondDirection direction_ = BondDirection::None;
  bool branch_opened_ = false;
  bool any_chirality_ = false;
  std::uint32_t completed_ = 0;  // bonds completed so far, in text order
  // New rows are moved out of these default rows. A moved-from row is a default row again (its lists
  // are empty and its boxes null), and a move is a member-wise copy, where building a row in place
  // clears the whole row as one block first, which costs more than the rest of the atom.
  model::Atom blank_atom_{};
  model::Bond blank_bond_{};
};

// The adjacency by counting sort of the bond rows: each row lists its bonds in bond order. The row
// sizes come from the scan, which counted each atom's chain bonds and ring numbers.
model::Adjacency build_adjacency(std::span<const detail::AtomScan> scan, std::span<const model::Bond> bonds) {
  const std::size_t atom_count = scan.size();
  // The text's length bounds both counts; rows of that many atoms could not be held in memory
  // long before they reach the table's limits.
  QM_ASSERT(atom_count <= model::Adjacency::k_max_atoms && bonds.size() <= model::Adjacency::k_max_entries / 2);
  // The row starts on the stack for most molecules; the table copies them into its one block, and
  // they are then the fill cursors.
  std::array<std::uint32_t, 129> small;
  std::vector<std::uint32_t> large;
  std::uint32_t* starts = small.data();
  if (atom_count + 1 > small.size()) {
    large.resize(atom_count + 1);
    starts = large.data();
  }
  starts[0] = 0;
  for (std::size_t a = 0; a < atom_count; ++a) starts[a + 1] = starts[a] + scan[a].degree + scan[a].ring_bonds;
  QM_ASSERT(starts[atom_count] == 2 * bonds.size());
  return model::Adjacency::from_row_starts(std::span<const std::uint32_t>(starts, atom_count + 1),
                                           [&](std::span<model::AdjacencyEntry> entries) {
                                             for (const model::Bond& b : bonds) {
                                               entries[starts[index(b.begin)]++] = {b.end, b.id};
                                               entries[starts[index(b.end)]++] = {b.begin, b.id};
                                             }
                                           });
}

// The graph of a SMILES text: scan, closure bonds, adjacency, chirality over the stored order, and
// validation, into `out`. `state` is cleared first and keeps the bond numbers in text order
// (`cx_index`).
Result<void, SmilesWriteError> read_graph(std::string_view smiles, ScanState& state, model::Topology& out) {
  state.clear();
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  bool chirality = false;
  if (!smiles.empty()) {
    const SizeHint hint = size_hint(smiles);
    atoms.reserve(hint.atoms);
    bonds.reserve(hint.bonds);
    state.atoms.reserve(hint.atoms);
    Scanner scanner(smiles, state, atoms, bonds);
    QM_TRY_VOID(scanner.run());
    QM_TRY_VOID(detail::resolve_ring_closures(state, atoms, bonds));
    chirality = scanner.any_chirality();
  }
  if (!chirality) {
    // The model's own build of the table is the same counting sort in bond order; a table it built
    // from the rows is checked without replaying the rows against it, so most texts take this road.
    auto topology = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
    if (!topology) return fail(SmilesWriteError::Model{topology.error().message()});
    out = *std::move(topology);
    return {};
  }
  // The chirality adjustment reads the stored neighbour order before the topology exists.
  model::Adjacency adjacency = build_adjacency(state.atoms, bonds);
  QM_TRY_VOID(detail::adjust_parsed_chirality(atoms, bonds, adjacency, state));
  auto topology = model::Topology::from_parts({.atoms = std::move(atoms),
                                               .bonds = std::move(bonds),
                                               .adjacency = std::move(adjacency),
                                               .substance_groups = {},
                                               .stereo_groups = {}});
  if (!topology) return fail(SmilesWriteError::Model{topology.error().message()});
  out = *std::move(topology);
  return {};
}

// Indices and offsets of the scan are 32-bit; a longer text could not be numbered.
constexpr std::size_t k_max_smiles_bytes = std::numeric_limits<std::uint32_t>::max() - 1;
// Texts up to this length leave the thread's scan state as it is (some 500 atoms at most, the
// molecules whose tables the later steps keep too); after a longer one it is replaced by an empty
// state.
constexpr std::size_t k_kept_scan_text_bytes = 1024;

// Chiral tags from the wedges of a CX block and the flat conformer; 2D points lie at z = 0.
Result<void, SmilesWriteError> chiral_tags_from_wedges(ParsedMolecule& molecule, const ConformerRef& flat) {
  const model::CoordinateBlock& block = molecule.coordinates;
  std::vector<model::Point3D> points;
  if (flat.collection == types::CoordinateDimension::TwoD) {
    const auto& coords = block.conformers_2d[flat.position].coords;
    points.reserve(coords.size());
    for (const model::Point2D& p : coords) points.push_back({p.x, p.y, 0.0});
  } else {
    points = block.conformers_3d[flat.position].coords;
  }
  if (auto r = core::assign_chiral_tags_from_wedges(molecule.topology, points, flat.id, false); !r)
    return fail(SmilesWriteError::WriterStereo{r.error().message()});
  return {};
}

// A bond as the SMILES text wrote it, before CX records turned it.
struct WrittenBondEnds {
  model::BondEnd begin{};
  model::BondEnd end{};
  BondDirection direction = BondDirection::None;
};

std::vector<WrittenBondEnds> written_bond_ends(const model::Topology& topology) {
  std::vector<WrittenBondEnds> out;
  out.reserve(topology.bond_count());
  for (const model::Bond& b : topology.bonds()) out.push_back({b.begin, b.end, b.direction});
  return out;
}

bool is_slash(BondDirection d) noexcept { return d == BondDirection::EndUpRight || d == BondDirection::EndDownRight; }

// Whether `end` of the double bond `bond` has no single bond left that could carry its
// configuration as a slash, the wedges staying where they are.
bool only_wedges_beside(const model::Topology& t, const model::Bond& bond, AtomId end) {
  for (const model::AdjacencyEntry& e : t.neighbors(end)) {
    if (e.bond == bond.id) continue;
    const model::Bond& b = t.bond(e.bond);
    if (b.order != BondOrder::Single && b.order != BondOrder::Aromatic) continue;
    if (b.direction == BondDirection::None || is_slash(b.direction)) return false;
  }
  return true;
}

// Whether the wedged bond `b` is the only single bond left at an end of a cis/trans double bond.
bool blocks_a_configured_end(const model::Topology& t, const model::Bond& b) {
  for (AtomId side : {AtomId{b.begin}, AtomId{b.end}}) {
    for (const model::AdjacencyEntry& e : t.neighbors(side)) {
      const model::Bond& d = t.bond(e.bond);
      const bool configured = d.stereo == types::BondStereo::Cis || d.stereo == types::BondStereo::Trans;
      if (d.order == BondOrder::Double && configured && only_wedges_beside(t, d, side)) return true;
    }
  }
  return false;
}

// A bond holds one direction, so a wedge of the CX block on a bond the text marked "/" or "\" took
// the place of a double bond's configuration. Once the wedges have given their centres' tags, such
// a bond gets back the slash and the ends the text wrote. A wedge that is the only single bond at
// an end of a double bond set cis or trans by a "c" or "t" record goes too, so that detection can
// write the configuration on it.
Result<void, SmilesWriteError> restore_bonds_under_wedges(model::Topology& topology,
                                                          std::span<const WrittenBondEnds> written) {
  std::vector<BondId> back;
  for (const model::Bond& b : topology.bonds()) {
    if (index(b.id) >= written.size()) continue;
    if (b.direction != BondDirection::BeginWedge && b.direction != BondDirection::BeginDash) continue;
    if (is_slash(written[index(b.id)].direction) || blocks_a_configured_end(topology, b)) back.push_back(b.id);
  }
  for (BondId id : back) {
    const WrittenBondEnds& w = written[index(id)];
    auto edited = topology.edit_bond(id, [&](model::Bond& row) {
      row.begin = w.begin;
      row.end = w.end;
      row.direction = w.direction;
    });
    if (!edited) return fail(SmilesWriteError::Model{edited.error().message()});
  }
  return {};
}

// Chiral tags from a three-dimensional conformer, for a molecule that has no flat one. The tags the
// coordinates give replace the written ones.
Result<void, SmilesWriteError> chiral_tags_from_3d(ParsedMolecule& molecule, const ConformerRef& conformer) {
  auto rows = core::assign_valences_with_mode(molecule.topology, false);
  if (!rows) return fail(SmilesWriteError::WriterStereo{rows.error().message()});
  // The rows become the atoms' cached valence facts (every value fits a byte).
  for (std::size_t a = 0; a < molecule.topology.atom_count(); ++a)
    molecule.topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::source_valence_facts) = {
        static_cast<std::int8_t>(rows->explicit_valence[a]), static_cast<std::int8_t>(rows->implicit_hydrogens[a])};
  if (auto r = molecule.props.remove(model::keys::k_stereochem_done); !r)
    return fail(SmilesWriteError::MoleculeProperty{std::move(r).error()});
  const auto id =
      static_cast<std::int32_t>(std::min<std::uint64_t>(conformer.id, std::numeric_limits<std::int32_t>::max()));
  auto tagged =
      core::assign_chiral_tags_from_structure(molecule.topology, molecule.coordinates.conformers_3d, *rows, id, true);
  if (!tagged) return fail(SmilesWriteError::WriterStereo{tagged.error().message()});
  if (tagged->ran_3d) molecule.topology = std::move(tagged->topology);
  return {};
}

// Atropisomer twists from the wedges of a CX block, read with the flat conformer, else the 3D one,
// else from the wedges alone; the perception's valence facts, conjugation and hybridisation are kept.
Result<void, SmilesWriteError> atropisomers_from_wedges(ParsedMolecule& molecule,
                                                        const StereoConformerChoice& conformers) {
  // Axes are found only next to a wedge or hash, which only a CX block brings; most molecules have
  // none and need no perception at all.
  const auto bonds = molecule.topology.bonds();
  const auto is_marked = [](const model::Bond& b) {
    return (b.direction == types::BondDirection::BeginWedge || b.direction == types::BondDirection::BeginDash) &&
           (b.order == types::BondOrder::Single || b.order == types::BondOrder::Aromatic);
  };
  if (std::none_of(bonds.begin(), bonds.end(), is_marked)) return {};
  const std::optional<ConformerRef>& chosen = conformers.flat ? conformers.flat : conformers.three_d;
  core::StereoCoordinateKind kind = core::StereoCoordinateKind::None;
  core::StereoConformerView view;
  if (chosen) {
    const model::CoordinateBlock& block = molecule.coordinates;
    if (chosen->collection == types::CoordinateDimension::TwoD) {
      kind = core::StereoCoordinateKind::TwoD;
      view = core::StereoConformerView::of(block.conformers_2d[chosen->position]);
    } else {
      // A flat conformer kept in the 3D list has no 3D flag, which makes the perception read it flat.
      kind = core::StereoCoordinateKind::ThreeD;
      view = core::StereoConformerView::of(block.conformers_3d[chosen->position]);
    }
  }
  auto found = core::detect_atropisomer_chirality(molecule.topology, kind, chosen ? &view : nullptr);
  if (!found)
    return fail(SmilesWriteError::ParserAtropisomer{errors::Box<errors::AtropisomerError>(std::move(found).error())});
  if (auto applied = core::apply_atropisomer_perception(molecule.topology, *found); !applied)
    return fail(SmilesWriteError::Model{applied.error().message()});
  return {};
}

Result<void, SmilesWriteError> set_cx_data(ParsedMolecule& molecule, std::string_view data) {
  if (auto r = molecule.props.insert(PropertyText(model::keys::k_cxsmiles_data),
                                     PropertyValue::of_string(PropertyText(data)));
      !r)
    return fail(SmilesWriteError::MoleculeProperty{std::move(r).error()});
  return {};
}

// A CX block at the start of `rest`: read, then applied to a copy that replaces the molecule only
// when every record applied, so the molecule is changed all or nothing. Without `strict_cxsmiles`
// an unreadable or inapplicable block is dropped with the rest of the text. Returns whether records
// were applied.
Result<bool, SmilesWriteError> read_cx_block(std::string_view rest, const SmilesParseParams& params,
                                             ParsedMolecule& molecule, std::span<const std::uint32_t> cx_bond_numbers) {
  const std::uint64_t atom_count = molecule.topology.atom_count();
  if (atom_count > std::numeric_limits<std::uint32_t>::max()) {
    if (params.strict_cxsmiles) return fail(SmilesWriteError::Cx{"CX atom count exceeds source unsigned32 domain"});
    QM_TRY_VOID(set_cx_data(molecule, {}));
    return false;
  }
  const cx::CxExtensions block =
      cx::parse_cx_extensions(rest, cx::CxAtomWindow{0, static_cast<std::uint32_t>(atom_count)});
  if (block.diagnostic) {
    std::string_view line = *block.diagnostic;
    if (line.ends_with('\n')) line.remove_suffix(1);  // the writer adds the line break
    platform::warn(line);
  }
  if (!block.complete) {
    if (params.strict_cxsmiles)
      return fail(SmilesWriteError::Cx{block.error ? block.error->message() : "failure parsing CXSMILES extensions"});
    QM_TRY_VOID(set_cx_data(molecule, {}));
    return false;
  }
  ParsedMolecule lowered{.topology = molecule.topology.clone(),
                         .coordinates = molecule.coordinates,
                         .props = molecule.props,
                         .name = molecule.name};
  if (auto applied = detail::apply_cx_records(lowered, block.records, cx_bond_numbers); !applied) {
    if (params.strict_cxsmiles) return fail(std::move(applied).error());
    QM_TRY_VOID(set_cx_data(molecule, {}));
    return false;
  }
  molecule = std::move(lowered);
  QM_TRY_VOID(set_cx_data(molecule, rest.substr(0, block.consumed)));
  if (params.parse_name) {
    const std::string_view name = trim_start(rest.substr(block.consumed));
    if (!name.empty()) molecule.name = std::string(name);
  }
  return true;
}

// What follows the SMILES part: a CX block, a name, or both. Returns whether CX records were
// applied to the molecule.
Result<bool, SmilesWriteError> read_trailing_text(std::string_view rest, const SmilesParseParams& params,
                                                  ParsedMolecule& molecule,
                                                  std::span<const std::uint32_t> cx_bond_numbers) {
  if (rest.empty()) return false;
  if (!params.allow_cxsmiles) {
    if (params.parse_name) molecule.name = std::string(rest);
    return false;
  }
  if (rest.front() == '|') return read_cx_block(rest, params, molecule, cx_bond_numbers);
  if (params.parse_name) {
    molecule.name = std::string(rest);
  } else if (params.strict_cxsmiles) {
    return fail(SmilesWriteError::Cx{"CXSMILES extension does not start with | and parseName=false"});
  }
  return false;
}

}  // namespace

namespace {

// Post-processing: the shared reading steps and stereo finishing; the finished valences become the
// atoms' cached valence facts.
Result<ParsedMolecule, SmilesWriteError> post_process_parsed(ParsedMolecule molecule, const SmilesParseParams& params,
                                                             std::optional<ConformerRef> conformer) {
  core::ReadFinishing how{.sanitize = params.sanitize,
                          .remove_hydrogens = params.remove_hydrogens,
                          .conformer_rule = core::StereoConformerRule::Given,
                          .given_conformer = std::nullopt};
  if (conformer) how.given_conformer = conformer->id;
  auto finished = core::finish_read_record(std::move(molecule), how);
  if (!finished) {
    return fail(std::visit(
        [](auto&& e) -> SmilesWriteError {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, errors::HydrogenError>) {
            return SmilesWriteError::ParserRemoveHydrogens{errors::Box<errors::HydrogenError>(std::move(e))};
          } else if constexpr (std::is_same_v<E, errors::SanitizeError>) {
            return SmilesWriteError::ParserSanitize{errors::Box<errors::SanitizeError>(std::move(e))};
          } else if constexpr (std::is_same_v<E, errors::SmilesStereoError>) {
            return SmilesWriteError::ParserStereo{errors::Box<errors::SmilesStereoError>(std::move(e))};
          } else {
            return SmilesWriteError::MoleculeProperty{std::move(e)};
          }
        },
        std::move(finished).error().step));
  }
  if (finished->derived.valence) {
    const core::ValenceRows& rows = *finished->derived.valence;
    model::Topology& t = finished->topology;
    for (std::size_t k = 0;
         k < t.atom_count() && k < rows.explicit_valence.size() && k < rows.implicit_hydrogens.size(); ++k) {
      // Rows hold values in -128..127.
      t.mutable_atom_field(AtomId{k}, &model::AtomProperties::source_valence_facts) = {
          static_cast<std::int8_t>(rows.explicit_valence[k]), static_cast<std::int8_t>(rows.implicit_hydrogens[k])};
    }
  }
  if (finished->props.get(model::keys::k_needs_query_scan))
    return fail(SmilesWriteError::UnsupportedCx{"CX atom-query completion requires the canonical QueryGraph"});
  return *std::move(finished);
}

}  // namespace

namespace {

// The read into `molecule`, a default record, which the caller discards on an error.
Result<void, SmilesWriteError> parse_into(std::string_view text, const SmilesParseParams& params, bool post_process,
                                          ParsedMolecule& molecule) {
  const SplitText split = split_text(text, params);
  std::string replaced;
  std::string_view smiles = split.smiles;
  if (!params.replacements.empty()) {
    QM_TRY(replaced, detail::apply_replacements(smiles, params.replacements));
    smiles = replaced;
  }
  smiles = trim_start(smiles);
  if (smiles.size() > k_max_smiles_bytes)
    return fail(SmilesWriteError::Model{"SMILES text of " + std::to_string(smiles.size()) +
                                        " bytes exceeds the 4294967294 bytes a molecule can be read from"});

  // The scan state is reused per thread, so small texts read without allocating it again. A long
  // text's rows are given back when the read ends: kept, they would be held through whatever the
  // caller does next with the molecule (a canonical write of a large one peaks well after its read).
  const platform::ThreadScratch<ScanState> scratch(smiles.size() > k_kept_scan_text_bytes);
  ScanState& state = *scratch;
  // The graph is read into the molecule's own topology (an empty one holds no block).
  state.number_bonds = params.skip_cleanup || (params.allow_cxsmiles && split.rest.starts_with('|'));
  QM_TRY_VOID(read_graph(smiles, state, molecule.topology));
  if (params.skip_cleanup) {
    // The bond numbers in text order stay on the bonds for callers that asked to keep them. Without
    // `skip_cleanup` the clean-up would remove them again at once, so they are not written at all:
    // CX records find bonds through `state.cx_index`, which holds the same numbers.
    for (std::size_t k = 0; k < molecule.topology.bond_count(); ++k) {
      auto r = molecule.topology.edit_bond_properties(BondId{k}, [&](auto& props) {
        return props.insert(PropertyText(model::keys::k_cxsmiles_bond_index),
                            PropertyValue::of_uint(state.cx_index[k]));
      });
      QM_ASSERT(r.has_value());  // a fresh store takes any non-empty key
    }
  }
  if (params.sanitize && !state.dummy_singles.empty()) {
    // A bond written "-" at a dummy and one left implicit are both single once read, but only the
    // second may be an aromatic bond the text could not spell at "*": the Kekule step of the read
    // keeps the first single, or a written text could read back with the double bond moved to it.
    for (std::uint32_t k : state.dummy_singles) {
      auto r = molecule.topology.edit_bond_properties(BondId{k}, [&](auto& props) {
        return props.insert(PropertyText(model::keys::k_written_single), PropertyValue::of_int(1));
      });
      QM_ASSERT(r.has_value());
    }
  }
  // Only a CX block changes bond directions; the text's are kept for the wedges it puts on them.
  const std::vector<WrittenBondEnds> written =
      split.rest.starts_with('|') ? written_bond_ends(molecule.topology) : std::vector<WrittenBondEnds>{};
  QM_TRY(const bool cx_applied, read_trailing_text(split.rest, params, molecule, state.cx_index));

  // Chirality from wedges or 3D points needs conformers, and both it and the request to detect atom
  // stereo come only with applied CX records: without them the molecule has no conformer and no such
  // request, and there is nothing to look for.
  StereoConformerChoice conformers;
  if (cx_applied) {
    QM_TRY(conformers, find_default_conformers(molecule.coordinates));
    if (molecule.props.get(model::keys::k_needs_detect_atom_stereo)) {
      if (auto r = molecule.props.remove(model::keys::k_needs_detect_atom_stereo); !r)
        return fail(SmilesWriteError::MoleculeProperty{std::move(r).error()});
      if (conformers.flat) QM_TRY_VOID(chiral_tags_from_wedges(molecule, *conformers.flat));
    }
    if (!conformers.flat && conformers.three_d) QM_TRY_VOID(chiral_tags_from_3d(molecule, *conformers.three_d));
    QM_TRY_VOID(atropisomers_from_wedges(molecule, conformers));
    QM_TRY_VOID(restore_bonds_under_wedges(molecule.topology, written));
  }

  if (post_process) {
    const std::optional<ConformerRef> stereo_conformer = conformers.flat ? conformers.flat : conformers.three_d;
    QM_TRY(molecule, post_process_parsed(std::move(molecule), params, stereo_conformer));
  }

  if (!params.skip_cleanup && (cx_applied || post_process)) {
    // Only CX records leave properties on atoms, bonds and groups: the scan stores none, and the
    // bond numbers are written only when they are kept. Without records there is nothing to clean,
    // unless post-processing asks for the non-tetrahedral check.
    QM_TRY_VOID(clean_up_after_parsing(molecule.topology, post_process));
  }
  if (molecule.name && molecule.name->empty()) molecule.name.reset();
  // The topology was validated when it was read and only properties changed since, so the second
  // validation is only needed once CX records can change it.
  if (auto valid = molecule.coordinates.validate(molecule.topology.atom_count()); !valid)
    return fail(SmilesWriteError::Model{valid.error().message()});
  return {};
}

}  // namespace

Result<ParsedMolecule, SmilesWriteError> parse_smiles(std::string_view text, const SmilesParseParams& params) {
  return parse_smiles(text, params, false);
}

Result<ParsedMolecule, SmilesWriteError> parse_smiles(std::string_view text, const SmilesParseParams& params,
                                                      bool post_process) {
  ParsedMolecule molecule;
  if (auto read = parse_into(text, params, post_process, molecule); !read) return fail(std::move(read).error());
  return molecule;
}

Result<void, SmilesWriteError> parse_smiles_into(std::string_view text, const SmilesParseParams& params,
                                                 ParsedMolecule& out) {
  return parse_into(text, params, false, out);
}

}  // namespace quillmere::smiles
