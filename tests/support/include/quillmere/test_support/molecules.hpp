// Molecules for tests: read from SMILES with the real parser, failing the current test (not the
// process) when the text does not read.
#pragma once

#include <string_view>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::test_support {

/// The parsed molecule of `smiles` with default parameters; an empty one after a failed
/// expectation when the text does not read.
[[nodiscard]] smiles::ParsedMolecule parsed(std::string_view smiles);

/// The topology of `smiles` as the parser leaves it (not sanitized); empty when it does not read.
[[nodiscard]] model::Topology topology_of(std::string_view smiles);

/// The ring state of `topology` as the ring search finds it; empty after a failed expectation.
[[nodiscard]] core::SourceRingInfo rings_of(const model::Topology& topology);

/// A molecule after every sanitize stage: the topology, its strict valence rows and its rings.
struct SanitizedMolecule {
  model::Topology topology;
  core::ValenceRows valence;
  core::SourceRingInfo rings;
};

/// `smiles` parsed (hydrogen atoms kept as written) and sanitized with every stage; an empty
/// molecule after a failed expectation when either step fails.
[[nodiscard]] SanitizedMolecule sanitized(std::string_view smiles);

}  // namespace quillmere::test_support
