// Stereoisomer enumeration: flipper collection, the pattern sources, applying a pattern, building
// and checking each candidate, and the count.
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "quillmere/conformer/embed_conformers.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/core/stereo/potential_stereo_search.hpp"
#include "quillmere/core/stereo/ring_stereo.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/stereoisomers/stereoisomers.hpp"

namespace quillmere::stereoisomers {

using types::AtomId;
using types::BondDirection;
using types::BondId;
using types::BondStereo;
using types::ChiralTag;
using E = StereoisomerError;

namespace {

template <class V, class Inner>
E boxed(Inner inner) {
  return E(V{errors::Box<Inner>(std::move(inner))});
}

bool big_bit(const BigDigits& v, std::uint64_t i) noexcept {
  return i / 64 < v.size() && ((v[i / 64] >> (i % 64)) & 1u) != 0;
}

void big_increment(BigDigits& v) {
  for (std::uint64_t& d : v) {
    if (++d != 0) return;
  }
  v.push_back(1);
}

// a < b for normalised values.
bool big_less(const BigDigits& a, const BigDigits& b) noexcept {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// 2^n <= limit, for a 64-bit limit.
bool power_of_two_at_most(std::uint64_t n, std::uint64_t limit) noexcept {
  return n < 64 && (std::uint64_t{1} << n) <= limit;
}

Result<core::ValenceRows, E> flipper_valences(const model::Topology& topology) {
  auto rows = core::assign_valences(core::ValenceGraph(topology), false);
  if (!rows) return fail(boxed<E::Valence>(std::move(rows).error()));
  return *std::move(rows);
}

Result<core::SourceRingInfo, E> default_ring_info(const model::Topology& topology) {
  auto rings = core::compute_ring_info_for_topology(topology, false);
  if (!rings) return fail(boxed<E::Rings>(std::move(rings).error()));
  return *std::move(rings);
}

ChiralTag inverted(ChiralTag tag) noexcept {
  if (tag == ChiralTag::TetrahedralCw) return ChiralTag::TetrahedralCcw;
  if (tag == ChiralTag::TetrahedralCcw) return ChiralTag::TetrahedralCw;
  return tag;
}

Result<void, E> validate_output(const StereoisomerRecord& record) {
  if (auto valid = record.coordinates.validate(record.topology.atom_count()); !valid) {
    return fail(E(E::Coordinates{std::move(valid).error()}));
  }
  return {};
}

// Flippers that cannot give an isomer the others do not: turning one (a cage's members together),
// with the flippers kept so far left open and those dropped so far set, gives the molecule back
// (one ring atom of a 1,4-dimethylcyclohexane while the other is open, a cage whose bridges are
// alike, the carbinol between two bridgeheads of adamantan-2-ol). Whatever the kept flippers do,
// such a flipper's other setting makes an isomer they make with it as it is, so it takes no bit and
// the count is not doubled by it. Dropped flippers keep their first setting (pattern 0's tags) in
// the topology when any flipper is left, for the others are read against it. Stereo the search
// below does not follow (atropisomer axes, enhanced stereo groups that vary) leaves every flipper.
void drop_idle_flippers(model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, bool groups_vary,
                        std::vector<StereoFlipper>& flippers) {
  if (flippers.empty()) return;
  if (groups_vary && std::ranges::any_of(topology.stereo_groups(), [](const model::StereoGroup& g) {
        return g.kind != model::StereoGroupKind::Absolute && !g.atoms.empty();
      }))
    return;
  if (std::ranges::any_of(topology.bonds(), [](const model::Bond& b) { return types::is_atropisomer(b.stereo); }))
    return;
  using Setting = std::pair<std::uint64_t, ChiralTag>;
  const auto settings = [](const StereoFlipper& f) {
    return f.kind == StereoFlipper::Kind::Atom ? std::vector<Setting>{{f.index, ChiralTag::TetrahedralCcw}} : f.members;
  };
  model::Topology judged = topology.clone();
  const auto open = [&](std::uint64_t a) {
    judged.mutable_atom_field(AtomId{a}, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
  };
  for (const StereoFlipper& f : flippers) {
    if (f.kind == StereoFlipper::Kind::Bond) {
      judged.clear_bond_stereo(BondId{f.index});
    } else {
      for (const auto& [a, tag] : settings(f)) open(a);
    }
  }
  const std::vector<std::uint64_t> colours = core::constitution_colours(judged, implicit_hydrogens, std::nullopt);
  // Flippers are judged a class of like atoms at a time, so the verdict does not follow the order
  // the atoms were written in: judged in index order, a carbon between two 4-methylcyclohexyls kept
  // its bit when one ring was half set and the other open, and the count doubled.
  const auto first_colour = [&](const StereoFlipper& f) {
    if (f.kind == StereoFlipper::Kind::Bond) return std::uint64_t{0};
    std::uint64_t c = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [a, tag] : settings(f)) c = std::min(c, colours[a]);
    return c;
  };
  std::vector<std::size_t> order(flippers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return first_colour(flippers[i]); });
  std::vector<std::uint8_t> keep(flippers.size(), 0);
  std::vector<Setting> fixed;
  std::vector<std::uint64_t> turned;
  for (std::size_t i : order) {
    const StereoFlipper& f = flippers[i];
    if (f.kind == StereoFlipper::Kind::Bond) {
      keep[i] = 1;
      continue;
    }
    const std::vector<Setting> set = settings(f);
    turned.clear();
    for (const auto& [a, tag] : set) {
      judged.mutable_atom_field(AtomId{a}, &model::AtomProperties::chiral_tag) = tag;
      turned.push_back(a);
    }
    if (core::inverting_keeps_molecule_coloured(judged, colours, turned)) {
      fixed.insert(fixed.end(), set.begin(), set.end());
    } else {
      for (const auto& [a, tag] : set) open(a);
      keep[i] = 1;
    }
  }
  std::vector<StereoFlipper> kept;
  for (std::size_t i = 0; i < flippers.size(); ++i) {
    if (keep[i] != 0) kept.push_back(std::move(flippers[i]));
  }
  if (!kept.empty()) {
    for (const auto& [a, tag] : fixed) topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::chiral_tag) = tag;
  }
  flippers = std::move(kept);
}

// Ring atoms of four single bonds, three or four of them in rings, that the search leaves out for
// tied neighbours though the perception keeps a mark there: only how the rings run round the atom
// tells its ligands apart (the spiro atom of a bridged spiro tetraene, a methine over a macrocycle
// of Z double bonds). An atom counts when a mark set on it alone survives the perception each
// candidate goes through; one perception with every such atom marked picks those worth asking
// alone, so a chain of spiro rings costs one. `tagged` says whether the atom came with a mark.
struct UntiedCentre {
  std::uint64_t atom = 0;
  bool tagged = false;
};

Result<std::vector<UntiedCentre>, E> ring_centres_the_search_ties(const model::Topology& topology,
                                                                  const core::ValenceRows& valence,
                                                                  const core::SourceRingInfo& rings,
                                                                  const core::PotentialStereoResult& found) {
  const std::uint64_t n = topology.atom_count();
  std::vector<std::uint8_t> listed(n, 0);
  for (const core::PotentialStereoInfo& info : found.stereo) {
    if (info.centered_on.kind == core::PotentialStereoKind::Atom && info.centered_on.index < n)
      listed[info.centered_on.index] = 1;
  }
  const core::MemberRows bond_rings = rings.bond_members();
  std::vector<std::uint64_t> asked;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (listed[a] != 0) continue;
    const auto row = topology.neighbors(AtomId{a});
    const std::int64_t implicit = a < valence.implicit_hydrogens.size() ? valence.implicit_hydrogens[a] : 0;
    const std::int64_t ligands = static_cast<std::int64_t>(row.size()) +
                                 topology.atom(AtomId{a}).properties.explicit_hydrogens +
                                 std::max<std::int64_t>(implicit, 0);
    if (ligands != 4) continue;
    std::size_t in_rings = 0;
    bool single = true;
    for (const model::AdjacencyEntry& e : row) {
      const std::uint64_t b = index(e.bond);
      single = single && topology.bond(e.bond).order == types::BondOrder::Single;
      if (b < bond_rings.row_count() && !bond_rings.row(b).empty()) ++in_rings;
    }
    if (single && in_rings >= 3) asked.push_back(a);
  }
  const auto kept_marks = [&](std::span<const std::uint64_t> atoms) -> Result<std::vector<std::uint64_t>, E> {
    model::Topology marked = topology.clone();
    for (std::uint64_t a : atoms)
      marked.mutable_atom_field(AtomId{a}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
    auto perceived = core::assign_stereochemistry_with_flags(std::move(marked), valence, rings, true, true);
    if (!perceived) return fail(boxed<E::Stereo>(std::move(perceived).error()));
    std::vector<std::uint64_t> kept;
    for (std::uint64_t a : atoms) {
      if (perceived->atoms()[a].properties.chiral_tag != ChiralTag::Unspecified) kept.push_back(a);
    }
    return kept;
  };
  std::vector<UntiedCentre> out;
  if (asked.empty()) return out;
  QM_TRY(const std::vector<std::uint64_t> together, kept_marks(asked));
  for (std::uint64_t a : together) {
    const std::uint64_t one[] = {a};
    QM_TRY(const std::vector<std::uint64_t> alone, kept_marks(one));
    if (alone.empty()) continue;
    const ChiralTag own = topology.atoms()[a].properties.chiral_tag;
    out.push_back({.atom = a, .tagged = own == ChiralTag::TetrahedralCw || own == ChiralTag::TetrahedralCcw});
  }
  return out;
}

// Atoms the search leaves out because their tied branches differ only by untied ring centres (a
// chain atom between two propeller methines): what tells the branches apart is how those centres
// stand to one another, and the search, seeing them unset, ties the branches. Asked again with each
// untied centre's configuration unknown, which the search codes apart atom by atom, an atom it then
// lists is a centre for some setting of theirs; the enumeration's candidates settle which.
Result<std::vector<UntiedCentre>, E> centres_between_untied_ones(const model::Topology& topology,
                                                                 const core::ValenceRows& valence,
                                                                 const core::SourceRingInfo& rings,
                                                                 const core::PotentialStereoParams& params,
                                                                 const core::PotentialStereoResult& found,
                                                                 std::span<const UntiedCentre> untied) {
  std::vector<UntiedCentre> out;
  if (untied.empty()) return out;
  const std::uint64_t n = topology.atom_count();
  std::vector<std::uint8_t> known(n, 0);
  for (const core::PotentialStereoInfo& info : found.stereo)
    if (info.centered_on.kind == core::PotentialStereoKind::Atom && info.centered_on.index < n)
      known[info.centered_on.index] = 1;
  model::Topology asked = topology.clone();
  for (const UntiedCentre& c : untied) {
    known[c.atom] = 1;
    asked.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
    asked.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::unknown_stereo) = true;
  }
  auto again = core::find_potential_stereo(asked, valence, rings, params);
  if (!again) return fail(boxed<E::PotentialStereo>(std::move(again).error()));
  for (const core::PotentialStereoInfo& info : again->stereo) {
    const std::uint64_t a = info.centered_on.index;
    if (info.stereo_type == core::PotentialStereoType::AtomTetrahedral &&
        info.centered_on.kind == core::PotentialStereoKind::Atom && a < n && known[a] == 0) {
      const ChiralTag own = topology.atoms()[a].properties.chiral_tag;
      out.push_back({.atom = a, .tagged = own == ChiralTag::TetrahedralCw || own == ChiralTag::TetrahedralCcw});
    }
  }
  return out;
}

}  // namespace

