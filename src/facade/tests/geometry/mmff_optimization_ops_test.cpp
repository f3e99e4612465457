// The MMFF optimisation operations without parameter texts: untyped molecules (status -1, the mark,
// the blocks given back), the missing-table failure, and the preservation proof on contexts whose
// working blocks a test edits by hand.
#include "quillmere/facade/geometry/mmff_optimization_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "quillmere/facade/geometry/coordinate_input_ops.hpp"
#include "quillmere/facade/molecule/hydrogen_ops.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/forcefields/mmff/params_text.hpp"
#include "quillmere/model/property_keys.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace mmff_optimization_ops_test {
namespace {

using errors::OperationError;

// A flat zigzag: x grows by 1.4 per atom and y is 0.3 for odd atoms. `shift` moves the whole line
// along x, so conformers differ. Atom 3 with shift 0.1 lies at (4.3, 0.3, 0).
CoordinateRows line_rows(std::uint64_t atoms, double shift) {
  CoordinateRows rows;
  for (std::uint64_t a = 0; a < atoms; ++a) rows.push_back({1.4 * double(a) + shift, 0.3 * double(a % 2), 0.0});
  return rows;
}

// `smiles` with hydrogens as atoms and `conformers` 3D conformers (ids 0, 1, ...).
Molecule with_conformers(std::string_view smiles, int conformers) {
  auto m = with_hydrogens_with_params(testing::read_smiles(smiles), core::AddHsParams{});
  EXPECT_TRUE(m) << m.error().message();
  for (int c = 0; c < conformers; ++c) {
    // The rows are counted from the molecule with its hydrogens, since they must match its atoms.
    // Each pass adds to the result of the one before, so the ids come out as 0, 1 and so on.
    m = with_added_3d_conformer_with_params(*m, line_rows(m->topology().atom_count(), 0.1 * c), {});
    EXPECT_TRUE(m) << m.error().message();
  }
  return *std::move(m);
}

// Helium has no MMFF type, so benzene beside it is prepared (Kekule form, MMFF aromaticity) but
// never typed against the tables.
constexpr std::string_view k_untyped = "c1ccccc1.[He]";

// Tests for presence alone, so a mark with the value 0 counts as well.
bool marked(const Molecule& m) { return m.properties().props.get(model::keys::k_mmff_sanitized) != nullptr; }

TEST(MmffOptimizationOps, UntypedMoleculesReportMinusOneAndKeepTheirCoordinates) {
  const Molecule m = with_conformers(k_untyped, 2);
  // The molecule has conformers 0 and 1, so id 7 does not exist. The call still succeeds with
  // status -1: for an untyped molecule the missing id is not reported.
  for (std::optional<std::uint64_t> id : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{7}}) {
    auto one = with_mmff_optimized_with_params(m, MmffOptimizationParams{.conformer_id = id});
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_EQ(one->status_code, -1);
    // The very same block comes back, not an equal copy, as no coordinate was moved.
    EXPECT_EQ(one->molecule.blocks().coordinates.get(), m.blocks().coordinates.get());
    const PropertyValue* mark = one->molecule.properties().props.get(model::keys::k_mmff_sanitized);
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(mark->as_int(), nullptr);
    EXPECT_EQ(*mark->as_int(), 1);
    // Preparation writes the mark into the result and leaves the source without it.
    EXPECT_FALSE(marked(m));
    // Rings recomputed, valence rows dropped.
    const DerivedCache& cache = one->molecule.derived_cache();
    EXPECT_TRUE(cache.validity_bit.contains(k_state_rings));
    EXPECT_TRUE(cache.validity_bit.contains(DerivedState{8}));
    EXPECT_FALSE(cache.validity_bit.contains(k_state_valence));
    EXPECT_TRUE(cache.rings.has_value());
  }

