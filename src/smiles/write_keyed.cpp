// Canonical SMILES of a molecule whose stereo marks sit on atoms the ranking cannot tell apart:
// every way of splitting the ties is written and the smallest text kept.
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/ring_stereo.hpp"
#include "write_steps.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {

namespace {

using errors::SmilesWriteError;
using model::BondOrder;
using model::BondStereo;
using model::Topology;
using types::ChiralTag;

// Whether the molecule's stereo marks can read differently for the ways the canonical ranking may
// split a class of symmetric atoms: a tetrahedral mark or a cis/trans double bond on a tied atom or
// next to one.
bool stereo_next_to(const Topology& t, std::span<const std::uint32_t> ranks, std::span<const std::uint64_t> count) {
  const auto marked = [&](AtomId a) {
    if (t.atom(a).properties.chiral_tag != ChiralTag::Unspecified) return true;
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      const model::Bond& b = t.bond(e.bond);
      if (b.order == BondOrder::Double && b.stereo != BondStereo::None && b.stereo != BondStereo::Any) return true;
    }
    return false;
  };
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (count[ranks[a]] < 2) continue;
    if (marked(AtomId{a})) return true;
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a}))
      if (marked(e.neighbor)) return true;
  }
  return false;
}

// Swaps of tied atoms that map the graph onto itself with every atom's rank (of the ranking
// without stereo), key and ranked fields kept, each found by matching outwards from two tied atoms
// and checked bond by bond. Telling apart atoms a swap fixes keeps it, so the ranking keeps the
// swapped atoms tied. The work of all searches stays bounded by the atom count.
class Swaps {
 public:
  Swaps(const Topology& t, std::span<const std::uint32_t> ranks, std::span<const std::int32_t> implicit,
        const core::SourceRingInfo& rings)
      : t_(t),
        ranks_(ranks),
        implicit_(implicit),
        rings_(rings),
        image_(t.atom_count(), k_fixed),
        used_(t.atom_count(), 0),
        budget_(64 + 16 * t.atom_count()) {}

  // Whether a swap of at most `most_moved` atoms, none of them used, maps `x` onto `y` with `keys`
  // kept; with `keep`, its atoms are used from now on.
  bool grow(std::uint32_t x, std::uint32_t y, std::span<const std::uint32_t> keys, std::size_t most_moved, bool keep) {
    moved_.clear();
    pair(x, y);
    bool ok = true;
    for (std::size_t k = 0; k < moved_.size() && ok; ++k) {
      const std::uint32_t u = moved_[k], v = image_[moved_[k]];
      for (const model::AdjacencyEntry& e : t_.neighbors(AtomId{u})) {
        if (budget_ == 0) {
          ok = false;
          break;
        }
        --budget_;
        const auto w = static_cast<std::uint32_t>(index(AtomId{e.neighbor}));
        if (image_[w] != k_fixed) continue;
        if (bond_between(v, w) != nullptr) continue;  // kept in place
        std::uint32_t match = k_fixed;
        for (const model::AdjacencyEntry& f : t_.neighbors(AtomId{v})) {
          const auto z = static_cast<std::uint32_t>(index(AtomId{f.neighbor}));
          if (z == w || image_[z] != k_fixed || ranks_[z] != ranks_[w]) continue;
          if (match != k_fixed) {
            ok = false;  // more than one way on: not a swap this matching finds
            break;
          }
          match = z;
        }
        if (!ok || match == k_fixed || used_[w] || used_[match] || moved_.size() + 2 > most_moved) {
          ok = false;
          break;
        }
        pair(w, match);
      }
    }
    // The check: every moved atom is its image's like, and each of its bonds has a like bond between
    // the images of its ends (the degrees are equal, so the bonds map one to one).
    for (std::size_t k = 0; k < moved_.size() && ok; ++k) {
      const std::uint32_t u = moved_[k], v = image_[u];
      if (used_[u] || !same_atom(u, v, keys)) ok = false;
      for (const model::AdjacencyEntry& e : t_.neighbors(AtomId{u})) {
        if (!ok) break;
        const auto w = static_cast<std::uint32_t>(index(AtomId{e.neighbor}));
        const std::uint32_t w_image = image_[w] == k_fixed ? w : image_[w];
        const model::Bond* b = bond_between(v, w_image);
        ok = b != nullptr && same_bond(t_.bond(e.bond), *b);
      }
    }
    for (std::uint32_t u : moved_) {
      if (ok && keep) used_[u] = 1;
      image_[u] = k_fixed;
    }
    return ok;
  }

