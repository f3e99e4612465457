// The JSON reader of the embedding parameters. Its fault texts name what it met and where, in the
// words users of the parameters' JSON form already know from its earlier implementation.
#include "json_value.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

namespace quillmere::conformer::detail {

namespace {

// Parses a JSON text by recursive descent into a tree of JsonValue nodes. One cursor moves forward
// through the text: value() looks at the next character and hands over to the routine for that
// kind, and arrays and objects call value() again with a greater depth. The first fault ends the
// parse, and its message passes unchanged through the callers, with the line and column worked out
// from the cursor at that moment. A routine that succeeds leaves the cursor just past what it
// read, which its caller relies on.
class EmbedJsonReader {
 public:
  explicit EmbedJsonReader(std::string_view text) : text_(text) {}

  // The blanks after the root are skipped before the end test, so a final newline is accepted
  // while a second value is a fault.
  Result<JsonValue, std::string> document() {
    JsonValue root;
    QM_TRY_VOID(value(root, 0));
    skip_blanks();
    if (pos_ < text_.size()) return fault_here("trailing characters");
    return root;
  }

 private:
  using Void = Result<void, std::string>;

  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void skip_blanks() {
    while (pos_ < text_.size() && blank(text_[pos_])) ++pos_;
  }

  // The line and column (from 1) of the byte at `at`; past the end, of the last byte.
  std::unexpected<std::string> fault_at(std::size_t at, std::string_view what) const {
    std::size_t line = 1;
    std::size_t column = 0;
    const std::size_t last = at < text_.size() ? at + 1 : text_.size();
    for (std::size_t i = 0; i < last; ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return fail(std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column));
  }
  std::unexpected<std::string> fault_here(std::string_view what) const { return fault_at(pos_, what); }

  // `depth` is the number of containers around this value. The opening quote is consumed here
  // because string() also reads object keys and expects to start after it; the other routines
  // receive the cursor on their first character.
  Void value(JsonValue& out, std::uint32_t depth) {
    skip_blanks();
    if (pos_ >= text_.size()) return fault_here("EOF while parsing a value");
    const char c = text_[pos_];
    switch (c) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"':
        out.kind = JsonValue::Kind::String;
        ++pos_;
        return string(out.text);
      case 't':
        return literal(out, "true", JsonValue::Kind::Bool, true);
      case 'f':
        return literal(out, "false", JsonValue::Kind::Bool, false);
      case 'n':
        return literal(out, "null", JsonValue::Kind::Null, false);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fault_here("expected value");
    }
  }

