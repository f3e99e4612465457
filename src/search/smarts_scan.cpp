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

class Scanner {
 public:
  Scanner(std::string_view text, SmartsScanRange range, std::vector<SmartsToken>& tokens,
          std::vector<std::uint8_t>& stack)
      : text_(text), range_(range), cursor_(range.begin), stack_(stack), tokens_(tokens) {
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
  char at(std::size_t i) const noexcept { return i < text_.size() ? text_[i] : '\0'; }
  // Whether `n` bytes from the cursor lie inside the range.
  bool fits(std::size_t n) const noexcept { return range_.end - cursor_ >= n; }
  bool in_bracket() const noexcept { return stack_.back() == k_bracket; }
  // Whether the two bytes at the cursor lie inside the range and spell a, b.
  bool pair_is(char a, char b) const noexcept { return fits(2) && at(cursor_) == a && at(cursor_ + 1) == b; }

  void emit(SmartsTokenKind kind, std::uint8_t payload, std::size_t length, std::string_view text = {}) {
    const std::uint64_t b = cursor_;
    tokens_.push_back(SmartsToken{kind, payload, text, b, b + length, b - range_.begin, b + length - range_.begin});
    cursor_ += length;
  }
  void emit_text(SmartsTokenKind kind, std::size_t length) { emit(kind, 0, length, text_.substr(cursor_, length)); }

  // One token; false when it ends the scan.
  bool step() {
    const char c = at(cursor_);
    if (c == '@') return chirality(), true;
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
    if (in_bracket() && bracket_rule(c)) return true;
    return general_rule(c);
  }

  void chirality() {
    std::size_t j = cursor_ + 1;
    while (j < range_.end && at(j) == ' ') ++j;
    if (j + 1 < range_.end) {
      const std::string_view pair = text_.substr(j, 2);
      if (pair == "TH" || pair == "AL" || pair == "SP" || pair == "TB" || pair == "OH") {
        const std::uint64_t b = cursor_;
        tokens_.push_back(
            SmartsToken{SmartsTokenKind::ChiralClass, 0, pair, b, j + 2, b - range_.begin, j + 2 - range_.begin});
        cursor_ = j + 2;
        return;
      }
    }
    emit(SmartsTokenKind::At, 0, 1);
  }

  bool bracket_rule(char c) {
    if (c >= 'A' && c <= 'Z') {
      for (std::string_view symbol : k_bracket_elements) {
        if (symbol[0] != c || !fits(symbol.size())) continue;
        bool match = true;
        for (std::size_t k = 1; k < symbol.size() && match; ++k) match = at(cursor_ + k) == symbol[k];
        if (match) {
          emit_text(SmartsTokenKind::AtomElement, symbol.size());
          return true;
        }
      }
    }
    if (pair_is('s', 'i') || pair_is('a', 's') || pair_is('s', 'e') || pair_is('t', 'e')) {
      emit_text(SmartsTokenKind::AromaticElement, 2);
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
        emit(SmartsTokenKind::AtomPrimitive, static_cast<std::uint8_t>(c), 1);
        return true;
      case '^': {
        const char d = at(cursor_ + 1);
        if (d >= '0' && d <= '5') {
          emit(SmartsTokenKind::Hybridization, static_cast<std::uint8_t>(d - '0'), 2);
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  bool general_rule(char c) {
    if (pair_is('C', 'l') || pair_is('B', 'r')) {
      emit_text(SmartsTokenKind::OrganicElement, 2);
      return true;
    }
    switch (c) {
      case '*':
      case 'A':
      case 'a':
        emit(SmartsTokenKind::SimpleAtomQuery, static_cast<std::uint8_t>(c), 1);
        return true;
      case 'B':
      case 'C':
      case 'F':
      case 'I':
      case 'N':
      case 'O':
      case 'P':
      case 'S':
        emit_text(SmartsTokenKind::OrganicElement, 1);
        return true;
      case 'H':
        emit(SmartsTokenKind::AtomPrimitive, 'H', 1);
        return true;
      case 'b':
      case 'c':
      case 'n':
      case 'o':
      case 'p':
      case 's':
        emit_text(SmartsTokenKind::AromaticElement, 1);
        return true;
      default:
        break;
    }
    if (pair_is('-', '>')) return emit(SmartsTokenKind::DativeRight, 0, 2), true;
    if (pair_is('<', '-')) return emit(SmartsTokenKind::DativeLeft, 0, 2), true;
    switch (c) {
      case '!':
        return emit(SmartsTokenKind::Not, 0, 1), true;
      case '#':
        return emit(SmartsTokenKind::Hash, 0, 1), true;
      case '$':
      case '/':
      case '=':
      case '~':
        return emit(SmartsTokenKind::BondSpec, static_cast<std::uint8_t>(c), 1), true;
      case '\\':
        return emit(SmartsTokenKind::BondSpec, '\\', at(cursor_ + 1) == '\\' ? 2 : 1), true;
      case '%':
        return emit(SmartsTokenKind::Percent, 0, 1), true;
      case '&':
        return emit(SmartsTokenKind::And, 0, 1), true;
      case '+':
        return emit(SmartsTokenKind::Plus, 0, 1), true;
      case ',':
        return emit(SmartsTokenKind::Or, 0, 1), true;
      case '-':
        return emit(SmartsTokenKind::Minus, 0, 1), true;
      case '.':
        return emit(SmartsTokenKind::Separator, 0, 1), true;
      case ':':
        return emit(SmartsTokenKind::Colon, 0, 1), true;
      case ';':
        return emit(SmartsTokenKind::Semi, 0, 1), true;
      case '_':
        return emit(SmartsTokenKind::Underscore, 0, 1), true;
      case '{':
        return emit(SmartsTokenKind::RangeOpen, 0, 1), true;
      case '}':
        return emit(SmartsTokenKind::RangeClose, 0, 1), true;
      default:
        break;
    }
    if (c >= '0' && c <= '9') return emit(SmartsTokenKind::Digit, static_cast<std::uint8_t>(c - '0'), 1), true;
    emit(SmartsTokenKind::BadCharacter, static_cast<std::uint8_t>(c), 1);
    return false;
  }

  std::string_view text_;
  SmartsScanRange range_;
  std::size_t cursor_;
  std::vector<std::uint8_t>& stack_;
  std::vector<SmartsToken>& tokens_;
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

}  // namespace detail

}  // namespace quillmere::search
