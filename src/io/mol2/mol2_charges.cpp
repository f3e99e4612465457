// Formal charges of Mol2 atoms: from the UNITY_ATOM_ATTR section, or from the clean-up of charged
// groups and the valence rule.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mol2/mol2_text.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/io/mol2.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::io {

using types::BondOrder;

namespace {

using namespace mol2_text;

// The atom's Mol2 type as text.
Result<std::string, Mol2ReadError> mol2_type_of(const Mol2ParseResult& r, std::uint32_t atom) {
  // Neighbour indexes taken from bonds are passed in here, so the range is tested before the row
  // is touched.
  if (atom >= r.atoms.size()) return fail(mol2_parse_error("index mismatch"));
  const model::PropertyValue* v = r.atoms[atom].properties.props.get(model::keys::k_tripos_atom_type);
  if (v == nullptr) return fail(mol2_parse_error("Missing _TriposAtomType"));
  // The type property may be held as text or as a number. Both come back as text, so callers can
  // compare it with names such as "O.co2"; a property of another kind is an error.
  if (const auto* s = v->as_string()) return s->str();
  if (const auto* i = v->as_int()) return std::to_string(*i);
  if (const auto* u = v->as_uint()) return std::to_string(*u);
  return fail(Mol2ReadError::PropertyString{v->kind()});
}

// Expects a bond that touches `atom`; for any other atom it returns the bond's begin.
std::uint32_t mol2_other_end(const model::Bond& bond, std::uint32_t atom) noexcept {
  return static_cast<std::uint32_t>(index(bond.begin) == atom ? index(bond.end) : index(bond.begin));
}

// The pointer leads into `r.bonds`, so it holds only while no bond is added or removed.
Result<model::Bond*, Mol2ReadError> mol2_bond_at(Mol2ParseResult& r, std::uint32_t bond) {
  if (bond >= r.bonds.size()) return fail(mol2_parse_error("index mismatch"));
  return &r.bonds[bond];
}

// Order and flag change together, so a bond given a definite order is not left marked aromatic.
void set_mol2_order(model::Bond& bond, BondOrder order) noexcept {
  bond.order = order;
  bond.is_aromatic = false;
}

// Ring information of the rows as they are now, for the tie-breaks and the five-ring rule.
Result<core::SourceRingInfo, Mol2ReadError> mol2_ring_info(const Mol2ParseResult& r) {
  // Works on a topology built from the rows, and a failure of either step comes back as a parse
  // error with that step's message.
  auto topology = model::Topology::from_parts(r.atoms, r.bonds, {}, {});
  if (!topology) return fail(mol2_parse_error(topology.error().message()));
  auto rings = core::find_ring_info_for_topology(*topology);
  if (!rings) return fail(mol2_parse_error(rings.error().message()));
  return *std::move(rings);
}

// Hydrogen neighbours of a nitrogen, and whether one neighbour is an oxygen with a single bond.
struct NitrogenNeighbours {
  std::uint32_t hydrogens = 0;
  bool terminal_oxygen = false;
};

NitrogenNeighbours count_mol2_nitrogen_hydrogens(const Mol2ParseResult& r, std::uint32_t nitrogen) {
  NitrogenNeighbours out;
  for (std::uint32_t b : r.atom_bonds[nitrogen]) {
    const std::uint32_t n = mol2_other_end(r.bonds[b], nitrogen);
    const int z = r.atoms[n].element.atomic_number();
    if (z == 1) ++out.hydrogens;
    // Counts entries in the oxygen's bond list, whatever their order: N=O and a bare N-O qualify,
    // while an N-OH with its hydrogen listed does not.
    if (z == 8 && r.atom_bonds[n].size() == 1) out.terminal_oxygen = true;
  }
  return out;
}

// The bond between `a` and its neighbour `n` along a's bond list.
std::optional<std::uint32_t> mol2_bond_between(const Mol2ParseResult& r, std::uint32_t a, std::uint32_t n) {
  // A linear walk over the bond list of `a`; nothing comes back when the two atoms are not
  // neighbours.
  for (std::uint32_t b : r.atom_bonds[a]) {
    if (mol2_other_end(r.bonds[b], a) == n) return b;
  }
  return std::nullopt;
}

// Settles the group an O.co2 oxygen belongs to by its one neighbour. Returns false when the
// surroundings are not a known pattern, which makes cleanup_mol2_substructures stop.
Result<bool, Mol2ReadError> cleanup_oxygen(Mol2ParseResult& r, std::uint32_t oxygen,
                                           std::vector<std::uint8_t>& visited) {
  // An oxygen with a second neighbour, such as a listed hydrogen, does not fit the pattern.
  if (r.atom_bonds[oxygen].size() != 1) return false;
  const std::uint32_t bond = r.atom_bonds[oxygen][0];
  QM_TRY(model::Bond * ob, mol2_bond_at(r, bond));
  const std::uint32_t x = mol2_other_end(*ob, oxygen);
  if (x >= r.atoms.size()) return fail(mol2_parse_error("index mismatch"));
  QM_TRY(std::string x_type, mol2_type_of(r, x));
  // Phosphorus is settled in one go: this oxygen takes the double bond and each other unvisited
  // O.co2 on it gets a single bond and -1. Three such oxygens end as one P=O and two P-O(-).
  if (x_type == "P.3") {
    set_mol2_order(*ob, BondOrder::Double);
    r.atoms[oxygen].properties.is_aromatic = false;
    visited[oxygen] = 1;
    for (std::uint32_t b : r.atom_bonds[x]) {
      const std::uint32_t n = mol2_other_end(r.bonds[b], x);
      if (n >= r.atoms.size()) return fail(mol2_parse_error("index mismatch"));
      // The starting oxygen was marked visited above, so the loop does not undo its double bond.
      if (r.atoms[n].element.atomic_number() != 8 || visited[n]) continue;
      QM_TRY(std::string n_type, mol2_type_of(r, n));
      // Oxygens of other types on the phosphorus, such as ester ones, keep their bonds and
      // charges.
      if (n_type != "O.co2") continue;
      set_mol2_order(r.bonds[b], BondOrder::Single);
      r.atoms[n].properties.formal_charge = -1;
      r.atoms[n].properties.is_aromatic = false;
      visited[n] = 1;
    }
    r.atoms[x].properties.is_aromatic = false;
    visited[x] = 1;
    return true;
  }
  if (x_type == "C.2" || x_type == "S.o2") {
    // Here the group is settled over several calls, with visited[x] telling them apart. The first
    // oxygen reached, the one with the lowest index, takes the single bond and -1; the next finds
    // `x` visited and takes the double bond. A carboxylate thus ends with one of each.
    if (visited[x]) {
      set_mol2_order(*ob, BondOrder::Double);
      r.atoms[oxygen].properties.is_aromatic = false;
      visited[oxygen] = 1;
    } else {
      set_mol2_order(*ob, BondOrder::Single);
      r.atoms[oxygen].properties.formal_charge = -1;
      r.atoms[oxygen].properties.is_aromatic = false;
      r.atoms[x].properties.is_aromatic = false;
      visited[oxygen] = 1;
      visited[x] = 1;
    }
    return true;
  }
  return false;
}

bool has_hydrogen_atoms(const Mol2ParseResult& r) noexcept {
  return std::ranges::any_of(r.atoms, [](const model::Atom& a) { return a.element.atomic_number() == 1; });
}

// Gives the C.cat carbon one double bond, to one of its two or three nitrogens, and single bonds
// to the others considered. The chosen nitrogen takes +1 unless it turns out to be a neutral
// imine. Returns false when the number of nitrogens does not fit.
Result<bool, Mol2ReadError> cleanup_cation(Mol2ParseResult& r, std::uint32_t carbon,
                                           std::vector<std::uint8_t>& visited) {
  visited[carbon] = 1;
  std::vector<std::uint32_t> nitrogens;
  for (std::uint32_t b : r.atom_bonds[carbon]) {
    QM_TRY(model::Bond * bond, mol2_bond_at(r, b));
    const std::uint32_t n = mol2_other_end(*bond, carbon);
    if (n >= r.atoms.size()) return fail(mol2_parse_error("index mismatch"));
    if (r.atoms[n].element.atomic_number() == 7) nitrogens.push_back(n);
  }
  if (nitrogens.size() < 2 || nitrogens.size() > 3) return false;
  std::optional<std::uint32_t> picked;
  if (nitrogens.size() == 2) {
    for (std::uint32_t n : nitrogens) {
      const std::optional<std::uint32_t> b = mol2_bond_between(r, carbon, n);
      if (!b) return fail(mol2_parse_error("index mismatch"));
      // Both bonds are made single first; the one to the chosen nitrogen is raised to double at
      // the end.
      set_mol2_order(r.bonds[*b], BondOrder::Single);
      r.atoms[n].properties.is_aromatic = false;
      visited[n] = 1;
    }
    const NitrogenNeighbours first = count_mol2_nitrogen_hydrogens(r, nitrogens[0]);
    const NitrogenNeighbours second = count_mol2_nitrogen_hydrogens(r, nitrogens[1]);
    // The choice between two nitrogens goes by a bare oxygen first, then by more hydrogens, then
    // by membership in more rings. The second nitrogen wins when both have the oxygen or when the
    // ring counts are equal.
    if (first.terminal_oxygen || second.terminal_oxygen) {
      picked = second.terminal_oxygen ? nitrogens[1] : nitrogens[0];
    } else if (first.hydrogens != second.hydrogens) {
      picked = first.hydrogens > second.hydrogens ? nitrogens[0] : nitrogens[1];
    } else {
      // The ring search is the costly tie-break, so it runs only when oxygens and hydrogens have
      // not decided.
      QM_TRY(core::SourceRingInfo rings, mol2_ring_info(r));
      const auto ring_count = [&](std::uint32_t a) {
        return a < rings.atom_members().row_count() ? rings.atom_members().row(a).size() : std::size_t{0};
      };
      picked = ring_count(nitrogens[0]) > ring_count(nitrogens[1]) ? nitrogens[0] : nitrogens[1];
    }
  } else {
    // Starts above any score expected from a few neighbours; the lowest score wins, and the strict
    // comparison below lets the first of equals stand.
    std::uint32_t best_score = 100;
    for (std::uint32_t b : r.atom_bonds[carbon]) {
      const std::uint32_t n = mol2_other_end(r.bonds[b], carbon);
      // A nitrogen shared with a C.cat group already handled keeps its role there: its bond to
      // this carbon is single and it is not a candidate.
      if (visited[n]) {
        set_mol2_order(r.bonds[b], BondOrder::Single);
        continue;
      }
      std::uint32_t score = 0;
      for (std::uint32_t nb : r.atom_bonds[n]) {
        const std::uint32_t m = mol2_other_end(r.bonds[nb], n);
        // Hydrogens and atoms with atomic number 0 do not count towards the score.
        if (r.atoms[m].element.atomic_number() <= 1) continue;
        QM_TRY(std::string m_type, mol2_type_of(r, m));
        // This carbon is itself C.cat, so it adds 2 to each neighbour. An NH2 scores 2 and an NHR
        // with a carbon substituent 3, so the less substituted nitrogen is preferred; a nitrogen
        // between two C.cat carbons scores 4.
        score += m_type == "C.cat" ? 2 : 1;
      }
      if (score < best_score) {
        best_score = score;
        picked = n;
      }
      set_mol2_order(r.bonds[b], BondOrder::Single);
      r.atoms[n].properties.is_aromatic = false;
      visited[n] = 1;
    }
    // Reached when every neighbour of the carbon was visited before and none is left to take the
    // double bond.
    if (!picked) return fail(mol2_parse_error("index mismatch"));
  }
  // With the hydrogens listed, a nitrogen with one neighbour besides the carbon (=NH, =NR) is the
  // imine of a neutral amidine or guanidine: it takes the double bond uncharged, where the rule
  // above would charge a nitrogen that has its hydrogens already and so add one.
  bool neutral = false;
  if (has_hydrogen_atoms(r)) {
    for (std::uint32_t n : nitrogens) {
      // In an amidine with NH and NH2, the NH lists two bonds and is taken, while the NH2 lists
      // three and is passed over. In an amidinium ion both nitrogens list three, so the earlier
      // choice stands and is charged. A nitrogen that already has a charge is no neutral imine.
      if (r.atom_bonds[n].size() != 2 || r.atoms[n].properties.formal_charge != 0) continue;
      picked = n;
      neutral = true;
      break;
    }
  }
  // Looked up afresh because the imine test may have replaced the earlier choice.
  const std::optional<std::uint32_t> b = mol2_bond_between(r, carbon, *picked);
  if (!b) return fail(mol2_parse_error("index mismatch"));
  set_mol2_order(r.bonds[*b], BondOrder::Double);
  if (!neutral) r.atoms[*picked].properties.formal_charge = 1;
  r.atoms[carbon].properties.is_aromatic = false;
  return true;
}

// A bond's share of the valence of `atom`, which it touches.
Result<double, Mol2ReadError> mol2_bond_contribution(const model::Bond& bond, std::uint32_t atom) {
  auto share = core::bond_valence_contribution(bond, AtomId{atom});
  if (!share) return fail(mol2_parse_error("Bad bond type"));
  return *share;
}

}  // namespace