  // Compares one character at a time so that the message can tell a cut text from a wrong one:
  // "tru" faults at the end, "trx" at the x. The cursor moves past the word only after a full
  // match.
  Void literal(JsonValue& out, std::string_view word, JsonValue::Kind kind, bool flag) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) {
        pos_ = text_.size();
        return fault_here("EOF while parsing a value");
      }
      if (text_[pos_ + i] != word[i]) return fault_at(pos_ + i, "expected ident");
    }
    pos_ += word.size();
    out.kind = kind;
    out.boolean = flag;
    return {};
  }

  // Checks the JSON grammar by hand, because strtod alone would also take forms such as "+1", "01"
  // or "1.". The text is kept as written so that an integer can later be read without passing
  // through a double.
  Void number(JsonValue& out) {
    const std::size_t start = pos_;
    auto digit = [&](std::size_t at) { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; };
    if (text_[pos_] == '-') ++pos_;
    if (!digit(pos_))
      return pos_ >= text_.size() ? fault_here("EOF while parsing a value") : fault_here("invalid number");
    if (text_[pos_] == '0') {
      ++pos_;
      if (digit(pos_)) return fault_here("invalid number");
    } else {
      while (digit(pos_)) ++pos_;
    }
    bool integral = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (!digit(pos_))
        return pos_ >= text_.size() ? fault_here("EOF while parsing a value") : fault_here("invalid number");
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digit(pos_))
        return pos_ >= text_.size() ? fault_here("EOF while parsing a value") : fault_here("invalid number");
      while (digit(pos_)) ++pos_;
    }
    out.kind = JsonValue::Kind::Number;
    out.text = std::string(text_.substr(start, pos_ - start));
    out.integral = integral;
    // A literal such as 1e999 is refused here, so a Number node converts to a finite double; one
    // too small for a double is accepted.
    if (std::isinf(std::strtod(out.text.c_str(), nullptr))) return fault_at(pos_ - 1, "number out of range");
    return {};
  }

  // Reads exactly four digits, so "00e9" gives 233, and leaves the cursor after the last one. That
  // is why the surrogate faults below point at pos_ - 1.
  Result<std::uint32_t, std::string> hex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) return fault_here("EOF while parsing a string");
      const char c = text_[pos_];
      std::uint32_t d = 0;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fault_here("invalid escape");
      }
      v = v * 16 + d;
      ++pos_;
    }
    return v;
  }

  // The caller has already joined or refused surrogates, so `cp` is a valid code point here.
  // U+20AC takes the three-byte branch and becomes E2 82 AC.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // After the opening quote.
  Void string(std::string& out) {
    out.clear();
    while (true) {
      if (pos_ >= text_.size()) return fault_here("EOF while parsing a string");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed and UTF-8 text
      // would be taken for control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        return fault_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out.push_back(c);
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return fault_here("EOF while parsing a string");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          QM_TRY(std::uint32_t cp, hex4());
          // A low surrogate may appear only as the second half of a pair, which the next branch
          // consumes.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fault_at(pos_ - 1, "invalid unicode code point");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              if (pos_ >= text_.size()) return fault_here("EOF while parsing a string");
              return fault_here("unexpected end of hex escape");
            }
            pos_ += 2;
            QM_TRY(std::uint32_t low, hex4());
            if (low < 0xDC00 || low > 0xDFFF) return fault_at(pos_ - 1, "lone leading surrogate in hex escape");
            // Each half carries ten bits: D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fault_at(pos_ - 1, "invalid escape");
      }
    }
  }

  Void array(JsonValue& out, std::uint32_t depth) {
    // Tested before descending, which bounds the recursion and so the stack. The outermost
    // container has depth 0, so 128 nested ones pass and the next is refused.
    if (depth + 1 > k_embed_json_max_depth) return fault_here("recursion limit exceeded");
    out.kind = JsonValue::Kind::Array;
    ++pos_;
    skip_blanks();
    if (pos_ >= text_.size()) return fault_here("EOF while parsing a list");
    if (text_[pos_] == ']') {
      ++pos_;
      return {};
    }
    while (true) {
      JsonValue element;
      QM_TRY_VOID(value(element, depth + 1));
      out.elements.push_back(std::move(element));
      skip_blanks();
      if (pos_ >= text_.size()) return fault_here("EOF while parsing a list");
      if (text_[pos_] == ']') {
        ++pos_;
        return {};
      }
      if (text_[pos_] != ',') return fault_here("expected `,` or `]`");
      ++pos_;
      skip_blanks();
      // Caught here to name the comma; value() would otherwise report the bracket as a missing
      // value.
      if (pos_ < text_.size() && text_[pos_] == ']') return fault_here("trailing comma");
    }
  }

  Void object(JsonValue& out, std::uint32_t depth) {
    if (depth + 1 > k_embed_json_max_depth) return fault_here("recursion limit exceeded");
    out.kind = JsonValue::Kind::Object;
    ++pos_;
    skip_blanks();
    if (pos_ >= text_.size()) return fault_here("EOF while parsing an object");
    if (text_[pos_] == '}') {
      ++pos_;
      return {};
    }
    while (true) {
      // Reading text_[pos_] needs no bounds test: the check before the loop covers the first key,
      // and the one after each comma covers the rest.
      if (text_[pos_] != '"') return fault_here("key must be a string");
      ++pos_;
      std::string key;
      QM_TRY_VOID(string(key));
      skip_blanks();
      if (pos_ >= text_.size()) return fault_here("EOF while parsing an object");
      if (text_[pos_] != ':') return fault_here("expected `:`");
      ++pos_;
      JsonValue member;
      QM_TRY_VOID(value(member, depth + 1));
      // Assigning matters for a repeated key: {"a":1,"a":2} keeps 2, where a plain insert would
      // keep 1.
      out.members.insert_or_assign(std::move(key), std::move(member));
      skip_blanks();
      if (pos_ >= text_.size()) return fault_here("EOF while parsing an object");
      if (text_[pos_] == '}') {
        ++pos_;
        return {};
      }
      if (text_[pos_] != ',') return fault_here("expected `,` or `}`");
      ++pos_;
      skip_blanks();
      if (pos_ >= text_.size()) return fault_here("EOF while parsing a value");
      if (text_[pos_] == '}') return fault_here("trailing comma");
    }
  }

  // A view into the caller's text, which must outlive the reader; the nodes hold their own copies.
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// The reader serves one document, since its cursor is never reset.
Result<JsonValue, std::string> read_embed_json(std::string_view text) { return EmbedJsonReader(text).document(); }

}  // namespace quillmere::conformer::detail
