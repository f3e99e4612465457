// UFF conformer optimisation: one conformer moved and lowered, all conformers alike on one thread
// and on worker lanes, and the run errors with their messages.
#include "quillmere/forcefields/uff/optimize.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "quillmere/forcefields/uff/builder.hpp"
#include "support/uff_molecules.hpp"

namespace quillmere::forcefields {
namespace {

using test_support::SanitizedMolecule;
using uff_test::seeded_coordinates;
using uff_test::with_hydrogens;

// Regroups the flat x, y, z list into points. The same seed gives the same coordinates, so
// separate runs can start from equal conformers and be compared exactly.
model::Conformer3D seeded_conformer(std::uint64_t id, std::uint64_t atoms, std::uint64_t seed) {
  const std::vector<double> flat = seeded_coordinates(atoms, seed);
  model::Conformer3D c{.id = id, .coords = {}, .is_3d = true, .props = {}};
  for (std::uint64_t a = 0; a < atoms; ++a) c.coords.push_back({flat[3 * a], flat[3 * a + 1], flat[3 * a + 2]});
  return c;
}

// The conformers keep the order of the ids given, and each seed is 100 plus the id, so a
// conformer's start depends on its id and not on its place in the list.
std::vector<model::Conformer3D> seeded_conformers(const SanitizedMolecule& m,
                                                  std::initializer_list<std::uint64_t> ids) {
  std::vector<model::Conformer3D> out;
  for (std::uint64_t id : ids) out.push_back(seeded_conformer(id, m.topology.atom_count(), 100 + id));
  return out;
}

// Works out the energy from a newly built field at the conformer's stored coordinates, apart from
// the optimiser, so a reported energy can be checked against the positions written back. It uses
// EXPECT because the ASSERT macros cannot be used in a function that returns a value.
double uff_energy_of(const SanitizedMolecule& m, const model::Conformer3D& c) {
  std::vector<double> flat;
  for (const auto& p : c.coords) flat.insert(flat.end(), {p.x, p.y, p.z});
  std::vector<UffDiagnostic> notes;
  auto field = build_uff_force_field(m.topology, UffConformer{c.id, flat}, &m.valence, m.rings, m.valence, notes, {});
  EXPECT_TRUE(field);
  EXPECT_TRUE(field->initialize());
  return field->energy().value();
}

// The conformer is chosen by its id: id 4 sits at position 1. Status 0 means the run converged
// within its limit, and 1 means the limit ended it first.
TEST(UffOptimize, OneConformerLowersTheEnergyAndMovesOnlyItself) {
  const auto m = with_hydrogens("CC(=O)Nc1ccccc1");
  auto conformers = seeded_conformers(m, {0, 4});
  const auto before = conformers;
  const double start = uff_energy_of(m, conformers[1]);

  auto outcome = optimize_uff_conformer(m.topology, conformers, m.valence, m.rings,
                                        UffOptimizationSettings{.conformer_id = 4, .max_iterations = 5000});
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->status, 0);
  EXPECT_LT(outcome->energy, start);
  // The reported energy must belong to the final coordinates stored in the conformer, not to an
  // earlier step.
  EXPECT_NEAR(outcome->energy, uff_energy_of(m, conformers[1]), 1e-9);
  EXPECT_EQ(conformers[0], before[0]);
  EXPECT_NE(conformers[1].coords, before[1].coords);

  // No iteration allowed: the limit is reported, nothing moves, the energy is the start's.
  conformers = before;
  outcome = optimize_uff_conformer(m.topology, conformers, m.valence, m.rings,
                                   UffOptimizationSettings{.conformer_id = 4, .max_iterations = 0});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, 1);
  EXPECT_EQ(outcome->energy, start);
  EXPECT_EQ(conformers, before);
}

// The lane count may change who does the work but not the result. The comparisons are exact, with
// no tolerance, and 4 and 8 threads also cover having more threads than the three conformers.
TEST(UffOptimize, AllConformersAgreeOnEveryLaneCount) {
  const auto m = with_hydrogens("OC(=O)C1CCCN1");
  const auto input = seeded_conformers(m, {3, 1, 8});
  std::vector<std::vector<UffConformerResult>> results;
  std::vector<std::vector<model::Conformer3D>> moved;
  for (std::int32_t threads : {1, 2, 4, 8}) {
    auto conformers = input;
    auto r = optimize_uff_conformers(m.topology, conformers, m.valence, m.rings,
                                     UffConformerOptimizationSettings{.num_threads = threads, .max_iterations = 300});
    ASSERT_TRUE(r) << threads << ": " << r.error().message();
    ASSERT_EQ(r->size(), 3u);
    // The ids 3, 1, 8 are out of numeric order on purpose of the check: results follow the input
    // order, whichever conformer finishes first.
    EXPECT_EQ((*r)[0].conformer_id, 3u);
    EXPECT_EQ((*r)[1].conformer_id, 1u);
    EXPECT_EQ((*r)[2].conformer_id, 8u);
    results.push_back(*r);
    moved.push_back(conformers);
  }
  for (std::size_t k = 1; k < results.size(); ++k) {
    EXPECT_EQ(results[k], results[0]) << k;
    EXPECT_EQ(moved[k], moved[0]) << k;
  }
  // Each conformer ends where a one-conformer run takes it.
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A fresh copy of the input is used for each run, because optimisation writes into the
    // conformers. The limit of 300 is the same as above, so a run that stops at the limit must
    // also stop at the same point.
    auto single = input;
    auto r = optimize_uff_conformer(m.topology, single, m.valence, m.rings,
                                    UffOptimizationSettings{.conformer_id = input[i].id, .max_iterations = 300});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->energy, results[0][i].energy);
    EXPECT_EQ(r->status, results[0][i].status);
    EXPECT_EQ(single[i], moved[0][i]);
  }
}