// ---- Flippers and count -------------------------------------------------------------------------

Result<std::vector<StereoFlipper>, E> collect_stereo_flippers(model::Topology& topology, bool only_unassigned,
                                                              bool only_stereo_groups) {
  QM_TRY(core::ValenceRows valence, flipper_valences(topology));
  QM_TRY(core::SourceRingInfo rings, default_ring_info(topology));
  const core::PotentialStereoParams params{.clean = false, .flag_possible = true, .allow_nontetrahedral = true};
  auto found = core::find_potential_stereo(topology, valence, rings, params);
  if (!found) return fail(boxed<E::PotentialStereo>(std::move(found).error()));
  if (found->cleaned_molecule) topology = *std::move(found->cleaned_molecule);

  std::vector<StereoFlipper> flippers;
  if (!only_stereo_groups) {
    // Bridgeheads a small bicycle couples take one bit for their group: the other half of their
    // patterns would turn one bridgehead's outer ligand into the cage. A group with a specified
    // member takes no bit where only unassigned elements vary: its other members follow it.
    const std::uint64_t n = topology.atom_count();
    std::vector<std::uint8_t> centres(n, 0), specified(n, 0);
    for (const core::PotentialStereoInfo& info : found->stereo) {
      if (info.stereo_type != core::PotentialStereoType::AtomTetrahedral ||
          info.centered_on.kind != core::PotentialStereoKind::Atom || info.centered_on.index >= n)
        continue;
      centres[info.centered_on.index] = 1;
      if (info.specified == core::PotentialStereoSpecified::Specified) specified[info.centered_on.index] = 1;
    }
    const std::vector<core::BridgeheadCoupling> couplings =
        core::small_bicycle_couplings(topology, valence.implicit_hydrogens, rings, centres);
    core::BridgeheadCages coupled(n, couplings);
    // Per group, the tag of its first atom: from a specified member when there is one.
    std::vector<std::optional<ChiralTag>> group_tag(couplings.empty() ? 0 : n);
    std::vector<std::uint8_t> group_done(couplings.empty() ? 0 : n, 0);
    for (std::uint64_t a = 0; a < group_tag.size(); ++a) {
      if (specified[a] == 0) continue;
      const std::optional<std::uint64_t> g = coupled.cage_of(a);
      if (!g || group_tag[*g]) continue;
      const ChiralTag tag = topology.atoms()[a].properties.chiral_tag;
      group_tag[*g] = coupled.inverted_from_cage(a) ? inverted(tag) : tag;
    }
    const auto member_tag = [&](std::uint64_t a, std::uint64_t g) {
      const ChiralTag first = group_tag[g].value_or(ChiralTag::TetrahedralCw);
      return coupled.inverted_from_cage(a) ? inverted(first) : first;
    };
    for (const core::PotentialStereoInfo& info : found->stereo) {
      if (only_unassigned && info.specified == core::PotentialStereoSpecified::Specified) continue;
      const bool on_atom = info.centered_on.kind == core::PotentialStereoKind::Atom;
      const std::optional<std::uint64_t> group =
          on_atom && info.stereo_type == core::PotentialStereoType::AtomTetrahedral && !group_tag.empty() &&
                  info.centered_on.index < n
              ? coupled.cage_of(info.centered_on.index)
              : std::nullopt;
      if (group) {
        const std::uint64_t a = info.centered_on.index;
        if (only_unassigned && group_tag[*group]) {
          topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::chiral_tag) = member_tag(a, *group);
          continue;
        }
        if (group_done[*group] != 0) continue;
        group_done[*group] = 1;
        StereoFlipper flipper{.kind = StereoFlipper::Kind::Group};
        for (const core::PotentialStereoInfo& other : found->stereo) {
          const std::uint64_t m = other.centered_on.index;
          if (other.stereo_type != core::PotentialStereoType::AtomTetrahedral ||
              other.centered_on.kind != core::PotentialStereoKind::Atom || m >= n || coupled.cage_of(m) != group)
            continue;
          if (only_unassigned && other.specified == core::PotentialStereoSpecified::Specified) continue;
          flipper.members.emplace_back(m, member_tag(m, *group));
        }
        flippers.push_back(std::move(flipper));
      } else if (info.stereo_type == core::PotentialStereoType::AtomTetrahedral && on_atom) {
        flippers.push_back({.kind = StereoFlipper::Kind::Atom, .index = info.centered_on.index});
      } else if (info.stereo_type == core::PotentialStereoType::BondDouble && !on_atom) {
        const std::uint64_t b = info.centered_on.index;
        if (b >= topology.bond_count()) return fail(E(E::InvalidFlipperBond{.bond = b}));
        const model::Bond& bond = topology.bond(BondId{b});
        if (bond.stereo_atoms().size() != 2) {
          const auto& slots = info.controlling_atoms;
          if (slots.size() < 3 || !slots[0] || !slots[2]) continue;
          const std::array<AtomId, 2> atoms{*slots[0], *slots[2]};
          if (auto set = topology.set_bond_stereo(BondId{b}, bond.stereo, atoms); !set)
            return fail(boxed<E::Topology>(std::move(set).error()));
        }
        flippers.push_back({.kind = StereoFlipper::Kind::Bond, .index = b});
      }
    }
    QM_TRY(std::vector<UntiedCentre> untied, ring_centres_the_search_ties(topology, valence, rings, *found));
    QM_TRY(const std::vector<UntiedCentre> between,
           centres_between_untied_ones(topology, valence, rings, params, *found, untied));
    untied.insert(untied.end(), between.begin(), between.end());
    for (const UntiedCentre& c : untied) {
      if (only_unassigned && c.tagged) continue;
      // In atom order among the atom flippers, ahead of the bonds.
      const auto after = std::ranges::find_if(flippers, [&](const StereoFlipper& f) {
        return f.kind == StereoFlipper::Kind::Bond || (f.kind == StereoFlipper::Kind::Atom && f.index > c.atom) ||
               (f.kind == StereoFlipper::Kind::Group && !f.members.empty() && f.members.front().first > c.atom);
      });
      flippers.insert(after, StereoFlipper{.kind = StereoFlipper::Kind::Atom, .index = c.atom});
    }
    drop_idle_flippers(topology, valence.implicit_hydrogens, only_unassigned, flippers);
  }
  if (only_unassigned) {
    for (const model::StereoGroup& group : topology.stereo_groups()) {
      if (group.kind == model::StereoGroupKind::Absolute) continue;
      // A group without atoms changes nothing, so it takes no bit: a bit of its own would double
      // the count and make every isomer twice.
      if (group.atoms.empty()) continue;
      StereoFlipper flipper{.kind = StereoFlipper::Kind::Group};
      for (AtomId a : group.atoms) {
        if (index(a) >= topology.atom_count()) return fail(E(E::InvalidFlipperAtom{.atom = index(a)}));
        flipper.members.emplace_back(index(a), topology.atoms()[index(a)].properties.chiral_tag);
      }
      flippers.push_back(std::move(flipper));
    }
  }
  return flippers;
}