// Reads blocks made of a header "atom count" and then `count` attribute lines. With the header "3
// 1" and the line "charge -1", the atom in row 2 gets -1. `position` is taken by value, so the
// caller's own place in the text does not move.
Result<void, Mol2ReadError> read_mol2_formal_charges(std::string_view text, std::size_t position,
                                                     Mol2ParseResult& result) {
  std::size_t pos = position;
  Mol2Line line = next_mol2_line(text, pos);
  if (!line.terminated) return fail(mol2_parse_error("premature EOF in readFormalCharges"));
  for (;;) {
    Mol2Fields header(line.text);
    const std::optional<std::string_view> atom_field = header.next();
    const std::optional<std::string_view> count_field = header.next();
    const std::optional<std::uint32_t> atom = atom_field ? parse_mol2_int(*atom_field) : std::nullopt;
    const std::optional<std::uint32_t> count = count_field ? parse_mol2_int(*count_field) : std::nullopt;
    if (!atom || !count) return fail(mol2_parse_error("Cannot process mol2 UnityAtomAttr."));
    const std::uint32_t atom_number = *atom;
    const std::uint32_t attribute_count = *count;
    // Each attribute line is consumed whether or not it is used; otherwise the next header would
    // be looked for in the wrong place.
    for (std::uint32_t k = 0; k < attribute_count; ++k) {
      const Mol2Line attr = next_mol2_line(text, pos);
      if (!attr.terminated) return fail(mol2_parse_error("premature EOF in readFormalCharges"));
      Mol2Fields f(attr.text);
      // "charge" is the attribute Tripos files state a formal charge with; "AtomExpr" carries one too.
      const std::optional<std::string_view> name = f.next();
      // Compared as optionals, so a line without any field simply differs from both names and is
      // skipped.
      if (name != std::optional<std::string_view>("AtomExpr") && name != std::optional<std::string_view>("charge"))
        continue;
      const std::optional<std::string_view> value = f.next();
      if (!value) return fail(mol2_parse_error("Cannot process mol2 formal charge."));
      // A value containing '=' is not read as a plain charge, and the attribute is passed over
      // without an error.
      if (value->find('=') != std::string_view::npos) continue;
      std::string_view digits = *value;
      const bool negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
      if (digits.empty()) return fail(mol2_parse_error("Cannot process mol2 formal charge."));
      std::int64_t v = 0;
      for (char c : digits) {
        if (!is_mol2_digit(c)) return fail(mol2_parse_error("Cannot process mol2 formal charge."));
        v = v * 10 + (c - '0');
        // Tested after each digit, so a long run of digits cannot overflow the 64-bit value.
        if (v > 2147483648LL) return fail(mol2_parse_error("Cannot process mol2 formal charge."));
      }
      if (negative) v = -v;
      // The charge is stored in 8 bits, so values outside -128 to 127 are refused before the cast.
      if (v > 2147483647LL || v < -128 || v > 127) return fail(mol2_parse_error("Cannot process mol2 formal charge."));
      // Atom numbers start at 1. A 0 wraps to 4294967295 and is then caught by the row test.
      const std::uint32_t row = atom_number - 1u;
      if (row >= result.atoms.size()) return fail(mol2_parse_error("index mismatch"));
      result.atoms[row].properties.formal_charge = static_cast<std::int8_t>(v);
    }
    // The end of the text after a complete block is a normal end, unlike an end inside a block.
    if (pos >= text.size()) break;
    line = next_mol2_line(text, pos);
    // A blank line, the next section's '@' or a '#' comment ends the section; anything else is
    // taken as the next atom's header.
    if (line.text.empty() || line.text.front() == '@' || line.text.front() == '#') break;
  }
  return {};
}

