// Messages, debug forms and causes of the Mol block and SD reading errors and of post-processing.
#include <gtest/gtest.h>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/test_support/golden.hpp"

namespace quillmere::errors {
namespace {

using test_support::expect_golden;
using types::AtomId;
using types::PropertyText;
using types::PropertyValueKind;
using types::SubstanceGroupId;

// Covers failures nested inside a record, fields printed as plain text, and which SD reading
// variants report a cause.
TEST(SdfReadErrors, MessagesDebugFormsAndCauses) {
  const SdfReadError counts = SdfReadError::Counts{};
  // The box receives its own copy of counts, which is const and is used again in the loop below.
  // The arguments are the record index, the byte offset and the line offset, followed by the boxed
  // failure.
  const SdfReadError record = SdfReadError::Record{4, 1200, 57, Box<SdfReadError>(counts)};
  // A record failure can hold another one. Each level puts its own position in front, so the outer
  // record 0 is named before the inner record 4.
  const SdfReadError nested = SdfReadError::Record{0, 10, 2, Box<SdfReadError>(record)};
  const SdfReadError index = SdfReadError::RecordIndexOutOfRange{10, 3};
  // The value is ordinary text and appears in the message as it stands, without quotes or a byte
  // list; only the debug form quotes it.
  const SdfReadError field = SdfReadError::Field{"atom count", 4, "x"};
  // The actual count comes before the expected one, so 4 is what was found and 3 what was wanted.
  const SdfReadError list = SdfReadError::PropertyListCount{"atom", "atom.iprop.n", 4, 3};
  const SdfReadError post =
      SdfReadError::MolPost{SGroupPropertyError::Representation{"molTotValence H count outside u8"}};
  expect_golden({
      {ErrorRef::of(record), "SDF record 4 at byte 1200, line 57 failed: invalid V2000 counts line",
       "Record { index: 4, byte_offset: 1200, line_offset: 57, source: Counts }"},
      {ErrorRef::of(nested),
       "SDF record 0 at byte 10, line 2 failed: SDF record 4 at byte 1200, line 57 failed: invalid "
       "V2000 counts line",
       "Record { index: 0, byte_offset: 10, line_offset: 2, source: Record { index: 4, byte_offset: 1200, line_offset: "
       "57, source: Counts } }"},
      {ErrorRef::of(index), "ERROR: Index error (idx = 10) :  we do not have enough mol blocks (3 records)",
       "RecordIndexOutOfRange { index: 10, record_count: 3 }"},
      {ErrorRef::of(field), "invalid atom count field on line 4: x",
       R"(Field { kind: "atom count", line: 4, value: "x" })"},
      {ErrorRef::of(list), "SDF atom property list 'atom.iprop.n' has 4 values, expected 3",
       R"(PropertyListCount { target: "atom", name: "atom.iprop.n", actual: 4, expected: 3 })"},
      {ErrorRef::of(post),
       "MolBlock finalization before SDF properties failed: Molfile postprocessing property is outside the detached "
       "model: molTotValence H count outside u8",
       R"(MolPost(Representation("molTotValence H count outside u8")))"},
  });
  // Asserted, not just expected, because the next line reads the message through this cause.
  ASSERT_TRUE(record.source().is<SdfReadError>());
  EXPECT_EQ(record.source().message(), "invalid V2000 counts line");
  // The variants built in place are wrapped in SdfReadError because the elements of a braced list
  // in a range-for must share one type.
  for (const SdfReadError& e : {counts, index, field, list, SdfReadError(SdfReadError::Parse{""}),
                                SdfReadError(SdfReadError::QueryRecord{}), SdfReadError(SdfReadError::Empty{})}) {
    EXPECT_FALSE(e.source());
  }
  EXPECT_EQ(SdfReadError(SdfReadError::Parse{""}).message(), "");
  EXPECT_EQ(
      SdfReadError(SdfReadError::QueryRecord{}).message(),
      "query-bearing SDF record cannot be represented as a concrete molecule; use a query-preserving record reader");
}

// Follows post-processing failures from the outer message down to the model's error and fixes how
// property values and ids are printed on the way.
TEST(SGroupPropertyErrors, MessagesDebugFormsAndCauses) {
  const TopologyError topology = TopologyError::AdjacencyMismatch{};
  // Three errors deep, yet the message has a single prefix: Processing adds "Molfile
  // postprocessing failed: " and the Topology step adds nothing.
  const SGroupPropertyError processing = SGroupPropertyError::Processing{MolPostError::Topology{topology}};
  const SGroupPropertyError attach = SGroupPropertyError::AttachmentValue{AtomId{3}, PropertyText("abc")};
  // Only the kind that was found is passed in. The wanted kind, StringVector, belongs to the
  // wording of the message.
  const SGroupPropertyError kind =
      SGroupPropertyError::SGroupPropertyKind{SubstanceGroupId{2}, "LABELS", PropertyValueKind::Int};
  // 4294967295 is the largest 32-bit unsigned value, well above 2147483647, the largest that a
  // 32-bit signed int can hold.
  const SGroupPropertyError overflow =
      SGroupPropertyError::UnsignedPropertyOverflow{AtomId{0}, "molAtomMapNumber", 4294967295u};
  // The atomic number is a plain number here, since 200 does not stand for an element. The wrapper
  // shows the text of the record unchanged.
  const SGroupPropertyError query = SGroupPropertyError::QueryAtomConversion{NonElementAtomicNumber{AtomId{5}, 200}};
  const SGroupPropertyError number = SGroupPropertyError::DataFieldNumber{"MASS", PropertyText("x")};
  expect_golden({
      {ErrorRef::of(processing), "Molfile postprocessing failed: adjacency does not match topology",
       "Processing(Topology(AdjacencyMismatch))"},
      {ErrorRef::of(attach), "invalid attachment value on atom 3: PropertyText([97, 98, 99])",
       "AttachmentValue { atom: AtomId(3), value: PropertyText([97, 98, 99]) }"},
      {ErrorRef::of(kind), "bad_any_cast reading SGroup SubstanceGroupId(2) property LABELS kind Int as StringVector",
       R"(SGroupPropertyKind { group: SubstanceGroupId(2), property: "LABELS", kind: Int })"},
      {ErrorRef::of(overflow),
       "atom 0 property molAtomMapNumber unsigned value 4294967295 causes positive_overflow converting UInt to signed "
       "int",
       R"(UnsignedPropertyOverflow { atom: AtomId(0), property: "molAtomMapNumber", value: 4294967295 })"},
      {ErrorRef::of(query), "query atom 5 has non-Element atomic number 200",
       "QueryAtomConversion(NonElementAtomicNumber { atom: AtomId(5), atomic_number: 200 })"},
      {ErrorRef::of(number), "invalid numeric data PropertyText([120]) in DAT SGroup MASS",
       R"(DataFieldNumber { field: "MASS", value: PropertyText([120]) })"},
  });
  // Processing -> the step's error -> the model's error.
  ASSERT_TRUE(processing.source().is<MolPostError>());
  // The step's message equals that of the topology error beneath it, so the text alone cannot tell
  // the two levels apart; the type checks around this line do.
  EXPECT_EQ(processing.source().message(), "adjacency does not match topology");
  ASSERT_TRUE(processing.source().source().is<TopologyError>());
  // The wrapped record supplies the message but is not reported as a cause.
  EXPECT_FALSE(query.source());
}

// Sets two wrappers side by side: one passes over the error it holds when asked for a cause, the
// other reports that error itself.
TEST(ValenceStateErrors, ValenceSkipsOneLevelOfCause) {
  const ValenceStateError wrapped =
      ValenceStateError::Valence{ValenceError::InvalidTopology{TopologyError::AdjacencyMismatch{}}};
  EXPECT_EQ(wrapped.message(), "invalid topology: adjacency does not match topology");
  // The first cause is the topology error. The ValenceError in between gives the wrapper its
  // message but is left out of the chain.
  ASSERT_TRUE(wrapped.source().is<TopologyError>());
  // This variant holds text instead of an error. The message adds a prefix to it, and the debug
  // form prints it in quotes without one.
  const ValenceStateError state = ValenceStateError::InvalidState{"x"};
  EXPECT_EQ(state.message(), "invalid stereochemistry state: x");
  EXPECT_EQ(state.debug(), R"(InvalidState("x"))");
  // The message again passes through unchanged, but the cause is now the ValenceStateError that
  // was wrapped. An unchanged message therefore does not imply a skipped level.
  const MolPostError step = MolPostError::BondDirectionStereo{state};
  EXPECT_EQ(step.message(), "invalid stereochemistry state: x");
  ASSERT_TRUE(step.source().is<ValenceStateError>());
}

}  // namespace
}  // namespace quillmere::errors
