// SMARTS scanner: splits SMARTS text into tokens in one context-sensitive pass, since letters mean
// one thing inside an atom bracket and another outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"

namespace quillmere::search {

/// The payload of the `Start` token. Readers only ever scan in `Molecule` mode.
enum class SmartsScanMode : std::uint8_t { Molecule = 0, Atom = 1, Bond = 2 };

enum class SmartsTokenKind : std::uint8_t {
  Start = 0,            // payload: the scan mode
  OrganicElement = 1,   // text: "Cl", "Br" or one of B C F I N O P S
  AromaticElement = 2,  // text: one of b c n o p s; inside brackets also "si", "as", "se", "te"
  SimpleAtomQuery = 3,  // payload: '*', 'A' or 'a'
  AtomElement = 4,      // text: a symbol of the bracket element table (inside brackets only)
  AtomPrimitive = 5,    // payload: 'H' anywhere; inside brackets one of D R X Z d h k r v x z
  BondSpec = 6,         // payload: '$', '/', '=', '~' or '\\' (two backslashes in a row make one token)
  DativeRight = 7,      // "->"
  DativeLeft = 8,       // "<-"
  ChiralClass = 9,      // text: TH, AL, SP, TB or OH after an "@"
  At = 10,              // any other "@"
  Hybridization = 11,   // payload: 0 to 5, from "^" and a digit inside brackets
  GroupOpen = 12,       // "("
  GroupClose = 13,      // ")" that does not close a recursive SMARTS
  BeginRecurse = 14,    // "$(" inside brackets
  EndRecurse = 15,      // ")" closing a recursive SMARTS
  AtomOpen = 16,        // "["
  AtomClose = 17,       // "]"
  RangeOpen = 18,       // "{"
  RangeClose = 19,      // "}"
  Colon = 20,
  Underscore = 21,
  Hash = 22,
  Minus = 23,
  Plus = 24,
  Separator = 25,  // "."
  Percent = 26,
  Digit = 27,         // payload: the digit's value
  BadCharacter = 28,  // payload: the byte; ends the scan
  Not = 29,
  Semi = 30,
  And = 31,
  Or = 32,
  EndOfStream = 33,  // the end of the range (empty span), or a line feed (spanning it)
};

/// The kind's name, e.g. "AtomPrimitive".
[[nodiscard]] std::string_view name(SmartsTokenKind kind) noexcept;

/// One token. `text` views the scanned text (it is empty for all but the four text kinds), so a
/// token must not outlive it. Spans are byte offsets: `begin`/`end` into the text, `rel_begin`/
/// `rel_end` the same minus the start of the scanned range (what error positions report).
struct SmartsToken {
  SmartsTokenKind kind = SmartsTokenKind::Start;
  std::uint8_t payload = 0;
  std::string_view text{};
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t rel_begin = 0;
  std::uint64_t rel_end = 0;

  friend bool operator==(const SmartsToken&, const SmartsToken&) = default;
};

/// The debug form of a token's kind, as parse errors quote it: the kind name, then the payload in
/// parentheses for the kinds that carry one ("AtomPrimitive(72)", "Start(Molecule)") or the quoted
/// text for the text kinds ("AtomElement(\"Fe\")").
[[nodiscard]] std::string token_debug(const SmartsToken& token);

/// The byte range a reader scans: from the first byte above 0x20 to one past the last, so blanks
/// and control bytes at either end fall outside it while every other byte (non-ASCII included) is
/// read. A text without such a byte gives [size, size + 1), which holds only the terminating zero
/// byte that the scanner sees past the end of the text.
struct SmartsScanRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
[[nodiscard]] SmartsScanRange smarts_scan_range(std::string_view text) noexcept;

/// Scans `text` over `range` (every byte at or past the end of `text` reads as zero). The list
/// begins with `Start` and ends with one `EndOfStream` or `BadCharacter`; a `BadCharacter` or a line
/// feed ends it early. Fails only with `UnclosedBracket` at the position of the last "[" when an
/// atom bracket is still open at the end of the range.
[[nodiscard]] Result<std::vector<SmartsToken>, errors::SmartsParseError> scan_smarts_tokens(
    std::string_view text, SmartsScanRange range, SmartsScanMode mode = SmartsScanMode::Molecule);

}  // namespace quillmere::search
