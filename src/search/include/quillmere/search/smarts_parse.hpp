// SMARTS reading: SMARTS text into a validated query graph, through the driver or its stages one
// by one (split, labels, parse, chirality, hydrogen merge, bond stereo, clean-up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::search {

/// How deeply a query may nest: branches, recursive SMARTS and the logical trees of atom and bond
/// expressions all count (a recursive SMARTS adds the depth of its own atoms). Deeper input fails
/// with one `Parse` error naming the limit and the position, so no reading, copying, merging or
/// matching step can run out of stack on crafted input.
inline constexpr std::size_t k_smarts_nesting_limit = 256;

/// How a SMARTS text is read. A plain record, copied freely.
struct SmartsParseParams {
  bool allow_cxsmiles = true;   // text after the first blank or tab may be a CX extension block
  bool strict_cxsmiles = true;  // a CX part that cannot be read or applied fails the call
  bool parse_name = true;       // text after the SMARTS (and after a CX block) becomes "_Name"
  bool merge_hs = false;        // explicit hydrogen atoms are merged into their neighbours' queries
  bool skip_cleanup = false;    // keep the parser's working properties on the graph
  bool debug_parse = false;     // diagnostic output is not offered: a set flag fails the call
  /// Abbreviations substituted into the SMARTS text (never into the CX part or the name), keys
  /// applied in byte order, pass after pass until no key occurs.
  std::map<std::string, std::string, std::less<>> replacements{};

  /// The record as its debug form and the Python repr print it.
  [[nodiscard]] errors::SmartsParseParams debug_record() const;
  [[nodiscard]] std::string debug() const { return debug_record().debug(); }

  friend bool operator==(const SmartsParseParams&, const SmartsParseParams&) = default;
};

/// Reads SMARTS (optionally followed by a CX block and a name) into a validated query graph, with
/// every stage in order. Errors carry byte positions into the labelled SMARTS text (after
/// replacements and recursive-SMARTS labels), counted from its first byte above 0x20; positions
/// inside a bracket atom are offsets within the bracket text. On failure nothing partial survives.
/// A CX block after the SMARTS is read and replayed onto the graph; with `strict_cxsmiles` off a
/// block that cannot be read or applied keeps what was applied before the failure (and no name is
/// taken after it). "As drawn" ring-bond and substitution counts of the block are filled in from
/// the query itself. The block's text up to where reading stopped is stored as "_CXSMILES_Data".
[[nodiscard]] Result<model::QueryGraph, errors::SmartsParseError> parse_smarts_with_params(
    std::string_view text, const SmartsParseParams& params);
/// The same built in `storage`, uninitialised memory for one graph (a Python object's, say), rather
/// than moved there from a result. On failure nothing is built in `storage`.
[[nodiscard]] Result<void, errors::SmartsParseError> parse_smarts_at(std::string_view text,
                                                                     const SmartsParseParams& params,
                                                                     model::QueryGraph* storage);

/// The same with the default parameters, as every built-in pattern is read.
[[nodiscard]] Result<model::QueryGraph, errors::SmartsParseError> parse_smarts(std::string_view text);

// ---- the stages, for readers that run them one by one -------------------------------------------

/// The three texts the driver splits its input into. `smarts` has the replacements applied.
struct SmartsTextParts {
  std::string smarts;
  std::string name;  // text after the first blank or tab, when names are parsed without CX blocks
  std::string cx;    // the same text, trimmed, when CX blocks are allowed
};

/// Splits at the first blank or tab (not at a leading one) and applies the replacements to the
/// SMARTS part. An empty replacement key, a map that keeps re-creating its keys, or one that grows
/// the text without bound fails with `Parse`.
[[nodiscard]] Result<SmartsTextParts, errors::SmartsParseError> split_smarts_name(std::string_view text,
                                                                                  const SmartsParseParams& params);

/// Writes "_" and a label after every recursive SMARTS "$(...)" that has none, equal texts getting
/// equal labels: the first distinct one to close is 100, the next 101, and so on. Parentheses
/// nested deeper than `k_smarts_nesting_limit` fail with `Parse`; a ")" that closes nothing leaves
/// the whole text unchanged (the parser reports it).
[[nodiscard]] Result<std::string, errors::SmartsParseError> label_recursive_smarts(std::string_view text);

