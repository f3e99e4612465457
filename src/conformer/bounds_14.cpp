// The 1-4 bounds: for each path of three bonds, an assumed torsion about the middle bond (cis,
// trans, 90 degrees or free) chosen by rings, ring size, hybridisation, bond order, stereo and the
// amide and ester patterns; every path considered is recorded for the 1-5 stage.
#include <cmath>
#include <string>

#include "bounds_state.hpp"
#include "quillmere/errors/display.hpp"

namespace quillmere::conformer::detail {

namespace {

using types::BondOrder;
using types::BondStereo;
using types::Hybridization;

// The code bounds the distance between the end atoms of three-bond paths, working from bond
// lengths, bond angles and an assumed torsion, and merges the result into the shared matrix. The
// ring pass runs first and fills the sets that the chain pass reads to skip finished paths and to
// sort the others by ring membership, so the two cannot change places. Both passes hand a path to
// one routine that filters the pair, picks a shape and turns that shape into a distance window.
// The recorded paths, the cis and trans sets and the pair flags in the build state carry the
// outcome to the 1-5 stage.
constexpr std::uint8_t k_h = 1;
constexpr std::uint8_t k_c = 6;
constexpr std::uint8_t k_n = 7;
constexpr std::uint8_t k_o = 8;
constexpr std::uint8_t k_s = 16;

// Range spans the window from the cis to the trans distance, AmideTrans is a trans distance with a
// window shifted upwards, and Nothing makes apply return without setting bounds or recording the
// path.
enum class Shape : std::uint8_t { Cis, Trans, Ninety, Range, AmideTrans, Nothing };

// The object keeps references to the input, matrix and state, so all three must outlive it. Its
// three sets start empty and serve one ring_pass followed by one chain_pass.
class PathRules {
 public:
  PathRules(const BoundsInput& input, BoundsMatrix& matrix, BoundsBuildState& state)
      : in_(input), t_(input.topology), m_(matrix), st_(state) {}

  // Holds two bonds that follow each other in some ring, keyed as first * nb + second and stored
  // in both orders, so a lookup does not depend on direction.
  std::unordered_set<std::uint64_t> ring_bond_pairs;
  // Holds the three-bond paths lying wholly in one ring, in both directions, so that chain_pass
  // does not apply a second rule to them.
  std::unordered_set<std::uint64_t> done_paths;
  // Holds the middle bonds of paths treated as macrocyclic. It stays empty unless the macrocycle
  // option is on and a ring has at least nine bonds.
  std::unordered_set<std::uint64_t> macrocycle_ring_bonds;

  // Each ring bond serves once as the middle bond, with its ring neighbours on either side. Rings
  // of 3 to 5 bonds are only recorded, rings of 6 to 8 use InRing, and rings of 9 or more use
  // MacrocycleAll if the option is on and InRing otherwise. A path shared by two rings is
  // processed once for each, and its windows are then merged.
  Result<void, TopologyBoundsError> ring_pass(bool use_macrocycle14config) {
    const core::CompactIndexRows& bond_rings = in_.rings.bond_rings();
    const std::uint64_t nb = st_.nb;
    for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
      const auto ring = bond_rings[r];
      const std::uint64_t s = ring.size();
      if (s <= 2) continue;
      const bool macro = s >= 9 && use_macrocycle14config;
      for (std::uint64_t i = 0; i < s; ++i) {
        const std::uint64_t b2 = ring[i];
        // The indices wrap around, so in a ring of six the bond at index 5 has index 0 after it
        // and the bond at index 0 has index 5 before it.
        const std::uint64_t b3 = ring[i + 1 == s ? 0 : i + 1];
        const std::uint64_t b1 = ring[i == 0 ? s - 1 : i - 1];
        ring_bond_pairs.insert(b1 * nb + b2);
        ring_bond_pairs.insert(b2 * nb + b1);
        done_paths.insert(st_.path_key(b1, b2, b3));
        done_paths.insert(st_.path_key(b3, b2, b1));
        // In a ring this small the path's ends are already closer than a 1-4 pair: with three
        // bonds they coincide, with four they are bonded, and with five they share a neighbour. No
        // distance is set here, but the path is still recorded so that the 1-5 stage can extend it
        // to atoms outside the ring.
        if (s <= 5) {
          QM_TRY(std::uint64_t a2, shared_atom_of_bond_pair(st_, b1, b2));
          QM_TRY(std::uint64_t a3, shared_atom_of_bond_pair(st_, b2, b3));
          Path14Kind kind = Path14Kind::Other;
          // Two sp2 centres make the small-ring path cis. The mark is needed as well as the kind,
          // because the 1-5 stage looks up a path's second torsion in the sets and not in the
          // recorded list.
          if (hyb(a2) == Hybridization::Sp2 && hyb(a3) == Hybridization::Sp2) {
            kind = Path14Kind::Cis;
            mark(st_.cis_paths, b1, b2, b3);
          }
          st_.paths14.push_back(Path14{b1, b2, b3, kind});
        } else if (!macro) {
          QM_TRY_VOID(apply(Rule::InRing, b1, b2, b3, s, false));
        } else {
          QM_TRY_VOID(apply(Rule::MacrocycleAll, b1, b2, b3, s, false));
          macrocycle_ring_bonds.insert(b2);
        }
      }
    }
    return {};
  }

