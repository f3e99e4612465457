// Morgan environments: the circular neighbourhoods grown layer by layer around every atom, their
// ids, redundancy and the chirality term.
#include <algorithm>
#include <array>
#include <memory>

#include "neighbourhoods.hpp"
#include "quillmere/fingerprints/hash.hpp"
#include "quillmere/fingerprints/morgan.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/stereo/cip_labels.hpp"

namespace quillmere::fingerprints {
namespace {

using detail::DenseNeighbourhoods;
using detail::NeighbourhoodSet;
using detail::SparseNeighbourhoods;

// Up to this many bonds a bond set is a row of at most 64 words; past it the rows of all atoms
// would take B * N / 8 bytes, so sets become sorted lists.
constexpr std::size_t k_dense_bond_limit = 4096;

struct LayerTuple {
  std::uint32_t invariant;
  std::uint32_t atom;
};

struct BondPair {
  std::uint32_t bond_invariant;  // compared as signed
  std::uint32_t atom_invariant;
};

bool pair_less(const BondPair& a, const BondPair& b) noexcept {
  const auto sa = static_cast<std::int32_t>(a.bond_invariant);
  const auto sb = static_cast<std::int32_t>(b.bond_invariant);
  if (sa != sb) return sa < sb;
  return a.atom_invariant < b.atom_invariant;
}

// 3 for "R", 2 for "S", 1 for anything else, as stored by the legacy stereo perception.
std::uint32_t cip_code_term(const model::Atom& atom) {
  const model::PropertyValue* code = atom.properties.props.get(model::keys::k_cip_code);
  if (code == nullptr) return 1;
  const types::PropertyText* text = code->as_string();
  if (text == nullptr) return 1;
  if (text->view() == "R") return 3;
  if (text->view() == "S") return 2;
  return 1;
}

// Working state kept per thread between runs, so a run over a small molecule allocates nothing
// but its result.
template <class Store>
struct MorganWorkspace {
  Store store;
  NeighbourhoodSet<typename Store::Word> seen;
  std::vector<std::uint32_t> current;
  std::vector<std::uint32_t> next;
  std::vector<std::uint8_t> included;
  std::vector<std::uint8_t> dead;
  std::vector<std::uint8_t> chiral;
  std::vector<std::uint8_t> carried;  // an environment of the atom was emitted with its term in it
  std::vector<LayerTuple> tuples;
  std::vector<BondPair> pairs;
};

// `chiral_from_start` (empty, or one flag per atom) lists atoms that take the chirality term from
// the first layer on; the others follow the neighbour test. `terms` holds each atom's term.
// Afterwards `ws.chiral` holds every atom that took the term and `ws.carried` those of them whose
// own emitted environments hold it.
template <class Store>
std::vector<MorganEnvironment> grow_environments(MorganWorkspace<Store>& ws, const core::MoleculeRef& molecule,
                                                 const MorganArguments& arguments, bool include_chirality,
                                                 const FingerprintCallArguments& call,
                                                 std::span<const std::uint32_t> atom_invariants,
                                                 std::span<const std::uint32_t> bond_invariants,
                                                 std::span<const std::uint32_t> terms,
                                                 std::span<const std::uint8_t> chiral_from_start) {
  const model::Topology& topology = molecule.topology;
  const std::size_t n = topology.atom_count();
  const std::size_t layers = arguments.radius;

  ws.current.assign(atom_invariants.begin(), atom_invariants.begin() + static_cast<std::ptrdiff_t>(n));
  ws.next.assign(n, 0);
  ws.dead.assign(n, 0);
  if (chiral_from_start.empty()) {
    ws.chiral.assign(n, 0);
  } else {
    ws.chiral.assign(chiral_from_start.begin(), chiral_from_start.end());
  }
  ws.carried.assign(n, 0);
  if (call.from_atoms) {
    ws.included.assign(n, 0);
    for (std::uint32_t a : *call.from_atoms) ws.included[a] = 1;
  } else {
    ws.included.assign(n, 1);
  }

  std::vector<MorganEnvironment> environments;
  environments.reserve((std::min<std::size_t>(layers, 64) + 1) * n);
  for (std::size_t i = 0; i < n; ++i) {
    if (ws.included[i] == 0 || (arguments.only_nonzero_invariants && ws.current[i] == 0)) continue;
    environments.push_back({ws.current[i], static_cast<std::uint32_t>(i), 0});
  }

  ws.store.start(n, topology.bond_count());
  ws.seen.clear(environments.size() * (std::min<std::size_t>(layers, 64) + 1));
  // Layers stop once no atom that could still emit is alive: nothing later can change the result.
  // Without redundant environments every emitting atom dies when its neighbourhood stops growing,
  // so a radius beyond the molecule's diameter costs nothing.
  const auto can_emit = [&](std::size_t a) {
    return ws.included[a] != 0 && !(arguments.only_nonzero_invariants && atom_invariants[a] == 0);
  };
  std::size_t emitters = 0;
  for (std::size_t a = 0; a < n; ++a) emitters += can_emit(a) ? 1 : 0;
  const auto kill = [&](std::size_t a) {
    ws.dead[a] = 1;
    if (can_emit(a)) --emitters;
  };
  for (std::size_t layer = 0; layer < layers && emitters > 0; ++layer) {
    ws.tuples.clear();
    ws.store.begin_layer();
    for (std::size_t a = 0; a < n; ++a) {
      if (ws.dead[a] != 0) {
        ws.store.keep(a);
        continue;
      }
      const auto neighbors = topology.neighbors(AtomId{a});
      if (neighbors.empty()) {
        kill(a);
        ws.store.keep(a);
        continue;
      }
      ws.store.grow(a, neighbors);
      ws.pairs.clear();
      for (const model::AdjacencyEntry& e : neighbors) {
        ws.pairs.push_back({bond_invariants[index(e.bond)], ws.current[index(e.neighbor)]});
      }
      std::sort(ws.pairs.begin(), ws.pairs.end(), pair_less);
      std::uint32_t invariant = hash_combine32(static_cast<std::uint32_t>(layer), ws.current[a]);
      for (const BondPair& p : ws.pairs)
        invariant = hash_combine32(invariant, hash_pair(p.bond_invariant, p.atom_invariant));
      if (include_chirality) {
        const model::Atom& atom = topology.atom(AtomId{a});
        if (atom.properties.chiral_tag != types::ChiralTag::Unspecified) {
          bool looks_chiral = ws.chiral[a] != 0;
          if (!looks_chiral) {
            looks_chiral =
                std::all_of(ws.pairs.begin(), ws.pairs.end(), [](const BondPair& p) { return p.bond_invariant == 1; });
            for (std::size_t k = 1; looks_chiral && k < ws.pairs.size(); ++k) {
              looks_chiral = ws.pairs[k].atom_invariant != ws.pairs[k - 1].atom_invariant;
            }
          }
          if (looks_chiral) {
            ws.chiral[a] = 1;
            invariant = hash_combine32(invariant, terms[a]);
          }
        }
      }
      ws.next[a] = invariant;
      ws.tuples.push_back({invariant, static_cast<std::uint32_t>(a)});
    }
    std::sort(ws.tuples.begin(), ws.tuples.end(), [&](const LayerTuple& x, const LayerTuple& y) {
      const int c = Store::compare(ws.store.grown(x.atom), ws.store.grown(y.atom));
      if (c != 0) return c < 0;
      if (x.invariant != y.invariant) return x.invariant < y.invariant;
      return x.atom < y.atom;
    });
    for (const LayerTuple& t : ws.tuples) {
      const auto covered = ws.store.grown(t.atom);
      if (!arguments.include_redundant_environments && ws.seen.contains(covered)) {
        kill(t.atom);
        continue;
      }
      if (arguments.only_nonzero_invariants && atom_invariants[t.atom] == 0) continue;
      if (ws.included[t.atom] != 0) {
        environments.push_back({t.invariant, t.atom, static_cast<std::uint32_t>(layer + 1)});
        ws.seen.insert(covered);
        if (ws.chiral[t.atom] != 0) ws.carried[t.atom] = 1;
      }
    }
    ws.store.end_layer();
    ws.current.swap(ws.next);
    std::fill(ws.next.begin(), ws.next.end(), 0);
  }
  return environments;
}

// A workspace that grew for a very large molecule is released rather than kept for the thread.
template <class Store>
void trim_workspace(MorganWorkspace<Store>& ws, std::size_t atoms) {
  if (atoms > 20000) ws = MorganWorkspace<Store>{};
}

// The chirality term of every atom: 3 for "R", 2 for "S", 1 otherwise, as the legacy stereo
// perception stored it. A tagged atom it left without a letter, a centre that ring stereo alone
// tells apart (the atoms of a ladderane), takes the letter of its CIP label instead, or the two
// hands of such a molecule would give one fingerprint.
std::vector<std::uint32_t> chirality_terms(const core::MoleculeRef& molecule) {
  const model::Topology& topology = molecule.topology;
  std::vector<std::uint32_t> terms(topology.atom_count(), 1);
  bool unlettered = false;
  for (const model::Atom& atom : topology.atoms()) {
    terms[index(atom.id)] = cip_code_term(atom);
    const types::ChiralTag tag = atom.properties.chiral_tag;
    unlettered = unlettered || ((tag == types::ChiralTag::TetrahedralCw || tag == types::ChiralTag::TetrahedralCcw) &&
                                atom.properties.props.get(model::keys::k_cip_code) == nullptr);
  }
  if (!unlettered) return terms;
  auto labels = stereo::assign_cip_labels(topology, molecule.properties, stereo::CipLabelOptions{});
  // A molecule the labeller cannot finish keeps the legacy letters alone.
  if (!labels || !labels->topology) return terms;
  for (const model::Atom& atom : topology.atoms()) {
    if (atom.properties.chiral_tag == types::ChiralTag::Unspecified ||
        atom.properties.props.get(model::keys::k_cip_code) != nullptr) {
      continue;
    }
    terms[index(atom.id)] = cip_code_term(labels->topology->atom(atom.id));
  }
  return terms;
}

// The neighbour test marks a centre only once the growing invariants tell all its neighbours
// apart. At ring fusions and spiro atoms (and next to S=O, P=O) they may never do so while the
// atom's own environments are still emitted, and the two hands of such a centre would give one
// fingerprint. A centre with a letter whose term no environment of its own carried therefore
// takes the term from the first layer, in a second run; centres the test marks in time keep the
// ids they always had.
template <class Store>
std::vector<MorganEnvironment> environments_with_every_centre(MorganWorkspace<Store>& ws,
                                                              const core::MoleculeRef& molecule,
                                                              const MorganArguments& arguments, bool include_chirality,
                                                              const FingerprintCallArguments& call,
                                                              std::span<const std::uint32_t> atom_invariants,
                                                              std::span<const std::uint32_t> bond_invariants) {
  const model::Topology& topology = molecule.topology;
  const std::vector<std::uint32_t> terms =
      include_chirality ? chirality_terms(molecule) : std::vector<std::uint32_t>(topology.atom_count(), 1);
  auto out =
      grow_environments(ws, molecule, arguments, include_chirality, call, atom_invariants, bond_invariants, terms, {});
  if (!include_chirality || arguments.radius == 0) return out;
  std::vector<std::uint8_t> from_start(topology.atom_count(), 0);
  bool missed = false;
  for (std::size_t a = 0; a < topology.atom_count(); ++a) {
    const bool handed =
        terms[a] != 1 && topology.atom(AtomId{a}).properties.chiral_tag != types::ChiralTag::Unspecified;
    if (!handed || ws.carried[a] != 0 || ws.included[a] == 0 || topology.neighbors(AtomId{a}).empty()) continue;
    from_start[a] = 1;
    missed = true;
  }
  if (!missed) return out;
  return grow_environments(ws, molecule, arguments, include_chirality, call, atom_invariants, bond_invariants, terms,
                           from_start);
}

}  // namespace

Result<std::vector<MorganEnvironment>, MorganGeneratorError> morgan_environments(
    const core::MoleculeRef& molecule, const MorganArguments& arguments, bool include_chirality,
    const FingerprintCallArguments& call, std::span<const std::uint32_t> atom_invariants,
    std::optional<std::span<const std::uint32_t>> bond_invariants) {
  const model::Topology& topology = molecule.topology;
  const std::size_t n = topology.atom_count();
  const auto precondition = [](std::string_view what) {
    return fail(MorganGeneratorError::Fingerprint{FingerprintError::PreconditionViolation{what}});
  };
  if (atom_invariants.size() < n) return precondition("bad atom invariants size");
  if (!bond_invariants || bond_invariants->size() < topology.bond_count())
    return precondition("bad bond invariants size");
  if (call.from_atoms) {
    for (std::uint32_t a : *call.from_atoms) {
      if (a >= n)
        return fail(MorganGeneratorError::Fingerprint{
            FingerprintError::InvalidArguments{"fromAtoms contains atom index out of range"}});
    }
  }
  if (call.ignore_atoms && !call.ignore_atoms->empty())
    return fail(MorganGeneratorError::Fingerprint{
        FingerprintError::InvalidArguments{"ignoreAtoms is not supported by Morgan environments"}});

  // The workspaces live on the heap: a module loaded after start-up shares a small static TLS
  // area with every other such module, and these are a few hundred bytes each.
  if (topology.bond_count() <= k_dense_bond_limit) {
    thread_local std::unique_ptr<MorganWorkspace<DenseNeighbourhoods>> dense;
    if (!dense) dense = std::make_unique<MorganWorkspace<DenseNeighbourhoods>>();
    auto out = environments_with_every_centre(*dense, molecule, arguments, include_chirality, call, atom_invariants,
                                              *bond_invariants);
    trim_workspace(*dense, n);
    return out;
  }
  thread_local std::unique_ptr<MorganWorkspace<SparseNeighbourhoods>> sparse;
  if (!sparse) sparse = std::make_unique<MorganWorkspace<SparseNeighbourhoods>>();
  auto out = environments_with_every_centre(*sparse, molecule, arguments, include_chirality, call, atom_invariants,
                                            *bond_invariants);
  trim_workspace(*sparse, n);
  return out;
}

}  // namespace quillmere::fingerprints
