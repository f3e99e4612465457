// SMARTS scanner: the context stack, the bracket element table and the token rules.
#include "quillmere/search/smarts_scan.hpp"

#include "smarts_parser.hpp"

#include <algorithm>
#include <array>

namespace quillmere::search {
namespace {

using errors::SmartsParseError;

// The element symbols recognised inside brackets, in the order they are tried. The lookup below
// relies on three-letter symbols coming before two-letter ones before one-letter ones; Cl and Br
// (organic symbols) and the one-letter symbols H B C N O F P S I are handled by the general rules.
constexpr auto k_bracket_elements = std::to_array<std::string_view>({
    "Uut", "Uup", "He", "Li", "Be", "Ne", "Na", "Mg", "Al", "Si", "Ar", "Ca", "Sc", "Ti", "Cr", "Mn", "Co", "Fe",
    "Ni",  "Cu",  "Zn", "Ga", "Ge", "As", "Se", "Kr", "Rb", "Sr", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag",
    "Cd",  "In",  "Sn", "Sb", "Te", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy",
    "Ho",  "Er",  "Tm", "Yb", "Lu", "Hf", "Ta", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At",
    "Rn",  "Fr",  "Ra", "Ac", "Th", "Pa", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf",
    "Db",  "Sg",  "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Fl", "Lv", "K",  "V",  "Y",  "W",  "U",
});
static_assert(k_bracket_elements.size() == 105);
static_assert(std::ranges::is_sorted(k_bracket_elements, std::ranges::greater{}, &std::string_view::size));

// The table grouped by first letter, each group in table order (which decides between symbols that
// begin alike), so that a letter is tried against its own symbols only: the group of letter L is
// `k_elements_by_letter[k_letter_start[L - 'A']]` up to the start of the next letter.
constexpr auto k_elements_by_letter = [] {
  std::array<std::string_view, k_bracket_elements.size()> out{};
  std::size_t n = 0;
  for (char c = 'A'; c <= 'Z'; ++c)
    for (std::string_view symbol : k_bracket_elements)
      if (symbol[0] == c) out[n++] = symbol;
  return out;
}();
constexpr auto k_letter_start = [] {
  std::array<std::uint8_t, 27> start{};
  std::size_t n = 0;
  for (std::size_t c = 0; c < 26; ++c) {
    start[c] = static_cast<std::uint8_t>(n);
    for (std::string_view symbol : k_bracket_elements)
      if (symbol[0] == static_cast<char>('A' + c)) ++n;
  }
  start[26] = static_cast<std::uint8_t>(n);
  return start;
}();
static_assert(k_letter_start[26] == k_bracket_elements.size());

constexpr std::array<std::string_view, 34> k_kind_names = {
    "Start",
    "OrganicElement",
    "AromaticElement",
    "SimpleAtomQuery",
    "AtomElement",
    "AtomPrimitive",
    "BondSpec",
    "DativeRight",
    "DativeLeft",
    "ChiralClass",
    "At",
    "Hybridization",
    "GroupOpen",
    "GroupClose",
    "BeginRecurse",
    "EndRecurse",
    "AtomOpen",
    "AtomClose",
    "RangeOpen",
    "RangeClose",
    "Colon",
    "Underscore",
    "Hash",
    "Minus",
    "Plus",
    "Separator",
    "Percent",
    "Digit",
    "BadCharacter",
    "Not",
    "Semi",
    "And",
    "Or",
    "EndOfStream",
};

enum Context : std::uint8_t { k_top = 0, k_bracket = 1, k_group = 2, k_recursion = 3 };

// The bytes that are one token of one byte by `general_rule` (and by no bracket rule), of a kind no
// bracket keeps: the direct reader steps over them without working out the rule. Inside brackets
// the lowercase primitive letters are such bytes too.
enum : std::uint8_t { k_plain_everywhere = 1, k_plain_in_bracket = 2 };
constexpr auto k_plain_bytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : std::string_view("!#$%&+,./:;=_{}~0123456789"))
    table[c] = k_plain_everywhere | k_plain_in_bracket;
  for (unsigned char c : std::string_view("dhkrvxz")) table[c] = k_plain_in_bracket;
  return table;
}();