  // Each bond is taken as the middle bond from its begin to its end atom and combined with the
  // other bonds at both ends. The tests run from most to least ring involvement: finished ring
  // paths, two bonds adjacent in a ring, a ring bond with both neighbours outside its ring, then
  // plain chains.
  Result<void, TopologyBoundsError> chain_pass(bool use_macrocycle14config, bool force_trans_amides) {
    const std::uint64_t nb = st_.nb;
    for (const model::Bond& bond : t_.bonds()) {
      const std::uint64_t b2 = types::index(bond.id);
      const std::uint64_t a2 = types::index(bond.begin);
      const std::uint64_t a3 = types::index(bond.end);
      for (const auto& first : t_.adjacency().neighbors(a2)) {
        const std::uint64_t b1 = types::index(first.bond);
        if (b1 == b2) continue;
        for (const auto& last : t_.adjacency().neighbors(a3)) {
          const std::uint64_t b3 = types::index(last.bond);
          if (b3 == b2) continue;
          // Here a path runs from the bond's begin atom, while the ring pass followed ring order,
          // so both directions are tested.
          if (done_paths.contains(st_.path_key(b1, b2, b3)) || done_paths.contains(st_.path_key(b3, b2, b1))) continue;
          if (ring_bond_pairs.contains(b1 * nb + b2) || ring_bond_pairs.contains(b2 * nb + b1) ||
              ring_bond_pairs.contains(b2 * nb + b3) || ring_bond_pairs.contains(b3 * nb + b2)) {
            // Testing b2 is enough to choose the macrocycle rule, even when the outer bond that
            // shares a ring with it does so in a smaller fused ring.
            const bool macro = use_macrocycle14config && macrocycle_ring_bonds.contains(b2);
            QM_TRY_VOID(apply(macro ? Rule::MacrocycleTwo : Rule::TwoInSameRing, b1, b2, b3, 0, false));
          } else if (bond_in_any_ring(in_.rings, b2)) {
            // A ring size of zero passes the s <= 8 test in in_ring_shape, so the sp2 rule holds
            // here whatever the ring's real size. In benzene, H-C-C-H over a ring bond comes out
            // cis this way.
            QM_TRY_VOID(apply(Rule::InRing, b1, b2, b3, 0, false));
          } else {
            QM_TRY_VOID(apply(Rule::Chain, b1, b2, b3, 0, force_trans_amides));
          }
        }
      }
    }
    return {};
  }

 private:
  enum class Rule : std::uint8_t { InRing, TwoInSameRing, MacrocycleAll, MacrocycleTwo, Chain };

  // These names appear only in the bond angle error text, where they tell which rule was handling
  // the path.
  static const char* rule_name(Rule rule) {
    switch (rule) {
      case Rule::InRing:
        return "set_in_ring_14_bounds";
      case Rule::TwoInSameRing:
        return "set_two_in_same_ring_14_bounds";
      case Rule::MacrocycleAll:
        return "set_macrocycle_all_in_same_ring_14_bounds";
      case Rule::MacrocycleTwo:
        return "set_macrocycle_two_in_same_ring_14_bounds";
      case Rule::Chain:
        return "set_chain_14_bounds";
    }
    return "";
  }

