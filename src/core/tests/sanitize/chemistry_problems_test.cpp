// Chemistry problems: valence and Kekule problems listed, structural failures reported.
#include "quillmere/core/sanitize/chemistry_problems.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using Stage = SanitizeStage;

using test_support::topology_of;

// The result is dereferenced unchecked, so pass only bits that from_bits accepts; it refuses
// unknown ones such as 4096.
SanitizeOperations problem_ops_of(std::uint32_t bits) { return *SanitizeOperations::from_bits(bits); }

// "Properties: <message>" per problem.
std::vector<std::string> listed(const std::vector<ChemistryProblem>& problems) {
  std::vector<std::string> out;
  // Problems keep the order they were found in, so comparing the lists checks their order as well
  // as their texts.
  for (const ChemistryProblem& p : problems)
    out.push_back(std::string(errors::name(p.operation)) + ": " + p.error.message());
  return out;
}

// A problem is an entry in a successful result, not an error, so one call can give several: in the
// first case atoms 1 and 6 each have five single bonds, and both are listed.
TEST(ChemistryProblems, ListedWithoutFailing) {
  struct Case {
    std::string_view smiles;
    std::uint32_t ops;
    std::vector<std::string> expected;
  };
  // Bit 2 is the strict valence check, so masking it out leaves the same overfull carbons
  // unlisted. Passed alone, it leaves out the clean-up, and the nitro nitrogen counts 1 + 2 + 2 =
  // 5.
  const Case k_cases[] = {
      {"CC(C)(C)(C)CC(C)(C)(C)C",
       SanitizeOperations::k_all,
       {"Properties: Explicit valence for atom # 1 C, 5, is greater than permitted",
        "Properties: Explicit valence for atom # 6 C, 5, is greater than permitted"}},
      {"CC(C)(C)(C)CC(C)(C)(C)C", SanitizeOperations::k_all & ~2u, {}},
      {"c1cccc1",
       SanitizeOperations::k_all,
       {"Kekulize: could not kekulize molecule; remaining atoms: [0, 1, 2, 3, 4]"}},
      {"Cc", SanitizeOperations::k_all, {"Kekulize: aromatic atom 1 is not in a ring"}},
      // Valence problems first, then the Kekule problem.
      {"CC(C)(C)(C)c1cccc1",
       SanitizeOperations::k_all,
       {"Properties: Explicit valence for atom # 1 C, 5, is greater than permitted",
        "Kekulize: could not kekulize molecule; remaining atoms: [5, 6, 7, 8, 9]"}},
      {"c1cccc1", 0, {}},
      {"CCO", SanitizeOperations::k_all, {}},
      // Clean-up first: a nitro group written with two double bonds is no problem.
      {"CN(=O)=O", SanitizeOperations::k_all, {}},
      {"CN(=O)=O", 2, {"Properties: Explicit valence for atom # 1 N, 5, is greater than permitted"}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(::testing::Message() << c.smiles << " ops " << c.ops);
    const model::Topology t = topology_of(c.smiles);
    const model::Topology before = t.clone();
    auto r = detect_chemistry_problems(t, problem_ops_of(c.ops));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(listed(*r), c.expected);
    // Detecting the nitro case involves a clean-up that changes charges and bond orders; none of
    // that may reach the caller's molecule.
    EXPECT_EQ(t, before);
  }
}

TEST(ChemistryProblems, StructuralFailuresEndTheCall) {
  model::Topology three_center = topology_of("CC");
  three_center.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::ThreeCenter;
  struct Case {
    std::string_view what;
    // Held by reference, so both cases share one molecule, which must outlive the table.
    const model::Topology& input;
    std::uint32_t ops;
    std::string_view message;
  };
  // With no operation requested the valences are still computed, so a bond order that gives no
  // valence fails at Properties in both cases instead of being listed.
  const Case k_cases[] = {
      {"bad bond order, strict", three_center, 2,
       "sanitization failed at Properties: property-cache valence assignment failed: Bad bond type"},
      {"bad bond order, lenient", three_center, 0,
       "sanitization failed at Properties: property-cache valence assignment failed: Bad bond type"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.what);
    auto r = detect_chemistry_problems(c.input, problem_ops_of(c.ops));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace
}  // namespace quillmere::core
