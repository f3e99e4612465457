// Scoring: aromatic rings, substructure terms and hydrogens on P, S, Se and Te; the default terms;
// the score the canonical choice compares; materialising the chosen candidate.
#include <algorithm>
#include <limits>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/tautomer/tautomer.hpp"

namespace quillmere::tautomer {
namespace {

struct DefaultTerm {
  const char* name;
  const char* smarts;
  std::int32_t score;
};

// Terms overlap and their matches add up. Acetic acid, CC(=O)O, matches "C=O" (2), "C=hetero" (1),
// "C(=hetero)-hetero" (2) and "methyl" (1) once each, 6 in all. The -4 of "aci-nitro" cancels the
// 4 which the same C=N-OH atoms earn from "oxim".
const DefaultTerm k_default_terms[] = {
    {"benzoquinone", "[#6]1([#6]=[#6][#6]([#6]=[#6]1)=,:[N,S,O])=,:[N,S,O]", 25},
    {"oxim", "[#6]=[N][OH]", 4},
    {"C=O", "[#6]=,:[#8]", 2},
    {"N=O", "[#7]=,:[#8]", 2},
    {"P=O", "[#15]=,:[#8]", 2},
    {"C=hetero", "[C]=[!#1;!#6]", 1},
    {"C(=hetero)-hetero", "[C](=[!#1;!#6])[!#1;!#6]", 2},
    {"aromatic C = exocyclic N", "[c]=!@[N]", -1},
    {"methyl", "[CX4H3]", 1},
    {"guanidine terminal=N", "[#7]C(=[NR0])[#7H0]", 1},
    {"guanidine endocyclic=N", "[#7;R][#6;R]([N])=[#7;R]", 2},
    {"aci-nitro", "[#6]=[N+]([O-])[OH]", -4},
};

// Clamping comes before the cast, so 3000000000 becomes 2147483647 and not a negative number.
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// A SMARTS that does not parse is no error here: the term keeps its texts and score but has no
// pattern, and `score_tautomer` passes over it.
TautomerScoreTerm make_tautomer_score_term(std::string_view name, std::string_view smarts, std::int32_t score) {
  TautomerScoreTerm term{
      .pattern = std::nullopt, .name = std::string(name), .smarts = std::string(smarts), .score = score};
  if (auto graph = search::parse_smarts(smarts)) term.pattern = *std::move(graph);
  return term;
}

const std::vector<TautomerScoreTerm>& default_tautomer_score_terms() {
  // The language runs this initialiser once, even when several threads make the first call
  // together, and later calls return the same vector.
  static const std::vector<TautomerScoreTerm> terms = [] {
    std::vector<TautomerScoreTerm> out;
    for (const DefaultTerm& t : k_default_terms) out.push_back(make_tautomer_score_term(t.name, t.smarts, t.score));
    return out;
  }();
  return terms;
}

Result<TautomerScore, TautomerError> score_tautomer(const core::MoleculeRef& view,
                                                    std::span<const TautomerScoreTerm> terms) {
  const model::Topology& topology = view.topology;
  // Matching may fill in missing rings and valence rows, so it works on a copy and the caller's
  // view stays unchanged.
  TautomerCandidate working{
      .rings = std::nullopt, .topology = topology.clone(), .properties = {}, .valence = std::nullopt};
  // Every ring in the set can add to the score, so rings found by another method could change the
  // result; they are computed anew instead of reused.
  if (view.rings != nullptr && view.rings->initialized() &&
      view.rings->find_type() == core::RingFindType::SymmetricSssr) {
    working.rings = *view.rings;
  } else {
    auto rings = core::compute_ring_info_for_topology(topology, false);
    if (!rings) return fail(TautomerError::Rings{errors::Box<errors::RingError>(std::move(rings).error())});
    working.rings = *std::move(rings);
  }
  if (view.valence) working.valence = view.valence->copy();

  TautomerScore score;
  // Sums are taken in 64 bits and held to the 32-bit range, so large term scores cannot wrap.
  std::int64_t ring = 0;
  const core::CompactIndexRows& bond_rings = working.rings->bond_rings();
  for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
    // A ring scores only if each of its bonds is aromatic, and gets the higher value only if all
    // its atoms are carbon. Benzene gives 250, pyridine 100, naphthalene 500 and indole 350. A
    // bond index outside the topology rules the ring out.
    bool aromatic = true;
    bool carbon = true;
    for (std::uint64_t b : bond_rings.row(r)) {
      if (b >= topology.bond_count()) {
        aromatic = false;
        break;
      }
      const model::Bond& bond = topology.bonds()[b];
      if (!bond.is_aromatic) {
        aromatic = false;
        break;
      }
      carbon = carbon && topology.atom(bond.begin).element.atomic_number() == 6 &&
               topology.atom(bond.end).element.atomic_number() == 6;
    }
    if (aromatic) ring += carbon ? 250 : 100;
  }
  score.ring = saturate(ring);

