// SMILES writer: canonical, rooted, random and Kekule SMILES of a molecule graph, with the order in
// which atoms and bonds appear in the text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::smiles {

/// How a molecule is written.
struct SmilesWriteParams {
  bool do_isomeric_smiles = true;  // stereo and isotopes are written and take part in ranking
  bool do_kekule = false;          // a Kekule structure is written instead of aromatic symbols
  bool canonical = true;           // canonical ranks choose start atoms and neighbour order
  bool clean_stereo = true;
  std::optional<std::uint64_t> rooted_at_atom{};  // the fragment holding it starts there
  bool all_bonds_explicit = false;
  bool all_hydrogens_explicit = false;
  bool include_dative_bonds = true;      // off: dative bonds are written as single bonds
  bool ignore_atom_map_numbers = false;  // map numbers take no part in ranking (still written)

  friend bool operator==(const SmilesWriteParams&, const SmilesWriteParams&) = default;
};

/// The text and, in text order, every atom and every written bond (a ring-closure bond once, at its
/// closing label).
struct SmilesWriterOutput {
  std::string smiles;
  std::vector<AtomId> atom_output_order;
  std::vector<BondId> bond_output_order;
  // CX mode only: the centres the text gives as the mirror image of their stored tag (ring and
  // group stereo is relative, and is written from its first member), ascending.
  std::vector<AtomId> mirrored_centres;
};

/// The Lehmer (MINSTD) generator state random SMILES draws from: state times 48271 modulo
/// 2^31 - 1; each draw returns the new state, so draws lie in 1..2147483646.
struct RandomState {
  std::uint32_t value = 42;
  std::uint32_t next() noexcept {
    value = static_cast<std::uint32_t>((std::uint64_t{value} * 48271u) % 2147483647u);
    return value;
  }
};

/// Writes the molecule, reading its topology, its properties and, when given, its rings and its
/// lenient valence rows (otherwise the writer finds its own). `cx_mode` is the CXSMILES writer's:
/// hydrogen and dative bonds become single, wedges are accepted and stereo groups kept. With
/// `random`, start atoms and neighbour orders are drawn from it. Fails with `Model` for an invalid topology,
/// `WriterRootAtomOutOfRange`, `UnsupportedWriter` for stereo the writer does not model, and the preparation, ranking,
/// Kekule and traversal variants; the molecule is never changed.
[[nodiscard]] Result<SmilesWriterOutput, errors::SmilesWriteError> write_smiles(const core::MoleculeRef& view,
                                                                                const SmilesWriteParams& params,
                                                                                bool cx_mode = false,
                                                                                RandomState* random = nullptr);

/// The text `write_smiles` writes, for a caller that reads nothing else: the output orders are not
/// made. Same errors as `write_smiles`. Where `storage` is given, the text takes its storage and
/// leaves it empty, so that a caller writing molecule after molecule can hand back the last text
/// and keep its capacity.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_smiles_text(const core::MoleculeRef& view,
                                                                              const SmilesWriteParams& params,
                                                                              std::string* storage = nullptr);

/// The canonical isomeric SMILES under the default parameters: the key stereoisomer and tautomer
/// enumeration compare structures by. Same errors as `write_smiles`.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_default_smiles(
    const model::Topology& topology, const model::PropertyStore& properties);

/// The flags random SMILES takes from its caller; every other write parameter is fixed.
struct RandomSmilesWriteParams {
  bool do_isomeric_smiles = true;
  bool do_kekule = false;
  bool all_bonds_explicit = false;
  bool all_hydrogens_explicit = false;

  friend bool operator==(const RandomSmilesWriteParams&, const RandomSmilesWriteParams&) = default;
};

/// `count` SMILES texts from randomised traversals, drawn from the process-wide generator under its
/// lock, so one call's texts are one uninterrupted run. A positive `seed` (read as signed 32-bit)
/// reseeds first, 2147483647 as 1; zero and negative seeds continue the shared sequence. On a writer
/// failure the texts made so far are dropped and the generator keeps the state it reached.
[[nodiscard]] Result<std::vector<std::string>, errors::SmilesWriteError> write_random_smiles(
    const core::MoleculeRef& view, std::uint32_t count, std::uint32_t seed, const RandomSmilesWriteParams& params);

}  // namespace quillmere::smiles
