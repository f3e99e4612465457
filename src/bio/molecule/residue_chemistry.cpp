// The residue chemistry of the conversion: which cross-residue bonds are contacts, the double bonds
// of standard residues, charged four-valent nitrogens and the chirality kept on standard residues.
//
// Residue and atom names are compared without their padding blanks: the PDB reader keeps atom names
// in their four columns (" CA ") and residue names trimmed ("DA"), mmCIF keeps both trimmed, and
// the one table below must serve both.
#include <algorithm>
#include <span>
#include <string_view>

#include "molecule_steps.hpp"
#include "quillmere/bio/identifiers.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::bio {

namespace {

using model::AtomPdbResidueInfo;

// Cuts to `width` bytes first and trims afterwards, so " CA " at width 4 gives "CA" and a
// four-letter residue name "ABCD" at width 3 gives "ABC". The result is a view into `text` and
// must not outlive it.
std::string_view name_of(const model::PropertyText& text, std::size_t width) {
  const std::string_view raw = text.view();
  return trim_identifier_text(raw.substr(0, std::min(raw.size(), width)));
}
// The residue name as the double-bond and chirality rules read it: its first three bytes.
std::string_view rule_residue(const AtomPdbResidueInfo& info) { return name_of(info.residue_name, 3); }
// Four bytes cover the full PDB atom-name column, padding included.
std::string_view rule_atom(const AtomPdbResidueInfo& info) { return name_of(info.atom_name, 4); }

// The insertion code counts, so residues 52 and 52A of one chain are different. The model is not
// compared: both bonding steps check that the atoms share a model before they ask about residues.
bool same_residue(const AtomPdbResidueInfo& a, const AtomPdbResidueInfo& b) {
  return a.residue_number == b.residue_number && a.residue_name == b.residue_name && a.chain_id == b.chain_id &&
         a.insertion_code == b.insertion_code;
}

// Atomic numbers of B, C, N, O, Si, P, S, Ge, As, Se, Sb and Te, the elements allowed to bond
// across residues. Hydrogen, the halogens and the metals are absent, so a bond from one of them to
// another residue counts as a contact.
bool covalent_backbone_element(std::uint8_t z) {
  switch (z) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 14:
    case 15:
    case 16:
    case 32:
    case 33:
    case 34:
    case 51:
    case 52:
      return true;
    default:
      return false;
  }
}

// The order is by bytes, as `residue_double_bond` sorts its two names before it compares: "CD2"
// comes before "CG". A pair entered the other way round would never match.
struct NamePair {
  std::string_view first, second;  // first < second
};
// Ties a set of residue names to the double bonds they share. A residue belongs in one rule only,
// because the search stops at the first rule that lists it.
struct ResidueBondRule {
  std::span<const std::string_view> residues;
  std::span<const NamePair> pairs;
};

// Residues with no double bond in the table beyond the backbone C=O.
constexpr std::string_view k_plain_residues[] = {"ACE", "ALA", "CYS", "GLY", "ILE", "LEU",
                                                 "LYS", "MET", "PRO", "SER", "THR", "VAL"};
constexpr std::string_view k_arg[] = {"ARG"};
constexpr std::string_view k_asx[] = {"ASN", "ASP"};
constexpr std::string_view k_glx[] = {"GLN", "GLU"};
constexpr std::string_view k_his[] = {"HIS"};
constexpr std::string_view k_phe_tyr[] = {"PHE", "TYR"};
constexpr std::string_view k_trp[] = {"TRP"};
constexpr std::string_view k_adenine[] = {"A", "DA"};
constexpr std::string_view k_guanine[] = {"G", "DG"};
constexpr std::string_view k_cytosine[] = {"C", "DC"};
constexpr std::string_view k_thymine_uracil[] = {"T", "DT", "U", "DU"};

