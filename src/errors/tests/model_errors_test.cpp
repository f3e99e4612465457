// Messages, debug forms and causes of the molecule model's errors.
#include "quillmere/errors/model.gen.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmere::errors {
namespace {

using types::AtomId;
using types::BondId;
using types::SubstanceGroupId;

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

TEST(ModelErrors, TemplateAttachmentOrder) {
  const TemplateAttachmentOrderError empty = TemplateAttachmentOrderError::Empty{};
  const TemplateAttachmentOrderError target = TemplateAttachmentOrderError::DuplicateTarget{0, 1, AtomId{3}};
  const TemplateAttachmentOrderError label = TemplateAttachmentOrderError::DuplicateLabel{"x", 0, 2};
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
  const TopologyError nested = TopologyError::TemplateAttachmentOrder{
      AtomId{2}, TemplateAttachmentOrderError::TargetOutOfRange{0, AtomId{9}, 4}};
  const TopologyError parent = TopologyError::SubstanceGroupParentOutOfRange{SubstanceGroupId{0}, SubstanceGroupId{4}};
  const TopologyError stereo = TopologyError::StereoAtomsRequired{BondId{1}, types::BondStereo::Cis};
  const TopologyError endpoint = TopologyError::BondEndpointOutOfRange{BondId{0}, "end", AtomId{5}, 3};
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
  ASSERT_TRUE(cause.is<TemplateAttachmentOrderError>());
  EXPECT_EQ(cause.as<TemplateAttachmentOrderError>(),
            &nested.get_if<TopologyError::TemplateAttachmentOrder>()->source);
  EXPECT_FALSE(cause.source());
  EXPECT_FALSE(TopologyError(TopologyError::SelfLoopBond{BondId{0}, AtomId{0}}).source());
  EXPECT_EQ(nested.kind(), "TemplateAttachmentOrder");
}

TEST(ModelErrors, PropertyKinds) {
  const PropertyValueError kinds{types::PropertyValueKind::String, types::PropertyValueKind::Int};
  const BondPropertyError computed = BondPropertyError::ComputedListKind{kinds};
  expect_golden({
      {ErrorRef::of(kinds), "property value has kind Int, expected String",
       "PropertyValueError { expected: String, actual: Int }"},
      {ErrorRef::of(computed), "computed property list has the wrong value kind: property value has kind Int, expected String",
       "ComputedListKind(PropertyValueError { expected: String, actual: Int })"},
  });
  EXPECT_EQ(debug_string(computed, {DebugLayout::Alternate, DebugRadix::Decimal}),
            "ComputedListKind(\n"
            "    PropertyValueError {\n"
            "        expected: String,\n"
            "        actual: Int,\n"
            "    },\n"
            ")");
  EXPECT_FALSE(computed.source());  // the kinds error is printed, not reported as a cause
  EXPECT_EQ(kinds.kind(), "PropertyValueError");
}

TEST(ModelErrors, CopyOwnsItsTexts) {
  auto original = std::make_unique<TopologyError>(TopologyError::TemplateAttachmentOrder{
      AtomId{1}, TemplateAttachmentOrderError::DuplicateLabel{std::string(40, 'q'), 0, 3}});
  const TopologyError copy = original->copy();
  const std::string message = original->message();
  original.reset();
  EXPECT_EQ(copy.message(), message);
  EXPECT_EQ(copy.source().as<TemplateAttachmentOrderError>()->get_if<TemplateAttachmentOrderError::DuplicateLabel>()->label,
            std::string(40, 'q'));
}

}  // namespace
}  // namespace quillmere::errors
