// The first fault of a block's bond table. The V2000 reader leaves repeated pairs and self-loops to
// the topology's build, where the table (a repeated atom pair) is reported ahead of the bond rows'
// own checks (a self-loop) and the reader's group checks come before both; the V3000 reader
// refuses either fault at its line. A faster topology build must keep this order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using test::outcome;
using test::read_block;

struct BondTable {
  const char* name;
  std::vector<std::pair<int, int>> bonds;  // atom numbers from 1, all single bonds
  std::vector<std::string> groups;         // V2000 group lines after the bonds (V2000 cases alone)
  std::string outcome;                     // V2000
  std::string v3000_outcome;               // empty: no V3000 form (the group lines are V2000)
};

std::string v2000(const BondTable& c) {
  std::string out = "test\n  quillmer          2D\n\n" + test::counts_line(3, static_cast<int>(c.bonds.size())) + "\n";
  out += test::atom_line(0, 0, 0, "C") + "\n" + test::atom_line(1, 0, 0, "C") + "\n" + test::atom_line(2, 0, 0, "O") +
         "\n";
  for (const auto& [a, b] : c.bonds) out += test::bond_line(a, b, 1) + "\n";
  for (const std::string& line : c.groups) out += line + "\n";
  return out + "M  END\n";
}

std::string v3000(const BondTable& c) {
  std::vector<std::string> bonds;
  for (std::size_t k = 0; k < c.bonds.size(); ++k)
    bonds.push_back(std::to_string(k + 1) + " 1 " + std::to_string(c.bonds[k].first) + " " +
                    std::to_string(c.bonds[k].second));
  return test::v3000_text(test::v3000_ctab({"1 C 0 0 0 0", "2 C 1 0 0 0", "3 O 2 0 0 0"}, bonds));
}

TEST(MolBlockTopologyErrors, FirstFaultOfTheBondTable) {
  const std::string repeated = "invalid detached topology: adjacency does not match topology";
  const std::string loop = "invalid detached topology: bond 0 is a self-loop on atom 0";
  const auto again = [](int line) {
    return "bond already exists between atom rows 0 and 1 (first bond 0, line " + std::to_string(line) + ")";
  };
  const BondTable cases[] = {
      {"plain", {{1, 2}, {2, 3}}, {}, "ok", "ok"},
      {"repeated pair", {{1, 2}, {1, 2}}, {}, repeated, again(14)},
      {"repeated pair, ends turned", {{1, 2}, {2, 1}}, {}, repeated, again(14)},
      {"self-loop", {{1, 1}}, {}, loop, "attempt to add self-bond on line 13"},
      // The self-loop is the earlier bond, yet V2000 reports the repeated pair.
      {"self-loop before a repeated pair",
       {{1, 1}, {1, 2}, {2, 1}},
       {},
       repeated,
       "attempt to add self-bond on line 13"},
      {"repeated pair before a self-loop", {{1, 2}, {2, 1}, {3, 3}}, {}, repeated, again(14)},
      {"group its own parent",
       {{1, 2}},
       {"M  STY  1   1 SUP", "M  SAL   1  1   1", "M  SPL  1   1   1"},
       "SGroup 1 is its own ancestor through M  SPL",
       ""},
      {"group its own parent beside a repeated pair",
       {{1, 2}, {1, 2}},
       {"M  STY  1   1 SUP", "M  SAL   1  1   1", "M  SPL  1   1   1"},
       "SGroup 1 is its own ancestor through M  SPL",
       ""},
  };
  for (const BondTable& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(read_block(v2000(c))), c.outcome);
    if (!c.v3000_outcome.empty()) {
      EXPECT_EQ(outcome(read_block(v3000(c))), c.v3000_outcome);
    }
  }
}

}  // namespace
}  // namespace quillmere::io