// Within each of these lists no atom occurs twice, as an atom takes at most one double bond here.
// Aromatic rings are therefore spelled as one alternating form: for PHE, CD1=CG, CD2=CE2 and
// CE1=CZ leave the other three ring bonds single.
constexpr NamePair k_carbonyl_pairs[] = {{"C", "O"}};
constexpr NamePair k_arg_pairs[] = {{"C", "O"}, {"CZ", "NH2"}};
constexpr NamePair k_asx_pairs[] = {{"C", "O"}, {"CG", "OD1"}};
constexpr NamePair k_glx_pairs[] = {{"C", "O"}, {"CD", "OE1"}};
constexpr NamePair k_his_pairs[] = {{"C", "O"}, {"CD2", "CG"}, {"CE1", "ND1"}};
constexpr NamePair k_phe_tyr_pairs[] = {{"C", "O"}, {"CD1", "CG"}, {"CD2", "CE2"}, {"CE1", "CZ"}};
constexpr NamePair k_trp_pairs[] = {{"C", "O"}, {"CD1", "CG"}, {"CD2", "CE2"}, {"CE3", "CZ3"}, {"CH2", "CZ2"}};
// Of the two phosphate oxygens only OP1 is double bonded; a bond from P to OP2 stays single.
constexpr NamePair k_adenine_pairs[] = {{"C6", "N1"}, {"C2", "N3"}, {"C4", "C5"}, {"C8", "N7"}, {"OP1", "P"}};
constexpr NamePair k_guanine_pairs[] = {{"C6", "O6"}, {"C2", "N3"}, {"C4", "C5"}, {"C8", "N7"}, {"OP1", "P"}};
constexpr NamePair k_cytosine_pairs[] = {{"C2", "O2"}, {"C4", "N3"}, {"C5", "C6"}, {"OP1", "P"}};
constexpr NamePair k_thymine_uracil_pairs[] = {{"C2", "O2"}, {"C4", "O4"}, {"C5", "C6"}, {"OP1", "P"}};

constexpr ResidueBondRule k_residue_double_bonds[] = {
    {k_plain_residues, k_carbonyl_pairs},
    {k_arg, k_arg_pairs},
    {k_asx, k_asx_pairs},
    {k_glx, k_glx_pairs},
    {k_his, k_his_pairs},
    {k_phe_tyr, k_phe_tyr_pairs},
    {k_trp, k_trp_pairs},
    {k_adenine, k_adenine_pairs},
    {k_guanine, k_guanine_pairs},
    {k_cytosine, k_cytosine_pairs},
    {k_thymine_uracil, k_thymine_uracil_pairs},
};

// Takes the atom names in either order: ("NH2", "CZ") is swapped to ("CZ", "NH2") and matches the
// ARG rule. An unlisted residue gives false.
bool residue_double_bond(std::string_view residue, std::string_view a, std::string_view b) {
  if (b < a) std::swap(a, b);
  for (const ResidueBondRule& rule : k_residue_double_bonds) {
    if (std::find(rule.residues.begin(), rule.residues.end(), residue) == rule.residues.end()) continue;
    return std::any_of(rule.pairs.begin(), rule.pairs.end(),
                       [&](const NamePair& p) { return p.first == a && p.second == b; });
  }
  return false;
}

// Removed rows need no check, because `PerceivedBonds::remove` takes them out of the lists that
// `at` returns.
bool has_double_bond(const PerceivedBonds& bonds, std::uint32_t atom) {
  for (const std::uint32_t row : bonds.at(atom))
    if (bonds.rows()[row].order == types::BondOrder::Double) return true;
  return false;
}

// Glycine is left out: its alpha carbon carries two hydrogens and is no stereocentre.
constexpr std::string_view k_chiral_alpha_residues[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU",
                                                        "HIS", "LEU", "LYS", "MET", "PHE", "PRO", "SER",
                                                        "TRP", "TYR", "VAL", "ILE", "THR"};

// Isoleucine and threonine have a second stereocentre at CB. The CB of VAL, by contrast, returns
// false and loses its tag.
bool keeps_residue_chirality(const AtomPdbResidueInfo& info) {
  const std::string_view residue = rule_residue(info);
  const std::string_view atom = rule_atom(info);
  if (atom == "CA")
    return std::find(std::begin(k_chiral_alpha_residues), std::end(k_chiral_alpha_residues), residue) !=
           std::end(k_chiral_alpha_residues);
  return atom == "CB" && (residue == "ILE" || residue == "THR");
}

}  // namespace