  // How many swaps with atoms of their own there are, up to `enough`: the flip of a ring's two sides
  // about the atoms it is joined by, or of two alike branches, grown from two tied neighbours of one
  // atom. Every way of splitting the ties must tell an atom of each apart.
  std::size_t disjoint(std::span<const std::uint32_t> keys, std::size_t enough) {
    constexpr std::size_t k_most_moved = 64;
    const std::uint64_t n = t_.atom_count();
    std::size_t found = 0;
    for (std::uint64_t h = 0; h < n && found < enough && budget_ > 0; ++h) {
      const auto around = t_.neighbors(AtomId{h});
      for (std::size_t i = 0; i < around.size() && found < enough; ++i) {
        const auto x = static_cast<std::uint32_t>(index(AtomId{around[i].neighbor}));
        for (std::size_t j = i + 1; j < around.size() && found < enough && !used_[x]; ++j) {
          const auto y = static_cast<std::uint32_t>(index(AtomId{around[j].neighbor}));
          if (used_[y] || ranks_[x] != ranks_[y]) continue;
          if (grow(x, y, keys, k_most_moved, true)) ++found;
        }
      }
    }
    return found;
  }

 private:
  static constexpr std::uint32_t k_fixed = UINT32_MAX;

  static bool plain_bond(const model::Bond& b) {
    return (b.order == BondOrder::Single || b.order == BondOrder::Double || b.order == BondOrder::Triple ||
            b.order == BondOrder::Aromatic) &&
           b.stereo == BondStereo::None && b.direction == model::BondDirection::None;
  }
  static bool same_bond(const model::Bond& x, const model::Bond& y) {
    return plain_bond(x) && plain_bond(y) && x.order == y.order && x.is_aromatic == y.is_aromatic;
  }
  // The fields the ranking without stereo reads, and the atom's degree and ring count; of a chiral
  // tag only whether there is one, though that ranking reads no tag.
  bool same_atom(std::uint32_t x, std::uint32_t y, std::span<const std::uint32_t> keys) const {
    const model::Atom& a = t_.atom(AtomId{x});
    const model::Atom& b = t_.atom(AtomId{y});
    const model::AtomProperties& p = a.properties;
    const model::AtomProperties& q = b.properties;
    return ranks_[x] == ranks_[y] && keys[x] == keys[y] && implicit_[x] == implicit_[y] && a.element == b.element &&
           p.isotope == q.isotope && p.formal_charge == q.formal_charge &&
           p.explicit_hydrogens == q.explicit_hydrogens && p.is_aromatic == q.is_aromatic &&
           p.no_implicit == q.no_implicit && p.radical_electrons == q.radical_electrons && p.atom_map == q.atom_map &&
           (p.chiral_tag == ChiralTag::Unspecified) == (q.chiral_tag == ChiralTag::Unspecified) &&
           t_.neighbors(AtomId{x}).size() == t_.neighbors(AtomId{y}).size() &&
           rings_.atom_members().row(x).size() == rings_.atom_members().row(y).size();
  }
  // The bond from `x` to `y`, or null.
  const model::Bond* bond_between(std::uint32_t x, std::uint32_t y) const {
    for (const model::AdjacencyEntry& e : t_.neighbors(AtomId{x}))
      if (index(AtomId{e.neighbor}) == y) return &t_.bond(e.bond);
    return nullptr;
  }
  void pair(std::uint32_t x, std::uint32_t y) {
    image_[x] = y;
    image_[y] = x;
    moved_.push_back(x);
    moved_.push_back(y);
  }

  const Topology& t_;
  std::span<const std::uint32_t> ranks_;
  std::span<const std::int32_t> implicit_;
  const core::SourceRingInfo& rings_;
  std::vector<std::uint32_t> image_;
  std::vector<std::uint8_t> used_;
  std::vector<std::uint32_t> moved_;
  std::uint64_t budget_;
};

