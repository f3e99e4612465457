// MMFF94 atom typing: the aromatic five- and six-membered ring rules, the element rules with the
// nitrogen conjugation scan, and the hydrogen rules.
#include "quillmere/forcefields/mmff/typing.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace quillmere::forcefields {
namespace {

using errors::MmffMolPropertiesError;
using model::AdjacencyEntry;
using types::BondOrder;

// Types are small constants; the conditional expressions that choose them are ints.
constexpr std::uint8_t mmff_type(int type) noexcept { return static_cast<std::uint8_t>(type); }

namespace z {
// Atomic numbers as compile-time constants, so that they can serve as case labels in the element
// switches below.
constexpr std::uint8_t H = 1, Li = 3, C = 6, N = 7, O = 8, F = 9, Na = 11, Mg = 12, Si = 14, P = 15, S = 16, Cl = 17,
                       K = 19, Ca = 20, Fe = 26, Cu = 29, Zn = 30, Br = 35, I = 53;
}  // namespace z

// Reads one prepared molecule for the typing rules; every quantity is computed where it is asked
// for, so the work per atom is bounded by its neighbourhood and the rings that hold it.
class MmffTyper {
 public:
  // Only references are kept, so the typing input and its topology must outlive the typer. The
  // wrapper functions at the end build a temporary for each call, which satisfies this.
  explicit MmffTyper(const MmffTypingInput& in) noexcept : in_(in), t_(in.topology) {}

  // Does no range check, and neither do the accessors that follow it: the index must already be
  // below atom_count().
  [[nodiscard]] std::uint8_t element(std::uint64_t a) const noexcept { return t_.atoms()[a].element.atomic_number(); }
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(std::uint64_t a) const noexcept {
    return t_.adjacency().neighbors(a);
  }
  [[nodiscard]] std::uint64_t degree(std::uint64_t a) const noexcept { return neighbors(a).size(); }
  [[nodiscard]] const model::Atom& atom(std::uint64_t a) const noexcept { return t_.atoms()[a]; }
  [[nodiscard]] const model::Bond& bond(BondId b) const noexcept { return t_.bond(b); }

  // Checks the index against both the topology and the hydrogen array, because the two could
  // differ in length. The limit reported in the error is the smaller of the two.
  [[nodiscard]] Result<std::int32_t, MmffMolPropertiesError> implicit_hydrogens(std::uint64_t a) const {
    if (a >= t_.atom_count() || a >= in_.implicit_hydrogens.size()) {
      return fail(MmffMolPropertiesError::AtomIndexOutOfRange{
          a, std::min<std::uint64_t>(t_.atom_count(), in_.implicit_hydrogens.size())});
    }
    // A negative stored count is read as zero. Without the clamp, the casts to unsigned in
    // total_degree and oxygen_type would wrap to a huge number.
    return std::max(in_.implicit_hydrogens[a], 0);
  }

  // Sums graph neighbours, hydrogens carried on the atom and implicit hydrogens. A methyl carbon
  // with one neighbour and three implicit hydrogens gives 1 + 0 + 3 = 4, the same as when its
  // hydrogens are atoms. The hydrogen lookup comes first because it holds the range check that
  // degree(a) and atom(a) lack.
  [[nodiscard]] Result<std::uint32_t, MmffMolPropertiesError> total_degree(std::uint64_t a) const {
    QM_TRY(std::int32_t implicit, implicit_hydrogens(a));
    return static_cast<std::uint32_t>(degree(a) + atom(a).properties.explicit_hydrogens +
                                      static_cast<std::uint64_t>(implicit));
  }

  // Adds only the implicit hydrogens to the stored valence. Hydrogens carried on the atom are not
  // added here, so comparisons of valence with total degree rely on in_.explicit_valence already
  // including them.
  [[nodiscard]] Result<std::int32_t, MmffMolPropertiesError> total_valence(std::uint64_t a) const {
    if (a >= t_.atom_count() || a >= in_.explicit_valence.size()) {
      return fail(MmffMolPropertiesError::AtomIndexOutOfRange{
          a, std::min<std::uint64_t>(t_.atom_count(), in_.explicit_valence.size())});
    }
    QM_TRY(std::int32_t implicit, implicit_hydrogens(a));
    return in_.explicit_valence[a] + implicit;
  }

  // Looks only at degrees, not at bond order or charge, so a nitro nitrogen passes as well;
  // callers that must tell the two apart count terminal oxygens themselves. An index out of range
  // yields false, not an error.
  [[nodiscard]] Result<bool, MmffMolPropertiesError> is_n_oxide(std::uint64_t a) const {
    if (a >= t_.atom_count() || element(a) != z::N) return false;
    QM_TRY(std::uint32_t td, total_degree(a));
    if (td < 3) return false;
    for (const AdjacencyEntry& e : neighbors(a)) {
      const auto x = index(e.neighbor);
      if (element(x) != z::O) continue;
      // Total degree is used so that a hydroxyl oxygen, which has total degree 2 even when its
      // hydrogen is not an atom, is not taken for an oxide.
      QM_TRY(std::uint32_t oxygen_degree, total_degree(x));
      if (oxygen_degree == 1) return true;
    }
    return false;
  }

