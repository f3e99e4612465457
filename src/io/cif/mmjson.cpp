// mmJSON reader: an iterative JSON parser over a private copy of the input (strings decoded in
// place, values in an arena, containers on an explicit frame stack), then the mapping of the
// parsed tree onto blocks, pairs and loops.
#include "quillmere/io/cif/mmjson.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "quillmere/io/cif/cif_value_text.hpp"
#include "utf8.hpp"

namespace quillmere::io {

namespace {

using errors::JsonError;
using errors::JsonErrorKind;
using errors::JsonValueKind;
using errors::MmjsonStructureError;
using errors::MmjsonValueError;

// Reads mmJSON in two stages, with byte offsets and list indexes as the link between them. Parser
// walks its working copy once and appends each value when it is complete, so children come before
// their container and the root ends up last. Mapper then starts at that root and follows indexes
// through the members and elements lists to build blocks, giving a one-row category pairs and a
// longer one a loop. It reads the parser's lists and buffer without changing them, so the parser
// must have run successfully first and must outlive the mapping. Either stage stops at its first
// error.
enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

// One parsed value: numbers and strings are byte spans of the working copy, arrays and objects
// ranges of the element and member lists.
struct Value {
  Kind kind;
  // Half-open range, whose unit depends on the kind: bytes for scalars, list positions for
  // containers. An empty container has begin equal to end.
  std::size_t begin;
  std::size_t end;
};

// The key is a byte span of the decoded copy, and value is an index into Parser::values, which
// stays good when that vector reallocates. Repeated keys are kept as separate members in input
// order.
struct Member {
  std::size_t key_begin;
  std::size_t key_end;
  std::size_t value;
};

// While a container is open its finished elements (and, for objects, keys before them) wait here.
struct Pending {
  std::size_t a;  // value index, or key start
  std::size_t b;  // key end
  // Tells a key record from a value record, which close() uses to check that an object's records
  // alternate.
  bool key;
};

// pending_begin is the height of the pending stack when the container was opened. Records from
// there up belong to this container, because a nested one cuts the stack back to its own start
// before its value is recorded for the parent.
struct Frame {
  bool object;
  std::size_t pending_begin;
};

// Closed means the bracket was consumed and the container's value appended; Continue means a key
// or an element is due next.
enum class AfterValue : std::uint8_t { Closed, Continue };

constexpr bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_json_digit(char c) noexcept { return c >= '0' && c <= '9'; }

class Parser {
 public:
  // Two views of the input are needed: decoding overwrites parts of buf_, while error() counts
  // lines in the untouched text_.
  explicit Parser(std::string_view text) : text_(text), buf_(text) {}

  std::vector<Value> values;
  std::vector<std::size_t> elements;
  std::vector<Member> members;
  std::string_view copy() const noexcept { return buf_; }

