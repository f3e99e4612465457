// Embedding whole molecules: seeds, threads, checks of the accepted geometry, deadline, interrupt
// and the driver's refusals.
#include "quillmere/conformer/embed_conformers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>

#include "quillmere/conformer/embed_run.hpp"
#include "quillmere/conformer/graph_bounds.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

using bounds_test::topology_with_hydrogens;

Result<EmbedOutcome, EmbeddingError> embed(const model::Topology& t, std::uint32_t count, EmbedParams& params) {
  return embed_conformers(t, model::CoordinateBlock{}, model::PropertyStore{}, count, params);
}

double point_distance(const model::Point3D& a, const model::Point3D& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(ConformerSeed, FromTheParameters) {
  struct Case {
    std::int32_t seed;
    bool sequential;
    std::uint64_t index;
    std::int32_t expected;
  };
  for (const Case& c : {Case{42, false, 0, 42}, Case{42, false, 1, 84}, Case{42, true, 0, 43}, Case{42, true, 1, 44},
                        Case{-1, false, 5, -1}, Case{0, false, 3, 0}}) {
    auto seed = conformer_seed(c.seed, c.sequential, c.index);
    ASSERT_TRUE(seed);
    EXPECT_EQ(*seed, c.expected) << c.seed << " " << c.index;
  }
  auto folded = conformer_seed(2147483647, false, 1);
  ASSERT_TRUE(folded);
  // (3 * (2^31 - 1)) folded into 31 bits.
  EXPECT_EQ(*folded, 2147483647);
  auto wrapped = conformer_seed(2147483647, true, 0);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "Something went wrong calculating a new seed");
  auto negative = conformer_seed(-2, false, 0);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message(), "random seed must either be positive, zero, or negative one");
}

TEST(EmbedConformers, AcceptedConformersRespectTheBonds) {
  const model::Topology t = topology_with_hydrogens("OC(=O)C1CCC(C=C)CC1");
  const auto bounds = dg_bounds(t).value();
  EmbedParams params = EmbedParams::dg();
  params.random_seed = 42;
  auto outcome = embed(t, 3, params);
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_EQ(outcome->conformers.size(), 3u);
  EXPECT_EQ(outcome->conf_ids, (std::vector<std::int32_t>{0, 1, 2}));
  for (const model::Conformer3D& c : outcome->conformers) {
    EXPECT_TRUE(c.is_3d);
    for (const model::Bond& bond : t.bonds()) {
      const auto a = types::index(bond.begin);
      const auto b = types::index(bond.end);
      const double d = point_distance(c.coords[a], c.coords[b]);
      EXPECT_GE(d, bounds.matrix.lower(a, b) - 0.05) << a << "-" << b;
      EXPECT_LE(d, bounds.matrix.upper(a, b) + 0.05) << a << "-" << b;
    }
  }
}