Result<BigDigits, E> stereoisomer_count(const model::Topology& topology, bool only_unassigned,
                                        bool only_stereo_groups) {
  model::Topology copy = topology.clone();
  QM_TRY(std::vector<StereoFlipper> flippers, collect_stereo_flippers(copy, only_unassigned, only_stereo_groups));
  return big_power_of_two(flippers.size());
}

// ---- Pattern sources ----------------------------------------------------------------------------

namespace detail {

struct BigDigitsHash {
  std::size_t operator()(const BigDigits& v) const noexcept {
    std::size_t h = v.size();
    for (std::uint64_t d : v) h ^= std::hash<std::uint64_t>{}(d) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  }
};

struct RangeSource {
  BigDigits next;
  BigDigits end;
};

// Both samplers: draw until an unseen value comes, with a bound on repeats in a row.
struct Sampler {
  std::uint64_t bit_count = 0;
  BigDigits end;
  std::unordered_set<BigDigits, BigDigitsHash> drawn;
  std::variant<Mt19937, std::shared_ptr<SharedRandomBits>, std::unique_ptr<RandomBitsProvider>> from;

  Result<BigDigits, E> draw_once() {
    if (auto* g = std::get_if<Mt19937>(&from)) return getrandbits(*g, bit_count);
    if (auto* shared = std::get_if<std::shared_ptr<SharedRandomBits>>(&from)) return (*shared)->draw(bit_count);
    auto value = std::get<std::unique_ptr<RandomBitsProvider>>(from)->random_bits(bit_count);
    if (!value) return fail(E(E::RandomBitsSource{.bit_count = bit_count, .message = std::move(value).error()}));
    big_normalize(*value);
    return *std::move(value);
  }

