// Sanitize driver: stage order, the stage named in each failure, outcomes and idempotence.
#include "quillmere/core/sanitize/sanitize.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::core {
namespace {

using types::BondOrder;
using Stage = SanitizeStage;

using test_support::topology_of;

SanitizeOperations ops_of(std::uint32_t bits) {
  auto ops = SanitizeOperations::from_bits(bits);
  EXPECT_TRUE(ops);
  return ops ? *ops : SanitizeOperations::none();
}

TEST(Sanitize, OperationBits) {
  for (std::uint32_t bits : {0u, 1u, 4095u, 268435455u}) {
    auto ops = SanitizeOperations::from_bits(bits);
    ASSERT_TRUE(ops) << bits;
    EXPECT_EQ(ops->bits(), bits);
  }
  struct Case {
    std::uint32_t bits;
    std::string_view message;
  };
  const Case k_cases[] = {
      {4096, "invalid sanitize operation bits 0x00001000; unknown bits 0x00001000"},
      {0xffffffff, "invalid sanitize operation bits 0xffffffff; unknown bits 0xfffff000"},
      {0x10000fff, "invalid sanitize operation bits 0x10000fff; unknown bits 0x10000000"},
  };
  for (const Case& c : k_cases) {
    auto ops = SanitizeOperations::from_bits(c.bits);
    ASSERT_FALSE(ops);
    EXPECT_EQ(ops.error().message(), c.message);
  }
}

// A bond order that valence perception refuses, on bond `bond` of the text.
model::Topology with_bad_bond(std::string_view text, std::uint64_t bond) {
  model::Topology t = topology_of(text);
  t.mutable_bond_field(BondId{bond}, &model::Bond::order) = BondOrder::Other;
  return t;
}

// A computed-property list of the wrong kind on atom 0 or bond 0: clearing it fails.
model::Topology with_bad_computed_list(bool on_bond) {
  model::Topology t = topology_of("CC");
  auto put = [](model::PropertyStore& store) {
    return store.insert(types::PropertyText(model::k_computed_props_key), model::PropertyValue::of_int(1));
  };
  EXPECT_TRUE(on_bond ? t.edit_bond_properties(BondId{0}, put)
                      : put(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)));
  return t;
}

// The stage a failure carries; None for the variants without one.
Stage stage_of(const SanitizeError& e) {
  return std::visit(
      [](const auto& v) {
        if constexpr (requires { v.stage; }) {
          return v.stage;
        } else {
          return Stage::None;
        }
      },
      e.value());
}

TEST(Sanitize, TheFailingStageIsNamed) {
  struct Case {
    std::string_view what;
    model::Topology input;
    std::uint32_t ops;
    Stage stage;
    std::string_view message;
  };
  const Case k_cases[] = {
      {"atom property clearing", with_bad_computed_list(false), SanitizeOperations::k_all, Stage::None, ""},
      {"bond property clearing", with_bad_computed_list(true), SanitizeOperations::k_all, Stage::None, ""},
      {"bad bond at clean-up", with_bad_bond("CN", 0), SanitizeOperations::k_all, Stage::Cleanup,
       "sanitization failed at Cleanup: Bad bond type"},
      {"bad bond at organometallics", with_bad_bond("CN", 0), 1024, Stage::CleanupOrganometallics,
       "sanitization failed at CleanupOrganometallics: Bad bond type"},
      {"bad bond at valences", with_bad_bond("CN", 0), 0, Stage::Properties,
       "sanitization failed at Properties: property-cache valence assignment failed: Bad bond type"},
      {"hypervalent carbon, strict", topology_of("CC(C)(C)(C)C"), SanitizeOperations::k_all, Stage::Properties,
       "sanitization failed at Properties: property-cache valence assignment failed: Explicit valence for atom "
       "# 1 C, 5, is greater than permitted"},
      {"five-membered ring of aromatic carbons", topology_of("c1cccc1"), SanitizeOperations::k_all, Stage::Kekulize,
       "sanitization failed at Kekulize: could not kekulize molecule; remaining atoms: [0, 1, 2, 3, 4]"},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.what);
    const model::Topology before = c.input.clone();
    auto r = sanitize_topology(c.input, ops_of(c.ops));
    ASSERT_FALSE(r);
    if (c.message.empty()) {
      // Property clearing runs before any stage and names none.
      EXPECT_TRUE(r.error().message().starts_with(c.what.starts_with("atom") ? "atom property operation failed: "
                                                                             : "bond property operation failed: "))
          << r.error().message();
    } else {
      EXPECT_EQ(r.error().message(), c.message);
    }
    EXPECT_EQ(stage_of(r.error()), c.stage);
    EXPECT_NE(r.error().source(), errors::ErrorRef{});
    EXPECT_EQ(c.input, before);
  }
}

