// Reading SMILES into a Molecule: the step chosen by the parameters, what lands in the property
// store and the derived cache, and the error of each failing step.
#include "quillmere/facade/io/smiles_read.hpp"
#include "quillmere/facade/io/smiles_write.hpp"

#include <gtest/gtest.h>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/rings/ring_finder.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere::facade {
namespace {

SmilesParseParams params_with(bool sanitize, bool remove_hydrogens) {
  SmilesParseParams p;
  p.sanitize = sanitize;
  p.remove_hydrogens = remove_hydrogens;
  return p;
}

bool listed_computed(const model::PropertyStore& props, std::string_view key) {
  const model::PropertyValue* list = props.get(model::k_computed_props_key);
  if (list == nullptr || list->as_string_vector() == nullptr) return false;
  for (const auto& k : *list->as_string_vector())
    if (k == key) return true;
  return false;
}

TEST(MoleculeFromSmiles, ParameterPaths) {
  struct Case {
    std::string_view text;
    bool sanitize, remove_hydrogens;
    std::uint64_t atoms;
    bool num_arom, stereo_done, valence_cached;
  };
  const Case cases[] = {
      // default: hydrogen removal sanitizes and stores the aromatic count itself
      {"[H]OCC", true, true, 3, true, true, true},
      {"c1ccccc1", true, false, 6, true, true, true},
      {"[H]OCC", false, true, 3, false, true, true},
      // neither step: no cache and stereo is not finished
      {"[H]OCC", false, false, 4, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " sanitize=" + std::to_string(c.sanitize) +
                 " remove_hydrogens=" + std::to_string(c.remove_hydrogens));
    auto m = molecule_from_smiles(c.text, params_with(c.sanitize, c.remove_hydrogens));
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_EQ(m->topology().atom_count(), c.atoms);
    const model::PropertyStore& props = m->properties().props;
    EXPECT_EQ(props.get("numArom") != nullptr, c.num_arom);
    if (c.num_arom) {
      EXPECT_TRUE(listed_computed(props, "numArom"));
    }
    EXPECT_EQ(props.get("_StereochemDone") != nullptr, c.stereo_done);
    if (c.stereo_done) {
      EXPECT_TRUE(listed_computed(props, "_StereochemDone"));
    }
    EXPECT_EQ(m->derived_cache().validity_bit.contains(k_state_valence), c.valence_cached);
    EXPECT_TRUE(validate_derived_cache(m->derived_cache(), m->topology().atom_count(), m->topology().bond_count()));
  }
}

TEST(MoleculeFromSmiles, AromaticCountOfTheSanitizePath) {
  auto m = molecule_from_smiles("c1ccccc1-c1ccncc1", params_with(true, false));
  ASSERT_TRUE(m) << m.error().message();
  const model::PropertyValue* count = m->properties().props.get("numArom");
  ASSERT_NE(count, nullptr);
  ASSERT_NE(count->as_int(), nullptr);
  EXPECT_EQ(*count->as_int(), 2);
}

TEST(MoleculeFromSmiles, NameAndStereo) {
  auto named = molecule_from_smiles("CCO ethanol", SmilesParseParams{});
  ASSERT_TRUE(named) << named.error().message();
  EXPECT_EQ(named->properties().name, std::optional<std::string>("ethanol"));

  auto centre = molecule_from_smiles("C[C@H](F)Cl", SmilesParseParams{});
  ASSERT_TRUE(centre);
  EXPECT_NE(centre->topology().atom(AtomId{1}).properties.chiral_tag, types::ChiralTag::Unspecified);

  // Not a stereocentre: the tag goes and its hydrogen becomes implicit, with the valence rows fixed.
  auto flat = molecule_from_smiles("C[C@H](C)C", SmilesParseParams{});
  ASSERT_TRUE(flat);
  const model::Atom& c = flat->topology().atom(AtomId{1});
  EXPECT_EQ(c.properties.chiral_tag, types::ChiralTag::Unspecified);
  EXPECT_EQ(c.properties.explicit_hydrogens, 0);
  ASSERT_TRUE(flat->derived_cache().valence);
  EXPECT_EQ(flat->derived_cache().valence->explicit_valence()[1], 3);
  EXPECT_EQ(flat->derived_cache().valence->implicit_hydrogens()[1], 1);
}

// Phenol with its hydroxyl hydrogen as an atom of its own, built row by row as a reader other than
// the SMILES parser would hand it over: the atoms of "[H]OC1=CC=CC=C1", the ring bond listed first.
smiles::ParsedMolecule hand_built_phenol() {
  const auto element = [](std::uint64_t z) { return *types::Element::from_atomic_number(z); };
  std::vector<model::Atom> atoms;
  const std::uint64_t numbers[] = {1, 8, 6, 6, 6, 6, 6, 6};
  for (std::uint64_t k = 0; k < std::size(numbers); ++k) {
    model::Atom a;
    a.id = AtomId{k};
    a.element = element(numbers[k]);
    a.properties.no_implicit = k == 0;  // the bracket hydrogen
    atoms.push_back(std::move(a));
  }
  struct Link {
    std::uint64_t begin, end;
    types::BondOrder order;
  };
  const Link links[] = {{7, 2, types::BondOrder::Single}, {0, 1, types::BondOrder::Single},
                        {1, 2, types::BondOrder::Single}, {2, 3, types::BondOrder::Double},
                        {3, 4, types::BondOrder::Single}, {4, 5, types::BondOrder::Double},
                        {5, 6, types::BondOrder::Single}, {6, 7, types::BondOrder::Double}};
  std::vector<model::Bond> bonds;
  for (std::uint64_t k = 0; k < std::size(links); ++k) {
    model::Bond b;
    b.id = BondId{k};
    b.begin = AtomId{links[k].begin};
    b.end = AtomId{links[k].end};
    b.order = links[k].order;
    bonds.push_back(std::move(b));
  }
  auto topology = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(topology) << topology.error().message();
  return smiles::ParsedMolecule{.topology = *std::move(topology), .coordinates = {}, .props = {}, .name = {}};
}

TEST(MoleculeFromRecord, HandBuiltRecordReadsAsItsSmiles) {
  const struct {
    bool sanitize, remove_hydrogens;
  } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("sanitize=" + std::to_string(c.sanitize) + " remove_hydrogens=" + std::to_string(c.remove_hydrogens));
    auto by_hand = molecule_from_record(hand_built_phenol(), c.sanitize, c.remove_hydrogens);
    ASSERT_TRUE(by_hand) << by_hand.error().message();
    auto by_text = molecule_from_smiles("[H]OC1=CC=CC=C1", params_with(c.sanitize, c.remove_hydrogens));
    ASSERT_TRUE(by_text) << by_text.error().message();

    EXPECT_EQ(by_hand->topology().atom_count(), by_text->topology().atom_count());
    EXPECT_EQ(by_hand->topology().bond_count(), by_text->topology().bond_count());
    auto written_by_hand = molecule_to_smiles(*by_hand, smiles::SmilesWriteParams{});
    auto written_by_text = molecule_to_smiles(*by_text, smiles::SmilesWriteParams{});
    ASSERT_TRUE(written_by_hand && written_by_text);
    EXPECT_EQ(*written_by_hand, *written_by_text);
    for (std::string_view key : {std::string_view("numArom"), std::string_view("_StereochemDone")}) {
      const model::PropertyValue* a = by_hand->properties().props.get(key);
      const model::PropertyValue* b = by_text->properties().props.get(key);
      ASSERT_EQ(a != nullptr, b != nullptr) << key;
      if (a) {
        EXPECT_EQ(*a, *b) << key;
      }
    }
    const DerivedCache& hand_cache = by_hand->derived_cache();
    const DerivedCache& text_cache = by_text->derived_cache();
    EXPECT_EQ(hand_cache.validity_bit.contains(k_state_valence), text_cache.validity_bit.contains(k_state_valence));
    EXPECT_EQ(hand_cache.validity_bit.contains(k_state_rings), text_cache.validity_bit.contains(k_state_rings));
    if (hand_cache.valence && text_cache.valence) {
      // The same atoms in the same order, so the rows agree entry by entry.
      EXPECT_EQ(hand_cache.valence->rows().explicit_valence, text_cache.valence->rows().explicit_valence);
      EXPECT_EQ(hand_cache.valence->rows().implicit_hydrogens, text_cache.valence->rows().implicit_hydrogens);
    }
  }
}