  // A ring of `size` members that holds the atom and whose bonds between consecutive members all
  // exist and are aromatic: the first one in ring order, or none.
  [[nodiscard]] std::optional<std::uint64_t> aromatic_ring(std::uint64_t a, std::uint64_t size) const noexcept {
    const core::SourceRingInfo& rings = in_.rings;
    // An atom without a row in the membership table belongs to no known ring; row(a) must not be
    // asked for it.
    if (a >= rings.atom_members().row_count()) return std::nullopt;
    for (const std::uint64_t r : rings.atom_members().row(a)) {
      const auto members = rings.atom_rings().row(r);
      if (members.size() != size) continue;
      bool aromatic = true;
      for (std::size_t k = 0; k < members.size() && aromatic; ++k) {
        // The modulo closes the ring: with five members, k = 4 pairs the last member with member
        // 0. This relies on the ring listing its members in bonded order, and one bond that is
        // missing or not aromatic rejects the ring.
        aromatic = aromatic_bond_between(members[k], members[(k + 1) % members.size()]);
      }
      if (aromatic) return r;
    }
    return std::nullopt;
  }
  // Tests has_value() and not the ring number, since ring 0 is a valid answer.
  [[nodiscard]] bool in_aromatic_ring(std::uint64_t a, std::uint64_t size) const noexcept {
    return aromatic_ring(a, size).has_value();
  }
  // Tests size alone, so a saturated ring such as cyclohexane counts too. Use in_aromatic_ring
  // where the bonds must be aromatic.
  [[nodiscard]] bool in_ring_of_size(std::uint64_t a, std::uint64_t size) const noexcept {
    return in_.rings.is_atom_in_ring_of_size(a, size);
  }
  [[nodiscard]] bool share_five_ring(std::uint64_t a, std::uint64_t b) const noexcept {
    return in_.rings.atoms_share_ring_of_five(a, b);
  }

  // Returns type 0 when no rule matches, which is a result and not an error. The atom index must
  // be in range, because the first access is unchecked.
  [[nodiscard]] Result<std::uint8_t, MmffMolPropertiesError> heavy_atom_type(std::uint64_t a) const;

 private:
  // Decides by the bond's is_aromatic flag, not by its order, so a ring stored with alternating
  // single and double orders still qualifies if the flags are set.
  [[nodiscard]] bool aromatic_bond_between(std::uint64_t a, std::uint64_t b) const noexcept {
    if (a >= t_.atom_count()) return false;
    for (const AdjacencyEntry& e : neighbors(a)) {
      if (index(e.neighbor) == b && index(e.bond) < t_.bond_count() && bond(e.bond).is_aromatic) return true;
    }
    return false;
  }

  // Zero from this method means undecided, and heavy_atom_type then goes on to the six-ring and
  // element rules. conjugated_nitrogen_type uses zero the same way towards nitrogen_type.
  Result<std::uint8_t, MmffMolPropertiesError> five_ring_type(std::uint64_t a) const;
  Result<std::uint8_t, MmffMolPropertiesError> element_type(std::uint64_t a) const;
  Result<std::uint8_t, MmffMolPropertiesError> carbon_type(std::uint64_t a) const;
  Result<std::uint8_t, MmffMolPropertiesError> oxygen_type(std::uint64_t a) const;
  Result<std::uint8_t, MmffMolPropertiesError> sulfur_type(std::uint64_t a) const;
  Result<std::uint8_t, MmffMolPropertiesError> nitrogen_type(std::uint64_t a) const;
  Result<std::uint8_t, MmffMolPropertiesError> conjugated_nitrogen_type(std::uint64_t a, bool sulfonyl) const;