TEST(Sanitize, HypervalentCarbonPassesWithoutStrictValences) {
  auto r = sanitize_topology(topology_of("CC(C)(C)(C)C"), SanitizeOperations::all().without(Stage::Properties));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->lenient_valences);
  EXPECT_EQ(r->lenient_valences->explicit_valence[1], 5);
  EXPECT_FALSE(r->checked_valences);
}

TEST(Sanitize, QueryStateMustMirrorTheTopology) {
  const model::Topology t = topology_of("CCO");
  std::vector<model::QueryAtom> atoms(2);
  std::vector<model::QueryBond> bonds;
  auto r = sanitize_topology(t, SanitizeOperations::all(), SanitizeQueryState{atoms, bonds});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "sanitization failed at None: invalid query state: query atom state has 2 rows, "
            "expected 3");
}

TEST(Sanitize, OutcomeFieldsFollowTheRequestedStages) {
  const model::Topology benzene = topology_of("c1ccccc1");
  {
    auto r = sanitize_topology(benzene, SanitizeOperations::none());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(r->aromatic_ring_count);
    EXPECT_FALSE(r->ring_info);
    EXPECT_FALSE(r->checked_valences);
    ASSERT_TRUE(r->lenient_valences);
    EXPECT_EQ(r->lenient_valences->explicit_valence.size(), 6u);
    EXPECT_EQ(r->topology, benzene);
  }
  {
    auto r = sanitize_topology(benzene, SanitizeOperations::all());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->aromatic_ring_count, 1u);
    EXPECT_TRUE(r->ring_info);
    ASSERT_TRUE(r->checked_valences);
    EXPECT_FALSE(r->lenient_valences);
    EXPECT_EQ(r->checked_valences->implicit_hydrogens, std::vector<std::int32_t>(6, 1));
    for (const model::Atom& a : r->topology.atoms()) {
      EXPECT_TRUE(a.properties.is_aromatic);
      EXPECT_EQ(a.properties.hybridization, types::Hybridization::Sp2);
    }
    for (const model::Bond& b : r->topology.bonds()) {
      EXPECT_EQ(b.order, BondOrder::Aromatic);
      EXPECT_TRUE(b.is_conjugated);
    }
  }
  {
    // Aromaticity without the ring stage computes the ring state itself and hands it on.
    auto r = sanitize_topology(topology_of("C1=CC=CC=C1"), ops_of(32));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->aromatic_ring_count, 1u);
    EXPECT_TRUE(r->ring_info);
  }
}

// Without the symmetrised ring search the Kekule step searches the smallest rings itself and hands
// them on, and the later stages take them; so does a molecule of many rings, whose Kekule step is
// decided from the blocks of its graph.
TEST(Sanitize, KekuleRingsAreHandedOnWithoutTheRingStage) {
  std::string many = "c1ccccc1";
  for (int k = 0; k < 16; ++k) many += "C1CCC(CC1)";
  for (const std::string& text : {std::string("c1ccccc1C1CCCCC1"), many}) {
    SCOPED_TRACE(text);
    auto without = sanitize_topology(topology_of(text), SanitizeOperations::all().without(Stage::SymmRings));
    ASSERT_TRUE(without) << without.error().message();
    ASSERT_TRUE(without->ring_info);
    EXPECT_EQ(without->ring_info->find_type(), RingFindType::Sssr);
    auto with = sanitize_topology(topology_of(text), SanitizeOperations::all());
    ASSERT_TRUE(with) << with.error().message();
    ASSERT_TRUE(with->ring_info);
    EXPECT_EQ(with->ring_info->find_type(), RingFindType::SymmetricSssr);
    EXPECT_EQ(without->topology, with->topology);
  }
}