// The thread count decides which wrapper an error gets. On one thread it carries a run layer,
// Construction or Optimization; on several, a missing conformer gets the dispatch phrase and a
// short one appears bare.
TEST(UffOptimize, RunErrorMessages) {
  const auto m = with_hydrogens("CCO");
  ASSERT_EQ(m.topology.atom_count(), 9u);
  const auto conformers = seeded_conformers(m, {0, 1, 7});
  auto short_conformers = conformers;
  // Removes one point from the third conformer, so the message names input index 2, id 7 and 8
  // coordinates for 9 atoms.
  short_conformers[2].coords.pop_back();
  const std::string not_found = "Construction(Builder(SelectedThreeDimensionalConformerNotFound { conformer_id: 0 }))";
  const std::string short_count =
      "CoordinateCount { input_index: 2, source: SerialCoordinateCountError { conformer_id: 7, atoms: 9, coordinates: "
      "8 } }";
  struct Case {
    const char* name;
    std::vector<model::Conformer3D> conformers;
    std::int32_t threads;
    std::string message;
  };
  // A count of zero or below asks for the hardware count, which is reported as unavailable here.
  // The smallest 32-bit value fails earlier, at the negation: -2147483648 has no positive
  // counterpart, as the largest value is 2147483647.
  const Case cases[] = {
      {"automatic count", conformers, 0,
       "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count"},
      {"negative count", conformers, -1,
       "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count"},
      {"smallest count", conformers, std::numeric_limits<std::int32_t>::min(),
       "UFF conformer thread-count resolution failed: UndefinedSignedNegation"},
      {"no conformer, serial", {}, 1, "Construction(" + not_found + ")"},
      {"no conformer, threaded", {}, 4, "UFF force-field construction failed: " + not_found},
      {"short conformer, serial", short_conformers, 1, "Optimization(" + short_count + ")"},
      {"short conformer, threaded", short_conformers, 2, short_count},
  };
  for (const Case& c : cases) {
    auto copy = c.conformers;
    auto r = optimize_uff_conformers(m.topology, copy, m.valence, m.rings,
                                     UffConformerOptimizationSettings{.num_threads = c.threads});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
  }
}

// An empty molecule builds into a field without error, so the failure comes one step later, when
// the field is initialised. The outermost error repeats the message of its cause, and each further
// step down the chain removes one wrapper.
TEST(UffOptimize, FieldWithoutPointsFailsAtInitialisation) {
  const model::Topology empty;
  const core::ValenceRows none;
  std::vector<model::Conformer3D> conformers{model::Conformer3D{.id = 0, .coords = {}, .is_3d = true, .props = {}}};
  const auto rings = core::SourceRingInfo::new_empty(core::RingFindType::Unknown, 0, 0);
  auto r = optimize_uff_conformer(empty, conformers, none, rings, UffOptimizationSettings{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Optimization(Initialize(NoPoints))");
  // The cause chain names each layer down to the kernel error.
  const errors::ErrorRef run = r.error().source();
  EXPECT_EQ(run.message(), "Optimization(Initialize(NoPoints))");
  EXPECT_EQ(run.source().message(), "Initialize(NoPoints)");
  EXPECT_EQ(run.source().source().message(), "NoPoints");
}

// Three conformers need three result slots. With two, the call is refused with an error; with
// enough slots but zero lanes, it succeeds and does no work. Both calls use the same conformers,
// so the last check shows that neither moved anything.
TEST(UffOptimize, LanesRefuseTooFewSlotsAndRunNothingWithoutLanes) {
  const auto m = with_hydrogens("CC");
  auto conformers = seeded_conformers(m, {0, 1, 2});
  const auto before = conformers;
  std::vector<ResultSlot> two(2);
  // The kernel has three dimensions and no terms, which is enough because neither call reaches an
  // optimisation.
  ForceFieldKernel field(3, {});
  auto r = run_optimization_lanes(copy_field_terms(field), conformers, two, 8, 10, true, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "ResultCapacity(SerialResultCapacityError { conformers: 3, result_slots: 2 })");
  std::vector<ResultSlot> three(3);
  EXPECT_TRUE(run_optimization_lanes(copy_field_terms(field), conformers, three, 8, 10, true, 0));
  EXPECT_EQ(conformers, before);
}

}  // namespace
}  // namespace quillmere::forcefields
