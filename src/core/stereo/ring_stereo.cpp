// Ring stereo relations: the memoised candidate test, partner lists loaded from and written back to
// atom properties, and the breadth-first walk over each ring system.
#include "quillmere/core/stereo/ring_stereo.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/model/property_keys.hpp"
#include "potential_stereo_ranks.hpp"

namespace quillmere::core {
namespace {

using types::ChiralTag;

constexpr std::string_view k_cip_code_key = model::keys::k_cip_code;
constexpr std::uint64_t k_max_stored_atom = 2147483646;  // a partner is stored as a signed 32-bit p + 1
constexpr std::uint32_t k_no_slot = std::numeric_limits<std::uint32_t>::max();

enum class Candidate : std::uint8_t { Unknown, No, Yes };
enum class UpdateKind : std::uint8_t { Candidate, Partners };

class Search {
 public:
  Search(const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& rings,
         std::span<const std::uint32_t> ranks)
      : t_(topology),
        implicit_(implicit_hydrogens),
        rings_(rings),
        ranks_(ranks),
        candidate_(topology.atom_count(), Candidate::Unknown),
        slot_(topology.atom_count(), k_no_slot),
        done_(topology.atom_count(), 0),
        queued_(topology.atom_count(), 0),
        visited_(topology.bond_count(), 0),
        keep_(topology.atom_count(), 0),
        spiro_pairs_(topology.atom_count(), 0),
        spiro_symmetric_(topology.atom_count(), 0),
        reported_(topology.atom_count(), 0) {}

  Result<RingStereoSearch, PotentialStereoError> run() {
    const std::uint64_t n = t_.atom_count();
    std::deque<AtomId> queue;
    for (std::uint64_t i = 0; i < n; ++i) {
      const AtomId a{i};
      if (done_[i] != 0 || !in_some_ring(a)) continue;
      QM_TRY(const bool eligible, is_eligible(a));
      if (!eligible) continue;

      // An eligible atom is a centre whatever partners the walk finds: a spiro ketal has none.
      keep_[i] = 1;
      queue.clear();
      enqueue_ring_neighbors(a, queue);
      if (queue.empty()) {
        done_[i] = 1;
        continue;
      }
      QM_TRY(const std::uint32_t a_slot, load_partners(a));
      bool appended = false;
      while (!queue.empty()) {
        const AtomId u = queue.front();
        queue.pop_front();
        done_[index(u)] = 1;
        QM_TRY(const bool partner, is_eligible(u));
        if (partner) {
          if (index(u) > k_max_stored_atom)
            return fail(PotentialStereoError{PotentialStereoError::InvalidRingStereoReference{u, 2147483647}});
          if (i > k_max_stored_atom)
            return fail(PotentialStereoError{PotentialStereoError::InvalidRingStereoReference{a, 2147483647}});
          const bool same = t_.atom(u).properties.chiral_tag == t_.atom(a).properties.chiral_tag;
          add_partner(a_slot, signed_ref(u, same));
          QM_TRY(const std::uint32_t u_slot, load_partners(u));
          add_partner(u_slot, signed_ref(a, same));
          store(u, u_slot);
          keep_[index(u)] = 1;
          keep_[i] = 1;
          appended = true;
        }
        enqueue_ring_neighbors(u, queue);
      }
      if (!appended) {
        done_[i] = 1;
        continue;
      }
      store(a, a_slot);
      for (std::int32_t v : lists_[a_slot]) QM_TRY_VOID(check_ref(a, v));
      // A copy: loading a partner's list may grow lists_ and move a's list.
      const std::vector<std::int32_t> refs = lists_[a_slot];
      for (std::size_t x = 0; x < refs.size(); ++x) {
        for (std::size_t y = x + 1; y < refs.size(); ++y) {
          const bool same = (refs[x] > 0) == (refs[y] > 0);
          const AtomId ox{static_cast<std::uint64_t>(std::abs(refs[x])) - 1};
          const AtomId oy{static_cast<std::uint64_t>(std::abs(refs[y])) - 1};
          if (ox == oy) continue;  // a stored list naming one partner twice: no atom partners itself
          QM_TRY(const std::uint32_t sx, load_nonempty_partners(ox));
          add_partner(sx, signed_ref(oy, same));
          store(ox, sx);
          QM_TRY(const std::uint32_t sy, load_nonempty_partners(oy));
          add_partner(sy, signed_ref(ox, same));
          store(oy, sy);
        }
      }
      done_[i] = 1;
    }
    return finish();
  }

 private:
  struct Registration {
    AtomId atom;
    UpdateKind kind;
  };

  [[nodiscard]] bool bond_in_ring(BondId b) const noexcept {
    return index(b) < rings_.bond_members().row_count() && !rings_.bond_members().row(index(b)).empty();
  }
  // The ring block of a ring bond: rings that share a bond, and on through such rings, make one
  // block (a fused or bridged system); spiro rings share an atom only and stay apart. Made on first
  // use, as few searches ask.
  std::uint64_t block_of(BondId b) {
    const MemberRows members = rings_.bond_members();
    if (block_root_.empty()) {
      block_root_.resize(rings_.ring_count());
      for (std::uint64_t r = 0; r < block_root_.size(); ++r) block_root_[r] = r;
      for (std::uint64_t bond = 0; bond < members.row_count(); ++bond) {
        const auto row = members.row(bond);
        for (std::size_t k = 1; k < row.size(); ++k) {
          const std::uint64_t x = block_root(row[0]), y = block_root(row[k]);
          if (x != y) block_root_[y] = x;
        }
      }
    }
    if (index(b) >= members.row_count() || members.row(index(b)).empty()) return ~std::uint64_t{0};
    return block_root(members.row(index(b))[0]);
  }

  std::uint64_t block_root(std::uint64_t r) {
    while (block_root_[r] != r) r = block_root_[r] = block_root_[block_root_[r]];
    return r;
  }

  [[nodiscard]] bool in_some_ring(AtomId a) const noexcept {
    return index(a) < rings_.atom_members().row_count() && !rings_.atom_members().row(index(a)).empty();
  }

  static std::int32_t signed_ref(AtomId atom, bool same) noexcept {
    const auto v = static_cast<std::int32_t>(index(atom) + 1);
    return same ? v : -v;
  }

