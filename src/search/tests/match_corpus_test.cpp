// The matcher on real molecules: against an exhaustive search over injective atom maps, against the
// query of each molecule's own canonical SMILES, and across random renumberings of the atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/search/query_evaluation.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/match_fixture.hpp"

namespace quillmere::search {
namespace {

using AtomSets = std::set<std::vector<std::uint64_t>>;

const std::vector<std::string>& corpus() { return test_support::chembl_smiles(test_support::source_dir()); }

// Small queries of up to four atoms, without recursive parts (the reference evaluates leaves
// without a recursive cache).
constexpr std::string_view k_small_queries[] = {
    "C",
    "c",
    "[#7]",
    "C=O",
    "cc",
    "C~N",
    "*~*",
    "[!#6;!#1]",
    "CC(=O)O",
    "c:c:c",
    "[#6]~[#7]~[#6]",
    "[R]~[R]",
    "N-C=O",
    "[#8]~*~[#8]",
    "*~*~*~*",
    "C(C)(C)C",
    "[OH]",
    "[N;H2]",
    "[c;r6]",
    "[C;D3]",
    "[#6]-,=[#6]-,=[#6]",
    "[F,Cl,Br]",
    "c-[#7]",
    "[X4]~[X3]",
    "C@C",
    "[a]!@[A]",
    "[+,-]",
    "S(=O)=O",
};

// Every injective map of query atoms onto target atoms, extended atom by atom in query order and
// dropped as soon as an atom or a bond between mapped atoms fails; the atom sets of the survivors.
AtomSets brute_force(const model::QueryGraph& q, const test::Target& t) {
  const MatchTarget target = t.view();
  const PreparedTarget prepared =
      PreparedTarget::borrowing(t.mol.topology.adjacency(), &t.mol.rings, ValenceRowsView::of(t.mol.valence));
  const std::uint64_t nq = q.atoms.size();
  const std::uint64_t nt = t.mol.topology.atom_count();
  AtomSets found;
  if (nq > nt) return found;
  std::vector<std::vector<bool>> atom_ok(nq, std::vector<bool>(nt));
  for (std::uint64_t i = 0; i < nq; ++i)
    for (std::uint64_t a = 0; a < nt; ++a) {
      // Each query atom is judged against each target atom once, before the search. A predicate
      // that fails with an error is reported and then counts as no match.
      auto r = evaluate_atom_predicate(q.atoms[i].predicate, a, target, false, nullptr, prepared);
      EXPECT_TRUE(r);
      atom_ok[i][a] = r && *r;
    }
  // Null for two atoms without a bond, which the search below takes as a failed query bond.
  const auto bond_between = [&](std::uint64_t a, std::uint64_t b) -> const model::Bond* {
    for (const auto& e : t.mol.topology.neighbors(AtomId{a}))
      if (index(e.neighbor) == b) return &t.mol.topology.bonds()[index(e.bond)];
    return nullptr;
  };
  std::vector<std::uint64_t> map(nq, 0);
  std::vector<bool> used(nt, false);
  // Depth-first search: level i places query atom i. A lambda cannot name itself, so it is handed
  // itself as self.
  const auto extend = [&](auto& self, std::uint64_t i) -> void {
    if (i == nq) {
      // Sorting drops the order of the map, so symmetric maps fall together: "C(C)(C)C" on
      // isobutane has six maps but one atom set. The map itself must stay unsorted, since the
      // levels above still use it.
      std::vector<std::uint64_t> set = map;
      std::ranges::sort(set);
      found.insert(set);
      return;
    }
    for (std::uint64_t a = 0; a < nt; ++a) {
      if (used[a] || !atom_ok[i][a]) continue;
      map[i] = a;
      bool ok = true;
      for (const model::QueryBond& qb : q.bonds) {
        const std::uint64_t b = index(qb.bond.begin);
        const std::uint64_t e = index(qb.bond.end);
        // A bond is tested when its later end is placed, because only then are both entries of the
        // map current; higher slots may hold atoms from abandoned branches. In "CC(=O)O", with
        // bonds 0-1, 1-2 and 1-3, level 3 tests only 1-3.
        if (std::max(b, e) != i) continue;
        const model::Bond* tb = bond_between(map[b], map[e]);
        auto r = tb ? evaluate_bond_predicate(qb.predicate, *tb, prepared)
                    : Result<bool, errors::SubstructMatchError>(false);
        if (!r || !*r) {
          ok = false;
          break;
        }
      }
      if (!ok) continue;
      used[a] = true;
      self(self, i + 1);
      // Frees the atom for the next branch. The map entry needs no reset, as it is written again
      // before it is read.
      used[a] = false;
    }
  };
  extend(extend, 0);
  return found;
}

// The corpus molecule read and sanitized, or none for the few texts the reader or sanitizer refuses.
std::optional<test::Target> read(std::string_view text) {
  auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{});
  if (!parsed) return std::nullopt;
  auto s = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
  // Valences and rings are optional in the sanitizer's result; both must be present before they
  // are moved out below.
  if (!s || !s->checked_valences || !s->ring_info || s->topology.atom_count() == 0) return std::nullopt;
  // Built from an empty text only to have an object; its whole molecule is replaced on the next
  // line.
  test::Target t("");
  t.mol = {std::move(s->topology), *std::move(s->checked_valences), *std::move(s->ring_info)};
  return t;
}

// The matcher's answer in the form brute_force gives: sorted atom sets, with a limit of 0 meaning
// all matches. A set that turns up twice fails here, so the uniqueness of matches is tested along
// the way.
AtomSets matcher_sets(const model::QueryGraph& q, const test::Target& t) {
  SubstructMatchParams p;
  p.max_matches = 0;
  AtomSets sets;
  for (std::vector<std::uint64_t> m : test::mappings(q, t, p)) {
    std::ranges::sort(m);
    EXPECT_TRUE(sets.insert(m).second) << "an atom set reported twice";
  }
  return sets;
}

TEST(MatchCorpus, AgreesWithExhaustiveSearch) {
  const auto& texts = corpus();
  QM_SKIP_WITHOUT_SHARED_DATA(texts.empty(), "shared ChEMBL SMILES not found");
  std::vector<model::QueryGraph> queries;
  for (std::string_view s : k_small_queries) {
    queries.push_back(test::query_of(s));
    // The exhaustive search grows with the target's atom count to the power of the query size, so
    // four atoms is the ceiling.
    ASSERT_LE(queries.back().atoms.size(), 4u) << s;
    // The exhaustive search reads predicates but not their origin, so only explicit ones are let
    // in.
    for (const auto& a : queries.back().atoms) ASSERT_EQ(a.predicate_origin, model::PredicateOrigin::Explicit) << s;
    for (const auto& b : queries.back().bonds) ASSERT_EQ(b.predicate_origin, model::PredicateOrigin::Explicit) << s;
  }
  std::size_t compared = 0;
  for (std::size_t i = 0; i < texts.size(); i += 100) {
    const auto t = read(texts[i]);
    if (!t) continue;
    ++compared;
    for (std::size_t k = 0; k < queries.size(); ++k) {
      SCOPED_TRACE(std::string(k_small_queries[k]) + " in " + texts[i]);
      ASSERT_EQ(matcher_sets(queries[k], *t), brute_force(queries[k], *t));
    }
  }
  // Guards against passing on almost nothing: texts that cannot be read are skipped, and at every
  // 100th text this needs more than 40,000 in the list.
  EXPECT_GT(compared, 400u);
}

// SMILES written from a molecule is read back as SMARTS and must be found in that molecule; one
// match is enough, so the search stops at the first.
TEST(MatchCorpus, EveryMoleculeMatchesItsOwnCanonicalSmiles) {
  const auto& texts = corpus();
  QM_SKIP_WITHOUT_SHARED_DATA(texts.empty(), "shared ChEMBL SMILES not found");
  SubstructMatchParams first;
  first.max_matches = 1;
  std::vector<std::string> misses;
  for (const std::string& text : texts) {
    const auto t = read(text);
    if (!t) continue;
    auto canonical = smiles::write_default_smiles(t->mol.topology, model::PropertyStore{});
    ASSERT_TRUE(canonical) << text;
    auto q = parse_smarts(*canonical);
    ASSERT_TRUE(q) << *canonical << ": " << q.error().message();
    auto m = find_substruct_matches_default(t->view(), *q, first);
    ASSERT_TRUE(m) << *canonical;
    // Misses are gathered rather than asserted, so one run lists them all; a text that cannot be
    // written, parsed or searched ends the test at once.
    if (m->empty()) misses.push_back(text + " as " + *canonical);
  }
  for (const std::string& miss : misses) ADD_FAILURE() << "no match for its own SMILES: " << miss;
}

TEST(MatchCorpus, UniqueMatchCountsIgnoreAtomOrder) {
  const auto& texts = corpus();
  QM_SKIP_WITHOUT_SHARED_DATA(texts.empty(), "shared ChEMBL SMILES not found");
  // Ring leaves that read ring membership alone: which rings the smallest set holds can change with
  // the numbering (macrocycles), so counts of rings per atom are not invariant.
  constexpr std::string_view k_queries[] = {"c1ccccc1", "[#6]~[#7]", "C(=O)[O,N]", "[R]", "[x3]", "*~*~*", "[$(C=O)]"};
  std::vector<model::QueryGraph> queries;
  for (std::string_view s : k_queries) queries.push_back(test::query_of(s));
  SubstructMatchParams all;
  all.max_matches = 0;
  for (std::size_t i = 0; i < texts.size(); i += 199) {
    const auto t = read(texts[i]);
    if (!t) continue;
    std::vector<std::size_t> counts;
    for (const auto& q : queries) counts.push_back(test::mappings(q, *t, all).size());
    const model::PropertyStore props;
    auto random =
        smiles::write_random_smiles({t->mol.topology, props, &t->mol.rings}, 10, static_cast<std::uint32_t>(i + 1), {});
    ASSERT_TRUE(random) << texts[i];
    for (const std::string& shuffled : *random) {
      // Its source was readable, so a reordered text that is not is a failure, not a skip.
      const auto r = read(shuffled);
      ASSERT_TRUE(r) << shuffled;
      for (std::size_t k = 0; k < queries.size(); ++k) {
        SCOPED_TRACE(std::string(k_queries[k]) + " in " + shuffled + " from " + texts[i]);
        // Atom numbers differ between the two readings, so only the number of distinct atom sets
        // can be compared.
        EXPECT_EQ(test::mappings(queries[k], *r, all).size(), counts[k]);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::search