TEST(EmbedConformers, SeedsThatGiveTheSameStateGiveTheSameConformer) {
  const model::Topology t = topology_with_hydrogens("CC(O)CN");
  std::vector<std::vector<model::Point3D>> seen;
  for (const std::int32_t seed : {0, 1, 2147483647}) {
    EmbedParams params = EmbedParams::dg();
    params.random_seed = seed;
    auto outcome = embed(t, 1, params);
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_EQ(outcome->conformers.size(), 1u);
    seen.push_back(outcome->conformers[0].coords);
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
}

TEST(EmbedConformers, ThreadCountDoesNotChangeTheCoordinates) {
  // A worker keeps its minimiser arrays and scratch copies from one conformer to the next, so one
  // worker doing all six must give what six workers doing one each give, along every minimisation
  // path: the fourth dimension of a stereocentre, the torsion refinement, and random starting boxes.
  struct Case {
    const char* name;
    EmbedParams (*preset)();
    bool random_coords;
  };
  const model::Topology t = topology_with_hydrogens("C[C@H](N)C(=O)O");
  for (const Case& c : {Case{"dg", &EmbedParams::dg, false}, Case{"etkdg_v3", &EmbedParams::etkdg_v3, false},
                        Case{"etkdg_v3 random box", &EmbedParams::etkdg_v3, true}}) {
    // 3 does not divide the six conformers, and 8 leaves two workers without any.
    std::vector<std::vector<model::Conformer3D>> runs;
    for (const std::int32_t threads : {1, 4, 3, 8, 1}) {
      EmbedParams params = c.preset();
      params.random_seed = 1234;
      params.use_random_coords = c.random_coords;
      params.num_threads = threads;
      auto outcome = embed(t, 6, params);
      ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().message();
      ASSERT_EQ(outcome->conformers.size(), 6u) << c.name;
      runs.push_back(outcome->conformers);
    }
    for (std::size_t k = 1; k < runs.size(); ++k) EXPECT_EQ(runs[0], runs[k]) << c.name << ", run " << k;
    EXPECT_NE(runs[0][0].coords, runs[0][1].coords) << c.name;
  }
}

TEST(EmbedConformers, ChiralTagsAndDoubleBondStereoSurvive) {
  // The centre's neighbours in adjacency order: a negative signed volume of neighbours 1 to 3
  // relative to neighbour 0 is counter-clockwise.
  const model::Topology t = topology_with_hydrogens("F[C@](Cl)(Br)C/C=C/C");
  EmbedParams params = EmbedParams::dg();
  params.random_seed = 7;
  auto outcome = embed(t, 4, params);
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_EQ(outcome->conformers.size(), 4u);
  for (const model::Conformer3D& c : outcome->conformers) {
    for (const model::Atom& atom : t.atoms()) {
      if (atom.properties.chiral_tag != types::ChiralTag::TetrahedralCcw &&
          atom.properties.chiral_tag != types::ChiralTag::TetrahedralCw)
        continue;
      const auto nbrs = t.adjacency().neighbors(types::index(atom.id));
      ASSERT_EQ(nbrs.size(), 4u);
      std::array<model::Point3D, 4> p;
      for (std::size_t k = 0; k < 4; ++k) p[k] = c.coords[types::index(nbrs[k].neighbor)];
      const auto sub = [](model::Point3D a, model::Point3D b) {
        return model::Point3D{a.x - b.x, a.y - b.y, a.z - b.z};
      };
      const model::Point3D u = sub(p[1], p[0]), v = sub(p[2], p[0]), w = sub(p[3], p[0]);
      const double volume =
          u.x * (v.y * w.z - v.z * w.y) - u.y * (v.x * w.z - v.z * w.x) + u.z * (v.x * w.y - v.y * w.x);
      EXPECT_EQ(volume < 0.0, atom.properties.chiral_tag == types::ChiralTag::TetrahedralCcw);
    }
    // C5=C6 trans: the torsion 4-5-6-7 is near 180 degrees.
    const double d = point_distance(c.coords[4], c.coords[7]);
    EXPECT_GT(d, 3.3);
  }
}

TEST(EmbedConformers, BridgeheadsOfASmallCagePointOutOfIt) {
  // The lactam's nitrogen is left untagged: the carbon's tag gives it its hand, as the cage turns
  // neither bridgehead in. On its three bridges the carbon (3) has 2, 4 and 8 and the nitrogen (7)
  // has 1, 6 and 8; with both pointing out the two triple products have opposite signs, and
  // without hydrogens some seeds gave the nitrogen the other hand, the carbon meeting its tag only
  // by distortion.
  const auto triple = [](const model::Conformer3D& c, std::uint64_t centre, std::array<std::uint64_t, 3> n) {
    const auto sub = [&](std::uint64_t k) {
      return model::Point3D{c.coords[k].x - c.coords[centre].x, c.coords[k].y - c.coords[centre].y,
                            c.coords[k].z - c.coords[centre].z};
    };
    const model::Point3D u = sub(n[0]), v = sub(n[1]), w = sub(n[2]);
    return u.x * (v.y * w.z - v.z * w.y) - u.y * (v.x * w.z - v.z * w.x) + u.z * (v.x * w.y - v.y * w.x);
  };
  for (const char* smiles : {"O=C1C[C@H]2C=CCN1C2", "O=C1C[C@@H]2C=CCN1C2"}) {
    for (const bool hydrogens : {false, true}) {
      model::Topology t = hydrogens ? topology_with_hydrogens(smiles) : bounds_test::topology_of(smiles);
      auto parts = std::move(t).into_parts();
      ASSERT_EQ(parts.atoms[7].element.atomic_number(), 7);
      parts.atoms[7].properties.chiral_tag = types::ChiralTag::Unspecified;
      t = model::Topology::from_parts(std::move(parts)).value();
      std::optional<bool> carbon_sign;
      for (std::int32_t seed = 1; seed <= 8; ++seed) {
        EmbedParams params = EmbedParams::dg();
        params.random_seed = seed;
        auto outcome = embed(t, 1, params);
        ASSERT_TRUE(outcome) << outcome.error().message();
        ASSERT_EQ(outcome->conformers.size(), 1u) << smiles << " " << hydrogens << " " << seed;
        const model::Conformer3D& c = outcome->conformers[0];
        const double carbon = triple(c, 3, {2, 4, 8});
        const double nitrogen = triple(c, 7, {1, 6, 8});
        EXPECT_LT(carbon * nitrogen, 0.0) << smiles << " hydrogens " << hydrogens << " seed " << seed;
        // The carbon keeps one hand whatever the seed and the hydrogens.
        if (!carbon_sign) carbon_sign = carbon > 0.0;
        EXPECT_EQ(carbon > 0.0, *carbon_sign) << smiles << " hydrogens " << hydrogens << " seed " << seed;
      }
    }
  }
}

// A reader of each frame, setting the tags from its coordinates, gets the molecule's own. The ETKDG
// presets found no conformer of either hand of a centre at the fusion of two rings their flat terms
// held in one plane with it (the amidine bicycle), of a pyramidal sulfur whose ring double bond
// they held flat towards its methyl, or of the [5.5.5.5]fenestrane tetraene (its centre's four
// neighbours held flat, in this spelling and in another); plain distance geometry and the ETKDG
// presets gave the diphosphane frames whose S-P-S angle of 166 degrees reads as square-planar.
TEST(EmbedConformers, FramesReadBackWithTheMoleculesTags) {
  const char* const cases[] = {
      "CN1C=N[C@H]2C=NC(=N)N=C21",       "CN1C=N[C@@H]2C=NC(=N)N=C21",       "CN1C=[S@@](C)c2ccccc21",
      "CN1C=[S@](C)c2ccccc21",           "C1=C2[C@@]34C(=C1)CCC3=CC=C4CC2",  "C1=C2[C@]34C(=C1)CCC3=CC=C4CC2",
      "C1=C2CCC3[C@@]42C(CCC4=C1)=CC=3", "c1ccc2c(c1)S[P@]1Sc3ccccc3[P@]21", "c1ccc2c(c1)S[P@@]1Sc3ccccc3[P@@]21",
  };
  for (const char* smiles : cases) {
    for (const bool hydrogens : {false, true}) {
      const model::Topology t = hydrogens ? topology_with_hydrogens(smiles) : bounds_test::topology_of(smiles);
      const auto rows = core::assign_valences_checked(t).value();
      for (EmbedParams preset : {EmbedParams::dg(), EmbedParams::etkdg_v3()}) {
        for (std::int32_t seed = 1; seed <= 5; ++seed) {
          SCOPED_TRACE(std::string(smiles) + (hydrogens ? " with hydrogens" : "") +
                       (preset.use_basic_knowledge ? " ETKDG" : " DG") + " seed " + std::to_string(seed));
          EmbedParams params = preset;
          params.random_seed = seed;
          auto outcome = embed(t, 1, params);
          ASSERT_TRUE(outcome) << outcome.error().message();
          ASSERT_EQ(outcome->conformers.size(), 1u);
          auto read = core::assign_chiral_tags_from_structure(t, outcome->conformers, rows, -1, true);
          ASSERT_TRUE(read) << read.error().message();
          for (const model::Atom& atom : t.atoms()) {
            if (atom.properties.chiral_tag == types::ChiralTag::Unspecified) continue;
            EXPECT_EQ(read->topology.atom(atom.id).properties.chiral_tag, atom.properties.chiral_tag)
                << "atom " << types::index(atom.id);
          }
        }
      }
    }
  }
}

TEST(EmbedConformers, TorsionPreferencesTurnTheEster) {
  // Methyl acetate: O=C-O-C is held cis by the ester row; plain distance geometry leaves it free.
  const model::Topology t = topology_with_hydrogens("CC(=O)OC");
  const auto dihedral = [](const model::Conformer3D& c) {
    const auto& p = c.coords;
    const auto sub = [](model::Point3D a, model::Point3D b) { return model::Point3D{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto cross = [](model::Point3D a, model::Point3D b) {
      return model::Point3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const model::Point3D n1 = cross(sub(p[2], p[1]), sub(p[3], p[1]));
    const model::Point3D n2 = cross(sub(p[1], p[3]), sub(p[4], p[3]));
    const double c0 = (n1.x * n2.x + n1.y * n2.y + n1.z * n2.z) /
                      std::sqrt((n1.x * n1.x + n1.y * n1.y + n1.z * n1.z) * (n2.x * n2.x + n2.y * n2.y + n2.z * n2.z));
    return std::acos(std::clamp(c0, -1.0, 1.0)) * 180.0 / M_PI;
  };
  for (EmbedParams params : {EmbedParams::etkdg_v2(), EmbedParams::etkdg_v3()}) {
    params.random_seed = 17;
    auto outcome = embed(t, 5, params);
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_EQ(outcome->conformers.size(), 5u);
    for (const model::Conformer3D& c : outcome->conformers) EXPECT_LT(dihedral(c), 20.0);
  }
}

TEST(EmbedConformers, FailureCountsAndWriteBack) {
  const model::Topology t = topology_with_hydrogens("C1CC2CCC1C2");
  EmbedParams params = EmbedParams::dg();
  params.random_seed = 3;
  params.track_failures = true;
  params.failures = {9, 9};
  auto outcome = embed(t, 2, params);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(params.failures.size(), k_embed_failure_kinds);
  EXPECT_EQ(params.max_iterations, 10 * t.atom_count());
}

TEST(EmbedConformers, Refusals) {
  EmbedParams params = EmbedParams::dg();
  auto empty = embed(model::Topology{}, 0, params);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "molecule has no atoms");

  const model::Topology t = topology_with_hydrogens("CCO");
  for (const std::uint32_t version : {0u, 3u}) {
    params = EmbedParams::dg();
    params.et_version = version;
    auto refused = embed(t, 1, params);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Only version 1 and 2 of the experimental torsion-angle preferences (ETversion) supported");
  }
  params = EmbedParams::dg();
  params.num_threads = 0;
  auto threads = embed(t, 1, params);
  ASSERT_FALSE(threads);
  EXPECT_TRUE(std::holds_alternative<EmbeddingError::ThreadCount>(threads.error().value()));

  params = EmbedParams::dg();
  params.coord_map = CoordMap{{static_cast<std::int32_t>(t.atom_count()), {0, 0, 0}}};
  auto out_of_range = embed(t, 1, params);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message(), "constrained atom index out of range");

  // The version-1 torsion table is not shipped: the presets that need it fail by saying so.
  for (EmbedParams preset : {EmbedParams::etkdg(), EmbedParams::etdg()}) {
    auto unshipped = embed(t, 1, preset);
    ASSERT_FALSE(unshipped);
    EXPECT_TRUE(std::holds_alternative<EmbeddingError::GenerationFailed>(unshipped.error().value()));
    EXPECT_NE(unshipped.error().message().find("is not shipped"), std::string::npos) << unshipped.error().message();
  }

  params = EmbedParams::dg();
  auto none = embed(t, 0, params);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->conformers.empty());
}

TEST(EmbedConformers, WarningsOfHydrogensAndFragments) {
  const model::Topology implicit = bounds_test::topology_of("CCO");
  EmbedParams params = EmbedParams::dg();
  params.random_seed = 5;
  auto outcome = embed(implicit, 1, params);
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_FALSE(outcome->warnings.empty());
  EXPECT_EQ(embed_warning_text(outcome->warnings[0]), "Molecule does not have explicit Hs. Consider calling AddHs()");

  const model::Topology salt = topology_with_hydrogens("CC(=O)[O-].[NH4+]");
  params = EmbedParams::dg();
  params.random_seed = 5;
  params.coord_map = CoordMap{{0, {0, 0, 0}}};
  outcome = embed(salt, 2, params);
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_EQ(outcome->conformers.size(), 2u);
  ASSERT_EQ(outcome->warnings.size(), 1u);
  EXPECT_EQ(outcome->warnings[0].kind, EmbedWarning::Kind::CoordMapWithFragments);
  // The two ions do not sit on top of each other.
  const model::Conformer3D& c = outcome->conformers[0];
  const std::size_t nitrogen = 4;
  for (std::size_t a = 0; a < 4; ++a) EXPECT_GT(point_distance(c.coords[a], c.coords[nitrogen]), 2.0) << a;
}

TEST(EmbedConformers, TimeoutOnALargeMolecule) {
  // 452 atoms: one conformer takes longer than the second allowed.
  const model::Topology t = topology_with_hydrogens(std::string(150, 'C'));
  EmbedParams params = EmbedParams::dg();
  params.random_seed = 3;
  params.timeout = 1;
  params.track_failures = true;
  const auto start = std::chrono::steady_clock::now();
  auto outcome = embed(t, 5, params);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(outcome->conformers.empty());
  // The deadline is told by the -1 id and the Timeout counter; it is no interrupt and raises no
  // warning line.
  EXPECT_EQ(outcome->conf_ids, (std::vector<std::int32_t>{-1}));
  EXPECT_GE(params.failures[static_cast<std::size_t>(EmbedFailureKind::Timeout)], 1u);
  EXPECT_TRUE(outcome->warnings.empty());
}

TEST(EmbedConformers, DeadlineAndInterrupt) {
  const model::Topology t = topology_with_hydrogens("CCCCCC");
  EmbedParams params = EmbedParams::dg();
  params.random_seed = 11;
  params.timeout = 1;
  params.track_failures = true;
  params.attempt_callback = [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); };
  const auto start = std::chrono::steady_clock::now();
  auto late = embed(t, 3, params);
  ASSERT_TRUE(late) << late.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(late->conformers.empty());
  EXPECT_EQ(late->conf_ids, (std::vector<std::int32_t>{-1}));
  EXPECT_GE(params.failures[static_cast<std::size_t>(EmbedFailureKind::Timeout)], 1u);

  params = EmbedParams::dg();
  params.random_seed = 11;
  params.attempt_callback = [](std::uint32_t) { raise_embedding_interrupt(); };
  auto interrupted = embed(t, 3, params);
  ASSERT_TRUE(interrupted) << interrupted.error().message();
  EXPECT_TRUE(interrupted->conformers.empty());
  ASSERT_FALSE(interrupted->warnings.empty());
  EXPECT_EQ(embed_warning_text(interrupted->warnings.back()), "Interrupted, cancelling conformer generation");

  // The flag stays raised after the run; the next run lowers it and embeds.
  EXPECT_TRUE(embedding_interrupted());
  params = EmbedParams::dg();
  params.random_seed = 11;
  auto next = embed(t, 1, params);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(next->conformers.size(), 1u);
  EXPECT_FALSE(embedding_interrupted());
}