  auto all = with_mmff_optimized_confs_with_params(m, {});
  ASSERT_TRUE(all) << all.error().message();
  // One slot per stored conformer, even though none was optimised; each carries -1 as both energy
  // and status.
  ASSERT_EQ(all->conformer_results.size(), 2u);
  for (const forcefields::ResultSlot& slot : all->conformer_results) {
    EXPECT_EQ(slot.energy, -1.0);
    EXPECT_EQ(slot.status, -1);
  }
  EXPECT_EQ(all->molecule.coordinates(), m.coordinates());
  EXPECT_TRUE(marked(all->molecule));

  // Without conformers the run over all of them succeeds with an empty list.
  auto none = with_mmff_optimized_confs_with_params(with_conformers(k_untyped, 0), {});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->conformer_results.empty());
}

TEST(MmffOptimizationOps, AMarkedReceiverKeepsItsMarkAndSharesItsBlocks) {
  // The first run prepares the molecule and marks it. The second finds nothing left to change, so
  // all three blocks must come back as the same objects.
  auto first = with_mmff_optimized_with_params(with_conformers(k_untyped, 1), {});
  ASSERT_TRUE(first) << first.error().message();
  const Molecule& prepared = first->molecule;
  auto again = with_mmff_optimized_with_params(prepared, {});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->molecule.blocks().topology.get(), prepared.blocks().topology.get());
  EXPECT_EQ(again->molecule.blocks().coordinates.get(), prepared.blocks().coordinates.get());
  EXPECT_EQ(again->molecule.blocks().properties.get(), prepared.blocks().properties.get());

  // A mark of any value stays as it is.
  PropertiesBlock props = prepared.properties();
  // The value is changed to 0 to show that the operation goes by the presence of the mark and does
  // not write its own 1 over it.
  ASSERT_TRUE(props.props.insert(PropertyText(model::keys::k_mmff_sanitized), model::PropertyValue::of_int(0)));
  // Built from the prepared blocks with just the properties exchanged, so the mark's value is the
  // one difference from `prepared`.
  auto zero = Molecule::from_state_blocks(prepared.blocks().topology, prepared.blocks().coordinates,
                                          std::make_shared<const PropertiesBlock>(std::move(props)),
                                          prepared.blocks().derived_cache);
  ASSERT_TRUE(zero) << zero.error().message();
  auto kept = with_mmff_optimized_confs_with_params(*zero, {});
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(*kept->molecule.properties().props.get(model::keys::k_mmff_sanitized)->as_int(), 0);
}

TEST(MmffOptimizationOps, WithoutParameterTextsTypedMoleculesFail) {
  // A build with the parameter texts would type this molecule and optimise it, so the failure
  // below can be seen only where they are absent.
  if (forcefields::builtin_mmff_text(forcefields::MmffText::Properties)) GTEST_SKIP() << "build carries MMFF texts";
  // Ethanol can be typed, unlike the helium mixture, so the run gets as far as needing the tables.
  const Molecule m = with_conformers("CCO", 1);
  auto one = with_mmff_optimized_with_params(m, {});
  ASSERT_FALSE(one);
  EXPECT_NE(one.error().get_if<OperationError::MmffOptimization>(), nullptr);
  // `rfind` with position 0 can match at the start alone, so this is a prefix test and the rest of
  // the message may vary.
  EXPECT_EQ(one.error().message().rfind("MMFF optimization failed: missing MMFF default data", 0), 0u)
      << one.error().message();
  auto all = with_mmff_optimized_confs_with_params(m, MmffConformerOptimizationParams{.num_threads = 0});
  ASSERT_FALSE(all);
  EXPECT_NE(all.error().get_if<OperationError::MmffOptimization>(), nullptr);
  // The source stays unmarked after both failures.
  EXPECT_FALSE(marked(m));
}

// ---- The preservation proof ----------------------------------------------------------------------