// Walks the atoms by ascending index and settles a whole charged group at its first O.co2 or
// C.cat. Returns false at the first group it cannot settle, and the changes made up to then stay
// in `result`.
Result<bool, Mol2ReadError> cleanup_mol2_substructures(Mol2ParseResult& result) {
  std::vector<std::uint8_t> visited(result.atoms.size(), 0);
  for (std::uint32_t a = 0; a < result.atoms.size(); ++a) {
    // Atoms settled along with an earlier neighbour must not be handled again, or their bond
    // orders and charges would be assigned twice.
    if (visited[a]) continue;
    QM_TRY(std::string type, mol2_type_of(result, a));
    if (type == "O.co2") {
      QM_TRY(bool ok, cleanup_oxygen(result, a, visited));
      if (!ok) return false;
    } else if (type == "C.cat") {
      QM_TRY(bool ok, cleanup_cation(result, a, visited));
      if (!ok) return false;
    } else if (type == "N.4") {
      // This type states the charge by itself, so no neighbour is examined.
      result.atoms[a].properties.formal_charge = 1;
    }
  }
  return true;
}

namespace {

// The valence an atom has in its default form with this charge: the element's first valence, moved
// by the charge as the atom gains or loses a bond (N+ and O+ one more, C+ and C- one fewer).
std::optional<std::int64_t> default_valence(const core::PeriodicTable& table, int z, int charge) {
  const core::ElementRow* row = table.find(static_cast<std::uint64_t>(z));
  // Elements without a usable first valence have no default form, and the caller then leaves the
  // aromatic bonds as they are.
  if (row == nullptr || row->valences.empty() || row->valences.front() < 0) return std::nullopt;
  const std::int64_t v0 = row->valences.front();
  std::int64_t v = v0;
  // Three cases by outer electrons: from five on, a positive charge adds a bond (O- has 2 - 1 =
  // 1); with four, either sign removes one (C+ and C- have 3); with fewer, a negative charge adds
  // one (B- has 3 + 1 = 4).
  if (row->outer_electrons >= 5) {
    v = v0 + charge;
  } else if (row->outer_electrons == 4) {
    v = v0 - (charge < 0 ? -charge : charge);
  } else {
    v = v0 - charge;
  }
  if (v < 0) return std::nullopt;
  return v;
}

// Finds double bonds among `edges` (pairs of atom slots) that cover every slot exactly once, by a
// search that takes the slot with the fewest open choices first and gives up after `budget` steps.
class NeutralKekuleSearch {
 public:
  // `choices` has one list per slot, holding pairs of the other slot and the bond index. Each bond
  // must be listed from both of its ends, since the search may start from either.
  NeutralKekuleSearch(std::size_t slots, std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> choices,
                      std::uint64_t budget)
      : choices_(std::move(choices)), mate_(slots, k_none), budget_(budget) {}