  // Parses the whole text; the root is the last value.
  Result<void, JsonError> run() {
    skip_ws();
    if (pos_ == size()) return fail(error(JsonErrorKind::MissingRootElement, size()));
    if (buf_[pos_] != '[' && buf_[pos_] != '{') return fail(error(JsonErrorKind::BadRoot, pos_));
    // The root is opened here because no container exists yet to hold it; from now on nested
    // brackets go through the same open() further down.
    open(buf_[pos_] == '{');
    bool just_opened = true;
    for (;;) {
      QM_TRY(const AfterValue step, json_after_value(just_opened));
      just_opened = false;
      if (step == AfterValue::Closed) {
        // The last frame is gone, so the value just appended is the root, which has no parent to
        // be recorded for.
        if (frames_.empty()) break;
        // The closed container is itself an element of the one around it. Going round again then
        // looks for the comma or bracket that follows it.
        pending_.push_back({values.size() - 1, 0, false});
        continue;
      }
      if (frames_.back().object) {
        skip_ws();
        if (pos_ == size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
        // This also catches a trailing comma: in {"a":1,} the closing brace stands where a key is
        // due.
        if (buf_[pos_] != '"') return fail(error(JsonErrorKind::MissingObjectKey, pos_));
        QM_TRY(const Span key, read_string());
        if (!json_push_key(key)) return fail(error(JsonErrorKind::OutOfMemory, pos_));
        skip_ws();
        if (pos_ == size() || buf_[pos_] != ':') return fail(error(JsonErrorKind::ExpectedColon, pos_));
        ++pos_;
      }
      skip_ws();
      // A raw NUL between tokens counts as the end of the input.
      if (pos_ == size() || buf_[pos_] == '\0') return fail(error(JsonErrorKind::UnexpectedEnd, pos_));
      const char c = buf_[pos_];
      if (c == '[' || c == '{') {
        open(c == '{');
        // Lets the next round accept a first element without a comma in front, and an empty
        // container.
        just_opened = true;
        continue;
      }
      QM_TRY_VOID(scalar(c));
      pending_.push_back({values.size() - 1, 0, false});
    }
    skip_ws();
    // Only whitespace may follow the root.
    if (pos_ != size()) return fail(error(JsonErrorKind::ExpectedEndOfInput, pos_));
    return {};
  }

  // Line and column of a byte offset of the input; CR, LF and CR LF each end one line.
  JsonError error(JsonErrorKind kind, std::size_t offset, std::optional<std::int32_t> argument = std::nullopt) const {
    // Counts from the start of the text, a cost paid just when an error is built. Columns count
    // bytes, not characters.
    std::uint64_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n' || text_[i] == '\r') {
        if (text_[i] == '\r' && i + 1 < offset && text_[i + 1] == '\n') ++i;
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return JsonError{kind, offset, line, column, argument};
  }

 private:
  // Half-open byte range of a decoded string in buf_, without its quotes.
  struct Span {
    std::size_t begin;
    std::size_t end;
  };

  std::size_t size() const noexcept { return buf_.size(); }
  void skip_ws() noexcept {
    while (pos_ < size() && is_ws(buf_[pos_])) ++pos_;
  }
  void open(bool object) {
    // The pending height must be noted before anything of this container is pushed, as close()
    // takes its contents from there.
    frames_.push_back({object, pending_.size()});
    ++pos_;
  }

  // The cursor is still on c. On success exactly one value has been appended, which run() relies
  // on when it records values.size() - 1.
  Result<void, JsonError> scalar(char c) {
    switch (c) {
      case '"': {
        QM_TRY(const Span s, read_string());
        values.push_back({Kind::String, s.begin, s.end});
        return {};
      }
      case 'n':
        return json_read_literal("null", Kind::Null, JsonErrorKind::ExpectedNull);
      case 't':
        return json_read_literal("true", Kind::True, JsonErrorKind::ExpectedTrue);
      case 'f':
        return json_read_literal("false", Kind::False, JsonErrorKind::ExpectedFalse);
      case ',':
        return fail(error(JsonErrorKind::UnexpectedComma, pos_));
      default:
        if (c == '-' || is_json_digit(c)) return number();
        // A closing bracket lands here when a value is due, as in {"a":}.
        return fail(error(JsonErrorKind::ExpectedValue, pos_));
    }
  }

  // Whitespace, then a closing bracket, a comma or (right after an opening bracket) the first element.
  Result<AfterValue, JsonError> json_after_value(bool just_opened) {
    if (frames_.empty()) return fail(error(JsonErrorKind::ExpectedValue, pos_));
    skip_ws();
    if (pos_ == size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
    // Taken by copy, since close() pops the stack entry it comes from.
    const Frame frame = frames_.back();
    const char c = buf_[pos_];
    // Just the bracket that matches the open container closes it. In [1} the brace is therefore
    // reported as a missing comma.
    if (c == (frame.object ? '}' : ']')) {
      ++pos_;
      QM_TRY_VOID(close(frame));
      return AfterValue::Closed;
    }
    if (just_opened) return AfterValue::Continue;
    if (c != ',') return fail(error(JsonErrorKind::ExpectedComma, pos_));
    ++pos_;
    // An array must have a value after its comma, so [1,] fails here at the bracket. Objects are
    // left to the key check in run().
    if (!frame.object) {
      skip_ws();
      if (pos_ == size() || buf_[pos_] == '\0') return fail(error(JsonErrorKind::UnexpectedEnd, pos_));
      if (buf_[pos_] == ',') return fail(error(JsonErrorKind::UnexpectedComma, pos_));
      if (buf_[pos_] == ']' || buf_[pos_] == '}') return fail(error(JsonErrorKind::ExpectedValue, pos_));
    }
    return AfterValue::Continue;
  }

  // Moves the pending records of the innermost container into its array or object value.
  Result<void, JsonError> close(const Frame& frame) {
    const std::size_t count = pending_.size() - frame.pending_begin;
    if (frame.object) {
      // An object holds two records for each member, a key and then its value. A break in that
      // pairing is reported with the OutOfMemory kind.
      if (count % 2 != 0) return fail(error(JsonErrorKind::OutOfMemory, pos_));
      // Members are appended in one go when the object closes. Nested objects have added theirs by
      // then, so each object's range is contiguous.
      const std::size_t begin = members.size();
      for (std::size_t i = frame.pending_begin; i < pending_.size(); i += 2) {
        const Pending& key = pending_[i];
        const Pending& value = pending_[i + 1];
        if (!key.key || value.key || value.a >= values.size() || key.b > size())
          return fail(error(JsonErrorKind::OutOfMemory, pos_));
        members.push_back({key.a, key.b, value.a});
      }
      values.push_back({Kind::Object, begin, members.size()});
    } else {
      const std::size_t begin = elements.size();
      for (std::size_t i = frame.pending_begin; i < pending_.size(); ++i) {
        if (pending_[i].key || pending_[i].a >= values.size()) return fail(error(JsonErrorKind::OutOfMemory, pos_));
        elements.push_back(pending_[i].a);
      }
      // For {"a":[1,2]} the values are 1, 2, the array and the object at indexes 0 to 3. The array
      // covers elements 0 and 1, which hold value indexes 0 and 1, and the object's one member
      // points to value 2.
      values.push_back({Kind::Array, begin, elements.size()});
    }
    // Drops this container's records and leaves those of its parents; run() then records the new
    // value for the parent.
    pending_.resize(frame.pending_begin);
    frames_.pop_back();
    return {};
  }

  // Refuses a key unless the innermost open container is an object, which keeps the pairing that
  // close() checks.
  bool json_push_key(Span key) {
    if (frames_.empty() || !frames_.back().object) return false;
    pending_.push_back({key.begin, key.end, true});
    return true;
  }

  Result<void, JsonError> json_read_literal(std::string_view word, Kind kind, JsonErrorKind mismatch) {
    // The cursor is inside the buffer here, so the subtraction cannot wrap. "nu" at the end of the
    // text is an unexpected end, while "nul]" is long enough to be compared and gives the mismatch
    // error.
    if (size() - pos_ < word.size()) return fail(error(JsonErrorKind::UnexpectedEnd, pos_));
    if (std::string_view(buf_).substr(pos_, word.size()) != word) return fail(error(mismatch, pos_));
    // What follows the word is not looked at: in [nullx] the x fails at the next step as a missing
    // comma.
    values.push_back({kind, pos_, pos_ + word.size()});
    pos_ += word.size();
    return {};
  }

  // Checks the JSON number grammar without converting anything. The span keeps the digits as
  // written, so 1.50 reaches the CIF value with its trailing zero.
  Result<void, JsonError> number() {
    const std::size_t begin = pos_;
    const auto require_digit = [&](JsonErrorKind kind) -> Result<void, JsonError> {
      if (pos_ == size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
      if (!is_json_digit(buf_[pos_])) return fail(error(kind, pos_));
      return {};
    };
    if (buf_[pos_] == '-') ++pos_;
    QM_TRY_VOID(require_digit(JsonErrorKind::InvalidNumber));
    // A leading zero ends the integer part, so in [01] the number is 0 and the 1 after it is
    // refused as a missing comma.
    if (buf_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < size() && is_json_digit(buf_[pos_])) ++pos_;
    }
    if (pos_ < size() && buf_[pos_] == '.') {
      ++pos_;
      QM_TRY_VOID(require_digit(JsonErrorKind::InvalidNumber));
      while (pos_ < size() && is_json_digit(buf_[pos_])) ++pos_;
    }
    if (pos_ < size() && (buf_[pos_] == 'e' || buf_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < size() && (buf_[pos_] == '+' || buf_[pos_] == '-')) ++pos_;
      QM_TRY_VOID(require_digit(JsonErrorKind::MissingExponent));
      while (pos_ < size() && is_json_digit(buf_[pos_])) ++pos_;
    }
    // Numbers occur only inside a container here, so one that runs to the end of the text means a
    // bracket is missing.
    if (pos_ == size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
    values.push_back({Kind::Number, begin, pos_});
    return {};
  }

  // The cursor is at the opening quote. Plain strings are taken as they stand, four bytes a step.
  Result<Span, JsonError> read_string() {
    const std::size_t begin = pos_ + 1;
    std::size_t i = begin;
    // Bytes that need no decoding or checking. A quote, a backslash, a control byte or a non-ASCII
    // byte stops the fast scan.
    const auto plain = [&](std::size_t k) {
      const auto b = static_cast<unsigned char>(buf_[k]);
      return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
    };
    while (i + 4 <= size() && plain(i) && plain(i + 1) && plain(i + 2) && plain(i + 3)) i += 4;
    while (i < size() && plain(i)) ++i;
    if (i == size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
    const auto b = static_cast<unsigned char>(buf_[i]);
    if (b == '"') {
      // The closing quote gives way to a terminator in the copy. The cursor moves past it, so the
      // parser does not meet this NUL again.
      buf_[i] = '\0';
      pos_ = i + 1;
      return Span{begin, i};
    }
    if (b < 0x20) return fail(error(JsonErrorKind::IllegalCodepoint, i, b));
    // The bytes from begin to i are already in their final place, so decoding starts at i and the
    // span still starts at begin.
    return json_decode_string(begin, i);
  }

  Result<std::uint32_t, JsonError> json_read_hex4(std::size_t at) {
    std::uint32_t code = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      // The bound is tested for each digit, so the function does not depend on its callers having
      // checked the length.
      if (k >= size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
      const char c = buf_[k];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail(error(JsonErrorKind::InvalidUnicodeEscape, k + 1));
      }
      // Each digit shifts the earlier ones up by four bits: "00e9" gives 0xE9.
      code = code * 16 + digit;
    }
    return code;
  }

  // Writes one to four bytes at w and moves w past them. The escape just read is longer, six bytes
  // for at most three written or twelve for four, so no unread input is overwritten.
  void put_utf8(std::size_t& w, std::uint32_t code) {
    const auto put = [&](std::uint32_t byte) { buf_[w++] = static_cast<char>(byte); };
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      // U+00E9 becomes the two bytes 0xC3 0xA9.
      put(0xC0 | (code >> 6));
      put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      put(0xE0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | (code >> 18));
      put(0x80 | ((code >> 12) & 0x3F));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }

  // Decodes from `r` in place; the written text never overtakes the read position.
  Result<Span, JsonError> json_decode_string(std::size_t begin, std::size_t r) {
    // The write position starts level with the read position and falls behind as escapes shrink.
    std::size_t w = r;
    for (;;) {
      if (r == size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
      const auto b = static_cast<unsigned char>(buf_[r]);
      if (b == '"') {
        // w is at most r, so the terminator lands on the closing quote or on bytes already read.
        // What lies between the two is left over and belongs to no span.
        buf_[w] = '\0';
        pos_ = r + 1;
        return Span{begin, w};
      }
      if (b < 0x20) return fail(error(JsonErrorKind::IllegalCodepoint, r, b));
      if (b == '\\') {
        if (r + 1 == size()) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
        const char e = buf_[r + 1];
        char simple = 0;
        switch (e) {
          case '"':
            simple = '"';
            break;
          case '\\':
            simple = '\\';
            break;
          case '/':
            simple = '/';
            break;
          case 'b':
            simple = '\b';
            break;
          case 'f':
            simple = '\f';
            break;
          case 'n':
            simple = '\n';
            break;
          case 'r':
            simple = '\r';
            break;
          case 't':
            simple = '\t';
            break;
          case 'u':
            break;
          default:
            return fail(error(JsonErrorKind::UnknownEscape, r + 1));
        }
        if (e != 'u') {
          buf_[w++] = simple;
          r += 2;
          continue;
        }
        if (size() - (r + 2) < 4) return fail(error(JsonErrorKind::UnexpectedEnd, r + 2));
        QM_TRY(std::uint32_t code, json_read_hex4(r + 2));
        // A NUL is refused escaped as it is raw: the names and texts it would land in end at a NUL
        // elsewhere, and the CIF written from them would not read.
        if (code == 0) return fail(error(JsonErrorKind::IllegalCodepoint, r, 0));
        // Steps over the first escape now, so that the surrogate test below looks at what follows
        // it.
        r += 6;
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (size() - r < 6) return fail(error(JsonErrorKind::UnexpectedEndOfUtf16, r));
          if (buf_[r] != '\\' || buf_[r + 1] != 'u') return fail(error(JsonErrorKind::ExpectedU, r));
          QM_TRY(const std::uint32_t trail, json_read_hex4(r + 2));
          if (trail < 0xDC00 || trail > 0xDFFF) return fail(error(JsonErrorKind::InvalidUtf16TrailSurrogate, r + 6));
          // Each half carries ten bits: D83D and DE00 give 0x3D * 0x400 + 0x200 + 0x10000 =
          // 0x1F600.
          code = (code - 0xD800) * 0x400 + (trail - 0xDC00) + 0x10000;
          r += 6;
        }
        put_utf8(w, code);
        continue;
      }
      if (b >= 0x80) {
        if (b > 0xF7) return fail(error(JsonErrorKind::InvalidUtf8, r));
        // The lead byte sets the length, and the loop below checks the range of the bytes after
        // it. The mapping runs utf8_valid_up_to() over the decoded texts it uses.
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (size() - r < length) return fail(error(JsonErrorKind::UnexpectedEnd, size()));
        for (std::size_t k = 1; k < length; ++k) {
          const auto c = static_cast<unsigned char>(buf_[r + k]);
          if (c < 0x80 || c > 0xBF) return fail(error(JsonErrorKind::InvalidUtf8, r + k));
        }
        for (std::size_t k = 0; k < length; ++k) buf_[w++] = buf_[r++];
        continue;
      }
      buf_[w++] = buf_[r++];
    }
  }

  std::string_view text_;
  std::string buf_;
  // Valid as an offset in text_ too, because decoding shortens strings without moving the bytes
  // still to be read.
  std::size_t pos_ = 0;
  std::vector<Pending> pending_;
  // Nesting depth grows this vector and not the call stack.
  std::vector<Frame> frames_;
};

// The mapping of a parsed tree onto a document; every failure names what it found.
class Mapper {
 public:
  // Holds a reference and a view into the parser, so neither the parser nor its buffer may change
  // or go away during the mapping.
  explicit Mapper(const Parser& parser) : p_(parser), copy_(parser.copy()) {}

  Result<std::vector<CifBlock>, MmjsonStructureError> run() {
    // Needs a successful parse: the list is then not empty and its last entry is the root.
    const Value& root = p_.values.back();
    if (root.kind != Kind::Object) return fail(MmjsonStructureError::RootNotObject{});
    std::vector<CifBlock> blocks;
    for (std::size_t i = root.begin; i < root.end; ++i) {
      const Member& m = p_.members[i];
      const std::uint64_t block_index = i - root.begin;
      QM_TRY(const std::string_view key, text(m.key_begin, m.key_end));
      // The key "data_1ABC" names block 1ABC; "data_" alone passes and gives an empty name.
      if (key.size() < 5 || !key.starts_with("data_")) return fail(MmjsonStructureError::BlockKeyPrefix{block_index});
      QM_TRY(const Value* body, value(m.value));
      if (body->kind != Kind::Object) return fail(MmjsonStructureError::BlockNotObject{block_index});
      CifBlock block;
      block.name = std::string(key.substr(5));
      for (std::size_t j = body->begin; j < body->end; ++j)
        QM_TRY_VOID(category(block, p_.members[j], block_index, j - body->begin));
      blocks.push_back(std::move(block));
    }
    return blocks;
  }

 private:
  Result<const Value*, MmjsonStructureError> value(std::size_t index) const {
    if (index >= p_.values.size()) return fail(MmjsonStructureError::MissingArenaValue{});
    return &p_.values[index];
  }

  Result<std::string_view, MmjsonValueError> span_text(std::size_t begin, std::size_t end) const {
    if (begin > end || end > copy_.size()) return fail(MmjsonValueError::InvalidSpan{begin, end});
    const std::string_view s = copy_.substr(begin, end - begin);
    // The reported position is an offset in the decoded copy, which can lie before the place in
    // the input if escapes came earlier in the string.
    if (const std::size_t valid = detail::utf8_valid_up_to(s); valid != s.size())
      return fail(MmjsonValueError::InvalidUtf8{begin + valid});
    return s;
  }
  Result<std::string_view, MmjsonStructureError> text(std::size_t begin, std::size_t end) const {
    return wrap_as<MmjsonStructureError::Text>(span_text(begin, end));
  }

  // The names are string literals, so the returned view stays valid after the parser is gone.
  static std::string_view kind_text(Kind kind) noexcept {
    switch (kind) {
      case Kind::Null:
        return "<null>";
      case Kind::False:
        return "<false>";
      case Kind::True:
        return "<true>";
      case Kind::Number:
        return "<double>";
      case Kind::String:
        return "<string>";
      case Kind::Array:
        return "<array>";
      case Kind::Object:
        return "<object>";
    }
    return "<object>";
  }
  // Numbers and strings would fall to the default, but the one caller has ruled them out before it
  // asks.
  static JsonValueKind value_kind(Kind kind) noexcept {
    switch (kind) {
      case Kind::Null:
        return JsonValueKind::Null;
      case Kind::False:
        return JsonValueKind::False;
      case Kind::True:
        return JsonValueKind::True;
      case Kind::Array:
        return JsonValueKind::Array;
      default:
        return JsonValueKind::Object;
    }
  }

  // Each element's own text, joined by single spaces; only numbers and strings have one.
  Result<std::string, MmjsonValueError> json_value_to_cif_text(const Value& v) const {
    switch (v.kind) {
      case Kind::Null:
        // Left bare, so null becomes the CIF mark for an unknown value. The JSON string "?" goes
        // through cif_quote_value() and comes out in quotes, which keeps the two apart.
        return std::string("?");
      case Kind::True:
        return std::string("YES");
      case Kind::False:
        return std::string("NO");
      case Kind::Number: {
        QM_TRY(const std::string_view s, span_text(v.begin, v.end));
        return std::string(s);
      }
      case Kind::String: {
        QM_TRY(const std::string_view s, span_text(v.begin, v.end));
        return cif_quote_value(std::string(s));
      }
      case Kind::Object:
        return fail(MmjsonValueError::UnexpectedType{JsonValueKind::Object});
      case Kind::Array:
        break;
    }
    // Elements are joined raw and the whole is quoted once at the end, so [1,2,3] becomes '1 2 3'.
    // An empty array becomes an empty quoted value.
    std::string joined;
    for (std::size_t e = v.begin; e < v.end; ++e) {
      if (e >= p_.elements.size() || p_.elements[e] >= p_.values.size())
        return fail(MmjsonValueError::MissingArrayFirstElement{});
      const Value& element = p_.values[p_.elements[e]];
      if (element.kind != Kind::Number && element.kind != Kind::String)
        return fail(MmjsonValueError::InvalidArrayElement{value_kind(element.kind)});
      QM_TRY(const std::string_view s, span_text(element.begin, element.end));
      if (e > v.begin) joined += ' ';
      joined += s;
    }
    return cif_quote_value(std::move(joined));
  }

  Result<void, MmjsonStructureError> category(CifBlock& block, const Member& m, std::uint64_t block_index,
                                              std::uint64_t category_index) const {
    QM_TRY(const std::string_view name, text(m.key_begin, m.key_end));
    QM_TRY(const Value* body, value(m.value));
    const auto invalid = MmjsonStructureError::InvalidCategory{block_index, category_index};
    // An empty category is refused before its first member is read just below.
    if (body->kind != Kind::Object || body->begin == body->end) return fail(invalid);
    QM_TRY(const Value* first, value(p_.members[body->begin].value));
    if (first->kind != Kind::Array) return fail(invalid);
    // The first column sets the row count, and the length check in the loop holds the others to
    // it.
    const std::size_t rows = first->end - first->begin;
    const std::size_t columns = body->end - body->begin;
    const std::string prefix = "_" + std::string(name) + ".";
    std::vector<std::string> tags;
    tags.reserve(columns);
    std::vector<CifValue> cells;
    if (rows > 1) {
      // Tested by division before the product is formed, since a wrapped size would make the cell
      // table too small for the writes below. rows is above 1 here.
      if (columns > std::numeric_limits<std::size_t>::max() / rows)
        return fail(MmjsonStructureError::RowCountOverflow{});
      cells.resize(rows * columns);
    }
    for (std::size_t k = 0; k < columns; ++k) {
      const Member& column = p_.members[body->begin + k];
      QM_TRY(const std::string_view key, text(column.key_begin, column.key_end));
      QM_TRY(const Value* array, value(column.value));
      if (array->kind != Kind::Array) return fail(MmjsonStructureError::ExpectedArray{k, kind_text(array->kind)});
      const std::size_t length = array->end - array->begin;
      if (length != rows) return fail(MmjsonStructureError::ArrayLength{k, rows, length});
      tags.push_back(prefix + std::string(key));
      // With no rows this loop does nothing, so the category leaves no item in the block, though
      // its columns were still checked.
      for (std::size_t r = 0; r < rows; ++r) {
        QM_TRY(const Value* cell, value(p_.elements[array->begin + r]));
        QM_TRY(std::string cell_text, wrap_as<MmjsonStructureError::Text>(json_value_to_cif_text(*cell)));
        if (rows == 1) {
          // A single row becomes one pair for each column, added in column order. Line and column
          // are 0 because the text was not read from a CIF file.
          block.items.push_back(CifItem{CifPair{tags.back(), CifValue{std::move(cell_text), 0, 0}, 0}});
        } else {
          // Input comes column by column but a loop stores its values row by row: with 3 columns,
          // row 1 of column 2 goes to cell 5.
          cells[r * columns + k].text = std::move(cell_text);
        }
      }
    }
    if (rows > 1) block.items.push_back(CifItem{CifLoop{std::move(tags), std::move(cells), 0}});
    return {};
  }

  const Parser& p_;
  std::string_view copy_;
};

}  // namespace

// Runs both stages and puts the source name into the document or the error. The parser is a local
// that lives until the mapping is done, and a failed parse returns before Mapper sees its
// incomplete lists.
Result<CifDoc, MmjsonReadError> parse_mmjson(std::string_view text, std::string_view source_name) {
  Parser parser(text);
  if (auto parsed = parser.run(); !parsed)
    return fail(MmjsonReadError::Parse{std::string(source_name), std::move(parsed).error()});
  auto blocks = Mapper(parser).run();
  if (!blocks) return fail(MmjsonReadError::Structure{std::string(source_name), std::move(blocks).error()});
  return CifDoc{std::string(source_name), *std::move(blocks)};
}

}  // namespace quillmere::io
