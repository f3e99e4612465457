// Pattern counts run through the process-wide pattern cache; the texts are matched as written.
#include "quillmere/descriptors/smarts_counts.hpp"

#include <limits>
#include <string_view>

namespace quillmere::descriptors {
namespace {

constexpr std::string_view k_heteroatom_smarts = "[!#6;!#1]";
constexpr std::string_view k_hba_smarts =
    "[$([O,S;H1;v2]-[!$(*=[O,N,P,S])]),$([O,S;H0;v2]),$([O,S;-]),$([N;v3;!$(N-*=!@[O,N,P,S])]),$([nH0X2,o,s;+0])]";
// A single-atom pattern, so it counts donor atoms: an NH2 group is one match, although it carries
// two hydrogens.
constexpr std::string_view k_hbd_smarts = "[N&!H0&v3,N&!H0&+1&v4,O&H1&+0,S&H1&+0,n&H1&+0]";
constexpr std::string_view k_amide_smarts = "C(=[O;!R])N";
// The amide-type exclusions stand on the first atom only. In an acyclic amide both ends of the C-N
// bond fail them, so the bond matches in neither direction, while a bond from an ordinary chain
// carbon to the amide carbon can still match starting from the chain side.
constexpr std::string_view k_rotatable_strict_smarts =
    "[!$(*#*)&!D1&!$(C(F)(F)F)&!$(C(Cl)(Cl)Cl)&!$(C(Br)(Br)Br)&!$(C([CH3])([CH3])[CH3])&!$([CH3])&!$([CD3](=[N,O,S])-!@"
    "["
    "#7,O,S!D1])&!$([#7,O,S!D1]-!@[CD3]=[N,O,S])&!$([CD3](=[N+])-!@[#7!D1])&!$([#7!D1]-!@[CD3]=[N+])]-,:;!@[!$(*#*)&!"
    "D1&!$(C(F)(F)F)&!$(C(Cl)(Cl)Cl)&!$(C(Br)(Br)Br)&!$(C([CH3])([CH3])[CH3])&!$([CH3])]";
constexpr std::string_view k_rotatable_nonstrict_smarts = "[!$(*#*)&!D1]-,:;!@[!$(*#*)&!D1]";
// Accepts any non-ring single or aromatic bond whose ends are not terminal heavy atoms. It is
// wider than the strict pattern because the linkage count subtracts its exceptions afterwards.
constexpr std::string_view k_linkage_candidate_smarts = "[!$([D1&!#1])]-,:;!@[!$([D1&!#1])]";
constexpr std::string_view k_biaryl_smarts =
    "[a;r6;$(a(-,:;!@[a;r6])(a[!#1])a[!#1])]-,:;!@[a;r6;$(a(-,:;!@[a;r6])(a[!#1])a)]";
constexpr std::string_view k_triple_neighbour_smarts = "C#[#6,#7]";
constexpr std::string_view k_amide_linkage_smarts = "[C&!R](=O)NC";

// The lengths pin the long patterns, some of them joined from several literals, so a dropped or
// doubled character stops the build. An intended edit must update the number here; a change that
// keeps the length is not noticed.
static_assert(k_hba_smarts.size() == 108 && k_hbd_smarts.size() == 46 && k_rotatable_strict_smarts.size() == 310 &&
              k_biaryl_smarts.size() == 79 && k_linkage_candidate_smarts.size() == 34);

constexpr std::uint8_t k_nitrogen = 7;
constexpr std::uint8_t k_oxygen = 8;

bool nitrogen_or_oxygen(const model::Atom& atom) {
  const auto z = atom.element.atomic_number();
  return z == k_nitrogen || z == k_oxygen;
}

// For patterns with ring tests such as `!@` or `!R`, which need the ring rows in the target. The
// target lives only for this one count.
Result<std::uint32_t, DescriptorError> count_with_rings(const model::Topology& topology, ValenceRowsView rows,
                                                        const core::SourceRingInfo& rings, std::string_view function,
                                                        std::string_view smarts) {
  QM_TRY(const DescriptorMatchTarget target, descriptor_match_target(topology, rows, &rings, function));
  return count_pattern_matches(target, function, smarts);
}

// Candidate bonds less biaryl and triple-bond-neighbour linkages, then one less per amide linkage
// that shares no atom with an earlier one; never below zero.
Result<std::uint32_t, DescriptorError> strict_linkage_count(const DescriptorMatchTarget& target,
                                                            std::uint64_t atom_count) {
  constexpr std::string_view function = "num_rotatable_bonds";
  QM_TRY(const std::uint32_t candidates, count_pattern_matches(target, function, k_linkage_candidate_smarts));
  // With no candidates the result is already zero, and the other searches are skipped.
  if (candidates == 0) return 0u;
  QM_TRY(const std::uint32_t biaryl, count_pattern_matches(target, function, k_biaryl_smarts));
  QM_TRY(const std::uint32_t triple, count_pattern_matches(target, function, k_triple_neighbour_smarts));
  // The patterns are counted independently, so the subtrahend may be the larger number. Clamping
  // matters because the values are unsigned: 2 - 3 would wrap to 4294967295.
  std::uint32_t result = candidates > biaryl ? candidates - biaryl : 0;
  result = result > triple ? result - triple : 0;
  QM_TRY(const std::vector<search::MatchResult> amides, find_amide_linkage_matches(target, function));
  // One flag per atom, shared by all amide matches. The bounds tests below keep an index outside
  // the topology from reaching the vector.
  std::vector<bool> seen(atom_count, false);
  for (const search::MatchResult& match : amides) {
    bool fresh = true;
    for (std::uint64_t a : match.atom_mapping)
      if (a < atom_count && seen[a]) fresh = false;
    // Atoms are marked even when the match was not fresh. With matches {1,2,3,4}, {4,5,6,7} and
    // {7,8,9,10}, the second is blocked by atom 4 and the third by atom 7, so only one is
    // subtracted. The result therefore depends on the order in which the matches arrive.
    for (std::uint64_t a : match.atom_mapping)
      if (a < atom_count) seen[a] = true;
    if (fresh && result > 0) --result;
  }
  return result;
}

}  // namespace

// Counts every nitrogen and oxygen atom whatever its charge or bonding. The sum is kept in 64 bits
// so that the range check sees the true value before narrowing.
Result<std::uint32_t, DescriptorError> lipinski_hba(const model::Topology& topology) {
  std::uint64_t count = 0;
  for (const model::Atom& atom : topology.atoms()) count += nitrogen_or_oxygen(atom) ? 1 : 0;
  if (count > std::numeric_limits<std::uint32_t>::max())
    return fail(
        DescriptorError::Unsupported{"lipinski_hba", "the acceptor count does not fit the unsigned 32-bit result"});
  return static_cast<std::uint32_t>(count);
}

// Counts hydrogens and not donor atoms, so an NH2 group gives 2 here but 1 in `num_hbd`.
Result<std::uint32_t, DescriptorError> lipinski_hbd(const model::Topology& topology, ValenceRowsView rows) {
  constexpr std::string_view function = "lipinski_hbd";
  const std::uint64_t n = topology.atom_count();
  QM_TRY_VOID(check_valence_rows(rows, n, function));
  const model::Adjacency& adjacency = topology.adjacency();
  std::uint64_t total = 0;
  for (const model::Atom& atom : topology.atoms()) {
    if (!nitrogen_or_oxygen(atom)) continue;
    QM_TRY(const std::uint32_t own, atom_hydrogen_count(atom, n, rows.implicit_hydrogens, function));
    // Hydrogens recorded on the atom and hydrogens present as neighbouring atoms are added: one of
    // each gives 2.
    std::uint64_t hydrogens = own;
    for (const model::AdjacencyEntry& e : adjacency.neighbors(atom.id))
      hydrogens += topology.atom(e.neighbor).element.atomic_number() == 1 ? 1 : 0;
    total += hydrogens;
    // Checked after every atom, so the 64-bit total stops growing as soon as it leaves the 32-bit
    // range.
    if (total > std::numeric_limits<std::uint32_t>::max())
      return fail(
          DescriptorError::Unsupported{function, "the donor hydrogen count does not fit the unsigned 32-bit result"});
  }
  return static_cast<std::uint32_t>(total);
}

// The pattern reads nothing but atomic numbers, so the target is built with neither valence rows
// nor rings.
Result<std::uint32_t, DescriptorError> num_heteroatoms(const model::Topology& topology) {
  QM_TRY(const DescriptorMatchTarget target,
         descriptor_match_target(topology, std::nullopt, nullptr, "num_heteroatoms"));
  return count_pattern_matches(target, "num_heteroatoms", k_heteroatom_smarts);
}

Result<std::uint32_t, DescriptorError> num_hba(const model::Topology& topology, ValenceRowsView rows,
                                               const core::SourceRingInfo& rings) {
  return count_with_rings(topology, rows, rings, "num_hba", k_hba_smarts);
}

// The pattern tests hydrogens, valence and charge but no ring membership, hence the null ring
// argument. Adding a ring test to it would mean passing rings as `num_hba` does.
Result<std::uint32_t, DescriptorError> num_hbd(const model::Topology& topology, ValenceRowsView rows) {
  QM_TRY(const DescriptorMatchTarget target, descriptor_match_target(topology, rows, nullptr, "num_hbd"));
  return count_pattern_matches(target, "num_hbd", k_hbd_smarts);
}

Result<std::uint32_t, DescriptorError> num_amide_bonds(const model::Topology& topology, ValenceRowsView rows,
                                                       const core::SourceRingInfo& rings) {
  return count_with_rings(topology, rows, rings, "num_amide_bonds", k_amide_smarts);
}

// All modes share one target with rings, since each of their patterns contains `!@` or a ring
// test.
Result<std::uint32_t, DescriptorError> num_rotatable_bonds(const model::Topology& topology, ValenceRowsView rows,
                                                           const core::SourceRingInfo& rings,
                                                           RotatableBondsOptions mode) {
  constexpr std::string_view function = "num_rotatable_bonds";
  QM_TRY(const DescriptorMatchTarget target, descriptor_match_target(topology, rows, &rings, function));
  switch (mode) {
    case RotatableBondsOptions::NonStrict:
      return count_pattern_matches(target, function, k_rotatable_nonstrict_smarts);
    case RotatableBondsOptions::StrictLinkages:
      return strict_linkage_count(target, topology.atom_count());
    // Default is the same as Strict. The quantum numbers ask for Default and QED for Strict, so
    // giving Default another meaning would change the former and leave the latter alone.
    case RotatableBondsOptions::Default:
    case RotatableBondsOptions::Strict:
      break;
  }
  return count_pattern_matches(target, function, k_rotatable_strict_smarts);
}

// Returns the matches themselves, because the linkage count needs their atoms to detect overlap.
Result<std::vector<search::MatchResult>, DescriptorError> find_amide_linkage_matches(
    const DescriptorMatchTarget& target, std::string_view function) {
  return find_pattern_matches(target, function, k_amide_linkage_smarts);
}

}  // namespace quillmere::descriptors
