// CIF reader: the whole text is tokenized first, then blocks are built from the tokens, then the
// document is checked for tags without values and for repeated names.
#include "quillmere/io/cif/cif_parse.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillmere::io {

namespace {

enum class TokenKind : std::uint8_t { DataBlock, Global, Loop, Save, Stop, Tag, Value };

// A token views the input. Lines and columns are kept in 32 bits (saturating) to keep the token
// vector of a large file small; they only serve error positions and diagnostics.
struct Token {
  std::size_t start;
  std::size_t size;
  std::uint32_t line;
  std::uint32_t column;
  TokenKind kind;
};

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

class Reader {
 public:
  Reader(std::string_view text, std::string_view source) : text_(text), source_(source) {}

  Result<CifDoc, CifReadError> run() {
    QM_TRY_VOID(tokenize());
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
  CifReadError at_token(const Token& t, std::string message) const { return syntax(t.line, t.column, std::move(message)); }
  CifReadError named(CifErrorKind kind, std::uint64_t line, std::string message) const {
    return CifReadError{kind, std::string(source_), line, 1, std::move(message)};
  }

  std::string_view view(const Token& t) const noexcept { return text_.substr(t.start, t.size); }

  void push(TokenKind kind, std::size_t start, std::size_t size, std::uint64_t line, std::uint64_t column) {
    tokens_.push_back(Token{start, size, saturate(line), saturate(column), kind});
  }

  Result<void, CifReadError> tokenize() {
    const std::size_t n = text_.size();
    std::size_t pos = 0;
    std::uint64_t line = 1, column = 1;
    while (pos < n) {
      const auto c = static_cast<unsigned char>(text_[pos]);
      if (is_space(c)) {
        if (c == '\n') {
          ++line;
          column = 1;
        } else {
          ++column;
        }
        ++pos;
        continue;
      }
      if (c == '#') {
        const std::size_t end = text_.find('\n', pos);
        pos = end == std::string_view::npos ? n : end;
        continue;
      }
      if (c == ';' && column == 1) {
        const std::size_t close = text_.find("\n;", pos + 1);
        if (close == std::string_view::npos) return fail(syntax(line, 1, "unterminated text field"));
        const std::size_t end = close + 2;
        push(TokenKind::Value, pos, end - pos, line, 1);
        line += static_cast<std::uint64_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos),
                                                      text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        column = 2;
        pos = end;
        continue;
      }
      if (c == '\'' || c == '"') {
        std::size_t i = pos + 1;
        std::uint64_t col = column + 1;
        for (;;) {
          if (i == n || text_[i] == '\n')
            return fail(syntax(line, col, c == '\'' ? "unterminated 'string'" : "unterminated \"string\""));
          const auto b = static_cast<unsigned char>(text_[i]);
          if (b == c && (i + 1 == n || is_space(static_cast<unsigned char>(text_[i + 1])) || text_[i + 1] == '#')) break;
          if (!is_continuation(b)) ++col;
          ++i;
        }
        push(TokenKind::Value, pos, i + 1 - pos, line, column);
        column = col + 1;
        pos = i + 1;
        continue;
      }
      if (!is_visible(c)) return fail(syntax(line, column, "unexpected non-ASCII byte outside a quoted/text value"));
      std::size_t end = pos + 1;
      while (end < n && !is_space(static_cast<unsigned char>(text_[end]))) {
        if (!is_visible(static_cast<unsigned char>(text_[end])))
          return fail(syntax(line, column + (end - pos), "unexpected non-ASCII byte in unquoted value"));
        ++end;
      }
      QM_TRY_VOID(classify(pos, end - pos, line, column));
      column += end - pos;
      pos = end;
    }
    return {};
  }

  // Keywords are recognised without regard to case; words that merely begin like one are values.
  Result<void, CifReadError> classify(std::size_t start, std::size_t size, std::uint64_t line, std::uint64_t column) {
    const std::string_view token = text_.substr(start, size);
    TokenKind kind = TokenKind::Value;
    std::size_t skip = 0;  // bytes of the keyword before the token's own text
    if (starts_with_word(token, "data_")) {
      kind = TokenKind::DataBlock;
      skip = 5;
    } else if (is_word(token, "loop_")) {
      kind = TokenKind::Loop;
      skip = size;
    } else if (is_word(token, "stop_")) {
      kind = TokenKind::Stop;
      skip = size;
    } else if (is_word(token, "global_")) {
      kind = TokenKind::Global;
      skip = size;
    } else if (starts_with_word(token, "save_")) {
      kind = TokenKind::Save;
      skip = 5;
    } else if (token[0] == '_' && size > 1) {
      kind = TokenKind::Tag;
    } else if (token[0] == '$' || token == "_") {
      return fail(syntax(line, column, "invalid unquoted CIF token " + std::string(token)));
    }
    push(kind, start + skip, size - skip, line, column);
    return {};
  }

