// A ChEMBL sample with hydrogens, one conformer each under four presets: accepted conformers keep
// the chiral tags, the double-bond stereo and the bond lengths of their bounds. Molecules without
// a conformer are listed with their failure counts.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "quillmere/conformer/embed_conformers.hpp"
#include "quillmere/conformer/graph_bounds.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::conformer {
namespace {

using model::Point3D;

Point3D minus(Point3D a, Point3D b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot3(Point3D a, Point3D b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3D cross3(Point3D a, Point3D b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The tag read from the points: counter-clockwise when the volume of neighbours 1 to 3 relative
// to neighbour 0 is negative (neighbours in adjacency order).
std::string stereo_violations(const model::Topology& t, const model::Conformer3D& c) {
  // Collects one entry for each centre or bond that disagrees with the graph. An empty string
  // means agreement, and otherwise the text names the atoms and bonds in the test failure.
  std::ostringstream out;
  for (const model::Atom& atom : t.atoms()) {
    const types::ChiralTag tag = atom.properties.chiral_tag;
    if (tag != types::ChiralTag::TetrahedralCcw && tag != types::ChiralTag::TetrahedralCw) continue;
    const auto nbrs = t.adjacency().neighbors(types::index(atom.id));
    // The volume needs four real neighbours, so a tagged centre with three is not checked here.
    if (nbrs.size() != 4) continue;
    const Point3D p0 = c.coords[types::index(nbrs[0].neighbor)];
    const double v = dot3(minus(c.coords[types::index(nbrs[1].neighbor)], p0),
                          cross3(minus(c.coords[types::index(nbrs[2].neighbor)], p0),
                                 minus(c.coords[types::index(nbrs[3].neighbor)], p0)));
    // Offsets along +x, +y and +z from neighbour 0 give a volume of 1, which reads as clockwise. A
    // volume of exactly zero also reads as clockwise, so a flat centre is reported only when its
    // tag is counter-clockwise.
    if ((v < 0.0) != (tag == types::ChiralTag::TetrahedralCcw)) out << " chiral atom " << types::index(atom.id);
  }
  for (const model::Bond& bond : t.bonds()) {
    const bool cis = bond.stereo == types::BondStereo::Cis || bond.stereo == types::BondStereo::Z;
    const bool trans = bond.stereo == types::BondStereo::Trans || bond.stereo == types::BondStereo::E;
    if ((!cis && !trans) || bond.stereo_atoms().size() != 2) continue;
    const Point3D a = c.coords[types::index(bond.stereo_atoms()[0])];
    const Point3D b = c.coords[types::index(bond.begin)];
    const Point3D e = c.coords[types::index(bond.end)];
    const Point3D d = c.coords[types::index(bond.stereo_atoms()[1])];
    // Both normals are taken against the same axis from b to e, so they point the same way when a
    // and d lie on one side. With b at (0,0,0), e at (1,0,0), a at (0,1,0) and d at (1,1,0) both
    // are (0,0,-1) and the product is 1, cis; moving d to (1,-1,0) turns it to -1, trans.
    const Point3D n1 = cross3(minus(a, b), minus(e, b));
    const Point3D n2 = cross3(minus(d, e), minus(e, b));
    const bool same_side = dot3(n1, n2) > 0.0;
    if (same_side != cis) out << " double bond " << types::index(bond.id);
  }
  return out.str();
}

// Each molecule is parsed, sanitized, given hydrogens and sanitized again, and is passed over
// without a failure if a step refuses it. An error from the embedding fails the test, while a run
// that returns no conformer is only listed at the end.
TEST(EmbedChembl, AcceptedConformersKeepStereoAndBonds) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared ChEMBL corpus not present");
  struct Preset {
    const char* name;
    EmbedParams params;
  };
  const Preset presets[] = {{"dg", EmbedParams::dg()},
                            {"kdg", EmbedParams::kdg()},
                            {"etkdg_v2", EmbedParams::etkdg_v2()},
                            {"etkdg_v3", EmbedParams::etkdg_v3()}};
  // The shared file carries no stereo; molecules with centres and stereo double bonds join it.
  std::vector<std::string> sample{"O[C@@H]1[C@@H](O)[C@H](O)[C@@H](CO)O[C@H]1O",
                                  "C[C@@H](O)[C@H](N)C(=O)O",
                                  "C/C=C/C(=O)OC",
                                  "F/C=C\\Cl",
                                  "CC/C=C\\C[C@H](C)N",
                                  "CC(C)C[C@H](NC(=O)[C@@H](Cc1ccccc1)NC(=O)c1cnccn1)B(O)O"};
  // Takes entries 0, 2400, 4800 and so on, so a corpus of 5000 lines adds three molecules.
  for (std::size_t index = 0; index < corpus.size(); index += 2400) sample.push_back(corpus[index]);
  std::size_t embedded = 0;
  std::ostringstream without;
  for (const std::string& text : sample) {
    auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{});
    if (!parsed) continue;
    auto sanitized = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
    // The hydrogen step below dereferences these valences, so a result without them cannot go on.
    if (!sanitized || !sanitized->checked_valences) continue;
    auto added = core::add_hydrogens(std::move(sanitized->topology), {}, {}, core::AddHsParams{}, std::nullopt,
                                     *sanitized->checked_valences);
    if (!added) continue;
    // The added hydrogens change the graph, so it is sanitized afresh. The reference t points into
    // this result, which has to live through all the presets.
    auto again = core::sanitize_topology(std::move(added->topology), core::SanitizeOperations::all());
    if (!again) continue;
    const model::Topology& t = again->topology;
    // The bounds come from the graph alone, so one matrix serves the four presets. It is computed
    // apart from the embedding and is the yardstick for the bond lengths below.
    auto bounds = dg_bounds(t);
    if (!bounds) continue;
    for (const Preset& preset : presets) {
      SCOPED_TRACE(text + " " + preset.name);
      // A copy, because the embedding writes its failure counts into the parameters and the preset
      // table is const.
      EmbedParams params = preset.params;
      // The fixed seed makes each run repeatable, so a failure can be reproduced from the traced
      // SMILES and preset name.
      params.random_seed = 42;
      params.track_failures = true;
      auto outcome = embed_conformers(t, {}, {}, 1, params);
      // ASSERT leaves the test at the first error, so the remaining molecules are not tried,
      // whereas the EXPECT checks below let the run go on.
      ASSERT_TRUE(outcome) << outcome.error().message();
      if (outcome->conformers.empty()) {
        without << text << " " << preset.name << " failures:";
        for (const std::uint32_t f : params.failures) without << ' ' << f;
        without << '\n';
        continue;
      }
      ++embedded;
      const model::Conformer3D& c = outcome->conformers[0];
      EXPECT_EQ(stereo_violations(t, c), "");
      for (const model::Bond& bond : t.bonds()) {
        const auto b = types::index(bond.begin);
        const auto e = types::index(bond.end);
        const double d = std::sqrt(dot3(minus(c.coords[b], c.coords[e]), minus(c.coords[b], c.coords[e])));
        // The distance-geometry field accepts a small residual violation; in strained fused small
        // rings it reaches a few hundredths of an angstrom.
        EXPECT_GE(d, bounds->matrix.lower(b, e) - 0.05) << "bond " << b << "-" << e;
        // With bounds of 1.50 and 1.54, for example, a length from 1.45 to 1.59 passes.
        EXPECT_LE(d, bounds->matrix.upper(b, e) + 0.05) << "bond " << b << "-" << e;
      }
    }
  }
  // Without this the test would pass with nothing checked if every molecule were skipped or left
  // without a conformer.
  EXPECT_GT(embedded, 0u);
  if (!without.str().empty()) std::cout << "molecules without a conformer:\n" << without.str();
}

}  // namespace
}  // namespace quillmere::conformer