// The atom keys of each way to split the ties of the ranking: atoms are told apart one at a time,
// each time every member of the first tied class in turn, until no tie is left. Empty when there is
// no tie that stereo could read, or when the ways exceed the budget (the ranking then splits ties
// by numbering, as without this search).
std::vector<std::vector<std::uint32_t>> tie_splittings(const core::MoleculeRef& view,
                                                       std::span<const std::uint32_t> written_keys, bool cx_mode) {
  const Topology& t = view.topology;
  constexpr std::size_t k_most_leaves = 24;
  constexpr std::size_t k_most_rankings = 64;
  constexpr std::uint32_t k_depth_bits = 5;  // at most 31 atoms told apart along one way
  constexpr std::uint64_t k_colours_first_up_to = 256;
  const std::uint64_t n = t.atom_count();
  // The classes are those of the graph without its stereo: ranking with stereo splits some of them
  // by the order the atoms are stored in, and the keys of a complete splitting leave it nothing to
  // split.
  const core::RankOptions options{.break_ties = false, .include_isotopes = true, .include_atom_maps = true};
  // The hydrogens counted whole, as the ranking counts them: an atom written "[CH3]" is the "C" it
  // mirrors, and told apart by how it was written, the molecule read from either text wrote another.
  std::optional<core::ValenceRows> own_rows;
  std::span<const std::int32_t> implicit = view.implicit_hydrogens();
  if (implicit.size() != n) {
    auto found = core::assign_valences(core::ValenceGraph(t), false);
    if (!found) return {};
    own_rows = *std::move(found);
    implicit = own_rows->implicit_hydrogens;
  }
  // The search goes on only where the constitution colours show a class of more than one atom with
  // a stereo mark on or next to it, and where the ranking without stereo leaves such a tie. In a
  // small molecule the colours are looked at first: most have no symmetry at all, and the colouring
  // shows that cheaply. A large one takes the ranking first, which it needs anyway and which shows it
  // in n log n, where the colouring refines a round of every atom per few atoms of a chain's length.
  const auto colours_show_ties = [&](bool exact_first) {
    std::vector<std::uint64_t> members(n, 0);
    std::vector<std::uint32_t> as_ranks(n);
    if (exact_first) {
      // Every class of the colours joins whole classes of these: where these show such a tie, the
      // colours show one too, and only where these do not must the colours be refined.
      if (const std::optional<std::vector<std::uint32_t>> classes = core::constitution_classes(t, implicit)) {
        for (std::uint32_t c : *classes) ++members[c];
        if (std::any_of(members.begin(), members.end(), [](std::uint64_t m) { return m > 1; }) &&
            stereo_next_to(t, *classes, members))
          return true;
        std::fill(members.begin(), members.end(), 0);
      }
    }
    const std::vector<std::uint64_t> colours = core::constitution_colours(t, implicit);
    for (std::uint64_t c : colours) ++members[c];
    as_ranks.assign(colours.begin(), colours.end());
    if (std::none_of(members.begin(), members.end(), [](std::uint64_t m) { return m > 1; })) return false;
    return stereo_next_to(t, as_ranks, members);
  };
  const bool large = n > k_colours_first_up_to;
  if (!large && !colours_show_ties(false)) return {};
  auto rings = core::ring_info_for_validated_graph(t);
  if (!rings) return {};
  std::vector<std::vector<std::uint32_t>> leaves;
  std::size_t rankings = 0;
  std::size_t owed = 0;  // the members of the classes being split whose ways are not yet entered
  bool over = false;
  std::vector<std::uint32_t> keys(n);
  std::vector<std::uint64_t> count(n);
  std::vector<AtomId> chosen;
  // The CX block names each atom's enhanced-stereo group kind, so atoms of different kinds are told
  // apart before any tie is split: otherwise the ways would give one SMILES text with the groups'
  // letters on swapped atoms, and the first way tried (the stored order) would decide the block.
  std::vector<std::uint32_t> group_kinds(n, 0);
  if (cx_mode) {
    for (const model::StereoGroup& g : t.stereo_groups())
      for (AtomId a : g.atoms)
        if (index(a) < n)
          group_kinds[index(a)] = std::max(group_kinds[index(a)], static_cast<std::uint32_t>(g.kind) + 1);
  }
  const auto set_keys = [&] {
    for (std::uint64_t a = 0; a < n; ++a)
      keys[a] = ((written_keys.empty() ? 0u : written_keys[a]) << 2 | group_kinds[a]) << k_depth_bits;
    for (std::size_t i = 0; i < chosen.size(); ++i) keys[index(chosen[i])] |= static_cast<std::uint32_t>(i + 1);
  };
  // The search's first ranking, made here (in a large molecule before the colours are looked at):
  // without a tie that stereo could read the search ends at it, whatever the colours show; with
  // one, it goes on as far as they let it.
  set_keys();
  std::optional<Result<core::AtomRanks, errors::CanonicalRankError>> first_ranking =
      core::rank_graph_atoms(t, *rings, implicit, options, keys);
  if (!*first_ranking) return {};
  std::fill(count.begin(), count.end(), 0);
  for (std::uint32_t r : **first_ranking) ++count[r];
  const bool tied = std::any_of(count.begin(), count.end(), [](std::uint64_t c) { return c > 1; });
  if (!tied || !stereo_next_to(t, **first_ranking, count)) return {};
  if (large && !colours_show_ties(true)) return {};
  // Atoms told apart in one piece leave the pieces around them as they were, so a class tied across
  // more pieces than a way may tell atoms apart stays tied in two of them to the end of every way:
  // the search could only run out of its depth, and so it ends now.
  {
    const WriterComponents pieces = writer_components(t);
    std::vector<std::size_t> last_piece(n, pieces.size());
    std::vector<std::uint32_t> spread(n, 0);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      for (AtomId a : pieces[k]) {
        const std::uint32_t r = (**first_ranking)[index(a)];
        if (last_piece[r] == k) continue;
        last_piece[r] = k;
        if (++spread[r] > (1u << k_depth_bits)) return {};
      }
    }
  }
  // Swaps with atoms of their own each need an atom of theirs told apart, and a member a swap still
  // kept moves leads to as many ways as its image: five of them mean at least 32 ways, past those
  // kept, so the search could only run out of them, and it ends now.
  constexpr std::size_t k_swaps_past_leaves = 5;  // 2^5 ways pass the 24 kept
  static_assert((std::size_t{1} << k_swaps_past_leaves) > k_most_leaves);
  const std::vector<std::uint32_t> base = **first_ranking;
  Swaps swaps(t, base, implicit, *rings);
  if (swaps.disjoint(keys, k_swaps_past_leaves) == k_swaps_past_leaves) return {};
  // `known_leaf`: the way ends here without a tie, as a swap shows (its ranking is counted as made).
  const std::function<void(bool, bool)> search = [&](bool first_level, bool known_leaf) {
    if (over) return;
    set_keys();
    if (++rankings > k_most_rankings) {
      over = true;
      return;
    }
    auto ranks = known_leaf      ? Result<core::AtomRanks, errors::CanonicalRankError>{core::AtomRanks{}}
                 : first_ranking ? *std::exchange(first_ranking, std::nullopt)
                                 : core::rank_graph_atoms(t, *rings, implicit, options, keys);
    if (!ranks) {
      over = true;
      return;
    }
    std::optional<std::uint32_t> first;
    if (!known_leaf) {
      std::fill(count.begin(), count.end(), 0);
      for (std::uint32_t r : *ranks) ++count[r];
      for (std::uint64_t a = 0; a < n; ++a)
        if (count[(*ranks)[a]] > 1 && (!first || (*ranks)[a] < *first)) first = (*ranks)[a];
    }
    if (!first) {
      if (leaves.size() == k_most_leaves) {
        over = true;
        return;
      }
      leaves.push_back(keys);
      return;
    }
    if (first_level && !stereo_next_to(t, *ranks, count)) {
      over = true;
      return;
    }
    if (chosen.size() + 1 >= (1u << k_depth_bits)) {
      over = true;
      return;
    }
    const std::vector<std::uint32_t> here = *std::move(ranks);
    // Every member's way ends in a leaf of its own or gives the search up, and costs a ranking at
    // least: where the ways already found and those still owed pass a budget, the search gives up
    // now rather than after ranking its way down to that end.
    const auto members = static_cast<std::size_t>(std::count(here.begin(), here.end(), *first));
    owed += members;
    if (leaves.size() + owed > k_most_leaves || rankings + owed > k_most_rankings) {
      over = true;
      return;
    }
    // A member whose way ended at once without a tie: a swap of the atoms told apart here that maps
    // it onto a later member, keeping those told apart before, shows that member's way ends so too.
    std::optional<std::uint32_t> leaf_member;
    for (std::uint64_t a = 0; a < n && !over; ++a) {
      if (here[a] != *first) continue;
      --owed;
      bool mapped = false;
      if (leaf_member) {
        set_keys();
        mapped = swaps.grow(*leaf_member, static_cast<std::uint32_t>(a), keys, n, false);
      }
      const std::size_t leaves_before = leaves.size(), rankings_before = rankings;
      chosen.push_back(AtomId{a});
      search(false, mapped);
      chosen.pop_back();
      if (!leaf_member && leaves.size() == leaves_before + 1 && rankings == rankings_before + 1)
        leaf_member = static_cast<std::uint32_t>(a);
    }
  };
  search(true, false);
  if (over || leaves.size() < 2) return {};
  return leaves;
}

