// Morgan feature invariants: which of the feature patterns each atom takes part in.
#include <algorithm>
#include <limits>
#include <variant>

#include "fingerprint_patterns.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::fingerprints {

using errors::FingerprintError;

// The patterns are parsed on the first call and kept in a function-local static, whose
// initialization C++ makes thread-safe. A parse failure is kept as well, so later calls return the
// same error without trying again. The returned span views that static and stays valid while the
// program runs.
Result<std::span<const model::QueryGraph>, MorganGeneratorError> default_feature_patterns() {
  using Outcome = std::variant<std::vector<model::QueryGraph>, MorganGeneratorError>;
  static const Outcome outcome = []() -> Outcome {
    std::vector<model::QueryGraph> patterns;
    // The table order fixes which bit each pattern owns, so reordering it would change the
    // invariants.
    for (std::string_view text : detail::k_feature_pattern_smarts) {
      auto parsed = search::parse_smarts_with_params(text, search::SmartsParseParams{});
      if (!parsed)
        return MorganGeneratorError::SmartsParse{errors::Box<errors::SmartsParseError>(std::move(parsed).error())};
      patterns.push_back(*std::move(parsed));
    }
    return patterns;
  }();
  // The stored error is const and shared by later calls, so callers get a copy.
  if (const auto* e = std::get_if<MorganGeneratorError>(&outcome)) return fail(e->copy());
  return std::span<const model::QueryGraph>(std::get<std::vector<model::QueryGraph>>(outcome));
}

// A null `patterns` selects the built-in list. A non-null empty vector is a real choice: no
// pattern is searched and every invariant stays 0.
Result<std::vector<std::uint32_t>, MorganGeneratorError> morgan_feature_invariants(
    const search::MatchTarget& target, const search::PreparedTarget& prepared,
    const std::vector<model::QueryGraph>* patterns) {
  std::vector<std::uint32_t> invariants(target.topology->atom_count(), 0);
  std::span<const model::QueryGraph> list;
  if (patterns != nullptr) {
    list = *patterns;
  } else {
    QM_TRY(std::span<const model::QueryGraph> defaults, default_feature_patterns());
    list = defaults;
  }
  // The default search stops at 1000 matches, which would leave the atoms of a large molecule past
  // the thousandth match without their features. Matches are uniquified: the built-in patterns
  // have at most one per atom.
  search::SubstructMatchParams params;
  // Raises the limit to the atom count but does not lower it: 2500 atoms give 2500, while 20 atoms
  // keep the default.
  params.max_matches = std::max<std::uint64_t>(params.max_matches, invariants.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Pattern i owns bit i: a 33rd pattern has no bit of its own.
    if (i >= std::numeric_limits<std::uint32_t>::digits)
      return fail(MorganGeneratorError::Fingerprint{FingerprintError::UndefinedArithmetic{"feature pattern bit 32"}});
    auto matches = search::find_substruct_matches(target, list[i], params, prepared);
    if (!matches)
      return fail(
          MorganGeneratorError::SubstructMatch{errors::Box<errors::SubstructMatchError>(std::move(matches).error())});
    // Every atom of a match gets the bit, not just the first. Bits accumulate across patterns, so
    // an atom matched by patterns 0 and 2 ends with 1 | 4 = 5.
    for (const search::MatchResult& m : *matches)
      for (std::uint64_t atom : m.atom_mapping)
        if (atom < invariants.size()) invariants[atom] |= std::uint32_t{1} << i;
  }
  return invariants;
}

Result<std::vector<std::uint32_t>, MorganGeneratorError> morgan_feature_invariants_for_molecule(
    const model::Topology& topology, std::span<const std::int32_t> explicit_valence,
    std::span<const std::int32_t> implicit_hydrogens, const core::SourceRingInfo& rings,
    const std::vector<model::QueryGraph>* patterns) {
  using errors::PreparedTargetError;
  const auto context = [](PreparedTargetError e) {
    return fail(MorganGeneratorError::QueryMatchContext{errors::Box<PreparedTargetError>(std::move(e))});
  };
  const std::uint64_t n = topology.atom_count();
  // The valence rows are indexed by atom, so their lengths must equal the atom count before any
  // view over them is built. The error names the row with the expected and the actual length.
  if (explicit_valence.size() != n)
    return context(PreparedTargetError::ValenceRows{"explicit_valence", n, explicit_valence.size()});
  if (implicit_hydrogens.size() != n)
    return context(PreparedTargetError::ValenceRows{"implicit_hydrogens", n, implicit_hydrogens.size()});
  // Ring data is checked against both the atom and the bond count, before the target takes a
  // pointer to it.
  if (auto extents = search::check_ring_info_extents(n, topology.bond_count(), rings); !extents)
    return context(std::move(extents).error());
  const search::ValenceRowsView rows{explicit_valence, implicit_hydrogens};
  // The target and the prepared target are built from the same topology, rings and rows, so the
  // search sees one consistent molecule. Both are used only within this call, while the caller's
  // data is alive.
  const search::MatchTarget target = search::MatchTarget::of(topology, &rings, rows);
  const search::PreparedTarget prepared = search::PreparedTarget::borrowing(topology.adjacency(), &rings, rows);
  return morgan_feature_invariants(target, prepared, patterns);
}

}  // namespace quillmere::fingerprints
