// CIF text writer: separators, pair layout, aligned loops and text fields with LF line ends.
#include "quillmere/io/cif/cif_write.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "utf8.hpp"

namespace quillmere::io {

namespace {

CifReadError write_error(std::string message) {
  return CifReadError{CifErrorKind::InvalidValue, "cif", 0, 0, std::move(message)};
}

bool is_text_field(std::string_view v) noexcept {
  return v.size() >= 3 && v[0] == ';' && (v[v.size() - 2] == '\n' || v[v.size() - 2] == '\r');
}

// Whether a pair of tag `current` after a pair of tag `previous` stays in the same category.
bool same_category(std::string_view previous, std::string_view current) noexcept {
  const std::size_t p = previous.find('.');
  if (p == std::string_view::npos) return true;
  const std::size_t c = current.find('.');
  return c == p && previous.substr(0, p) == current.substr(0, c);
}

class Writer {
 public:
  explicit Writer(const CifWriteOptions& options) : options_(options) {}

  Result<std::string, CifReadError> document(const CifDoc& doc) {
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
      const CifBlock& block = doc.blocks[b];
      if (b > 0) out_ += '\n';
      out_ += "data_";
      out_ += block.name;
      out_ += '\n';
      if (options_.misuse_hash) out_ += "#\n";
      for (std::size_t i = 0; i < block.items.size(); ++i) {
        if (i > 0 && !options_.compact && !pairs_of_one_category(block.items[i - 1], block.items[i])) {
          if (options_.misuse_hash) out_ += '#';
          out_ += '\n';
        }
        QM_TRY_VOID(item(block.items[i]));
      }
      if (options_.misuse_hash) out_ += "#\n";
    }
    if (detail::utf8_valid_up_to(out_) != out_.size()) return fail(write_error("CIF output is not valid UTF-8"));
    return std::move(out_);
  }

 private:
  static bool pairs_of_one_category(const CifItem& previous, const CifItem& current) noexcept {
    const CifPair* a = previous.pair();
    const CifPair* b = current.pair();
    return a != nullptr && b != nullptr && same_category(a->tag, b->tag);
  }

  Result<void, CifReadError> item(const CifItem& item) {
    if (const CifPair* p = item.pair())
      return pair(p->tag, p->value ? std::string_view{p->value->text} : std::string_view{});
    if (const CifFrame* f = item.frame()) {
      out_ += "save_";
      out_ += f->block.name;
      out_ += '\n';
      for (const CifItem& nested : f->block.items) QM_TRY_VOID(this->item(nested));
      out_ += "save_\n";
      return {};
    }
    return loop(*item.loop());
  }

  Result<void, CifReadError> pair(std::string_view tag, std::string_view value) {
    out_ += tag;
    if (is_text_field(value)) {
      out_ += '\n';
      QM_TRY_VOID(text_field(tag, value));
    } else if (tag.size() + value.size() <= 120) {
      out_ += ' ';
      if (tag.size() < options_.align_pairs) out_.append(options_.align_pairs - tag.size(), ' ');
      out_ += value;
    } else {
      out_ += '\n';
      line_start_value(value);
    }
    out_ += '\n';
    return {};
  }

  // A bare value that begins with ";" (only a read document holds one) would open a text field at
  // the start of a line; one blank in front keeps it the value it is.
  void line_start_value(std::string_view value) {
    if (value.starts_with(';')) out_ += ' ';
    out_ += value;
  }

  Result<void, CifReadError> loop(const CifLoop& loop) {
    if (loop.values.empty()) return {};
    const std::size_t columns = loop.tags.size();
    if (options_.prefer_pairs && loop.values.size() == columns) {
      for (std::size_t c = 0; c < columns; ++c) QM_TRY_VOID(pair(loop.tags[c], loop.values.text(c)));
      return {};
    }
    out_ += "loop_";
    for (const std::string& tag : loop.tags) {
      out_ += '\n';
      out_ += tag;
    }
    widths_.assign(columns, 0);
    if (options_.align_loops != 0) {
      for (std::size_t i = 0; i < loop.values.size(); ++i) {
        const std::string_view v = loop.values.text(i);
        if (!is_text_field(v)) widths_[i % columns] = std::max(widths_[i % columns], v.size());
      }
      for (std::size_t& w : widths_) w = std::min<std::size_t>(w, options_.align_loops);
    }
    bool after_text_field = false;
    for (std::size_t i = 0; i < loop.values.size(); ++i) {
      const std::size_t column = i % columns;
      const std::string_view v = loop.values.text(i);
      const bool text = is_text_field(v);
      out_ += column == 0 || after_text_field || text ? '\n' : ' ';
      if (text) {
        QM_TRY_VOID(text_field(loop.tags[column], v));
      } else if (out_.back() == '\n') {
        line_start_value(v);
      } else {
        out_ += v;
      }
      if (column + 1 < columns && v.size() < widths_[column]) out_.append(widths_[column] - v.size(), ' ');
      after_text_field = text;
    }
    out_ += '\n';
    return {};
  }

  // A carriage return before a line feed is dropped, unless one more stands before it: that one
  // belongs to the line, and it would read as part of the line end once alone before the feed.
  // The field ends at its first line that starts with ";", so a value holding one earlier would
  // spill its rest into the document as items.
  Result<void, CifReadError> text_field(std::string_view tag, std::string_view value) {
    const std::size_t start = out_.size();
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n' &&
          !(out_.size() > start && out_.back() == '\r'))
        continue;
      out_ += value[i];
    }
    const std::string_view written = std::string_view(out_).substr(start);
    if (written.find("\n;") != written.size() - 2)
      return fail(write_error("text field of " + std::string(tag) + " does not end at its last line"));
    return {};
  }

  const CifWriteOptions& options_;
  std::string out_;
  std::vector<std::size_t> widths_;
};

}  // namespace

Result<std::string, CifReadError> write_cif_document(const CifDoc& doc, const CifWriteOptions& options) {
  return Writer(options).document(doc);
}

}  // namespace quillmere::io