  // For each slot, the bond that pairs it; nothing when no cover exists or the budget ran out.
  std::optional<std::vector<std::uint32_t>> solve() {
    // On success both slots of a pair hold the same bond, so each chosen bond appears twice.
    std::vector<std::uint32_t> bond_of(mate_.size(), k_none);
    if (!search(bond_of)) return std::nullopt;
    return bond_of;
  }

 private:
  static constexpr std::uint32_t k_none = 0xFFFFFFFFu;

  // Pairs one slot per call and recurses for the rest. False means either a dead end or a spent
  // budget.
  bool search(std::vector<std::uint32_t>& bond_of) {
    if (budget_ == 0) return false;
    --budget_;
    std::size_t best = mate_.size();
    std::size_t best_open = 0;
    for (std::size_t s = 0; s < mate_.size(); ++s) {
      if (mate_[s] != k_none) continue;
      std::size_t open = 0;
      for (const auto& [other, bond] : choices_[s]) open += mate_[other] == k_none ? 1 : 0;
      // An unpaired slot with no unpaired partner can never be covered, so this branch is given up
      // at once.
      if (open == 0) return false;
      // Taking the most constrained slot first keeps branching low. In benzene the first pair
      // leaves a slot with a single choice, and the remaining pairs follow without backtracking in
      // four calls.
      if (best == mate_.size() || open < best_open) {
        best = s;
        best_open = open;
      }
    }
    // No unpaired slot was found, so the cover is complete. With no slots at all this holds at the
    // first call.
    if (best == mate_.size()) return true;
    for (const auto& [other, bond] : choices_[best]) {
      if (mate_[other] != k_none) continue;
      mate_[best] = other;
      mate_[other] = static_cast<std::uint32_t>(best);
      bond_of[best] = bond;
      bond_of[other] = bond;
      if (search(bond_of)) return true;
      // Undoes the pairing before the next choice is tried. The entries in `bond_of` need no
      // reset, as they are rewritten when the slots are paired again.
      mate_[best] = k_none;
      mate_[other] = k_none;
      // Once the budget is gone the remaining choices are not tried, so the whole recursion
      // unwinds.
      if (budget_ == 0) return false;
    }
    return false;
  }

  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> choices_;
  std::vector<std::uint32_t> mate_;
  std::uint64_t budget_;
};

}  // namespace