// True means the pair is a contact rather than a covalent bond: CONECT bonding then joins it at
// order zero, and proximity bonding leaves it out. Bad indices, absent residue data and atoms of
// one residue all give false. The C to N bond between two amino acids passes, while a zinc to the
// sulfur of a cysteine is excluded by its element.
bool cross_residue_bond_excluded(std::span<const model::Atom> atoms, std::uint64_t a, std::uint64_t b) noexcept {
  if (a >= atoms.size() || b >= atoms.size()) return false;
  const AtomPdbResidueInfo* ia = atoms[a].properties.pdb_residue_info();
  const AtomPdbResidueInfo* ib = atoms[b].properties.pdb_residue_info();
  if (ia == nullptr || ib == nullptr || same_residue(*ia, *ib)) return false;
  if (!covalent_backbone_element(atoms[a].element.atomic_number()) ||
      !covalent_backbone_element(atoms[b].element.atomic_number()))
    return true;
  // Water needs its own test, because its oxygen passes the element check above.
  return rule_residue(*ia) == "HOH" || rule_residue(*ib) == "HOH";
}

// Goes through the rows in creation order and raises single bonds to double, so CONECT bonds,
// which are added first, are considered before proximity bonds.
void assign_residue_double_bonds(std::span<const model::Atom> atoms, PerceivedBonds& bonds) {
  for (std::uint32_t row = 0; row < bonds.rows().size(); ++row) {
    const PerceivedBonds::Row& r = bonds.rows()[row];
    // Zero-order contacts and orders already raised by repeated CONECT records are kept.
    if (r.removed || r.order != types::BondOrder::Single) continue;
    const AtomPdbResidueInfo* ia = atoms[r.begin].properties.pdb_residue_info();
    const AtomPdbResidueInfo* ib = atoms[r.end].properties.pdb_residue_info();
    if (ia == nullptr || ib == nullptr || !same_residue(*ia, *ib) || ia->is_hetero_atom || ib->is_hetero_atom) continue;
    // One residue name is enough, since both atoms were just shown to share it.
    if (!residue_double_bond(rule_residue(*ia), rule_atom(*ia), rule_atom(*ib))) continue;
    // Keeps each atom to one double bond. If CONECT already made C double to another atom, the C
    // to O bond of the table stays single.
    if (has_double_bond(bonds, r.begin) || has_double_bond(bonds, r.end)) continue;
    bonds.rows()[row].order = types::BondOrder::Double;
  }
}

// Needs the final bond orders, so it runs on the topology built after double bonds were assigned.
// The NH2 of an arginine with both hydrogens present sums to 2 + 1 + 1 = 4 and becomes +1; without
// those hydrogens it sums to 2 and stays neutral.
Result<void, PdbChemistryError> charge_four_valent_nitrogens(model::Topology& topology) {
  for (std::uint64_t i = 0; i < topology.atom_count(); ++i) {
    const model::Atom& atom = topology.atoms()[i];
    if (atom.element.atomic_number() != 7 || atom.properties.formal_charge != 0) continue;
    auto valence = core::bond_valence_sum(core::ValenceGraph(topology), types::AtomId{i});
    if (!valence) return fail(PdbChemistryError::Valence{std::move(valence).error()});
    if (*valence == 4.0) topology.mutable_atom_field(types::AtomId{i}, &model::AtomProperties::formal_charge) = 1;
  }
  return {};
}

// Runs after chiral tags were assigned from the coordinates and takes back those on atoms of
// non-hetero residues that `keeps_residue_chirality` does not list. Hetero atoms and atoms without
// residue data keep theirs.
Result<void, PdbChemistryError> clear_nonstandard_residue_chirality(model::Topology& topology) {
  for (const model::Atom& atom : topology.atoms()) {
    if (atom.properties.chiral_tag == types::ChiralTag::Unspecified) continue;
    const AtomPdbResidueInfo* info = atom.properties.pdb_residue_info();
    if (info == nullptr || info->is_hetero_atom || keeps_residue_chirality(*info)) continue;
    topology.mutable_atom_field(atom.id, &model::AtomProperties::chiral_tag) = types::ChiralTag::Unspecified;
    // The stored CIP code describes the tag just cleared, so it has to go with it.
    if (auto r = topology.mutable_atom_field(atom.id, &model::AtomProperties::props).remove(model::keys::k_cip_code);
        !r)
      return fail(PdbChemistryError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
  }
  return {};
}

}  // namespace quillmere::bio
