// The content of a CIF document as lines (block names, tags with value contents, loop and frame
// marks), for tests that compare what a written text reads back as with what was written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::io::test {

// A value's content as reading gives it back: text fields get bare line feeds where the writer
// drops the carriage return of a CR LF pair.
inline std::string read_back_content(std::string_view raw) {
  std::string out(cif_value_as_string(raw));
  if (raw.starts_with(';') && raw.size() >= 3) {
    for (std::size_t i = out.find("\r\n"); i != std::string::npos; i = out.find("\r\n", i)) out.erase(i, 1);
  }
  return out;
}

inline void outline_items(const std::vector<CifItem>& items, bool single_rows_as_pairs, std::vector<std::string>& out) {
  for (const CifItem& item : items) {
    if (const CifPair* pair = item.pair()) {
      out.push_back(pair->tag + " = " + (pair->value ? read_back_content(pair->value->text) : "<absent>"));
    } else if (const CifLoop* loop = item.loop()) {
      if (loop->values.empty()) continue;  // an empty loop writes nothing
      if (!(single_rows_as_pairs && loop->row_count() == 1)) out.push_back("loop");
      for (std::size_t i = 0; i < loop->values.size(); ++i)
        out.push_back(loop->tags[i % loop->tags.size()] + " = " + read_back_content(loop->values[i].text));
    } else if (const CifFrame* frame = item.frame()) {
      out.push_back("save_" + frame->block.name);
      outline_items(frame->block.items, single_rows_as_pairs, out);
      out.push_back("save_");
    }
  }
}

/// The outline of a document; with `single_rows_as_pairs` a one-row loop is listed as its pairs,
/// as the writer prints it under `prefer_pairs`.
inline std::vector<std::string> outline(const CifDoc& doc, bool single_rows_as_pairs) {
  std::vector<std::string> out;
  for (const CifBlock& block : doc.blocks) {
    out.push_back("data_" + block.name);
    outline_items(block.items, single_rows_as_pairs, out);
  }
  return out;
}

}  // namespace quillmere::io::test