  // Nothing: exhausted.
  Result<std::optional<BigDigits>, E> next() {
    const BigDigits count{drawn.size()};
    BigDigits drawn_count = count;
    big_normalize(drawn_count);
    if (!big_less(drawn_count, end)) return std::optional<BigDigits>{};
    const std::uint64_t limit = repeated_draw_limit(bit_count);
    for (std::uint64_t repeats = 0;; ++repeats) {
      if (repeats == limit) {
        return fail(E(E::RandomBitsSource{
            .bit_count = bit_count,
            .message = "the source repeated patterns already drawn " + std::to_string(limit) + " times in a row"}));
      }
      QM_TRY(BigDigits value, draw_once());
      if (drawn.insert(value).second) return std::optional<BigDigits>(std::move(value));
    }
  }
};

}  // namespace detail

class EnumerationState {
 public:
  std::optional<StereoisomerRecord> workspace;
  std::optional<StereoisomerRecord> pending;
  std::vector<StereoFlipper> flippers;
  std::variant<std::monostate, detail::RangeSource, detail::Sampler> source;
  std::unordered_set<std::string> seen;
  std::uint64_t max_isomers = 0;
  std::uint64_t yielded = 0;
  bool unique = true;
  bool try_embedding = false;
  bool finished = false;
  std::optional<std::uint64_t> embedding_budget;  // set by the first embedding check
  std::uint64_t embedding_budget_floor = k_embedding_budget_floor;
  bool embedding_budget_spent = false;
  // Kept for the enumeration's life even when not sampled, so a caller that knows the provider
  // (the Python binding reports its object to the garbage collector) sees it live exactly as
  // long as the enumeration.
  std::optional<StereoisomerRandomSource> options_source;
  std::unique_ptr<RandomBitsProvider> unused_external;