/// The text without leading and trailing bytes 0x09 to 0x0D and 0x20.
[[nodiscard]] std::string_view trim_ascii_whitespace(std::string_view text) noexcept;

/// A parsed SMARTS before assembly. Bond i is position i of the six per-bond lists; atom i has id i.
/// The parser's bookkeeping stays in the last three lists until assembly writes it onto the rows.
struct SmartsParseState {
  std::vector<model::QueryAtom> atoms{};
  std::vector<model::BondPredicateTree> bond_predicates{};
  std::vector<types::BondOrder> bond_orders{};
  std::vector<types::BondDirection> bond_directions{};
  std::vector<std::uint32_t> cx_bond_indices{};                           // the bond's number for the CX block
  std::vector<std::uint8_t> unspecified_order_flags{};                    // 1 where no bond symbol was written
  std::vector<std::pair<std::uint64_t, std::uint64_t>> bond_endpoints{};  // (begin, end) atoms

  /// One entry per ring-closure number in text order: the atom it follows and the ring bond it
  /// closed (negative while unresolved). Per atom, its entries are its ring bonds in text order.
  struct RingClosure {
    std::uint64_t atom = 0;
    std::int64_t bond = 0;
    friend bool operator==(const RingClosure&, const RingClosure&) = default;
  };
  std::vector<RingClosure> ring_closures{};
  std::vector<std::uint8_t> start_atoms{};  // per atom: 1 for the first atom of each component
  std::size_t depth = 0;                    // deepest predicate tree, recursive SMARTS included

  friend bool operator==(const SmartsParseState&, const SmartsParseState&) = default;
};

/// Scans and parses labelled SMARTS text (no name, no CX part) into a parse state. An empty text
/// gives an empty state; a text of blanks only fails at the terminating zero byte.
[[nodiscard]] Result<SmartsParseState, errors::SmartsParseError> parse_smarts_graph_text(std::string_view labelled);

/// Builds and validates the query graph of a parse state without touching chirality. Every bond
/// gets "_cxsmilesBondIdx" (UInt) and, where no symbol was written, "_unspecifiedOrder" (Int 1);
/// start atoms get "_SmilesStart" (Int 1) and ring atoms "_RingClosures" (their ring bonds in text
/// order). Fails with `Parse` on an inconsistent state or an invalid graph.
[[nodiscard]] Result<model::QueryGraph, errors::SmartsParseError> assemble_parsed_query_graph(SmartsParseState state);

/// Assembles the graph and re-expresses every chiral tag and SP, TB and OH permutation relative
/// to the atom's stored neighbour order (its bonds in increasing position); unwritten bond orders
/// become aromatic between two aromatic atoms and single otherwise. A permutation above its
/// class's largest number fails with `Parse` "Invalid chiral specification on atom {}".
[[nodiscard]] Result<model::QueryGraph, errors::SmartsParseError> adjust_parsed_chirality(SmartsParseState state);

/// Removes explicit hydrogen atoms (a plain hydrogen predicate, no isotope) bonded to other atoms,
/// adding Not(HydrogenCount k) for k = 0 .. n-1 to a neighbour that loses n of them; recursive
/// SMARTS are merged too. Groups, stereo groups and conformers follow the removal. On failure the
/// graph is unchanged.
[[nodiscard]] Result<void, errors::SmartsParseError> merge_query_hydrogens(model::QueryGraph& graph);

/// Sets the cis/trans stereo and stereo atoms of double bonds from the "/" and "\" bonds on both
/// sides (the first directional bond of each side in storage order decides); bonds whose stereo is
/// `Any`, or with a side lacking a directional bond, are left alone.
[[nodiscard]] Result<void, errors::SmartsParseError> detect_query_bond_stereo(model::QueryGraph& graph);

/// Removes the parser's working properties from atoms, bonds and substance groups, marks dummy
/// atoms labelled "_AP1"/"_AP2" with "_fromAttchpt", and withdraws non-tetrahedral stereo (with one
/// warning line on standard error) when ZUD_ENABLE_NONTETRAHEDRAL_STEREO is exactly "0".
[[nodiscard]] Result<void, errors::SmartsParseError> cleanup_smarts_parse_properties(model::QueryGraph& graph);

/// Stores `name` under "_Name" in the graph's properties.
void set_query_graph_name(model::QueryGraph& graph, std::string_view name);

}  // namespace quillmere::search