  // The atoms and bonds alternate as a1-b1-a2-b2-a3-b3-a4, so a2 and a3 are the ends of the middle
  // bond.
  struct Path {
    std::uint64_t b1, b2, b3;
    std::uint64_t a1, a2, a3, a4;
  };

  Hybridization hyb(std::uint64_t a) const { return t_.atoms()[a].properties.hybridization; }
  std::uint8_t z(std::uint64_t a) const { return t_.atoms()[a].element.atomic_number(); }
  std::uint64_t degree(std::uint64_t a) const { return t_.adjacency().neighbors(a).size(); }
  const model::Bond& bond(std::uint64_t b) const { return t_.bonds()[b]; }
  BondOrder order(std::uint64_t b) const { return bond(b).order; }

  // Both directions go in because set_15_bounds_from_end builds a single key, and it walks the
  // recorded paths from either end.
  void mark(std::unordered_set<std::uint64_t>& set, std::uint64_t b1, std::uint64_t b2, std::uint64_t b3) {
    set.insert(st_.path_key(b1, b2, b3));
    set.insert(st_.path_key(b3, b2, b1));
  }

  // Adds the explicit count, the implicit count unless the atom forbids implicit hydrogens, and
  // the neighbours that are hydrogen atoms. An amide nitrogen with zero explicit, zero implicit
  // and one hydrogen neighbour gives 1.
  Result<std::uint32_t, TopologyBoundsError> total_hydrogen_count(std::uint64_t a) const {
    if (a >= st_.n)
      return fail(
          TopologyBoundsError::ValenceEffectiveAtomicNumber{errors::ValenceError::AtomOutOfRange{AtomId{a}, st_.n}});
    const model::Atom& atom = t_.atoms()[a];
    std::uint32_t count = atom.properties.explicit_hydrogens;
    if (!atom.properties.no_implicit) {
      const std::uint64_t id = types::index(atom.id);
      const auto& row = in_.valence.implicit_hydrogens;
      // A row that is too short or negative means the implicit valence was not computed. It is an
      // error, since counting it as zero could change which amide rule applies.
      if (id >= row.size() || row[id] < 0)
        return fail(TopologyBoundsError::ValenceEffectiveAtomicNumber{
            errors::ValenceError::ImplicitValenceCacheNotInitialized{atom.id}});
      count += static_cast<std::uint32_t>(row[id]);
    }
    for (const auto& entry : t_.adjacency().neighbors(a))
      if (z(types::index(entry.neighbor)) == k_h) ++count;
    return count;
  }

  // Oxygen passes whatever its hydrogen count, while nitrogen needs exactly one hydrogen, so NH2
  // and fully substituted nitrogens fail. The count is taken first, so its error surfaces for any
  // element.
  Result<bool, TopologyBoundsError> is_o_or_nh(std::uint64_t x) const {
    QM_TRY(std::uint32_t hydrogens, total_hydrogen_count(x));
    return z(x) == k_o || (z(x) == k_n && hydrogens == 1);
  }

  // Matches a path that ends on the doubly bonded atom, such as H-N-C=O or C-O-C=O. It reads in
  // one direction with the donor at x2, so callers also try the reversed path, and they have
  // already checked that the middle bond is single.
  Result<bool, TopologyBoundsError> is_amide_ester_14(std::uint64_t ba, std::uint64_t bb, std::uint64_t x2,
                                                      std::uint64_t x3, std::uint64_t x4) const {
    QM_TRY(bool donor, is_o_or_nh(x2));
    return donor && z(x3) == k_c && (z(x4) == k_n || z(x4) == k_o) && order(bb) == BondOrder::Double &&
           order(ba) == BondOrder::Single;
  }

  // Matches a path that leaves the carbonyl carbon by its other single bond, such as C-N-C-C, with
  // the C=O off the path. That is why x3 needs three neighbours and a search among them for the
  // doubly bonded N or O.
  Result<bool, TopologyBoundsError> is_amide_ester_15(std::uint64_t ba, std::uint64_t bb, std::uint64_t x2,
                                                      std::uint64_t x3) const {
    QM_TRY(bool donor, is_o_or_nh(x2));
    if (!donor || order(ba) != BondOrder::Single || z(x3) != k_c || order(bb) != BondOrder::Single) return false;
    const auto neighbors = t_.adjacency().neighbors(x3);
    if (neighbors.size() < 3) return false;
    for (const auto& entry : neighbors) {
      const std::uint8_t zn = z(types::index(entry.neighbor));
      if ((zn == k_n || zn == k_o) && order(types::index(entry.bond)) == BondOrder::Double) return true;
    }
    return false;
  }

