// Messages, debug forms and causes of the numeric-read, periodic-table and valence errors.
#include "quillmere/errors/core.gen.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillmere::errors {
namespace {

using types::AtomId;
using types::BondId;

struct Golden {
  ErrorRef error;
  std::string_view message;
  std::string_view debug;
};

void expect_golden(const std::vector<Golden>& cases) {
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(CoreErrors, NumericReads) {
  const SignedPropertyReadError lexical =
      SignedPropertyReadError::Lexical{types::PropertyText("1x"), DecimalMagnitudeError::Character{1, 120}};
  const SignedPropertyReadError overflow = SignedPropertyReadError::SignedTextOverflow{types::PropertyText("-9"), 9, true};
  const UnsignedPropertyReadError negative = UnsignedPropertyReadError::Negative{-3};
  const IndexPropertyReadError index = IndexPropertyReadError::InvalidKind{types::PropertyValueKind::StringVector};
  const DoubleLexicalReadError syntax{DoubleLexicalReadKind::Syntax, 0, {true, true, false}, 0};
  const DoubleLexicalReadError trailing{DoubleLexicalReadKind::TrailingByte, 3, {false, false, false}, std::nullopt};
  expect_golden({
      {ErrorRef::of(lexical), "bad_any_cast reading string PropertyText([49, 120]) as signed int: invalid decimal character 120 at byte 1",
       "Lexical { value: PropertyText([49, 120]), source: Character { position: 1, byte: 120 } }"},
      {ErrorRef::of(overflow),
       "bad_any_cast reading string PropertyText([45, 57]): decimal magnitude 9 with negative=true exceeds signed int range",
       "SignedTextOverflow { value: PropertyText([45, 57]), magnitude: 9, negative: true }"},
      {ErrorRef::of(negative), "signed value -3 causes negative_overflow converting to unsigned int", "Negative { value: -3 }"},
      {ErrorRef::of(index), "bad_any_cast reading StringVector as uint64_t", "InvalidKind { kind: StringVector }"},
      {ErrorRef::of(syntax), "bad lexical cast: source type value could not be interpreted as target (Syntax, byte 0)",
       "DoubleLexicalReadError { kind: Syntax, consumed: 0, state: SourceNumericStreamState { eof: true, fail: true, "
       "bad: false }, value_bits: Some(0) }"},
      {ErrorRef::of(trailing),
       "bad lexical cast: source type value could not be interpreted as target (TrailingByte, byte 3)",
       "DoubleLexicalReadError { kind: TrailingByte, consumed: 3, state: SourceNumericStreamState { eof: false, fail: "
       "false, bad: false }, value_bits: None }"},
  });
  ASSERT_TRUE(lexical.source().is<DecimalMagnitudeError>());
  EXPECT_FALSE(overflow.source());
  EXPECT_FALSE(ErrorRef::of(syntax).source());
}

TEST(CoreErrors, PeriodicTableAndCip) {
  const PeriodicTableError isotope = PeriodicTableError::UnknownIsotope{*types::Element::from_atomic_number(6), 3};
  const CipDescriptorError stored = CipDescriptorError::InvalidStoredDescriptor{types::PropertyText("Q")};
  const CipDescriptorError kind = CipDescriptorError::Property{
      PropertyValueError{types::PropertyValueKind::String, types::PropertyValueKind::Int}};
  expect_golden({
      {ErrorRef::of(isotope), "unknown isotope 3 for element C",
       "UnknownIsotope { element: Element { atomic_number: 6 }, isotope: 3 }"},
      {ErrorRef::of(stored), "invalid stored modern CIP descriptor PropertyText([81])",
       "InvalidStoredDescriptor { value: PropertyText([81]) }"},
      {ErrorRef::of(kind), "property value has kind Int, expected String",
       "Property(PropertyValueError { expected: String, actual: Int })"},
  });
}

TEST(CoreErrors, Valence) {
  const TopologyError topo = TopologyError::AdjacencyMismatch{};
  const ValenceError invalid_topology = ValenceError::InvalidTopology{topo};
  const ValenceError bad_bond = ValenceError::BadBondType{std::nullopt, types::BondOrder::Quadruple};
  const ValenceError invalid = ValenceError::InvalidValence{
      AtomId{0}, 6, 0, ValencePhase::Explicit, 5, "greater than permitted",
      "Explicit valence for atom # 0 C greater than permitted"};
  expect_golden({
      {ErrorRef::of(invalid_topology), "invalid topology: adjacency does not match topology",
       "InvalidTopology { source: AdjacencyMismatch }"},
      {ErrorRef::of(bad_bond), "Bad bond type", "BadBondType { bond: None, order: Quadruple }"},
      {ErrorRef::of(invalid), "Explicit valence for atom # 0 C greater than permitted",
       R"(InvalidValence { atom: AtomId(0), atomic_number: 6, formal_charge: 0, phase: Explicit, calculated: Some(5), reason: "greater than permitted", message: "Explicit valence for atom # 0 C greater than permitted" })"},
  });
  EXPECT_TRUE(invalid_topology.source().is<TopologyError>());
  // A transparent wrapper reports the valence error's own cause: the topology error inside it.
  const ValenceStateError state = ValenceStateError::Valence{invalid_topology};
  EXPECT_EQ(state.message(), invalid_topology.message());
  const ValenceError& held = state.get_if<ValenceStateError::Valence>()->inner;
  EXPECT_EQ(state.source().address(), &held.get_if<ValenceError::InvalidTopology>()->source);
}

}  // namespace
}  // namespace quillmere::errors
