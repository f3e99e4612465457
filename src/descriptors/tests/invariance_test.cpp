// Every descriptor over a share of the ChEMBL corpus gives the same value when the atoms are
// renumbered. The valence rows and the stored rings travel with the atoms, so this checks the
// descriptors alone, whichever rings perception would find in the new order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/descriptors/chi.hpp"
#include "quillmere/descriptors/composition.hpp"
#include "quillmere/descriptors/counts.hpp"
#include "quillmere/descriptors/shape.hpp"
#include "quillmere/descriptors/stereo_centers.hpp"
#include "quillmere/descriptors/tpsa.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::SanitizedMolecule;

// Checks that descriptor values depend on the molecule and not on the order of its atoms.
// every_value runs a fixed sequence of descriptor calls, and renumbered builds the same molecule
// under a permutation. The test takes one reference per selected molecule and compares three
// shuffles with it. Entries are matched by position, so both lists have to come from the same call
// sequence. Formulas must be equal as text, numbers only within the tolerance of same_value.
struct DescriptorValues {
  std::vector<std::pair<std::string, double>> numbers;
  std::vector<std::string> formulas;
};

// A failed result is reported here, under the descriptor's name, and becomes NaN so that the
// remaining descriptors still run. same_value accepts NaN against NaN, so a descriptor that fails
// in both orders shows up through this expectation and not through the comparison.
template <class T>
double value_of(const Result<T, DescriptorError>& r, const std::string& name) {
  EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message());
  return r ? static_cast<double>(*r) : NAN;
}

DescriptorValues every_value(const SanitizedMolecule& m) {
  DescriptorValues out;
  const model::Topology& t = m.topology;
  const ValenceRowsView rows = ValenceRowsView::of(m.valence);
  const auto add = [&](std::string name, auto result) {
    // The value is read before the name is moved into the list, because value_of still needs the
    // name for its message.
    const double v = value_of(result, name);
    out.numbers.emplace_back(std::move(name), v);
  };
  add("molecular_weight", molecular_weight(t, false, rows));
  add("heavy_weight", molecular_weight(t, true, rows));
  add("exact_molecular_weight", exact_molecular_weight(t, false, rows));
  for (bool isotopes : {false, true}) {
    auto f = molecular_formula(t, isotopes, isotopes, rows);
    // A failed formula leaves its message in the list, so there are two entries either way and the
    // text of the error is compared too.
    out.formulas.push_back(f ? *f : f.error().message());
  }
  add("num_heavy_atoms", num_heavy_atoms(t));
  add("total_atom_count", total_atom_count(t, rows));
  add("fraction_csp3", fraction_csp3(t, rows));
  add("num_rings", num_rings(m.rings));
  // Relies on the ring classes being numbered without gaps from 0 and on SaturatedCarbo being the
  // last one; a class added after it would go unchecked.
  for (int c = 0; c <= static_cast<int>(RingClass::SaturatedCarbo); ++c) {
    const auto ring_class = static_cast<RingClass>(c);
    add(std::string(ring_class_function(ring_class)), count_ring_class(t, m.rings, ring_class));
  }
  add("num_spiro_atoms", num_spiro_atoms(t, &m.rings));
  add("num_bridgehead_atoms", num_bridgehead_atoms(t, &m.rings));
  add("stereo_centers", count_atom_stereo_centers(t, false, rows, m.rings, StereoCenterKind::Any));
  add("unspecified_centers", count_atom_stereo_centers(t, false, rows, m.rings, StereoCenterKind::Unspecified));
  for (bool sp : {false, true}) {
    // Both slots start empty on each pass. A stored total is returned unless recomputation is
    // forced, so a shared slot would hand the plain total to the pass with sulfur and phosphorus.
    std::optional<double> total;
    std::optional<std::vector<double>> contributions;
    add(sp ? "tpsa_sp" : "tpsa", tpsa_contributions(t, rows, m.rings, sp, false, {total, contributions}, "tpsa"));
  }
  for (ChiWeights family : {ChiWeights::Simple, ChiWeights::Valence}) {
    std::optional<std::vector<double>> slot;
    // The weights are computed once per family and serve orders 0 to 4. If they fail, a single
    // entry under the bare prefix carries the error to value_of.
    auto w = chi_weights(family, t, rows, false, slot, "chi");
    const std::string prefix = family == ChiWeights::Simple ? "chi_n" : "chi_v";
    if (!w) {
      add(prefix, Result<double, DescriptorError>(std::unexpected(w.error())));
      continue;
    }
    // Order 0 comes back as a plain number, so it is wrapped in a Result to pass through add like
    // the others.
    add(prefix + "0", Result<double, DescriptorError>(chi_order_0(*w)));
    add(prefix + "1", chi_order_1(t, *w, "chi"));
    for (std::uint32_t order = 2; order <= 4; ++order)
      add(prefix + std::to_string(order), chi_order_from_weights(t, *w, order, "chi"));
  }
  add("chi_0", chi_0(t));
  add("chi_1", chi_1(t));
  add("hall_kier_alpha", hall_kier_alpha(t.atoms(), std::nullopt));
  add("kappa_1", kappa_1(t));
  add("kappa_2", kappa_2(t));
  add("kappa_3", kappa_3(t));
  add("phi", phi(t));
  return out;
}