  // Tagged, not labelled by the CIP code, a ring stereo candidate (or a spiro atom joining two rings
  // whose neighbours tie in pairs), and with its tied ring neighbours told apart by stereo further
  // out that stands itself. Settled for every atom at the first question, as the walk asks again for
  // every atom it meets.
  Result<bool, PotentialStereoError> is_eligible(AtomId a) {
    const model::AtomProperties& p = t_.atom(a).properties;
    if (p.chiral_tag == ChiralTag::Unspecified || p.props.get(k_cip_code_key) != nullptr) return false;
    QM_TRY_VOID(settle_standing());
    // The candidate result is reported when the search first asks about the atom, in the order the
    // walk meets the atoms, though settling decided it before.
    if (candidate_[index(a)] != Candidate::Unknown && reported_[index(a)] == 0) {
      reported_[index(a)] = 1;
      registrations_.push_back({a, UpdateKind::Candidate});
    }
    return standing_[index(a)] != 0;
  }

  // Which tagged ring atoms stand as centres. One stands by the stereo that tells its tied branches
  // apart, so that stereo must stand too: a tagged bridgehead whose three bridges are alike is no
  // centre, and the other bridgehead, told apart by it alone, falls with it, at this reading and
  // not only at the next. The largest set whose members all stand by the others: start from every
  // atom that could, drop those nothing left tells apart, until none drops. Each round drops one at
  // least, so there are at most as many rounds as tagged atoms.
  Result<void, PotentialStereoError> settle_standing() {
    if (!standing_.empty()) return {};
    const std::uint64_t n = t_.atom_count();
    standing_.assign(n, 0);
    std::vector<AtomId> open;
    for (std::uint64_t i = 0; i < n; ++i) {
      const AtomId a{i};
      const model::AtomProperties& p = t_.atom(a).properties;
      if (p.chiral_tag == ChiralTag::Unspecified || p.props.get(k_cip_code_key) != nullptr || !in_some_ring(a))
        continue;
      QM_TRY(const bool candidate, is_candidate(a));
      if (!candidate && spiro_pairs_[i] == 0) continue;
      standing_[i] = 1;
      open.push_back(a);
    }
    while (true) {
      for (bool dropped = true; dropped;) {
        dropped = false;
        for (AtomId a : open) {
          if (standing_[index(a)] == 0) continue;
          QM_TRY(const bool stands, stands_by_others(a));
          if (stands) continue;
          standing_[index(a)] = 0;
          dropped = true;
        }
      }
      if (!drop_cages()) break;
    }
    return {};
  }

