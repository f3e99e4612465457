// CX records of a reaction applied to its templates, the CX syntax CXSMARTS shares with CXSMILES
// (the same text gives the same coordinates, groups and labels either way), and replay logs that
// break the replay's rules.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/cx/parse.hpp"
#include "quillmere/search/cx_query.hpp"
#include "quillmere/smiles/parse.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using model::QueryGraph;
using test::graph_of;

std::vector<cx::CxRecord> records_of(std::string_view block) {
  cx::CxExtensions r = cx::parse_cx_extensions(block, std::nullopt);
  EXPECT_TRUE(r.complete) << block;
  return std::move(r.records);
}

std::string property_text(const model::PropertyStore& props, std::string_view key) {
  const model::PropertyValue* v = props.get(key);
  return v ? core::format_property_value(*v) : "<none>";
}

TEST(CxTemplates, RecordsCutToEachTemplate) {
  // Templates "CC" (atoms 0-1, bond 0) and "CCC" (atoms 2-4, bonds 1-2) of one reaction.
  const auto records = records_of("|(0,0,;1,0,;2,0,;3,0,;4,0,),$;;L2;;L4$,Z:2,rb:3:2|");
  QueryGraph first = graph_of("C-C", {.skip_cleanup = true});
  QueryGraph second = graph_of("C-C-C", {.skip_cleanup = true});
  ASSERT_TRUE(apply_cx_records_to_template(first, records, 0, 0));
  ASSERT_TRUE(apply_cx_records_to_template(second, records, 2, 1));

  ASSERT_EQ(second.conformers_3d.size(), 1u);
  EXPECT_DOUBLE_EQ(second.conformers_3d[0].coords[2].x, 4.0);  // reaction row k + 2
  EXPECT_EQ(property_text(second.atoms[0].properties.props, "atomLabel"), "L2");
  EXPECT_EQ(property_text(second.atoms[2].properties.props, "atomLabel"), "L4");
  EXPECT_EQ(second.bonds[1].bond.order, types::BondOrder::Zero);  // reaction bond 2
  EXPECT_EQ(second.bonds[0].bond.order, types::BondOrder::Single);
  EXPECT_NE(std::get_if<model::AtomPredicateTree::And>(&second.atoms[1].predicate.node()), nullptr);

  ASSERT_EQ(first.conformers_3d.size(), 1u);
  EXPECT_EQ(first.conformers_3d[0].coords.size(), 2u);
  EXPECT_EQ(first.atoms[1].properties.props.get("atomLabel"), nullptr);
  EXPECT_EQ(first.bonds[0].bond.order, types::BondOrder::Single);
}

TEST(CxTemplates, ItemsOfOtherTemplatesStayOut) {
  // A link node on atom 0 whose outer atoms lie in the next template is no link node of the first.
  QueryGraph first = graph_of("CCC", {.skip_cleanup = true});
  ASSERT_TRUE(apply_cx_records_to_template(first, records_of("|LN:1:1.2.3.4|"), 0, 0));
  EXPECT_EQ(first.props.get("_molLinkNodes"), nullptr);
  ASSERT_TRUE(apply_cx_records_to_template(first, records_of("|LN:1:1.2.0.2|"), 0, 0));
  EXPECT_EQ(property_text(first.props, "_molLinkNodes"), "1 2 2 2 1 2 3");

  // A polymer group with a crossing bond in the first template adds nothing to the second.
  QueryGraph second = graph_of("CCCC", {.skip_cleanup = true});
  ASSERT_TRUE(apply_cx_records_to_template(second, records_of("|Sg:n:3,4:n:ht:0:5|"), 2, 1));
  EXPECT_TRUE(second.substance_groups.empty());

  // A link node without outer atoms needs a centre of two bonds in its own template.
  QueryGraph branched = graph_of("CC(C)C", {.skip_cleanup = true});
  auto r = apply_cx_records_to_template(branched, records_of("|LN:4:1.3|"), 3, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "query graph is invalid after CX lowering: CX link-node atom 1 does not have degree two");
}

// Each group's parent by position ("-" for none) and its "PARENT" text.
std::string parents_of(const QueryGraph& g) {
  std::string out;
  for (const model::SubstanceGroup& s : g.substance_groups) {
    if (!out.empty()) out += ' ';
    out += (s.parent ? std::to_string(index(*s.parent)) : "-") + "/" + property_text(s.props, "PARENT");
  }
  return out;
}