  const MmffTypingInput& in_;
  const model::Topology& t_;
};

// A plain membership test on small numbers. mmff_hydrogen_type also calls it with lists of atom
// types, so the list may hold either atomic numbers or types.
bool is_mmff_element(std::uint8_t e, std::initializer_list<std::uint8_t> any) noexcept {
  return std::find(any.begin(), any.end(), e) != any.end();
}

// The five-ring rules run before the six-ring rules, so an atom in both kinds of ring takes its
// five-ring type. In indole, the fusion carbon next to the nitrogen gets 63 and the other one 64,
// not 37. Swapping the blocks would change these fused systems.
Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::heavy_atom_type(std::uint64_t a) const {
  if (atom(a).properties.is_aromatic && in_.rings.ring_count() > 0) {
    if (in_aromatic_ring(a, 5)) {
      QM_TRY(std::uint8_t type, five_ring_type(a));
      if (type != 0) return type;
    }
    if (in_aromatic_ring(a, 6)) {
      if (element(a) == z::C) return mmff_type(37);
      if (element(a) == z::N) {
        // The oxide test has to precede the degree test: a pyridine N-oxide nitrogen also has
        // total degree 3 and would otherwise get 58, the pyridinium type. Plain pyridine has total
        // degree 2 and gets 38.
        QM_TRY(bool oxide, is_n_oxide(a));
        if (oxide) return mmff_type(69);
        QM_TRY(std::uint32_t td, total_degree(a));
        return mmff_type(td == 3 ? 58 : 38);
      }
    }
  }
  return element_type(a);
}

// Types an atom by where the lone-pair heteroatoms of its five-ring stand relative to it: alpha
// for one bond away, beta for two. Oxygen and sulfur need no such scan, and other elements besides
// carbon and nitrogen are left undecided.
Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::five_ring_type(std::uint64_t a) const {
  const std::uint8_t e = element(a);
  if (e == z::O) return mmff_type(59);
  if (e == z::S) return mmff_type(44);
  if (e != z::C && e != z::N) return mmff_type(0);

  // A nitrogen counts only with three connections and no oxide oxygen. The NH of pyrrole qualifies
  // with two ring bonds and a hydrogen, while a pyridine-like ring nitrogen of total degree 2 does
  // not.
  const auto lone_pair_hetero = [&](std::uint64_t x) -> Result<bool, MmffMolPropertiesError> {
    const std::uint8_t ex = element(x);
    if (ex == z::O || ex == z::S) return true;
    if (ex != z::N) return false;
    QM_TRY(std::uint32_t td, total_degree(x));
    if (td != 3) return false;
    QM_TRY(bool oxide, is_n_oxide(x));
    return !oxide;
  };

  // Lone-pair heteroatoms one bond (alpha) and two bonds (beta) away inside a shared five-ring, in
  // the order found; an atom may be listed twice.
  std::vector<std::uint64_t> alpha, beta;
  // Walks a to b to c over bonds. Ring sharing is tested between a and b for alpha and separately
  // between a and c for beta, so heteroatoms that lie only in a neighbouring fused ring are left
  // out.
  for (const AdjacencyEntry& eb : neighbors(a)) {
    const auto b = index(eb.neighbor);
    if (!in_aromatic_ring(b, 5)) continue;
    if (share_five_ring(a, b)) {
      QM_TRY(bool hetero, lone_pair_hetero(b));
      if (hetero) alpha.push_back(b);
    }
    for (const AdjacencyEntry& ec : neighbors(b)) {
      const auto c = index(ec.neighbor);
      if (c == a || !in_aromatic_ring(c, 5) || !share_five_ring(a, c)) continue;
      QM_TRY(bool hetero, lone_pair_hetero(c));
      if (hetero) beta.push_back(c);
    }
  }
  const auto is_os = [&](std::uint64_t x) { return element(x) == z::O || element(x) == z::S; };
  const bool alpha_os = std::any_of(alpha.begin(), alpha.end(), is_os);
  const bool beta_os = std::any_of(beta.begin(), beta.end(), is_os);
  // True if at least one alpha atom and one beta atom lie in a common five-ring. It separates the
  // one-ring case from a fused atom whose alpha and beta atoms come from different rings.
  bool same_ring = false;
  for (const std::uint64_t x : alpha) {
    for (const std::uint64_t y : beta) same_ring = same_ring || share_five_ring(x, y);
  }

  if (e == z::C) {
    // Handles the carbon between the nitrogens of an imidazolium ring. Both nitrogens have total
    // degree 3 and one is charged, so t3 = 2, tq = 1, t5 = 2 and t6 = 0, which gives 80. It has to
    // come before the general rules, which would return 63 for the two alpha nitrogens.
    if (beta.empty()) {
      std::uint32_t t3 = 0, tq = 0, t5 = 0, t6 = 0;
      for (const AdjacencyEntry& en : neighbors(a)) {
        const auto x = index(en.neighbor);
        if (element(x) != z::N) continue;
        QM_TRY(std::uint32_t td, total_degree(x));
        if (td != 3) continue;
        ++t3;
        QM_TRY(bool oxide, is_n_oxide(x));
        if (atom(x).properties.formal_charge > 0 && !oxide) ++tq;
        if (in_aromatic_ring(x, 5)) ++t5;
        if (in_aromatic_ring(x, 6)) ++t6;
      }
      if (tq >= 1 && t6 == 0 && ((t3 == 2 && t5 >= 1) || (t3 == 3 && t5 == 2))) return mmff_type(80);
    }
    // No lone-pair heteroatom was found. If the neighbours are all carbons in six-membered rings,
    // zero sends the atom on to the six-ring rules.
    if (alpha.size() == beta.size() && alpha.empty()) {
      const auto nbrs = neighbors(a);
      const bool carbons_in_six = std::all_of(nbrs.begin(), nbrs.end(), [&](const AdjacencyEntry& en) {
        const auto x = index(en.neighbor);
        return element(x) == z::C && in_ring_of_size(x, 6);
      });
      if (nbrs.empty() || carbons_in_six) return mmff_type(0);
      // Only neighbours in the same five-ring have to be aromatic; a substituent outside the ring
      // passes whatever it is.
      const bool ring_neighbours_aromatic = std::all_of(nbrs.begin(), nbrs.end(), [&](const AdjacencyEntry& en) {
        const auto x = index(en.neighbor);
        return !share_five_ring(a, x) || atom(x).properties.is_aromatic;
      });
      return mmff_type(ring_neighbours_aromatic ? 78 : 0);
    }
    // Equal, non-zero numbers of alpha and beta atoms: oxygen or sulfur breaks the tie, with alpha
    // tested first. The C4 carbon of imidazolium has one nitrogen on each side and no oxygen or
    // sulfur, so it gets 78.
    if (alpha.size() == beta.size()) {
      if (same_ring && alpha_os) return mmff_type(63);
      if (same_ring && beta_os) return mmff_type(64);
      return mmff_type(78);
    }
    // The counts differ from here on. In pyrrole, C3 has only a beta nitrogen and gets 64, while
    // C2 has only an alpha nitrogen and falls through to 63. If both kinds are present, an alpha
    // oxygen or sulfur wins over a beta one.
    if (alpha.empty()) return mmff_type(64);
    if (!beta.empty() && !alpha_os) return mmff_type(beta_os ? 64 : 0);
    return mmff_type(63);
  }

  // Nitrogen.
  QM_TRY(bool oxide, is_n_oxide(a));
  if (oxide) return mmff_type(82);
  QM_TRY(std::uint32_t td, total_degree(a));
  // No other lone-pair heteroatom in the ring: three connections give 39, as in pyrrole, and fewer
  // or more give 76.
  if (alpha.empty() && beta.empty()) return mmff_type(td == 3 ? 39 : 76);
  // Must precede the alpha and beta rules for nitrogen. A nitrogen of imidazolium has total degree
  // 3, no alpha and one beta atom, so it gets 81; the pyridine-like nitrogen of imidazole has
  // total degree 2 and goes on to get 66.
  if (td == 3 && alpha.size() != beta.size()) return mmff_type(81);
  if (alpha.empty()) return mmff_type(66);
  // Alpha oxygen or sulfur outranks everything on the beta side. Type 79 is left for atoms with
  // both alpha and beta heteroatoms, all of them nitrogen.
  if (alpha_os) return mmff_type(65);
  if (beta.empty()) return mmff_type(65);
  if (beta_os) return mmff_type(66);
  return mmff_type(79);
}

Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::element_type(std::uint64_t a) const {
  const std::uint64_t deg = degree(a);
  QM_TRY(std::uint32_t td, total_degree(a));
  const std::int8_t charge = atom(a).properties.formal_charge;
  // The ion types are bare ions: an atom that carries hydrogens (HF, HBr, NaH) is a molecule, and
  // typing it as an ion would give a neutral molecule the ion's charge.
  const bool bare = deg == 0 && td == 0;
  // Turns an ion type into 0 unless the atom has no neighbours and no hydrogens of any kind.
  // Charge is not examined here; only iron and copper choose their type by it, and their other
  // charges give 0.
  const auto ion = [bare](int type) { return mmff_type(bare ? type : 0); };
  switch (element(a)) {
    case z::Li:
      return ion(92);
    case z::Na:
      return ion(93);
    case z::K:
      return ion(94);
    case z::Mg:
      return ion(99);
    case z::Ca:
      return ion(96);
    case z::Zn:
      return ion(95);
    case z::Fe:
      return ion(charge == 2 ? 87 : charge == 3 ? 88 : 0);
    case z::Cu:
      return ion(charge == 1 ? 97 : charge == 2 ? 98 : 0);
    case z::F:
      // Graph degree decides here, so the fluorine of fluoromethane gets 11. Hydrogen fluoride
      // with its hydrogen not stored as an atom has deg 0 and td 1, is not bare, and gets 0.
      return deg == 1 ? mmff_type(11) : ion(89);
    case z::Br:
      return deg == 1 ? mmff_type(13) : ion(91);
    case z::I:
      return mmff_type(deg == 1 ? 14 : 0);
    case z::Cl: {
      // Chlorine uses total degree, so hydrogen chloride gets 12 however its hydrogen is stored.
      // This test must stay ahead of the deg == 0 line, which would turn an implicit-hydrogen
      // molecule into type 0.
      if (td == 1) return mmff_type(12);
      if (deg == 0) return ion(90);
      // Four connections are accepted only when all four are oxygen atoms, as in perchlorate.
      if (td == 4) {
        const auto nbrs = neighbors(a);
        const auto oxygens = std::count_if(
            nbrs.begin(), nbrs.end(), [&](const AdjacencyEntry& en) { return element(index(en.neighbor)) == z::O; });
        if (oxygens == 4) return mmff_type(77);
      }
      return mmff_type(0);
    }
    case z::Si:
      return mmff_type(19);
    case z::P:
      return mmff_type(td == 2 ? 75 : td == 3 ? 26 : td == 4 ? 25 : 0);
    case z::C:
      return carbon_type(a);
    case z::O:
      return oxygen_type(a);
    case z::S:
      return sulfur_type(a);
    case z::N:
      return nitrogen_type(a);
    default:
      return mmff_type(0);
  }
}

// Total degree stands in for hybridisation: 4 is saturated, 3 trigonal, 2 linear. Only the
// trigonal case goes on to inspect the neighbours.
Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::carbon_type(std::uint64_t a) const {
  QM_TRY(std::uint32_t td, total_degree(a));
  switch (td) {
    case 1:
      return mmff_type(60);
    case 2:
      return mmff_type(4);
    case 4:
      // The three-ring test comes first, so a carbon shared by a three-ring and a four-ring gets
      // 22.
      if (in_ring_of_size(a, 3)) return mmff_type(22);
      if (in_ring_of_size(a, 4)) return mmff_type(20);
      return mmff_type(1);
    case 3:
      break;
    default:
      return mmff_type(0);
  }
  // Stays 0 when no bond has order Double, and then the last line yields 2 for the carbon. If
  // there are several double bonds, the last one visited decides.
  std::uint8_t double_partner = 0;
  std::uint32_t o1 = 0, s1 = 0, n2_double = 0, n3 = 0;
  for (const AdjacencyEntry& e : neighbors(a)) {
    const auto x = index(e.neighbor);
    const std::uint8_t ex = element(x);
    const bool is_double = bond(e.bond).order == BondOrder::Double;
    if (is_double) double_partner = ex;
    if (ex != z::O && ex != z::S && ex != z::N) continue;
    QM_TRY(std::uint32_t tdx, total_degree(x));
    if (ex == z::O && tdx == 1) ++o1;
    if (ex == z::S && tdx == 1) ++s1;
    if (ex == z::N && tdx == 2 && is_double) ++n2_double;
    if (ex == z::N && tdx == 3) ++n3;
  }
  // The doubly bonded nitrogen must itself have three connections, or it would be counted in
  // n2_double. An amidinium carbon with two NH2 groups has n2_double = 0 and n3 = 2, so it gets 57
  // as well; a neutral amidine has n2_double = 1 and gets 3.
  const bool guanidinium = double_partner == z::N && n2_double == 0 && n3 >= 2;
  // Two terminal oxygens mark a carboxylate. In a carboxylic acid the OH oxygen has total degree
  // 2, so o1 is only 1 and the carbon falls through to 3.
  if (s1 == 2 || o1 == 2 || guanidinium) return mmff_type(guanidinium ? 57 : 41);
  if (in_ring_of_size(a, 4) && double_partner == z::C) return mmff_type(30);
  return mmff_type(is_mmff_element(double_partner, {z::N, z::O, z::P, z::S}) ? 3 : 2);
}

Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::oxygen_type(std::uint64_t a) const {
  QM_TRY(std::uint32_t td, total_degree(a));
  QM_TRY(std::int32_t implicit, implicit_hydrogens(a));
  const std::uint64_t deg = degree(a);
  const std::uint32_t carried = atom(a).properties.explicit_hydrogens;
  // The highest connection counts are settled first, so the terminal rules further down see
  // neither ethers nor water. With two connections, a valence of 3 marks the oxygen as
  // oxonium-like (51).
  if (td == 3) return mmff_type(49);
  if (td == 2) {
    QM_TRY(std::int32_t tv, total_valence(a));
    if (tv == 3) return mmff_type(51);
    // Water however its hydrogens are stored: as atoms, implicit, or carried on the oxygen.
    const auto nbrs = neighbors(a);
    const auto h_atoms = std::count_if(nbrs.begin(), nbrs.end(),
                                       [&](const AdjacencyEntry& en) { return element(index(en.neighbor)) == z::H; });
    const auto hydrogens = static_cast<std::uint64_t>(h_atoms) + static_cast<std::uint64_t>(implicit) + carried;
    return mmff_type(hydrogens == 2 ? 70 : 6);
  }
  if (deg > 1) return mmff_type(0);
  // A hydroxide whose hydrogen is not an atom has no neighbour to inspect, so it is typed here.
  // The next check then guarantees that neighbors(a).front() exists.
  if (carried + static_cast<std::uint32_t>(implicit) >= 1) return mmff_type(35);
  if (deg == 0) return mmff_type(0);

  const AdjacencyEntry& only = neighbors(a).front();
  const auto x = index(only.neighbor);
  const std::uint8_t ex = element(x);
  const BondOrder order = bond(only.bond).order;
  const bool single = order == BondOrder::Single;
  const bool is_double = order == BondOrder::Double;
  std::uint32_t o1 = 0, s1 = 0, n2 = 0;
  if (ex == z::C || ex == z::N || ex == z::S) {
    // The loop also visits the oxygen being typed, so o1 == 1 means that no other terminal oxygen
    // sits on x, and o1 == 2 means exactly one more.
    for (const AdjacencyEntry& e : neighbors(x)) {
      const auto y = index(e.neighbor);
      const std::uint8_t ey = element(y);
      if (ey != z::O && ey != z::S && ey != z::N) continue;
      QM_TRY(std::uint32_t tdy, total_degree(y));
      if (ey == z::O && tdy == 1) ++o1;
      if (ey == z::S && tdy == 1) ++s1;
      if (ey == z::N && tdy == 2) ++n2;
    }
  }
  std::int32_t x_valence = 0;
  std::uint32_t x_degree = 0;
  // Valence and degree are filled in for nitrogen only; the conditions that read them all require
  // ex == z::N first.
  if (ex == z::N) {
    QM_TRY(x_valence, total_valence(x));
    QM_TRY(x_degree, total_degree(x));
  }
  const bool hydroxide = ex == z::H;
  const bool alkoxide = ex == z::C && single && o1 == 1;
  const bool oxide_on_nitrogen = ex == z::N && single && o1 == 1 && (x_valence == 3 || x_degree == 2);
  if (hydroxide || alkoxide || oxide_on_nitrogen) return mmff_type(35);
  // Bond order is ignored on purpose of symmetry: both oxygens of a carboxylate or nitro group get
  // 32, although one is drawn single and the other double.
  const bool carboxylate = ex == z::C && o1 == 2;
  const bool n_oxide = ex == z::N && single && o1 == 1 && x_valence == 4;
  const bool nitro = ex == z::N && o1 >= 2;
  const bool thiosulfinate = ex == z::S && s1 == 1;
  // For a double bond to sulfur the other terminal atoms decide. A sulfone has o1 = 2 and gives
  // 32; dimethyl sulfoxide has o1 + n2 = 1 and reaches the sulfoxide rule, which gives 7.
  const bool sulfate = ex == z::S && (single || (is_double && o1 + n2 >= 2));
  const bool phosphate_or_perchlorate = ex == z::P || ex == z::Cl;
  if (carboxylate || n_oxide || nitro || thiosulfinate || sulfate || phosphate_or_perchlorate) {
    return mmff_type(32);
  }
  const bool carbonyl = ex == z::C && is_double;
  const bool nitroso = ex == z::N && is_double;
  const bool sulfoxide = ex == z::S && is_double && o1 + n2 == 1;
  if (carbonyl || nitroso || sulfoxide) return mmff_type(7);
  return mmff_type(0);
}

Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::sulfur_type(std::uint64_t a) const {
  QM_TRY(std::uint32_t td, total_degree(a));
  if (td == 3 || td == 4) {
    bool carbon_double = false;
    std::uint32_t terminal = 0, terminal_sulfur = 0;
    for (const AdjacencyEntry& e : neighbors(a)) {
      const auto x = index(e.neighbor);
      const std::uint8_t ex = element(x);
      if (ex == z::C && bond(e.bond).order == BondOrder::Double) carbon_double = true;
      if (ex == z::O && degree(x) == 1) ++terminal;
      if (ex == z::N) {
        QM_TRY(std::uint32_t tdx, total_degree(x));
        if (tdx == 2) ++terminal;
      }
      if (ex == z::S && degree(x) == 1) ++terminal_sulfur;
    }
    // Four connections give 18 whatever the neighbours are; the counts above matter only for three
    // connections.
    if (td == 4) return mmff_type(18);
    if (carbon_double && terminal == 2) return mmff_type(18);
    // Dimethyl sulfoxide has one terminal oxygen and gets 17, while a sulfinate with two gets 73.
    // One terminal oxygen or nitrogen together with a terminal sulfur also gives 73.
    const std::uint8_t base = terminal == 2 && !carbon_double ? 73 : 17;
    return mmff_type(terminal > 0 && terminal_sulfur > 0 ? 73 : base);
  }
  if (td == 2) {
    const auto nbrs = neighbors(a);
    const bool oxygen_double = std::any_of(nbrs.begin(), nbrs.end(), [&](const AdjacencyEntry& en) {
      return element(index(en.neighbor)) == z::O && bond(en.bond).order == BondOrder::Double;
    });
    return mmff_type(oxygen_double ? 74 : 15);
  }
  // Requires exactly one neighbour, so that front() is valid and its bond is the only one to
  // judge.
  if (degree(a) != 1) return mmff_type(0);
  const AdjacencyEntry& only = neighbors(a).front();
  const auto x = index(only.neighbor);
  std::uint32_t terminal_sulfur = 0;
  for (const AdjacencyEntry& e : neighbors(x)) {
    const auto y = index(e.neighbor);
    if (element(y) != z::S) continue;
    QM_TRY(std::uint32_t tdy, total_degree(y));
    if (tdy == 1) ++terminal_sulfur;
  }
  // The count includes this sulfur. A thioketone has one terminal sulfur and gives 16; in a
  // dithiocarboxylate the count is 2, so both sulfurs get 72 regardless of which bond is drawn
  // double.
  const bool thione = element(x) == z::C && bond(only.bond).order == BondOrder::Double && terminal_sulfur != 2;
  return mmff_type(thione ? 16 : 72);
}

Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::nitrogen_type(std::uint64_t a) const {
  QM_TRY(std::uint32_t td, total_degree(a));
  QM_TRY(std::int32_t tv, total_valence(a));
  std::uint32_t terminal_oxygens = 0;
  bool sulfonyl = false;
  for (const AdjacencyEntry& e : neighbors(a)) {
    const auto x = index(e.neighbor);
    const std::uint8_t ex = element(x);
    if (ex == z::O) {
      QM_TRY(std::uint32_t tdx, total_degree(x));
      if (tdx == 1) ++terminal_oxygens;
    }
    // Flags a nitrogen next to a phosphorus or sulfur that has at least two terminal oxygens. The
    // valence condition keeps a deprotonated sulfonamide nitrogen, with valence 2, from being
    // flagged; it ends at 62 further down.
    if (tv >= 3 && (ex == z::P || ex == z::S)) {
      std::uint32_t oxygens = 0;
      for (const AdjacencyEntry& f : neighbors(x)) {
        const auto y = index(f.neighbor);
        if (element(y) != z::O) continue;
        QM_TRY(std::uint32_t tdy, total_degree(y));
        if (tdy == 1) ++oxygens;
      }
      if (oxygens >= 2) sulfonyl = true;
    }
  }
  // Used when no specific rule below applies: 43 beside a sulfonyl-like group, otherwise 8 as for
  // a plain amine.
  const std::uint8_t fallback = sulfonyl ? 43 : 8;

  if (td == 4) {
    QM_TRY(bool oxide, is_n_oxide(a));
    return mmff_type(oxide ? 68 : 34);
  }
  if (td == 3) {
    if (tv >= 4) {
      bool iminium = false;
      for (const AdjacencyEntry& e : neighbors(a)) {
        if (bond(e.bond).order != BondOrder::Double) continue;
        const auto y = index(e.neighbor);
        if (element(y) == z::N) {
          iminium = true;
        } else if (element(y) == z::C) {
          iminium = true;
          // A doubly bonded carbon that carries another three-connected nitrogen belongs to an
          // amidinium or guanidinium. Clearing the flag lets the nitrogen reach
          // conjugated_nitrogen_type, which gives 55 or 56 in place of 54.
          for (const AdjacencyEntry& f : neighbors(y)) {
            const auto w = index(f.neighbor);
            if (w == a || element(w) != z::N) continue;
            QM_TRY(std::uint32_t tdw, total_degree(w));
            if (tdw == 3) iminium = false;
          }
        } else {
          iminium = false;
        }
      }
      // Terminal oxygens are tested before iminium because a nitrone, C=N with an oxide oxygen,
      // satisfies both and has to get 67.
      if (terminal_oxygens == 1) return mmff_type(67);
      if (terminal_oxygens >= 2) return mmff_type(45);
      if (iminium) return mmff_type(54);
    }
    if (tv >= 3) {
      QM_TRY(std::uint8_t type, conjugated_nitrogen_type(a, sulfonyl));
      if (type != 0) return type;
    }
    return fallback;
  }
  if (td == 2) {
    if (tv == 4) {
      if (degree(a) == 0) return mmff_type(53);
      const auto nbrs = neighbors(a);
      // With valence 4 on two connections, a triple bond gives 61, as in an isonitrile, and two
      // double bonds give 53, as in the middle nitrogen of an azide.
      const bool triple = std::any_of(
          nbrs.begin(), nbrs.end(), [&](const AdjacencyEntry& en) { return bond(en.bond).order == BondOrder::Triple; });
      return mmff_type(triple ? 61 : 53);
    }
    std::uint8_t type = 0;
    if (tv == 3) {
      for (const AdjacencyEntry& e : neighbors(a)) {
        if (bond(e.bond).order != BondOrder::Double) continue;
        const std::uint8_t ey = element(index(e.neighbor));
        // Only a double bond sets a type here: an imine or azo nitrogen gets 9 and a nitroso
        // nitrogen 46. A double bond to sulfur leaves 0, so the sulfur rules that follow can
        // decide.
        type = ey == z::C || ey == z::N ? 9 : ey == z::O && terminal_oxygens == 1 ? 46 : 0;
      }
    }
    if (type == 0 && tv >= 2) {
      bool sulfinyl = false;
      for (const AdjacencyEntry& e : neighbors(a)) {
        const auto x = index(e.neighbor);
        if (element(x) != z::S) continue;
        std::uint32_t oxygens = 0;
        for (const AdjacencyEntry& f : neighbors(x)) {
          const auto y = index(f.neighbor);
          if (element(y) != z::O) continue;
          QM_TRY(std::uint32_t tdy, total_degree(y));
          if (tdy == 1) ++oxygens;
        }
        // Exactly one terminal oxygen on the sulfur is required; with two, the choice is between
        // 43 and 62 according to the sulfonyl flag.
        if (oxygens == 1) sulfinyl = true;
      }
      type = sulfinyl ? 48 : !sulfonyl ? 62 : 43;
    }
    return type != 0 ? type : fallback;
  }
  if (td == 1) {
    if (sulfonyl) return mmff_type(43);
    if (degree(a) == 0) return mmff_type(8);
    const AdjacencyEntry& only = neighbors(a).front();
    if (bond(only.bond).order == BondOrder::Triple) return mmff_type(42);
    const auto x = index(only.neighbor);
    if (element(x) == z::N) {
      QM_TRY(std::uint32_t tdx, total_degree(x));
      if (tdx == 2) {
        // In an azide the terminal nitrogen sees a middle nitrogen of total degree 2, whose other
        // neighbour is a nitrogen of total degree 2, giving 47. The loop also meets the starting
        // atom, but its total degree of 1 cannot match.
        for (const AdjacencyEntry& f : neighbors(x)) {
          const auto y = index(f.neighbor);
          const std::uint8_t ey = element(y);
          if (ey != z::N && ey != z::C) continue;
          QM_TRY(std::uint32_t tdy, total_degree(y));
          if ((ey == z::N && tdy == 2) || (ey == z::C && tdy == 3)) return mmff_type(47);
        }
      }
    }
    return mmff_type(8);
  }
  return fallback;
}

// The nitrogen of total degree 3 and total valence 3 or more that no earlier rule typed: amide,
// aniline-like, amidinium and guanidinium nitrogens by what their neighbours are bonded to.
Result<std::uint8_t, MmffMolPropertiesError> MmffTyper::conjugated_nitrogen_type(std::uint64_t a, bool sulfonyl) const {
  // The boolean flags accumulate over all neighbours, whereas partner and triple keep the last
  // value written, and the aromatic counts kept for the final rules are those of the last carbon
  // neighbour.
  bool has_carbon = false, benzene_carbon = false, amide = false, ncn = false, ngd = false, nn = false;
  std::uint8_t partner = 0, triple = 0;
  std::uint32_t last_aromatic_o = 0, last_aromatic_s = 0;
  for (const AdjacencyEntry& ex : neighbors(a)) {
    const auto x = index(ex.neighbor);
    if (element(x) == z::C) {
      has_carbon = true;
      if (atom(x).properties.is_aromatic && in_ring_of_size(x, 6)) benzene_carbon = true;
      const bool x_in_aromatic_six = in_aromatic_ring(x, 6);
      std::uint32_t d2 = 0, dq = 0, d3 = 0, r6 = 0, aromatic_o = 0, aromatic_s = 0;
      for (const AdjacencyEntry& ey : neighbors(x)) {
        const auto y = index(ey.neighbor);
        const std::uint8_t e = element(y);
        const model::Bond& c = bond(ey.bond);
        // An explicit double bond takes precedence over the aromatic flag, so a bond with both is
        // recorded by its order. An aromatic nitrogen counts as partner only if it lies in exactly
        // one ring.
        if (c.order == BondOrder::Double) {
          partner = e;
          if (e == z::O || e == z::S) amide = true;
        } else if (c.is_aromatic) {
          if (e == z::C) {
            partner = z::C;
          } else if (e == z::N && in_.rings.atom_members().row_count() > y &&
                     in_.rings.atom_members().row(y).size() == 1) {
            partner = z::N;
          }
        }
        if (c.order == BondOrder::Triple) triple = e;
        if (e == z::N) {
          QM_TRY(std::uint32_t tdy, total_degree(y));
          // The neighbours of x include the nitrogen being typed, which has total degree 3 itself,
          // so it is part of these counts. Nitrogens with two or more oxygens, such as nitro
          // groups, stay out of d3.
          if (tdy == 3) {
            if (atom(y).properties.formal_charge == 1) ++dq;
            const auto ny = neighbors(y);
            const auto oxygens = std::count_if(
                ny.begin(), ny.end(), [&](const AdjacencyEntry& en) { return element(index(en.neighbor)) == z::O; });
            if (oxygens < 2) ++d3;
            if (x_in_aromatic_six) ++r6;
          } else if (tdy == 2 && (c.order == BondOrder::Double || c.is_aromatic)) {
            ++d2;
          }
        }
        if (atom(y).properties.is_aromatic) {
          if (e == z::O) ++aromatic_o;
          if (e == z::S) ++aromatic_s;
        }
      }
      last_aromatic_o = aromatic_o;
      last_aromatic_s = aromatic_s;
      if (partner == z::N) {
        QM_TRY(std::uint32_t tdx, total_degree(x));
        // Acetamidinium has two three-connected nitrogens, one of them charged: d2 = 0, dq = 1, d3
        // = 2, r6 = 0, so ncn is set. Guanidinium has d3 = 3 and sets ngd instead. Both need
        // partner to be nitrogen.
        if (d2 == 0 && dq >= 1 && d3 == 2 && r6 == 0 && tdx < 4) ncn = true;
        if (d3 == 3) ngd = true;
      }
    } else if (element(x) == z::N) {
      // Covers a nitrogen bonded to another nitrogen that has a double bond, as in hydrazones and
      // triazenes. For N-N=C, the carbon must have no oxygen, sulfur or further nitrogen besides
      // x.
      std::uint32_t oxygens = 0, sulfurs = 0, nitrogens = 0;
      for (const AdjacencyEntry& ez : neighbors(x)) {
        if (bond(ez.bond).order != BondOrder::Double) continue;
        const auto zz = index(ez.neighbor);
        if (element(zz) == z::C) {
          for (const AdjacencyEntry& ew : neighbors(zz)) {
            const auto w = index(ew.neighbor);
            if (w == x) continue;
            const std::uint8_t e = element(w);
            if (e == z::O) ++oxygens;
            if (e == z::S) ++sulfurs;
            if (e == z::N) ++nitrogens;
          }
          if (!benzene_carbon && oxygens == 0 && sulfurs == 0 && nitrogens == 0) nn = true;
        } else if (element(zz) == z::N) {
          if (!benzene_carbon) nn = true;
        }
      }
    }
  }
  // The order sets the precedence. The cation types come first because partner == N would
  // otherwise make those nitrogens 40. In acetamide, the C=O sets amide, which blocks 40 and leads
  // to 10; aniline has benzene_carbon and no amide, so it gets 40.
  if (has_carbon && ncn) return mmff_type(55);
  if (has_carbon && ngd) return mmff_type(56);
  if (triple == z::N || sulfonyl) return mmff_type(43);
  if (has_carbon && !amide &&
      ((benzene_carbon && last_aromatic_o == 0 && last_aromatic_s == 0) ||
       is_mmff_element(partner, {z::C, z::N, z::P}) || triple == z::C)) {
    return mmff_type(40);
  }
  if (amide || nn) return mmff_type(10);
  return mmff_type(0);
}

}  // namespace