  std::int64_t substructure = 0;
  for (const TautomerScoreTerm& term : terms) {
    if (!term.pattern) continue;
    // Unlike a term without a pattern, a pattern that fails to compile ends the scoring with an
    // error.
    auto compiled = search::compile_query(*term.pattern);
    if (!compiled) return fail(TautomerError::QueryCompile{std::move(compiled).error()});
    QM_TRY(search::MatchRows matches, find_transform_matches(working, *compiled));
    // Each match counts, and both factors are widened first so that the product is formed in 64
    // bits.
    substructure += std::int64_t{term.score} * static_cast<std::int64_t>(matches.size());
  }
  score.substructure = saturate(substructure);

  std::int64_t hetero = 0;
  for (std::uint64_t i = 0; i < topology.atom_count(); ++i) {
    const model::Atom& atom = topology.atoms()[i];
    const std::uint8_t z = atom.element.atomic_number();
    if (z != 15 && z != 16 && z != 34 && z != 52) continue;
    std::int64_t total = atom.properties.explicit_hydrogens;
    if (!atom.properties.no_implicit) {
      // Implicit hydrogens are read from the caller's view, not from `working`, whose rows
      // matching may have filled. Missing or negative counts are an error, but only for these
      // elements and only where implicit hydrogens are allowed; other molecules score without
      // valence rows.
      if (!view.valence || i >= view.valence->implicit_hydrogens.size() || view.valence->implicit_hydrogens[i] < 0) {
        return fail(TautomerError::Valence{errors::Box<errors::ValenceError>(
            errors::ValenceError(errors::ValenceError::ImplicitValenceCacheNotInitialized{AtomId{i}}))});
      }
      total += view.valence->implicit_hydrogens[i];
    }
    // Each hydrogen costs one point: a thiol SH gives -1, PH3 gives -3.
    hetero -= total;
  }
  score.hetero_hydrogen = saturate(hetero);
  return score;
}

Result<std::int64_t, TautomerError> choice_score(const core::MoleculeRef& view, const TautomerParams& params) {
  // A scorer replaces all three parts of the score, and `score_params` is then not read.
  if (params.scorer) {
    QM_TRY(std::int32_t value, params.scorer->score(view));
    return std::int64_t{value};
  }
  // A list that is set but empty does not fall back to the defaults: the substructure part is then
  // 0, while rings and hydrogens still count. The span only refers to the terms, which outlive
  // this call.
  const std::span<const TautomerScoreTerm> terms =
      params.score_params ? std::span<const TautomerScoreTerm>(*params.score_params) : default_tautomer_score_terms();
  QM_TRY(TautomerScore score, score_tautomer(view, terms));
  return score.total();
}

Result<TautomerCandidate, TautomerError> materialize_tautomer_candidate(const core::MoleculeRef& view) {
  QM_TRY(TautomerCandidate candidate, prepare_tautomer_source(view));
  QM_TRY_VOID(reperceive_tautomer_stereo(candidate));
  // The marks are set before the candidate is handed out, because its claim of perceived stereo
  // makes later readers rely on them.
  QM_TRY_VOID(mark_possible_stereo_centers(candidate));
  return candidate;
}

}  // namespace quillmere::tautomer
