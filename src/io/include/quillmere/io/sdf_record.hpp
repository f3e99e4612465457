// SD records: one Mol block and the data items after it, up to the line that ends the record, with
// the typed per-atom and per-bond property lists that data items can carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_block.hpp"
#include "quillmere/io/mol_post.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/model/sdf_data.hpp"

namespace quillmere::io {

/// One read SD record.
struct SdfRecord {
  /// The finished molecule record or query graph, with the data items stored in its properties
  /// (and typed property lists applied to its rows).
  MolBlockContents graph;
  core::ReadDerived derived;                     // what the post-processing's perception found for the finished graph
  std::vector<model::SdfDataField> data_fields;  // every data item in file order, repeats included

  /// The title: header line 1 of the Mol block.
  [[nodiscard]] const std::optional<std::string>& title() const noexcept;
};

/// Whether `line` ends an SD record: it begins with "$$$$". Every SD reader splits records by this
/// rule, so a file reads as the same records through any of them; it also ends a data item early.
[[nodiscard]] constexpr bool is_sdf_record_end(std::string_view line) noexcept {
  return line.size() >= 4 && line.starts_with("$$$$");
}

/// Whether the `line_number`-th line of a record (counted from 1), `line` without its terminator,
/// closes the record: a "$$$$" line, wherever it stands. A stray separator (a doubled "$$$$", or
/// one among the header lines) thus ends a short record of its own, which fails to read, and the
/// record after it reads whole. The forward stream and the dataset index both cut files by this,
/// so they agree; the writers never put such a line into a record.
[[nodiscard]] constexpr bool closes_sdf_record(std::string_view line, std::uint64_t line_number) noexcept {
  // A byte-order mark an editor put before a record's first line is no part of the line: every
  // reader passes over it, so "\xef\xbb\xbf$$$$" at the start of a file ends a record too.
  if (line_number == 1 && line.starts_with("\xef\xbb\xbf")) line.remove_prefix(3);
  return line_number >= 1 && is_sdf_record_end(line);
}

/// The first record of `text` as every reader cuts it: up to and with its first line that closes a
/// record, or the whole text. A text reader of one record reads what a file reader would.
[[nodiscard]] std::string_view first_sdf_record(std::string_view text) noexcept;

/// Reads the first SD record of `text` (`first_sdf_record`: its first line is the Mol block's
/// title; nothing after its end line is read) and finishes its molecule as `params` say. The graph
/// may be a query graph; callers that need a molecule refuse it with `QueryRecord`. Strict reading
/// fails on a stray line in the data section ("Problems encountered parsing data fields") and on a
/// property list of the wrong length (`PropertyListCount`); lenient reading skips or drops them,
/// writing a warning line to standard error for a dropped list, an empty missing-value marker and an
/// unreadable value. A data header without a name whose item runs into the end of the record fails
/// in both modes.
[[nodiscard]] Result<SdfRecord, SdfReadError> parse_sdf_record(std::string_view text, const SdfReadParams& params);

/// `parse_sdf_record` into `record` where it is, for a reader that finishes the record in place:
/// `record` (empty) is made around the parsed block and gets the finished graph, what perception
/// found and, when `keep_data_items` is set, the record's data items in `data_fields`; the graph's
/// own properties get them either way. On failure `record` holds what was read so far, if anything,
/// and is to be dropped.
[[nodiscard]] Result<void, SdfReadError> read_sdf_record_into(std::string_view text, const SdfReadParams& params,
                                                              std::optional<MolPostRecord>& record,
                                                              bool keep_data_items = true);

/// The SD record of a record finished in place, its parts moved.
[[nodiscard]] SdfRecord sdf_record_of(MolPostRecord&& read);

/// `text` without leading and trailing blanks, tabs, carriage returns and line feeds.
[[nodiscard]] std::string_view trim_sd_blanks(std::string_view text) noexcept;

/// The field name of a trimmed data header line ("> <MW>" gives "MW"): from after the first "<" to
/// before the last ">" after the leading ">", or to the end when that ">" comes first. Nothing when
/// there is no "<" or no ">" after the leading one, or when the name would be empty.
[[nodiscard]] std::optional<std::string_view> parse_data_header(std::string_view line) noexcept;

}  // namespace quillmere::io
