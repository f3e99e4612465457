// MMFF error values: exact messages and debug forms, the table names messages use, and which
// wrapping variants report a source.
#include <gtest/gtest.h>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/test_support/golden.hpp"

namespace quillmere::forcefields {
namespace {

using errors::Box;
using errors::ErrorRef;
using errors::ForceFieldQueryError;
using errors::ForceFieldTermError;
using errors::KekulizeError;
using errors::MissingDefinition;
using errors::MmffForceFieldError;
using errors::MmffMolPropertiesError;
using errors::MmffParamParseCause;
using errors::MmffParamParseError;
using errors::MmffParamsError;
using errors::MmffParamTable;
using errors::MmffVdwSourceError;
using errors::TopologyError;

// One parse error shared by the tests below. Wrapping the same value along different paths means
// that any difference in source() comes from the wrapper and not from the error inside.
MmffParamParseError mmff_tor_error() {
  return {MmffParamTable::Tor, 14, 5, MmffParamParseCause::InvalidFloat{"1.2.3"}};
}

TEST(MmffErrors, MessagesAndDebugForms) {
  const MmffParamParseError tor = mmff_tor_error();
  // Token 0 goes with a cause that concerns the whole line, while the other two parse errors point
  // at one cell and quote it.
  const MmffParamParseError vdw{MmffParamTable::Vdw, 3, 0, MmffParamParseCause::EmptyProcessedLine{}};
  const MmffParamParseError pbci{MmffParamTable::Pbci, 2, 1, MmffParamParseCause::InvalidUnsigned{"x"}};
  // The Angle and Vdw wrappers add nothing to the message, which is that of the error inside; only
  // the debug form shows the wrapper's name.
  const MmffParamsError angle = MmffParamsError::Angle{MissingDefinition{37}};
  const MmffParamsError header = MmffParamsError::Vdw{MmffVdwSourceError::MissingHeader{}};
  // The symbol is printed exactly as given, so whatever description the text's name carries
  // becomes part of the message.
  const MmffParamsError missing = MmffParamsError::MissingDefaultData{"MMFFANG.PAR"};
  const MmffMolPropertiesError properties = MmffMolPropertiesError::AtomTypePropertiesMissing{82};
  const MmffMolPropertiesError pbci_row = MmffMolPropertiesError::AtomTypePbciMissing{0};
  // Index 4 with 4 atoms is the first one out of range, since valid indices run from 0 to 3.
  const MmffMolPropertiesError range = MmffMolPropertiesError::AtomIndexOutOfRange{4, 4};
  // Each entry gives the error, its message and its debug form. The two forms name things
  // differently: the message prints VdW, PBCI and token where the debug form prints Vdw, Pbci and
  // column.
  test_support::expect_golden({
      {ErrorRef::of(tor), "MMFF Tor parse error at physical line 14 token 5: invalid floating point number 1.2.3",
       "MmffParamParseError { table: Tor, line: 14, column: 5, cause: InvalidFloat { cell: \"1.2.3\" } }"},
      {ErrorRef::of(vdw), "MMFF VdW parse error at physical line 3 token 0: empty processed line",
       "MmffParamParseError { table: Vdw, line: 3, column: 0, cause: EmptyProcessedLine }"},
      {ErrorRef::of(pbci), "MMFF PBCI parse error at physical line 2 token 1: invalid unsigned integer x",
       "MmffParamParseError { table: Pbci, line: 2, column: 1, cause: InvalidUnsigned { cell: \"x\" } }"},
      {ErrorRef::of(angle), "missing MMFF definition for atom type 37", "Angle(MissingDefinition { atom_type: 37 })"},
      {ErrorRef::of(header), "MMFF VdW source has no processed constants record", "Vdw(MissingHeader)"},
      {ErrorRef::of(missing), "missing MMFF default data: MMFFANG.PAR",
       "MissingDefaultData { symbol: \"MMFFANG.PAR\" }"},
      {ErrorRef::of(properties), "MMFF atom type 82 has no property row",
       "AtomTypePropertiesMissing { atom_type: 82 }"},
      {ErrorRef::of(pbci_row), "MMFF atom type 0 has no PBCI row", "AtomTypePbciMissing { atom_type: 0 }"},
      {ErrorRef::of(range), "MMFF atom property index 4 is out of range for 4 atoms",
       "AtomIndexOutOfRange { atom_index: 4, atoms: 4 }"},
  });
}

// Only the van der Waals reader's error reports its parse error as a source; the wrappers above it
// pass that on, and nothing else has one.
TEST(MmffErrors, SourcesFollowTheVanDerWaalsPathOnly) {
  // The Table variant holds a parse error too, yet reports no source.
  const MmffParamsError table = MmffParamsError::Table{mmff_tor_error()};
  EXPECT_FALSE(table.source());

  // The parse error now sits two wrappers deep. The source is the parse error itself and not the
  // MmffVdwSourceError between them, so someone following the chain goes straight to the innermost
  // error.
  const MmffVdwSourceError vdw_table = MmffVdwSourceError::Table{mmff_tor_error()};
  const MmffParamsError vdw = MmffParamsError::Vdw{vdw_table};
  // Asserted first, because the next lines read the message and type name from this source.
  ASSERT_TRUE(vdw.source());
  EXPECT_EQ(vdw.source().message(), mmff_tor_error().message());
  EXPECT_EQ(vdw.source().type_name(), "MmffParamParseError");

  // A third layer changes neither the message nor the source: Params asks the error it holds and
  // passes the answer on.
  const MmffMolPropertiesError params = MmffMolPropertiesError::Params{vdw};
  EXPECT_EQ(params.message(), mmff_tor_error().message());
  ASSERT_TRUE(params.source());
  EXPECT_EQ(params.source().type_name(), "MmffParamParseError");
  // The same Vdw path ending in MissingHeader has no source, so the answer depends on the error at
  // the bottom and not on the wrappers alone.
  const MmffMolPropertiesError header =
      MmffMolPropertiesError::Params{MmffParamsError::Vdw{MmffVdwSourceError::MissingHeader{}}};
  EXPECT_FALSE(header.source());
  // Params over the Table variant passes on that variant's empty source.
  const MmffMolPropertiesError plain = MmffMolPropertiesError::Params{table};
  EXPECT_FALSE(plain.source());
}

// Kekulize reports the source of the error it wraps, here the TopologyError, and not the
// KekulizeError, whose message it already shows as its own. Only kind() and debug() reveal the
// wrapper. Expected texts are taken from the inner error, so rewording that error does not break
// this test.
TEST(MmffErrors, WrappedLibraryErrorsShowThroughUnchanged) {
  const KekulizeError kekulize = KekulizeError::InvalidTopology{TopologyError::SelfLoopBond{BondId{2}, AtomId{1}}};
  const MmffMolPropertiesError wrapped = MmffMolPropertiesError::Kekulize{kekulize};
  EXPECT_EQ(wrapped.message(), kekulize.message());
  EXPECT_EQ(wrapped.kind(), "Kekulize");
  ASSERT_TRUE(wrapped.source());
  EXPECT_EQ(wrapped.source().message(), kekulize.source().message());
  EXPECT_EQ(wrapped.source().type_name(), "TopologyError");
  EXPECT_EQ(wrapped.debug(), "Kekulize(" + kekulize.debug() + ")");
}

// The force-field build's error: conformer ids in plain decimal with their sign, wrapped errors shown
// unchanged, and the kernel's error without a source.
TEST(MmffErrors, ForceFieldBuildErrors) {
  // -1 is an accepted id, as the second message says, so it fails only for want of a 3D conformer.
  // -2 is the first value below the accepted range, and both ids must stay signed to print
  // correctly.
  const MmffForceFieldError missing = MmffForceFieldError::Missing3dConformer{-1};
  const MmffForceFieldError invalid = MmffForceFieldError::InvalidConformerId{-2};
  const MmffForceFieldError kernel =
      MmffForceFieldError::ForceFieldKernel{Box<ForceFieldTermError>(ForceFieldTermError::NotInitialized{})};
  // This error's message and debug form are the same text, which is why its golden entry below
  // repeats one string.
  const ForceFieldQueryError unbonded = ForceFieldQueryError::MissingMatchedBond{1, 4};
  const MmffForceFieldError query = MmffForceFieldError::TorsionBondQuery{Box<ForceFieldQueryError>(unbonded)};
  test_support::expect_golden({
      {ErrorRef::of(missing), "MMFF constructForceField requires a 3D conformer when conf_id=-1",
       "Missing3dConformer { conf_id: -1 }"},
      {ErrorRef::of(invalid), "MMFF constructForceField conf_id must be >= -1, got -2",
       "InvalidConformerId { conf_id: -2 }"},
      {ErrorRef::of(unbonded), "MissingMatchedBond { begin_atom_index: 1, end_atom_index: 4 }",
       "MissingMatchedBond { begin_atom_index: 1, end_atom_index: 4 }"},
  });
  EXPECT_EQ(kernel.message(), "NotInitialized");
  EXPECT_FALSE(kernel.source());
  // TorsionBondQuery behaves like ForceFieldKernel: the boxed error supplies the message, and no
  // source is reported.
  EXPECT_EQ(query.message(), unbonded.message());
  EXPECT_FALSE(query.source());

  // A properties error inside shows the wrapped Kekule error's message and reports its own source.
  const KekulizeError kekulize = KekulizeError::InvalidTopology{TopologyError::SelfLoopBond{BondId{2}, AtomId{1}}};
  // Three wrappers surround the TopologyError here: MolProperties, Kekulize and InvalidTopology.
  // The message is still the KekulizeError's, and source() reaches the TopologyError in one step.
  const MmffForceFieldError properties =
      MmffForceFieldError::MolProperties{Box<MmffMolPropertiesError>(MmffMolPropertiesError::Kekulize{kekulize})};
  EXPECT_EQ(properties.message(), kekulize.message());
  ASSERT_TRUE(properties.source());
  EXPECT_EQ(properties.source().type_name(), "TopologyError");
  // The debug form nests one name per wrapper, so it keeps the path that the message leaves out.
  EXPECT_EQ(properties.debug(), "MolProperties(Kekulize(" + kekulize.debug() + "))");
}

}  // namespace
}  // namespace quillmere::forcefields