  Result<std::optional<StereoisomerRecord>, E> next();

 private:
  Result<std::optional<BigDigits>, E> next_pattern();
  Result<void, E> apply(const BigDigits& pattern);
  Result<std::optional<StereoisomerRecord>, E> build_candidate();
};

Result<std::optional<BigDigits>, E> EnumerationState::next_pattern() {
  if (auto* range = std::get_if<detail::RangeSource>(&source)) {
    if (!big_less(range->next, range->end)) return std::optional<BigDigits>{};
    BigDigits out = range->next;
    big_increment(range->next);
    return std::optional<BigDigits>(std::move(out));
  }
  return std::get<detail::Sampler>(source).next();
}

Result<void, E> EnumerationState::apply(const BigDigits& pattern) {
  model::Topology& t = workspace->topology;
  for (std::size_t i = 0; i < flippers.size(); ++i) {
    const StereoFlipper& f = flippers[i];
    const bool bit = big_bit(pattern, i);
    switch (f.kind) {
      case StereoFlipper::Kind::Atom:
        if (f.index >= t.atom_count()) return fail(E(E::InvalidFlipperAtom{.atom = f.index}));
        t.mutable_atom_field(AtomId{f.index}, &model::AtomProperties::chiral_tag) =
            bit ? ChiralTag::TetrahedralCw : ChiralTag::TetrahedralCcw;
        break;
      case StereoFlipper::Kind::Bond: {
        if (f.index >= t.bond_count()) return fail(E(E::InvalidFlipperBond{.bond = f.index}));
        const model::Bond& bond = t.bond(BondId{f.index});
        if (bond.stereo_atoms().size() != 2) {
          return fail(E(E::BondProperty{errors::BondPropertyError{errors::BondPropertyError::StereoAtomsRequired{}}}));
        }
        if (auto set = t.set_bond_stereo(bond.id, bit ? BondStereo::Cis : BondStereo::Trans, bond.stereo_atoms()); !set)
          return fail(boxed<E::Topology>(std::move(set).error()));
        break;
      }
      case StereoFlipper::Kind::Group:
        for (const auto& [atom, tag] : f.members) {
          if (atom >= t.atom_count()) return fail(E(E::InvalidFlipperAtom{.atom = atom}));
        }
        for (const auto& [atom, tag] : f.members) {
          t.mutable_atom_field(AtomId{atom}, &model::AtomProperties::chiral_tag) = bit ? tag : inverted(tag);
        }
        break;
    }
  }
  return {};
}