  // The bridgeheads small bicycles couple, and on through shared bridgeheads (the four of an
  // adamantane), have one configuration between them: the cage's, or all of them turned. When
  // turning them all gives the molecule back (bridges alike), none says anything. Marks that do not
  // stand are left out of that test: they are no stereo the turned cage must match. Whether any
  // bridgehead dropped.
  bool drop_cages() {
    const std::vector<BridgeheadCoupling> couplings = small_bicycle_couplings(t_, implicit_, rings_, standing_);
    if (couplings.empty()) return false;
    const std::uint64_t n = t_.atom_count();
    std::vector<std::uint64_t> root(n);
    for (std::uint64_t i = 0; i < n; ++i) root[i] = i;
    const auto find = [&](std::uint64_t x) {
      while (root[x] != x) x = root[x] = root[root[x]];
      return x;
    };
    for (const BridgeheadCoupling& c : couplings) root[find(index(c.first))] = find(index(c.second));
    std::optional<model::Topology> standing_only;
    for (std::uint64_t i = 0; i < n; ++i) {
      const model::AtomProperties& p = t_.atom(AtomId{i}).properties;
      if (standing_[i] != 0 || p.chiral_tag == ChiralTag::Unspecified || p.props.get(k_cip_code_key) != nullptr ||
          !in_some_ring(AtomId{i}))
        continue;
      if (!standing_only) standing_only = t_.clone();
      standing_only->mutable_atom_field(AtomId{i}, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
    }
    const model::Topology& judged = standing_only ? *standing_only : t_;
    std::vector<std::vector<std::uint64_t>> cages(n);
    for (const BridgeheadCoupling& c : couplings) {
      for (AtomId a : {c.first, c.second}) {
        std::vector<std::uint64_t>& cage = cages[find(index(a))];
        if (std::ranges::find(cage, index(a)) == cage.end()) cage.push_back(index(a));
      }
    }
    bool dropped = false;
    for (const std::vector<std::uint64_t>& cage : cages) {
      if (cage.empty() || !inverting_keeps_molecule(judged, implicit_, cage)) continue;
      for (std::uint64_t a : cage) standing_[a] = 0;
      dropped = true;
    }
    return dropped;
  }

  Result<bool, PotentialStereoError> stands_by_others(AtomId a) {
    QM_TRY(const bool candidate, is_candidate(a));
    bool fused = false;
    if (candidate) {
      QM_TRY(const bool told, ties_told_apart(a, false, &fused));
      // Three ring neighbours alike in one ring component, with no stereo to tell them apart (the
      // methine of a propeller of three rings): only the centre's own configuration does, unless a
      // symmetry turns it.
      if (told || !fused) return told;
      return stands_alone(a);
    }
    QM_TRY(const bool yes, ties_told_apart(a, true, &fused));
    if (fused) return stands_alone(a);
    if (!yes) return false;
    // Stereo in both rings need not tell the pairs apart: a spiro atom on a cage, whose two halves a
    // symmetry exchanges, is no centre. Settled exactly, once, as these atoms are few.
    std::uint8_t& symmetric = spiro_symmetric_[index(a)];
    if (symmetric == 0) {
      const std::uint64_t one[] = {index(a)};
      symmetric = inverting_keeps_molecule(t_, implicit_, one) ? 2 : 1;
    }
    return symmetric == 1;
  }

  // Four tied ring neighbours in one ring component (the spiro atom of a bridged spiro system, a
  // ring fusion atom of a circle of fused rings) are told apart only by the centre's own
  // configuration when no symmetry of the molecule turns it: a symmetry that exchanges the ligands
  // by an even permutation only (the twofold axes of a D2 spiro system) leaves it a centre, as
  // one turning the molecule over a mirror through the atom does not. Judged with the atom's mark
  // and the coded centres only: another undecided mark may be a cage's, which holds nothing, and
  // marks left out can only find more symmetries, never fewer, so such a centre is kept only when
  // it stands by itself.
  bool stands_alone(AtomId a) {
    std::uint8_t& symmetric = spiro_symmetric_[index(a)];
    if (symmetric == 0) {
      std::optional<model::Topology> alone;
      for (std::uint64_t i = 0; i < t_.atom_count(); ++i) {
        const model::AtomProperties& p = t_.atom(AtomId{i}).properties;
        if (i == index(a) || p.chiral_tag == ChiralTag::Unspecified || p.props.get(k_cip_code_key) != nullptr) continue;
        if (!alone) alone = t_.clone();
        alone->mutable_atom_field(AtomId{i}, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
      }
      const std::uint64_t one[] = {index(a)};
      symmetric = inverting_keeps_molecule(alone ? *alone : t_, implicit_, one) ? 2 : 1;
    }
    if (symmetric == 1) alone_.push_back(a);
    return symmetric == 1;
  }

  // A tagged atom off the rings whose tied branches hold centres that stand alone (two propeller
  // methines a chain joins) is told apart by how those centres stand to one another: a
  // pseudo-asymmetric centre when they are mirror images, none when a symmetry exchanges them as
  // they are. The legacy ranks fold in no configuration of such centres, so the tie stays in rank;
  // settled as those centres are, with its own mark, the coded centres and the standing ones.
  Result<void, PotentialStereoError> keep_centres_between_alone_ones() {
    if (std::ranges::none_of(alone_, [&](AtomId a) { return standing_[index(a)] != 0; })) return {};
    std::optional<model::Topology> judged;
    std::vector<std::uint64_t> asked;
    for (std::uint64_t i = 0; i < t_.atom_count(); ++i) {
      const AtomId a{i};
      const model::AtomProperties& p = t_.atom(a).properties;
      if (p.chiral_tag == ChiralTag::Unspecified || p.props.get(k_cip_code_key) != nullptr) continue;
      if (in_some_ring(a)) {
        if (standing_[i] != 0) continue;
      } else {
        QM_TRY(const bool holds, holds_configuration(a));
        if (holds) asked.push_back(i);
      }
      if (!judged) judged = t_.clone();
      judged->mutable_atom_field(a, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
    }
    if (asked.empty()) return {};
    for (std::uint64_t i : asked) {
      judged->mutable_atom_field(AtomId{i}, &model::AtomProperties::chiral_tag) =
          t_.atom(AtomId{i}).properties.chiral_tag;
      const std::uint64_t one[] = {i};
      if (!inverting_keeps_molecule(*judged, implicit_, one)) keep_[i] = 1;
      judged->mutable_atom_field(AtomId{i}, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
    }
    return {};
  }

  // Whether the atom's tag can stand for a configuration: four ligands, or three on a pyramidal
  // centre (N held by a small ring or a bridgehead, P, As, S, Se).
  Result<bool, PotentialStereoError> holds_configuration(AtomId a) {
    const model::AtomProperties& p = t_.atom(a).properties;
    if (p.chiral_tag != ChiralTag::TetrahedralCw && p.chiral_tag != ChiralTag::TetrahedralCcw) return false;
    QM_TRY(const std::uint32_t h, hydrogen_count(t_, implicit_, a));
    const std::uint64_t ligands = t_.neighbors(a).size() + h;
    if (ligands == 4) return true;
    if (ligands != 3) return false;
    switch (t_.atom(a).element.atomic_number()) {
      case 7:
        return rings_.is_atom_in_ring_of_size(index(a), 3) || is_bridgehead_atom(t_, a, rings_);
      case 15:
      case 33:
      case 16:
      case 34:
        return true;
      default:
        return false;
    }
  }

  // Stereo that can tell tied ring branches apart: a configuration the CIP ranks have not folded in
  // (a tagged atom without "_CIPCode"), or a stereo bond.
  Result<bool, PotentialStereoError> supports(AtomId x) {
    const model::AtomProperties& p = t_.atom(x).properties;
    if (p.chiral_tag != ChiralTag::Unspecified && p.props.get(k_cip_code_key) == nullptr) {
      QM_TRY(const bool holds, holds_configuration(x));
      if (holds && (!in_some_ring(x) || standing_[index(x)] != 0)) return true;
    }
    for (const model::AdjacencyEntry& e : t_.neighbors(x)) {
      const types::BondStereo s = t_.bond(e.bond).stereo;
      if (s != types::BondStereo::None && s != types::BondStereo::Any) return true;
    }
    return false;
  }

  // The ring neighbours of `a` that tie in rank are two branches of one ring system, or of two
  // (a spiro atom). Two tied branches of one component of the ring bonds without `a` are told apart
  // only by stereo in that component: a spiro atom whose other ring holds none (road of a
  // 2,2-disubstituted spiro cyclohexane) or an unsubstituted ring half is no centre. Tied branches
  // of two components that each hold an even number of the neighbours are exchanged by an even
  // permutation, so the configuration stands without stereo further out (a spiro ketal); an odd
  // number needs stereo there. `spiro` asks for the even split of two components, two neighbours
  // each, with every tie across them or told apart by stereo.
  Result<bool, PotentialStereoError> ties_told_apart(AtomId a, bool spiro, bool* fused = nullptr) {
    constexpr std::uint32_t k_unseen = std::numeric_limits<std::uint32_t>::max();
    std::vector<AtomId> sources;
    std::vector<std::uint32_t> source_ranks;
    std::vector<std::uint64_t> source_blocks;
    for (const model::AdjacencyEntry& e : t_.neighbors(a)) {
      if (!bond_in_ring(e.bond)) continue;
      QM_TRY(const std::uint32_t r, rank_of(e.neighbor));
      sources.push_back(e.neighbor);
      source_ranks.push_back(r);
      source_blocks.push_back(block_of(e.bond));
    }
    const std::size_t k = sources.size();
    std::vector<std::uint32_t> root(k);
    std::vector<std::uint8_t> supported(k, 0);
    std::vector<std::uint8_t> tied(k, 0);
    for (std::size_t x = 0; x < k; ++x) {
      root[x] = static_cast<std::uint32_t>(x);
      for (std::size_t y = 0; y < k; ++y)
        if (x != y && source_ranks[x] == source_ranks[y]) tied[x] = 1;
    }
    const auto find = [&](std::uint32_t x) {
      while (root[x] != x) x = root[x] = root[root[x]];
      return x;
    };
    if (component_.size() != t_.atom_count()) component_.assign(t_.atom_count(), k_unseen);
    std::vector<AtomId>& seen = component_seen_;
    seen.clear();
    std::deque<AtomId> queue;
    for (std::size_t x = 0; x < k; ++x) {
      const std::uint64_t s = index(sources[x]);
      if (component_[s] != k_unseen) {
        root[find(static_cast<std::uint32_t>(x))] = find(component_[s]);
        continue;
      }
      component_[s] = static_cast<std::uint32_t>(x);
      seen.push_back(sources[x]);
      queue.push_back(sources[x]);
    }
    const auto all_tied_supported = [&] {
      for (std::size_t x = 0; x < k; ++x)
        if (tied[x] != 0 && supported[find(static_cast<std::uint32_t>(x))] == 0) return false;
      return true;
    };
    bool early = false;
    Result<void, PotentialStereoError> walked = [&]() -> Result<void, PotentialStereoError> {
      while (!queue.empty()) {
        const AtomId x = queue.front();
        queue.pop_front();
        const std::uint32_t c = find(component_[index(x)]);
        if (supported[c] == 0) {
          QM_TRY(const bool s, supports(x));
          if (s) {
            supported[c] = 1;
            // Once every tied branch has stereo in reach, the split no longer matters.
            if (!spiro && all_tied_supported()) {
              early = true;
              return {};
            }
          }
        }
        // A walk keeps to the ring block of its source: past a spiro atom of its own, stereo tells
        // the branches apart only through that atom's configuration, which `supports` sees there.
        const std::uint64_t block = source_blocks[component_[index(x)]];
        for (const model::AdjacencyEntry& e : t_.neighbors(x)) {
          if (e.neighbor == a || !bond_in_ring(e.bond) || index(e.neighbor) >= component_.size()) continue;
          if (block_of(e.bond) != block) continue;
          std::uint32_t& label = component_[index(e.neighbor)];
          if (label == k_unseen) {
            label = c;
            seen.push_back(e.neighbor);
            queue.push_back(e.neighbor);
          } else {
            const std::uint32_t other = find(label);
            if (other != c) {
              root[other] = c;
              supported[c] = static_cast<std::uint8_t>(supported[c] | supported[other]);
            }
          }
        }
      }
      return {};
    }();
    for (AtomId x : seen) component_[index(x)] = k_unseen;
    QM_TRY_VOID(std::move(walked));
    if (early) return true;

    std::vector<std::uint32_t> members(k, 0);  // neighbours of `a` in each component
    for (std::size_t x = 0; x < k; ++x) ++members[find(static_cast<std::uint32_t>(x))];
    if (!spiro && fused != nullptr) {
      // Every ring neighbour tied with every other in one component.
      *fused = k >= 3 && members[find(0)] == k &&
               std::ranges::all_of(source_ranks, [&](std::uint32_t r) { return r == source_ranks[0]; });
    }
    if (spiro) {
      std::size_t components = 0;
      for (std::size_t x = 0; x < k; ++x) {
        if (find(static_cast<std::uint32_t>(x)) != x) continue;
        ++components;
        if (members[x] == k && fused != nullptr) *fused = true;
        if (members[x] != 2) return false;
      }
      if (components != 2) return false;
    }
    for (std::size_t x = 0; x < k; ++x) {
      if (tied[x] == 0) continue;
      const std::uint32_t c = find(static_cast<std::uint32_t>(x));
      if (supported[c] != 0) continue;
      for (std::size_t y = 0; y < k; ++y) {
        if (y == x || source_ranks[y] != source_ranks[x]) continue;
        // A tie inside one component, or across components exchanged by an odd permutation.
        if (find(static_cast<std::uint32_t>(y)) == c || members[c] % 2 != 0) return false;
      }
    }
    return true;
  }

  void enqueue_ring_neighbors(AtomId from, std::deque<AtomId>& queue) {
    for (const model::AdjacencyEntry& e : t_.neighbors(from)) {
      if (index(e.bond) >= visited_.size() || index(e.neighbor) >= done_.size()) continue;  // unchecked table
      if (visited_[index(e.bond)] != 0 || !bond_in_ring(e.bond)) continue;
      visited_[index(e.bond)] = 1;
      const std::uint64_t nb = index(e.neighbor);
      if (done_[nb] == 0 && queued_[nb] == 0) {
        queued_[nb] = 1;
        queue.push_back(e.neighbor);
      }
    }
  }

  Result<bool, PotentialStereoError> is_candidate(AtomId a) {
    const std::uint64_t i = index(a);
    if (candidate_[i] != Candidate::Unknown) return candidate_[i] == Candidate::Yes;
    if (const model::PropertyValue* stored = t_.atom(a).properties.props.get(k_ring_stereo_candidate_key)) {
      const bool* value = stored->as_bool();
      if (value == nullptr)
        return fail(PotentialStereoError{
            PotentialStereoError::InvalidPropertyKind{a, k_ring_stereo_candidate_key, stored->kind()}});
      return *value;
    }
    bool yes = false;
    if (rings_.initialized() && in_some_ring(a)) {
      const auto row = t_.neighbors(a);
      const unsigned z = t_.atom(a).element.atomic_number();
      if (z == 7) {
        QM_TRY(const std::uint32_t h, hydrogen_count(t_, implicit_, a));
        if (row.size() + h == 3 && !rings_.is_atom_in_ring_of_size(i, 3) && !is_bridgehead_atom(t_, a, rings_)) {
          return false;
        }
      } else if (z != 15 && z != 33 && z != 16 && z != 34) {
        // Three ligands hold a configuration only on a pyramidal centre (N, P, As, S, Se); a
        // carbanion or carbocation at a ring fusion is flat, so it links no ring stereo.
        QM_TRY(const std::uint32_t h, hydrogen_count(t_, implicit_, a));
        if (row.size() + h == 3) return false;
      }
      ring_ranks_.clear();
      std::uint32_t other_ranks[2] = {};
      std::uint64_t others = 0;
      for (const model::AdjacencyEntry& e : row) {
        QM_TRY(const std::uint32_t r, rank_of(e.neighbor));
        if (bond_in_ring(e.bond)) {
          ring_ranks_.push_back(r);
        } else {
          if (others < 2) other_ranks[others] = r;
          ++others;
        }
      }
      const std::uint64_t ring_count = ring_ranks_.size();
      std::ranges::sort(ring_ranks_);
      const auto distinct = static_cast<std::uint64_t>(
          std::ranges::distance(ring_ranks_.begin(), std::ranges::unique(ring_ranks_).begin()));
      if (others == 0) {
        yes = (distinct == 3 && ring_count == 4) || (distinct == 2 && ring_count == 3);
        // A hydrogen off the adjacency is a ligand off the ring as a hydrogen atom would be: three
        // ring neighbours alike around a methine (a bridgehead on a macrocycle of stereo double
        // bonds) make a candidate whether its hydrogen is written or implicit.
        if (ring_count == 3 && distinct < ring_count) {
          QM_TRY(const std::uint32_t h, hydrogen_count(t_, implicit_, a));
          if (h == 1) yes = true;
        }
        // Two tied pairs, or four alike: a spiro atom joining two rings alike (a spiro ketal, a
        // chain of spiro rings) is a centre the rank test above does not see.
        if (ring_count == 4 && distinct <= 2) spiro_pairs_[i] = 1;
      } else if (others == 1) {
        yes = distinct < ring_count;
      } else if (others == 2) {
        yes = other_ranks[0] != other_ranks[1] && distinct != ring_count;
      }
    }
    candidate_[i] = yes ? Candidate::Yes : Candidate::No;
    return yes;
  }

  Result<std::uint32_t, PotentialStereoError> rank_of(AtomId a) const {
    if (index(a) >= ranks_.size())
      return fail(PotentialStereoError{PotentialStereoError::AtomOutOfRange{a, ranks_.size()}});
    return ranks_[index(a)];
  }

  Result<std::uint32_t, PotentialStereoError> load_partners(AtomId a) {
    std::uint32_t& slot = slot_[index(a)];
    if (slot != k_no_slot) return slot;
    std::vector<std::int32_t> list;
    if (const model::PropertyValue* stored = t_.atom(a).properties.props.get(k_ring_stereo_atoms_key)) {
      const std::vector<std::int32_t>* values = stored->as_int_vector();
      if (values == nullptr)
        return fail(PotentialStereoError{
            PotentialStereoError::InvalidPropertyKind{a, k_ring_stereo_atoms_key, stored->kind()}});
      list = *values;
    }
    slot = static_cast<std::uint32_t>(lists_.size());
    for (std::int32_t v : list) listed_.insert((std::uint64_t{slot} << 32) | static_cast<std::uint32_t>(v));
    lists_.push_back(std::move(list));
    owners_.push_back(a);
    stored_.push_back(0);
    return slot;
  }

  // Appends a partner the list does not hold yet. A list loaded from an earlier search's property
  // already names its partners, and naming them again would link an atom to itself.
  void add_partner(std::uint32_t slot, std::int32_t value) {
    const std::uint64_t key = (std::uint64_t{slot} << 32) | static_cast<std::uint32_t>(value);
    if (listed_.insert(key).second) lists_[slot].push_back(value);
  }

  Result<std::uint32_t, PotentialStereoError> load_nonempty_partners(AtomId a) {
    QM_TRY(const std::uint32_t s, load_partners(a));
    if (lists_[s].empty()) return fail(PotentialStereoError{PotentialStereoError::EmptyRingStereoReferences{a}});
    return s;
  }

  void store(AtomId a, std::uint32_t slot) {
    if (stored_[slot] != 0) return;
    stored_[slot] = 1;
    registrations_.push_back({a, UpdateKind::Partners});
  }

  Result<void, PotentialStereoError> check_ref(AtomId a, std::int32_t v) const {
    if (v == 0 || v == std::numeric_limits<std::int32_t>::min() ||
        static_cast<std::uint64_t>(std::abs(v)) - 1 >= t_.atom_count()) {
      return fail(PotentialStereoError{PotentialStereoError::InvalidRingStereoReference{a, v}});
    }
    return {};
  }

  Result<RingStereoSearch, PotentialStereoError> finish() {
    QM_TRY_VOID(keep_centres_between_alone_ones());
    RingStereoSearch out;
    for (std::size_t s = 0; s < lists_.size(); ++s) {
      for (std::int32_t v : lists_[s]) {
        QM_TRY_VOID(check_ref(owners_[s], v));
        out.relations.push_back({owners_[s], AtomId{static_cast<std::uint64_t>(std::abs(v)) - 1}, v > 0});
      }
    }
    std::ranges::sort(out.relations);
    const auto [first, last] = std::ranges::unique(out.relations);
    out.relations.erase(first, last);
    out.keep_flags = std::move(keep_);
    for (const Registration& r : registrations_) {
      if (r.kind == UpdateKind::Candidate) {
        out.updates.push_back({r.atom, k_ring_stereo_candidate_key,
                               model::PropertyValue::of_bool(candidate_[index(r.atom)] == Candidate::Yes), true});
      } else {
        out.updates.push_back(
            {r.atom, k_ring_stereo_atoms_key, model::PropertyValue::of_int_vector(lists_[slot_[index(r.atom)]]), true});
      }
    }
    return out;
  }

  const model::Topology& t_;
  std::span<const std::int32_t> implicit_;
  const SourceRingInfo& rings_;
  std::span<const std::uint32_t> ranks_;
  std::vector<Candidate> candidate_;
  // Partner lists exist only for ring stereo atoms and their partners, so they are kept sparse:
  // slot_ maps an atom to its list, owners_ maps back.
  std::vector<std::uint32_t> slot_;
  std::vector<std::vector<std::int32_t>> lists_;
  std::vector<AtomId> owners_;
  std::vector<std::uint8_t> stored_;
  std::vector<std::uint8_t> done_;
  std::vector<std::uint8_t> queued_;
  std::vector<std::uint8_t> visited_;
  std::vector<std::uint8_t> keep_;
  std::vector<Registration> registrations_;
  std::unordered_set<std::uint64_t> listed_;   // (slot, value) of every list entry
  std::vector<std::uint32_t> ring_ranks_;      // scratch of the candidate test
  std::vector<std::uint8_t> spiro_pairs_;      // set by the candidate test: four ring neighbours tied in pairs
  std::vector<std::uint8_t> standing_;         // per atom, whether it stands as a centre; made on first use
  std::vector<std::uint8_t> spiro_symmetric_;  // per atom: 0 not asked, 1 no, 2 a symmetry inverts it
  std::vector<AtomId> alone_;                  // atoms that stood alone when asked
  std::vector<std::uint8_t> reported_;         // per atom, whether its candidate update is registered
  std::vector<std::uint32_t> component_;       // scratch of `ties_told_apart`: source of each atom reached
  std::vector<AtomId> component_seen_;         // the atoms it marked, cleared again after each walk
  std::vector<std::uint64_t> block_root_;      // per ring, its union-find parent towards its block
};

}  // namespace

Result<RingStereoSearch, PotentialStereoError> find_ring_stereo_atoms(const model::Topology& topology,
                                                                      std::span<const std::int32_t> implicit_hydrogens,
                                                                      const SourceRingInfo& ring_info,
                                                                      std::span<const std::uint32_t> ranks) {
  std::optional<SourceRingInfo> fresh;
  if (!ring_info.initialized() || ring_info.find_type() != RingFindType::SymmetricSssr) {
    auto computed = compute_ring_info_for_topology(topology, false);
    if (!computed) return fail(PotentialStereoError{PotentialStereoError::Ring{std::move(computed).error()}});
    fresh = *std::move(computed);
  }
  // Only tagged atoms are eligible; without one the search would only make and free its tables.
  const auto tagged = [](const model::Atom& a) { return a.properties.chiral_tag != ChiralTag::Unspecified; };
  if (std::ranges::none_of(topology.atoms(), tagged))
    return RingStereoSearch{.keep_flags = std::vector<std::uint8_t>(topology.atom_count(), 0)};
  return Search(topology, implicit_hydrogens, fresh ? *fresh : ring_info, ranks).run();
}

Result<std::vector<RingStereoRelation>, PotentialStereoError> find_ring_stereo_relations(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& ring_info,
    std::span<const std::uint32_t> ranks) {
  QM_TRY(RingStereoSearch search, find_ring_stereo_atoms(topology, implicit_hydrogens, ring_info, ranks));
  return std::move(search.relations);
}

namespace {

// What an atom's constitution is told apart by before its neighbours are looked at, in the order
// the colours mix them: whether it is the fixed atom, element, isotope, charge, hydrogens (explicit
// plus the given implicit ones; without the row, whether it takes implicit ones), radicals, and with
// `ColourBonds::ByValence` its sum of bond orders.
struct ConstitutionFields {
  std::array<std::uint64_t, 8> value{};
  std::size_t size = 0;
  void push(std::uint64_t v) noexcept { value[size++] = v; }
  friend bool operator<(const ConstitutionFields& a, const ConstitutionFields& b) noexcept {
    return std::lexicographical_compare(a.value.begin(), a.value.begin() + static_cast<std::ptrdiff_t>(a.size),
                                        b.value.begin(), b.value.begin() + static_cast<std::ptrdiff_t>(b.size));
  }
  friend bool operator==(const ConstitutionFields& a, const ConstitutionFields& b) noexcept {
    return std::equal(a.value.begin(), a.value.begin() + static_cast<std::ptrdiff_t>(a.size), b.value.begin(),
                      b.value.begin() + static_cast<std::ptrdiff_t>(b.size));
  }
};

ConstitutionFields constitution_fields(const model::Topology& topology,
                                       std::span<const std::int32_t> implicit_hydrogens, std::optional<AtomId> fixed,
                                       ColourBonds bonds, std::uint64_t a) {
  const model::Atom& at = topology.atom(AtomId{a});
  const std::int32_t h =
      a < implicit_hydrogens.size() && !at.properties.no_implicit ? std::max(implicit_hydrogens[a], 0) : 0;
  ConstitutionFields f;
  f.push(fixed && a == index(*fixed) ? 1u : 0u);
  f.push(at.element.atomic_number());
  f.push(at.properties.isotope.value_or(0));
  f.push(static_cast<std::uint64_t>(static_cast<std::int64_t>(at.properties.formal_charge) + 128));
  f.push(static_cast<std::uint64_t>(at.properties.explicit_hydrogens) + static_cast<std::uint64_t>(h));
  // Without the row the flag stands in for the implicit count; with it, "[CH3]" and "C" are one
  // atom, as they are one molecule.
  if (implicit_hydrogens.empty()) f.push(at.properties.no_implicit ? 1u : 0u);
  f.push(at.properties.radical_electrons);
  if (bonds == ColourBonds::ByValence) {
    // Twice each order, so that aromatic bonds count whole.
    std::uint64_t twice = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
      const types::BondOrder o = topology.bond(e.bond).order;
      twice += o == types::BondOrder::Aromatic ? 3
               : o == types::BondOrder::Double ? 4
               : o == types::BondOrder::Triple ? 6
                                               : 2;
    }
    f.push(twice);
  }
  return f;
}

}  // namespace

// Keys are hashed, so a collision may leave two classes joined: the colours only prune searches,
// which check every bond and mark themselves, so a coarser colouring costs time, never an answer.
std::vector<std::uint64_t> constitution_colours(const model::Topology& topology,
                                                std::span<const std::int32_t> implicit_hydrogens,
                                                std::optional<AtomId> fixed, ColourBonds bonds) {
  const std::uint64_t n = topology.atom_count();
  const auto mix = [](std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  };
  std::vector<std::uint64_t> key(n);
  for (std::uint64_t a = 0; a < n; ++a) {
    const ConstitutionFields f = constitution_fields(topology, implicit_hydrogens, fixed, bonds, a);
    std::uint64_t k = mix(f.value[0], f.value[1]);
    for (std::size_t i = 2; i < f.size; ++i) k = mix(k, f.value[i]);
    key[a] = k;
  }
  std::vector<std::uint64_t> colour(n);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted(n);
  const auto recolour = [&]() {
    for (std::uint64_t a = 0; a < n; ++a) sorted[a] = {key[a], a};
    std::sort(sorted.begin(), sorted.end());
    std::uint64_t classes = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0 && sorted[i].first != sorted[i - 1].first) ++classes;
      colour[sorted[i].second] = classes;
    }
    return n == 0 ? 0 : classes + 1;
  };
  std::uint64_t classes = recolour();
  std::vector<std::uint64_t> around;
  // Each round splits classes or ends the refinement, so there are at most n rounds.
  for (std::uint64_t round = 0; round < n && classes < n; ++round) {
    for (std::uint64_t a = 0; a < n; ++a) {
      around.clear();
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a}))
        around.push_back(mix(colour[index(e.neighbor)], bonds == ColourBonds::ByOrder
                                                            ? static_cast<std::uint64_t>(topology.bond(e.bond).order)
                                                            : 0u));
      std::sort(around.begin(), around.end());
      std::uint64_t k = mix(0, colour[a]);
      for (std::uint64_t v : around) k = mix(k, v);
      key[a] = k;
    }
    const std::uint64_t now = recolour();
    if (now <= classes) break;
    classes = now;
  }
  return colour;
}