// A receiver that already carries the mark, so an untouched properties block passes.
Molecule marked_receiver() {
  // With the parameter texts present the operation itself leaves the mark. Both paths end with a
  // marked molecule, so the proof tests run in either kind of build.
  auto r = with_mmff_optimized_with_params(with_conformers("C=CC", 1), {});
  if (!r) {  // typed: without the texts the run fails, so mark the molecule by hand
    Molecule m = with_conformers("C=CC", 1);
    PropertiesBlock props = m.properties();
    EXPECT_TRUE(props.props.set_computed(PropertyText(model::keys::k_mmff_sanitized), model::PropertyValue::of_int(1)));
    auto out = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates,
                                           std::make_shared<const PropertiesBlock>(std::move(props)),
                                           m.blocks().derived_cache);
    EXPECT_TRUE(out) << out.error().message();
    return *std::move(out);
  }
  return r->molecule;
}

// `edit` plays the part of the operation's body: it changes the working blocks, and `holds` says
// whether the proof should accept the result.
struct ProofCase {
  const char* name;
  std::function<void(Topology&, CoordinateBlock&, DerivedCache&)> edit;
  bool holds;
};

TEST(MmffOptimizationOps, PreservationProof) {
  const Molecule m = marked_receiver();
  // The accepted edits are those the operation makes itself: aromatic flags, explicit hydrogen
  // counts, bond orders and 3D positions. Formal charge, bond stereo, conformer ids and ring
  // families that were not there before must be refused. Each refused case makes a single edit, so
  // the refusal can be tied to it.
  const ProofCase cases[] = {
      {"nothing changed", [](Topology&, CoordinateBlock&, DerivedCache&) {}, true},
      {"aromatic flags and bond orders",
       [](Topology& t, CoordinateBlock&, DerivedCache&) {
         t.mutable_atom_field(AtomId{0}, &model::AtomProperties::is_aromatic) = true;
         t.mutable_atom_field(AtomId{0}, &model::AtomProperties::explicit_hydrogens) = 3;
         t.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Single;
         t.mutable_bond_field(BondId{0}, &model::Bond::is_aromatic) = true;
       },
       true},
      {"3D coordinates", [](Topology&, CoordinateBlock& c, DerivedCache&) { c.conformers_3d[0].coords[0].x += 1.0; },
       true},
      {"formal charge",
       [](Topology& t, CoordinateBlock&, DerivedCache&) {
         t.mutable_atom_field(AtomId{1}, &model::AtomProperties::formal_charge) = 1;
       },
       false},
      {"bond stereo",
       [](Topology& t, CoordinateBlock&, DerivedCache&) {
         EXPECT_TRUE(t.edit_bond(BondId{0}, [&](model::Bond& row) { row.stereo = types::BondStereo::Any; }));
       },
       false},
      {"3D conformer id", [](Topology&, CoordinateBlock& c, DerivedCache&) { c.conformers_3d[0].id = 9; }, false},
      {"ring families appear", [](Topology&, CoordinateBlock&, DerivedCache& d) { d.ring_families = RingState{}; },
       false},
  };
  for (const ProofCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for every case, since a proof marks states as handled and a second one on the
    // same context is refused.
    OpContext ctx(k_spec_with_mmff_optimized_with_params, m);
    // All three blocks are checked out and installed even when the case edits one or none. The
    // proof therefore has to compare contents and cannot take an installed block as a sign of
    // change.
    auto t = ctx.checkout_topology();
    auto co = ctx.checkout_coordinates();
    auto d = ctx.checkout_derived_cache();
    ASSERT_TRUE(t && co && d);
    c.edit(*t, *co, *d);
    ASSERT_TRUE(ctx.install_topology(*std::move(t)));
    ASSERT_TRUE(ctx.install_coordinates(*std::move(co)));
    ASSERT_TRUE(ctx.install_derived_cache(*std::move(d)));
    auto proved = preserve_mmff_optimized_state(ctx);
    EXPECT_EQ(proved.has_value(), c.holds) << (proved ? "" : proved.error().message());
    if (!proved) {
      EXPECT_NE(proved.error().get_if<OperationError::DerivedEffectContract>(), nullptr);
      EXPECT_NE(proved.error().message().find("MMFF graph/property/coordinate-metadata preservation proof failed"),
                std::string::npos);
      // The slot checks below describe a proof that succeeded, so refused cases stop here.
      continue;
    }
    // Equal working copies go back to the receiver's blocks; changed ones stay.
    EXPECT_EQ(ctx.derived_cache_state(), SlotState::NotMaterialised);
    // Two accepted cases leave the topology alone, and in those the slot must be released. The
    // case with aromatic flags and bond orders keeps its edited topology.
    EXPECT_EQ(ctx.topology_state() == SlotState::NotMaterialised,
              std::string_view(c.name) == "nothing changed" || std::string_view(c.name) == "3D coordinates");
    // The reverse for coordinates: among the accepted cases, the one that moves an atom is the one
    // that keeps its working copy.
    EXPECT_EQ(ctx.coordinates_state() == SlotState::NotMaterialised, std::string_view(c.name) != "3D coordinates");
  }
}

