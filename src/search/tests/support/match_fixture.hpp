// Matching helpers for the search tests: a sanitized target with its prepared view, and the atom
// mappings of a SMARTS query against it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/substruct_match.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::search::test {

using Mappings = std::vector<std::vector<std::uint64_t>>;

/// The query graph of `smarts`; an empty graph after a failed expectation.
inline model::QueryGraph query_of(std::string_view smarts) {
  auto q = parse_smarts(smarts);
  EXPECT_TRUE(q) << smarts << ": " << (q ? "" : q.error().message());
  return q ? *std::move(q) : model::QueryGraph{};
}

/// A sanitized molecule and the match target over it, with its rings and valence rows.
struct Target {
  test_support::SanitizedMolecule mol;
  explicit Target(std::string_view smiles) : mol(test_support::sanitized(smiles)) {}
  [[nodiscard]] MatchTarget view() const {
    return MatchTarget::of(mol.topology, &mol.rings, ValenceRowsView::of(mol.valence));
  }
};

/// Every match of the query in the target, as atom mappings; a failure fails the test.
inline Mappings mappings(const model::QueryGraph& query, const Target& target,
                         const SubstructMatchParams& params = {}) {
  auto r = find_substruct_matches_default(target.view(), query, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  Mappings out;
  if (r)
    for (const MatchResult& m : *r) out.push_back(m.atom_mapping);
  return out;
}

inline Mappings mappings(std::string_view smarts, std::string_view smiles, const SubstructMatchParams& params = {}) {
  return mappings(query_of(smarts), Target(smiles), params);
}

}  // namespace quillmere::search::test
