// A molecule as archive bytes and back: the entries of `to_binary`, `from_binary` and pickling.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

/// The version-2 archive of the molecule's four blocks; the refusals are the archive writer's.
[[nodiscard]] Result<std::string, errors::PickleError> molecule_to_binary(const Molecule& molecule);

/// A new molecule from archive bytes with the stored derived cache. Each atom's source valence
/// facts, a cache the archive does not carry, read back empty; the steps that use them compute
/// them when missing. A state the molecule refuses is `InvalidMolecule` with the refusal's text.
[[nodiscard]] Result<Molecule, errors::PickleError> molecule_from_binary(std::span<const std::uint8_t> bytes);

}  // namespace quillmere::facade