// Hierarchy records find the groups the block made before them, those made after an earlier record
// too, and an entry that fails keeps the entries before it: read whole, as a reaction template is,
// and replayed, as a CXSMARTS is.
TEST(CxTemplates, HierarchyRecordsAcrossABlock) {
  struct Case {
    std::string_view block, parents, failure;
  };
  const Case cases[] = {
      {"|SgD:0:a:1::::,SgD:1:b:2::::,SgH:0:1,SgD:2:c:3::::,SgH:2:0|", "2/3 0/1 -/<none>", ""},
      // Group numbers count a record that made no group.
      {"|SgD:7:x:1::::,SgD:0:a:1::::,SgD:1:b:2::::,SgH:2:1|", "1/2 -/<none>", ""},
      // A later record moves a child under another parent.
      {"|SgD:0:a:1::::,SgD:1:b:2::::,SgD:2:c:3::::,SgH:0:1,SgH:2:1|", "-/<none> 2/3 -/<none>", ""},
      {"|SgD:0:a:1::::,SgD:1:b:2::::,SgH:0:1,1:5|", "-/<none> 0/1", "child id references non-existent SGroup"},
      {"|SgD:0:a:1::::,SgD:1:b:2::::,SgH:0:1,SgH:1:0,0:9|", "1/2 0/1", "child id references non-existent SGroup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block));
    const std::string failure =
        c.failure.empty() ? "" : "query graph is invalid after CX lowering: " + std::string(c.failure);
    QueryGraph whole = graph_of("CCC", {.skip_cleanup = true});
    auto r = apply_cx_records_to_template(whole, records_of(c.block), 0, 0);
    EXPECT_EQ(r ? "" : r.error().message(), failure);
    EXPECT_EQ(parents_of(whole), c.parents);

    const std::string text = "CCC " + std::string(c.block);
    EXPECT_EQ(parents_of(graph_of(text, {.strict_cxsmiles = false, .skip_cleanup = true})), c.parents);
    EXPECT_EQ(test::failure_of(text), c.failure.empty() ? "parsed" : "CXSMARTS parse error: " + failure);
  }
}

// What the two readers must agree on for one text.
std::string cx_summary(const std::vector<std::vector<model::Point3D>>& conformers,
                       std::span<const model::StereoGroup> stereo, std::span<const model::SubstanceGroup> groups,
                       const std::vector<const model::PropertyStore*>& atom_props) {
  std::string out;
  for (const auto& c : conformers) {
    out += "conformer";
    for (const model::Point3D& p : c)
      out += " " + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
    out += "\n";
  }
  for (const model::StereoGroup& g : stereo) {
    out += "stereo " + std::string(model::name(g.kind));
    for (AtomId a : g.atoms) out += " " + std::to_string(index(a));
    out += "\n";
  }
  for (const model::SubstanceGroup& g : groups) {
    out += "group " + std::string(model::name(g.kind.tag)) + " parent " +
           (g.parent ? std::to_string(index(*g.parent)) : "-") + " atoms";
    for (AtomId a : g.atoms) out += " " + std::to_string(index(a));
    out += " bonds";
    for (BondId b : g.bonds) out += " " + std::to_string(index(b));
    for (std::string_view key : {"TYPE", "FIELDNAME", "DATAFIELDS", "LABEL", "CONNECT", "PARENT"})
      out += " " + std::string(key) + "=" + property_text(g.props, key);
    out += "\n";
  }
  for (std::size_t i = 0; i < atom_props.size(); ++i)
    for (std::string_view key : {"atomLabel", "dummyLabel", "molFileValue"})
      if (atom_props[i]->get(key))
        out += "atom " + std::to_string(i) + " " + std::string(key) + "=" + property_text(*atom_props[i], key) + "\n";
  return out;
}

TEST(CxSharedSyntax, CxSmilesFixturesReadAlikeAsCxSmarts) {
  const std::string_view fixtures[] = {
      "CCO |(0,0,;1.5,0,;2.25,-1.299,)|",
      "CCO |(0,0,1;1.5,0,1;2.25,-1.299,1)|",
      "C[C@H](O)[C@@H](C)N |o1:1,3|",
      "C[C@H](O)[C@@H](C)N |&1:1,&2:3|",
      "C[C@H](O)[C@@H](C)N |a:1,o2:3|",
      "CC(*)C |$;;_AP1;$|",
      "CCO |$a;;b$|",
      "CCO |$_AV:1;;x$|",
      "CCCC |SgD:1,2:MW:12,13::::|",
      "CCCC |SgD:1,2:MW:12::::(1.5,2)|",
      "*CC(*)C |Sg:n:1,2:n:ht:::|",
      "CCCC |SgD:1:A:1::::,SgD:2:B:2::::,SgH:0:1|",
  };
  for (std::string_view text : fixtures) {
    SCOPED_TRACE(text);
    auto mol = smiles::parse_smiles(text, {});
    ASSERT_TRUE(mol) << mol.error().message();
    const QueryGraph query = graph_of(text);

    std::vector<std::vector<model::Point3D>> mol_conformers, query_conformers;
    for (const auto& c : mol->coordinates.conformers_2d) {
      std::vector<model::Point3D> points;
      for (const auto& p : c.coords) points.push_back({p.x, p.y, 0.0});
      mol_conformers.push_back(points);
    }
    for (const auto& c : mol->coordinates.conformers_3d) mol_conformers.push_back(c.coords);
    for (const auto& c : query.conformers_3d) query_conformers.push_back(c.coords);
    std::vector<const model::PropertyStore*> mol_atoms, query_atoms;
    for (const model::Atom& a : mol->topology.atoms()) mol_atoms.push_back(&a.properties.props);
    for (const model::QueryAtom& a : query.atoms) query_atoms.push_back(&a.properties.props);

    EXPECT_EQ(cx_summary(query_conformers, query.stereo_groups, query.substance_groups, query_atoms),
              cx_summary(mol_conformers, mol->topology.stereo_groups(), mol->topology.substance_groups(), mol_atoms));
  }
}

// Logs the reader never writes, replayed by hand: each breaks one rule of the replay.
TEST(CxReplay, MalformedLogsFailWithTheirMessage) {
  using C = cx::CxCheckpoint;
  const auto begin = [](std::uint64_t record) { return C{0, 0, record, 1, 0}; };
  const auto item = [](std::uint64_t record, std::uint64_t i) { return C{1, i, record, 2, 1}; };
  const auto done = [](std::uint64_t record) { return C{0, 0, record, 3, 2}; };
  const cx::CxRecord wedges = cx::CxWedges{{{.atom = 0, .bond = 0, .mark = 1, .direction = 1}}};
  const cx::CxRecord coords = cx::CxCoordinates{{cx::CxPoint{true, 1, 2, 0, true}}, 0, false};
  const cx::CxRecord labels = cx::CxAtomLabels{{std::nullopt, std::string("x")}};
  struct Case {
    std::string_view name;
    std::vector<cx::CxRecord> records;
    std::vector<C> log;
    std::string_view message;
  };
  const Case cases[] = {
      {"missing record", {wedges}, {begin(3)}, "CX progress checkpoint references a missing record"},
      {"item before begin", {wedges}, {item(0, 0)}, "CX wedge item has no begin checkpoint"},
      {"begin twice", {wedges}, {begin(0), begin(0)}, "CX wedge progress has an invalid begin checkpoint"},
      {"item out of order", {wedges}, {begin(0), item(0, 1)}, "CX wedge item checkpoints are out of order"},
      {"short completion", {wedges}, {begin(0), done(0)}, "CX wedge completion does not match parsed pairs"},
      {"completion before begin", {wedges}, {done(0)}, "CX wedge completion has no begin checkpoint"},
      {"nested coordinates", {coords}, {begin(0), begin(0)}, "nested CX coordinate progress record"},
      {"coordinates lost a row",
       {coords},
       {begin(0), done(0)},
       "CX coordinate completion does not match committed rows"},
      {"empty label slot", {labels}, {item(0, 0)}, "CX atom slot checkpoint references an empty slot"},
      {"label begin", {labels}, {begin(0)}, "CX atom slot progress has an invalid checkpoint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    QueryGraph g = graph_of("C-C", {.skip_cleanup = true});
    cx::CxExtensions block;
    block.records = c.records;
    block.checkpoints = c.log;
    block.complete = true;
    block.consumed = 9;
    std::uint64_t cursor = 0;
    auto r = apply_cx_extensions_to_query(g, block, cursor);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "CXSMARTS parse error: " + std::string(c.message));
    EXPECT_NE(cursor, 9u);  // the failing checkpoint's position, not the block's end
  }

  // A hierarchy record a failure leaves open is taken back; one the failure closes keeps its entries.
  // The hierarchy's completion is replaced by a parent row it lacks, or by a child out of order.
  const struct {
    std::uint64_t item;
    std::uint8_t phase;
    std::string_view message, parents;
  } hierarchies[] = {
      {5, 0, "CX SGroup hierarchy parent references a missing row", "-/<none> -/<none>"},
      {7, 1, "query graph is invalid after CX lowering: CX SGroup hierarchy item checkpoints are out of order",
       "-/<none> 0/1"},
  };
  for (const auto& h : hierarchies) {
    SCOPED_TRACE(std::string(h.message));
    QueryGraph g = graph_of("C-C", {.skip_cleanup = true});
    cx::CxExtensions block = cx::parse_cx_extensions("|SgD:0:a:1::::,SgD:1:b:2::::,SgH:0:1|", std::nullopt);
    ASSERT_EQ(block.checkpoints.back().phase, 2);
    block.checkpoints.back() = C{1, h.item, block.checkpoints.back().record, 0, h.phase};
    std::uint64_t cursor = 0;
    auto r = apply_cx_extensions_to_query(g, block, cursor);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "CXSMARTS parse error: " + std::string(h.message));
    EXPECT_EQ(parents_of(g), h.parents);
  }

  // A coordinate record whose completion never came still gives its conformer.
  QueryGraph g = graph_of("C-C", {.skip_cleanup = true});
  cx::CxExtensions block;
  block.records = {coords};
  block.checkpoints = {begin(0), item(0, 0)};
  std::uint64_t cursor = 0;
  ASSERT_TRUE(apply_cx_extensions_to_query(g, block, cursor));
  ASSERT_EQ(g.conformers_3d.size(), 1u);
  EXPECT_DOUBLE_EQ(g.conformers_3d[0].coords[0].y, 2.0);
  EXPECT_DOUBLE_EQ(g.conformers_3d[0].coords[1].x, 0.0);  // no row: the origin
}

}  // namespace
}  // namespace quillmere::search