TEST(Sanitize, StagesRunInTheFixedOrder) {
  // Clean-up runs before the strict valence check, so a nitro group written with two double bonds
  // passes; with clean-up left out, the same text fails at the valence check.
  const model::Topology nitro = topology_of("CN(=O)=O");
  auto cleaned = sanitize_topology(nitro, SanitizeOperations::all());
  ASSERT_TRUE(cleaned) << cleaned.error().message();
  EXPECT_EQ(cleaned->topology.atom(AtomId{1}).properties.formal_charge, 1);
  auto strict = sanitize_topology(nitro, SanitizeOperations::all().without(Stage::Cleanup));
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind(), "Properties");
  // Kekule form first, then aromaticity: an aromatic text comes out aromatic with the Kekule stage on.
  auto r = sanitize_topology(topology_of("c1ccccc1"), ops_of(8 | 32));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->topology.bond(BondId{0}).order, BondOrder::Aromatic);
  auto kekule_only = sanitize_topology(topology_of("c1ccccc1"), ops_of(8));
  ASSERT_TRUE(kekule_only);
  EXPECT_FALSE(kekule_only->topology.atom(AtomId{0}).properties.is_aromatic);
}

TEST(Sanitize, ComputedPropertiesAreCleared) {
  model::Topology t = topology_of("CC");
  model::PropertyStore& p = t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props);
  ASSERT_TRUE(p.set_computed(types::PropertyText("_computed"), model::PropertyValue::of_int(1)));
  ASSERT_TRUE(p.insert(types::PropertyText("kept"), model::PropertyValue::of_int(2)));
  // A store of other keys alone (a Mol file atom's parity) comes back as it was.
  ASSERT_TRUE(t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
                  .insert(types::PropertyText("molParity"), model::PropertyValue::of_string(types::PropertyText("3"))));
  const model::PropertyStore parity = t.atom(AtomId{1}).properties.props;
  auto r = sanitize_topology(t, SanitizeOperations::none());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->topology.atom(AtomId{0}).properties.props.get("_computed"), nullptr);
  EXPECT_NE(r->topology.atom(AtomId{0}).properties.props.get("kept"), nullptr);
  EXPECT_EQ(r->topology.atom(AtomId{1}).properties.props, parity);
}

// A topology whose bond 0 holds a Mol file bond type, and a computed key beside it when asked.
model::Topology with_bond_type(std::string_view text, bool computed_too) {
  model::Topology t = topology_of(text);
  EXPECT_TRUE(t.edit_bond_properties(
      BondId{0}, [&](model::PropertyStore& store) -> Result<void, errors::MoleculePropertyError> {
        QM_TRY_VOID(
            store.insert(model::keys::k_mol_file_bond_type, model::PropertyValue::of_string(types::PropertyText("1"))));
        if (computed_too) return store.set_computed(types::PropertyText("_computed"), model::PropertyValue::of_int(1));
        return {};
      }));
  return t;
}

// The clean-up alone gives what the sanitize of that one stage gives: the topology, or the same
// failure (clearing, the clean-up itself, or the valence rows the stage finds after it).
TEST(Sanitize, TheCleanupAloneIsTheCleanupStage) {
  model::Topology many_hydrogens = topology_of("CC");
  many_hydrogens.mutable_atom_field(AtomId{0}, &model::AtomProperties::explicit_hydrogens) = 200;
  struct Case {
    std::string_view what;
    model::Topology input;
  };
  const Case k_cases[] = {
      {"plain", topology_of("CC(=O)Oc1ccccc1C(=O)O")},
      {"charge separation to clean", topology_of("CN(=O)=O")},
      {"bond type only", with_bond_type("CC=O", false)},
      {"bond type and a computed key", with_bond_type("CC=O", true)},
      {"bad computed list on a bond", with_bad_computed_list(true)},
      {"bad computed list on an atom", with_bad_computed_list(false)},
      {"bad bond", with_bad_bond("CN", 0)},
      {"valence out of the row's range", std::move(many_hydrogens)},
      {"empty", model::Topology{}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.what);
    auto stage = sanitize_topology(c.input, SanitizeOperations::none() | Stage::Cleanup);
    auto alone = sanitize_cleanup_only(c.input.clone());
    ASSERT_EQ(alone.has_value(), stage.has_value());
    if (stage) {
      EXPECT_EQ(*alone, stage->topology);
    } else {
      EXPECT_EQ(alone.error().message(), stage.error().message());
      EXPECT_EQ(stage_of(alone.error()), stage_of(stage.error()));
    }
  }
  // A computed key beside the bond type goes, and the type stays, on both roads.
  auto cleared = sanitize_cleanup_only(with_bond_type("CC=O", true));
  ASSERT_TRUE(cleared);
  const model::PropertyStore& bond = cleared->bond(BondId{0}).properties();
  EXPECT_EQ(bond.get("_computed"), nullptr);
  EXPECT_NE(bond.get(model::keys::k_mol_file_bond_type), nullptr);
}

