// The SMARTS writer's token stage: atom and bond tokens and the joining of partial query texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/search/smarts_write.hpp"

namespace quillmere::search::smarts_write {

/// Bits carried with the text of an And/Or node: which joiners it used and whether a recursive
/// SMARTS is inside.
namespace features {
inline constexpr std::uint8_t k_and = 1;        // "&"
inline constexpr std::uint8_t k_low_and = 2;    // ";"
inline constexpr std::uint8_t k_or = 4;         // ","
inline constexpr std::uint8_t k_recursive = 8;  // "$(...)"
}  // namespace features

/// A partial query text with its feature bits.
struct QueryText {
  std::string text;
  std::uint8_t bits = 0;
};

/// Joins two texts under the operator `name` ("AtomAnd", "BondOr", ...): "," for an Or, "&" for an
/// And, or ";" for an And whose operands hold a ",". An Or over an operand that holds both ";" and
/// "," is `OrAboveAndBelowAnd`; a name with neither word after its start is `UnknownCombination`.
/// `accumulated` gains the bits of both operands and of the joiner used. The result is `first`'s
/// text, taken over and extended, so joining many operands in turn costs their length once.
[[nodiscard]] Result<std::string, errors::SmartsWriteError> combine_query_texts(QueryText first,
                                                                                const QueryText& second,
                                                                                std::string_view name,
                                                                                std::uint8_t& accumulated);

/// The plain molecule of a query graph: one atom per query atom, one bond record per query bond,
/// and the stereo groups when asked for (the query writes its substance groups itself). An identity that is not an
/// element is `CanonicalTraversal`; rows that do not make a valid molecule are `InvalidGraph`.
[[nodiscard]] Result<model::Topology, errors::SmartsWriteError> carrier_of(const model::QueryGraph& graph,
                                                                           bool with_stereo_groups);

/// The token of one atom. `isomeric` writes chirality; `stereo_written` is set once it was settled.
/// `recursive_bonds` grows by the CX bond numbers its recursive SMARTS take when read.
[[nodiscard]] Result<std::string, errors::SmartsWriteError> write_atom_token(const model::QueryAtom& atom,
                                                                             const SmartsWriteParams& params,
                                                                             bool isomeric, bool& stereo_written,
                                                                             std::uint64_t& recursive_bonds);

/// Where a bond token stands, as the reader sees it.
struct BondPlace {
  bool ring_closure = false;   // before a ring-closure label
  bool beside_double = false;  // an end atom holds a double bond, whose stereo reads directions
  types::BondOrder default_order = types::BondOrder::Single;  // of a bond written as nothing here
};

/// The token of one bond, written after the atom `from_atom`.
[[nodiscard]] Result<std::string, errors::SmartsWriteError> write_bond_token(const model::QueryBond& bond,
                                                                             std::uint64_t from_atom,
                                                                             const SmartsWriteParams& params,
                                                                             const BondPlace& place);

/// Appends the substance-group fields of a query's CX block (data records when `data`, polymer
/// records when `polymer`, then the hierarchy) to `block`, which holds at least its opening "|".
/// A crossing bond is written as the row the reader gives it, the entry of `bond_rows` at its
/// output position (its position when `bond_rows` is empty).
/// The groups are marked with their output index while the fields are written; the marks are gone
/// afterwards, and the graph's store holds the next free index under "_cxsmilesOutputIndex".
[[nodiscard]] Result<void, errors::SmartsWriteError> append_query_substance_groups(
    std::string& block, model::QueryGraph& graph, std::span<const std::uint64_t> atom_order,
    std::span<const std::uint64_t> bond_order, std::span<const std::uint64_t> bond_rows, bool data, bool polymer);

}  // namespace quillmere::search::smarts_write
