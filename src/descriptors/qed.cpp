// The constants and patterns are the published QED set; the eight log-desirabilities are summed with
// Neumaier's compensation in a fixed order, so a value is the same to the bit on every call.
#include "quillmere/descriptors/qed.hpp"

#include <array>
#include <cmath>
#include <set>

#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/descriptors/composition.hpp"
#include "quillmere/descriptors/crippen.hpp"
#include "quillmere/descriptors/pattern_cache.hpp"
#include "quillmere/descriptors/smarts_counts.hpp"
#include "quillmere/descriptors/tpsa.hpp"
#include "quillmere/model/topology_edit.hpp"

namespace quillmere::descriptors {
namespace {

// Handed to the shared helpers as the function name and put in each error built here, so a failure
// deep in pattern matching can be traced to this descriptor.
constexpr std::string_view k_qed = "qed";

// Parameters of one curve that rises and then falls: `c` is the centre, `d` the distance between
// the two flanks, `e` and `f` the widths of the rising and falling flank (smaller is steeper), `a`
// the floor and `b` the scale of the part above it. `dmax` divides the result, and `weight`
// multiplies its logarithm in the final mean.
struct Desirability {
  double a, b, c, d, e, f, dmax, weight;
};

// MW, ALOGP, HBA, HBD, PSA, ROTB, AROM, ALERTS.
constexpr std::array<Desirability, 8> k_desirability{{
    {2.817065973, 392.5754953, 290.7489764, 2.419764353, 49.22325677, 65.37051707, 104.9805561, 0.66},
    {3.172690585, 137.8624751, 2.534937431, 4.581497897, 0.822739154, 0.576295591, 131.3186604, 0.46},
    {2.948620388, 160.4605972, 3.615294657, 4.435986202, 0.290141953, 1.300669958, 148.7763046, 0.05},
    {1.618662227, 1010.051101, 0.985094388, 1e-9, 0.713820843, 0.920922555, 258.1632616, 0.61},
    {1.876861559, 125.2232657, 62.90773554, 87.83366614, 12.01999824, 28.51324732, 104.5686167, 0.06},
    {0.01, 272.4121427, 2.55837997, 1.565547684, 1.271567166, 2.758063707, 105.4420403, 0.65},
    {3.21778897, 957.7374108, 2.274627939, 1e-9, 1.317690384, 0.375760881, 312.337261, 0.48},
    {0.01, 1199.094025, -0.09002883, 1e-9, 0.185904477, 0.875193782, 417.725314, 0.95},
}};
// Sum of the weight column: 0.66 + 0.46 + 0.05 + 0.61 + 0.06 + 0.65 + 0.48 + 0.95 = 3.92. Nothing
// derives it from the table, so a changed weight needs a changed sum, or the result stops being a
// weighted mean.
constexpr double k_weight_sum = 3.92;

// The match counts of these patterns are added up with no check for an atom hit twice, so a new
// entry should not overlap an existing one.
constexpr std::array<std::string_view, 11> k_acceptors{
    "[oH0;X2]",
    "[OH1;X2;v2]",
    "[OH0;X2;v2]",
    "[OH0;X1;v2]",
    "[O-;X1]",
    "[SH0;X2;v2]",
    "[SH0;X1;v2]",
    "[S-;X1]",
    "[nH0;X2]",
    "[NH0;X1;v3]",
    "[$([N;+0;X3;v3]);!$(N[C,S]=O)]",
};

// The test is one recursive atom expression, so a match maps just the ring atom itself and not the
// neighbour that qualified it. That matters because all mapped atoms are later deleted.
constexpr std::string_view k_aliphatic_ring_atom = "[$([A;R][!a])]";

// Each entry can add at most one to the alert count. The long element list is two adjacent
// literals that the language joins into one pattern; a comma between them would split it into two
// broken patterns and give 117 initialisers for 116 slots, which does not compile.
constexpr std::array<std::string_view, 116> k_alerts{
    "*1[O,S,N]*1",
    "[S,C](=[O,S])[F,Br,Cl,I]",
    "[CX4][Cl,Br,I]",
    "[#6]S(=O)(=O)O[#6]",
    "[$([CH]),$(CC)]#CC(=O)[#6]",
    "[$([CH]),$(CC)]#CC(=O)O[#6]",
    "n[OH]",
    "[$([CH]),$(CC)]#CS(=O)(=O)[#6]",
    "C=C(C=O)C=O",
    "n1c([F,Cl,Br,I])cccc1",
    "[CH1](=O)",
    "[#8][#8]",
    "[C;!R]=[N;!R]",
    "[N!R]=[N!R]",
    "[#6](=O)[#6](=O)",
    "[#16][#16]",
    "[#7][NH2]",
    "C(=O)N[NH2]",
    "[#6]=S",
    "[$([CH2]),$([CH][CX4]),$(C([CX4])[CX4])]=[$([CH2]),$([CH][CX4]),$(C([CX4])[CX4])]",
    "C1(=[O,N])C=CC(=[O,N])C=C1",
    "C1(=[O,N])C(=[O,N])C=CC=C1",
    "a21aa3a(aa1aaaa2)aaaa3",
    "a31a(a2a(aa1)aaaa2)aaaa3",
    "a1aa2a3a(a1)A=AA=A3=AA=A2",
    "c1cc([NH2])ccc1",
    "[Hg,Fe,As,Sb,Zn,Se,se,Te,B,Si,Na,Ca,Ge,Ag,Mg,K,Ba,Sr,Be,Ti,Mo,Mn,Ru,Pd,Ni,Cu,Au,Cd,Al,Ga,Sn,Rh,Tl,Bi,Nb,Li,Pb,Hf,"
    "Ho]",
    "I",
    "OS(=O)(=O)[O-]",
    "[N+](=O)[O-]",
    "C(=O)N[OH]",
    "C1NC(=O)NC(=O)1",
    "[SH]",
    "[S-]",
    "c1ccc([Cl,Br,I,F])c([Cl,Br,I,F])c1[Cl,Br,I,F]",
    "c1cc([Cl,Br,I,F])cc([Cl,Br,I,F])c1[Cl,Br,I,F]",
    "[CR1]1[CR1][CR1][CR1][CR1][CR1][CR1]1",
    "[CR1]1[CR1][CR1]cc[CR1][CR1]1",
    "[CR2]1[CR2][CR2][CR2][CR2][CR2][CR2][CR2]1",
    "[CR2]1[CR2][CR2]cc[CR2][CR2][CR2]1",
    "[CH2R2]1N[CH2R2][CH2R2][CH2R2][CH2R2][CH2R2]1",
    "[CH2R2]1N[CH2R2][CH2R2][CH2R2][CH2R2][CH2R2][CH2R2]1",
    "C#C",
    "[OR2,NR2]@[CR2]@[CR2]@[OR2,NR2]@[CR2]@[CR2]@[OR2,NR2]",
    "[$([N+R]),$([n+R]),$([N+]=C)][O-]",
    "[#6]=N[OH]",
    "[#6]=NOC=O",
    "[#6](=O)[CX4,CR0X3,O][#6](=O)",
    "c1ccc2c(c1)ccc(=O)o2",
    "[O+,o+,S+,s+]",
    "N=C=O",
    "[NX3,NX4][F,Cl,Br,I]",
    "c1ccccc1OC(=O)[#6]",
    "[CR0]=[CR0][CR0]=[CR0]",
    "[C+,c+,C-,c-]",
    "N=[N+]=[N-]",
    "C12C(NC(N1)=O)CSC2",
    "c1c([OH])c([OH,NH2,NH])ccc1",
    "P",
    "[N,O,S]C#N",
    "C=C=O",
    "[Si][F,Cl,Br,I]",
    "[SX2]O",
    "[SiR0,CR0](c1ccccc1)(c2ccccc2)(c3ccccc3)",
    "O1CCCCC1OC2CCC3CCCCC3C2",
    "N=[CR0][N,n,O,S]",
    "[cR2]1[cR2][cR2]([Nv3X3,Nv4X4])[cR2][cR2][cR2]1[cR2]2[cR2][cR2][cR2]([Nv3X3,Nv4X4])[cR2][cR2]2",
    "C=[C!r]C#N",
    "[cR2]1[cR2]c([N+0X3R0,nX3R0])c([N+0X3R0,nX3R0])[cR2][cR2]1",
    "[cR2]1[cR2]c([N+0X3R0,nX3R0])[cR2]c([N+0X3R0,nX3R0])[cR2]1",
    "[cR2]1[cR2]c([N+0X3R0,nX3R0])[cR2][cR2]c1([N+0X3R0,nX3R0])",
    "[OH]c1ccc([OH,NH2,NH])cc1",
    "c1ccccc1OC(=O)O",
    "[SX2H0][N]",
    "c12ccccc1(SC(S)=N2)",
    "c12ccccc1(SC(=S)N2)",
    "c1nnnn1C=O",
    "s1c(S)nnc1NC=O",
    "S1C=CSC1=S",
    "C(=O)Onnn",
    "OS(=O)(=O)C(F)(F)F",
    "N#CC[OH]",
    "N#CC(=O)",
    "S(=O)(=O)C#N",
    "N[CH2]C#N",
    "C1(=O)NCC1",
    "S(=O)(=O)[O-,OH]",
    "NC[F,Cl,Br,I]",
    "C=[C!r]O",
    "[NX2+0]=[O+0]",
    "[OR0,NR0][OR0,NR0]",
    "C(=O)O[C,H1].C(=O)O[C,H1].C(=O)O[C,H1]",
    "[CX2R0][NX3R0]",
    "c1ccccc1[C;!R]=[C;!R]c2ccccc2",
    "[NX3R0,NX4R0,OR0,SX2R0][CX4][NX3R0,NX4R0,OR0,SX2R0]",
    "[s,S,c,C,n,N,o,O]~[n+,N+](~[s,S,c,C,n,N,o,O])(~[s,S,c,C,n,N,o,O])~[s,S,c,C,n,N,o,O]",
    "[s,S,c,C,n,N,o,O]~[nX3+,NX3+](~[s,S,c,C,n,N])~[s,S,c,C,n,N]",
    "[*]=[N+]=[*]",
    "[SX3](=O)[O-,OH]",
    "N#N",
    "F.F.F.F",
    "[R0;D2][R0;D2][R0;D2][R0;D2]",
    "[cR,CR]~C(=O)NC(=O)~[cR,CR]",
    "C=!@CC=[O,S]",
    "[#6,#8,#16][#6](=O)O[#6]",
    "c[C;R0](=[O,S])[#6]",
    "c[SX2][C;!R]",
    "C=C=C",
    "c1nc([F,Cl,Br,I,S])ncc1",
    "c1ncnc([F,Cl,Br,I,S])c1",
    "c1nc(c2c(n1)nc(n2)[F,Cl,Br,I])",
    "[#6]S(=O)(=O)c1ccc(cc1)F",
    "[15N]",
    "[13C]",
    "[18O]",
    "[34S]",
};

// Multiplies a rising sigmoid by a falling one, adds the floor and scales. For the last row, x = 0
// gives about 0.84 and x = 1 about 0.64. Far from the centre the product goes to zero and `a /
// dmax` is left; `a` is positive in every row, so the logarithm taken later stays finite for
// finite input.
double desirability(const Desirability& p, double x) {
  const double t = x - p.c;
  const double half_d = p.d * 0.5;
  // Far below the centre these exponentials may overflow to infinity. That is harmless, because
  // they are only used as divisors after adding one, which gives zero and not NaN.
  const double e1 = std::exp((t + half_d) / (-p.e));
  const double e2 = std::exp((t - half_d) / (-p.f));
  return ((1.0 - 1.0 / (e2 + 1.0)) * (p.b / (e1 + 1.0)) + p.a) / p.dmax;
}

// Carries the rounding error of each addition in `c` and adds it once at the end. For {1, 1e100,
// 1, -1e100} the plain sum `s` ends at 0 while `c` has collected 2, so the result is 2. Compiler
// options that let floating-point sums be regrouped would cancel `c` to zero.
double neumaier_sum(std::span<const double> values) {
  double s = 0.0;
  double c = 0.0;
  for (const double v : values) {
    const double t = s + v;
    // The error is recovered by starting from the operand of larger magnitude, since it is the
    // smaller one whose low digits were lost in `t`.
    if (std::abs(s) >= std::abs(v)) {
      c += (s - t) + v;
    } else {
      c += (v - t) + s;
    }
    s = t;
  }
  // Once a term is infinite, `c` turns into NaN through inf - inf; returning `s` alone keeps the
  // infinity.
  return std::isfinite(c) && c != 0.0 ? s + c : s;
}

Result<core::SourceRingInfo, DescriptorError> rings_of(const model::Topology& topology) {
  auto rings = core::find_ring_info(core::RingGraphView::of(topology));
  if (!rings) return fail(DescriptorError::Ring{k_qed, errors::Box(std::move(rings).error())});
  return *std::move(rings);
}

// The rings left once every aliphatic ring atom bonded to a non-aromatic atom is gone.
Result<std::uint32_t, DescriptorError> aromatic_ring_count(const DescriptorMatchTarget& target,
                                                           const model::Topology& topology) {
  // The mapped indices are used as atom ids in `topology`, so `target` must have been built from
  // that same topology.
  QM_TRY(const std::vector<search::MatchResult> matches, find_pattern_matches(target, k_qed, k_aliphatic_ring_atom));
  // The set merges atoms that turn up in several matches, so each atom is marked for removal once.
  std::set<std::uint64_t> removed;
  for (const search::MatchResult& match : matches) removed.insert(match.atom_mapping.begin(), match.atom_mapping.end());
  std::optional<model::Topology> reduced;
  // Without a match no edit is made and the rings are counted on the input topology. Tetralin
  // loses its four CH2 atoms and gives 1. In fluorene the CH2 has only aromatic neighbours, so it
  // stays, and its five-membered ring is counted with the two benzene rings.
  if (!removed.empty()) {
    model::TopologyEditor editor(topology);
    for (const std::uint64_t a : removed) {
      if (auto marked = editor.remove_atom(a); !marked) {
        return fail(DescriptorError::TopologyEdit{k_qed, errors::Box(std::move(marked).error())});
      }
    }
    auto edited = model::apply_topology_edit(std::move(editor));
    if (!edited) return fail(DescriptorError::TopologyEdit{k_qed, errors::Box(std::move(edited).error())});
    reduced = std::move(edited->topology);
  }
  // Rings have to be perceived again here, because those held by the caller still include the
  // removed atoms.
  QM_TRY(const core::SourceRingInfo rings, rings_of(reduced ? *reduced : topology));
  if (rings.ring_count() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(DescriptorError::CountOverflow{k_qed, "AROM"});
  }
  return static_cast<std::uint32_t>(rings.ring_count());
}

}  // namespace

// Computes the eight properties in the row order of `k_desirability`, turns each into a
// desirability and returns their weighted geometric mean. The first failing step ends the
// calculation with its error.
Result<double, DescriptorError> qed(const core::MoleculeRef& molecule) {
  // Everything below reads this reduced copy, never the input again: atom indices, valence rows
  // and rings must all belong to the same topology. The `[!a]` test in the aromatic ring count
  // would also be met by a hydrogen written as an atom.
  auto removed = core::remove_hydrogens_with_coordinates(molecule.topology, molecule.coordinates, molecule.properties,
                                                         core::RemoveHsParams{}, std::nullopt);
  if (!removed) return fail(DescriptorError::Hydrogens{k_qed, errors::Box(std::move(removed).error())});
  const model::Topology& copy = removed->topology;
  // A view into `removed->valence`, so `removed` has to stay alive and unchanged while `rows` or
  // `target` is in use.
  const ValenceRowsView rows = ValenceRowsView::of(removed->valence);
  // The rows are read by atom index, so both must have exactly one entry per atom of the copy.
  if (rows.explicit_valence.size() != copy.atom_count() || rows.implicit_hydrogens.size() != copy.atom_count()) {
    return fail(DescriptorError::MissingFinalHydrogenState{"valence"});
  }
  std::optional<core::SourceRingInfo> computed_rings;
  if (!removed->ring_info) {
    QM_TRY(computed_rings, rings_of(copy));
  }
  // `computed_rings` is filled exactly when `ring_info` is absent, so the dereferenced optional
  // holds a value on either branch.
  const core::SourceRingInfo& rings = removed->ring_info ? *removed->ring_info : *computed_rings;
  QM_TRY(const DescriptorMatchTarget target, descriptor_match_target(copy, rows, &rings, k_qed));

  // The copy's own cache: filled here, dropped at the end.
  std::optional<double> logp_total, mr_total, tpsa_total;
  std::optional<std::vector<double>> logp_list, mr_list, tpsa_list;

  std::array<double, 8> x{};
  QM_TRY(x[0], molecular_weight(copy, false, rows));
  QM_TRY(const CrippenTotals crippen,
         crippen_totals(copy, rows, rings, true, false, {logp_total, mr_total}, {logp_list, mr_list}));
  x[1] = crippen.logp;
  std::uint32_t hba = 0;
  // The presence test lets absent patterns skip the full count.
  for (const std::string_view pattern : k_acceptors) {
    QM_TRY(const bool present, pattern_present(target, k_qed, pattern));
    if (!present) continue;
    QM_TRY(const std::uint32_t count, count_pattern_matches(target, k_qed, pattern));
    // Compares against the room left so that the test itself cannot wrap: with `hba` two below the
    // maximum, a count of 3 is greater than 2 and fails before the addition.
    if (count > std::numeric_limits<std::uint32_t>::max() - hba) {
      return fail(DescriptorError::CountOverflow{k_qed, "HBA"});
    }
    hba += count;
  }
  x[2] = hba;
  QM_TRY(const std::uint32_t hbd, num_hbd(copy, rows));
  x[3] = hbd;
  QM_TRY(x[4], tpsa_contributions(copy, rows, rings, false, false, {tpsa_total, tpsa_list}, "tpsa"));
  QM_TRY(const std::uint32_t rotb, num_rotatable_bonds(copy, rows, rings, RotatableBondsOptions::Strict));
  x[5] = rotb;
  QM_TRY(const std::uint32_t arom, aromatic_ring_count(target, copy));
  x[6] = arom;
  std::uint32_t alerts = 0;
  for (const std::string_view pattern : k_alerts) {
    // Presence is counted, not matches: two nitro groups add 1 for the nitro pattern. One group
    // may still hit several patterns, as an acyl hydrazide C(=O)N[NH2] also matches `[#7][NH2]`.
    // The total cannot pass 116, so no overflow check is needed.
    QM_TRY(const bool present, pattern_present(target, k_qed, pattern));
    alerts += present ? 1 : 0;
  }
  x[7] = alerts;

  std::array<double, 8> terms{};
  for (std::size_t i = 0; i < terms.size(); ++i) {
    terms[i] = k_desirability[i].weight * std::log(desirability(k_desirability[i], x[i]));
  }
  // Dividing by the weight sum makes this a mean: if all eight desirabilities were 0.5, the sum
  // would be 3.92 * ln 0.5 and the result 0.5.
  return std::exp(neumaier_sum(terms) / k_weight_sum);
}

}  // namespace quillmere::descriptors