TEST(MmffOptimizationOps, ProofPassesANaNTheOperationNeverTouched) {
  const Molecule m = marked_receiver();
  CoordinateBlock block = m.coordinates();
  model::Conformer2D flat{.id = 4, .coords = std::vector<model::Point2D>(m.topology().atom_count())};
  // The NaN is in a 2D conformer, which the optimisation does not move. It has to be seen as
  // unchanged although NaN never equals itself.
  flat.coords[0].x = std::numeric_limits<double>::quiet_NaN();
  block.conformers_2d.push_back(flat);
  // An order taken from the receiver has no marker for the 2D conformer just added, so it is
  // dropped and not left out of step with the block.
  block.source_conformer_order.reset();
  auto with_nan = Molecule::from_state_blocks(m.blocks().topology, std::make_shared<const CoordinateBlock>(block),
                                              m.blocks().properties, m.blocks().derived_cache);
  ASSERT_TRUE(with_nan) << with_nan.error().message();
  OpContext ctx(k_spec_with_mmff_optimized_with_params, *with_nan);
  auto co = ctx.checkout_coordinates();
  ASSERT_TRUE(co);
  // Installing the copy unedited gives the proof a working block to compare; without it there
  // would be no NaN to meet.
  ASSERT_TRUE(ctx.install_coordinates(*std::move(co)));
  auto proved = preserve_mmff_optimized_state(ctx);
  EXPECT_TRUE(proved) << proved.error().message();
  // The release of the slot shows that the block was judged equal to the receiver's, NaN included,
  // and not merely accepted as a permitted change.
  EXPECT_EQ(ctx.coordinates_state(), SlotState::NotMaterialised);
}

TEST(MmffOptimizationOps, ProofNeedsTheMarkAndRefusesARepeatedPreserve) {
  // Nothing is checked out or edited, so the absent mark is the one reason left for the refusal.
  const Molecule unmarked = with_conformers("C=CC", 1);
  OpContext ctx(k_spec_with_mmff_optimized_with_params, unmarked);
  auto proved = preserve_mmff_optimized_state(ctx);
  ASSERT_FALSE(proved);
  EXPECT_NE(proved.error().get_if<OperationError::DerivedEffectContract>(), nullptr);

  // The first proof records the states it preserves in the context. The second call meets those
  // records and fails, so an operation may run this proof once per context.
  OpContext twice(k_spec_with_mmff_optimized_with_params, marked_receiver());
  ASSERT_TRUE(preserve_mmff_optimized_state(twice));
  auto again = preserve_mmff_optimized_state(twice);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("state was already handled"), std::string::npos) << again.error().message();
}

}  // namespace
}  // namespace mmff_optimization_ops_test
}  // namespace quillmere::facade
