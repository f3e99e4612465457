// CX lowering onto query graphs: each record or item of a CX block turned into query content
// (atom predicates, bond orders and stereo, substance and stereo groups, Mol-file properties).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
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
/// The groups by their CX number ("_cxsmilesindex"), so that each entry of a hierarchy record costs
/// one look-up rather than a pass over every group. It answers as that pass would: the first group
/// carrying the number, or the read failure of an earlier group. It holds no reference to the
/// groups, which may change in every other way while it is in use.
class CxGroupNumbers {
 public:
  /// Reads the groups past those read before: a lowering only appends groups, and never changes
  /// the number of one it made.
  void extend(std::span<const model::SubstanceGroup> groups);
  [[nodiscard]] Result<std::optional<std::size_t>, CxLoweringError> find(std::uint64_t number) const;

 private:
  std::unordered_map<std::uint32_t, std::size_t> first_;  // number -> position of its first group
  std::optional<CxLoweringError> unreadable_;             // the first number that does not read
  std::size_t read_ = 0;                                  // groups read so far
};

/// A group as it was before a hierarchy entry changed it, so that a record left open can be taken
/// back.
struct SavedSGroup {
  std::size_t position = 0;
  model::SubstanceGroup group;
};

[[nodiscard]] Result<std::optional<CxSGroupParent>, CxLoweringError> find_cx_sgroup_parent(
    std::span<const model::SubstanceGroup> groups, const CxGroupNumbers& numbers, std::uint64_t parent_id);
/// Whether a group changed; with `saved`, the group is saved there before it changes.
[[nodiscard]] Result<bool, CxLoweringError> set_cx_sgroup_child(std::span<model::SubstanceGroup> groups,
                                                                const CxGroupNumbers& numbers,
                                                                std::optional<CxSGroupParent> parent,
                                                                std::uint64_t child_id,
                                                                std::vector<SavedSGroup>* saved = nullptr);
/// The whole record at once, on the graph's groups in place: an entry that fails keeps the changes
/// made before it. `numbers` is the lowering's own, kept from one record to the next.
[[nodiscard]] LoweringResult lower_cx_sgroup_hierarchy(model::QueryGraph& graph, CxGroupNumbers& numbers,
                                                       const cx::CxSGroupHierarchy& record);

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