// Threads reading the same texts at once get the molecules one thread gets: atom rows (their
// property stores with the computed ranks included) and the written forms.
TEST(MoleculeFromSmiles, ThreadsReadingAtOnceGetTheSameMolecules) {
  const std::vector<std::string> texts = {
      "CC(=O)Nc1ccc(O)cc1",
      "C/C=C/C(N)C(=O)O",
      "CC=O |atomProp:0.note.kept|",
      "OC(=O)C(F)(Cl)Br",
      // more atoms than the ranks that share their stores
      std::string(4200, 'C') + "=O",
  };
  std::vector<Molecule> want;
  std::vector<std::string> want_cx;
  for (const std::string& t : texts) {
    auto m = molecule_from_smiles(t, SmilesParseParams{});
    ASSERT_TRUE(m) << t << ": " << m.error().message();
    auto cx = molecule_to_cx_smiles(*m);
    ASSERT_TRUE(cx) << t;
    want.push_back(*std::move(m));
    want_cx.push_back(*std::move(cx));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < texts.size(); ++k) {
          const std::size_t i = (k + static_cast<std::size_t>(t)) % texts.size();
          auto m = molecule_from_smiles(texts[i], SmilesParseParams{});
          if (!m || !std::ranges::equal(m->topology().atoms(), want[i].topology().atoms())) {
            ++failures;
            continue;
          }
          auto cx = molecule_to_cx_smiles(*m);
          if (!cx || *cx != want_cx[i]) ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(MoleculeFromSmiles, ValenceRowsComeOutAlikeWhateverWasReadBeforeOnTheThread) {
  // The strict rows are written into storage the thread's earlier reads handed back: a larger or a
  // smaller molecule read before, or one too large for the storage to be kept, must leave nothing
  // in a read's rows.
  using Rows = std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>;
  const auto rows_of = [](const std::string& text) {
    auto m = molecule_from_smiles(text, SmilesParseParams{});
    EXPECT_TRUE(m && m->derived_cache().valence) << text;
    if (!m || !m->derived_cache().valence) return Rows{};
    const auto& v = *m->derived_cache().valence;
    return Rows{{v.explicit_valence().begin(), v.explicit_valence().end()},
                {v.implicit_hydrogens().begin(), v.implicit_hydrogens().end()}};
  };
  const std::vector<std::string> texts = {"OC(=O)c1ccccc1N", "C[N+](C)(C)CC(=O)[O-]", "O=S(=O)(O)c1ccc(Br)cc1",
                                          "[NH4+]", std::string(700, 'C') + "N"};
  std::vector<Rows> alone(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) std::thread([&] { alone[i] = rows_of(texts[i]); }).join();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t before = 0; before < texts.size(); ++before) {
      SCOPED_TRACE(texts[before].substr(0, 30) + " then " + texts[i].substr(0, 30));
      (void)rows_of(texts[before]);
      EXPECT_EQ(rows_of(texts[i]), alone[i]);
    }
  }
}

