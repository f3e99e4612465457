// Random renumbering of a topology: atoms permuted, bonds shuffled and their ends swapped, for
// tests that a result depends on the graph and not on how it is stored.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "quillmere/model/topology.hpp"

namespace quillmere::core::testing {

struct Renumbered {
  model::Topology topology;
  std::vector<std::uint64_t> new_of_old;  // atom permutation
  std::vector<std::uint64_t> bond_new_of_old;
};

/// A copy of `t` with atom i moved to new_of_old[i], bonds in a shuffled order, and (when
/// `swap_ends`) each bond's ends swapped at random. Stereo atoms and groups are carried along.
inline Renumbered renumber(const model::Topology& t, std::mt19937_64& rng, bool swap_ends = true) {
  const std::uint64_t n = t.atom_count();
  const std::uint64_t m = t.bond_count();
  Renumbered r;
  r.new_of_old.resize(n);
  std::iota(r.new_of_old.begin(), r.new_of_old.end(), 0);
  std::shuffle(r.new_of_old.begin(), r.new_of_old.end(), rng);
  r.bond_new_of_old.resize(m);
  std::iota(r.bond_new_of_old.begin(), r.bond_new_of_old.end(), 0);
  std::shuffle(r.bond_new_of_old.begin(), r.bond_new_of_old.end(), rng);
  const auto map_atom = [&](AtomId a) { return AtomId{r.new_of_old[index(a)]}; };

  std::vector<model::Atom> atoms(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    model::Atom a = t.atoms()[i];
    a.id = AtomId{r.new_of_old[i]};
    atoms[r.new_of_old[i]] = std::move(a);
  }
  std::vector<model::Bond> bonds(m);
  std::bernoulli_distribution coin(0.5);
  for (std::uint64_t i = 0; i < m; ++i) {
    model::Bond b = t.bonds()[i];
    b.id = BondId{r.bond_new_of_old[i]};
    b.begin = map_atom(b.begin);
    b.end = map_atom(b.end);
    b.map_stereo_atoms([&](AtomId s) { return map_atom(s); });
    if (swap_ends && coin(rng)) {
      std::swap(b.begin, b.end);
      if (b.stereo_atoms().size() == 2) b.set_stereo_atoms({b.stereo_atoms()[1], b.stereo_atoms()[0]});
    }
    bonds[r.bond_new_of_old[i]] = std::move(b);
  }
  std::vector<model::StereoGroup> groups(t.stereo_groups().begin(), t.stereo_groups().end());
  for (auto& g : groups) {
    for (auto& a : g.atoms) a = map_atom(a);
    for (auto& b : g.bonds) b = BondId{r.bond_new_of_old[index(b)]};
  }
  auto built = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, std::move(groups));
  EXPECT_TRUE(built.has_value());
  r.topology = built ? *std::move(built) : model::Topology{};
  return r;
}

}  // namespace quillmere::core::testing
