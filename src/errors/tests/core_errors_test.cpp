// Messages, debug forms and causes of the numeric-read, periodic-table, valence, ranking, Kekule,
// sanitize, copy, fragment and hydrogen errors.
#include "quillmere/errors/core.gen.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quillmere/test_support/golden.hpp"

namespace quillmere::errors {
namespace {

using types::AtomId;
using types::BondId;
using types::PropertyText;
using types::SubstanceGroupId;

using test_support::expect_golden;
using Golden = test_support::GoldenError;

// Each test here builds errors as named locals, hands them to expect_golden as rows of reference,
// expected message and expected debug form, and then checks causes through source(), which
// converts to false when there is none. The causes need their own assertions because a golden row
// carries only the two texts. Keep the locals named: later lines take sources and addresses that
// point into them.
TEST(CoreErrors, NumericReads) {
  // The text and the failure inside it are given separately, so they have to be kept in step by
  // hand: in "1x" the byte at position 1 is 120, the "x". The message prints the property text as
  // its byte list, [49, 120], not as characters.
  const SignedPropertyReadError lexical =
      SignedPropertyReadError::Lexical{types::PropertyText("1x"), DecimalMagnitudeError::Character{1, 120}};
  // Only the rendering is under test. The magnitude 9 and the sign are printed as passed in, and
  // nothing here checks them against the range of an int.
  const SignedPropertyReadError overflow =
      SignedPropertyReadError::SignedTextOverflow{types::PropertyText("-9"), 9, true};
  const UnsignedPropertyReadError negative = UnsignedPropertyReadError::Negative{-3};
  const IndexPropertyReadError index = IndexPropertyReadError::InvalidKind{types::PropertyValueKind::StringVector};
  // The three flags are eof, fail and bad, in that order. The last value is optional: 0 here
  // prints as Some(0), while the nullopt in the next error prints as None, so a present zero stays
  // distinct from an absent value.
  const DoubleLexicalReadError syntax{DoubleLexicalReadKind::Syntax, 0, {true, true, false}, 0};
  const DoubleLexicalReadError trailing{DoubleLexicalReadKind::TrailingByte, 3, {false, false, false}, std::nullopt};
  expect_golden({
      {ErrorRef::of(lexical),
       "bad_any_cast reading string PropertyText([49, 120]) as signed int: invalid decimal character 120 at byte 1",
       "Lexical { value: PropertyText([49, 120]), source: Character { position: 1, byte: 120 } }"},
      {ErrorRef::of(overflow),
       "bad_any_cast reading string PropertyText([45, 57]): decimal magnitude 9 with negative=true exceeds signed int "
       "range",
       "SignedTextOverflow { value: PropertyText([45, 57]), magnitude: 9, negative: true }"},
      {ErrorRef::of(negative), "signed value -3 causes negative_overflow converting to unsigned int",
       "Negative { value: -3 }"},
      {ErrorRef::of(index), "bad_any_cast reading StringVector as uint64_t", "InvalidKind { kind: StringVector }"},
      {ErrorRef::of(syntax), "bad lexical cast: source type value could not be interpreted as target (Syntax, byte 0)",
       "DoubleLexicalReadError { kind: Syntax, consumed: 0, state: SourceNumericStreamState { eof: true, fail: true, "
       "bad: false }, value_bits: Some(0) }"},
      {ErrorRef::of(trailing),
       "bad lexical cast: source type value could not be interpreted as target (TrailingByte, byte 3)",
       "DoubleLexicalReadError { kind: TrailingByte, consumed: 3, state: SourceNumericStreamState { eof: false, fail: "
       "false, bad: false }, value_bits: None }"},
  });
  // The lexical variant carries another error and reports it as its cause. The overflow variant
  // holds only a text, a number and a flag, so it has none.
  ASSERT_TRUE(lexical.source().is<DecimalMagnitudeError>());
  EXPECT_FALSE(overflow.source());
  // This type is a plain record without variants, and its kind is an enumerator rather than an
  // error, so the chain ends at once.
  EXPECT_FALSE(ErrorRef::of(syntax).source());
}

// The same value can look different in the two texts: the element appears as the symbol C in the
// message but as its atomic number 6 in the debug form.
TEST(CoreErrors, PeriodicTableAndCip) {
  // The lookup returns an optional, and dereferencing it relies on 6 being a known atomic number.
  const PeriodicTableError isotope = PeriodicTableError::UnknownIsotope{*types::Element::from_atomic_number(6), 3};
  const CipDescriptorError stored = CipDescriptorError::InvalidStoredDescriptor{types::PropertyText("Q")};
  // PropertyValueError takes the expected kind first and the actual kind second, while its message
  // names them the other way round: "has kind Int, expected String". The Property wrapper adds
  // nothing to the message and shows up only in the debug form.
  const CipDescriptorError kind =
      CipDescriptorError::Property{PropertyValueError{types::PropertyValueKind::String, types::PropertyValueKind::Int}};
  expect_golden({
      {ErrorRef::of(isotope), "unknown isotope 3 for element C",
       "UnknownIsotope { element: Element { atomic_number: 6 }, isotope: 3 }"},
      {ErrorRef::of(stored), "invalid stored modern CIP descriptor PropertyText([81])",
       "InvalidStoredDescriptor { value: PropertyText([81]) }"},
      {ErrorRef::of(kind), "property value has kind Int, expected String",
       "Property(PropertyValueError { expected: String, actual: Int })"},
  });
}

// Covers three ways a message is made: a prefix before a nested error, a fixed text that ignores
// the fields, and a text stored in the error itself.
TEST(CoreErrors, Valence) {
  const TopologyError topo = TopologyError::AdjacencyMismatch{};
  const ValenceError invalid_topology = ValenceError::InvalidTopology{topo};
  // The message is the same whatever the fields hold. The missing bond and the order can be read
  // only from the debug form, as None and Quadruple.
  const ValenceError bad_bond = ValenceError::BadBondType{std::nullopt, types::BondOrder::Quadruple};
  // The last argument is the complete message and is shown word for word. The atom, phase, valence
  // and reason before it are not used to build it, so a change to one of them must be repeated in
  // that text by hand. The calculated valence is optional, hence Some(5).
  const ValenceError invalid = ValenceError::InvalidValence{AtomId{0},
                                                            6,
                                                            0,
                                                            ValencePhase::Explicit,
                                                            5,
                                                            "greater than permitted",
                                                            "Explicit valence for atom # 0 C greater than permitted"};
  expect_golden({
      {ErrorRef::of(invalid_topology), "invalid topology: adjacency does not match topology",
       "InvalidTopology { source: AdjacencyMismatch }"},
      {ErrorRef::of(bad_bond), "Bad bond type", "BadBondType { bond: None, order: Quadruple }"},
      {ErrorRef::of(invalid), "Explicit valence for atom # 0 C greater than permitted",
       R"(InvalidValence { atom: AtomId(0), atomic_number: 6, formal_charge: 0, phase: Explicit, calculated: Some(5), reason: "greater than permitted", message: "Explicit valence for atom # 0 C greater than permitted" })"},
  });
  // The variant adds "invalid topology: " to the message and also reports the topology error as
  // its cause, so that text appears again one step down the chain.
  EXPECT_TRUE(invalid_topology.source().is<TopologyError>());
  // A transparent wrapper reports the valence error's own cause: the topology error inside it.
  const ValenceStateError state = ValenceStateError::Valence{invalid_topology};
  // Equal messages show that the wrapper puts no prefix of its own in front of the valence error.
  EXPECT_EQ(state.message(), invalid_topology.message());
  // Bound as a reference because the next check compares addresses; a copy would hold an equal
  // topology error at a different address. The get_if result is dereferenced without a test, which
  // relies on state having been built as Valence.
  const ValenceError& held = state.get_if<ValenceStateError::Valence>()->inner;
  // The cause sits two levels down, in the source field of the ValenceError held by state.
  // Comparing addresses proves more than comparing types: source() must return that very object.
  EXPECT_EQ(state.source().address(), &held.get_if<ValenceError::InvalidTopology>()->source);
}

// First the texts of the count mismatches and the kekulization failures, then the wrappers whose
// cause is taken from the error they wrap.
TEST(CoreErrors, RankingAndKekule) {
  // The expected count comes first in the fields and in the debug form, but the message starts
  // with the actual one: length 5 against atom count 6.
  const CanonicalRankError mask = CanonicalRankError::AtomMaskLength{6, 5};
  // The arguments alternate expected and actual, atoms before bonds. Only the atoms differ here,
  // 10 against 9, yet the message still prints both pairs, the equal bond counts included.
  const CanonicalRankError ring = CanonicalRankError::PreparedRingLength{10, 9, 11, 11};
  const CanonicalRankError valence = CanonicalRankError::PreparedValenceLength{5, 5, 4};
  const CanonicalRankError kind =
      CanonicalRankError::InvalidPropertyKind{2, "_CanonicalRankingNumber", types::PropertyValueKind::Double};
  // The outer braces build the variant and the inner ones its atom list. The message shows bare
  // indices, [3, 5], while the debug form keeps the id type, AtomId(3) and AtomId(5).
  const KekulizeError stuck = KekulizeError::NotKekulizable{{AtomId{3}, AtomId{5}}};
  // The inner braces are an empty list, which the message still prints as [] rather than dropping
  // the end of the sentence.
  const KekulizeError none_left = KekulizeError::NotKekulizable{{}};
  const KekulizeError selection = KekulizeError::AtomSelectionLength{12, 10};
  // The arguments are the atom and then the valence before and after. The message puts the atom in
  // the middle: atom 4 from 3 to 4.
  const KekulizeError changed = KekulizeError::PostconditionValenceMismatch{AtomId{4}, 3, 4};
  expect_golden({
      {ErrorRef::of(mask), "atom mask length 5 does not match topology atom count 6",
       "AtomMaskLength { expected: 6, actual: 5 }"},
      {ErrorRef::of(ring), "prepared ring dimensions atoms=9, bonds=11 do not match topology atoms=10, bonds=11",
       "PreparedRingLength { expected_atoms: 10, actual_atoms: 9, expected_bonds: 11, actual_bonds: 11 }"},
      {ErrorRef::of(valence), "prepared valence dimensions explicit=5, implicit=4 do not match 5 atoms",
       "PreparedValenceLength { atom_count: 5, explicit_len: 5, implicit_len: 4 }"},
      {ErrorRef::of(kind), "atom 2 property _CanonicalRankingNumber has invalid kind Double",
       R"(InvalidPropertyKind { atom_index: 2, property: "_CanonicalRankingNumber", kind: Double })"},
      {ErrorRef::of(stuck), "could not kekulize molecule; remaining atoms: [3, 5]",
       "NotKekulizable { problem_atoms: [AtomId(3), AtomId(5)] }"},
      {ErrorRef::of(none_left), "could not kekulize molecule; remaining atoms: []",
       "NotKekulizable { problem_atoms: [] }"},
      {ErrorRef::of(selection), "atom selection length 10 does not match topology atom count 12",
       "AtomSelectionLength { expected: 12, actual: 10 }"},
      {ErrorRef::of(changed), "kekulization changed total valence for atom 4 from 3 to 4",
       "PostconditionValenceMismatch { atom: AtomId(4), before: 3, after: 4 }"},
  });

  // Pass-through variants report what the wrapped error reports, which may be nothing.
  const RankingError remap = RankingError::CanonicalRank{CanonicalRankError::TemplateAttachmentRemap{
      AtomId{1}, TemplateAttachmentOrderError::TargetRemoved{0, AtomId{2}}}};
  // The first cause is already the attachment order error. RankingError hands on the cause of the
  // CanonicalRankError it wraps, so that middle level never appears in the chain.
  EXPECT_TRUE(remap.source().is<TemplateAttachmentOrderError>());
  // The same wrapper around an error that holds only two counts has nothing to hand on. The
  // temporary lives until the end of the full expression, which is long enough for this test of
  // its source.
  EXPECT_FALSE(RankingError(RankingError::CanonicalRank{mask}).source());
  const ValenceError topology = ValenceError::InvalidTopology{TopologyError::AdjacencyMismatch{}};
  const KekulizeError through = KekulizeError::Valence{topology};
  // The ValenceError between the two is skipped, just as in the ranking case.
  EXPECT_TRUE(through.source().is<TopologyError>());
  // Here the wrapped valence error has no cause of its own, and the wrapper does not offer the
  // valence error in its place.
  EXPECT_FALSE(KekulizeError(KekulizeError::Valence{ValenceError::BadBondType{std::nullopt, types::BondOrder::Dative}})
                   .source());
  // ChemistryCheckError passes through both the message and the cause, so a caller sees what the
  // valence error would have reported by itself.
  const ChemistryCheckError check = ChemistryCheckError::Valence{topology};
  EXPECT_EQ(check.message(), "invalid topology: adjacency does not match topology");
  EXPECT_TRUE(check.source().is<TopologyError>());
  EXPECT_EQ(ChemistryCheckError(ChemistryCheckError::Kekulize{stuck}).message(), stuck.message());
  // The Python class name belongs to the row describing the type, so it is read through the
  // reference's type() and not from the variant held.
  EXPECT_EQ(ErrorRef::of(check).type()->python_class, "ChemistryProblemError");
}

// Checks the stage prefix, the hexadecimal bit masks and the identity of the causes, whether the
// nested error is stored directly or in a Box.
TEST(CoreErrors, Sanitize) {
  const TopologyError topo = TopologyError::AdjacencyMismatch{};
  // The second mask holds the bits of the first that lie above 0xfff: 0x1fff leaves 0x1000. Both
  // are passed in. The message prints them as eight hexadecimal digits with leading zeros, the
  // debug form in decimal, 8191 and 4096.
  const SanitizeError bits = SanitizeError::InvalidOperations{0x1fff, 0x1000};
  // With all 32 bits set, the eight digits are filled without padding, and the decimal form must
  // stay unsigned: 4294967295, not -1.
  const SanitizeError all_bits = SanitizeError::InvalidOperations{0xffffffffu, 0xfffff000u};
  const SanitizeError aromaticity =
      SanitizeError::Aromaticity{SanitizeStage::SetAromaticity, AromaticityError::RingInfoNotInitialized{}};
  // None is an ordinary stage name here and is printed like the others, so the message reads
  // "failed at None" and keeps its shape.
  const SanitizeError before = SanitizeError::InvalidTopology{SanitizeStage::None, topo};
  // This variant carries no stage, so its message starts with its own wording in place of
  // "sanitization failed at".
  const SanitizeError property = SanitizeError::AtomProperty{AtomPropertyError::EmptyKey{}};
  // The nested error is held in a Box. Neither text may show that: the debug form prints
  // RingInfoNotSssr directly after "source:".
  const SanitizeError atropisomers = SanitizeError::Atropisomers{
      SanitizeStage::CleanupAtropisomers, Box<AtropisomerError>(AtropisomerError::RingInfoNotSssr{})};
  // Two prefixes add up here, the stage from SanitizeError and "invalid topology: " from
  // RankingError, before the text of the topology error itself.
  const SanitizeError cleanup =
      SanitizeError::Cleanup{SanitizeStage::CleanupOrganometallics, RankingError::InvalidTopology{topo}};
  const SanitizeError kekulize =
      SanitizeError::Kekulize{SanitizeStage::Kekulize, KekulizeError::DuplicateDoneAtom{AtomId{1}}};
  expect_golden({
      {ErrorRef::of(bits), "invalid sanitize operation bits 0x00001fff; unknown bits 0x00001000",
       "InvalidOperations { bits: 8191, unknown_bits: 4096 }"},
      {ErrorRef::of(all_bits), "invalid sanitize operation bits 0xffffffff; unknown bits 0xfffff000",
       "InvalidOperations { bits: 4294967295, unknown_bits: 4294963200 }"},
      {ErrorRef::of(aromaticity), "sanitization failed at SetAromaticity: ring information is not initialized",
       "Aromaticity { stage: SetAromaticity, source: RingInfoNotInitialized }"},
      {ErrorRef::of(before), "sanitization failed at None: invalid topology: adjacency does not match topology",
       "InvalidTopology { stage: None, source: AdjacencyMismatch }"},
      {ErrorRef::of(property), "atom property operation failed: atom property key cannot be empty",
       "AtomProperty(EmptyKey)"},
      {ErrorRef::of(atropisomers),
       "sanitization failed at CleanupAtropisomers: ring information must be SSSR or better",
       "Atropisomers { stage: CleanupAtropisomers, source: RingInfoNotSssr }"},
      {ErrorRef::of(cleanup),
       "sanitization failed at CleanupOrganometallics: invalid topology: adjacency does not match topology",
       "Cleanup { stage: CleanupOrganometallics, source: InvalidTopology(AdjacencyMismatch) }"},
      {ErrorRef::of(kekulize), "sanitization failed at Kekulize: matching state contains duplicate done atom 1",
       "Kekulize { stage: Kekulize, source: DuplicateDoneAtom { atom: AtomId(1) } }"},
  });
  // The masks are plain numbers, so there is no nested error to report.
  EXPECT_FALSE(bits.source());
  // Every other variant reports its stage's error itself, boxed or not.
  EXPECT_EQ(before.source().address(), &before.get_if<SanitizeError::InvalidTopology>()->source);
  // For a boxed error the cause must be the object inside the box, so the comparison uses get();
  // the address of the box member would be a different one.
  EXPECT_EQ(atropisomers.source().address(), atropisomers.get_if<SanitizeError::Atropisomers>()->source.get());
  EXPECT_TRUE(property.source().is<AtomPropertyError>());
  // The stage's value is its bit among the sanitize operations.
  EXPECT_EQ(static_cast<std::uint32_t>(SanitizeStage::CleanupAtropisomers), 0x800u);
  // 0x4 is bit 2 and 0x800 is bit 11, the highest bit within 0xfff. This is why 0x1000 serves as
  // an unknown bit in the masks above.
  EXPECT_EQ(static_cast<std::uint32_t>(SanitizeStage::SymmRings), 0x4u);
  // The name matches the enumerator's spelling, the form in which stages also appear in messages
  // and debug forms.
  EXPECT_EQ(name(SanitizeStage::AdjustHs), "AdjustHs");
  // None is a reserved word in Python and cannot be used as a member name there, so the Python
  // table adds an underscore while the messages keep "None".
  EXPECT_EQ(k_sanitize_stage_python_names[0], "None_");
}

// Fragment errors nest several levels deep. The golden rows fix how the prefixes add up, and the
// checks after them fix which levels appear as causes and which are passed over.
TEST(CoreErrors, CopiesAndFragments) {
  const SubsetCopyError mask = SubsetCopyError::AtomMaskSize{12, 10};
  // The conformer comes first and the row second, but the message names them in reverse: row 7,
  // conformer 2.
  const SubsetCopyError row = SubsetCopyError::MissingCoordinateRow{2, 7};
  // This message prints ids in their debug form, SubstanceGroupId(2) and AtomId(5), where most
  // others here give the bare number.
  const SubsetMappingError group =
      SubsetMappingError::MissingAtomMapping{SubstanceGroupId{2}, SubstanceGroupAtomList::ParentAtoms, AtomId{5}};
  // The message mentions neither the bond nor the atom, so the debug form is the only text that
  // tells which endpoint was not mapped.
  const MoleculeCopyError bond_copy = MoleculeCopyError::BondCopy{MissingEndpointMapping{BondId{3}, AtomId{9}}};
  const SubsetCopyError text =
      SubsetCopyError::SourceText{PropertyStringError::UnsupportedKind{types::PropertyValueKind::IntVector}};
  // Build adds no text. The message is the component prefix from SlowFullCopy followed by the
  // message of the mask error.
  const FragmentRebuildError slow = FragmentRebuildError::Build{FragmentCopyError::SlowFullCopy{1, mask}};
  // Component 0 is printed like any other index. Beneath its prefix, the copy error adds "atom
  // property operation failed: " before the text of the innermost error.
  const FragmentRebuildError fast = FragmentRebuildError::Build{
      FragmentCopyError::FastSubset{0, MoleculeCopyError::AtomProperty{AtomPropertyError::EmptyKey{}}}};
  const FragmentRebuildError sanitize =
      FragmentRebuildError::FinalSanitize{3, Box<SanitizeError>(SanitizeError::InvalidOperations{0x1000, 0x1000})};
  expect_golden({
      {ErrorRef::of(mask), "fragment atom mask has 10 bits, expected 12", "AtomMaskSize { expected: 12, actual: 10 }"},
      {ErrorRef::of(row), "source atom row 7 is absent from conformer 2",
       "MissingCoordinateRow { conformer_id: 2, source_row: 7 }"},
      {ErrorRef::of(group), "subset SGroup SubstanceGroupId(2) ParentAtoms atom AtomId(5) has no atom mapping",
       "MissingAtomMapping { group: SubstanceGroupId(2), list: ParentAtoms, atom: AtomId(5) }"},
      {ErrorRef::of(bond_copy), "copyMolSubset: subset bonds contain atoms not contained in subset atoms",
       "BondCopy(MissingEndpointMapping { bond: BondId(3), atom: AtomId(9) })"},
      {ErrorRef::of(text), "property value kind IntVector has no verified source string projection",
       "SourceText(UnsupportedKind { kind: IntVector })"},
      {ErrorRef::of(slow), "full-copy deletion failed for component 1: fragment atom mask has 10 bits, expected 12",
       "Build(SlowFullCopy { component_index: 1, source: AtomMaskSize { expected: 12, actual: 10 } })"},
      {ErrorRef::of(fast),
       "fast subset construction failed for component 0: atom property operation failed: atom property key cannot be "
       "empty",
       "Build(FastSubset { component_index: 0, source: AtomProperty(EmptyKey) })"},
      {ErrorRef::of(sanitize),
       "final sanitation failed for fragment 3: invalid sanitize operation bits 0x00001000; unknown bits 0x00001000",
       "FinalSanitize { component_index: 3, source: InvalidOperations { bits: 4096, unknown_bits: 4096 } }"},
  });
  // A record is wrapped here too, but BondCopy does not report it as a cause, although its fields
  // are in the debug form.
  EXPECT_FALSE(bond_copy.source());
  // Build passes on the cause of the FragmentCopyError it holds, so the first step leads to the
  // mask error and the FragmentCopyError itself is not part of the chain.
  EXPECT_TRUE(slow.source().is<SubsetCopyError>());
  EXPECT_TRUE(fast.source().is<MoleculeCopyError>());
  // The chain goes on from there: the copy error reports its atom property error as a second step.
  EXPECT_TRUE(fast.source().source().is<AtomPropertyError>());
  EXPECT_TRUE(sanitize.source().is<SanitizeError>());
  // Two wrappers lie above the coordinates error. TopologyEdit hands on the cause of the edit
  // error, and that cause is the coordinates error, so the edit error does not show.
  const SubsetCopyError edit =
      SubsetCopyError::TopologyEdit{TopologyEditError::Coordinate{CoordinatesError::Missing3DConformer{4}}};
  EXPECT_TRUE(edit.source().is<CoordinatesError>());
  // InvalidSource holds a topology error but does not report it, so through the same wrapper there
  // is no cause. The outcome depends on the variant inside.
  EXPECT_FALSE(SubsetCopyError(
                   SubsetCopyError::TopologyEdit{TopologyEditError::InvalidSource{TopologyError::AdjacencyMismatch{}}})
                   .source());

  // The record passes the rebuild failure's message through and reports that failure as its cause.
  const PathsError paths = PathsError::EqualShortestPathEndpoints{AtomId{2}};
  const MoleculeFragmentsError split{FragmentRebuildError::Build{FragmentCopyError::ComponentLabels{paths}}};
  EXPECT_EQ(split.message(), paths.message());
  EXPECT_EQ(
      split.debug(),
      "MoleculeFragmentsError { failure: Build(ComponentLabels(EqualShortestPathEndpoints { atom: AtomId(2) })) }");
  // The cause is the failure field itself and not something deeper, although the message looks as
  // if it came straight from the paths error.
  EXPECT_EQ(split.source().address(), &split.failure);
  // Both inner wrappers hand on the cause of the PathsError, which carries only an atom id, so the
  // chain stops after one step.
  EXPECT_FALSE(split.source().source());
}

// Covers optional rows, lower-case targets and wrappers whose nested error shows in the text but
// not in the cause chain.
TEST(CoreErrors, Hydrogen) {
  const TopologyError topo = TopologyError::AdjacencyMismatch{};
  const HydrogenError invalid = HydrogenError::InvalidTopology{topo};
  // The actual count comes before the maximum here, the reverse of the expected and actual order
  // in the length errors.
  const HydrogenError order =
      HydrogenError::StereoOrder{Box<TetrahedralStereoError>(TetrahedralStereoError::TooManyLigands{5, 4})};
  // The target is lower case in the message, "bond", and keeps its enumerator name, Bond, in the
  // debug form. Of the two counts the first is the expected one: 3 rows found, 4 wanted.
  const HydrogenError list =
      HydrogenError::InvalidPropertyList{types::SdfPropertyListTarget::Bond, PropertyText("x"), 4, 3};
  // More rows than expected, 3 against 2, gives the same wording as too few.
  const HydrogenError atoms =
      HydrogenError::InvalidPropertyList{types::SdfPropertyListTarget::Atom, PropertyText("ab"), 2, 3};
  // The dimension is stored as text, so the debug form prints it in quotes while the message runs
  // it into the sentence: "in 3D conformer 0".
  const HydrogenError place = HydrogenError::CoordinatePlacement{2, "3D", 0, "no free direction"};
  const HydrogenError plan_row = HydrogenError::InvalidAdditionPlan{4, "bond id is not the next appended row"};
  // Without an addition index the message changes its wording as well: "hydrogen addition plan" in
  // place of "hydrogen addition row 4".
  const HydrogenError plan =
      HydrogenError::InvalidAdditionPlan{std::nullopt, "new atom count does not equal old atoms plus additions"};
  // 255 is the count before the removal, not the result that would overflow.
  const HydrogenError overflow = HydrogenError::ExplicitHydrogenOverflow{AtomId{3}, 255};
  // Three prefixes add up in this message: one from the hydrogen wrapper, one from the sanitize
  // stage and one from the topology variant.
  const HydrogenError sanitize =
      HydrogenError::Sanitize{Box<SanitizeError>(SanitizeError::InvalidTopology{SanitizeStage::None, topo})};
  expect_golden({
      {ErrorRef::of(invalid), "invalid detached topology: adjacency does not match topology",
       "InvalidTopology(AdjacencyMismatch)"},
      {ErrorRef::of(order), "hydrogen-removal stereo order failed: tetrahedral order has 5 ligands; maximum is 4",
       "StereoOrder(TooManyLigands { actual: 5, maximum: 4 })"},
      {ErrorRef::of(list), "SDF bond property list PropertyText([120]) has 3 rows; expected 4",
       "InvalidPropertyList { target: Bond, name: PropertyText([120]), expected_rows: 4, actual_rows: 3 }"},
      {ErrorRef::of(atoms), "SDF atom property list PropertyText([97, 98]) has 3 rows; expected 2",
       "InvalidPropertyList { target: Atom, name: PropertyText([97, 98]), expected_rows: 2, actual_rows: 3 }"},
      {ErrorRef::of(place), "cannot place hydrogen addition 2 in 3D conformer 0: no free direction",
       R"(CoordinatePlacement { addition: 2, dimension: "3D", conformer: 0, reason: "no free direction" })"},
      {ErrorRef::of(plan_row), "invalid hydrogen addition row 4: bond id is not the next appended row",
       R"(InvalidAdditionPlan { addition: Some(4), reason: "bond id is not the next appended row" })"},
      {ErrorRef::of(plan), "invalid hydrogen addition plan: new atom count does not equal old atoms plus additions",
       R"(InvalidAdditionPlan { addition: None, reason: "new atom count does not equal old atoms plus additions" })"},
      {ErrorRef::of(overflow), "removing hydrogen would overflow atom 3 explicit-H count 255",
       "ExplicitHydrogenOverflow { atom: AtomId(3), current: 255 }"},
      {ErrorRef::of(sanitize),
       "hydrogen-removal sanitize failed: sanitization failed at None: invalid topology: adjacency does not match "
       "topology",
       "Sanitize(InvalidTopology { stage: None, source: AdjacencyMismatch })"},
  });
  // Detached-state wrappers print the inner error but do not report it; the stereo order does.
  EXPECT_FALSE(invalid.source());
  // A caller that walks the causes will not reach the sanitize error from here; its details are
  // available only from the text or from the variant itself.
  EXPECT_FALSE(sanitize.source());
  EXPECT_TRUE(order.source().is<TetrahedralStereoError>());
  EXPECT_FALSE(order.source().source());
}

}  // namespace
}  // namespace quillmere::errors
