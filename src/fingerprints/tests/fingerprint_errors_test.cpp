// The fingerprint errors: how wrapped errors join their messages, what they report as cause, and
// their debug forms.
#include "quillmere/errors/fingerprints.gen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmere::errors {
namespace {

// One inner error shared by three wrapped cases below, so the differences between their expected
// texts come from the wrappers alone.
const FingerprintError k_bad_bounds = FingerprintError::PreconditionViolation{"bad count bounds provided"};

// A wrapper either puts its own prefix before the inner message or passes it through unchanged.
// The same bad-bounds error gains one prefix inside the torsion and atom-pair read errors but two
// inside the Morgan one, because the Morgan generator error adds "Morgan fingerprint error: " as
// well.
TEST(FingerprintErrors, MessagesJoinTheirWrappers) {
  struct ChainCase {
    // Owned text, because the error each message comes from is a temporary that is gone by the
    // time the loop compares.
    std::string message;
    std::string_view expected;
  };
  // Some payloads do not reach the text: AtomInvariantLength{3, 9} prints neither number. A JSON
  // error without a line drops the whole position, column included, and the SMARTS error prints
  // its byte in hex, so 10 appears as 0x0a.
  const ChainCase cases[] = {
      {FingerprintError(FingerprintError::SparseIndexOutOfRange{5, 4}).message(),
       "fingerprint index 5 is outside vector length 4"},
      {FingerprintError(FingerprintError::RangeError{1.5}).message(), "similarity parameter outside [0,1]: 1.5"},
      {TopologicalTorsionReadError(
           TopologicalTorsionReadError::Generator{FingerprintGeneratorError::Fingerprint{k_bad_bounds}})
           .message(),
       "Topological Torsion generation failed: pre-condition violation: bad count bounds provided"},
      {MorganReadError(MorganReadError::Generator{MorganGeneratorError::Fingerprint{k_bad_bounds}}).message(),
       "Morgan generation failed: Morgan fingerprint error: pre-condition violation: bad count bounds provided"},
      {AtomPairReadError(AtomPairReadError::Generator{FingerprintComputeError::Fingerprint{k_bad_bounds}}).message(),
       "AtomPair generation failed: pre-condition violation: bad count bounds provided"},
      {FingerprintComputeError(FingerprintComputeError::AtomInvariantLength{3, 9}).message(),
       "bad atom invariants size"},
      {MorganReadError(MorganReadError::Preparation{FingerprintPreparationError::MissingPreparedValence{}}).message(),
       "Morgan preparation failed: Fingerprint preparation requires a valid prepared valence assignment"},
      {FingerprintJsonError(FingerprintJsonError::Parse{JsonSyntaxError{"EOF while parsing", std::nullopt, 0}})
           .message(),
       "EOF while parsing"},
      {FingerprintJsonError(FingerprintJsonError::Parse{JsonSyntaxError{"expected value", 2, 7}}).message(),
       "expected value at line 2 column 7"},
      {MorganGeneratorError(MorganGeneratorError::SmartsParse{Box<SmartsParseError>(
                                SmartsParseError::UnexpectedCharacter{3, 10, "invalid ring closure number"})})
           .message(),
       "Morgan feature SMARTS parse error: unexpected source byte 0x0a at position 3: invalid ring closure number"},
  };
  for (const ChainCase& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(FingerprintErrors, CausesAndDebugForms) {
  const MorganReadError poisoned = MorganReadError::Generator{MorganGeneratorError::StatePoisoned{}};
  EXPECT_EQ(poisoned.debug(), "Generator(StatePoisoned)");
  // source() steps down one layer: the cause is the generator error, whose message lacks the
  // "Morgan generation failed: " prefix.
  EXPECT_EQ(poisoned.source().message(), "Morgan generator state lock was poisoned");
  EXPECT_FALSE(poisoned.source().source());  // the poisoned lock has no cause of its own
  EXPECT_EQ(
      MorganReadError(MorganReadError::Preparation{FingerprintPreparationError::MissingPreparedValence{}}).debug(),
      "Preparation(MissingPreparedValence)");
  // A case with named fields prints them in braces, unlike the parentheses around a wrapped error.
  EXPECT_EQ(FingerprintError(FingerprintError::InvalidFoldFactor{3, 1024}).debug(),
            "InvalidFoldFactor { factor: 3, n_bits: 1024 }");
  const TopologicalTorsionReadError nested =
      TopologicalTorsionReadError::Generator{FingerprintGeneratorError::AtomInvariants{
          FingerprintComputeError::Fingerprint{FingerprintError::EmptyFingerprint{}}}};
  // Every wrapping layer stays visible here, even the Fingerprint layer, which adds no text to
  // message() in the atom-pair case above.
  EXPECT_EQ(nested.debug(), "Generator(AtomInvariants(Fingerprint(EmptyFingerprint)))");
  // The atom-pair error lives in its own allocation and is still the cause.
  const MorganGeneratorError atom_pair =
      MorganGeneratorError::AtomPair{Box<FingerprintComputeError>(FingerprintComputeError::AtomInvariantLength{1, 0})};
  EXPECT_EQ(atom_pair.source().message(), "bad atom invariants size");
  // Invalid carries just its text, so there is no inner error to report as cause.
  EXPECT_FALSE(
      FingerprintJsonError(FingerprintJsonError::Invalid{"countBounds entry must be a 32-bit integer"}).source());
}

}  // namespace
}  // namespace quillmere::errors
