// What the Mol block readers make of an atom symbol, for the writers' check that a symbol they
// write reads back as the atom it stands for.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmere::io::detail {

/// Whether columns 32-34 of a V2000 atom line holding `symbol` read, also in lenient mode, as a
/// plain dummy atom (no query) whose "dummyLabel" is `symbol` itself. `inner_blanks` lets a blank
/// inside the symbol pass: this reader keeps it, other readers may cut the symbol there.
[[nodiscard]] bool v2000_symbol_reads_as_dummy_label(std::string_view symbol, bool inner_blanks = false);

/// Whether the V3000 atom type token `token` (as written, quotes included) reads, also in lenient
/// mode, as a plain dummy atom whose "dummyLabel" is `label`; with `strict`, in a strict read.
[[nodiscard]] bool v3000_token_reads_as_dummy_label(std::string_view token, std::string_view label,
                                                    bool strict = false);

/// Whether `token` stays one token of a V3000 atom line, unchanged: a blank, quote or bracket in
/// it would cut it or swallow the coordinates after it.
[[nodiscard]] bool v3000_token_stays_whole(std::string_view token);

/// Whether `value` reads as a V3000 bond's ENDPTS list: its count, then that many 1-based atom
/// positions of a table of `atom_count` atoms.
[[nodiscard]] bool end_points_read(std::string_view value, std::uint64_t atom_count);

}  // namespace quillmere::io::detail