// One token as the rules read it at a position; the brackets, parentheses and "$(" that change the
// context are the scanner's own.
struct Rule {
  SmartsTokenKind kind = SmartsTokenKind::BadCharacter;
  std::uint8_t payload = 0;
  std::size_t length = 1;
  std::string_view text{};
};

// The token rules over one range of a text, shared by the scanner and the direct reader below so
// both split a text the same way.
class Rules {
 protected:
  Rules(std::string_view text, SmartsScanRange range) : text_(text), range_(range), cursor_(range.begin) {}

  char at(std::size_t i) const noexcept { return i < text_.size() ? text_[i] : '\0'; }
  // Whether `n` bytes from the cursor lie inside the range.
  bool fits(std::size_t n) const noexcept { return range_.end - cursor_ >= n; }
  // Whether the two bytes at the cursor lie inside the range and spell a, b.
  bool pair_is(char a, char b) const noexcept { return fits(2) && at(cursor_) == a && at(cursor_ + 1) == b; }

  Rule text_rule(SmartsTokenKind kind, std::size_t length) const {
    return Rule{kind, 0, length, text_.substr(cursor_, length)};
  }

  // "@": a chirality class after any blanks, else a lone "@".
  Rule chirality() const {
    std::size_t j = cursor_ + 1;
    while (j < range_.end && at(j) == ' ') ++j;
    if (j + 1 < range_.end) {
      const std::string_view pair = text_.substr(j, 2);
      if (pair == "TH" || pair == "AL" || pair == "SP" || pair == "TB" || pair == "OH")
        return Rule{SmartsTokenKind::ChiralClass, 0, j + 2 - cursor_, pair};
    }
    return Rule{SmartsTokenKind::At, 0, 1, {}};
  }