TEST(Sanitize, HybridizationRowsForAtropisomers) {
  const model::Topology t = topology_of("c1ccccc1C");
  auto nested = hybridization_rows_for_atropisomers(t, nullptr);
  ASSERT_TRUE(nested) << nested.error().message();
  ASSERT_EQ(nested->size(), 7u);
  EXPECT_EQ((*nested)[0], types::Hybridization::Sp2);
  EXPECT_EQ((*nested)[6], types::Hybridization::Sp3);
  EXPECT_EQ(t.atom(AtomId{0}).properties.hybridization, types::Hybridization::Unspecified);

  auto done = sanitize_topology(t, SanitizeOperations::all());
  ASSERT_TRUE(done);
  const std::vector<types::Hybridization> wrong(7, types::Hybridization::Sp);
  auto own = hybridization_rows_for_atropisomers(done->topology, &wrong);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, *nested);
  auto empty = hybridization_rows_for_atropisomers(model::Topology{}, nullptr);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Sanitize, AtropisomerCleanupAlone) {
  // Atropisomer stereo on a bond between sp3 carbons is cleared; the hybridisation that decides it
  // comes from a nested run whose topology is not kept.
  model::Topology t = topology_of("CC(C)C(C)C");
  EXPECT_TRUE(t.edit_bond(BondId{2}, [&](model::Bond& row) { row.stereo = types::BondStereo::AtropCw; }));
  auto r = sanitize_topology(t, ops_of(2048));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->topology.bond(BondId{2}).stereo, types::BondStereo::None);
  for (const model::Atom& a : r->topology.atoms())
    EXPECT_EQ(a.properties.hybridization, types::Hybridization::Unspecified);
  EXPECT_FALSE(r->topology.bond(BondId{2}).is_conjugated);
}

TEST(Sanitize, LargeMolecules) {
  std::string chain(30000, 'C');
  std::string phenyls = "c1ccccc1";
  for (int i = 0; i < 5000; ++i) phenyls += "-c1ccccc1";
  for (const std::string& text : {chain, phenyls}) {
    const model::Topology t = topology_of(text);
    auto r = sanitize_topology(t, SanitizeOperations::all());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->topology.atom_count(), t.atom_count());
  }
}

// Sanitizing a sanitized molecule changes nothing, over the start of the ChEMBL set.
TEST(Sanitize, SanitizingTwiceIsSanitizingOnce) {
  auto lines = test_support::read_gzip_lines(test_support::chembl_corpus_path(test_support::source_dir()));
  QM_SKIP_WITHOUT_SHARED_DATA(lines.empty(), "no ChEMBL corpus beside the repository");
  if (lines.size() > 1500) lines.resize(1500);
  std::size_t sanitized = 0;
  for (const std::string& line : lines) {
    auto m = smiles::parse_smiles(line.substr(0, line.find_first_of(" \t\r\n")), smiles::SmilesParseParams{});
    if (!m) continue;
    auto once = sanitize_topology(m->topology, SanitizeOperations::all());
    if (!once) continue;
    ++sanitized;
    auto twice = sanitize_topology(once->topology, SanitizeOperations::all());
    ASSERT_TRUE(twice) << line << ": " << twice.error().message();
    EXPECT_EQ(twice->topology, once->topology) << line;
    EXPECT_EQ(twice->checked_valences, once->checked_valences) << line;
    EXPECT_EQ(twice->aromatic_ring_count, once->aromatic_ring_count) << line;
  }
  EXPECT_GT(sanitized, lines.size() * 9 / 10);
}

