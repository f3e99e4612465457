// The CX block of several templates: rows, orders, points and groups numbered as the reaction text
// numbers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/smiles/cx_write.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsWriteError;
using test::graph_of;

// Keeps a graph beside the output written from it, because a CxTemplate points at both.
struct Written {
  model::QueryGraph graph;
  SmartsWriteOutput output;
};

// The graph is written before it is moved into the result. A failed write is reported without
// stopping the test and leaves an empty output.
Written written(model::QueryGraph g) {
  auto out = write_query_graph_smarts(g, {});
  EXPECT_TRUE(out) << (out ? "" : out.error().message());
  return {std::move(g), out ? *std::move(out) : SmartsWriteOutput{}};
}

Result<ComposedQueryCx, SmartsWriteError> compose(const std::vector<Written>& ts,
                                                  std::uint32_t fields = smiles::cx_fields::k_all) {
  // These entries point into ts, so ts has to live until the call returns. The result stands on
  // its own: some tests read it after their temporary ts is gone.
  std::vector<CxTemplate> in;
  for (const Written& w : ts) in.push_back({&w.graph, &w.output});
  return compose_query_cx(in, fields);
}

TEST(QueryCxComposition, RowsAndOrdersFollowTheTemplatesBeforeThem) {
  model::QueryGraph second = graph_of("[N:3]");
  second.atoms[0].properties.radical_electrons = 1;
  const std::vector<Written> ts = {written(graph_of("[C:1][O:2]")), written(std::move(second))};
  auto r = compose(ts);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->graph.atoms.size(), 3u);
  EXPECT_EQ(r->graph.atoms[2].id, AtomId{2});
  EXPECT_EQ(r->atom_output_order, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(r->bond_output_order, (std::vector<std::uint64_t>{0}));
  // The radical sits on atom 0 of the second template, and two atoms come before it, so the text
  // names atom 2.
  EXPECT_EQ(r->cx_text, "|^1:2|");
}

TEST(QueryCxComposition, TemplatesWithoutOrdersAreRefused) {
  const model::QueryGraph first = graph_of("C");
  const model::QueryGraph second = graph_of("N");
  const SmartsWriteOutput out = written(graph_of("C")).output;
  // The second template comes with a null output, so there are no orders to append for it. The
  // message counts templates from 0.
  const std::vector<CxTemplate> in = {{&first, &out}, {&second, nullptr}};
  auto r = compose_query_cx(in, smiles::cx_fields::k_all);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "template 1 does not have the source SMARTS output-order properties");
}

TEST(QueryCxComposition, RingStereoAtomsMoveWithTheirTemplate) {
  model::QueryGraph second = graph_of("CC");
  std::ignore = second.atoms[0].properties.props.insert(types::PropertyText("_ringStereoAtoms"),
                                                        model::PropertyValue::of_int_vector({2, -3}));
  const std::vector<Written> ts = {written(graph_of("CCCC")), written(std::move(second))};
  auto r = compose(ts);
  ASSERT_TRUE(r) << r.error().message();
  const model::PropertyValue* v = r->graph.atoms[4].properties.props.get("_ringStereoAtoms");
  ASSERT_NE(v, nullptr);
  // The offset is the four atoms before, added to the size of each entry with the sign kept: 2
  // becomes 6 and -3 becomes -7, where plain addition would give 1.
  EXPECT_EQ(*v->as_int_vector(), (std::vector<std::int32_t>{6, -7}));

  model::QueryGraph bad = graph_of("C");
  std::ignore =
      bad.atoms[0].properties.props.insert(types::PropertyText("_ringStereoAtoms"), model::PropertyValue::of_int(1));
  // An integer under this key, where a vector is expected, is refused rather than copied over; the
  // message leads to the template and atom.
  auto refused = compose({written(std::move(bad))});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "template 0, atom 0, property _ringStereoAtoms: invalid kind Int");
}

TEST(QueryCxComposition, PointsAndStereoGroups) {
  model::QueryGraph first = graph_of("CC");
  model::Conformer3D c;
  c.coords = {{1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}};
  c.is_3d = true;
  ASSERT_TRUE(first.add_conformer_3d(c));
  model::StereoGroup abs;
  abs.kind = model::StereoGroupKind::Absolute;
  abs.atoms = {AtomId{1}};
  first.stereo_groups.push_back(abs);
  model::QueryGraph second = graph_of("CN");
  abs.atoms = {AtomId{0}};
  second.stereo_groups.push_back(abs);
  auto r = compose({written(std::move(first)), written(std::move(second))});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->graph.conformers_3d.size(), 1u);
  EXPECT_EQ(r->graph.conformers_3d[0].coords.size(), 4u);
  // The second template has no conformer, yet its atoms still get rows, so the combined conformer
  // keeps one row per atom; the last one has x at 0.
  EXPECT_EQ(r->graph.conformers_3d[0].coords[3].x, 0.0);
  ASSERT_EQ(r->graph.stereo_groups.size(), 1u);
  // Absolute groups of both templates become one: atom 1 of the first stays, and atom 0 of the
  // second moves to 2.
  EXPECT_EQ(r->graph.stereo_groups[0].atoms, (std::vector<AtomId>{AtomId{1}, AtomId{2}}));
}

// A later template's groups keep their own hierarchy: ids and parents move with the groups before.
TEST(QueryCxComposition, SubstanceGroupHierarchyOfLaterTemplates) {
  const auto with_groups = [](const char* smarts) {
    model::QueryGraph g = graph_of(smarts);
    std::vector<model::SubstanceGroup> groups(2);
    for (std::size_t i = 0; i < 2; ++i) {
      groups[i].id = SubstanceGroupId{i};
      groups[i].kind = model::SubstanceGroupKind::Tag::Data;
      groups[i].atoms = {AtomId{i}};
      groups[i].data = model::SGroupData{};
      groups[i].data->field_name = types::PropertyText("f");
    }
    // Group 1 becomes the child of group 0; each holds the atom of its own number.
    groups[1].parent = SubstanceGroupId{0};
    EXPECT_TRUE(g.set_substance_groups(std::move(groups)));
    return g;
  };
  auto r = compose({written(with_groups("CC")), written(with_groups("NN"))});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->graph.substance_groups.size(), 4u);
  EXPECT_EQ(r->graph.substance_groups[3].parent, SubstanceGroupId{2});
  EXPECT_EQ(r->graph.substance_groups[3].atoms, (std::vector<AtomId>{AtomId{3}}));
  // The SgH pairs are parent and child: 0:1 from the first template, and the same pair moved by
  // two groups, 2:3, from the second.
  EXPECT_EQ(r->cx_text, "|SgD:0:f:::::,SgD:1:f:::::,SgD:2:f:::::,SgD:3:f:::::,SgH:0:1,2:3|");
}

}  // namespace
}  // namespace quillmere::search