std::optional<std::vector<std::uint32_t>> constitution_classes(const model::Topology& topology,
                                                               std::span<const std::int32_t> implicit_hydrogens) {
  const std::uint64_t n = topology.atom_count();
  std::vector<ConstitutionFields> fields;
  fields.reserve(n);
  for (std::uint64_t a = 0; a < n; ++a)
    fields.push_back(constitution_fields(topology, implicit_hydrogens, std::nullopt, ColourBonds::ByOrder, a));
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::ranges::sort(order, [&](std::uint32_t x, std::uint32_t y) { return fields[x] < fields[y]; });
  std::vector<std::uint32_t> atom_ids(n);
  for (std::size_t k = 0; k < n; ++k)
    atom_ids[order[k]] = k == 0 ? 0 : atom_ids[order[k - 1]] + (fields[order[k - 1]] == fields[order[k]] ? 0 : 1);
  std::vector<std::uint32_t> bond_ids;
  bond_ids.reserve(topology.bond_count());
  for (const model::Bond& b : topology.bonds()) bond_ids.push_back(static_cast<std::uint32_t>(b.order));
  auto classes = detail::symmetry_ranks_from_ids(topology, atom_ids, bond_ids);
  if (!classes) return std::nullopt;
  return *std::move(classes);
}

namespace {

bool tetrahedral(ChiralTag t) noexcept { return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw; }

}  // namespace

