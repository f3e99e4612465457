/*
 * Checks that expansion turns per-atom attachment values into dummy atoms and keeps bonds,
 * conformers and query rows in step with them. The tests parse a short SMILES, pass a list of
 * optional values indexed by atom, and read the outcome back by row index, relying on new atoms
 * and bonds being appended after the old ones. A value that cannot be used is reported in a
 * successful result, while mismatched row counts fail the whole call.
 */
#include "quillmere/core/hydrogens/attachment_points.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using model::Topology;
using Values = std::vector<std::optional<std::int32_t>>;

using test_support::topology_of;

// Gives an empty view both when the property is absent and when it is not text, so a missing label
// fails the comparison instead of dereferencing null. The result does not own its text.
std::string_view label_of(const model::Atom& a) {
  const model::PropertyValue* v = a.properties.props.get("_fromAttchpt");
  return v && v->as_string() ? v->as_string()->view() : std::string_view{};
}

TEST(ExpandAttachmentPoints, ValuesBecomeLabelledDummies) {
  Topology t = topology_of("CCO");
  ASSERT_TRUE(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                  .insert(types::PropertyText("molAttachPoint"), model::PropertyValue::of_int(-1)));
  model::CoordinateBlock block;
  block.conformers_3d.push_back(
      {.id = 2, .coords = {{0, 0, 0}, {1.5, 0, 0}, {2.2, 1.2, 0}}, .is_3d = true, .props = {}});
  // The -1 on atom 0 yields two dummies labelled 1 and 2, the empty value yields none, and the 3
  // on atom 2 is rejected: 3 + 2 = 5 atoms.
  const Values values = {-1, std::nullopt, 3};
  auto out = expand_attachment_points(std::move(t), std::move(block), nullptr, values);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->topology.atom_count(), 5U);
  EXPECT_EQ(out->topology.atom(AtomId{3}).element.atomic_number(), 0);
  EXPECT_EQ(label_of(out->topology.atom(AtomId{3})), "1");
  EXPECT_EQ(label_of(out->topology.atom(AtomId{4})), "2");
  // CCO already owns bonds 0 and 1, so the new ones are 2 and 3, running from parent to dummy.
  EXPECT_EQ(out->topology.bond(BondId{2}).begin, AtomId{0});
  EXPECT_EQ(out->topology.bond(BondId{3}).end, AtomId{4});
  EXPECT_EQ(out->topology.atom(AtomId{0}).properties.props.get("molAttachPoint"), nullptr);
  ASSERT_EQ(out->rejected_values.size(), 1U);
  EXPECT_EQ(out->rejected_values[0], (RejectedAttachmentValue{AtomId{2}, 3}));
  ASSERT_EQ(out->added_valences.size(), 2U);
  EXPECT_EQ(out->added_valences[0], (AddedAttachmentValence{AtomId{3}, 1, 0}));
  // Both dummies are placed, and apart from each other.
  const auto& rows = out->coordinates.conformers_3d[0].coords;
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_NE(rows[3], (model::Point3D{0, 0, 0}));
  EXPECT_NE(rows[3], rows[4]);
  // Three atoms and two bonds existed before; two of each were appended.
  EXPECT_EQ(out->remap, model::IndexRemap::for_appended_rows(3, 2, 2, 2));
  EXPECT_EQ(out->added_query_atoms.size(), 2U);
}

TEST(ExpandAttachmentPoints, ChecksComeBeforeAnyChange) {
  const Values short_values = {1, 1};
  const auto count = expand_attachment_points(topology_of("CCO"), {}, nullptr, short_values);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "attachment value rows have length 2, expected 3");

  // One coordinate row cannot cover three atoms. The values themselves have the right length, so
  // the error must come from the coordinates.
  model::CoordinateBlock block;
  block.conformers_2d.push_back({.id = 8, .coords = {{0, 0}}, .props = {}});
  const Values values = {1, std::nullopt, std::nullopt};
  const auto rows = expand_attachment_points(topology_of("CCO"), block, nullptr, values);
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().get_if<MolPostStageError::Coordinates>(), nullptr);

  // An empty query graph has no rows for the three atoms.
  model::QueryGraph q;
  const auto query = expand_attachment_points(topology_of("CCO"), {}, &q, values);
  ASSERT_FALSE(query);
  EXPECT_NE(query.error().get_if<MolPostStageError::Query>(), nullptr);
}

TEST(ExpandAttachmentPoints, WithoutConformersAndWithQueryRows) {
  Topology t = topology_of("CC");
  model::QueryGraph q;
  for (const model::Atom& a : t.atoms()) {
    q.atoms.push_back({.id = a.id,
                       .identity = model::AtomIdentity::element(a.element),
                       .properties = a.properties,
                       .predicate = model::AtomPredicate::AtomicNumber{6},
                       .predicate_origin = model::PredicateOrigin::Explicit});
  }
  q.bonds.push_back(
      model::QueryBond::from_bond(t.bond(BondId{0}), model::BondPredicate::Order{model::BondOrder::Single}));
  // One dummy per value: 2 + 2 atoms and 1 + 2 bonds, in the topology and the query alike.
  const Values values = {1, 2};
  auto out = expand_attachment_points(std::move(t), {}, &q, values);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->topology.atom_count(), 4U);
  ASSERT_TRUE(out->query);
  EXPECT_EQ(out->query->atoms.size(), 4U);
  // Rows supplied by the caller keep their origin; the row made for a dummy is marked as derived.
  EXPECT_EQ(out->query->atoms[0].predicate_origin, model::PredicateOrigin::Explicit);
  EXPECT_EQ(out->query->atoms[3].predicate_origin, model::PredicateOrigin::CarrierDerived);
  EXPECT_EQ(out->query->bonds.size(), 3U);
}

}  // namespace
}  // namespace quillmere::core