  // With three neighbours each, x2 and x3 have one neighbour off the path. The one on x2 must be a
  // singly bonded H or C, and the one on x3 must be a doubly bonded O.
  bool is_macrocycle_amide_ester(std::uint64_t x1, std::uint64_t x2, std::uint64_t x3, std::uint64_t x4) const {
    if (z(x3) != k_c || (z(x2) != k_n && z(x2) != k_o) || degree(x2) != 3 || degree(x3) != 3) return false;
    bool x2_ok = false;
    for (const auto& entry : t_.adjacency().neighbors(x2)) {
      const std::uint64_t y = types::index(entry.neighbor);
      if (y == x1 || y == x3) continue;
      x2_ok = (z(y) == k_h || z(y) == k_c) && order(types::index(entry.bond)) == BondOrder::Single;
      break;
    }
    if (!x2_ok) return false;
    for (const auto& entry : t_.adjacency().neighbors(x3)) {
      const std::uint64_t y = types::index(entry.neighbor);
      if (y == x2 || y == x4) continue;
      return z(y) == k_o && order(types::index(entry.bond)) == BondOrder::Double;
    }
    return false;
  }

  bool is_amide_ester_cis_pair(std::uint64_t ba, std::uint64_t bb, std::uint64_t x1, std::uint64_t x2, std::uint64_t x3,
                               std::uint64_t x4) const {
    return z(x1) != k_h && z(x3) == k_c && (z(x4) == k_n || z(x4) == k_o) && order(bb) == BondOrder::Double &&
           order(ba) == BondOrder::Single && (z(x2) == k_n || z(x2) == k_o);
  }

  // The stereo of the path's middle bond as its outer atoms see it. The stored value is stated for
  // the bond's stereo atoms, the first on its begin atom; a ring path may run along the bond from
  // its end atom, and then its first outer atom is compared with the second stereo atom.
  BondStereo bond_stereo_relative_to(const Path& p) const {
    const model::Bond& row = bond(p.b2);
    const BondStereo value = row.stereo;
    if (!is_cis_trans(value) || row.stereo_atoms().size() != 2) return value;
    const bool forward = types::index(row.begin) == p.a2;
    const bool first = types::index(row.stereo_atoms()[0]) == (forward ? p.a1 : p.a4);
    const bool second = types::index(row.stereo_atoms()[1]) == (forward ? p.a4 : p.a1);
    // If both outer atoms are the stereo atoms, or neither is, the value holds, since two
    // exchanges cancel. One mismatch flips it: with stereo atoms 5 and 8 and a forward path from 5
    // to 9, a stored Z is seen as E.
    if (first == second) return value;
    switch (value) {
      case BondStereo::Z:
        return BondStereo::E;
      case BondStereo::E:
        return BondStereo::Z;
      case BondStereo::Cis:
        return BondStereo::Trans;
      // Only Trans can reach the default, because values outside the four cis and trans ones
      // returned earlier.
      default:
        return BondStereo::Cis;
    }
  }

  static bool is_cis_trans(BondStereo s) {
    return s == BondStereo::Z || s == BondStereo::E || s == BondStereo::Cis || s == BondStereo::Trans;
  }
  static bool is_cis(BondStereo s) { return s == BondStereo::Z || s == BondStereo::Cis; }
  static bool is_trans(BondStereo s) { return s == BondStereo::E || s == BondStereo::Trans; }

  Shape double_bond_shape(const Path& p) const {
    // With a second double bond next to the middle one, stereo is not consulted. If the angle
    // between them is 180 degrees its sine is zero, and the cis and trans distances are equal
    // anyway.
    if (order(p.b1) == BondOrder::Double || order(p.b3) == BondOrder::Double) return Shape::Cis;
    const BondStereo stored = bond(p.b2).stereo;
    if (stored == BondStereo::None || stored == BondStereo::Any) return Shape::Range;
    return is_cis(bond_stereo_relative_to(p)) ? Shape::Cis : Shape::Trans;
  }