// The lowest 31 bits of the pattern: the seed of the candidate's embedding.
std::int32_t embedding_seed(const BigDigits& pattern) {
  return pattern.empty() ? 0 : static_cast<std::int32_t>(pattern.front() & 0x7fffffffU);
}

enum class EmbeddingCheck : std::uint8_t { Accepted, Rejected, BudgetSpent };

// Embeds one conformer of the candidate with hydrogens; rejected when none could be made. An
// accepted candidate gains the rows of its own atoms as a new 3D conformer: id 0, or one above the
// largest stored id when 0 is taken, since two conformers of one id would be refused by every later
// check. A candidate the remaining budget cannot pay a whole embedding for is not embedded.
Result<EmbeddingCheck, E> embedding_check(StereoisomerRecord& candidate, const BigDigits& pattern,
                                          std::optional<std::uint64_t>& budget, std::uint64_t floor) {
  auto valence = core::assign_valences_for_topology(candidate.topology);
  if (!valence) return fail(boxed<E::Valence>(std::move(valence).error()));
  auto with_hs = core::add_hydrogens(candidate.topology.clone(), candidate.coordinates, candidate.props,
                                     core::AddHsParams{}, std::nullopt, *std::move(valence));
  if (!with_hs) return fail(boxed<E::Hydrogens>(std::move(with_hs).error()));
  const std::uint64_t atoms = with_hs->topology.atom_count();
  const std::uint64_t cost = 10 * atoms * atoms;  // the default attempt count times the atoms
  if (!budget) budget = std::max(2 * cost, floor);
  if (*budget < cost) return EmbeddingCheck::BudgetSpent;
  conformer::EmbedParams params = conformer::EmbedParams::etkdg_v3();
  params.random_seed = embedding_seed(pattern);
  auto embedded = conformer::embed_conformers(with_hs->topology, with_hs->coordinates, with_hs->properties, 1, params);
  if (!embedded) return fail(boxed<E::Embedding>(std::move(embedded).error()));
  const auto none = [](const conformer::EmbedOutcome& o) { return o.conf_ids.empty() || o.conf_ids.front() < 0; };
  if (none(*embedded)) {
    *budget -= cost;
    // An isomer that exists may still miss on the first start: once more from random coordinates,
    // while the budget pays for it (a strained or crowded form found no conformer from the metric
    // matrix on its seed, and an isomer that embeds was dropped).
    if (*budget < cost) return EmbeddingCheck::Rejected;
    params.use_random_coords = true;
    embedded = conformer::embed_conformers(with_hs->topology, with_hs->coordinates, with_hs->properties, 1, params);
    if (!embedded) return fail(boxed<E::Embedding>(std::move(embedded).error()));
    if (none(*embedded)) {
      *budget -= cost;
      return EmbeddingCheck::Rejected;
    }
  }
  const std::uint64_t n = candidate.topology.atom_count();
  if (embedded->conformers.empty() || embedded->conformers.front().coords.size() < n)
    return fail(E(E::EmbeddingCoordinates{}));
  model::Conformer3D added{.id = 0, .coords = {}, .is_3d = true};
  const auto& rows = embedded->conformers.front().coords;
  added.coords.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
  model::CoordinateBlock& block = candidate.coordinates;
  std::optional<std::uint64_t> largest;
  bool zero_taken = false;
  for (const model::Conformer3D& c : block.conformers_3d) {
    largest = std::max(largest.value_or(0), c.id);
    zero_taken = zero_taken || c.id == 0;
  }
  if (zero_taken) {
    if (*largest == ~std::uint64_t{0})
      return fail(E(E::Coordinates{errors::CoordinatesError{
          errors::CoordinatesError::DuplicateConformerId{.dimension = "3D", .id = *largest}}}));
    added.id = *largest + 1;
  }
  block.push_source_order(types::CoordinateDimension::ThreeD);
  block.conformers_3d.push_back(std::move(added));
  if (auto valid = block.validate(n); !valid) return fail(E(E::Coordinates{std::move(valid).error()}));
  return EmbeddingCheck::Accepted;
}

