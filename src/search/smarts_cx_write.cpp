// The CX block of a written query graph: the CXSMILES block writer run over the graph's carrier
// molecule, with the conformer chosen by the query graph's own source order.
#include <algorithm>
#include <string>
#include <utility>

#include "quillmere/platform/platform.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/smiles/cx_write.hpp"
#include "smarts_write_detail.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsWriteError;
using types::CoordinateDimension;

// The conformer the coordinates (and the wedges drawn from them) come from: the first of the kind
// the source order names first, or the only kind there is.
Result<smiles::CxCoordinateSelection, SmartsWriteError> choose_conformer(const model::QueryGraph& graph, bool& none) {
  none = false;
  const bool has_2d = !graph.conformers_2d.empty();
  const bool has_3d = !graph.conformers_3d.empty();
  if (!has_2d && !has_3d) {
    none = true;
    return smiles::CxCoordinateSelection::automatic();
  }
  if (!graph.source_conformer_order) {
    if (has_2d && has_3d) {
      return fail(SmartsWriteError::CxCoordinateSource{
          errors::CoordinatesError{errors::CoordinatesError::MissingSourceConformerOrder{}}});
    }
    return has_2d ? smiles::CxCoordinateSelection::two_d(graph.conformers_2d.front().id)
                  : smiles::CxCoordinateSelection::three_d(graph.conformers_3d.front().id);
  }
  const auto& order = *graph.source_conformer_order;
  if (order.empty()) return fail(SmartsWriteError::CxMissingConformer{});
  if (order.front() == CoordinateDimension::ThreeD) {
    if (!has_3d) return fail(SmartsWriteError::CxMissingConformer{});
    return smiles::CxCoordinateSelection::three_d(graph.conformers_3d.front().id);
  }
  if (!has_2d) return fail(SmartsWriteError::CxMissingConformer{});
  return smiles::CxCoordinateSelection::two_d(graph.conformers_2d.front().id);
}

}  // namespace

Result<std::string, SmartsWriteError> write_query_cx_extensions(model::QueryGraph& graph,
                                                                const std::vector<std::uint64_t>& atom_order,
                                                                const std::vector<std::uint64_t>& bond_order,
                                                                std::uint32_t fields) {
  const std::uint64_t n = graph.atoms.size();
  const std::uint64_t nb = graph.bonds.size();
  std::vector<AtomId> atoms;
  atoms.reserve(atom_order.size());
  for (std::uint64_t a : atom_order) {
    if (a >= n) return fail(SmartsWriteError::CxSourceAtomOutOfRange{a, n});
    atoms.push_back(AtomId{a});
  }
  std::vector<BondId> bonds;
  bonds.reserve(bond_order.size());
  for (std::uint64_t b : bond_order) {
    if (b >= nb) return fail(SmartsWriteError::CxSourceBondOutOfRange{b, nb});
    bonds.push_back(BondId{b});
  }

  smiles::CxCoordinateSelection selection = smiles::CxCoordinateSelection::automatic();
  if ((fields & smiles::cx_fields::k_coords) != 0) {
    bool none = false;
    QM_TRY(selection, choose_conformer(graph, none));
    if (none) fields &= ~smiles::cx_fields::k_coords;
  }

  QM_TRY(const model::Topology carrier, smarts_write::carrier_of(graph, true));
  if ((fields & smiles::cx_fields::k_radicals) != 0) {
    // The radical field knows one, two and three electrons; other counts are left out, said once each.
    std::vector<std::uint8_t> unsupported;
    for (AtomId a : atoms) {
      const std::uint8_t r = graph.atoms[index(a)].properties.radical_electrons;
      if (r > 3 && std::find(unsupported.begin(), unsupported.end(), r) == unsupported.end()) unsupported.push_back(r);
    }
    std::sort(unsupported.begin(), unsupported.end());
    for (std::uint8_t r : unsupported) {
      platform::warn("unsupported number of radical electrons " + std::to_string(r));
    }
  }

  model::CoordinateBlock coordinates;
  if ((fields & smiles::cx_fields::k_coords) != 0) {
    coordinates.conformers_2d = graph.conformers_2d;
    coordinates.conformers_3d = graph.conformers_3d;
  }
  auto block = smiles::write_cx_block(
      core::MoleculeRef{.topology = carrier, .properties = graph.props, .coordinates = coordinates}, fields, atoms,
      bonds, nullptr, selection);
  if (!block) {
    return fail(SmartsWriteError::CanonicalTraversal{errors::Box<errors::SmilesWriteError>(std::move(block).error())});
  }
  return *std::move(block);
}

}  // namespace quillmere::search