  // Two sp2 centres give Cis unless stereo says trans or the middle bond is shared by several
  // rings. Other centres follow the stereo, and without any they get the full range.
  Shape in_ring_shape(const Path& p, std::uint64_t s) const {
    const BondStereo st = bond_stereo_relative_to(p);
    if (s <= 8 && hyb(p.a2) == Hybridization::Sp2 && hyb(p.a3) == Hybridization::Sp2) {
      if (is_trans(st)) return Shape::Trans;
      const auto& members = in_.rings.bond_members();
      auto rings_of = [&](std::uint64_t b) { return b < members.row_count() ? members[b] : core::MemberRow{}; };
      // A middle bond in at most one ring holds its neighbours cis. A fusion bond gives Cis only
      // if both outer bonds belong to one ring each and it is the same ring.
      if (rings_of(p.b2).size() < 2) return Shape::Cis;
      const auto r1 = rings_of(p.b1);
      const auto r3 = rings_of(p.b3);
      if (r1.size() == 1 && r3.size() == 1) {
        // The first ring (in stored order) holding b1 is its only one.
        if (r1[0] == r3[0]) return Shape::Cis;
      }
      return Shape::Range;
    }
    if (is_cis(st)) return Shape::Cis;
    if (is_trans(st)) return Shape::Trans;
    return Shape::Range;
  }

  // The Trans (or, with `swap`, Cis) choice for amide and ester paths when trans amides are forced.
  Result<Shape, TopologyBoundsError> forced_amide_shape(const Path& p, bool swap) const {
    QM_TRY(std::uint32_t hc2, total_hydrogen_count(p.a2));
    QM_TRY(std::uint32_t hc3, total_hydrogen_count(p.a3));
    // True when the path starts on the hydrogen of a secondary amide nitrogen. For the pattern
    // ending on the carbonyl oxygen, H-N-C=O then becomes Trans and C-N-C=O becomes Cis; swap
    // reverses both for paths to the carbonyl's other neighbour.
    const bool flag = z(p.a1) == k_h && z(p.a2) == k_n && degree(p.a2) == 3 && hc2 == 1;
    bool trans = false;
    if (z(p.a4) == k_h && z(p.a3) == k_n && degree(p.a3) == 3) {
      trans = flag || hc3 == 1;
    } else {
      trans = flag;
    }
    if (swap) trans = !trans;
    return trans ? Shape::Trans : Shape::Cis;
  }

  bool disulfide(const Path& p) const {
    return z(p.a2) == k_s && z(p.a3) == k_s && degree(p.a2) == 2 && degree(p.a3) == 2;
  }