// Returns an error for an index outside the topology or the hydrogen array, through the check in
// implicit_hydrogens.
Result<std::uint32_t, MmffMolPropertiesError> mmff_total_degree(const MmffTypingInput& in, std::uint64_t atom) {
  return MmffTyper(in).total_degree(atom);
}

Result<std::int32_t, MmffMolPropertiesError> mmff_total_valence(const MmffTypingInput& in, std::uint64_t atom) {
  return MmffTyper(in).total_valence(atom);
}

// An index out of range gives false here, unlike the degree and valence queries; an error arises
// only if a hydrogen count cannot be read.
Result<bool, MmffMolPropertiesError> mmff_is_n_oxide(const MmffTypingInput& in, std::uint64_t atom) {
  return MmffTyper(in).is_n_oxide(atom);
}

// Needs no error path: an atom without a row in the ring table simply gives false.
bool mmff_in_aromatic_six_ring(const MmffTypingInput& in, std::uint64_t atom) noexcept {
  return MmffTyper(in).in_aromatic_ring(atom, 6);
}

Result<std::uint8_t, MmffMolPropertiesError> mmff_heavy_atom_type(const MmffTypingInput& in, std::uint64_t atom) {
  // This check is required because the typer's heavy_atom_type reads the atom before it calls
  // anything that tests the index.
  if (atom >= in.topology.atom_count()) {
    return fail(MmffMolPropertiesError::AtomIndexOutOfRange{atom, in.topology.atom_count()});
  }
  return MmffTyper(in).heavy_atom_type(atom);
}