// Nothing: rejected as a duplicate.
Result<std::optional<StereoisomerRecord>, E> EnumerationState::build_candidate() {
  model::Topology topology = workspace->topology.clone();
  topology.clear_stereo_groups();
  QM_TRY(core::SourceRingInfo rings, default_ring_info(topology));
  auto detected = core::detect_bond_stereochemistry(std::move(topology), rings, nullptr);
  if (!detected) return fail(boxed<E::DoubleBond>(std::move(detected).error()));
  topology = std::move(detected->topology);

  StereoisomerRecord candidate{.topology = {}, .coordinates = workspace->coordinates, .props = workspace->props};
  if (auto r = candidate.props.clear_computed(); !r) return fail(E(E::MoleculeProperty{std::move(r).error()}));
  for (std::uint64_t a = 0; a < topology.atom_count(); ++a) {
    if (auto r = topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r) {
      return fail(E(E::AtomProperty{model::to_atom_property_error(std::move(r).error())}));
    }
  }
  for (std::uint64_t b = 0; b < topology.bond_count(); ++b) {
    if (auto r = topology.edit_bond_properties(BondId{b}, [&](auto& props) { return props.clear_computed(); }); !r) {
      return fail(E(E::BondProperty{model::to_bond_property_error(std::move(r).error())}));
    }
  }
  auto valence = core::assign_valences_for_topology(topology);
  if (!valence) return fail(boxed<E::Valence>(std::move(valence).error()));
  auto perceived = core::assign_stereochemistry_with_flags(std::move(topology), *valence, rings, true, true);
  if (!perceived) return fail(boxed<E::Stereo>(std::move(perceived).error()));
  candidate.topology = *std::move(perceived);
  if (auto r = candidate.props.set_computed(types::PropertyText(model::keys::k_stereochem_done),
                                            model::PropertyValue::of_bool(true));
      !r) {
    return fail(E(E::MoleculeProperty{std::move(r).error()}));
  }
  if (unique) {
    auto key = smiles::write_default_smiles(candidate.topology, candidate.props);
    if (!key) return fail(boxed<E::SmilesWrite>(std::move(key).error()));
    if (!seen.insert(*std::move(key)).second) return std::optional<StereoisomerRecord>{};
  }
  return std::optional<StereoisomerRecord>(std::move(candidate));
}

Result<std::optional<StereoisomerRecord>, E> EnumerationState::next() {
  if (finished) return std::optional<StereoisomerRecord>{};
  if (pending) {
    finished = true;
    yielded = 1;
    StereoisomerRecord out = *std::move(pending);
    pending.reset();
    QM_TRY_VOID(validate_output(out));
    return std::optional<StereoisomerRecord>(std::move(out));
  }
  if (std::holds_alternative<std::monostate>(source) || !workspace) {
    finished = true;
    return std::optional<StereoisomerRecord>{};
  }
  if (max_isomers != 0 && yielded >= max_isomers) {
    finished = true;
    return std::optional<StereoisomerRecord>{};
  }
  // Any error ends the enumeration; it is handed out once.
  // A sample of a molecule with far fewer distinct isomers than patterns would otherwise draw
  // through every pattern (2^n of them) looking for a new one: after this many duplicates in a
  // row the sample has found what it can and ends.
  const bool sampling = std::holds_alternative<detail::Sampler>(source);
  std::uint64_t duplicates = 0;
  auto step = [&]() -> Result<std::optional<StereoisomerRecord>, E> {
    for (;;) {
      QM_TRY(std::optional<BigDigits> pattern, next_pattern());
      if (!pattern) {
        finished = true;
        return std::optional<StereoisomerRecord>{};
      }
      QM_TRY_VOID(apply(*pattern));
      QM_TRY(std::optional<StereoisomerRecord> candidate, build_candidate());
      if (!candidate) {
        if (sampling && ++duplicates == sampled_duplicate_limit()) {
          finished = true;
          return std::optional<StereoisomerRecord>{};
        }
        continue;
      }
      if (try_embedding) {
        QM_TRY(const EmbeddingCheck check,
               embedding_check(*candidate, *pattern, embedding_budget, embedding_budget_floor));
        if (check == EmbeddingCheck::Rejected) continue;  // its key stays seen
        if (check == EmbeddingCheck::BudgetSpent) {
          // Each pattern left would cost another embedding, and there are up to 2^n of them.
          finished = embedding_budget_spent = true;
          return std::optional<StereoisomerRecord>{};
        }
      }
      QM_TRY_VOID(validate_output(*candidate));
      ++yielded;
      return candidate;
    }
  };
  auto out = step();
  if (!out) finished = true;
  return out;
}

