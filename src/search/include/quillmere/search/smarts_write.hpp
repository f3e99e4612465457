// SMARTS writing: query graphs and molecules as SMARTS and CXSMARTS text, the token of one query
// atom, and the connected fragments of a query graph.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::search {

/// How SMARTS is written. A plain record, copied freely.
struct SmartsWriteParams {
  std::optional<std::uint64_t> rooted_at_atom{};  // the first fragment starts here
  bool include_atom_maps = true;                  // map numbers of atoms that carry an explicit query
  bool do_isomeric_smiles = true;                 // chirality and directional bonds
  bool include_dative_bonds = true;               // "->" and "<-" rather than "-"

  friend bool operator==(const SmartsWriteParams&, const SmartsWriteParams&) = default;
};

/// The text with the order in which atoms and bonds were written.
struct SmartsWriteOutput {
  std::string text;
  std::vector<std::uint64_t> atom_output_order;
  std::vector<std::uint64_t> bond_output_order;
  /// The number the reader gives each written bond, by output position. The bonds of a recursive
  /// SMARTS are numbered with the outer ones, as the text reads, and a chain bond once its second
  /// atom is read, so a bond after a recursive atom is numbered past the bonds inside it.
  std::vector<std::uint64_t> cx_bond_numbers;
  /// How many numbers the text takes, the bonds of its recursive SMARTS included.
  std::uint64_t cx_bond_count = 0;
  /// The row each written bond takes in the graph the text reads back as, by output position: the
  /// chain bonds in text order, then the ring bonds by ring label, a label's in text order.
  std::vector<std::uint64_t> read_bond_rows;
  /// A copy of the graph's properties listing "_smilesAtomOutputOrder" and "_smilesBondOutputOrder"
  /// as computed; none for a graph without atoms.
  std::optional<model::PropertyStore> output_state;
};

/// Writes the graph fragment by fragment ("." between them) in the shared depth-first order, with
/// the atom ids as ranks. The graph is only read. A graph without atoms gives empty text.
[[nodiscard]] Result<SmartsWriteOutput, errors::SmartsWriteError> write_query_graph_smarts(
    const model::QueryGraph& graph, const SmartsWriteParams& params);

/// The text of `write_query_graph_smarts` alone.
[[nodiscard]] Result<std::string, errors::SmartsWriteError> query_graph_to_smarts(const model::QueryGraph& graph,
                                                                                  const SmartsWriteParams& params);

/// The SMARTS token of one query atom on its own (a Mol block's "V  " line): the same token the
/// graph writer gives it, chirality included when `do_isomeric_smiles` is set.
[[nodiscard]] Result<std::string, errors::SmartsWriteError> write_query_atom_smarts(const model::QueryAtom& atom,
                                                                                    const SmartsWriteParams& params);

/// The query graph a molecule is written as: every atom and bond described by its own fields
/// (`CarrierDerived`), a bond's stored query kept as its predicate, properties in insertion order,
/// groups copied, and the conformers when `coordinates` is given. Failures are `CxComposition`.
[[nodiscard]] Result<model::QueryGraph, errors::SmartsWriteError> query_graph_from_topology(
    const model::Topology& topology, const model::CoordinateBlock* coordinates, const model::PropertyStore& properties);

/// A molecule as SMARTS, or as CXSMARTS with every CX field when `cx` is set (dative bonds are then
/// written "-"). A molecule without atoms gives the empty text.
/// Reads the view's topology, properties and, for the CX block, coordinates.
[[nodiscard]] Result<std::string, errors::SmartsWriteError> molecule_to_smarts(const core::MoleculeRef& molecule,
                                                                               const SmartsWriteParams& params,
                                                                               bool cx);

/// The CX block "|...|" of a written graph (empty when no field has anything to say). Numbers are
/// positions in the given output orders, a bond's the entry of `bond_numbers` at its position when
/// that is given, and a polymer's crossing bond the entry of `bond_rows` (each list one per entry
/// of `bond_order`, else `CxRowCount`); `fields` is a set of `smiles::cx_fields` bits. `graph` is
/// the caller's copy: its ring state, properties and groups are only put back as they were.
[[nodiscard]] Result<std::string, errors::SmartsWriteError> write_query_cx_extensions(
    model::QueryGraph& graph, const std::vector<std::uint64_t>& atom_order,
    const std::vector<std::uint64_t>& bond_order, std::uint32_t fields,
    std::span<const std::uint64_t> bond_numbers = {}, std::span<const std::uint64_t> bond_rows = {});

/// The graph's SMARTS followed by one blank and its CX block with every field, when the block is
/// not empty. Dative bonds are written "-".
[[nodiscard]] Result<std::string, errors::SmartsWriteError> query_graph_to_cx_smarts(const model::QueryGraph& graph,
                                                                                     const SmartsWriteParams& params);

/// One written template of a reaction: its graph and, when the writer kept them, its output orders.
struct CxTemplate {
  const model::QueryGraph* graph = nullptr;
  const SmartsWriteOutput* output = nullptr;  // null: the output carries no order lists
};

/// The templates joined into one graph, its CX block and the joined output orders.
struct ComposedQueryCx {
  model::QueryGraph graph;
  std::string cx_text;
  std::vector<std::uint64_t> atom_output_order;
  std::vector<std::uint64_t> bond_output_order;
};

/// Joins the templates in order (atoms, bonds, points, stereo groups, substance groups and orders
/// offset by the templates before) and writes the CX block of the joined graph with `fields`.
[[nodiscard]] Result<ComposedQueryCx, errors::SmartsWriteError> compose_query_cx(std::span<const CxTemplate> templates,
                                                                                 std::uint32_t fields);

/// One query graph per connected component, in the order of their lowest atoms, each renumbered
/// from 0 with its coordinates, groups and properties. One component gives a deep copy; no atoms,
/// an empty list. The graph is only read.
[[nodiscard]] Result<std::vector<model::QueryGraph>, errors::SmartsParseError> split_query_fragments(
    const model::QueryGraph& graph);

}  // namespace quillmere::search