TEST(MoleculeFromSmiles, Errors) {
  struct Case {
    std::string_view text;
    bool sanitize, remove_hydrogens;
    std::string_view variant;
    std::string_view prefix;
  };
  const Case cases[] = {
      {"C1CC", true, true, "Parse", "SMILES parsing failed: unclosed ring index 1"},
      {"C(C)(C)(C)(C)C", true, true, "Hydrogen", "SMILES hydrogen removal failed: "},
      {"C(C)(C)(C)(C)C", true, false, "Sanitize", "SMILES sanitization failed: "},
      {"c1cccc1", true, false, "Sanitize", "SMILES sanitization failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = molecule_from_smiles(c.text, params_with(c.sanitize, c.remove_hydrogens));
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), c.variant);
    EXPECT_TRUE(m.error().message().starts_with(c.prefix)) << m.error().message();
    EXPECT_TRUE(m.error().source()) << "the inner error is the cause";
  }
  // Unchecked valences are not an error when neither step runs.
  EXPECT_TRUE(molecule_from_smiles("C(C)(C)(C)(C)C", params_with(false, false)));
}

// Runs of dummies in large aromatic systems: the reader tries placements of the dummies' double
// bonds and reads its text again, each a Kekule step of thousands of searches here. The read as a
// whole stays within a few systems' full question enumerations, and reads to the same molecule as
// when every try ran to its end.
TEST(MoleculeFromSmiles, DummyRunsReadWithinTheSearchBound) {
  struct Case {
    std::string_view text;
    std::string_view written;  // empty: the read fails
  };
  const Case cases[] = {
      {"c1cccP2***************************cc3*ccc3b2/cccccc3cc*c31",
       "*1*************P2C=CC=CC3=*C=CC3=CC=CC=CB2c2cc*c2C=*************1"},
      {"c1cccP2***************cc3*ccc3b2/cccccc3cc*c31", "*1*******P2C=CC=CC3=*C=CC3=CC=CC=CB2c2cc*c2C=*******1"},
      {"c12*#C[Si]********cCOc*cc3ccc3c3ccc3cc[C:1]2BBBBBBBBBBBBBBc-c3c*c31",
       "*1****[Si]C#*C2=C3*C=C3CBBBBBBBBBBBBBB[C:1]2C=CC2=CC=C2C2=CC=C2C=*COCC***1"},
      {"[13C]c2************N***1c3cccc~23ccc1", "[13C]C1************N***2cccc~13cccc23"},
      {"c1cc2ccP*cc3cc3cc[U]c2cccc3cc*c/c2cc3cc3cc[U]c2cccc3cc*c/c2cc2c*c3*c31",
       "*1C=C2C=C2C=[CH][U][c]2cccc3cc*cc4cc3cc3c(cc*cc5cc5c*c5c(ccc2C=CP1)*5)C=CC=[C]4[U][CH]=C3"},
      {"c12*3Cc***********cCOP3cc3ccc3c3ccc3cc[C:1]2BBBBBBBBBBBBBBc-c3c*c31", ""},
  };
  constexpr std::uint64_t bound = 3 * (core::k_max_question_searches + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::uint64_t before = core::kekule_searches_run();
    auto m = molecule_from_smiles(c.text, {});
    EXPECT_LE(core::kekule_searches_run() - before, bound);
    if (c.written.empty()) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m) << m.error().message();
    auto written = molecule_to_smiles(*m, {});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.written);
  }
}

