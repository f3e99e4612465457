// The texts and causes of every CIP labeller error.
#include <gtest/gtest.h>

#include <string>

#include "quillmere/errors/stereo.gen.hpp"

namespace quillmere::stereo {
namespace {

using errors::CipLabelerError;
using E = CipLabelerError;

// The table holds one row for each alternative of the error variant, in declaration order, so the
// loop can check a row by its position alone. A new alternative needs its row at the matching
// place, not at the end of the table.
TEST(CipLabelerError, MessagesAndSources) {
  // from_atomic_number can come back empty, hence the fallback to a default Element. Number 6 lies
  // in the periodic table, and the PeriodicTable row relies on it to read "element C" in its text.
  const auto carbon = types::Element::from_atomic_number(6).value_or(types::Element{});
  // Kept in a variable because it is used three times: to build the InvalidTopology row, to supply
  // the tail of that row's expected text, and as the cause compared at the end of the test.
  const errors::TopologyError topology = errors::TopologyError::AtomIdMismatch{.position = 1, .id = AtomId{3}};
  // The text is passed on as it stands: the RingFinding row expects exactly this string, with no
  // prefix and no source.
  const errors::RingError ring = errors::RingError::Value{"ring state unusable"};
  // The message is an owning string, not a view, because the InvalidTopology and DoubleStereo rows
  // build their expected text at run time from temporaries.
  struct Case {
    CipLabelerError error;
    std::string message;
    // True where the labeller puts its own words in front of a cause, as in "failed to update CIP
    // atom 5 property: " followed by the property error's text. DoubleStereo and RingFinding
    // forward the inner text unchanged and report no source, so a caller printing message and
    // source does not see the same sentence twice.
    bool has_source;
  };
  // Row order is part of the check: row i must build alternative i. InvalidPropertyKind stands
  // second, so its variant index must be 1. The numbers in each row differ where a text prints two
  // of them, for example bond 3 and atom 7, so that swapped arguments show up in the message.
  const std::vector<Case> cases = {
      {E::UnsignedPropertyRead{0, "_CIPRank",
                               errors::UnsignedPropertyReadError::InvalidKind{types::PropertyValueKind::Double}},
       "atom 0 property _CIPRank unsigned read failed: bad_any_cast reading Double as unsigned int", true},
      {E::InvalidPropertyKind{0, "_CIPRank", types::PropertyValueKind::Double},
       "atom 0 property _CIPRank has invalid kind Double", false},
      {E::AtomIndexOutOfRange{9, 9}, "CIPLabeler atom index 9 is out of range for 9 atoms", false},
      {E::BondIndexOutOfRange{4, 2}, "CIPLabeler bond index 4 is out of range for 2 bonds", false},
      {E::SourceIndexWidthExceeded{"atom count", 4294967296},
       "CIPLabeler atom count index 4294967296 exceeds the source unsigned-int width", false},
      {E::BondNotIncident{3, 7}, "CIPLabeler bond 3 is not incident to atom 7", false},
      {E::NonIntegerBondOrder{types::BondOrder::Aromatic}, "CIPLabeler non integer-order bond is not allowed: Aromatic",
       false},
      {E::EdgeEndpointMismatch{4, 9}, "CIPLabeler node 9 is not an endpoint of edge 4", false},
      {E::TooManyNodes{100000}, "Digraph generation failed: more than 100000 nodes found.", false},
      {E::MaxIterationsExceeded{}, "Max Iterations Exceeded in CIP label calculation", false},
      {E::UnexpectedUpEdgeOrdering{}, "CIPLabeler unexpected up-edge ordering", false},
      {E::NoSequenceRuleProvided{}, "No sequence rule provided", false},
      {E::DescriptorListLengthMismatch{}, "Descriptor lists should be the same length!", false},
      {E::InvalidStereoDescriptor{}, "Invalid stereo descriptor", false},
      {E::SubstituentsShouldBeTopologicallyEquivalent{}, "Substituents should be topologically equivalent!", false},
      {E::SomethingUnexpected{}, "Something unexpected!", false},
      {E::Rule4bInstanceNotInRuleSet{}, "Rule4b instance not in rule set", false},
      {E::Rule5NewInstanceNotInRuleSet{}, "Rule5New instance not in rule set", false},
      {E::InvalidInternalState{"atomic number exceeds periodic table"},
       "invalid CIPLabeler internal state: atomic number exceeds periodic table", false},
      {E::ParityVectorsMustHaveSize4{}, "Parity vectors must have size 4.", false},
      {E::EmptyConfigurationFoci{}, "CIPLabeler Configuration requires at least one focus atom", false},
      {E::BadTetrahedralConfig{}, "CIPLabeler Tetrahedral received a bad config", false},
      {E::TetrahedralConfigurationMustHave4Carriers{}, "CIPLabeler Tetrahedral configuration must have 4 carriers",
       false},
      {E::DescriptorNotSupportedForAtoms{}, "Received a Descriptor that is not supported for atoms", false},
      {E::InvalidAtomDescriptor{}, "Received an invalid Atom Descriptor", false},
      {E::CarrierMismatch{}, "Could not calculate parity! Carrier mismatch", false},
      {E::BadSp2BondFoci{}, "CIPLabeler Sp2Bond received bad foci", false},
      {E::BadSp2BondConfig{}, "CIPLabeler Sp2Bond received bad config", false},
      {E::IncorrectNumberOfStereoAtoms{}, "CIPLabeler Sp2Bond has incorrect number of stereo atoms", false},
      {E::DescriptorNotSupportedForDoubleBonds{}, "Received a Descriptor that is not supported for double bonds",
       false},
      {E::InvalidBondDescriptor{}, "Received an invalid Bond Descriptor", false},
      {E::BadAtropisomerBondFoci{}, "CIPLabeler AtropisomerBond received bad foci", false},
      {E::BadAtropisomerBondConfig{}, "CIPLabeler AtropisomerBond received bad config", false},
      {E::DescriptorNotSupportedForAtropisomerBonds{},
       "Received a Descriptor that is not supported for atropisomer bonds", false},
      {E::UnsupportedConfiguration{2, types::ChiralTag::SquarePlanar},
       "unsupported CIP configuration on atom 2: SquarePlanar", false},
      {E::InvalidTopology{topology}, "invalid detached topology: " + topology.message(), true},
      {E::AtomProperty{5, errors::AtomPropertyError::EmptyKey{}},
       "failed to update CIP atom 5 property: atom property key cannot be empty", true},
      {E::BondValue{1, errors::BondPropertyError::StereoAtomsRequired{}},
       "failed to update CIP bond 1: CIS/TRANS bond stereo requires two reference atoms", true},
      {E::MoleculeProperty{errors::MoleculePropertyError::EmptyKey{}},
       "failed to update CIP molecule property: property key must not be empty", true},
      {E::Atropisomer{errors::AtropisomerError::CarrierCount{AtomId{2}, 3}},
       "source carrier count precondition failed at atom 2: 3", false},
      {E::DoubleStereo{errors::DoubleBondStereoError::UndefinedStereo{BondId{1}, types::BondStereo::None}},
       errors::DoubleBondStereoError{errors::DoubleBondStereoError::UndefinedStereo{BondId{1}, types::BondStereo::None}}
           .message(),
       false},
      {E::RingFinding{ring}, "ring state unusable", false},
      {E::Valence{errors::ValenceError::PiElectronInvariant{AtomId{1}, 5, 4}}, "explicit valence exceeds atom degree",
       false},
      {E::Kekulize{errors::KekulizeError::AtomSelectionLength{3, 2}},
       "atom selection length 2 does not match topology atom count 3", false},
      {E::PeriodicTable{carbon, 99}, "unknown isotope 99 for element C", false},
  };
  // Stops the test when an alternative has no row. Without it the loop would pass over a shorter
  // table and leave the last alternatives unchecked.
  ASSERT_EQ(cases.size(), std::variant_size_v<CipLabelerError::Variants>);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Names the failing alternative in the output; a bare row number would have to be counted out
    // in the table.
    SCOPED_TRACE(c.error.kind());
    // Together with the size check this proves that each alternative occurs exactly once: there
    // are as many rows as alternatives, and row i holds number i.
    EXPECT_EQ(c.error.value().index(), i);
    EXPECT_EQ(c.error.message(), c.message);
    // Only the presence of a cause is compared here, since source() converts to false when there
    // is none. What the cause says is checked for the topology error below.
    EXPECT_EQ(static_cast<bool>(c.error.source()), c.has_source);
  }
  // A wrapped topology error is the cause itself, not repeated in a chain.
  const CipLabelerError wrapped = E::InvalidTopology{topology};
  // The wrapper's message starts with "invalid detached topology: ", and its source must give the
  // topology text without that prefix.
  EXPECT_EQ(wrapped.source().message(), topology.message());
}

}  // namespace
}  // namespace quillmere::stereo