// Types a hydrogen from the element and the already assigned type of its neighbour, so the heavy
// atoms must be typed first. An entry beyond the end of types reads as 0, and a hydrogen with no
// neighbour covered by the switch gets 0.
std::uint8_t mmff_hydrogen_type(const model::Topology& topology, std::span<const std::uint8_t> types,
                                std::uint64_t atom) noexcept {
  if (atom >= topology.atom_count()) return 0;
  const auto element = [&](std::uint64_t a) { return topology.atoms()[a].element.atomic_number(); };
  const auto type_of = [&](std::uint64_t a) { return a < types.size() ? types[a] : mmff_type(0); };
  std::uint8_t type = 0;
  for (const AdjacencyEntry& e : topology.neighbors(AtomId{atom})) {
    const auto x = index(e.neighbor);
    const std::uint8_t tx = type_of(x);
    switch (element(x)) {
      case z::C:
      case z::Si:
        type = 5;
        break;
      case z::P:
      case z::S:
        type = 71;
        break;
      case z::N:
        // These lists hold atom types, not atomic numbers. A nitrogen type in none of them, such
        // as 10 for an amide, gives 28, and so does an unassigned 0.
        if (is_mmff_element(tx, {8, 39, 62, 67, 68})) {
          type = 23;
        } else if (tx == 9) {
          type = 27;
        } else if (is_mmff_element(tx, {34, 54, 55, 56, 58, 81})) {
          type = 36;
        } else {
          type = 28;
        }
        break;
      case z::O: {
        if (tx == 49) {
          type = 50;
        } else if (tx == 51) {
          type = 52;
        } else if (tx == 70) {
          // Type 70 is water, as set by oxygen_type. An oxygen that is not 6 either, such as the
          // 35 of a hydroxide, gives 21 without looking further.
          type = 31;
        } else if (tx != 6) {
          type = 21;
        } else {
          // An alcohol-like oxygen: acid, enol or phenol, sulfonic acid, or plain hydroxyl.
          const auto bonded_double_or_aromatic = [&](std::uint64_t c, std::uint64_t skip,
                                                     std::initializer_list<std::uint8_t> partners, bool aromatic) {
            // Skipping the hydroxyl oxygen makes sure that only another atom on the carbon can
            // satisfy the test. Aromatic bonds are recognised by order here, not by the
            // is_aromatic flag.
            for (const AdjacencyEntry& f : topology.neighbors(AtomId{c})) {
              const auto y = index(f.neighbor);
              if (y == skip || !is_mmff_element(element(y), partners)) continue;
              const BondOrder order = topology.bond(f.bond).order;
              if (order == BondOrder::Double || (aromatic && order == BondOrder::Aromatic)) return true;
            }
            return false;
          };
          const auto nbrs = topology.neighbors(AtomId{x});
          const auto any_neighbour = [&](auto&& pred) { return std::any_of(nbrs.begin(), nbrs.end(), pred); };
          // The acid test comes first and ignores aromatic bonds. Acetic acid has a second oxygen
          // on the carbon with a double bond, giving 24.
          if (any_neighbour([&](const AdjacencyEntry& f) {
                const auto w = index(f.neighbor);
                return element(w) == z::P || (element(w) == z::C && bonded_double_or_aromatic(w, x, {z::O}, false));
              })) {
            type = 24;
          } else if (any_neighbour([&](const AdjacencyEntry& f) {
                       const auto w = index(f.neighbor);
                       return element(w) == z::C && bonded_double_or_aromatic(w, x, {z::C, z::N}, true);
                     })) {
            type = 29;
          } else if (any_neighbour([&](const AdjacencyEntry& f) { return element(index(f.neighbor)) == z::S; })) {
            type = 33;
          } else {
            type = 21;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  return type;
}

}  // namespace quillmere::forcefields