// One large aromatic system with dummies: each try of a placement sanitizes the whole molecule
// once, with a single search, so the search bound alone let the read run its hundreds of tries at
// the full size. The tries of one read share a bound on their work, counted in atoms and bonds,
// so a larger text of this kind takes fewer of them, and the read stays about linear in its length.
TEST(MoleculeFromSmiles, DummyRunsOfOneLargeSystemReadWithinTheWorkBound) {
  for (const std::size_t runs : {std::size_t{401}, std::size_t{803}}) {
    SCOPED_TRACE(runs);
    std::string text = "c1cccP2cc*3cccc3bcc-cc1c*c3";
    for (std::size_t k = 0; k < runs; ++k) text += "*c3";
    text += "cccc1cc2/ccccc3ccc*c31";
    const std::uint64_t before = core::kekule_searches_run();
    auto m = molecule_from_smiles(text, {});
    ASSERT_TRUE(m) << m.error().message();
    EXPECT_LE(core::kekule_searches_run() - before, 48u);
  }
}

// A text whose Kekule step fails is refused before the ring search where no ring state could
// change the refusal: the search of a large fused system held millions of rings for a text of a
// few kilobytes. Where the ring state decides which system is named (two that fail in one
// fragment, two that share an atom) or what a system holds (a dummy), the rings are searched, and
// every refusal names the atoms the Kekule step names with them. A chain of sixteen cyclohexanes
// makes each molecule one with many rings.
TEST(MoleculeFromSmiles, FailingKekuleStepsAreRefusedBeforeTheRingSearchWhereTheRingsCannotMatter) {
  const std::string pad = [] {
    std::string p;
    for (int k = 0; k < 16; ++k) p += "C1CCC(CC1)";
    return p;
  }();
  std::string sheet = "CN1C(=c(n2)";
  for (int k = 0; k < 15; ++k) sheet += "C1COCc(n2)";
  sheet += "C1COCO)CCCCOc2ccccc2CNC(=O)c2cc(=O)n3c(n2)C1COCC3";
  const auto remaining = [](std::string_view atoms) {
    return "could not kekulize molecule; remaining atoms: [" + std::string(atoms) + "]";
  };
  struct Case {
    std::string text;
    std::string refusal;  // what follows "at Kekulize: "; empty: the text reads
    bool before_rings;
  };
  const Case cases[] = {
      {sheet,
       remaining("4, 9, 10, 15, 16, 21, 22, 27, 28, 33, 34, 39, 40, 45, 46, 51, 52, 57, 58, 63, 64, 69, 70, 75, 76, "
                 "81, 82, 87, 88, 93, 94, 105, 106, 107, 108, 109, 110, 115, 116, 120, 121"),
       true},
      {"c1cccc1" + pad, remaining("0, 1, 2, 3, 4"), true},
      {pad + "c1cccc1", remaining("96, 97, 98, 99, 100"), true},
      {"c1ccc2c1cccc2" + pad, remaining("0, 1, 2, 3, 4, 5, 6, 7, 8"), true},
      // fragments come in the order of their first atoms, each with its own systems
      {"c1cccc1.c1cccc1." + pad, remaining("0, 1, 2, 3, 4"), true},
      {"c1ccccc1.c1cccc1." + pad, remaining("6, 7, 8, 9, 10"), true},
      {"c1ccccc1" + pad + ".c1cccc1", remaining("102, 103, 104, 105, 106"), true},
      // an aromatic atom on no ring, once every system has its double bonds
      {"c1ccccc1c" + pad, "aromatic atom 6 is not in a ring", true},
      {pad + "OcC", "aromatic atom 97 is not in a ring", true},
      {"c1ccccc1c" + pad + "c1cccc1", remaining("103, 104, 105, 106, 107"), true},
      {"c1cccc1CCc1cccc1" + pad, remaining("0, 1, 2, 3, 4"), false},
      {"c1cccc1" + pad + "c1cccc1", remaining("0, 1, 2, 3, 4"), false},
      {"c1ccp2(c1)CCCC2" + pad, remaining("0, 1, 2, 3, 4"), false},
      {"c1ccs2(c1)cccC2" + pad, remaining("5, 6, 7"), false},
      {"c1ccccc1" + pad, "", false},
      {"*1cccc1" + pad, "", false},
  };
  for (const Case& c : cases) {
    for (const bool remove_hydrogens : {true, false}) {
      SCOPED_TRACE(c.text + " remove_hydrogens=" + std::to_string(remove_hydrogens));
      const std::uint64_t before = core::ring_searches_run();
      auto m = molecule_from_smiles(c.text, params_with(true, remove_hydrogens));
      if (c.refusal.empty()) {
        EXPECT_TRUE(m) << m.error().message();
        continue;
      }
      ASSERT_FALSE(m);
      EXPECT_TRUE(m.error().message().ends_with("sanitization failed at Kekulize: " + c.refusal))
          << m.error().message();
      if (c.before_rings) {
        EXPECT_EQ(core::ring_searches_run(), before);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::facade
