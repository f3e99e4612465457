// The chirality of carried atoms: the inversion flags of the template, then the tags of matched
// and of copied atoms corrected for the order their bonds have in the product.
#include <algorithm>

#include "product_build.hpp"
#include "quillmere/core/stereo/chiral_inversion.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::reaction::detail {

namespace {

// Returns the next entry of values that list lacks and leaves pos just behind it, so a further
// call would continue from there. The list is signed because it may hold -1 for an unmapped
// neighbour.
std::optional<std::uint64_t> first_value_not_in(std::span<const std::uint64_t> values, std::size_t& pos,
                                                std::span<const std::int64_t> list) {
  while (pos < values.size()) {
    const std::uint64_t v = values[pos++];
    if (std::find(list.begin(), list.end(), static_cast<std::int64_t>(v)) == list.end()) return v;
  }
  return std::nullopt;
}

Result<void, PE> invert_product_atom(Atom& atom) {
  if (auto ok = core::invert_chiral_tag(atom); !ok) return fail(PE::StereoOrder{std::move(ok).error()});
  return {};
}

}  // namespace

// Sets the tag of product atom p from the reactant's tag as the template's flag demands. It does
// not look at bond order; the two corrections below do that.
Result<void, PE> apply_mol_inversion_flag(ChiralTag tag, Atom& p, std::uint64_t p_index) {
  QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(p.properties, p_index));
  if (!flag) return fail(PE::MissingProperty{.atom = AtomId(p_index), .key = std::string(k_inversion_key)});
  switch (*flag) {
    // Flags 0 and 2 both take over the reactant's tag unchanged.
    case 0:
    case 2:
      p.properties.chiral_tag = tag;
      break;
    // Flag 1 swaps the two tetrahedral tags. Any other tag has no simple mirror image here, so p
    // keeps the tag it had and a warning is logged.
    case 1:
      if (tag == ChiralTag::TetrahedralCw) {
        p.properties.chiral_tag = ChiralTag::TetrahedralCcw;
      } else if (tag == ChiralTag::TetrahedralCcw) {
        p.properties.chiral_tag = ChiralTag::TetrahedralCw;
      } else {
        platform::warn("unsupported chiral type on reactant atom ignored");
      }
      break;
    // Flag 3 removes the chirality, whatever the reactant had.
    case 3:
      p.properties.chiral_tag = ChiralTag::Unspecified;
      break;
    // Flag 4 leaves the tag p already has, so the reactant's tag plays no part.
    case 4:
      break;
    default:
      platform::warn("unrecognized chiral inversion/retention flag on product atom ignored");
  }
  return {};
}

// A tetrahedral tag is relative to the order of the bonds around the atom. This lists the product
// neighbours as reactant bonds, counts the swaps between the two orders and inverts the tag when
// the parity requires it. Each product copy of r is handled separately.
Result<void, PE> correct_matched_atom_chirality(const model::Topology& reactant, std::uint64_t r,
                                                ProductUnderConstruction& product,
                                                const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "checkAndCorrectChiralityOfMatchingAtomsInProduct";
  const auto copies = mapping.reactant_to_product.find(r);
  if (copies == mapping.reactant_to_product.end()) return {};
  for (std::uint64_t p : copies->second) {
    if (p >= product.atoms.size()) return fail(invariant(stage, "product atom row missing", r, p));
    if (r >= reactant.atom_count()) return fail(invariant(stage, "reactant atom row missing", r, p));
    const ChiralTag tag = reactant.atom(AtomId(r)).properties.chiral_tag;
    QM_TRY(std::optional<std::int32_t> flag, read_mol_inversion_flag(product.atoms[p].properties, p));
    // Flags 3 and 4 are those for which apply_mol_inversion_flag does not use the reactant's tag;
    // going on would overwrite its result with that tag.
    if (tag == ChiralTag::Unspecified || tag == ChiralTag::Other || (flag && *flag >= 3)) continue;
    const auto reactant_row = reactant.neighbors(AtomId(r));
    const auto& product_row = product.neighbours[p];
    const std::uint64_t rd = reactant_row.size();
    const std::uint64_t pd = product_row.size();
    // Below three neighbours an order fixes no handedness, and with degrees more than one apart
    // the lists cannot be matched up. The subtraction is ordered because the counts are unsigned.
    if (rd < 3 || pd < 3 || (rd > pd ? rd - pd : pd - rd) > 1) continue;
    std::vector<std::uint64_t> reactant_order;
    for (const model::AdjacencyEntry& entry : reactant_row) {
      // This bound also ensures that the bond rows fit the signed values of product_order, where
      // -1 is reserved.
      if (index(entry.bond) >= k_u32_limit)
        return fail(PE::RowOverflow{.kind = "reactant bond", .index = index(entry.bond)});
      reactant_order.push_back(index(entry.bond));
    }
    std::vector<std::int64_t> product_order;
    bool unmapped_seen = false;
    bool give_up = false;
    for (const auto& [n, bond] : product_row) {
      const auto n_r = mapping.product_to_reactant.find(n);
      if (n_r == mapping.product_to_reactant.end()) {
        // One unmapped neighbour can be placed by elimination, two cannot, so the atom keeps its
        // current tag.
        if (unmapped_seen) {
          give_up = true;
          break;
        }
        unmapped_seen = true;
        product_order.push_back(-1);
        continue;
      }
      if (n_r->second >= reactant.atom_count()) return fail(atom_out_of_range(n_r->second, reactant.atom_count()));
      const std::optional<std::uint64_t> rbond = reactant_bond_between(reactant, r, n_r->second);
      if (!rbond) return fail(invariant(stage, "expected reactant bond not found", r, p));
      product_order.push_back(static_cast<std::int64_t>(*rbond));
    }
    if (give_up) continue;
    const auto minus = std::find(product_order.begin(), product_order.end(), -1);
    // At equal degree the new neighbour takes the place of the reactant bond that is absent.
    // Reactant order 4, 5, 6, 7 and product order 5, -1, 6, 7 become 5, 4, 6, 7, which is one swap
    // away.
    if (rd == pd) {
      if (minus != product_order.end()) {
        std::size_t pos = 0;
        if (auto fill = first_value_not_in(reactant_order, pos, product_order))
          *minus = static_cast<std::int64_t>(*fill);
      }
    } else if (pd > rd) {
      // With one neighbour more than before, the extra one must be the unmapped one. Dropping it
      // leaves lists of equal length, as the swap count needs.
      if (minus == product_order.end()) return fail(invariant(stage, "extra unmapped atom", r, p));
      product_order.erase(minus);
    } else {
      // When the product atom has lost a neighbour, its tag stays as the earlier steps left it.
      continue;
    }
    if (std::find(product_order.begin(), product_order.end(), -1) != product_order.end()) {
      return fail(invariant(stage, "extra unmapped atom", r, p));
    }
    Atom& atom = product.atoms[p];
    // Starts again from the reactant's tag, discarding an inversion made earlier, because flag 1
    // is taken into account together with the swaps below.
    atom.properties.chiral_tag = tag;
    // The count works on a copy converted to unsigned, which is possible because no -1 is left at
    // this point.
    std::vector<std::uint64_t> probe(product_order.begin(), product_order.end());
    auto swaps = core::count_permutation_swaps(std::span<const std::uint64_t>(reactant_order), probe);
    if (!swaps) return fail(PE::StereoOrder{std::move(swaps).error()});
    QM_TRY(std::optional<std::int32_t> again, read_mol_inversion_flag(atom.properties, p));
    const bool invert_flag = again == std::optional<std::int32_t>(1);
    // An odd swap count and flag 1 each call for one inversion, and two cancel. One swap without
    // the flag inverts, one swap with flag 1 does not, and two swaps with flag 1 do.
    if ((*swaps % 2 == 1) != invert_flag) QM_TRY_VOID(invert_product_atom(atom));
  }
  return {};
}