  // The rules that hold inside an atom bracket only; false when none applies.
  bool bracket_rule(char c, Rule& out) const {
    if (c >= 'A' && c <= 'Z') {
      const auto letter = static_cast<std::size_t>(c - 'A');
      const std::size_t first = k_letter_start[letter], last = k_letter_start[letter + 1];
      // Every longer symbol goes on in lowercase; without a lowercase letter next, only the letter's
      // one-letter symbol, last in its group, can match.
      const bool lower_next = fits(2) && at(cursor_ + 1) >= 'a' && at(cursor_ + 1) <= 'z';
      for (std::size_t i = lower_next ? first : std::max(first, last - 1); i < last; ++i) {
        const std::string_view symbol = k_elements_by_letter[i];
        if (!fits(symbol.size())) continue;
        bool match = true;
        for (std::size_t k = 1; k < symbol.size() && match; ++k) match = at(cursor_ + k) == symbol[k];
        if (match) {
          out = text_rule(SmartsTokenKind::AtomElement, symbol.size());
          return true;
        }
      }
    }
    // The two-letter aromatic symbols begin with "s", "a" or "t" only.
    if ((c == 's' || c == 'a' || c == 't') &&
        (pair_is('s', 'i') || pair_is('a', 's') || pair_is('s', 'e') || pair_is('t', 'e'))) {
      out = text_rule(SmartsTokenKind::AromaticElement, 2);
      return true;
    }
    switch (c) {
      case 'D':
      case 'R':
      case 'X':
      case 'Z':
      case 'd':
      case 'h':
      case 'k':
      case 'r':
      case 'v':
      case 'x':
      case 'z':
        out = Rule{SmartsTokenKind::AtomPrimitive, static_cast<std::uint8_t>(c), 1, {}};
        return true;
      case '^': {
        const char d = at(cursor_ + 1);
        if (d >= '0' && d <= '5') {
          out = Rule{SmartsTokenKind::Hybridization, static_cast<std::uint8_t>(d - '0'), 2, {}};
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  // The rules of every context; a byte none of them reads is a `BadCharacter`.
  Rule general_rule(char c) const {
    using K = SmartsTokenKind;
    const auto plain = [](K kind) { return Rule{kind, 0, 1, {}}; };
    switch (c) {
      case 'C':
        return text_rule(K::OrganicElement, pair_is('C', 'l') ? 2 : 1);
      case 'B':
        return text_rule(K::OrganicElement, pair_is('B', 'r') ? 2 : 1);
      case '*':
      case 'A':
      case 'a':
        return Rule{K::SimpleAtomQuery, static_cast<std::uint8_t>(c), 1, {}};
      case 'F':
      case 'I':
      case 'N':
      case 'O':
      case 'P':
      case 'S':
        return text_rule(K::OrganicElement, 1);
      case 'H':
        return Rule{K::AtomPrimitive, 'H', 1, {}};
      case 'b':
      case 'c':
      case 'n':
      case 'o':
      case 'p':
      case 's':
        return text_rule(K::AromaticElement, 1);
      case '-':
        return pair_is('-', '>') ? Rule{K::DativeRight, 0, 2, {}} : plain(K::Minus);
      case '<':
        return pair_is('<', '-') ? Rule{K::DativeLeft, 0, 2, {}} : Rule{K::BadCharacter, '<', 1, {}};
      case '!':
        return plain(K::Not);
      case '#':
        return plain(K::Hash);
      case '$':
      case '/':
      case '=':
      case '~':
        return Rule{K::BondSpec, static_cast<std::uint8_t>(c), 1, {}};
      case '\\':
        return Rule{K::BondSpec, '\\', at(cursor_ + 1) == '\\' ? std::size_t{2} : std::size_t{1}, {}};
      case '%':
        return plain(K::Percent);
      case '&':
        return plain(K::And);
      case '+':
        return plain(K::Plus);
      case ',':
        return plain(K::Or);
      case '.':
        return plain(K::Separator);
      case ':':
        return plain(K::Colon);
      case ';':
        return plain(K::Semi);
      case '_':
        return plain(K::Underscore);
      case '{':
        return plain(K::RangeOpen);
      case '}':
        return plain(K::RangeClose);
      default:
        break;
    }
    if (c >= '0' && c <= '9') return Rule{K::Digit, static_cast<std::uint8_t>(c - '0'), 1, {}};
    return Rule{K::BadCharacter, static_cast<std::uint8_t>(c), 1, {}};
  }

  std::string_view text_;
  SmartsScanRange range_;
  std::size_t cursor_;
};

class Scanner : Rules {
 public:
  Scanner(std::string_view text, SmartsScanRange range, std::vector<SmartsToken>& tokens,
          std::vector<std::uint8_t>& stack)
      : Rules(text, range), stack_(stack), tokens_(tokens) {
    tokens_.clear();
    tokens_.reserve(std::min<std::size_t>(range.end - range.begin, 1u << 20) + 2);
    stack_.clear();
    stack_.push_back(k_top);
  }

  Result<void, SmartsParseError> run(SmartsScanMode mode) {
    emit(SmartsTokenKind::Start, static_cast<std::uint8_t>(mode), 0);
    while (cursor_ < range_.end) {
      if (!step()) return {};
    }
    if (std::find(stack_.begin(), stack_.end(), k_bracket) != stack_.end()) {
      std::uint64_t position = 0;
      for (auto it = tokens_.rbegin(); it != tokens_.rend(); ++it) {
        if (it->kind == SmartsTokenKind::AtomOpen) {
          position = it->rel_begin;
          break;
        }
      }
      tokens_.clear();
      return fail(SmartsParseError::UnclosedBracket{position});
    }
    emit(SmartsTokenKind::EndOfStream, 0, 0);
    return {};
  }

 private:
  bool in_bracket() const noexcept { return stack_.back() == k_bracket; }

  void emit(SmartsTokenKind kind, std::uint8_t payload, std::size_t length) { emit(Rule{kind, payload, length, {}}); }
  void emit(const Rule& r) {
    const std::uint64_t b = cursor_;
    const std::uint64_t e = b + r.length;
    tokens_.push_back(SmartsToken{r.kind, r.payload, r.text, b, e, b - range_.begin, e - range_.begin});
    cursor_ += r.length;
  }

  // One token; false when it ends the scan.
  bool step() {
    const char c = at(cursor_);
    if (c == '@') return emit(chirality()), true;
    if (c == '\n') {
      emit(SmartsTokenKind::EndOfStream, 0, 1);
      return false;
    }
    if (c == '$' && in_bracket() && at(cursor_ + 1) == '(') {
      stack_.push_back(k_recursion);
      emit(SmartsTokenKind::BeginRecurse, 0, 2);
      return true;
    }
    switch (c) {
      case '[':
        stack_.push_back(k_bracket);
        emit(SmartsTokenKind::AtomOpen, 0, 1);
        return true;
      case ']':
        emit(SmartsTokenKind::AtomClose, 0, 1);
        if (in_bracket()) stack_.pop_back();
        return true;
      case '(':
        stack_.push_back(k_group);
        emit(SmartsTokenKind::GroupOpen, 0, 1);
        return true;
      case ')':
        if (stack_.back() == k_recursion) {
          stack_.pop_back();
          emit(SmartsTokenKind::EndRecurse, 0, 1);
        } else {
          emit(SmartsTokenKind::GroupClose, 0, 1);
          if (stack_.back() == k_group) stack_.pop_back();
        }
        return true;
      default:
        break;
    }
    Rule r;
    if (in_bracket() && bracket_rule(c, r)) return emit(r), true;
    r = general_rule(c);
    emit(r);
    return r.kind != SmartsTokenKind::BadCharacter;
  }

  std::vector<std::uint8_t>& stack_;
  std::vector<SmartsToken>& tokens_;
};

// Reads the usual texts straight into events: what the scanner and the event stage would make of
// them, in one pass and without the token list. A recursive SMARTS inside a bracket is followed
// under the contexts the scanner would give it, for the sub-tokens it adds to the bracket. Anything
// else (a bracket or parenthesis directly inside a bracket, a line feed, a byte or token that stands
// nowhere at top level, a malformed ring number, an open bracket, a recursive SMARTS the context
// stack would pair otherwise) is refused, and the caller takes the two-stage route, which reports it.
class DirectReader : Rules {
 public:
  DirectReader(std::string_view text, SmartsScanRange range, detail::EventList& list, detail::RecursiveParts* parts)
      : Rules(text, range), list_(list), parts_(parts) {
    list_.sub_tokens.clear();
    list_.atom_events = 0;
    list_.ring_events = 0;
    // Every event but the last takes at least one byte, so the list never grows while it is read;
    // each event is made as it is written, since a bracket atom or a recursive SMARTS makes one event
    // of many bytes and a row for every byte would be set up for nothing.
    list_.events.clear();
    list_.events.reserve(range.end - range.begin + 1);
  }

  // A reader of the recursive SMARTS whose "$(" ends just before `range.begin`, up to its ")": the
  // events the part would give on its own, in the enclosing text's places.
  struct Part {};
  DirectReader(Part, std::string_view text, SmartsScanRange range, detail::EventList& list)
      : Rules(text, range), list_(list), parts_(nullptr), part_(true) {
    list_.sub_tokens.clear();
    list_.atom_events = 0;
    list_.ring_events = 0;
    list_.events.clear();  // its room is kept from the lists read before; the part's end is not known yet
  }

  // Where the part reader stopped: the ")" that closes its part.
  [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }

  bool run() {
    using detail::BondForm;
    using detail::EventKind;
    using K = SmartsTokenKind;
    while (cursor_ < range_.end) {
      const char c = at(cursor_);
      // The bytes of nearly every text first, each read as `general_rule` reads it.
      switch (c) {
        case 'C':
          pair_is('C', 'l') ? element(EventKind::ElementSymbol, 2, 17) : element(EventKind::ElementSymbol, 1, 6);
          continue;
        case 'B':
          pair_is('B', 'r') ? element(EventKind::ElementSymbol, 2, 35) : element(EventKind::ElementSymbol, 1, 5);
          continue;
        case 'N':
          element(EventKind::ElementSymbol, 1, 7);
          continue;
        case 'O':
          element(EventKind::ElementSymbol, 1, 8);
          continue;
        case 'F':
          element(EventKind::ElementSymbol, 1, 9);
          continue;
        case 'P':
          element(EventKind::ElementSymbol, 1, 15);
          continue;
        case 'S':
          element(EventKind::ElementSymbol, 1, 16);
          continue;
        case 'I':
          element(EventKind::ElementSymbol, 1, 53);
          continue;
        case 'b':
          element(EventKind::AromaticSymbol, 1, 5);
          continue;
        case 'c':
          element(EventKind::AromaticSymbol, 1, 6);
          continue;
        case 'n':
          element(EventKind::AromaticSymbol, 1, 7);
          continue;
        case 'o':
          element(EventKind::AromaticSymbol, 1, 8);
          continue;
        case 'p':
          element(EventKind::AromaticSymbol, 1, 15);
          continue;
        case 's':
          element(EventKind::AromaticSymbol, 1, 16);
          continue;
        case '=':
        case '#':
        case ':':
        case '/':
          push_bond(BondForm::Symbol, static_cast<std::uint8_t>(c), 1);
          continue;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          push(EventKind::RingDigit, 1).byte = static_cast<std::uint8_t>(c - '0');
          ++list_.ring_events;
          continue;
        case '[':
          if (part_ && groups_ + 1 == k_depth) return false;
          if (!bracket()) return false;
          continue;
        case ']':
        case '\n':
          return false;
        case '(':
          if (part_ && groups_++ + 1 == k_depth) return false;
          push(EventKind::BranchOpen, 1);
          continue;
        case ')':
          if (part_ && groups_-- == 0) {
            push(EventKind::EndOfText, 0);
            return true;
          }
          push(EventKind::BranchClose, 1);
          continue;
        case '%':
          // The scanner's contexts would take a "%(" for a group of its own, past the deepest.
          if (part_ && groups_ + 1 == k_depth && at(cursor_ + 1) == '(') return false;
          if (!ring_number()) return false;
          continue;
        case '@':
          if (chirality().kind != K::At) return false;
          push_bond(BondForm::Symbol, '@', 1);
          continue;
        default:
          break;
      }
      const Rule r = general_rule(c);
      switch (r.kind) {
        case K::SimpleAtomQuery:
          push(EventKind::SimpleAtom, 1).byte = r.payload;
          ++list_.atom_events;
          break;
        case K::BondSpec:
          push_bond(BondForm::Symbol, r.payload, r.length);
          break;
        case K::DativeRight:
          push_bond(BondForm::DativeRight, '-', 2);
          break;
        case K::DativeLeft:
          push_bond(BondForm::DativeLeft, '-', 2);
          break;
        case K::Minus:
          push_bond(BondForm::Symbol, '-', 1);
          break;
        case K::And:
          push(EventKind::AndOperator, 1);
          break;
        case K::Semi:
          push(EventKind::SemicolonOperator, 1);
          break;
        case K::Or:
          push(EventKind::OrOperator, 1);
          break;
        case K::Not:
          push(EventKind::NotOperator, 1);
          break;
        case K::Separator:
          push(EventKind::ComponentSeparator, 1);
          break;
        default:
          return false;
      }
    }
    if (part_ || cursor_ != range_.end) return false;
    push(EventKind::EndOfText, 0);
    return true;
  }

 private:
  detail::Event& push(detail::EventKind kind, std::size_t length) {
    detail::Event& e = list_.events.emplace_back(detail::DefaultInitialized{});
    e.kind = kind;
    e.offset = cursor_;
    e.position = cursor_ - range_.begin;
    cursor_ += length;
    return e;
  }
  // An atom symbol outside brackets and its `simple_atom_number`.
  void element(detail::EventKind kind, std::size_t length, std::uint8_t atomic_number) {
    detail::Event& e = push(kind, 0);
    e.text = text_.substr(cursor_, length);
    e.atomic_number = atomic_number;
    cursor_ += length;
    ++list_.atom_events;
  }
  void push_bond(detail::BondForm form, std::uint8_t byte, std::size_t length) {
    detail::Event& e = push(detail::EventKind::BondSymbol, length);
    e.form = form;
    e.byte = byte;
  }

  // "%nn" or "%(n...)" of at most five digits, as the event stage reads it.
  bool ring_number() {
    const auto digit = [&](std::size_t j) { return j < range_.end && at(j) >= '0' && at(j) <= '9'; };
    std::size_t j = cursor_ + 1;
    std::uint32_t number = 0;
    if (j < range_.end && at(j) == '(') {
      ++j;
      std::size_t digits = 0;
      while (digits < 5 && digit(j)) {
        number = number * 10 + static_cast<std::uint32_t>(at(j) - '0');
        ++digits;
        ++j;
      }
      if (digits == 0 || j >= range_.end || at(j) != ')') return false;
      ++j;
    } else {
      if (!digit(j) || at(j) == '0' || !digit(j + 1)) return false;
      number = static_cast<std::uint32_t>(at(j) - '0') * 10u + static_cast<std::uint32_t>(at(j + 1) - '0');
      j += 2;
    }
    push(detail::EventKind::RingNumber, j - cursor_).ring = number;
    ++list_.ring_events;
    return true;
  }

  // A bracket atom up to its "]", keeping the aromatic symbols and "*", "A", "a" as sub-tokens, those
  // of its recursive SMARTS included.
  bool bracket() {
    const std::size_t open = cursor_;
    const std::size_t text_begin = open + 1;
    const auto sub_begin = static_cast<std::uint32_t>(list_.sub_tokens.size());
    cursor_ = text_begin;
    while (cursor_ < range_.end) {
      const char c = at(cursor_);
      if (c == ']') {
        detail::Event& e = list_.events.emplace_back(detail::DefaultInitialized{});
        e.kind = detail::EventKind::BracketAtom;
        e.offset = open;
        e.position = open - range_.begin;
        e.text = text_.substr(text_begin, cursor_ - text_begin);
        e.sub_begin = sub_begin;
        e.sub_count = static_cast<std::uint32_t>(list_.sub_tokens.size() - sub_begin);
        ++cursor_;
        ++list_.atom_events;
        return true;
      }
      if (c == '$' && at(cursor_ + 1) == '(') {
        if (!part_ && read_part(text_begin)) continue;
        // Inside a part, its "$(", the bracket and the groups open around it count toward the depth.
        if (!recursive_part(text_begin, part_ ? groups_ + 2 : 0)) return false;
        continue;
      }
      if (!bracket_token(c, text_begin)) return false;
    }
    return false;
  }

  // One token inside a bracket that neither closes it nor opens a recursive SMARTS, kept as a
  // sub-token when the event stage keeps its kind; false where the direct reader stops.
  bool bracket_token(char c, std::size_t text_begin) {
    if ((k_plain_bytes[static_cast<unsigned char>(c)] & k_plain_in_bracket) != 0) {
      ++cursor_;
      return true;
    }
    Rule r;
    switch (c) {
      case '[':
      case '(':
      case ')':
      case '\n':
        return false;
      case '@':
        r = chirality();
        break;
      default:
        if (!bracket_rule(c, r)) r = general_rule(c);
        break;
    }
    return keep_token(r, text_begin);
  }

  bool keep_token(const Rule& r, std::size_t text_begin) {
    using K = SmartsTokenKind;
    if (r.kind == K::BadCharacter) return false;
    if (r.kind == K::AromaticElement || r.kind == K::SimpleAtomQuery)
      list_.sub_tokens.push_back(detail::BracketSubToken{r.kind, r.payload, cursor_ - text_begin, r.text});
    cursor_ += r.length;
    return true;
  }

  // The recursive SMARTS opening at the cursor ("$(") inside the bracket whose text starts at
  // `text_begin`, up to its closing ")": split into the scanner's tokens under the scanner's
  // contexts (outside brackets within it, the rules of every context; inside, the bracket rules),
  // every kept kind a sub-token of the enclosing bracket, as the event stage gathers them. Anything
  // whose tokens the context stack would pair otherwise (a "]" outside a bracket, a "[", "(" or ")"
  // directly inside a nested bracket), a line feed, a bad byte or the end of the range stops it.
  // `outer` contexts are open around it already.
  bool recursive_part(std::size_t text_begin, std::size_t outer) {
    if (outer == k_depth) return false;
    std::array<std::uint8_t, k_depth> stack;
    std::size_t depth = 0;
    stack[depth++] = k_recursion;
    cursor_ += 2;
    while (cursor_ < range_.end) {
      const char c = at(cursor_);
      if (stack[depth - 1] == k_bracket) {
        if (c == ']') {
          --depth;
          ++cursor_;
        } else if (c == '$' && at(cursor_ + 1) == '(') {
          if (outer + depth == k_depth) return false;
          stack[depth++] = k_recursion;
          cursor_ += 2;
        } else if (!bracket_token(c, text_begin)) {
          return false;
        }
        continue;
      }
      switch (c) {
        case '(':
          if (outer + depth == k_depth) return false;
          stack[depth++] = k_group;
          ++cursor_;
          continue;
        case ')':
          ++cursor_;
          if (--depth == 0) return true;
          continue;
        case '[':
          if (outer + depth == k_depth) return false;
          stack[depth++] = k_bracket;
          ++cursor_;
          continue;
        case ']':
        case '\n':
          return false;
        case '@':
          if (!keep_token(chirality(), text_begin)) return false;
          continue;
        default:
          if ((k_plain_bytes[static_cast<unsigned char>(c)] & k_plain_everywhere) != 0) {
            ++cursor_;
            continue;
          }
          if (!keep_token(general_rule(c), text_begin)) return false;
          continue;
      }
    }
    return false;
  }

  // The recursive SMARTS opening at the cursor, read as the text it encloses would be on its own,
  // into the next list of `parts_` (or one of its own): the same bytes the scanner's contexts give the
  // part, with the sub-tokens they keep in the bracket made from its events. False, with nothing
  // kept, where that reading stops; `recursive_part` then reads the part for the bracket alone.
  bool read_part(std::size_t text_begin) {
    const std::size_t start = cursor_ + 2;
    detail::EventList own;
    detail::EventList* events = &own;
    if (parts_ != nullptr) {
      if (parts_->count == parts_->parts.size()) parts_->parts.emplace_back();
      events = &parts_->parts[parts_->count].events;
    }
    DirectReader reader(Part{}, text_, SmartsScanRange{start, range_.end}, *events);
    if (!reader.run()) return false;
    const std::size_t close = reader.cursor();
    for (detail::Event& e : events->events) {
      const std::uint64_t at = e.offset;
      e.offset -= start;
      if (e.kind == detail::EventKind::AromaticSymbol) {
        list_.sub_tokens.push_back(
            detail::BracketSubToken{SmartsTokenKind::AromaticElement, 0, at - text_begin, e.text});
      } else if (e.kind == detail::EventKind::SimpleAtom) {
        list_.sub_tokens.push_back(
            detail::BracketSubToken{SmartsTokenKind::SimpleAtomQuery, e.byte, at - text_begin, {}});
      } else if (e.kind == detail::EventKind::BracketAtom) {
        for (std::uint32_t i = 0; i < e.sub_count; ++i) {
          detail::BracketSubToken sub = events->sub_tokens[e.sub_begin + i];
          sub.offset += at + 1 - text_begin;
          list_.sub_tokens.push_back(sub);
        }
      }
    }
    if (parts_ != nullptr) {
      detail::RecursivePartEvents& part = parts_->parts[parts_->count++];
      part.offset = cursor_;
      part.length = close - start;
    }
    cursor_ = close + 1;
    return true;
  }

  // Deeper nesting than this inside a bracket takes the two stages (which bound it themselves).
  static constexpr std::size_t k_depth = 64;

  detail::EventList& list_;
  detail::RecursiveParts* parts_;
  bool part_ = false;       // reading a recursive SMARTS up to its ")"
  std::size_t groups_ = 0;  // the part's parentheses open
};

}  // namespace

std::string_view name(SmartsTokenKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i < k_kind_names.size() ? k_kind_names[i] : std::string_view{};
}

std::string token_debug(const SmartsToken& token) {
  std::string out(name(token.kind));
  switch (token.kind) {
    case SmartsTokenKind::Start: {
      constexpr std::array<std::string_view, 3> k_modes = {"Molecule", "Atom", "Bond"};
      out += '(';
      out += token.payload < k_modes.size() ? k_modes[token.payload] : "Molecule";
      out += ')';
      break;
    }
    case SmartsTokenKind::OrganicElement:
    case SmartsTokenKind::AromaticElement:
    case SmartsTokenKind::AtomElement:
    case SmartsTokenKind::ChiralClass:
      out += "(\"";
      out += token.text;  // letters only: nothing to escape
      out += "\")";
      break;
    case SmartsTokenKind::SimpleAtomQuery:
    case SmartsTokenKind::AtomPrimitive:
    case SmartsTokenKind::BondSpec:
    case SmartsTokenKind::Hybridization:
    case SmartsTokenKind::Digit:
    case SmartsTokenKind::BadCharacter:
      out += '(';
      out += std::to_string(token.payload);
      out += ')';
      break;
    default:
      break;
  }
  return out;
}

SmartsScanRange smarts_scan_range(std::string_view text) noexcept {
  const auto counted = [](char c) { return static_cast<unsigned char>(c) > 0x20; };
  const auto first = std::find_if(text.begin(), text.end(), counted);
  if (first == text.end()) return {text.size(), text.size() + 1};
  const auto last = std::find_if(text.rbegin(), text.rend(), counted);
  return {static_cast<std::size_t>(first - text.begin()), static_cast<std::size_t>(text.rend() - last)};
}

Result<std::vector<SmartsToken>, SmartsParseError> scan_smarts_tokens(std::string_view text, SmartsScanRange range,
                                                                      SmartsScanMode mode) {
  std::vector<SmartsToken> tokens;
  std::vector<std::uint8_t> stack;
  QM_TRY_VOID(Scanner(text, range, tokens, stack).run(mode));
  return tokens;
}

namespace detail {

Result<void, SmartsParseError> scan_smarts_tokens_into(std::string_view text, SmartsScanRange range,
                                                       std::vector<SmartsToken>& tokens,
                                                       std::vector<std::uint8_t>& stack) {
  return Scanner(text, range, tokens, stack).run(SmartsScanMode::Molecule);
}

bool read_smarts_events_direct(std::string_view text, SmartsScanRange range, EventList& events, RecursiveParts* parts) {
  if (parts != nullptr) parts->count = 0;
  return DirectReader(text, range, events, parts).run();
}

}  // namespace detail

}  // namespace quillmere::search