// The molecule with atom i moved to position perm[i]; bonds keep their order and orientation, so
// every atom's neighbours keep their order and chirality marks keep their meaning.
SanitizedMolecule renumbered(const SanitizedMolecule& m, const std::vector<std::uint64_t>& perm) {
  // perm must hold each of 0..n-1 exactly once, or one slot would be written twice and another
  // left default. With perm = {2, 0, 1}, old atom 0 lands in slot 2 and a bond 0-1 becomes 2-0.
  const std::uint64_t n = m.topology.atom_count();
  std::vector<model::Atom> atoms(n);
  core::ValenceRows valence{std::vector<std::int32_t>(n), std::vector<std::int32_t>(n)};
  for (std::uint64_t i = 0; i < n; ++i) {
    atoms[perm[i]] = m.topology.atoms()[i];
    // The copied atom still carries its old id; it has to match the new position, which is what
    // the rewritten bond ends refer to.
    atoms[perm[i]].id = AtomId{perm[i]};
    valence.explicit_valence[perm[i]] = m.valence.explicit_valence[i];
    valence.implicit_hydrogens[perm[i]] = m.valence.implicit_hydrogens[i];
  }
  std::vector<model::Bond> bonds(m.topology.bonds().begin(), m.topology.bonds().end());
  for (model::Bond& b : bonds) {
    b.begin = AtomId{perm[index(b.begin)]};
    b.end = AtomId{perm[index(b.end)]};
    // A bond's stereo atoms are atom ids as well. Left unmapped, they would point at unrelated
    // atoms in the new order.
    b.map_stereo_atoms([&](AtomId a) { return AtomId{perm[index(a)]}; });
  }
  auto topology = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(topology);
  core::IndexRows atom_rings;
  for (std::uint64_t r = 0; r < m.rings.ring_count(); ++r) {
    std::vector<std::uint64_t> ring;
    for (std::uint64_t a : m.rings.atom_rings().row(r)) ring.push_back(perm[a]);
    atom_rings.push_row(ring);
  }
  // Bond rings are taken over unmapped, since the bonds keep their indices; only the atom rows
  // above needed perm.
  auto rings = core::SourceRingInfo::from_rings(n, m.topology.bond_count(), atom_rings,
                                                core::IndexRows::converted(m.rings.bond_rings()));
  EXPECT_TRUE(rings);
  // The find type is not among the arguments of from_rings, so it is carried over separately.
  rings->set_find_type(m.rings.find_type());
  return {*std::move(topology), std::move(valence), *std::move(rings)};
}

bool same_value(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // Adding terms in another order changes the rounding, so the limit is relative: values near 100
  // may differ by 1e-7. The 1e-3 floor keeps the limit at 1e-12 or more, so 0 and 1e-13 still
  // match.
  return std::abs(a - b) <= 1e-9 * std::max({std::abs(a), std::abs(b), 1e-3});
}

TEST(DescriptorInvariance, EveryTenthCorpusMoleculeUnderRenumbering) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared ChEMBL corpus not present");
  constexpr std::uint32_t k_seed = 20261216;
  // One generator runs through the whole corpus, so a given shuffle depends on the molecules
  // handled before it as well as on the seed.
  std::mt19937_64 rng(k_seed);
  std::size_t checked = 0;
  for (std::size_t i = 0; i < corpus.size(); i += 10) {
    auto parsed = smiles::parse_smiles(corpus[i], smiles::SmilesParseParams{});
    // Molecules with substance or stereo groups are left out because renumbered does not map such
    // groups to the new order.
    if (!parsed || !parsed->topology.substance_groups().empty() || !parsed->topology.stereo_groups().empty()) continue;
    auto sanitized = core::sanitize_topology(parsed->topology, core::SanitizeOperations::all());
    if (!sanitized) continue;  // the few corpus molecules that do not sanitize
    const SanitizedMolecule m{std::move(sanitized->topology), *std::move(sanitized->checked_valences),
                              *std::move(sanitized->ring_info)};
    const DescriptorValues reference = every_value(m);
    std::vector<std::uint64_t> perm(m.topology.atom_count());
    for (int round = 0; round < 3; ++round) {
      std::iota(perm.begin(), perm.end(), 0);
      std::shuffle(perm.begin(), perm.end(), rng);
      const DescriptorValues values = every_value(renumbered(m, perm));
      SCOPED_TRACE(corpus[i] + " (seed " + std::to_string(k_seed) + ", round " + std::to_string(round) + ")");
      // A formula mismatch ends the whole test, while the number checks below go on and report
      // every descriptor that differs.
      ASSERT_EQ(values.formulas, reference.formulas);
      for (std::size_t k = 0; k < values.numbers.size(); ++k) {
        EXPECT_TRUE(same_value(values.numbers[k].second, reference.numbers[k].second))
            << values.numbers[k].first << ": " << values.numbers[k].second << " vs " << reference.numbers[k].second;
      }
    }
    ++checked;
  }
  // Keeps the test from passing because nearly everything was skipped. Molecules are counted, not
  // rounds, and with one in ten taken the corpus needs more than 40,000 entries to get here.
  EXPECT_GT(checked, 4000u);
}

}  // namespace
}  // namespace quillmere::descriptors