  Result<Shape, TopologyBoundsError> choose(Rule rule, const Path& p, std::uint64_t s, bool force_trans_amides) const {
    switch (rule) {
      case Rule::InRing:
        return in_ring_shape(p, s);
      case Rule::TwoInSameRing: {
        // Without two sp2 centres the outer substituent may point either way, so the whole range
        // stays open.
        if (hyb(p.a2) != Hybridization::Sp2 || hyb(p.a3) != Hybridization::Sp2) return Shape::Range;
        // An outer atom off the ring across a ring double bond lies trans to the ring atom when the
        // bond is cis in its ring, which is all a small ring allows; a larger ring may hold it
        // trans, and then its stereo says where the outer atom lies.
        const BondStereo st = bond_stereo_relative_to(p);
        return is_cis(st) ? Shape::Cis : Shape::Trans;
      }
      case Rule::MacrocycleTwo:
        // The second call reverses the bonds and atoms together, so the carbonyl may lie at either
        // end of the path.
        return is_amide_ester_cis_pair(p.b1, p.b3, p.a1, p.a2, p.a3, p.a4) ||
                       is_amide_ester_cis_pair(p.b3, p.b1, p.a4, p.a3, p.a2, p.a1)
                   ? Shape::Cis
                   : Shape::Range;
      case Rule::MacrocycleAll: {
        const BondOrder o = order(p.b2);
        // The order of tests matters: the amide and ester patterns do not look at the middle bond
        // themselves and rely on it being single by the time they run.
        if (o == BondOrder::Double) return double_bond_shape(p);
        if (o != BondOrder::Single) return Shape::Range;
        if (disulfide(p)) return Shape::Ninety;
        if (is_macrocycle_amide_ester(p.a1, p.a2, p.a3, p.a4) || is_macrocycle_amide_ester(p.a4, p.a3, p.a2, p.a1))
          return Shape::AmideTrans;
        QM_TRY(bool forward, is_amide_ester_15(p.b1, p.b3, p.a2, p.a3));
        bool ester15 = forward;
        if (!ester15) {
          QM_TRY(bool backward, is_amide_ester_15(p.b3, p.b1, p.a3, p.a2));
          ester15 = backward;
        }
        if (ester15) {
          if (z(p.a2) == k_n && degree(p.a2) == 3) {
            QM_TRY(std::uint32_t hydrogens, total_hydrogen_count(p.a2));
            if (hydrogens == 1 && z(p.a1) == k_h) return Shape::Nothing;
          }
          return Shape::Trans;
        }
        return Shape::Range;
      }
      case Rule::Chain: {
        const BondOrder o = order(p.b2);
        if (o == BondOrder::Double) return double_bond_shape(p);
        if (o != BondOrder::Single) return Shape::Range;
        if (disulfide(p)) return Shape::Ninety;
        QM_TRY(bool forward14, is_amide_ester_14(p.b1, p.b3, p.a2, p.a3, p.a4));
        bool ester14 = forward14;
        if (!ester14) {
          QM_TRY(bool backward14, is_amide_ester_14(p.b3, p.b1, p.a3, p.a2, p.a1));
          ester14 = backward14;
        }
        // Ending on the carbonyl atom is tested before ending on its other neighbour, and the two
        // take opposite torsions. Without forced trans amides both keep the full range.
        if (ester14) {
          if (!force_trans_amides) return Shape::Range;
          return forced_amide_shape(p, false);
        }
        QM_TRY(bool forward15, is_amide_ester_15(p.b1, p.b3, p.a2, p.a3));
        bool ester15 = forward15;
        if (!ester15) {
          QM_TRY(bool backward15, is_amide_ester_15(p.b3, p.b1, p.a3, p.a2));
          ester15 = backward15;
        }
        if (ester15) {
          if (!force_trans_amides) return Shape::Range;
          return forced_amide_shape(p, true);
        }
        return Shape::Range;
      }
    }
    return Shape::Range;
  }

  Result<void, TopologyBoundsError> check_bond_angle(Rule rule, std::uint64_t p, std::uint64_t q, double angle) const {
    // Written as a positive test so that NaN fails together with zero and negative angles, before
    // any of them reaches the distance formulas.
    if (angle > 0.0) return {};
    std::string text = std::string(rule_name(rule)) + ": missing or invalid bond angle for bond pair (" +
                       std::to_string(p) + ", " + std::to_string(q) + "): ";
    errors::append_float_message(text, angle);
    return fail(TopologyBoundsError::Detail{std::move(text)});
  }