// The properties stage's strict rows come out of the hydrogen adjustment's own pass over the atoms.
// They, and any refusal, must be what a strict pass over the adjusted molecule finds: pyrrole
// written with Kekule bonds has its nitrogen's hydrogen made explicit on the way, the pentavalent
// carbons are refused, and so are the corpus lines refused for their valences. The pass takes the
// first pass's values for atoms the stages between leave as they were: aromatic rings read aromatic
// and perceived so again, beside those the stages do change (an [nH] whose hydrogen the Kekule
// form implies, dummies whose rows that form counts again, radicals found on the way).
TEST(Sanitize, PropertiesAfterHydrogenAdjustmentAreThoseOfAStrictPass) {
  std::vector<std::string> texts = {"C1=CC=CN1",
                                    "C1=CC=CN1C(=O)O",
                                    "c1ccccc1N",
                                    "O=C1C=CC(=O)N1",
                                    "C1=CC=CN1.FC(F)(F)(F)F",
                                    "CC(C)(C)(C)(C)C1=CC=CN1",
                                    "c1cc[nH]c1C",
                                    "Cc1cc[n+](C)cc1",
                                    "C[n+]1*ccn*1",
                                    "c1=2c(c1)ccc*2",
                                    "c12cc*2cc1",
                                    "[CH2]c1ccccc1",
                                    "[CH]1=CC=CC=C1",
                                    "c1ccc2[nH]ccc2c1.[Na+].[O-]C"};
  auto lines = test_support::read_gzip_lines(test_support::chembl_corpus_path(test_support::source_dir()));
  if (lines.size() > 1500) lines.resize(1500);
  for (const std::string& line : lines) texts.push_back(line.substr(0, line.find_first_of(" \t\r\n")));
  std::size_t refused = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{});
    if (!parsed) continue;
    auto whole = sanitize_topology(parsed->topology, SanitizeOperations::all());
    auto before = sanitize_topology(parsed->topology, SanitizeOperations::all().without(Stage::Properties));
    if (!whole && stage_of(whole.error()) != Stage::Properties) {
      ASSERT_FALSE(before);
      EXPECT_EQ(before.error().message(), whole.error().message());
      continue;
    }
    ASSERT_TRUE(before) << before.error().message();
    auto strict = assign_valences(ValenceGraph(before->topology), true);
    if (!strict) {
      ++refused;
      ASSERT_FALSE(whole);
      EXPECT_NE(whole.error().message().find(strict.error().message()), std::string::npos) << whole.error().message();
      continue;
    }
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->topology, before->topology);
    EXPECT_EQ(whole->checked_valences, *strict);
  }
  EXPECT_GE(refused, 2u);
}

// The conjugation stage takes the pi-electron counts the aromaticity's donor classes made on the
// topology before its rewrite. Its flags must be those the rule finds on the rewritten molecule
// with the same rows: rings written aromatic or in Kekule form, charged and hydrogen-bearing ring
// atoms, exocyclic multiple bonds, dummies, and the corpus lines.
TEST(Sanitize, ConjugationAfterAromaticityIsThatOfTheRewrittenMolecule) {
  std::vector<std::string> texts = {"c1ccccc1",       "C1=CC=CC=C1C=O",   "c1cc[nH]c1",       "O=c1cc[nH]cc1",
                                    "c1cc[n+](C)cc1", "C1=CC(=O)C=CC1=O", "c1ccc2[nH]ccc2c1", "c1ccoc1C=C",
                                    "C[n+]1*ccn*1",   "c1=2c(c1)ccc*2",   "B1C=CC=C1",        "c1cc[se]c1",
                                    "C=CC=C"};
  auto lines = test_support::read_gzip_lines(test_support::chembl_corpus_path(test_support::source_dir()));
  if (lines.size() > 1500) lines.resize(1500);
  for (const std::string& line : lines) texts.push_back(line.substr(0, line.find_first_of(" \t\r\n")));
  const SanitizeOperations through_conjugation = SanitizeOperations::all()
                                                     .without(Stage::SetHybridization)
                                                     .without(Stage::CleanupAtropisomers)
                                                     .without(Stage::CleanupChirality)
                                                     .without(Stage::AdjustHs)
                                                     .without(Stage::Properties);
  std::size_t conjugated = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{});
    if (!parsed) continue;
    auto out = sanitize_topology(parsed->topology, through_conjugation);
    if (!out) continue;
    ASSERT_TRUE(out->lenient_valences);
    auto again = assign_conjugation(out->topology, *out->lenient_valences);
    ASSERT_TRUE(again) << again.error().message();
    for (const model::Bond& b : out->topology.bonds()) {
      EXPECT_EQ(b.is_conjugated, (*again)[index(b.id)] != 0) << "bond " << index(b.id);
      conjugated += b.is_conjugated ? 1 : 0;
    }
  }
  EXPECT_GT(conjugated, 0u);
}