volatile std::sig_atomic_t g_host_heard = 0;
extern "C" void host_handler(int) { g_host_heard = g_host_heard + 1; }

// A Ctrl-C during the attempts cancels the call, which returns no conformers and the warning, and
// reaches the host's own handler once the call has put it back; an interrupt raised without the
// signal is not sent on.
TEST(EmbedConformers, CtrlCReachesTheHostsHandlerAfterTheCall) {
  const model::Topology t = topology_with_hydrogens("CCCCCC");
  auto* const previous = std::signal(SIGINT, host_handler);
  ASSERT_NE(previous, SIG_ERR);
  g_host_heard = 0;
  EmbedParams params = EmbedParams::dg();
  params.random_seed = 11;
  params.attempt_callback = [](std::uint32_t) {
    EXPECT_EQ(g_host_heard, 0);
    std::raise(SIGINT);
  };
  auto interrupted = embed(t, 3, params);
  ASSERT_TRUE(interrupted) << interrupted.error().message();
  EXPECT_TRUE(interrupted->conformers.empty());
  ASSERT_FALSE(interrupted->warnings.empty());
  EXPECT_EQ(embed_warning_text(interrupted->warnings.back()), "Interrupted, cancelling conformer generation");
  EXPECT_EQ(g_host_heard, 1);
  EXPECT_EQ(std::signal(SIGINT, host_handler), host_handler);

  params.attempt_callback = [](std::uint32_t) { raise_embedding_interrupt(); };
  ASSERT_TRUE(embed(t, 1, params));
  EXPECT_EQ(g_host_heard, 1);
  std::signal(SIGINT, previous);
  // That run left the flag raised, as a run does; lower it so the tests after this one in the same
  // process prepare bounds outside a run as a fresh process would.
  {
    const EmbeddingInterruptScope lower;
  }
  EXPECT_FALSE(embedding_interrupted());
}

}  // namespace
}  // namespace quillmere::conformer