// Whether the aromatic bonds form no ring: each of their connected pieces has one bond fewer than
// atoms (a carboxylate, a nitro group, a guanidinium ion).
bool aromatic_bonds_form_no_ring(const Mol2ParseResult& r) {
  // A union-find over the atoms: each starts as its own piece, and each aromatic bond merges two
  // pieces.
  std::vector<std::uint32_t> parent(r.atoms.size());
  for (std::uint32_t a = 0; a < parent.size(); ++a) parent[a] = a;
  const auto root = [&](std::uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (const model::Bond& b : r.bonds) {
    if (b.order != BondOrder::Aromatic) continue;
    const std::uint32_t x = root(static_cast<std::uint32_t>(index(b.begin)));
    const std::uint32_t y = root(static_cast<std::uint32_t>(index(b.end)));
    // Both ends are already in one piece, so this bond closes a ring. For the aromatic bonds 0-1,
    // 1-2 and 2-0, the first two merge the atoms and the third ends here.
    if (x == y) return false;
    parent[x] = y;
  }
  return true;
}

// Replaces aromatic bonds with single and double ones when a pattern exists that gives each atom
// its default valence. No row is changed until the whole pattern is found, so the early returns
// leave the molecule as it was and still report success.
Result<void, Mol2ReadError> localize_mol2_aromatic_bonds(Mol2ParseResult& result) {
  // Without hydrogen atoms a ring atom's hydrogens, and so the ring's bond orders, are left open for
  // the sanitizer; only chains of aromatic bonds (charged groups) have one reading then.
  if (!has_hydrogen_atoms(result) && !aromatic_bonds_form_no_ring(result)) return {};
  const core::PeriodicTable& table = core::periodic_table();
  const std::size_t n = result.atoms.size();
  // -1 marks an atom without aromatic bonds, 0 one that is already satisfied by single bonds, and
  // 1 one that needs a double bond.
  std::vector<std::int64_t> need(n, -1);  // double bonds the atom needs among its aromatic bonds
  bool any = false;
  for (std::uint32_t a = 0; a < n; ++a) {
    std::int64_t sigma = 0;
    bool aromatic = false;
    for (std::uint32_t b : result.atom_bonds[a]) {
      const model::Bond& bond = result.bonds[b];
      switch (bond.order) {
        case BondOrder::Aromatic:
          // An aromatic bond counts as single here, so what is left up to the valence is the
          // double bond still to be placed.
          sigma += 1;
          aromatic = true;
          break;
        case BondOrder::Single:
          sigma += 1;
          break;
        case BondOrder::Double:
          sigma += 2;
          break;
        case BondOrder::Triple:
          sigma += 3;
          break;
        default:
          sigma += 0;
          break;
      }
    }
    if (!aromatic) continue;
    any = true;
    const auto target =
        default_valence(table, result.atoms[a].element.atomic_number(), result.atoms[a].properties.formal_charge);
    // A pyridine nitrogen has 3 - 2 = 1 and needs a double bond; a pyrrole nitrogen with its
    // hydrogen has 3 - 3 = 0 and needs none. Any other difference means the hydrogens or charges
    // do not fit, and the whole molecule is left alone, not just this atom.
    if (!target || *target - sigma < 0 || *target - sigma > 1) return {};
    need[a] = *target - sigma;
  }
  if (!any) return {};
  // Slots are the atoms that need a double bond; their choices, the aromatic bonds between two such.
  std::vector<std::uint32_t> slot(n, 0xFFFFFFFFu);
  std::vector<std::uint32_t> atom_of_slot;
  for (std::uint32_t a = 0; a < n; ++a) {
    if (need[a] != 1) continue;
    slot[a] = static_cast<std::uint32_t>(atom_of_slot.size());
    atom_of_slot.push_back(a);
  }
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> choices(atom_of_slot.size());
  for (std::uint32_t b = 0; b < result.bonds.size(); ++b) {
    const model::Bond& bond = result.bonds[b];
    if (bond.order != BondOrder::Aromatic) continue;
    const std::uint32_t x = slot[index(bond.begin)];
    const std::uint32_t y = slot[index(bond.end)];
    // A bond to an atom that needs no double bond cannot become one, so it is not offered as a
    // choice.
    if (x == 0xFFFFFFFFu || y == 0xFFFFFFFFu) continue;
    choices[x].emplace_back(y, b);
    choices[y].emplace_back(x, b);
  }
  // Each step scans the open slots, so systems past a few thousand atoms, far beyond any ring
  // system of a Mol2 molecule, are left to the valence rule rather than searched at length.
  if (atom_of_slot.size() > 4096) return {};
  // The budget grows with the number of slots, so six slots get 112 calls. Running out counts as
  // finding no pattern.
  NeutralKekuleSearch search(atom_of_slot.size(), std::move(choices), 8 * atom_of_slot.size() + 64);
  const std::optional<std::vector<std::uint32_t>> paired = search.solve();
  if (!paired) return {};
  // The doubles are set first, so that the loop below can turn every bond still aromatic into a
  // single one.
  for (std::uint32_t b : *paired) result.bonds[b].order = BondOrder::Double;
  for (model::Bond& bond : result.bonds) {
    if (bond.order == BondOrder::Aromatic) bond.order = BondOrder::Single;
    bond.is_aromatic = false;
  }
  for (std::uint32_t a = 0; a < n; ++a) {
    // Atoms without aromatic bonds keep whatever flag they had.
    if (need[a] >= 0) result.atoms[a].properties.is_aromatic = false;
  }
  return {};
}

// Derives each remaining charge from the gap between an atom's bond sum and its element's
// valences. It relies on the charges set earlier, because it skips atoms that have one, and it
// leaves carbon alone.
Result<void, Mol2ReadError> guess_mol2_formal_charges(Mol2ParseResult& result) {
  // Filled at the first atom that needs it and then reused. Later changes here touch bond orders
  // and charges, not which atoms are joined.
  std::optional<core::SourceRingInfo> rings;
  const core::PeriodicTable& table = core::periodic_table();
  for (std::uint32_t a = 0; a < result.atoms.size(); ++a) {
    model::AtomProperties& props = result.atoms[a].properties;
    const int z = result.atoms[a].element.atomic_number();
    if (props.formal_charge != 0 || z == 6) continue;
    double sum = 0;
    int aromatic_bonds = 0;
    for (std::uint32_t b : result.atom_bonds[a]) {
      QM_TRY(model::Bond * bond, mol2_bond_at(result, b));
      QM_TRY(double c, mol2_bond_contribution(*bond, a));
      sum += c;
      if (bond->order == BondOrder::Aromatic) ++aromatic_bonds;
    }
    std::int64_t v = 0;
    if (!result.atom_bonds[a].empty()) {
      // Adding 0.1 moves the rounding point down: a sum of 2.45 gives 3, while 2.35 gives 2.
      const double rounded = std::round(sum + 0.1);
      if (std::isnan(rounded)) {
        v = 0;
      } else {
        // Clamped first, because casting a double that is out of the integer's range is undefined.
        v = static_cast<std::int64_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
      }
    }
    QM_TRY(std::string type, mol2_type_of(result, a));
    // An aromatic atom whose type lacks "ar" and which lies in a five-membered ring, such as a
    // pyrrole nitrogen, gets no charge: its aromatic bond sum would not match its valence.
    if (props.is_aromatic && type.find("ar") == std::string::npos) {
      if (!rings) {
        QM_TRY(core::SourceRingInfo found, mol2_ring_info(result));
        rings = std::move(found);
      }
      if (rings->is_atom_in_ring_of_size(a, 5)) continue;
    }
    // An N.ar with three aromatic bonds would sum above its valence, so it is left uncharged.
    if (aromatic_bonds == 3 && type == "N.ar") continue;
    const core::ElementRow* row = table.find(static_cast<std::uint64_t>(z));
    if (row == nullptr || row->valences.empty()) {
      return fail(mol2_parse_error("valence list of element " + std::to_string(z) + " is missing"));
    }
    const std::span<const std::int32_t> valences = row->valences;
    std::int64_t d = 0;
    // For elements with up to three outer electrons the missing bonds are the charge: sodium
    // without bonds gives 1 - 0 = +1. For the others the sign turns round: chlorine without bonds
    // gives 0 - 1 = -1, and nitrogen with four single bonds 4 - 3 = +1.
    if (row->outer_electrons <= 3) {
      d = valences.front() - v;
    } else {
      d = v - valences.front();
      // Above the first valence, the first listed valence equal to the sum or one below it is the
      // reference. With valences 2, 4 and 6, a sum of 6 gives 0, a sum of 5 gives 5 - 4 = +1, and
      // a sum of 8 matches none and falls back to 8 - 6 = +2.
      if (d > 0) {
        bool stopped = false;
        for (std::int32_t l : valences) {
          if (v >= l && v - l <= 1) {
            d = v - l;
            stopped = true;
            break;
          }
        }
        if (!stopped) d = v - valences.back();
      }
    }
    if (d == 0) continue;
    std::int64_t charge = d;
    // Aromatic bond sums are approximate, so a larger gap is cut to one unit with its sign kept.
    if (props.is_aromatic && (d >= 2 || d <= -2)) charge = d > 0 ? 1 : -1;
    if (charge < -128 || charge > 127) return fail(mol2_parse_error("formal charge out of range"));
    props.formal_charge = static_cast<std::int8_t>(charge);
    // A nitro group written with two N=O bonds sums to 1 + 2 + 2 = 5, which is 2 above nitrogen's
    // valence of 3, and is rewritten in its charged form.
    if (v == 5 && d == 2 && z == 7 && !result.atom_bonds[a].empty()) {
      std::vector<std::uint32_t> double_oxygens;
      for (std::uint32_t b : result.atom_bonds[a]) {
        const std::uint32_t n = mol2_other_end(result.bonds[b], a);
        if (result.bonds[b].order == BondOrder::Double && result.atoms[n].element.atomic_number() == 8) {
          double_oxygens.push_back(b);
        }
      }
      // With exactly two such oxygens, the second in bond order becomes O(-) on a single bond and
      // the nitrogen's +2 is replaced by +1. With any other number the charge of +2 stays.
      if (double_oxygens.size() == 2) {
        const std::uint32_t b = double_oxygens[1];
        result.bonds[b].order = BondOrder::Single;
        // If this oxygen comes later in the atom loop, its charge makes the loop skip it; if it
        // came earlier, it was judged with its double bond and found neutral.
        result.atoms[mol2_other_end(result.bonds[b], a)].properties.formal_charge = -1;
        props.formal_charge = 1;
      }
    }
  }
  return {};
}

}  // namespace quillmere::io
