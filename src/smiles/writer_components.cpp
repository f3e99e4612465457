// Writer components and fragment ranks: the connected pieces of a graph in a fixed order, and the
// canonical ranks of one piece computed on a detached copy of it.
#include <algorithm>

#include "quillmere/platform/thread_scratch.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {

namespace {

// The search's marks, kept per thread: every write splits its graph into components.
struct ComponentTables {
  std::vector<std::uint8_t> visited;
};

}  // namespace

WriterComponents writer_components(const model::Topology& topology) {
  WriterComponents out;
  writer_components(topology, out);
  return out;
}

void writer_components(const model::Topology& topology, WriterComponents& out) {
  const std::uint64_t n = topology.atom_count();
  out.begin.assign(1, 0);
  out.atoms.resize(n);
  const platform::ThreadScratch<ComponentTables> tables(n > platform::k_kept_atoms);
  std::vector<std::uint8_t>& visited = tables->visited;
  visited.assign(n, 0);
  const std::span<const std::uint32_t> offsets = topology.adjacency().offsets();
  const model::AdjacencyEntry* const entries = topology.adjacency().entries().data();
  // Atoms past the table's rows have no neighbours, as `neighbors` gives them.
  const std::uint64_t rows = offsets.size() < 2 ? 0 : std::min<std::uint64_t>(n, offsets.size() - 1);
  // The row of atoms is the search's queue as well: a piece's atoms are placed as they are found,
  // breadth first, and then put in order.
  AtomId* const placed = out.atoms.data();
  std::uint8_t* const seen = visited.data();
  std::size_t filled = 0;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (seen[a] != 0) continue;
    const std::size_t first = filled;
    seen[a] = 1;
    placed[filled++] = AtomId{a};
    for (std::size_t head = first; head < filled; ++head) {
      const std::uint64_t x = index(placed[head]);
      if (x >= rows) continue;
      for (std::uint32_t e = offsets[x]; e < offsets[x + 1]; ++e) {
        const AtomId y = entries[e].neighbor;
        if (seen[index(y)] != 0) continue;
        seen[index(y)] = 1;
        placed[filled++] = y;
      }
    }
    if (filled - first == n) {
      // A graph of one piece: its atoms in order are every index once.
      for (std::uint64_t k = 0; k < n; ++k) placed[k] = AtomId{k};
    } else {
      std::sort(placed + first, placed + filled);
    }
    out.begin.push_back(filled);
  }
}

namespace {

// Unmaps what one call mapped, on every way out of it.
class WorkspaceReset {
 public:
  WorkspaceReset(FragmentRankWorkspace& w, std::span<const AtomId> selection) : w_(w), selection_(selection) {}
  WorkspaceReset(const WorkspaceReset&) = delete;
  WorkspaceReset& operator=(const WorkspaceReset&) = delete;
  ~WorkspaceReset() {
    for (AtomId a : selection_) {
      if (index(a) < w_.atom_map.size()) w_.atom_map[index(a)].reset();
    }
    for (std::uint64_t b : bonds) w_.bond_map[b].reset();
  }
  std::vector<std::uint64_t> bonds;  // the bonds mapped so far

 private:
  FragmentRankWorkspace& w_;
  std::span<const AtomId> selection_;
};

}  // namespace

Result<core::AtomRanks, errors::CanonicalRankError> compute_canonical_ranks(
    const model::Topology& topology, std::span<const AtomId> selection, const core::RankOptions& options,
    FragmentRankWorkspace& workspace, const WholeGraphFacts* whole_graph, std::span<const std::uint32_t> written_keys,
    std::span<const core::RankBondMark> bond_marks, core::AtomRanks storage) {
  using errors::CanonicalRankError;
  const std::uint64_t n = topology.atom_count();
  // The whole graph in atom order detaches to itself, so it is ranked as it stands.
  bool whole = selection.size() == n;
  for (std::size_t k = 0; whole && k < selection.size(); ++k) whole = index(selection[k]) == k;
  if (whole) {
    if (whole_graph == nullptr) return core::rank_graph_atoms(topology, options, written_keys, bond_marks);
    if (whole_graph->ring_counts.empty()) {
      return core::rank_graph_atoms_on_ring_bonds(topology, whole_graph->ring_bonds, whole_graph->implicit_hydrogens,
                                                  options, written_keys, bond_marks, std::move(storage));
    }
    return core::rank_graph_atoms(topology, whole_graph->ring_counts, whole_graph->implicit_hydrogens, options,
                                  written_keys, bond_marks);
  }
  auto& atom_map = workspace.atom_map;
  auto& bond_map = workspace.bond_map;
  atom_map.resize(n);
  bond_map.resize(topology.bond_count());
  WorkspaceReset reset(workspace, selection);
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
  // The bonds with both ends selected, in bond order, found from the selected atoms' adjacency.
  std::vector<std::uint64_t>& kept = reset.bonds;
  for (AtomId a : selection) {
    for (const model::AdjacencyEntry& e : topology.neighbors(a)) {
      if (index(e.neighbor) > index(a) && atom_map[index(e.neighbor)]) kept.push_back(index(e.bond));
    }
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::vector<model::Bond> bonds;
  bonds.reserve(kept.size());
  for (std::uint64_t id : kept) {
    const model::Bond& b = topology.bond(BondId{id});
    model::Bond copy = b;
    copy.id = BondId{bonds.size()};
    copy.begin = AtomId{*atom_map[index(b.begin)]};
    copy.end = AtomId{*atom_map[index(b.end)]};
    copy.clear_stereo_atoms();
    if (b.stereo_atoms().size() == 2 && atom_map[index(b.stereo_atoms()[0])] && atom_map[index(b.stereo_atoms()[1])]) {
      copy.set_stereo_atoms(
          {AtomId{*atom_map[index(b.stereo_atoms()[0])]}, AtomId{*atom_map[index(b.stereo_atoms()[1])]}});
    } else if (copy.stereo == model::BondStereo::Cis || copy.stereo == model::BondStereo::Trans) {
      // Cis and trans mean nothing without both reference atoms, and the copy must stay valid.
      copy.stereo = model::BondStereo::None;
    }
    bond_map[id] = bonds.size();
    bonds.push_back(std::move(copy));
  }
  // A group that lists none of the selected atoms, nor a bond from one, keeps a member only when
  // it lists nothing, and those are among the groups found.
  std::vector<model::StereoGroup> groups;
  const auto all_groups = topology.stereo_groups();
  for (std::uint32_t gi : workspace.stereo_groups.touching(topology, all_groups, selection)) {
    const model::StereoGroup& g = all_groups[gi];
    model::StereoGroup copy{.id = g.id, .write_id = g.write_id, .kind = g.kind, .atoms = {}, .bonds = {}};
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
  std::vector<std::uint32_t> selected_keys;
  if (!written_keys.empty()) {
    selected_keys.reserve(selection.size());
    for (AtomId a : selection) selected_keys.push_back(written_keys[index(a)]);
  }
  std::vector<core::RankBondMark> selected_marks;
  if (!bond_marks.empty()) {
    selected_marks.reserve(kept.size());
    for (std::uint64_t id : kept) selected_marks.push_back(bond_marks[id]);
  }
  return core::rank_graph_atoms(*detached, options, selected_keys, selected_marks);
}

}  // namespace quillmere::smiles
