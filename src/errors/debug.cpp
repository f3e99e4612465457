// Debug-form writers: indentation, shape builders, integers, floats and escaped texts.
#include "quillmere/errors/debug.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "quillmere/errors/display.hpp"
#include "quillmere/errors/result.hpp"
#include "unicode_tables.hpp"

namespace quillmere::errors {

// Cuts the piece after each newline and indents at the start of a line. The line state lasts
// between calls, so a line may arrive in several pieces and is still indented once. The spaces
// wait until more text comes: after a final newline nothing is added, and the closing bracket,
// written to the outer sink, keeps the outer indentation.
bool IndentingSink::write(std::string_view piece) {
  while (!piece.empty()) {
    std::size_t nl = piece.find('\n');
    std::size_t len = nl == std::string_view::npos ? piece.size() : nl + 1;
    std::string_view part = piece.substr(0, len);
    if (at_line_start_ && !inner_->write("    ")) return false;
    at_line_start_ = part.back() == '\n';
    if (!inner_->write(part)) return false;
    piece.remove_prefix(len);
  }
  return true;
}

namespace detail {

// Writes what goes before an item and returns the formatter for its text, or null once anything
// has failed, so later items are skipped. In the alternate layout just the first item needs an
// opener, because close_item ends each item with a comma and newline. A record with one field
// becomes "Name {", then "    a: 1,", then "}".
DebugFormatter* DebugItems::open_item(std::string_view first_compact, std::string_view later_compact,
                                      std::string_view first_alternate) {
  if (failed_) return nullptr;
  if (!f_->alternate()) {
    if (!f_->write(has_items_ ? later_compact : first_compact)) {
      failed_ = true;
      return nullptr;
    }
    return f_;
  }
  if (!has_items_ && !f_->write(first_alternate)) {
    failed_ = true;
    return nullptr;
  }
  // A new indenting sink starts at the beginning of a line. nested_ writes into indent_, so it is
  // created after it and destroyed before it in close_item.
  indent_.emplace(f_->sink());
  nested_.emplace(*indent_, f_->options());
  return &*nested_;
}

void DebugItems::close_item() {
  if (f_->alternate()) {
    if (!failed_ && !nested_->write(",\n")) failed_ = true;
    nested_.reset();
    indent_.reset();
  }
  has_items_ = true;
}

}  // namespace detail

DebugTuple::DebugTuple(DebugFormatter& f, std::string_view name) : DebugItems(f) { failed_ = !f.write(name); }

bool DebugTuple::finish() {
  if (failed_) return false;
  // The opening parenthesis comes with the first value, so without values there is nothing to
  // close.
  return !has_items_ || f_->write(")");
}

DebugRecord::DebugRecord(DebugFormatter& f, std::string_view name) : DebugItems(f) { failed_ = !f.write(name); }

bool DebugRecord::finish() {
  if (failed_) return false;
  // The compact form needs a space before the brace; in the alternate form the last item has
  // already ended its line.
  return !has_items_ || f_->write(f_->alternate() ? "}" : " }");
}

// The bracket is written here and not by the first item, unlike in tuples and records, so an empty
// list still prints as [].
DebugList::DebugList(DebugFormatter& f) : DebugItems(f) { failed_ = !f.write("["); }

bool DebugList::finish() { return !failed_ && f_->write("]"); }

DebugMap::DebugMap(DebugFormatter& f) : DebugItems(f) { failed_ = !f.write("{"); }

bool DebugMap::finish() { return !failed_ && f_->write("}"); }

bool DebugFormatter::write_unsigned(std::uint64_t v, unsigned width_bits) {
  // Large enough for the longest cases: 20 decimal digits, or the prefix and 16 hexadecimal
  // digits.
  char buf[24];
  char* p = buf;
  if (options_.radix != DebugRadix::Decimal && alternate()) {
    *p++ = '0';
    *p++ = 'x';
  }
  if (options_.radix == DebugRadix::Decimal) {
    p = std::to_chars(p, buf + sizeof buf, v).ptr;
  } else {
    // Removes the sign extension of narrow negative values: an 8-bit -1 arrives with all 64 bits
    // set and is cut to ff. Width 64 is left out because shifting by the full width is undefined.
    if (width_bits < 64) v &= (std::uint64_t{1} << width_bits) - 1;
    char* start = p;
    p = std::to_chars(p, buf + sizeof buf, v, 16).ptr;
    // Conversion starts after the prefix, so its x stays lowercase: 255 prints as 0xFF.
    if (options_.radix == DebugRadix::UpperHex)
      std::transform(start, p, start, [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
  }
  return write(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}

bool DebugFormatter::write_signed(std::int64_t v, unsigned width_bits) {
  // Hexadecimal shows the bit pattern at the value's own width, so an 8-bit -1 is ff.
  if (options_.radix != DebugRadix::Decimal) return write_unsigned(static_cast<std::uint64_t>(v), width_bits);
  char buf[24];
  char* p = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return write(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}

bool DebugFormatter::write_float(double v) {
  std::string text;
  append_float_debug(text, v);
  return write(text);
}

namespace {

bool is_escaped_code_point(char32_t c) {
  const detail::CodePointRange* begin = detail::k_escaped_ranges;
  const detail::CodePointRange* end = begin + detail::k_escaped_ranges_size;
  // Finds the first range that starts above c; the one before it is the only range that can
  // contain c. This needs the table sorted and free of overlaps. Both ends of a range are
  // inclusive.
  auto it = std::upper_bound(begin, end, static_cast<std::uint32_t>(c),
                             [](std::uint32_t cp, const detail::CodePointRange& r) { return cp < r.first; });
  return it != begin && c <= (it - 1)->last;
}

// Decodes one UTF-8 sequence at the front of `s`; a malformed one consumes one byte and yields
// U+FFFD, so any bytes print and nothing is read past the end.
char32_t decode_utf8(std::string_view s, std::size_t& len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads the first byte unconditionally, so s must not be empty.
  unsigned char c0 = b(0);
  len = 1;
  if (c0 < 0x80) return c0;
  // Bytes 0x80 to 0xBF are continuations, and 0xC0 and 0xC1 could only start overlong forms, so
  // none of them can lead a sequence.
  std::size_t n = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC2 ? 2 : 0;
  if (n == 0 || n > 4 || s.size() < n) return 0xFFFD;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C3
  // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t cp = c0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0xFFFD;
  len = n;
  return cp;
}

// The escape of one code point inside a text or character, or empty when it stands for itself.
std::string_view escape_of(char32_t c, char quote, char* buf) {
  switch (c) {
    case U'\0':
      return "\\0";
    case U'\t':
      return "\\t";
    case U'\r':
      return "\\r";
    case U'\n':
      return "\\n";
    case U'\\':
      return "\\\\";
    default:
      break;
  }
  // Just the delimiter in use is escaped, so a double quote inside a character literal stays as it
  // is.
  if (c == static_cast<char32_t>(quote)) return quote == '"' ? "\\\"" : "\\'";
  if (c >= 0x20 && c < 0x7F) return {};
  if (c < 0x80 || is_escaped_code_point(c)) {
    int n = std::snprintf(buf, 16, "\\u{%x}", static_cast<unsigned>(c));
    return std::string_view(buf, static_cast<std::size_t>(n));
  }
  return {};
}

bool write_quoted(DebugFormatter& f, std::string_view s, char quote) {
  const char q[2] = {quote, '\0'};
  if (!f.write(std::string_view(q, 1))) return false;
  // Runs of characters that need no escape go to the sink in one write.
  std::size_t run = 0;
  std::size_t i = 0;
  char buf[16];
  while (i < s.size()) {
    std::size_t len = 0;
    char32_t c = decode_utf8(s.substr(i), len);
    // Separates a malformed byte from a genuine U+FFFD in the text: the genuine one decodes with a
    // length of 3 and goes through escape_of like other characters.
    std::string_view esc = c == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80
                               ? std::string_view("\\u{fffd}")
                               : escape_of(c, quote, buf);
    if (!esc.empty()) {
      // Flushes the plain characters before the escape. For a, newline, b this writes "a", then
      // the escape, and moves run to 2, leaving "b" for the write after the loop.
      if (i > run && !f.write(s.substr(run, i - run))) return false;
      if (!f.write(esc)) return false;
      run = i + len;
    }
    i += len;
  }
  if (s.size() > run && !f.write(s.substr(run))) return false;
  return f.write(std::string_view(q, 1));
}

// Shortest round-trip digits of a finite non-zero |v| and the decimal exponent of the first digit.
struct ShortestDigits {
  char digits[24];
  std::size_t count;
  int exponent;
};

// Takes a positive finite value, since a minus sign would land among the digits. 1234.5 is printed
// as 1.2345e+03 and yields the digits 12345 with exponent 3.
ShortestDigits shortest_digits(double magnitude) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e = text.find('e');
  ShortestDigits d{};
  for (char c : text.substr(0, e))
    if (c != '.') d.digits[d.count++] = c;
  // from_chars does not accept a leading plus, so it is skipped, while a minus is kept.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), d.exponent);
  return d;
}

void append_positional(std::string& out, const ShortestDigits& d, bool force_fraction) {
  std::string_view digits(d.digits, d.count);
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += digits;
    return;
  }
  auto int_len = static_cast<std::size_t>(d.exponent) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    if (force_fraction) out += ".0";
  } else {
    out += digits.substr(0, int_len);
    out += '.';
    out += digits.substr(int_len);
  }
}

// Must run before the digit conversion, which has no digits to work on for these values. NaN
// prints without its sign.
bool append_special(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

}  // namespace

void append_float_debug(std::string& out, double v) {
  if (append_special(out, v)) return;
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so -0.0
  // keeps its minus.
  if (std::signbit(v)) out += '-';
  double m = std::fabs(v);
  if (m == 0.0) {
    out += "0.0";
    return;
  }
  ShortestDigits d = shortest_digits(m);
  // Values from 1e-4 up to but not including 1e16 are written out in full; others use an exponent
  // without plus or padding, as in 1e16 or 1.5e-7.
  if (m >= 1e-4 && m < 1e16) {
    append_positional(out, d, true);
    return;
  }
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, d.count - 1);
  }
  out += 'e';
  char buf[8];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, d.exponent).ptr);
}

// Differs from the debug form in that whole numbers get no fraction and no exponent is used at any
// size: 2.0 becomes 2, and 1e20 becomes 1 with twenty zeros.
void append_float_message(std::string& out, double v) {
  if (append_special(out, v)) return;
  if (std::signbit(v)) out += '-';
  double m = std::fabs(v);
  if (m == 0.0) {
    out += '0';
    return;
  }
  append_positional(out, shortest_digits(m), false);
}

bool DebugFormatter::write_text(std::string_view utf8) { return write_quoted(*this, utf8, '"'); }

bool DebugFormatter::write_char(char32_t c) {
  std::string utf8;
  append_utf8(utf8, c);
  return write_quoted(*this, utf8, '\'');
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past the Unicode range cannot be encoded and become U+FFFD, so the
  // output is valid UTF-8. In the branches below, U+20AC becomes E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace detail {
// Does not return: abort ends the process without unwinding, so destructors of the callers do not
// run.
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "internal invariant broken: %s (%s:%d)\n", condition, file, line);
  std::abort();
}
}  // namespace detail

}  // namespace quillmere::errors
