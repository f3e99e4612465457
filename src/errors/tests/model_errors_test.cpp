// Messages, debug forms and causes of the molecule model's errors.
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/test_support/golden.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace quillmere::errors {
namespace {

using types::AtomId;
using types::BondId;
using types::SubstanceGroupId;

using test_support::expect_golden;
using Golden = test_support::GoldenError;

// The rows pair a reference to an error with its expected message and its expected debug form. The
// errors are named locals because a reference points at the error itself, so the error has to live
// at least as long as the row that uses it.
TEST(ModelErrors, TemplateAttachmentOrder) {
  const TemplateAttachmentOrderError empty = TemplateAttachmentOrderError::Empty{};
  // The values go in as first position, repeated position and target, but the message names the
  // repeated entry first: {0, 1, AtomId{3}} reads "entry 1 repeats target 3 from entry 0". The
  // message prints the bare id, while the debug form wraps it as AtomId(3).
  const TemplateAttachmentOrderError target = TemplateAttachmentOrderError::DuplicateTarget{0, 1, AtomId{3}};
  // A label is text, so the debug form puts it in quotes while the message prints it bare.
  const TemplateAttachmentOrderError label = TemplateAttachmentOrderError::DuplicateLabel{"x", 0, 2};
  // The last number is a length, so with 5 the highest valid atom is 4 and atom 9 lies outside.
  const TemplateAttachmentOrderError mapping = TemplateAttachmentOrderError::MappingTargetOutOfRange{1, AtomId{9}, 5};
  expect_golden({
      {ErrorRef::of(empty), "template attachment order must contain at least one entry", "Empty"},
      {ErrorRef::of(target), "template attachment entry 1 repeats target 3 from entry 0",
       "DuplicateTarget { first_position: 0, duplicate_position: 1, target: AtomId(3) }"},
      {ErrorRef::of(label), "template attachment entry 2 repeats label x from entry 0",
       R"(DuplicateLabel { label: "x", first_position: 0, duplicate_position: 2 })"},
      {ErrorRef::of(mapping), "template attachment entry 1 references atom 9, outside a mapping of length 5",
       "MappingTargetOutOfRange { position: 1, target: AtomId(9), mapping_len: 5 }"},
  });
}

TEST(ModelErrors, Topology) {
  // This one wraps a second error. The message puts its own prefix and a colon before the inner
  // message, and the debug form nests the inner variant under the field name source.
  const TopologyError nested = TopologyError::TemplateAttachmentOrder{
      AtomId{2}, TemplateAttachmentOrderError::TargetOutOfRange{0, AtomId{9}, 4}};
  // Substance group ids appear in the message in their debug form, SubstanceGroupId(0), whereas
  // the atom and bond ids in the rows around it appear as bare numbers.
  const TopologyError parent = TopologyError::SubstanceGroupParentOutOfRange{SubstanceGroupId{0}, SubstanceGroupId{4}};
  const TopologyError stereo = TopologyError::StereoAtomsRequired{BondId{1}, types::BondStereo::Cis};
  // The endpoint is passed as text, "end", and goes into the message as it stands. With 3 atoms
  // the valid ids are 0 to 2, so atom 5 is out of range.
  const TopologyError endpoint = TopologyError::BondEndpointOutOfRange{BondId{0}, "end", AtomId{5}, 3};
  // The variant stores two values, yet the message has three numbers: the position serves both as
  // the place and as the expected id, so {3, AtomId{4}} gives "position 3 has id 4, expected 3".
  const TopologyError id = TopologyError::AtomIdMismatch{3, AtomId{4}};
  expect_golden({
      {ErrorRef::of(nested),
       "atom 2 has invalid template attachment order: template attachment entry 0 references atom 9, out of range "
       "for 4 atoms",
       "TemplateAttachmentOrder { atom: AtomId(2), source: TargetOutOfRange { position: 0, target: AtomId(9), "
       "atom_count: 4 } }"},
      {ErrorRef::of(parent), "substance group SubstanceGroupId(0) has parent SubstanceGroupId(4) out of range",
       "SubstanceGroupParentOutOfRange { sgroup: SubstanceGroupId(0), parent: SubstanceGroupId(4) }"},
      {ErrorRef::of(stereo), "bond 1 stereo Cis requires stereo atom references",
       "StereoAtomsRequired { bond: BondId(1), stereo: Cis }"},
      {ErrorRef::of(endpoint), "invalid bond endpoint in bond 0: end atom 5 is out of range for 3 atoms",
       R"(BondEndpointOutOfRange { bond: BondId(0), endpoint: "end", atom: AtomId(5), atom_count: 3 })"},
      {ErrorRef::of(id), "atom at position 3 has id 4, expected 3", "AtomIdMismatch { position: 3, id: AtomId(4) }"},
  });

  // Only TemplateAttachmentOrder reports a cause, and the chain ends at the attachment error.
  ErrorRef cause = nested.source();
  // An assertion that ends the test on failure, because the lines below read the cause as this
  // type.
  ASSERT_TRUE(cause.is<TemplateAttachmentOrderError>());
  // Compares addresses, not contents: the cause must be the very error held inside nested. A cause
  // is therefore valid only while the error it came from is alive.
  EXPECT_EQ(cause.as<TemplateAttachmentOrderError>(), &nested.get_if<TopologyError::TemplateAttachmentOrder>()->source);
  EXPECT_FALSE(cause.source());
  // A variant that holds nothing but ids has no cause, and the empty reference converts to false.
  EXPECT_FALSE(TopologyError(TopologyError::SelfLoopBond{BondId{0}, AtomId{0}}).source());
  // The kind is the name of the outer variant alone, without its payload and without the inner
  // error's variant.
  EXPECT_EQ(nested.kind(), "TemplateAttachmentOrder");
}

TEST(ModelErrors, PropertyKinds) {
  // The expected kind comes first and the actual one second, while the message states them the
  // other way round: {String, Int} reads "has kind Int, expected String". Swapping the two
  // arguments would still compile, since both have the same type.
  const PropertyValueError kinds{types::PropertyValueKind::String, types::PropertyValueKind::Int};
  const BondPropertyError computed = BondPropertyError::ComputedListKind{kinds};
  expect_golden({
      {ErrorRef::of(kinds), "property value has kind Int, expected String",
       "PropertyValueError { expected: String, actual: Int }"},
      {ErrorRef::of(computed),
       "computed property list has the wrong value kind: property value has kind Int, expected String",
       "ComputedListKind(PropertyValueError { expected: String, actual: Int })"},
  });
  // The alternate layout puts the payload and its fields on lines of their own, indents by four
  // spaces per level and ends the entries inside brackets with a comma, the last one included. The
  // outermost closing bracket has no comma.
  EXPECT_EQ(debug_string(computed, {DebugLayout::Alternate, DebugRadix::Decimal}),
            "ComputedListKind(\n"
            "    PropertyValueError {\n"
            "        expected: String,\n"
            "        actual: Int,\n"
            "    },\n"
            ")");
  EXPECT_FALSE(computed.source());  // the kinds error is printed, not reported as a cause
  // This type is a plain struct without variants, so its kind is the type's own name.
  EXPECT_EQ(kinds.kind(), "PropertyValueError");
}

TEST(ModelErrors, EditsAdjacencyAndMappings) {
  const TopologyError topo = TopologyError::SelfLoopBond{BondId{1}, AtomId{1}};
  const TopologyEditError cycle = TopologyEditError::SourceGroupParentCycle{SubstanceGroupId{3}};
  const TopologyEditError source = TopologyEditError::InvalidSource{topo};
  // The token prints as its bytes even in the message, so "x" shows as PropertyText([120]). The
  // closing words of the message stand for the parse kind, which the debug form prints as
  // OutOfRange.
  const TopologyEditError endpoints =
      TopologyEditError::BondEndPointsParse{BondId{2}, 1, types::PropertyText("x"), EndpointParseKind::OutOfRange};
  // The fields run from atoms to bonds, but the message starts with the bonds: {3, 7, 2, 5} reads
  // "bonds 2 and 5 repeat edge 3-7".
  const AdjacencyError edge = AdjacencyError::DuplicateEdge{AtomId{3}, AtomId{7}, BondId{2}, BondId{5}};
  // Entity and direction are free texts that open the message. The numbers are the row, the value
  // found there and the row count of the target, so row 2 holding 9 fails against 5 rows.
  const RowMappingError mapping = RowMappingError::OutOfRange{"atom", "old-to-new", 2, 9, 5};
  expect_golden({
      {ErrorRef::of(cycle), "source SubstanceGroup SubstanceGroupId(3) has a cyclic raw PARENT hierarchy",
       "SourceGroupParentCycle { group: SubstanceGroupId(3) }"},
      {ErrorRef::of(source), "invalid source topology: bond 1 is a self-loop on atom 1",
       "InvalidSource(SelfLoopBond { bond: BondId(1), atom: AtomId(1) })"},
      {ErrorRef::of(endpoints),
       "ENDPTS token 1 PropertyText([120]) on bond 2 failed: decimal value is outside the binary64 range",
       "BondEndPointsParse { bond: BondId(2), token_index: 1, token: PropertyText([120]), kind: OutOfRange }"},
      {ErrorRef::of(edge), "bonds 2 and 5 repeat edge 3-7",
       "DuplicateEdge { begin: AtomId(3), end: AtomId(7), first_bond: BondId(2), second_bond: BondId(5) }"},
      {ErrorRef::of(mapping), "atom old-to-new mapping row 2 refers to 9, outside 5 rows",
       R"(OutOfRange { entity: "atom", direction: "old-to-new", row: 2, mapped: 9, target_count: 5 })"},
  });
  EXPECT_FALSE(source.source());  // the source topology is printed, not reported

  // TopologyEditError -> TemplateAttachmentOrderError -> nothing.
  const TopologyEditError remap =
      TopologyEditError::TemplateAttachmentRemap{AtomId{0}, TemplateAttachmentOrderError::TargetRemoved{1, AtomId{6}}};
  // The two messages are joined with a colon, and atom 0 is the carrier while atom 6 is the
  // referenced atom that was lost.
  EXPECT_EQ(remap.message(),
            "atom 0 template attachment remap failed: template attachment entry 1 loses referenced atom 6");
  // Whether a wrapped error counts as a cause is decided per variant, not per type: this variant
  // reports its payload, while InvalidSource of the same type does not.
  ASSERT_TRUE(remap.source().is<TemplateAttachmentOrderError>());
  EXPECT_FALSE(remap.source().source());
}

TEST(ModelErrors, QueryValidationAndIdentity) {
  const ModelValidationError endpoint = ModelValidationError::InvalidBondEndpoint{3};
  // Two levels in one text: the graph error supplies the prefix, the coordinate error the rest.
  // The debug form has no field name here because the payload is positional.
  const ModelValidationError coords =
      ModelValidationError::CoordinateValidation{CoordinatesError::Missing3DConformer{4}};
  // The position comes first, then the id found and the id expected. The message prints the ids in
  // debug form, AtomId(7), although the next variant prints its atom as a bare 5.
  const EntityIdentityError id = EntityIdentityError::AtomId{4, AtomId{7}, AtomId{4}};
  const EntityIdentityError non_element = EntityIdentityError::NonElementAtomIdentity{1, AtomId{5}, 200};
  // Endpoints are passed as pairs, the actual ones before the expected ones, and print as tuples
  // in both texts. The pairs differ in their second atom, 2 against 1, so a swap of the two pairs
  // would change the output.
  const EntityIdentityError ends =
      EntityIdentityError::BondEndpoints{0, {AtomId{0}, AtomId{2}}, {AtomId{0}, AtomId{1}}};
  const EntityIdentityError appended = EntityIdentityError::AppendedRowCount{"bond", 3, 2};
  expect_golden({
      {ErrorRef::of(endpoint), "query bond 3 has an invalid atom endpoint", "InvalidBondEndpoint(3)"},
      {ErrorRef::of(coords), "query graph coordinate validation failed: 3D conformer id 4 does not exist",
       "CoordinateValidation(Missing3DConformer { id: 4 })"},
      {ErrorRef::of(id), "query atom row 4 has id AtomId(7), expected AtomId(4)",
       "AtomId { position: 4, actual: AtomId(7), expected: AtomId(4) }"},
      {ErrorRef::of(non_element),
       "query atom row 1 (id 5) has non-Element atomic number 200, which cannot align with concrete topology",
       "NonElementAtomIdentity { position: 1, atom: AtomId(5), atomic_number: 200 }"},
      {ErrorRef::of(ends),
       "query bond row 0 has endpoints (AtomId(0), AtomId(2)), expected topology endpoints (AtomId(0), AtomId(1))",
       "BondEndpoints { position: 0, actual: (AtomId(0), AtomId(2)), expected: (AtomId(0), AtomId(1)) }"},
      {ErrorRef::of(appended), "query-state mapping supplied bond appended 3 rows, expected 2",
       R"(AppendedRowCount { entity: "bond", actual: 3, expected: 2 })"},
  });
  // The coordinate error is part of the message but is not reported as a cause.
  EXPECT_FALSE(coords.source());
  // A mapping error inside an identity error is different: it is both printed after the prefix and
  // reported as the cause. The numbers 1 and 2 are the actual and the expected row count.
  const EntityIdentityError mapped = EntityIdentityError::Mapping{RowMappingError::Length{"bond", "new-to-old", 1, 2}};
  EXPECT_EQ(mapped.message(), "query-state mapping is invalid: bond new-to-old mapping has 1 rows, expected 2");
  EXPECT_TRUE(mapped.source().is<RowMappingError>());
}

TEST(ModelErrors, CoordinatesSelectionAndTransforms) {
  const CoordinatesError missing = CoordinatesError::Missing3DConformer{4};
  // The same inner error is wrapped by two types that treat it differently. The selection error
  // repeats the inner message unchanged, while the transform error puts "invalid coordinates: "
  // before it; their debug forms are equal.
  const ActiveSelectionError selection = ActiveSelectionError::InvalidCoordinates{missing};
  const TransformError transform = TransformError::InvalidCoordinates{missing};
  // Negative infinity appears as -inf in the debug form. The message leaves the value out and
  // names only the dimension, row and column.
  const CoordinateInputError input =
      CoordinateInputError::NonFinite{"3D", 1, 2, -std::numeric_limits<double>::infinity()};
  const CoordinateInputError z = CoordinateInputError::NonZeroZ{3, 0.5};
  expect_golden({
      {ErrorRef::of(selection), "3D conformer id 4 does not exist", "InvalidCoordinates(Missing3DConformer { id: 4 })"},
      {ErrorRef::of(transform), "invalid coordinates: 3D conformer id 4 does not exist",
       "InvalidCoordinates(Missing3DConformer { id: 4 })"},
      {ErrorRef::of(input), "3D coordinates contains a non-finite value at row 1, column 2",
       R"(NonFinite { dimension: "3D", row: 1, column: 2, value: -inf })"},
      {ErrorRef::of(z), "2D coordinates require zero z values but row 3 has z=0.5", "NonZeroZ { row: 3, z: 0.5 }"},
  });
  EXPECT_FALSE(selection.source());  // transparent: the inner error's own source, which is none
  // The transform error reports the payload it stores, checked by address, so the cause is not a
  // separate copy.
  EXPECT_EQ(transform.source().address(), &transform.get_if<TransformError::InvalidCoordinates>()->inner);
  EXPECT_TRUE(transform.source().is<CoordinatesError>());
  // Same variant name and same payload as the transform error above, but this type reports no
  // cause.
  EXPECT_FALSE(CoordinateInputError(CoordinateInputError::InvalidCoordinates{missing}).source());

  // A smaller table for variants whose message alone is checked. It owns its errors, and the views
  // refer to string literals, which last for the whole program.
  struct Case {
    TransformError error;
    std::string_view message;
  };
  // Covers how numbers are written in messages: a quiet NaN prints as NaN, positive infinity as
  // inf, and 2.0 as 2 without a decimal part.
  const Case transforms[] = {
      {TransformError::NonFiniteWeight{AtomId{2}, std::numeric_limits<double>::quiet_NaN()},
       "atom 2 has non-finite weight NaN"},
      {TransformError::NonFiniteWeight{AtomId{2}, std::numeric_limits<double>::infinity()},
       "atom 2 has non-finite weight inf"},
      {TransformError::AtomOutOfRange{"R", AtomId{12}, 10}, "atom 12 in role R is out of range for 10 atoms"},
      {TransformError::AtomsNotBonded{"A", AtomId{1}, "B", AtomId{5}}, "atoms A=1 and B=5 are not bonded"},
      {TransformError::NonFiniteTransform{3, 0}, "transform element (3, 0) is non-finite"},
      {TransformError::InvalidWeightSum{2.0}, "selected weights have invalid sum 2"},
  };
  for (const Case& c : transforms) EXPECT_EQ(c.error.message(), c.message);
  // The arguments are conformer 0, row 5 and the actual width 2. The expected width of 3 is part
  // of the message text and is not passed in.
  EXPECT_EQ(CoordinateViewError(CoordinateViewError::KernelCoordinateRowWidth{0, 5, 2}).message(),
            "selected 3D conformer 0 row 5 has 2 values, expected 3");
  // The second number is how many conformers are stored, not an id.
  EXPECT_EQ(Coordinate3DReadError(Coordinate3DReadError::ConformerNotFound{9, 2}).message(),
            "no 3D conformer present with ID 9 (2 stored)");
}

TEST(ModelErrors, PropertyAccessAndRanking) {
  const PropertyStringError unsupported = PropertyStringError::UnsupportedKind{types::PropertyValueKind::Double};
  // The key prints as a list of bytes in both texts: "ab" becomes [97, 98].
  const PropertyLookupError missing = PropertyLookupError::Missing{MissingPropertyError{types::PropertyText("ab")}};
  // The same string error goes into two wrappers. Conversion shows its message unchanged and
  // reports no cause; PropertyString, on the next line, adds a prefix and reports it as the cause.
  const PropertyLookupError conversion = PropertyLookupError::Conversion{unsupported};
  const PropertyAccessError access = PropertyAccessError::PropertyString{unsupported};
  const PropertyAccessError model = PropertyAccessError::Model{"no topology"};
  // 3000000000 fits an unsigned 32-bit integer but is above 2147483647, the largest signed one,
  // which is the range the message speaks of.
  const AtomInvariantError map = AtomInvariantError::AtomMapOutOfRange{AtomId{5}, 3000000000u};
  // The incident count is stored first, but the message starts with the probe count: {3, 2} reads
  // "length 2 does not match incident-bond length 3".
  const StereoProbeError probe = StereoProbeError::ProbeLengthMismatch{3, 2};
  const SGroupTrackerError tracker = SGroupTrackerError::TrackerCount{2, 3};
  expect_golden({
      {ErrorRef::of(missing), "missing property key bytes [97, 98]",
       "Missing(MissingPropertyError { key: PropertyText([97, 98]) })"},
      {ErrorRef::of(conversion), "property value kind Double has no verified source string projection",
       "Conversion(UnsupportedKind { kind: Double })"},
      {ErrorRef::of(access),
       "parser property string conversion failed: property value kind Double has no verified source string projection",
       "PropertyString(UnsupportedKind { kind: Double })"},
      {ErrorRef::of(model), "invalid detached model: no topology", R"(Model("no topology"))"},
      {ErrorRef::of(map), "atom map number 3000000000 on atom 5 exceeds the source signed-int range",
       "AtomMapOutOfRange { atom: AtomId(5), map_number: 3000000000 }"},
      {ErrorRef::of(probe), "probe vector length 2 does not match incident-bond length 3",
       "ProbeLengthMismatch { incident_count: 3, probe_count: 2 }"},
      {ErrorRef::of(tracker), "source stereo group/tracker count invariant failed: 2 != 3",
       "TrackerCount { groups: 2, hashes: 3 }"},
  });
  EXPECT_FALSE(conversion.source());
  EXPECT_TRUE(access.source().is<PropertyStringError>());
  // A transparent query-state failure passes the mapping error through as the cause.
  const AtomInvariantError state = AtomInvariantError::InvalidQueryState{
      EntityIdentityError::Mapping{RowMappingError::Length{"atom", "old-to-new", 1, 2}}};
  // The cause skips a level: the identity error between the two is passed over, and the mapping
  // error inside it is reported.
  EXPECT_TRUE(state.source().is<RowMappingError>());
  // With an identity variant that has no cause of its own there is nothing to pass through, so the
  // result is empty.
  EXPECT_FALSE(
      AtomInvariantError(AtomInvariantError::InvalidQueryState{EntityIdentityError::AtomCount{1, 2}}).source());
}

TEST(ModelErrors, UnsignedStreamArray) {
  const UnsignedStreamArrayError overflow =
      UnsignedStreamArrayError::Allocation{TryReserveError{TryReserveErrorKind::CapacityOverflow{}}};
  // The alignment prints both as a number and as a power of two, 8 (1 << 3), and the Unit value
  // prints as (). None of these details reach the message, which only says that the allocator
  // returned an error.
  const UnsignedStreamArrayError refused = UnsignedStreamArrayError::Allocation{
      TryReserveError{TryReserveErrorKind::AllocError{Layout{64, Alignment{8}}, Unit{}}}};
  const UnsignedStreamArrayError empty = UnsignedStreamArrayError::MissingFirstValue{};
  expect_golden({
      {ErrorRef::of(overflow),
       "unsigned stream array allocation failed: memory allocation failed because the computed capacity exceeded "
       "the collection's maximum",
       "Allocation(TryReserveError { kind: CapacityOverflow })"},
      {ErrorRef::of(refused),
       "unsigned stream array allocation failed: memory allocation failed because the memory allocator returned an "
       "error",
       "Allocation(TryReserveError { kind: AllocError { layout: Layout { size: 64, align: 8 (1 << 3) }, "
       "non_exhaustive: () } })"},
      {ErrorRef::of(empty), "unsigned stream array first value is unavailable", "MissingFirstValue"},
  });
  // The reserve error is the cause, and the chain ends there, although it has an inner kind that
  // shapes its message.
  ASSERT_TRUE(overflow.source().is<TryReserveError>());
  EXPECT_FALSE(overflow.source().source());
}

TEST(ModelErrors, CopyOwnsItsTexts) {
  // Held by pointer so that the original can be destroyed while the copy lives on. The label has
  // 40 characters, more than the usual standard libraries store inside the string object, so its
  // text is on the heap and a copy that shared it would be left dangling.
  auto original = std::make_unique<TopologyError>(TopologyError::TemplateAttachmentOrder{
      AtomId{1}, TemplateAttachmentOrderError::DuplicateLabel{std::string(40, 'q'), 0, 3}});
  const TopologyError copy = original->copy();
  // Taken before the reset, since the original cannot be asked afterwards.
  const std::string message = original->message();
  original.reset();
  EXPECT_EQ(copy.message(), message);
  // Reads the label through the copy's cause, which shows that the nested error was copied too and
  // not just the outer one.
  EXPECT_EQ(
      copy.source().as<TemplateAttachmentOrderError>()->get_if<TemplateAttachmentOrderError::DuplicateLabel>()->label,
      std::string(40, 'q'));
}

}  // namespace
}  // namespace quillmere::errors
