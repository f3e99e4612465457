// CIF reader: blocks are built as the text is tokenized, then the document is checked for tags
// without values and for repeated names.
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/io/cif/cif_parse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillmere::io {

namespace {

enum class TokenKind : std::uint8_t { DataBlock, Global, Loop, Save, Stop, Tag, Value, End, Error };

// A token views the input; its column is counted only when an error or a value needs it.
struct Token {
  std::size_t start = 0;
  std::size_t size = 0;
  std::size_t mark = 0;  // where the whole token begins: before the keyword of "data_x" or "save_x"
  std::uint64_t line = 1;
  std::size_t line_start = 0;  // offset of the first byte of its line
  TokenKind kind = TokenKind::End;
};

// Lines and columns are reported in 32 bits (saturating); they only serve error positions and
// diagnostics.
constexpr std::uint32_t saturate(std::uint64_t v) noexcept {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

constexpr bool is_space(unsigned char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool is_visible(unsigned char c) noexcept { return c >= 0x21 && c <= 0x7E; }
constexpr bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }
constexpr unsigned char lower_byte(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

// Whether `token` begins with the lower-case `word`, letters compared without case.
bool starts_with_word(std::string_view token, std::string_view word) noexcept {
  if (token.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower_byte(static_cast<unsigned char>(token[i])) != static_cast<unsigned char>(word[i])) return false;
  return true;
}
bool is_word(std::string_view token, std::string_view word) noexcept {
  return token.size() == word.size() && starts_with_word(token, word);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(lower_byte(static_cast<unsigned char>(c)));
  return out;
}

// One pass: the tokenizer hands the parser one token at a time. Tokenizing errors take precedence
// over all others, so a failure of the parser first runs the tokenizer to the end of the text and
// reports the first tokenizing error it meets there, if any.
class Reader {
 public:
  Reader(std::string_view text, std::string_view source, std::shared_ptr<const void> owner)
      : text_(text),
        source_(source),
        owner_(std::move(owner)),
        viewed_(text.size() <= std::numeric_limits<std::uint32_t>::max()) {}

  Result<CifDoc, CifReadError> run() {
    advance();
    CifDoc doc;
    doc.source = std::string(source_);
    QM_TRY_VOID(parse(doc));
    QM_TRY_VOID(check_values(doc));
    QM_TRY_VOID(check_names(doc));
    return doc;
  }

 private:
  // Syntax errors report the 1-based column minus one.
  CifReadError syntax(std::uint64_t line, std::uint64_t column, std::string message) const {
    return CifReadError{CifErrorKind::Syntax, std::string(source_), line, column == 0 ? 0 : column - 1,
                        std::move(message)};
  }
  CifReadError at_token(const Token& t, std::string message) {
    return syntax(saturate(t.line), saturate(column_of(t.mark, t.line_start)), std::move(message));
  }
  CifReadError named(CifErrorKind kind, std::uint64_t line, std::string message) const {
    return CifReadError{kind, std::string(source_), line, 1, std::move(message)};
  }
  // A parser failure, unless the rest of the text fails to tokenize.
  CifReadError structural(CifReadError error) {
    while (current_.kind != TokenKind::End && current_.kind != TokenKind::Error) advance();
    return current_.kind == TokenKind::Error ? std::move(*lexical_) : std::move(error);
  }

  // The 1-based column of byte `pos` on the line that starts at `line_start`, in characters.
  // Tokens are asked for in text order, so the count carries on from the last one on the line.
  std::uint64_t column_of(std::size_t pos, std::size_t line_start) noexcept {
    if (line_start != column_line_ || pos < column_pos_) {
      column_line_ = column_pos_ = line_start;
      column_ = 1;
    }
    for (; column_pos_ < pos; ++column_pos_)
      if (!is_continuation(static_cast<unsigned char>(text_[column_pos_]))) ++column_;
    return column_;
  }

  std::string_view view(const Token& t) const noexcept { return text_.substr(t.start, t.size); }

  void token(TokenKind kind, std::size_t start, std::size_t size, std::size_t mark) {
    current_ = Token{start, size, mark, line_, line_start_, kind};
    last_line_ = line_;
  }
  void lexical(CifReadError error) {
    lexical_ = std::move(error);
    current_.kind = TokenKind::Error;
    pos_ = text_.size();
  }

  // Other control bytes are kept inside quoted values and text fields, but a NUL is refused there
  // as it is in unquoted values: the names and texts it would land in end at a NUL elsewhere, so a
  // structure holding one would be cut short or written as a file that is refused when read back.
  void nul_in_value(std::size_t at, const char* message) {
    const std::size_t feed = text_.rfind('\n', at);
    const std::size_t line_start = feed == std::string_view::npos || feed < pos_ ? line_start_ : feed + 1;
    const std::uint64_t line =
        line_ + static_cast<std::uint64_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                                      text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    lexical(syntax(line, column_of(at, line_start), message));
  }

  // Reads the next token into `current_`: End at the end of the text, Error (with `lexical_`) at
  // a byte sequence that is no token.
  void advance() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '\n') {
        ++line_;
        line_start_ = ++pos_;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
        continue;
      }
      if (c == '#') {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? n : end;
        continue;
      }
      if (c == ';' && pos_ == line_start_) {
        const std::size_t close = text_.find("\n;", pos_ + 1);
        if (close == std::string_view::npos) return lexical(syntax(line_, 1, "unterminated text field"));
        const std::size_t end = close + 2;
        if (const std::size_t nul = text_.substr(pos_, end - pos_).find('\0'); nul != std::string_view::npos)
          return nul_in_value(pos_ + nul, "unexpected NUL byte in text field");
        token(TokenKind::Value, pos_, end - pos_, pos_);
        line_ += static_cast<std::uint64_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                                       text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        line_start_ = close + 1;
        pos_ = end;
        return;
      }
      if (c == '\'' || c == '"') {
        std::size_t i = pos_ + 1;
        for (;;) {
          if (i == n || text_[i] == '\n')
            return lexical(syntax(line_, column_of(i, line_start_),
                                  c == '\'' ? "unterminated 'string'" : "unterminated \"string\""));
          if (text_[i] == '\0') return nul_in_value(i, "unexpected NUL byte in quoted value");
          if (static_cast<unsigned char>(text_[i]) == c &&
              (i + 1 == n || is_space(static_cast<unsigned char>(text_[i + 1])) || text_[i + 1] == '#'))
            break;
          ++i;
        }
        token(TokenKind::Value, pos_, i + 1 - pos_, pos_);
        pos_ = i + 1;
        return;
      }
      if (!is_visible(c))
        return lexical(
            syntax(line_, column_of(pos_, line_start_), "unexpected non-ASCII byte outside a quoted/text value"));
      std::size_t end = pos_ + 1;
      for (; end < n; ++end) {
        const auto b = static_cast<unsigned char>(text_[end]);
        if (is_visible(b)) continue;
        if (is_space(b)) break;
        return lexical(
            syntax(line_, column_of(pos_, line_start_) + (end - pos_), "unexpected non-ASCII byte in unquoted value"));
      }
      classify(pos_, end - pos_);
      pos_ = end;
      return;
    }
    current_ = Token{n, 0, n, line_, line_start_, TokenKind::End};
  }

  // Keywords are recognised without regard to case; words that merely begin like one are values.
  void classify(std::size_t start, std::size_t size) {
    const std::string_view token_text = text_.substr(start, size);
    TokenKind kind = TokenKind::Value;
    std::size_t skip = 0;  // bytes of the keyword before the token's own text
    switch (token_text[0]) {
      case '_':
        if (size > 1) {
          kind = TokenKind::Tag;
        } else {
          return lexical(syntax(line_, column_of(start, line_start_),
                                "invalid unquoted CIF token " + errors::excerpt(token_text)));
        }
        break;
      case '$':
        return lexical(
            syntax(line_, column_of(start, line_start_), "invalid unquoted CIF token " + errors::excerpt(token_text)));
      case 'd':
      case 'D':
        if (starts_with_word(token_text, "data_")) {
          kind = TokenKind::DataBlock;
          skip = 5;
        }
        break;
      case 'l':
      case 'L':
        if (is_word(token_text, "loop_")) {
          kind = TokenKind::Loop;
          skip = size;
        }
        break;
      case 's':
      case 'S':
        if (is_word(token_text, "stop_")) {
          kind = TokenKind::Stop;
          skip = size;
        } else if (starts_with_word(token_text, "save_")) {
          kind = TokenKind::Save;
          skip = 5;
        }
        break;
      case 'g':
      case 'G':
        if (is_word(token_text, "global_")) {
          kind = TokenKind::Global;
          skip = size;
        }
        break;
      default:
        break;
    }
    token(kind, start + skip, size - skip, start);
  }

  Result<void, CifReadError> parse(CifDoc& doc) {
    if (current_.kind == TokenKind::Error) return fail(std::move(*lexical_));
    if (current_.kind == TokenKind::End) return fail(syntax(1, 1, "expected block header (data_)"));
    while (current_.kind != TokenKind::End) {
      if (current_.kind == TokenKind::Error) return fail(std::move(*lexical_));
      if (current_.kind != TokenKind::DataBlock && current_.kind != TokenKind::Global)
        return fail(structural(at_token(current_, "expected block header (data_)")));
      CifBlock block;
      if (current_.kind == TokenKind::DataBlock)
        block.name = current_.size == 0 ? std::string(" ") : std::string(view(current_));
      block.line = saturate(current_.line);
      advance();
      QM_TRY_VOID(parse_items(block, false));
      doc.blocks.push_back(std::move(block));
    }
    return {};
  }

  CifValue value_of(const Token& t) {
    return CifValue{std::string(view(t)), saturate(t.line), saturate(column_of(t.mark, t.line_start))};
  }

  Result<void, CifReadError> parse_items(CifBlock& block, bool in_frame) {
    for (;;) {
      switch (current_.kind) {
        case TokenKind::End:
          if (in_frame) return fail(syntax(saturate(last_line_), 0, "unterminated save_ frame"));
          return {};
        case TokenKind::Error:
          return fail(std::move(*lexical_));
        case TokenKind::DataBlock:
        case TokenKind::Global:
          if (in_frame) return fail(structural(at_token(current_, "parse error")));
          return {};
        case TokenKind::Tag: {
          CifPair pair{std::string(view(current_)), std::nullopt, saturate(current_.line)};
          advance();
          if (current_.kind == TokenKind::Value) {
            pair.value = value_of(current_);
            advance();
          } else if (current_.kind == TokenKind::Error) {
            return fail(std::move(*lexical_));
          } else if (current_.kind != TokenKind::End && current_.mark != current_.line_start) {
            return fail(structural(at_token(current_, "parse error after tag")));
          }
          block.items.push_back(CifItem{std::move(pair)});
          break;
        }
        case TokenKind::Loop:
          QM_TRY_VOID(parse_loop(block));
          break;
        case TokenKind::Save:
          if (current_.size == 0) {
            if (!in_frame) return fail(structural(at_token(current_, "parse error")));
            advance();
            return {};
          }
          if (in_frame) return fail(structural(at_token(current_, "nested or unnamed save_ frame")));
          {
            CifFrame frame;
            frame.block.name = std::string(view(current_));
            frame.block.line = saturate(current_.line);
            advance();
            QM_TRY_VOID(parse_items(frame.block, true));
            block.items.push_back(CifItem{std::move(frame)});
          }
          break;
        case TokenKind::Stop:
        case TokenKind::Value:
          return fail(structural(at_token(current_, "parse error")));
      }
    }
  }

  Result<void, CifReadError> parse_loop(CifBlock& block) {
    const std::uint64_t head_line = saturate(current_.line);
    CifLoop loop;
    loop.line = head_line;
    advance();
    if (current_.kind == TokenKind::Error) return fail(std::move(*lexical_));
    if (current_.kind == TokenKind::End) return fail(syntax(head_line, 0, "loop_ without tags"));
    if (current_.kind != TokenKind::Tag) return fail(structural(at_token(current_, "loop_ without tags")));
    while (current_.kind == TokenKind::Tag) {
      loop.tags.emplace_back(view(current_));
      advance();
    }
    if (viewed_) {
      loop.values = CifValues::viewing(text_, owner_, current_.line, current_.line_start);
      while (current_.kind == TokenKind::Value) {
        loop.values.append_view(current_.start, current_.size);
        advance();
      }
    } else {
      while (current_.kind == TokenKind::Value) {
        loop.values.push_back(value_of(current_));
        advance();
      }
    }
    if (current_.kind == TokenKind::Error) return fail(std::move(*lexical_));
    if (current_.kind == TokenKind::Stop) advance();
    if (loop.values.size() % loop.tags.size() != 0)
      return fail(structural(syntax(head_line, 0, "Wrong number of values in loop " + common_prefix(loop.tags) + "*")));
    block.items.push_back(CifItem{std::move(loop)});
    return {};
  }

  static std::string common_prefix(const std::vector<std::string>& tags) {
    std::size_t length = tags[0].size();
    for (const std::string& tag : tags) {
      std::size_t i = 0;
      while (i < length && i < tag.size() &&
             lower_byte(static_cast<unsigned char>(tag[i])) == lower_byte(static_cast<unsigned char>(tags[0][i])))
        ++i;
      length = i;
    }
    return tags[0].substr(0, length);
  }

  Result<void, CifReadError> check_values(const CifDoc& doc) const {
    for (const CifBlock& block : doc.blocks) QM_TRY_VOID(check_values(block));
    return {};
  }
  Result<void, CifReadError> check_values(const CifBlock& block) const {
    for (const CifItem& item : block.items) {
      if (const CifPair* pair = item.pair(); pair != nullptr && !pair->value)
        return fail(named(CifErrorKind::MissingValue, pair->line, pair->tag + " has no value"));
      if (const CifFrame* frame = item.frame()) QM_TRY_VOID(check_values(frame->block));
    }
    return {};
  }

  Result<void, CifReadError> check_names(const CifDoc& doc) const {
    std::unordered_set<std::string> names;
    for (const CifBlock& block : doc.blocks) {
      if (block.name.empty()) continue;
      if (!names.insert(lower(block.name)).second)
        return fail(named(CifErrorKind::DuplicateName, block.line, "duplicate block name: " + block.name));
    }
    for (const CifBlock& block : doc.blocks) {
      std::unordered_set<std::string> tags, frames;
      for (const CifItem& item : block.items) {
        if (const CifPair* pair = item.pair()) {
          if (!tags.insert(lower(pair->tag)).second)
            return fail(named(CifErrorKind::DuplicateName, pair->line, "duplicate tag " + pair->tag));
        } else if (const CifLoop* loop = item.loop()) {
          for (const std::string& tag : loop->tags)
            if (!tags.insert(lower(tag)).second)
              return fail(named(CifErrorKind::DuplicateName, loop->line, "duplicate tag " + tag));
        } else if (const CifFrame* frame = item.frame()) {
          if (!frames.insert(lower(frame->block.name)).second)
            return fail(named(CifErrorKind::DuplicateName, frame->block.line, "duplicate save_" + frame->block.name));
        }
      }
    }
    return {};
  }

  std::string_view text_;
  std::string_view source_;
  std::shared_ptr<const void> owner_;
  bool viewed_;  // loops hold offsets into the text (a text beyond 32-bit offsets holds strings)
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  Token current_;
  std::uint64_t last_line_ = 1;
  std::optional<CifReadError> lexical_;
  std::size_t column_line_ = 0, column_pos_ = 0;
  std::uint64_t column_ = 1;
};

}  // namespace

Result<CifDoc, CifReadError> parse_cif(std::string_view text, std::string_view source) {
  // The document keeps its own copy of the text, which its loops view.
  auto held = std::make_shared<const std::string>(text);
  const std::string_view copy = *held;
  return Reader(copy, source, std::move(held)).run();
}

Result<CifDoc, CifReadError> parse_cif_borrowing(std::string_view text, std::string_view source) {
  return Reader(text, source, nullptr).run();
}

}  // namespace quillmere::io
