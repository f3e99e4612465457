// What a failed read says in the reader's own terms, beside the error's fixed message: the text
// that was given and, for the failures a user can fix in that text, what to change.
#pragma once

#include <string>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::facade {

/// The note of a failed `molecule_from_smiles(text, params)`: the SMILES (shortened when long) and,
/// when no Kekule form exists, the aromatic atoms concerned by their index in the order written and
/// their symbol as written, with what to check.
[[nodiscard]] std::string smiles_failure_note(std::string_view text, const smiles::SmilesParseParams& params,
                                              const errors::SmilesError& error);

}  // namespace quillmere::facade