// A ring state searched on the rows the clean-up alone left stands in for the sanitize's ring
// search only while its clean-ups write nothing: the outcome and what is written to standard error
// are those of the sanitize alone. The nitro group's clean-up runs again on rows it already cleaned;
// the chelate's organometallic clean-up makes its ring bonds dative (no ring is left), so the state
// searched through them must be refused; K5 falls back to approximate rings, which are never kept,
// so its warning is written by the sanitize as before.
TEST(Sanitize, ARingStateOfTheCleanedRowsStandsInWhileTheCleanUpsWriteNothing) {
  struct Case {
    std::string_view smiles;
    bool kept;  // whether SearchedRings::of keeps the state
  };
  const Case cases[] = {
      {"c1ccc2ccccc2c1C=CC", true}, {"C1CCC/C=C/CCCC1", true},
      {"C12C3C4C1C5C2C3C45", true},  // cubane: a face set aside, restored by symmetrisation
      {"C123C45C16C24C356", false},  // K5
      {"C1CCCCC1N(=O)=O", true},    {"C1CN(C)(C)[Pt]N1(C)C", true},
      {"[Na+].[Cl-]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smiles));
    auto m = smiles::parse_smiles(c.smiles, smiles::SmilesParseParams{});
    ASSERT_TRUE(m);
    CleanedRows cleaned;
    auto rows = sanitize_cleanup_only(m->topology.clone(), cleaned);
    ASSERT_TRUE(rows) << rows.error().message();
    ::testing::internal::CaptureStderr();
    auto rings = compute_ring_info(RingGraphView::of(*rows), false);
    std::ignore = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rings);
    const SourceRingInfo found = *rings;
    std::optional<SearchedRings> searched = SearchedRings::of(*std::move(rings), *rows);
    EXPECT_EQ(searched.has_value(), c.kept);
    // A state that is not kept is the caller's still, as it was.
    if (!c.kept) {
      EXPECT_EQ(*rings, found);
    }

    ::testing::internal::CaptureStderr();
    auto alone = sanitize_topology(m->topology, SanitizeOperations::all());
    const std::string alone_err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    auto with =
        sanitize_topology(*std::move(rows), SanitizeOperations::all(), std::nullopt, std::move(searched), cleaned);
    const std::string with_err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(alone) << alone.error().message();
    ASSERT_TRUE(with) << with.error().message();
    EXPECT_EQ(with_err, alone_err);
    EXPECT_EQ(with->topology, alone->topology);
    EXPECT_EQ(with->ring_info, alone->ring_info);
    EXPECT_EQ(with->checked_valences, alone->checked_valences);
    EXPECT_EQ(with->aromatic_ring_count, alone->aromatic_ring_count);
  }
}

// The kept state is the caller's word for the cleaned rows, not checked against them: handed with
// `CleanedRows` it is taken as it is (here a five-ring searched on another graph of six atoms and
// six bonds), and without them the sanitize searches its own rows.
TEST(Sanitize, ARingStateIsTakenOnlyWithTheCleanedRowsItWasSearchedOn) {
  auto hexane = smiles::parse_smiles("C1CCCCC1", smiles::SmilesParseParams{});
  auto other = smiles::parse_smiles("C1CCCC1C", smiles::SmilesParseParams{});
  ASSERT_TRUE(hexane && other);
  const auto kept = [&] {
    auto rings = compute_ring_info(RingGraphView::of(other->topology), false);
    EXPECT_TRUE(rings);
    return SearchedRings::of(*std::move(rings), hexane->topology);
  };
  ASSERT_TRUE(kept());
  const SourceRingInfo five = kept()->rings();
  auto alone = sanitize_topology(hexane->topology, SanitizeOperations::all());
  ASSERT_TRUE(alone) << alone.error().message();
  ASSERT_NE(alone->ring_info, five);

  CleanedRows cleaned;
  auto rows = sanitize_cleanup_only(hexane->topology.clone(), cleaned);
  ASSERT_TRUE(rows) << rows.error().message();
  auto taken = sanitize_topology(rows->clone(), SanitizeOperations::all(), std::nullopt, kept(), cleaned);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(taken->ring_info, five);

  auto searched = sanitize_topology(rows->clone(), SanitizeOperations::all(), std::nullopt, kept());
  ASSERT_TRUE(searched) << searched.error().message();
  EXPECT_EQ(searched->ring_info, alone->ring_info);
}

