// CX lowering onto query graphs: each record or item of a CX block turned into query content
// (atom predicates, bond orders and stereo, substance and stereo groups, Mol-file properties).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/cx/records.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::search::detail {

using errors::CxLoweringError;
using LoweringResult = Result<void, CxLoweringError>;

// ---- atom labels ----------------------------------------------------------------------------

/// Not(Or(the 22 non-metals)): metal or hydrogen.
[[nodiscard]] model::AtomPredicateTree make_m_h_atom_query();
/// Or(F, Cl, Br, I, At, H).
[[nodiscard]] model::AtomPredicateTree make_x_h_atom_query();

/// Swaps atom `index` for `replacement` (id set to the index). With `keep` the new atom takes the
/// old one's property store, map number, tracked hydrogens, stereo parity data, implicit-hydrogen
/// flag and template attachment order. Every stereo group's write id is reset to 0.
[[nodiscard]] LoweringResult replace_query_atom(model::QueryGraph& graph, std::uint64_t index,
                                                model::QueryAtom replacement, bool keep);

/// The label pass: generic labels in "atomLabel" become predicates, "Pol_p"/"Mod_p" become
/// "dummyLabel" texts, an unlabelled dummy becomes "not hydrogen". Runs once per graph (marked by
/// "_cxsmilesLabelsProcessed").
[[nodiscard]] LoweringResult apply_cx_atom_label_queries(model::QueryGraph& graph);
/// The label pass, then the marker and "_sgTracker" removed.
[[nodiscard]] LoweringResult lower_cx_atom_labels(model::QueryGraph& graph);

// ---- bond records ---------------------------------------------------------------------------

/// One past the largest CX number a bond of the graph carries, and at least the bond count: a
/// recursive SMARTS numbers its bonds with the outer ones, so an outer bond may carry a number past
/// the bond count. The bond records below take it as `numbered`: a number from there on is beyond
/// the graph and changes nothing.
[[nodiscard]] std::uint64_t cx_bond_numbers_end(const model::QueryGraph& graph);

[[nodiscard]] LoweringResult lower_cx_coordinate_bond(model::QueryGraph& graph, std::uint64_t numbered,
                                                      std::uint64_t atom, std::uint64_t cx_bond, std::uint8_t selector);
[[nodiscard]] LoweringResult lower_cx_zero_bond(model::QueryGraph& graph, std::uint64_t numbered,
                                                std::uint64_t cx_bond);
/// `marker`: 0 wavy, 1 up, 2 down.
[[nodiscard]] LoweringResult lower_cx_wedge(model::QueryGraph& graph, std::uint64_t numbered, std::uint64_t atom,
                                            std::uint64_t cx_bond, std::uint8_t marker);
/// `selector`: 0 either, 1 cis, 2 trans.
[[nodiscard]] LoweringResult lower_cx_double_bond_stereo(model::QueryGraph& graph, std::uint64_t numbered,
                                                         std::uint64_t cx_bond, std::uint8_t selector);
[[nodiscard]] LoweringResult lower_cx_variable_attachment(model::QueryGraph& graph, const cx::CxAttachmentGroup& row);
/// The attachment atom of a variable-attachment row must have exactly one bond (atoms beyond the
/// graph are not tested).
[[nodiscard]] LoweringResult check_cx_attachment_atom(const model::QueryGraph& graph, std::uint64_t atom);

// ---- substance groups -----------------------------------------------------------------------

[[nodiscard]] LoweringResult lower_cx_data_sgroup(model::QueryGraph& graph, const cx::CxDataSGroup& record,
                                                  std::uint32_t ordinal);
[[nodiscard]] LoweringResult lower_cx_polymer_sgroup(model::QueryGraph& graph, const cx::CxPolymerSGroup& record,
                                                     std::uint32_t ordinal);

/// A hierarchy parent: its group id and its "index" value.
struct CxSGroupParent {
  std::uint64_t group = 0;
  std::uint32_t index = 0;
};
[[nodiscard]] Result<std::optional<CxSGroupParent>, CxLoweringError> find_cx_sgroup_parent(
    std::span<const model::SubstanceGroup> groups, std::uint64_t parent_id);
/// Whether a group changed.
[[nodiscard]] Result<bool, CxLoweringError> set_cx_sgroup_child(std::span<model::SubstanceGroup> groups,
                                                                std::optional<CxSGroupParent> parent,
                                                                std::uint64_t child_id);
[[nodiscard]] LoweringResult lower_cx_sgroup_hierarchy(model::QueryGraph& graph, const cx::CxSGroupHierarchy& record);

// ---- query constraints, link nodes, enhanced stereo -----------------------------------------

/// Item `item` of an unsaturation, ring-bond or substitution record joined to its atom's predicate.
[[nodiscard]] LoweringResult lower_cx_query_constraint(model::QueryGraph& graph, const cx::CxRecord& record,
                                                       std::uint64_t item);
[[nodiscard]] Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>, CxLoweringError> link_node_outer_atoms(
    const model::QueryGraph& graph, const cx::CxLinkNode& node);
[[nodiscard]] LoweringResult lower_cx_link_nodes(model::QueryGraph& graph, std::span<const cx::CxLinkNode> nodes,
                                                 std::uint64_t count);
/// `tracker` holds one key (kind + 10 x number) per stereo group this block created or extended.
[[nodiscard]] LoweringResult lower_cx_enhanced_stereo(model::QueryGraph& graph, std::vector<std::int32_t>& tracker,
                                                      const cx::CxStereoGroup& record);

// ---- shared ---------------------------------------------------------------------------------

[[nodiscard]] inline CxLoweringError invalid_graph(std::string text) {
  return CxLoweringError::InvalidGraph{std::move(text)};
}

}  // namespace quillmere::search::detail