// Where the CX block puts the enhanced-stereo groups in a written text: per group its kind and its
// atoms' positions ascending, the groups in order; then each substance group's atom positions in the
// order it lists them.
std::vector<std::uint64_t> written_groups(const Topology& t, const SmilesWriterOutput& out) {
  std::vector<std::uint64_t> position(t.atom_count(), UINT64_MAX);
  for (std::size_t k = 0; k < out.atom_output_order.size(); ++k)
    if (index(out.atom_output_order[k]) < position.size()) position[index(out.atom_output_order[k])] = k;
  const auto at = [&](AtomId a) { return index(a) < position.size() ? position[index(a)] : UINT64_MAX; };
  std::vector<std::vector<std::uint64_t>> stereo;
  for (const model::StereoGroup& g : t.stereo_groups()) {
    std::vector<std::uint64_t> row{static_cast<std::uint64_t>(g.kind)};
    for (AtomId a : g.atoms) row.push_back(at(a));
    std::sort(row.begin() + 1, row.end());
    stereo.push_back(std::move(row));
  }
  std::ranges::sort(stereo);
  std::vector<std::uint64_t> key;
  for (const std::vector<std::uint64_t>& row : stereo) {
    key.insert(key.end(), row.begin(), row.end());
    key.push_back(UINT64_MAX);
  }
  for (const model::SubstanceGroup& g : t.substance_groups()) {
    for (AtomId a : g.atoms) key.push_back(at(a));
    key.push_back(UINT64_MAX);
  }
  return key;
}

}  // namespace