// The stages keep their rows per thread from one molecule to the next. A molecule sanitized after
// others (larger ones, with other stages asked for) must come out as it does on a thread that has
// sanitized nothing: no count, flag or row of an earlier molecule may reach it. The stage sets
// leave out the aromaticity before the conjugation, the hydrogen adjustment and the properties.
TEST(Sanitize, RowsKeptBetweenMoleculesChangeNothing) {
  const std::vector<std::string_view> texts = {"c1ccc2ccccc2c1",
                                               "c1ccc2c(c1)ccc1ccccc12",
                                               "c1cc[nH]c1",
                                               "C1=CC=CC=C1C=O",
                                               "[CH2]c1ccccc1",
                                               "CN(=O)=O",
                                               "C[N+](=O)[O-]",
                                               "N=N#N",
                                               "CCO",
                                               "[Na+].[O-]C(=O)c1ccccc1",
                                               "c1cc2cc3ccc4cccc5cc(c1)c2c3c45"};
  const std::vector<std::pair<std::string_view, SanitizeOperations>> stage_sets = {
      {"all", SanitizeOperations::all()},
      {"without aromaticity", SanitizeOperations::all().without(Stage::SetAromaticity)},
      {"without the hydrogen adjustment", SanitizeOperations::all().without(Stage::AdjustHs)},
      {"without properties", SanitizeOperations::all().without(Stage::Properties)},
      {"without kekulization", SanitizeOperations::all().without(Stage::Kekulize)},
  };
  const auto text_of = [](const Result<SanitizeOutcome, SanitizeError>& r) {
    if (!r) return "error: " + r.error().message();
    std::string s = "rings " + (r->aromatic_ring_count ? std::to_string(*r->aromatic_ring_count) : "-");
    const auto rows = [&](const std::optional<ValenceRows>& v) {
      if (!v) return std::string(" -");
      std::string t;
      for (std::size_t i = 0; i < v->explicit_valence.size(); ++i)
        t += " " + std::to_string(v->explicit_valence[i]) + "/" + std::to_string(v->implicit_hydrogens[i]);
      return t;
    };
    s += ";" + rows(r->checked_valences) + ";" + rows(r->lenient_valences) + ";";
    for (const model::Atom& a : r->topology.atoms()) {
      const auto& p = a.properties;
      s += " " + std::to_string(static_cast<int>(p.hybridization)) + (p.is_aromatic ? "a" : "") + "h" +
           std::to_string(p.explicit_hydrogens) + "r" + std::to_string(p.radical_electrons);
    }
    s += ";";
    for (const model::Bond& b : r->topology.bonds())
      s += " " + std::to_string(static_cast<int>(b.order)) + (b.is_aromatic ? "a" : "") + (b.is_conjugated ? "c" : "");
    return s;
  };
  std::vector<model::Topology> parsed;
  for (std::string_view text : texts) {
    auto m = smiles::parse_smiles(text, smiles::SmilesParseParams{});
    ASSERT_TRUE(m) << text;
    parsed.push_back(m->topology);
  }
  for (const auto& [name, ops] : stage_sets) {
    for (std::size_t k = 0; k < parsed.size(); ++k) {
      SCOPED_TRACE(std::string(name) + ": " + std::string(texts[k]));
      std::string alone;
      std::thread([&] { alone = text_of(sanitize_topology(parsed[k], ops)); }).join();
      // Every other molecule first, with every stage, so the kept rows are full and of other sizes.
      for (std::size_t j = 0; j < parsed.size(); ++j) {
        if (j != k) std::ignore = sanitize_topology(parsed[j], SanitizeOperations::all());  // fills the rows
      }
      EXPECT_EQ(text_of(sanitize_topology(parsed[k], ops)), alone);
    }
  }
}

}  // namespace
}  // namespace quillmere::core
