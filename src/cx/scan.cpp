// CX block scanning: record classification, unsigned numbers, text items and their escapes.
#include "scan.hpp"

#include <limits>

namespace quillmere::cx::detail {
namespace {

// A plain range test does not depend on the locale and takes bytes above 0x7F, which may be
// negative as char, without trouble.
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Past the end this is false, so the lookaheads below need no length check of their own.
bool at(std::string_view text, std::size_t i, char c) noexcept { return i < text.size() && text[i] == c; }

// Does no checking itself: scan_cx_text has already refused surrogates and codes above 0x10FFFF.
// Code 233 (0xE9) takes the second branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
void append_utf8(std::string& out, std::uint32_t code) {
  const auto byte = [&](std::uint32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
  if (code < 0x80u) {
    byte(code);
  } else if (code < 0x800u) {
    byte(0xc0u | (code >> 6));
    byte(0x80u | (code & 0x3fu));
  } else if (code < 0x10000u) {
    byte(0xe0u | (code >> 12));
    byte(0x80u | ((code >> 6) & 0x3fu));
    byte(0x80u | (code & 0x3fu));
  } else {
    byte(0xf0u | (code >> 18));
    byte(0x80u | ((code >> 12) & 0x3fu));
    byte(0x80u | ((code >> 6) & 0x3fu));
    byte(0x80u | (code & 0x3fu));
  }
}

}  // namespace

// Looks at the leading bytes only and does not move the cursor, so a kind is no promise that the
// record is well formed: "C0.1" is still BondPairs.
RecordKind classify_cx_record(std::string_view text, std::size_t cursor) noexcept {
  if (cursor >= text.size()) return RecordKind::Unrecognized;
  switch (text[cursor]) {
    case '$':
      return RecordKind::AtomTexts;
    case '&':
      // "&#" is how an escape begins, so it must not open a stereo group; "&1:" does.
      return at(text, cursor + 1, '#') ? RecordKind::Unrecognized : RecordKind::StereoGroup;
    case '(':
      return RecordKind::Coordinates;
    case 'C':
    case 'H':
      return RecordKind::BondPairs;
    case 'L':
      return at(text, cursor + 1, 'N') ? RecordKind::LinkNodes : RecordKind::Unrecognized;
    case 'S':
      // The longer keywords are tested before the fallback, which takes every other "Sg", even
      // "Sgx".
      if (!at(text, cursor + 1, 'g')) return RecordKind::Unrecognized;
      if (at(text, cursor + 2, 'D')) return RecordKind::DataSGroup;
      if (at(text, cursor + 2, 'H')) return RecordKind::SGroupHierarchy;
      return RecordKind::PolymerSGroup;
    case 'Z':
      return RecordKind::ZeroBonds;
    case '^':
      return RecordKind::Radicals;
    case 'a':
      // "atomProp:" needs at least one byte after it; anything else is an absolute stereo group.
      return text.substr(cursor).starts_with("atomProp:") && text.size() > cursor + 9 ? RecordKind::AtomProperties
                                                                                      : RecordKind::StereoGroup;
    case 'o':
      return RecordKind::StereoGroup;
    case 'c':
      // Only the full "ctu" is the either form; "c:" and also "ct:" come out as cis.
      return at(text, cursor + 1, 't') && at(text, cursor + 2, 'u') ? RecordKind::DoubleBondEither
                                                                    : RecordKind::DoubleBondCis;
    case 'm':
      return RecordKind::VariableAttachments;
    case 'r':
      return at(text, cursor + 1, 'b') ? RecordKind::RingBondCounts : RecordKind::Unrecognized;
    case 's':
      return RecordKind::SubstitutionCounts;
    case 't':
      return RecordKind::DoubleBondTrans;
    case 'u':
      return RecordKind::Unsaturation;
    case 'w':
      return RecordKind::Wedges;
    default:
      return RecordKind::Unrecognized;
  }
}

// On failure `out` keeps its old value.
bool parse_cx_unsigned(std::string_view text, std::size_t& cursor, std::uint32_t& out, ScanFailure& failure) noexcept {
  const std::size_t start = cursor;
  std::uint64_t value = 0;
  bool overflow = false;
  while (cursor < text.size() && is_digit(text[cursor])) {
    // The value before this step is at most 4294967295, so the 64-bit product cannot overflow.
    value = value * 10 + static_cast<std::uint64_t>(text[cursor] - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      // The flag has to be kept apart, since the clamped value looks like a valid 4294967295.
      overflow = true;
      value = std::numeric_limits<std::uint32_t>::max();  // keeps the product from wrapping
    }
    ++cursor;
  }
  if (cursor == start || overflow) {
    failure = {"invalid CX integer", start};
    return false;
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

// Adds to `out` without clearing it, and text added before a failure stays there. The end of the
// text also returns true, so a caller that needs a stop character must check the cursor.
bool scan_cx_text(std::string_view text, std::size_t& cursor, std::string_view stops, std::string& out,
                  ScanFailure& failure) {
  const std::size_t n = text.size();
  while (cursor < n) {
    const char c = text[cursor];
    // A stop character is seen before an escape could start, so one can only be written escaped.
    if (stops.find(c) != std::string_view::npos) return true;
    // An "&" without "#", or "&#" as the last two bytes, is copied as ordinary text.
    if (c == '&' && cursor + 2 < n && text[cursor + 1] == '#') {
      std::size_t p = cursor + 2;
      std::uint64_t code = 0;
      while (p < n && is_digit(text[p])) {
        // Growth stops once the code passes 2147483647, but the digits are still skipped so that
        // the ";" test sees what follows. 99999999999 stops at 9999999999 and is then refused as
        // too large.
        if (code <= std::numeric_limits<std::int32_t>::max())
          code = code * 10 + static_cast<std::uint64_t>(text[p] - '0');
        ++p;
      }
      if (p >= n || text[p] != ';') {
        failure = {"failure parsing CXSMILES extensions: quoted block not terminated with ';'", cursor};
        return false;
      }
      // The code is a Unicode scalar value, stored as its UTF-8 bytes so that labels and values
      // stay text: surrogates and codes above 0x10FFFF name no character.
      if (code > 0x10ffffu || (code >= 0xd800u && code <= 0xdfffu)) {
        failure = {"invalid CX character code", cursor};
        return false;
      }
      // Tests for digits rather than for a nonzero code: "&#;" adds nothing, while "&#0;" adds one
      // zero byte.
      if (p > cursor + 2) append_utf8(out, static_cast<std::uint32_t>(code));
      cursor = p + 1;
      continue;
    }
    out.push_back(c);
    ++cursor;
  }
  return true;
}

}  // namespace quillmere::cx::detail