bool inverting_keeps_molecule(const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
                              std::span<const std::uint64_t> inverted, std::uint64_t step_limit) {
  return inverting_keeps_molecule_coloured(topology, constitution_colours(topology, implicit_hydrogens, std::nullopt),
                                           inverted, step_limit);
}

bool inverting_keeps_molecule_coloured(const model::Topology& topology, std::span<const std::uint64_t> colour,
                                       std::span<const std::uint64_t> inverted, std::uint64_t step_limit) {
  const std::uint64_t n = topology.atom_count();
  std::vector<std::uint8_t> turned(n, 0);
  for (std::uint64_t a : inverted)
    if (a < n) turned[a] = 1;
  // Atoms in breadth-first order, so that each one placed after the first of its component has a
  // placed neighbour and few candidates.
  std::vector<std::uint64_t> order;
  std::vector<std::uint8_t> queued(n, 0);
  for (std::uint64_t root = 0; root < n; ++root) {
    if (queued[root]) continue;
    queued[root] = 1;
    order.push_back(root);
    for (std::size_t i = order.size() - 1; i < order.size(); ++i) {
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{order[i]})) {
        if (queued[index(e.neighbor)]) continue;
        queued[index(e.neighbor)] = 1;
        order.push_back(index(e.neighbor));
      }
    }
  }
  std::vector<std::int64_t> map(n, -1);
  std::vector<std::uint8_t> used(n, 0);
  std::uint64_t steps = 0;
  const auto bond_between = [&](std::uint64_t x, std::uint64_t y) -> const model::Bond* {
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{x}))
      if (index(e.neighbor) == y) return &topology.bond(e.bond);
    return nullptr;
  };
  // A centre whose neighbours are all placed must come out with its configuration, turned when it
  // is one of the inverted atoms; a stereo double bond whose reference atoms are placed must keep
  // its cis/trans sense.
  const auto centre_holds = [&](std::uint64_t a) {
    const model::Atom& at = topology.atom(AtomId{a});
    if (!tetrahedral(at.properties.chiral_tag)) return true;
    std::vector<std::uint64_t> mapped, there;
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
      if (map[index(e.neighbor)] < 0) return true;
      mapped.push_back(static_cast<std::uint64_t>(map[index(e.neighbor)]));
    }
    const auto b = static_cast<std::uint64_t>(map[a]);
    const model::Atom& bt = topology.atom(AtomId{b});
    if (!tetrahedral(bt.properties.chiral_tag)) return false;
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{b})) there.push_back(index(e.neighbor));
    const auto swaps =
        count_permutation_swaps(std::span<const std::uint64_t>(there), std::span<const std::uint64_t>(mapped));
    if (!swaps) return false;
    const bool same_config = (at.properties.chiral_tag == bt.properties.chiral_tag) == (*swaps % 2 == 0);
    return same_config != (turned[a] != 0);
  };
  const auto bonds_hold = [&](std::uint64_t a) {
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
      const model::Bond& d = topology.bond(e.bond);
      if (d.order != model::BondOrder::Double || d.stereo_atoms().size() != 2) continue;
      if (d.stereo == model::BondStereo::None || d.stereo == model::BondStereo::Any) continue;
      const std::int64_t mb = map[index(d.begin)], me = map[index(d.end)];
      const std::int64_t r1 = map[index(d.stereo_atoms()[0])], r2 = map[index(d.stereo_atoms()[1])];
      if (mb < 0 || me < 0 || r1 < 0 || r2 < 0) continue;
      const model::Bond* image = bond_between(static_cast<std::uint64_t>(mb), static_cast<std::uint64_t>(me));
      if (image == nullptr || image->stereo_atoms().size() != 2) return false;
      const auto sense = [](model::BondStereo s) {
        return s == model::BondStereo::Z || s == model::BondStereo::Cis     ? 0
               : s == model::BondStereo::E || s == model::BondStereo::Trans ? 1
                                                                            : 2;
      };
      if (sense(image->stereo) == 2) return false;
      // Each image reference that is not the image's own reference on that end turns the sense.
      int flips = 0;
      const AtomId i1 = image->stereo_atoms()[0], i2 = image->stereo_atoms()[1];
      const bool begin_first = index(image->begin) == static_cast<std::uint64_t>(mb);
      const AtomId own_b = begin_first ? i1 : i2, own_e = begin_first ? i2 : i1;
      if (index(own_b) != static_cast<std::uint64_t>(r1)) ++flips;
      if (index(own_e) != static_cast<std::uint64_t>(r2)) ++flips;
      if ((sense(d.stereo) + flips) % 2 != sense(image->stereo)) return false;
    }
    return true;
  };
  bool gave_up = false;
  // The candidates of each colour in atom order, so that placing an atom looks at its own colour's
  // atoms only: run [first[a], last[a]) of `by_colour` holds a's colour.
  std::vector<std::uint64_t> by_colour(n);
  std::iota(by_colour.begin(), by_colour.end(), std::uint64_t{0});
  std::ranges::sort(by_colour, [&](std::uint64_t x, std::uint64_t y) {
    return colour[x] != colour[y] ? colour[x] < colour[y] : x < y;
  });
  std::vector<std::uint64_t> first(n), last(n);
  for (std::uint64_t p = 0; p < n;) {
    std::uint64_t q = p + 1;
    while (q < n && colour[by_colour[q]] == colour[by_colour[p]]) ++q;
    for (std::uint64_t r = p; r < q; ++r) {
      first[by_colour[r]] = p;
      last[by_colour[r]] = q;
    }
    p = q;
  }
  // Depth-first placement over `order`, without recursion: `next[k]` is how many of its colour's
  // candidates the k-th atom of the order has tried.
  std::vector<std::uint64_t> next(n + 1, 0);
  std::size_t k = 0;
  while (true) {
    if (k == n) return true;
    const std::uint64_t a = order[k];
    bool placed = false;
    for (std::uint64_t p = first[a] + next[k]; p < last[a]; ++p) {
      const std::uint64_t b = by_colour[p];
      if (used[b]) continue;
      if (++steps > step_limit) {
        gave_up = true;
        break;
      }
      bool fits = true;
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
        const std::int64_t m = map[index(e.neighbor)];
        if (m < 0) continue;
        const model::Bond* image = bond_between(b, static_cast<std::uint64_t>(m));
        if (image == nullptr || image->order != topology.bond(e.bond).order) fits = false;
      }
      if (!fits) continue;
      map[a] = static_cast<std::int64_t>(b);
      used[b] = 1;
      bool holds = centre_holds(a) && bonds_hold(a);
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a}))
        if (holds && map[index(e.neighbor)] >= 0)
          holds = centre_holds(index(e.neighbor)) && bonds_hold(index(e.neighbor));
      if (!holds) {
        map[a] = -1;
        used[b] = 0;
        continue;
      }
      next[k] = p - first[a] + 1;
      placed = true;
      break;
    }
    if (gave_up) return false;
    if (placed) {
      ++k;
      next[k] = 0;
      continue;
    }
    // Nothing fits here: step back and try the previous atom's next candidate.
    next[k] = 0;
    if (k == 0) return false;
    --k;
    const std::uint64_t back = order[k];
    used[static_cast<std::uint64_t>(map[back])] = 0;
    map[back] = -1;
  }
}