// Compares bond orders as above, but in product bond rows and with no room for replaced
// neighbours. The atoms passed in must be chiral in the reactant; an unspecified tag is an error.
// An atom with no product copy is skipped.
Result<void, PE> correct_copied_atom_chirality(const model::Topology& reactant, std::span<const std::uint64_t> atoms,
                                               ProductUnderConstruction& product,
                                               const ReactantProductMapping& mapping) {
  constexpr std::string_view stage = "checkAndCorrectChiralityOfProduct";
  for (std::uint64_t c : atoms) {
    if (c >= reactant.atom_count()) return fail(invariant(stage, "reactant atom row missing", c));
    const ChiralTag tag = reactant.atom(AtomId(c)).properties.chiral_tag;
    if (tag == ChiralTag::Unspecified) return fail(invariant(stage, "missing atom chirality.", c));
    const auto row = reactant.neighbors(AtomId(c));
    const auto copies = mapping.reactant_to_product.find(c);
    if (copies == mapping.reactant_to_product.end()) continue;
    for (std::uint64_t p : copies->second) {
      if (p >= product.atoms.size()) return fail(invariant(stage, "product atom row missing", c, p));
      Atom& atom = product.atoms[p];
      // The tag must still be the plain copy of the reactant's. A second run over an atom that was
      // inverted here would therefore fail and not invert it back.
      if (atom.properties.chiral_tag != tag) return fail(invariant(stage, "invalid product chirality.", c, p));
      // A changed number of neighbours means the old arrangement no longer describes the atom, so
      // its chirality is cleared.
      if (product.neighbours[p].size() != row.size()) {
        atom.properties.chiral_tag = ChiralTag::Unspecified;
        continue;
      }
      // Swap parity decides between the two tetrahedral tags only; other tags stay as copied.
      if (tag != ChiralTag::TetrahedralCw && tag != ChiralTag::TetrahedralCcw) continue;
      // Collects the product bonds in the order the reactant lists its neighbours, which is the
      // order the copied tag refers to.
      std::vector<std::uint64_t> wanted;
      for (const model::AdjacencyEntry& entry : row) {
        const std::uint64_t o = index(entry.neighbor);
        const auto o_copies = mapping.reactant_to_product.find(o);
        if (o_copies == mapping.reactant_to_product.end()) {
          return fail(invariant(stage, "other atom from bond not mapped.", c, p));
        }
        if (o_copies->second.empty()) return fail(invariant(stage, "other atom product copy missing", c, p));
        const std::optional<std::uint64_t> bond = product_bond_between(product, p, o_copies->second.front());
        if (!bond) return fail(invariant(stage, "no matching bond found in product", c, p));
        wanted.push_back(*bond);
      }
      std::vector<std::uint64_t> own;
      for (const auto& [n, bond] : product.neighbours[p]) own.push_back(bond);
      // With wanted 8, 9, 10, 11 and own 8, 10, 9, 11 there is one swap, so a clockwise tag
      // becomes counterclockwise.
      auto swaps = core::count_permutation_swaps(std::span<const std::uint64_t>(wanted), own);
      if (!swaps) return fail(PE::StereoOrder{std::move(swaps).error()});
      if (*swaps % 2 == 1) {
        atom.properties.chiral_tag =
            tag == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
      }
    }
  }
  return {};
}

}  // namespace quillmere::reaction::detail