// ---- Entry --------------------------------------------------------------------------------------

StereoisomerEnumeration::StereoisomerEnumeration(std::unique_ptr<EnumerationState> state) noexcept
    : state_(std::move(state)) {}
StereoisomerEnumeration::StereoisomerEnumeration(StereoisomerEnumeration&&) noexcept = default;
StereoisomerEnumeration& StereoisomerEnumeration::operator=(StereoisomerEnumeration&&) noexcept = default;
StereoisomerEnumeration::~StereoisomerEnumeration() = default;

Result<std::optional<StereoisomerRecord>, E> StereoisomerEnumeration::next() { return state_->next(); }
std::uint64_t StereoisomerEnumeration::yielded() const noexcept { return state_->yielded; }
bool StereoisomerEnumeration::embedding_budget_spent() const noexcept { return state_->embedding_budget_spent; }

Result<StereoisomerEnumeration, E> enumerate_stereoisomers(const core::MoleculeRef& input,
                                                           const StereoisomerOptions& options,
                                                           std::unique_ptr<RandomBitsProvider> external,
                                                           std::uint64_t embedding_budget_floor) {
  StereoisomerRecord copy{
      .topology = input.topology.clone(), .coordinates = input.coordinates, .props = input.properties};
  model::Topology& t = copy.topology;
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (auto r = t.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).remove(model::keys::k_cip_code); !r) {
      return fail(E(E::AtomProperty{model::to_atom_property_error(std::move(r).error())}));
    }
  }
  for (std::uint64_t b = 0; b < t.bond_count(); ++b) {
    BondDirection& direction = t.mutable_bond_field(BondId{b}, &model::Bond::direction);
    if (direction == BondDirection::EitherDouble || direction == BondDirection::Unknown)
      direction = BondDirection::None;
  }
  QM_TRY(std::vector<StereoFlipper> flippers,
         collect_stereo_flippers(copy.topology, options.only_unassigned, options.only_stereo_groups));

  auto state = std::make_unique<EnumerationState>();
  state->max_isomers = options.max_isomers;
  state->unique = options.unique;
  state->try_embedding = options.try_embedding;
  state->embedding_budget_floor = embedding_budget_floor;
  state->options_source = options.random_source;
  if (flippers.empty()) {
    state->unused_external = std::move(external);
    state->pending = std::move(copy);
    return StereoisomerEnumeration(std::move(state));
  }
  if (auto r = copy.props.insert(types::PropertyText(model::keys::k_mol_file_chiral_flag),
                                 model::PropertyValue::of_string(types::PropertyText("1")));
      !r) {
    return fail(E(E::MoleculeProperty{std::move(r).error()}));
  }
  const std::uint64_t n = flippers.size();
  BigDigits end = big_power_of_two(n);
  if (options.max_isomers == 0 || power_of_two_at_most(n, options.max_isomers)) {
    state->source = detail::RangeSource{.next = {}, .end = std::move(end)};
    state->unused_external = std::move(external);
  } else {
    detail::Sampler sampler{.bit_count = n, .end = std::move(end), .drawn = {}, .from = Mt19937{}};
    if (external) {
      sampler.from = std::move(external);
    } else if (!options.random_source) {
      const std::int64_t seed = molecule_seed_hash(copy.topology);
      const std::uint64_t magnitude =
          seed < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(seed) : static_cast<std::uint64_t>(seed);
      BigDigits digits{magnitude};
      big_normalize(digits);
      sampler.from = mt19937_seed_from_integer(digits);
    } else if (const auto* shared = std::get_if<std::shared_ptr<SharedRandomBits>>(&options.random_source->value)) {
      sampler.from = *shared;
    } else {
      sampler.from = mt19937_seed_from_integer(std::get<BigInt>(options.random_source->value).magnitude);
    }
    state->source = std::move(sampler);
  }
  state->flippers = std::move(flippers);
  state->workspace = std::move(copy);
  return StereoisomerEnumeration(std::move(state));
}

}  // namespace quillmere::stereoisomers