bool inverting_keeps_molecule_within_ring_systems(const model::Topology& topology,
                                                  std::span<const std::uint64_t> colour,
                                                  std::span<const std::uint64_t> inverted,
                                                  std::span<const std::uint8_t> ring_bonds) {
  const std::uint64_t n = topology.atom_count();
  constexpr std::uint8_t k_moved = 0;
  constexpr std::uint8_t k_around = 3;  // bonds from the moved atoms to the last one kept in place
  // The atoms reached, each with its distance from the ring systems (0 for their own atoms).
  std::vector<std::uint64_t> reached;
  std::unordered_map<std::uint64_t, std::uint8_t> depth;
  for (std::uint64_t a : inverted) {
    if (a >= n) return false;
    if (depth.emplace(a, k_moved).second) reached.push_back(a);
  }
  for (std::size_t i = 0; i < reached.size(); ++i) {
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{reached[i]})) {
      if (index(e.bond) >= ring_bonds.size() || ring_bonds[index(e.bond)] == 0) continue;
      if (depth.emplace(index(e.neighbor), k_moved).second) reached.push_back(index(e.neighbor));
    }
  }
  for (std::size_t i = 0; i < reached.size(); ++i) {
    const std::uint8_t d = depth.at(reached[i]);
    if (d == k_around) continue;
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{reached[i]})) {
      if (depth.emplace(index(e.neighbor), static_cast<std::uint8_t>(d + 1)).second)
        reached.push_back(index(e.neighbor));
    }
  }
  std::ranges::sort(reached);
  const auto local = [&](std::uint64_t a) -> std::optional<std::uint64_t> {
    const auto it = std::ranges::lower_bound(reached, a);
    if (it == reached.end() || *it != a) return std::nullopt;
    return static_cast<std::uint64_t>(it - reached.begin());
  };
  // A copy of what the search reads of those atoms and the bonds between them: elements and marks
  // (the colours stand for the rest), bond orders, cis/trans and their reference atoms.
  std::vector<model::Atom> atoms;
  atoms.reserve(reached.size());
  for (std::size_t k = 0; k < reached.size(); ++k) {
    model::Atom row = topology.atom(AtomId{reached[k]});
    row.id = AtomId{k};
    row.properties.set_template_attachment_order(std::nullopt);
    atoms.push_back(std::move(row));
  }
  // The bonds in their order, so that every atom lists its neighbours as it did: a tag is read
  // against that order.
  std::vector<BondId> kept;
  for (std::uint64_t a : reached) {
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
      if (topology.bond(e.bond).begin == AtomId{a} && local(index(e.neighbor))) kept.push_back(e.bond);
    }
  }
  std::ranges::sort(kept);
  std::vector<model::Bond> bonds;
  bonds.reserve(kept.size());
  for (BondId id : kept) {
    model::Bond row = topology.bond(id);
    row.id = BondId{bonds.size()};
    row.begin = AtomId{*local(index(row.begin))};
    row.end = AtomId{*local(index(row.end))};
    const std::vector<AtomId> refs = row.stereo_atoms();
    if (refs.size() == 2 && local(index(refs[0])) && local(index(refs[1]))) {
      row.map_stereo_atoms([&](AtomId r) { return AtomId{*local(index(r))}; });
    } else {
      // Every reference a move could change lies within the copy; the others stay as they are.
      row.clear_stereo_atoms();
      row.stereo = model::BondStereo::None;
    }
    bonds.push_back(std::move(row));
  }
  auto copy = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  if (!copy) return false;
  // The atoms around the ring systems keep their places: each gets a colour of its own.
  std::vector<std::uint64_t> colours(reached.size());
  std::uint64_t top = 0;
  for (std::uint64_t a : reached) top = std::max(top, colour[a]);
  for (std::size_t k = 0; k < reached.size(); ++k)
    colours[k] = depth.at(reached[k]) == k_moved ? colour[reached[k]] : top + 1 + k;
  std::vector<std::uint64_t> turned;
  turned.reserve(inverted.size());
  for (std::uint64_t a : inverted) turned.push_back(*local(a));
  return inverting_keeps_molecule_coloured(*copy, colours, turned);
}

}  // namespace quillmere::core