  Result<void, CifReadError> parse(CifDoc& doc) {
    if (tokens_.empty()) return fail(syntax(1, 1, "expected block header (data_)"));
    while (cursor_ < tokens_.size()) {
      const Token& header = tokens_[cursor_];
      if (header.kind != TokenKind::DataBlock && header.kind != TokenKind::Global)
        return fail(at_token(header, "expected block header (data_)"));
      CifBlock block;
      if (header.kind == TokenKind::DataBlock) block.name = header.size == 0 ? std::string(" ") : std::string(view(header));
      block.line = header.line;
      ++cursor_;
      QM_TRY_VOID(parse_items(block, false));
      doc.blocks.push_back(std::move(block));
    }
    return {};
  }

  CifValue value_of(const Token& t) const { return CifValue{std::string(view(t)), t.line, t.column}; }

  Result<void, CifReadError> parse_items(CifBlock& block, bool in_frame) {
    while (cursor_ < tokens_.size()) {
      const Token& t = tokens_[cursor_];
      switch (t.kind) {
        case TokenKind::DataBlock:
        case TokenKind::Global:
          if (in_frame) return fail(at_token(t, "parse error"));
          return {};
        case TokenKind::Tag: {
          CifPair pair{std::string(view(t)), std::nullopt, t.line};
          ++cursor_;
          if (cursor_ < tokens_.size()) {
            const Token& next = tokens_[cursor_];
            if (next.kind == TokenKind::Value) {
              pair.value = value_of(next);
              ++cursor_;
            } else if (next.column != 1) {
              return fail(at_token(next, "parse error after tag"));
            }
          }
          block.items.push_back(CifItem{std::move(pair)});
          break;
        }
        case TokenKind::Loop:
          QM_TRY_VOID(parse_loop(block));
          break;
        case TokenKind::Save:
          if (t.size == 0) {
            if (!in_frame) return fail(at_token(t, "parse error"));
            ++cursor_;
            return {};
          }
          if (in_frame) return fail(at_token(t, "nested or unnamed save_ frame"));
          {
            CifFrame frame;
            frame.block.name = std::string(view(t));
            frame.block.line = t.line;
            ++cursor_;
            QM_TRY_VOID(parse_items(frame.block, true));
            block.items.push_back(CifItem{std::move(frame)});
          }
          break;
        case TokenKind::Stop:
        case TokenKind::Value:
          return fail(at_token(t, "parse error"));
      }
    }
    if (in_frame) return fail(syntax(tokens_.back().line, 0, "unterminated save_ frame"));
    return {};
  }

  Result<void, CifReadError> parse_loop(CifBlock& block) {
    const Token& head = tokens_[cursor_];
    CifLoop loop;
    loop.line = head.line;
    ++cursor_;
    if (cursor_ == tokens_.size()) return fail(syntax(head.line, 0, "loop_ without tags"));
    if (tokens_[cursor_].kind != TokenKind::Tag) return fail(at_token(tokens_[cursor_], "loop_ without tags"));
    while (cursor_ < tokens_.size() && tokens_[cursor_].kind == TokenKind::Tag)
      loop.tags.emplace_back(view(tokens_[cursor_++]));
    std::size_t end = cursor_;
    while (end < tokens_.size() && tokens_[end].kind == TokenKind::Value) ++end;
    loop.values.reserve(end - cursor_);
    for (; cursor_ < end; ++cursor_) loop.values.push_back(value_of(tokens_[cursor_]));
    if (cursor_ < tokens_.size() && tokens_[cursor_].kind == TokenKind::Stop) ++cursor_;
    if (loop.values.size() % loop.tags.size() != 0)
      return fail(syntax(head.line, 0, "Wrong number of values in loop " + common_prefix(loop.tags) + "*"));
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
  std::vector<Token> tokens_;
  std::size_t cursor_ = 0;
};

}  // namespace

Result<CifDoc, CifReadError> parse_cif(std::string_view text, std::string_view source) {
  return Reader(text, source).run();
}

}  // namespace quillmere::io
