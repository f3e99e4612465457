// Writer components and fragment ranks: the connected pieces of a graph in a fixed order, and the
// canonical ranks of one piece computed on a detached copy of it.
#include <algorithm>
#include <limits>

#include "writer_stages.hpp"

namespace quillmere::smiles {

WriterComponents writer_components(const model::Topology& topology) {
  WriterComponents out;
  const std::uint64_t n = topology.atom_count();
  out.atoms.reserve(n);
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<AtomId> stack;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (visited[a] != 0) continue;
    visited[a] = 1;
    stack.push_back(AtomId{a});
    const std::size_t first = out.atoms.size();
    while (!stack.empty()) {
      const AtomId x = stack.back();
      stack.pop_back();
      out.atoms.push_back(x);
      for (const model::AdjacencyEntry& e : topology.neighbors(x)) {
        if (visited[index(e.neighbor)] != 0) continue;
        visited[index(e.neighbor)] = 1;
        stack.push_back(e.neighbor);
      }
    }
    std::sort(out.atoms.begin() + static_cast<std::ptrdiff_t>(first), out.atoms.end());
    out.begin.push_back(out.atoms.size());
  }
  return out;
}

Result<std::vector<std::uint64_t>, errors::CanonicalRankError> compute_canonical_ranks(
    const model::Topology& topology, std::span<const AtomId> selection, const core::RankOptions& options) {
  using errors::CanonicalRankError;
  const std::uint64_t n = topology.atom_count();
  // The whole graph in atom order detaches to itself, so it is ranked as it stands.
  bool whole = selection.size() == n;
  for (std::size_t k = 0; whole && k < selection.size(); ++k) whole = index(selection[k]) == k;
  if (whole) {
    QM_TRY(core::AtomRanks ranks, core::rank_graph_atoms(topology, options));
    return std::vector<std::uint64_t>(ranks.begin(), ranks.end());
  }
  std::vector<std::optional<std::uint64_t>> atom_map(n);
  for (std::size_t k = 0; k < selection.size(); ++k) {
    const std::uint64_t a = index(selection[k]);
    if (a >= n) return fail(CanonicalRankError::ComponentAtomOutOfRange{a, n});
    if (atom_map[a]) return fail(CanonicalRankError::DuplicateComponentAtom{a});
    atom_map[a] = k;
  }
  std::vector<model::Atom> atoms;
  atoms.reserve(selection.size());
  for (std::size_t k = 0; k < selection.size(); ++k) {
    model::Atom copy = topology.atom(selection[k]);
    copy.id = AtomId{k};
    if (auto r = model::remap_template_attachment_order(copy.properties, atom_map); !r) {
      return fail(CanonicalRankError::TemplateAttachmentRemap{selection[k], r.error()});
    }
    atoms.push_back(std::move(copy));
  }
  std::vector<std::optional<std::uint64_t>> bond_map(topology.bond_count());
  std::vector<model::Bond> bonds;
  for (const model::Bond& b : topology.bonds()) {
    const auto nb = atom_map[index(b.begin)];
    const auto ne = atom_map[index(b.end)];
    if (!nb || !ne) continue;
    model::Bond copy = b;
    copy.id = BondId{bonds.size()};
    copy.begin = AtomId{*nb};
    copy.end = AtomId{*ne};
    copy.stereo_atoms.clear();
    if (b.stereo_atoms.size() == 2 && atom_map[index(b.stereo_atoms[0])] && atom_map[index(b.stereo_atoms[1])]) {
      copy.stereo_atoms = {AtomId{*atom_map[index(b.stereo_atoms[0])]}, AtomId{*atom_map[index(b.stereo_atoms[1])]}};
    } else if (copy.stereo == model::BondStereo::Cis || copy.stereo == model::BondStereo::Trans) {
      // Cis and trans mean nothing without both reference atoms, and the copy must stay valid.
      copy.stereo = model::BondStereo::None;
    }
    bond_map[index(b.id)] = bonds.size();
    bonds.push_back(std::move(copy));
  }
  std::vector<model::StereoGroup> groups;
  for (const model::StereoGroup& g : topology.stereo_groups()) {
    model::StereoGroup copy = g;
    copy.atoms.clear();
    copy.bonds.clear();
    for (AtomId a : g.atoms) {
      if (index(a) < n && atom_map[index(a)]) copy.atoms.push_back(AtomId{*atom_map[index(a)]});
    }
    for (BondId b : g.bonds) {
      if (index(b) < bond_map.size() && bond_map[index(b)]) copy.bonds.push_back(BondId{*bond_map[index(b)]});
    }
    if ((!g.atoms.empty() && copy.atoms.empty()) || (!g.bonds.empty() && copy.bonds.empty())) continue;
    groups.push_back(std::move(copy));
  }
  auto detached = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, std::move(groups));
  QM_ASSERT(detached.has_value());
  QM_TRY(core::AtomRanks ranks, core::rank_graph_atoms(*detached, options));
  std::vector<std::uint64_t> out(n, std::numeric_limits<std::uint64_t>::max());
  for (std::size_t k = 0; k < selection.size(); ++k) out[index(selection[k])] = ranks[k];
  return out;
}

}  // namespace quillmere::smiles