// Where the ranking must split a class of atoms by their numbering, a choice that differs from one
// spelling to the next, the stereo marks of a symmetric molecule (a meso ring system, a cage) can
// read differently for each choice, so the canonical text would depend on the spelling. Every way
// of splitting the ties is written and the smallest text kept, which no numbering decides.
Result<SmilesWriterOutput, SmilesWriteError> write_keyed_smiles(const core::MoleculeRef& view,
                                                                const SmilesWriteParams& params, bool cx_mode,
                                                                RandomState* random,
                                                                std::span<const std::uint32_t> written_keys,
                                                                bool orders, std::string* storage,
                                                                std::span<const std::uint8_t> kept_group_atoms) {
  const Topology& t = view.topology;
  const bool searched =
      random == nullptr && params.canonical && params.do_isomeric_smiles && t.atom_count() > 1 &&
      (written_keys.empty() || written_keys.size() == t.atom_count()) &&
      std::none_of(written_keys.begin(), written_keys.end(), [](std::uint32_t k) { return k >> 24 != 0; });
  // A plain graph has neither a chiral tag nor bond stereo, and the look serves each write below.
  const detail::GraphLook look = detail::look_at_graph(t);
  const bool marks =
      searched && !look.plain &&
      (std::any_of(t.atoms().begin(), t.atoms().end(),
                   [](const model::Atom& a) { return a.properties.chiral_tag != ChiralTag::Unspecified; }) ||
       std::any_of(t.bonds().begin(), t.bonds().end(), [](const model::Bond& b) {
         return b.order == BondOrder::Double && b.stereo != BondStereo::None && b.stereo != BondStereo::Any;
       }));
  const std::vector<std::vector<std::uint32_t>> ways =
      marks ? tie_splittings(view, written_keys, cx_mode) : std::vector<std::vector<std::uint32_t>>{};
  if (ways.empty()) {
    return detail::write_smiles_once(view, params, cx_mode, random, written_keys, orders, look, storage,
                                     kept_group_atoms);
  }
  std::optional<SmilesWriterOutput> best;
  std::vector<std::uint64_t> best_groups;
  for (const std::vector<std::uint32_t>& keys : ways) {
    QM_TRY(SmilesWriterOutput out,
           detail::write_smiles_once(view, params, cx_mode, nullptr, keys, orders, look, nullptr, kept_group_atoms));
    if (best && out.smiles > best->smiles) continue;
    // Ways that give one text can still put a CX block's groups on other atoms of it (a symmetric
    // ring's centres, one of them in a group): the block as written then decides, not the first way.
    std::vector<std::uint64_t> groups = cx_mode ? written_groups(t, out) : std::vector<std::uint64_t>{};
    if (best && out.smiles == best->smiles && groups >= best_groups) continue;
    best = std::move(out);
    best_groups = std::move(groups);
  }
  return *std::move(best);
}

}  // namespace quillmere::smiles
