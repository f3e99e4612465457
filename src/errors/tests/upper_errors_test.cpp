// Messages, debug forms and causes of the errors raised above core: stereo perception and wedging,
// attachment expansion of file records, query-graph validation, force-field term arguments and the
// distance bounds of conformer runs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "quillmere/errors/conformer.gen.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/test_support/golden.hpp"

namespace quillmere::errors {
namespace {

using types::AtomId;
using types::BondId;

using test_support::expect_golden;
using Golden = test_support::GoldenError;

// Shared by the tests below as the innermost error. It has no payload, so it always contributes
// the text "adjacency does not match topology" and the debug form AdjacencyMismatch, and whatever
// surrounds these in a row comes from the wrappers.
const TopologyError k_topology = TopologyError::AdjacencyMismatch{};

TEST(StereoErrors, OrderAndTagging) {
  // Not a row of its own: it is checked through the stereo-order error that wraps it. The actual
  // number of ligands is 5 and the maximum 4.
  const TetrahedralStereoError ligands = TetrahedralStereoError::TooManyLigands{5, 4};
  const TetrahedralStereoError duplicate = TetrahedralStereoError::DuplicateBondLigand{2, BondId{7}};
  const TetrahedralStereoError tag = TetrahedralStereoError::UnsupportedTetrahedralTag{types::ChiralTag::SquarePlanar};
  const TetrahedralStereoError topology = TetrahedralStereoError::InvalidTopology{k_topology};
  // Ids and values may be negative here, and both texts keep the sign.
  const StereoError missing = StereoError::ConformerNotFound{-1};
  const StereoError value = StereoError::InvalidValenceValue{"explicit_valence", AtomId{3}, -2};
  const StereoError order = StereoError::StereoOrder{ligands};
  // Three levels: the stereo error, the valence error and the shared topology error. The valence
  // error prints its payload under a field name, InvalidTopology { source: ... }, whereas the
  // tetrahedral error's variant of the same name prints it as InvalidTopology(...).
  const StereoError hydrogens = StereoError::HydrogenCount{ValenceError::InvalidTopology{k_topology}};
  expect_golden({
      {ErrorRef::of(duplicate), "bond 7 is duplicated at tetrahedral ligand position 2",
       "DuplicateBondLigand { position: 2, bond: BondId(7) }"},
      {ErrorRef::of(tag), "chiral tag SquarePlanar is not a supported explicit tetrahedral CW/CCW tag",
       "UnsupportedTetrahedralTag { tag: SquarePlanar }"},
      {ErrorRef::of(topology), "invalid topology: adjacency does not match topology",
       "InvalidTopology(AdjacencyMismatch)"},
      {ErrorRef::of(missing), "cannot find conformer with id -1", "ConformerNotFound { requested: -1 }"},
      {ErrorRef::of(value), "valence field explicit_valence has invalid value -2 for atom 3",
       R"(InvalidValenceValue { field: "explicit_valence", atom: AtomId(3), value: -2 })"},
      {ErrorRef::of(order), "stereo-order input is invalid: tetrahedral order has 5 ligands; maximum is 4",
       "StereoOrder(TooManyLigands { actual: 5, maximum: 4 })"},
      {ErrorRef::of(hydrogens), "source hydrogen getter failed: invalid topology: adjacency does not match topology",
       "HydrogenCount(InvalidTopology { source: AdjacencyMismatch })"},
  });
  // A variant that wraps an error reports it as its cause.
  ASSERT_TRUE(topology.source().is<TopologyError>());
  // Tested for its cause alone; neither text of this variant is checked here.
  const TetrahedralStereoError mapping =
      TetrahedralStereoError::InvalidMapping{RowMappingError::Length{"bond", "new-to-old", 1, 2}};
  ASSERT_TRUE(mapping.source().is<RowMappingError>());
  // Stops after one step, because too many ligands is a failure that wraps nothing.
  ASSERT_TRUE(order.source().is<TetrahedralStereoError>());
  EXPECT_FALSE(order.source().source());
  ASSERT_TRUE(hydrogens.source().is<ValenceError>());
  // The cause gives its own message without the prefix that the outer error put in front.
  EXPECT_EQ(hydrogens.source().message(), "invalid topology: adjacency does not match topology");
}

TEST(StereoErrors, AtropisomersDoubleBondsAndPotentialStereo) {
  const AtropisomerError carriers = AtropisomerError::CarrierCount{AtomId{4}, 3};
  const AtropisomerError stereo = AtropisomerError::InvalidAtropisomerStereo{BondId{2}, types::BondStereo::Cis};
  // The bond is a named field beside the inner error, so the message can say which bond failed
  // before it gives the reason.
  const AtropisomerError update = AtropisomerError::BondUpdate{BondId{5}, BondPropertyError::EmptyPropertyKey{}};
  // The inner error names its atoms as center and neighbor in the debug form, and as "from atom 1
  // to atom 2" in the message.
  const AtropisomerError normalization =
      AtropisomerError::Normalization{StereoError::ZeroLengthVector{AtomId{1}, AtomId{2}}};
  // 4294967295 is the largest unsigned 32-bit value and cannot be held by a signed int of that
  // width. Atom and bond are optional, and the message prints them in debug form: the one given as
  // Some(AtomId(3)), the other as None.
  const DoubleBondStereoError overflow =
      DoubleBondStereoError::UnsignedPropertyOverflow{AtomId{3}, std::nullopt, "_CIPRank", 4294967295u};
  const DoubleBondStereoError order = DoubleBondStereoError::NotDoubleBond{BondId{2}, types::BondOrder::Single};
  const DoubleBondStereoError direction = DoubleBondStereoError::InvalidDirection{types::BondDirection::BeginWedge};
  // The reverse of the case above: the bond is given and the atom is not. The inner read error is
  // held in a Box, which leaves no trace in the debug form.
  const DoubleBondStereoError read = DoubleBondStereoError::NumericPropertyRead{
      std::nullopt, BondId{1}, "_CIPRank",
      Box<SignedPropertyReadError>(SignedPropertyReadError::InvalidKind{types::PropertyValueKind::Double})};
  // After the reason come the row, the value and the limit, so {1, 9, 8} means that row 1 holds 9
  // against a limit of 8.
  const PotentialStereoError ring = PotentialStereoError::InvalidRingInfo{"ring atom index", 1, 9, 8};
  const PotentialStereoError converge = PotentialStereoError::RefinementDidNotConverge{100};
  const PotentialStereoError nested =
      PotentialStereoError::DoubleStereo{DoubleBondStereoError::RingInfoNotInitialized{}};
  expect_golden({
      {ErrorRef::of(carriers), "source carrier count precondition failed at atom 4: 3",
       "CarrierCount { atom: AtomId(4), count: 3 }"},
      {ErrorRef::of(stereo), "bond 2 has invalid atropisomer stereo Cis",
       "InvalidAtropisomerStereo { bond: BondId(2), stereo: Cis }"},
      {ErrorRef::of(update), "failed to clear atropisomer stereo from bond 5: bond property key cannot be empty",
       "BondUpdate { bond: BondId(5), source: EmptyPropertyKey }"},
      {ErrorRef::of(normalization),
       "source Point3D normalization failed: cannot normalize zero-length vector from atom 1 to atom 2",
       "Normalization(ZeroLengthVector { center: AtomId(1), neighbor: AtomId(2) })"},
      {ErrorRef::of(overflow),
       "property _CIPRank unsigned value 4294967295 causes positive_overflow converting UInt to signed int at atom "
       "Some(AtomId(3)) bond None",
       R"(UnsignedPropertyOverflow { atom: Some(AtomId(3)), bond: None, property: "_CIPRank", value: 4294967295 })"},
      {ErrorRef::of(order), "bond 2 has order Single, expected Double",
       "NotDoubleBond { bond: BondId(2), order: Single }"},
      {ErrorRef::of(direction), "bond direction BeginWedge is not slash/backslash stereo",
       "InvalidDirection { direction: BeginWedge }"},
      {ErrorRef::of(read),
       "property _CIPRank numeric read failed at atom None bond Some(BondId(1)): bad_any_cast reading Double as signed "
       "int",
       R"(NumericPropertyRead { atom: None, bond: Some(BondId(1)), property: "_CIPRank", source: InvalidKind { kind: Double } })"},
      {ErrorRef::of(ring), "invalid ring information: ring atom index at row 1 (value 9, limit 8)",
       R"(InvalidRingInfo { reason: "ring atom index", row: 1, value: 9, limit: 8 })"},
      {ErrorRef::of(converge), "potential-stereo refinement did not converge after 100 iterations",
       "RefinementDidNotConverge { iterations: 100 }"},
      {ErrorRef::of(nested), "double-bond stereo calculation failed: ring information is not initialized",
       "DoubleStereo(RingInfoNotInitialized)"},
  });
  // The update error reports its inner error, while the normalization error below does not, though
  // both belong to the same type and both print the inner message.
  EXPECT_TRUE(update.source().is<BondPropertyError>());
  EXPECT_FALSE(normalization.source());  // the stereo error is only shown
  // The cause is the object inside the box, not the box, hence the comparison with get().
  EXPECT_EQ(read.source().address(), read.get_if<DoubleBondStereoError::NumericPropertyRead>()->source.get());
  EXPECT_TRUE(nested.source().is<DoubleBondStereoError>());
  EXPECT_FALSE(ring.source());
  // The type information reached through the reference also carries the name of the Python class
  // for this error.
  EXPECT_EQ(ErrorRef::of(ring).type()->python_class, "PotentialStereoError");
}

TEST(StereoErrors, PerceptionPassesEveryStageThrough) {
  // Here the outer type adds nothing to the message: the text is the valence error's own, which in
  // turn includes that of the topology error. Only the debug form shows the outer variant.
  const StereoPerceptionError valence = StereoPerceptionError::Valence{ValenceError::InvalidTopology{k_topology}};
  const StereoPerceptionError property = StereoPerceptionError::AtomProperty{AtomPropertyError::EmptyKey{}};
  const StereoPerceptionError double_bond =
      StereoPerceptionError::DoubleBond{DoubleBondStereoError::RingInfoNotInitialized{}};
  expect_golden({
      {ErrorRef::of(valence), "invalid topology: adjacency does not match topology",
       "Valence(InvalidTopology { source: AdjacencyMismatch })"},
      {ErrorRef::of(property), "atom property key cannot be empty", "AtomProperty(EmptyKey)"},
      {ErrorRef::of(double_bond), "ring information is not initialized", "DoubleBond(RingInfoNotInitialized)"},
  });
  // The cause is the wrapped error's own cause: the topology error inside the valence error.
  const ValenceError& held = valence.get_if<StereoPerceptionError::Valence>()->inner;
  // Compares addresses across two levels. The perception error is skipped over the valence error
  // it holds, so the cause is the topology error stored inside that one.
  EXPECT_EQ(valence.source().address(), &held.get_if<ValenceError::InvalidTopology>()->source);
  // These two hold errors without a cause of their own, so there is nothing to hand on and the
  // result is empty.
  EXPECT_FALSE(property.source());
  EXPECT_FALSE(double_bond.source());
}

// Each variant reports the error it carries as its cause, even where the message is the inner one.
TEST(StereoErrors, SmartsTraversalPreparation) {
  const StereoTraversalError valence = StereoTraversalError::Valence{ValenceError::InvalidTopology{k_topology}};
  // Made separately so that the test keeps a pointer to the inner error and can compare addresses
  // with it later.
  const auto shared = std::make_shared<const StereoPerceptionError>(
      StereoPerceptionError::DoubleBond{DoubleBondStereoError::RingInfoNotInitialized{}});
  const StereoTraversalError stereo = StereoTraversalError::Stereo{shared};
  // The writer error's message is shown without a prefix, unlike the valence and stereo variants,
  // which name the preparation step. The token is a character and prints in single quotes.
  const StereoTraversalError traversal =
      StereoTraversalError::Traversal{SmilesWriteError::Unsupported{.token = '!', .offset = 1}};
  expect_golden({
      {ErrorRef::of(valence),
       "SMARTS traversal valence preparation: invalid topology: adjacency does not match topology",
       "Valence(InvalidTopology { source: AdjacencyMismatch })"},
      {ErrorRef::of(stereo), "SMARTS traversal stereo preparation: ring information is not initialized",
       "Stereo(DoubleBond(RingInfoNotInitialized))"},
      {ErrorRef::of(traversal), "unsupported SMILES token '!' at byte 1",
       "Traversal(Unsupported { token: '!', offset: 1 })"},
  });
  EXPECT_EQ(valence.source().address(), &valence.get_if<StereoTraversalError::Valence>()->inner);
  // The cause is the error that the shared pointer points to, the same object the test made above.
  EXPECT_EQ(stereo.source().address(), shared.get());
  // An unchanged message does not mean a skipped level here: the writer error itself is the cause,
  // whereas the perception error in the test above would pass on the cause of what it holds.
  EXPECT_EQ(traversal.source().address(), &traversal.get_if<StereoTraversalError::Traversal>()->inner);
  const StereoTraversalError copy = stereo;  // copies share the one inner error
  // Equal pointers show that copying did not duplicate the inner error. This differs from a
  // TopologyError copy, which has its own texts.
  EXPECT_EQ(copy.get_if<StereoTraversalError::Stereo>()->inner.get(), shared.get());
}

TEST(StereoErrors, Wedging) {
  const StereoRankError tag = StereoRankError::UnsupportedCenterTag{AtomId{2}, types::ChiralTag::SquarePlanar};
  // A property of the wrong kind and, on the next line, one with unusable text are separate
  // failures. The first names the kind it found, the second shows the value.
  const StereoRankError kind = StereoRankError::InvalidStereoRankType{AtomId{2}, "P", types::PropertyValueKind::Double};
  // The value prints as bytes in the message as well, so "x1" appears as [120, 49].
  const StereoRankError rank = StereoRankError::InvalidStereoRank{AtomId{2}, "P", types::PropertyText("x1")};
  const StereoRankError single = StereoRankError::NonSingleBond{BondId{3}};
  // Bond first, then the center atom. The message uses bare numbers and the debug form tells the
  // two id types apart.
  const StereoRankError incident = StereoRankError::CenterNotIncident{BondId{3}, AtomId{7}};
  // This and the next error have the same message but different debug forms, because Geometry
  // holds a stereo error that holds the topology error, while Topology holds it directly.
  const StereoRankError topology = StereoRankError::Topology{k_topology};
  const StereoRankError geometry = StereoRankError::Geometry{StereoError::InvalidTopology{k_topology}};
  expect_golden({
      {ErrorRef::of(tag), "wedge center 2 has unsupported chiral tag SquarePlanar",
       "UnsupportedCenterTag { center: AtomId(2), tag: SquarePlanar }"},
      {ErrorRef::of(kind), "atom 2 property P has Double value, expected an integer stereo rank",
       R"(InvalidStereoRankType { atom: AtomId(2), property: "P", kind: Double })"},
      {ErrorRef::of(rank), "atom 2 property P is not an integer stereo rank: PropertyText([120, 49])",
       R"(InvalidStereoRank { atom: AtomId(2), property: "P", value: PropertyText([120, 49]) })"},
      {ErrorRef::of(single), "bond 3 is not single and cannot be wedged", "NonSingleBond { bond: BondId(3) }"},
      {ErrorRef::of(incident), "bond 3 is not incident to wedge center 7",
       "CenterNotIncident { bond: BondId(3), center: AtomId(7) }"},
      {ErrorRef::of(topology), "invalid topology: adjacency does not match topology", "Topology(AdjacencyMismatch)"},
      {ErrorRef::of(geometry), "invalid topology: adjacency does not match topology",
       "Geometry(InvalidTopology(AdjacencyMismatch))"},
  });
  // Topology reports its own payload. Together with the line after it this shows two routes to the
  // same type of cause: one step here, two steps there with the stereo error left out.
  EXPECT_TRUE(topology.source().is<TopologyError>());
  // Geometry passes the stereo error's own cause through: the topology error it holds.
  EXPECT_TRUE(geometry.source().is<TopologyError>());
}

// The writer's required-property failure names its atom in the atom's debug form and reports the
// lookup error as its cause; the four variants of the CX writer carry the failure as their cause.
TEST(SmilesWriterErrors, AtomFormsPrefixesAndCauses) {
  // Three errors deep in the debug form, since the lookup error holds a missing-property error,
  // which holds the key. The message prints the key bytes for "ab" as [97, 98].
  const SmilesWriteError required = SmilesWriteError::WriterRequiredProperty{
      AtomId{2}, PropertyLookupError::Missing{MissingPropertyError{types::PropertyText("ab")}}};
  const SmilesWriteError listed = SmilesWriteError::CxAtomPropertyAtomOutOfRange{AtomId{5}, 2};
  // Both numbers are plain counts: index 7 against 3 entries. Nothing is wrapped, and so the error
  // has no cause, as checked at the end.
  const SmilesWriteError order = SmilesWriteError::CxLinkOrderOutOfRange{7, 3};
  // The perception error passes its inner message on unchanged, so a single prefix from the writer
  // stands before the ring information text.
  const SmilesWriteError stereo = SmilesWriteError::WriterLegacyStereo{errors::Box<StereoPerceptionError>(
      StereoPerceptionError::DoubleBond{DoubleBondStereoError::RingInfoNotInitialized{}})};
  // Checked for its cause and the start of its message only, so it has no row in the table.
  const SmilesWriteError inversion = SmilesWriteError::WriterStereoBond{
      errors::Box<BondPropertyError>(BondPropertyError{BondPropertyError::EmptyPropertyKey{}})};
  expect_golden({
      {ErrorRef::of(required),
       "CX required property read failed at atom AtomId(2): missing property key bytes [97, 98]",
       "WriterRequiredProperty { atom: AtomId(2), source: Missing(MissingPropertyError { key: PropertyText([97, 98]) "
       "}) }"},
      {ErrorRef::of(listed), "CX atom-property source atom 5 is outside 2 atoms",
       "CxAtomPropertyAtomOutOfRange { atom: AtomId(5), atom_count: 2 }"},
      {ErrorRef::of(order), "CX link-node order index 7 is outside 3 entries",
       "CxLinkOrderOutOfRange { index: 7, count: 3 }"},
      {ErrorRef::of(stereo), "source stereo perception failed: ring information is not initialized",
       "WriterLegacyStereo(DoubleBond(RingInfoNotInitialized))"},
  });
  EXPECT_TRUE(required.source().is<PropertyLookupError>());
  // The cause is the boxed perception error itself, even though its text comes from the
  // double-bond error inside it.
  EXPECT_TRUE(stereo.source().is<StereoPerceptionError>());
  EXPECT_TRUE(inversion.source().is<BondPropertyError>());
  // Compares the prefix alone. The text after it belongs to the bond property error and is covered
  // where that error is tested.
  EXPECT_TRUE(inversion.message().starts_with("SMILES writer stereo-group inversion failed: "));
  EXPECT_FALSE(order.source());
}

TEST(UpperErrors, AttachmentGraphAndTermRecords) {
  // The actual length comes first and the expected one second.
  const MolPostStageError count = MolPostStageError::ValueCount{3, 4};
  // The numbers are the addition, 0, and the conformer, 1, with the dimension between them as
  // text. The message places the dimension directly before the conformer number.
  const MolPostStageError placement =
      MolPostStageError::Placement{HydrogenError::CoordinatePlacement{0, "2D", 1, "no room"}};
  // A struct with a single unnamed value prints like a variant with a positional payload, in round
  // brackets.
  const InvalidGraph graph{"bond 4 has no atoms"};
  // This type has no sentence of its own: its message is its debug form, so both columns of its
  // row are the same text.
  const IndexOutOfRange index{ArgumentPosition::Second, 12, 10};
  expect_golden({
      {ErrorRef::of(count), "attachment value rows have length 3, expected 4", "ValueCount { actual: 3, expected: 4 }"},
      {ErrorRef::of(placement),
       "attachment coordinate placement failed: cannot place hydrogen addition 0 in 2D conformer 1: no room",
       R"(Placement(CoordinatePlacement { addition: 0, dimension: "2D", conformer: 1, reason: "no room" }))"},
      {ErrorRef::of(graph), "query graph is invalid: bond 4 has no atoms", R"(InvalidGraph("bond 4 has no atoms"))"},
      {ErrorRef::of(index), "IndexOutOfRange { argument: Second, index: 12, upper_bound: 10 }",
       "IndexOutOfRange { argument: Second, index: 12, upper_bound: 10 }"},
  });
  // Only the placement error wraps another error; the two structs below hold plain values and have
  // no cause.
  EXPECT_TRUE(placement.source().is<HydrogenError>());
  EXPECT_FALSE(graph.source());
  EXPECT_FALSE(index.source());
}

TEST(ForceFieldErrors, MessagesAreDebugFormsAndStagesNameTheirCause) {
  // The argument is an enumerator that says which index was wrong. It prints by name, followed by
  // the index 7 and the bound 5.
  const ForceFieldTermError bond = ForceFieldTermError::BondIndexOutOfRange{BondArgument::Second, 7, 5};
  const ForceFieldTermError angle = ForceFieldTermError::AngleOutOfRange{AngleBound::Maximum};
  const ForceFieldTermError pair = ForceFieldTermError::IndexOutOfRange{PairArgument::J, 3, 3};
  const ForceFieldTermError torsion = ForceFieldTermError::TorsionIndexOutOfRange{TorsionArgument::Fourth, 9, 4};
  // The index is signed, and the negative value must print as -3 and not wrap to a large number.
  const ForceFieldTermError address = ForceFieldTermError::TorsionAddressOutsideDefinedSource{-3, 10};
  const ForceFieldTermError count = ForceFieldTermError::PositionCountMismatch{3, 6};
  const OptimizationStage stage = OptimizationStage::Minimize{ForceFieldTermError::OptimizerBadTolerance{}};
  // Holds the input index 2 and the conformer id 5 beside the stage, which itself holds the term
  // error. The two numbers differ so that an exchange would show in the text.
  const SerialOptimizationError conformer = SerialOptimizationError::Optimization{
      2, 5, OptimizationStage::FinalEnergy{ForceFieldTermError::NotInitialized{}}};
  // Here the conformer id is part of the inner struct and the outer variant adds the input index.
  // The inner numbers are conformer 2, 9 atoms and 8 coordinates.
  const SerialOptimizationError shape =
      SerialOptimizationError::CoordinateCount{0, SerialCoordinateCountError{2, 9, 8}};
  const SerialOptimizationError slots = SerialOptimizationError::ResultCapacity{SerialResultCapacityError{3, 2}};
  const MoleculeFragmentsFailure duplicate = MoleculeFragmentsFailure::DuplicateAtom{4, 0, 1};
  // Every message here is the value's debug form.
  struct SameText {
    // A reference and not a copy, so the errors above have to stay alive until the loop is done.
    // It also lets one table hold errors of different types.
    ErrorRef error;
    std::string_view text;
  };
  const SameText cases[] = {
      {ErrorRef::of(bond), "BondIndexOutOfRange { argument: Second, index: 7, upper_bound: 5 }"},
      {ErrorRef::of(angle), "AngleOutOfRange { bound: Maximum }"},
      {ErrorRef::of(pair), "IndexOutOfRange { argument: J, index: 3, upper_bound: 3 }"},
      {ErrorRef::of(torsion), "TorsionIndexOutOfRange { argument: Fourth, index: 9, upper_bound: 4 }"},
      {ErrorRef::of(address), "TorsionAddressOutsideDefinedSource { index: -3, buffer_len: 10 }"},
      {ErrorRef::of(count), "PositionCountMismatch { num_points: 3, position_count: 6 }"},
      {ErrorRef::of(stage), "Minimize(OptimizerBadTolerance)"},
      {ErrorRef::of(conformer),
       "Optimization { input_index: 2, conformer_id: 5, source: FinalEnergy(NotInitialized) }"},
      {ErrorRef::of(shape),
       "CoordinateCount { input_index: 0, source: SerialCoordinateCountError { conformer_id: 2, atoms: 9, "
       "coordinates: 8 } }"},
      {ErrorRef::of(slots), "ResultCapacity(SerialResultCapacityError { conformers: 3, result_slots: 2 })"},
      {ErrorRef::of(duplicate), "DuplicateAtom { atom_index: 4, first_component: 0, second_component: 1 }"},
  };
  for (const SameText& c : cases) {
    // Adds the expected text to a failure report, which otherwise would not tell which row of the
    // table it came from.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.debug(), c.text);
  }
  // The term error names no cause; each stage and conformer failure names the error it holds.
  EXPECT_FALSE(bond.source());
  // Asserted first because the next line reads the message of this cause.
  ASSERT_TRUE(stage.source().is<ForceFieldTermError>());
  EXPECT_EQ(stage.source().message(), "OptimizerBadTolerance");
  ASSERT_TRUE(conformer.source().is<OptimizationStage>());
  // Two steps down: from the conformer failure to its stage, and from the stage to the term error.
  // No level is left out, unlike in the perception errors above.
  EXPECT_TRUE(conformer.source().source().is<ForceFieldTermError>());
  EXPECT_TRUE(shape.source().is<SerialCoordinateCountError>());
  EXPECT_TRUE(slots.source().is<SerialResultCapacityError>());
  EXPECT_FALSE(duplicate.source());
}

// The optimisation errors of the molecule operations print their own names around the failure; the
// MMFF one holds the force-field library's error of the same name.
TEST(ForceFieldErrors, OptimizationErrorsPrintTheirNamesAroundTheFailure) {
  // Puts the failure into a box and wraps it in one step, so the cases below differ in their
  // failure alone.
  const auto uff = [](UffOptimizationFailure f) { return UffOptimizationError{Box<UffOptimizationFailure>(f)}; };
  // The selector is optional: without a value it prints as None, with 2 as Some(2), and the
  // message uses these same forms.
  const UffOptimizationError none = uff(UffOptimizationFailure::MissingConformer{std::nullopt});
  const UffOptimizationError two = uff(UffOptimizationFailure::MissingConformer{2});
  // Needs one layer more than the UFF helper: the failure is moved into a run error, and the run
  // error goes into the box.
  const auto mmff = [](MmffOptimizationFailure f) {
    return MmffOptimizationError{Box<MmffRunError>(MmffRunError{std::move(f)})};
  };
  // The debug form shows the name MmffOptimizationError twice, once for the operation error and
  // once for the run error inside it, whose C++ type is MmffRunError. The message is just that of
  // the stage.
  const MmffOptimizationError final_energy =
      mmff(MmffOptimizationFailure::Stage{OptimizationStage::FinalEnergy{ForceFieldTermError::NotInitialized{}}});
  // The bare failure, without the run error or the operation error around it, so neither name
  // appears in its debug form.
  const MmffOptimizationFailure threads =
      MmffOptimizationFailure::Threads{ThreadCountNegationError::UndefinedSignedNegation{}};
  expect_golden({
      {ErrorRef::of(none), "no stored 3D conformer for selector None", "UffOptimizationError(MissingConformer(None))"},
      {ErrorRef::of(two), "no stored 3D conformer for selector Some(2)",
       "UffOptimizationError(MissingConformer(Some(2)))"},
      {ErrorRef::of(final_energy), "FinalEnergy(NotInitialized)",
       "MmffOptimizationError(MmffOptimizationError(Stage(FinalEnergy(NotInitialized))))"},
      {ErrorRef::of(threads), "UndefinedSignedNegation", "Threads(UndefinedSignedNegation)"},
  });
  // The failure's cause is the run error's cause; the operation error names the run error.
  EXPECT_FALSE(none.source());
  // The operation error reports the run error it holds in the box, which the next line then
  // follows further.
  ASSERT_TRUE(final_energy.source().is<MmffRunError>());
  // From the run error the chain goes straight to the term error. The stage that holds it is
  // visible in the debug form but is not a step of its own.
  EXPECT_TRUE(final_energy.source().source().is<ForceFieldTermError>());
}

// A UFF rest length fails on its parameters, on a bond order or on bond-order arithmetic, whose
// message is its debug form; a conformer run fails in the embedding or in its bounds preparation,
// and the run error reports either inner error itself as its cause.
TEST(ConformerErrors, RestLengthCausesAndBoundsPreparation) {
  // The rest-length error in the middle shows in the debug form under the field name cause, but
  // the message is the text of the arithmetic error alone.
  const UffBoundsError math{UffRestLengthError::BondMath{BondMathError::InvalidBondOrder{2.5}}};
  const TopologyBoundsError detail = TopologyBoundsError::Detail{"no bounds for an empty molecule"};
  // Two levels that add no words: the message is the detail text as given, and the debug form
  // records both variants.
  const ConformerBoundsError bounds = ConformerBoundsError::Bounds{detail};
  const ConformerBoundsError topology = ConformerBoundsError::Topology{k_topology};
  // The inner error is shared and constant. In the debug form, Bounds appears twice because the
  // generation error and the bounds error each have a variant of that name.
  const ConformerRunError run{
      std::make_shared<const ConformerGenerationError>(ConformerGenerationError::Bounds{bounds})};
  // The other way for a run to fail, with an embedding error in place of a bounds error. It is
  // checked below by cause and message.
  const ConformerRunError embedding{std::make_shared<const ConformerGenerationError>(
      ConformerGenerationError::Generation{EmbeddingError::Input{"no conformer could be embedded"}})};
  expect_golden({
      {ErrorRef::of(math), "InvalidBondOrder { bond_order: 2.5 }",
       "UffBoundsError { cause: BondMath(InvalidBondOrder { bond_order: 2.5 }) }"},
      {ErrorRef::of(bounds), "no bounds for an empty molecule", R"(Bounds(Detail("no bounds for an empty molecule")))"},
      {ErrorRef::of(topology), "adjacency does not match topology", "Topology(AdjacencyMismatch)"},
      {ErrorRef::of(run), "no bounds for an empty molecule",
       R"(ConformerRunError(Bounds(Bounds(Detail("no bounds for an empty molecule")))))"},
  });
  // The cause is the arithmetic error, not the rest-length error that holds it, and the chain ends
  // there.
  ASSERT_TRUE(math.source().is<BondMathError>());
  EXPECT_FALSE(math.source().source());
  EXPECT_FALSE(bounds.source());  // a text of its own: no cause to pass on
  // The generation error is passed over: the cause is the bounds error that it holds. The
  // embedding run on the next line behaves the same way.
  ASSERT_TRUE(run.source().is<ConformerBoundsError>());
  ASSERT_TRUE(embedding.source().is<EmbeddingError>());
  EXPECT_EQ(embedding.message(), "no conformer could be embedded");
}

}  // namespace
}  // namespace quillmere::errors