  // Bounds one path and records it once the merge succeeds. The early returns leave the pair
  // without 1-4 bounds from this path and the path unrecorded, so the 1-5 stage does not extend
  // it.
  Result<void, TopologyBoundsError> apply(Rule rule, std::uint64_t b1, std::uint64_t b2, std::uint64_t b3,
                                          std::uint64_t s, bool force_trans_amides) {
    QM_TRY(std::uint64_t a2, shared_atom_of_bond_pair(st_, b1, b2));
    QM_TRY(std::uint64_t a3, shared_atom_of_bond_pair(st_, b2, b3));
    const Path p{b1, b2, b3, other_end(bond(b1), a2), a2, a3, other_end(bond(b3), a3)};
    // A path that closes on its first atom (a three-membered cycle) bounds no pair.
    if (p.a1 == p.a4) return {};
    const std::uint64_t pair = st_.pair(p.a1, p.a4);
    // A pair already fixed by a bond or by an angle keeps that tighter bound. The merge can only
    // widen a window, so passing it on would loosen it.
    if (st_.pair12[pair] != 0 || st_.pair13[pair] != 0) return {};
    // For these three rules a stored distance under 2.9 also ends the work on this path; Chain and
    // MacrocycleAll paths carry on.
    if ((rule == Rule::InRing || rule == Rule::TwoInSameRing || rule == Rule::MacrocycleTwo) &&
        st_.distance(p.a1, p.a4) < 2.9)
      return {};
    const double theta12 = st_.bond_angles[BoundsBuildState::bond_pair(b1, b2)];
    const double theta23 = st_.bond_angles[BoundsBuildState::bond_pair(b2, b3)];
    QM_TRY_VOID(check_bond_angle(rule, b1, b2, theta12));
    QM_TRY_VOID(check_bond_angle(rule, b2, b3, theta23));
    QM_TRY(Shape shape, choose(rule, p, s, force_trans_amides));
    if (shape == Shape::Nothing) return {};

    const double l1 = st_.bond_lengths[b1];
    const double l2 = st_.bond_lengths[b2];
    const double l3 = st_.bond_lengths[b3];
    // Put a2 at the origin and a3 at l2 on the x axis: x is then the separation of a1 and a4 along
    // that axis, and the two y values are their separation across it on the same or opposite
    // sides. With lengths of 1.5 and angles of 120 degrees, x is 3.0, d_cis is 3.0 and d_trans
    // about 3.97.
    const double x = l2 - l3 * std::cos(theta23) - l1 * std::cos(theta12);
    const double y_cis = l3 * std::sin(theta23) - l1 * std::sin(theta12);
    const double y_trans = l3 * std::sin(theta23) + l1 * std::sin(theta12);
    const double d_cis = std::sqrt(x * x + y_cis * y_cis);
    const double d_trans = std::sqrt(x * x + y_trans * y_trans);
    double lower = 0.0;
    double upper = 0.0;
    Path14Kind kind = Path14Kind::Other;
    switch (shape) {
      case Shape::Cis:
        lower = d_cis - 0.06;
        upper = d_cis + 0.06;
        kind = Path14Kind::Cis;
        mark(st_.cis_paths, b1, b2, b3);
        break;
      case Shape::Trans:
        lower = d_trans - 0.06;
        upper = d_trans + 0.06;
        kind = Path14Kind::Trans;
        mark(st_.trans_paths, b1, b2, b3);
        break;
      case Shape::AmideTrans:
        // This window is centred 0.10 above the trans distance, so 3.97 gives about 4.01 to 4.13,
        // where plain Trans gives 3.91 to 4.03.
        lower = d_trans + 0.04;
        upper = d_trans + 0.16;
        kind = Path14Kind::Trans;
        mark(st_.trans_paths, b1, b2, b3);
        break;
      // A right-angle torsion lifts a4 out of the plane of the other three atoms, hence the third
      // component w. With lengths of 1.5 and angles of 120 degrees the distance is about 3.52. The
      // kind stays Other, so the 1-5 stage treats this torsion as unknown.
      case Shape::Ninety: {
        const double c = std::cos(3.141592653589793 / 2.0);
        const double y = l3 * std::sin(theta23) * c - l1 * std::sin(theta12);
        const double w = l3 * std::sin(theta23);
        const double d_90 = std::sqrt(x * x + y * y + w * w);
        lower = d_90 - 0.06;
        upper = d_90 + 0.06;
        break;
      }
      default: {
        lower = d_cis;
        upper = d_trans;
        const bool ordered = rule == Rule::InRing || rule == Rule::TwoInSameRing || rule == Rule::MacrocycleTwo;
        if (ordered && upper < lower) std::swap(lower, upper);
        // When one angle is close to 180 degrees, cis and trans nearly coincide. The widening
        // keeps upper above lower, which merge_pair_bounds demands.
        if (std::fabs(upper - lower) < 0.01) {
          lower -= 0.06;
          upper += 0.06;
        }
        break;
      }
    }
    // Several paths can join the same two atoms, and merging keeps a window that admits them all.
    QM_TRY_VOID(merge_pair_bounds(m_, p.a1, p.a4, lower, upper));
    st_.paths14.push_back(Path14{b1, b2, b3, kind});
    st_.pair14[pair] = 1;
    return {};
  }

  const BoundsInput& in_;
  const model::Topology& t_;
  BoundsMatrix& m_;
  BoundsBuildState& st_;
};

}  // namespace

Result<void, TopologyBoundsError> set_14_bounds(const BoundsInput& input, BoundsMatrix& matrix, BoundsBuildState& state,
                                                bool use_macrocycle14config, bool force_trans_amides) {
  PathRules rules(input, matrix, state);
  QM_TRY_VOID(rules.ring_pass(use_macrocycle14config));
  return rules.chain_pass(use_macrocycle14config, force_trans_amides);
}

}  // namespace quillmere::conformer::detail
