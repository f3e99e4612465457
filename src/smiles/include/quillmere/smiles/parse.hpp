// SMILES parser: one SMILES text, with an optional name, into a validated molecule graph.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::smiles {

/// How a SMILES text is read.
struct SmilesParseParams {
  bool sanitize = true;          // read by the reading facade, not by the parser
  bool allow_cxsmiles = true;    // what follows the first blank or tab may be a CX block
  bool strict_cxsmiles = true;   // a bad CX block, or unexpected text without parse_name, fails
  bool parse_name = true;        // what follows the first blank or tab (after a CX block) is the name
  bool remove_hydrogens = true;  // read by the reading facade, not by the parser
  bool skip_cleanup = false;     // keep the parser's bookkeeping properties ("_cxsmilesBondIdx")
  bool debug_parse = false;      // kept for callers; reading does not consult it
  /// Text replacements applied to the SMILES part before it is read, keys taken in byte order.
  std::map<std::string, std::string, std::less<>> replacements{};

  friend bool operator==(const SmilesParseParams&, const SmilesParseParams&) = default;
};

/// What the parser hands on: the record every reader gives the shared reading steps.
using ParsedMolecule = core::ReadRecord;

/// Reads one SMILES text. Atoms are numbered in text order; bonds are the chain bonds in text
/// order followed by the ring-closure bonds by ring number. Chirality is stored relative to each
/// atom's adjacency order. Errors are `SmilesWriteError` variants whose byte offsets count from the
/// start of the SMILES part after replacements and after its leading white space; nothing partial is
/// returned.
[[nodiscard]] Result<ParsedMolecule, errors::SmilesWriteError> parse_smiles(std::string_view text,
                                                                            const SmilesParseParams& params);

/// The same, and with `post_process` the parser finishes the molecule itself, as a reader that
/// wants no further steps needs: hydrogen removal or sanitization as `params` say, stereo finishing
/// from the default conformer, the finished valences stored on the atoms, and the non-tetrahedral
/// switch enforced by the clean-up.
[[nodiscard]] Result<ParsedMolecule, errors::SmilesWriteError> parse_smiles(std::string_view text,
                                                                            const SmilesParseParams& params,
                                                                            bool post_process);

/// `parse_smiles(text, params)` read into `out`, which must be a default record, for a caller that
/// keeps the record itself rather than moving it out of the result. On an error `out` may hold part
/// of the read and is to be discarded.
[[nodiscard]] Result<void, errors::SmilesWriteError> parse_smiles_into(std::string_view text,
                                                                       const SmilesParseParams& params,
                                                                       ParsedMolecule& out);

}  // namespace quillmere::smiles
