// The product under construction and the steps that build it, shared by the files that make a
// product set: its rows (product_rows.cpp), the skeleton from the product template and the mapping
// of the matched reactant atoms (product_skeleton.cpp), the chirality of carried atoms
// (product_chirality.cpp), double-bond stereo and stereo groups (product_bond_stereo.cpp), the
// coordinates (product_coordinates.cpp), and the walk through each reactant and the finished
// product (products.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/reaction/run.hpp"

namespace quillmere::reaction::detail {

using model::Atom;
using model::Bond;
using model::PropertyValue;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using PE = ReactionTemplateError;
using Origins = std::vector<std::optional<ProductOrigin>>;

inline constexpr std::string_view k_map_key = "molAtomMapNumber";
inline constexpr std::string_view k_inversion_key = "molInversionFlag";
// Atom property with the template map number of a product atom; copy_template_stereo_groups
// searches by it to find the atoms a template group names.
inline constexpr std::string_view k_old_map_key = "old_mapno";
inline constexpr std::string_view k_null_bond_key = "NullBond";
// Mark on a product double bond whose stereo is to be left unspecified. Its presence alone counts;
// update_stereo_bonds does not read the value.
inline constexpr std::string_view k_unknown_stereo_key = "_UnknownStereoRxnBond";
inline constexpr std::string_view k_bond_query_key = "_MolFileBondQuery";
inline constexpr std::string_view k_atom_query_key = "_MolFileAtomQuery";
// First value that no longer fits an unsigned 32-bit row index, 4294967296, so the range checks
// compare with >=.
inline constexpr std::uint64_t k_u32_limit = std::uint64_t{1} << 32;

// Atoms and bonds refer to each other by row, so removing or reordering rows would invalidate
// neighbours, the stereo groups and the separate mapping. Code that changes the bonds has to keep
// neighbours in step, since the stereo passes look up bonds through it.
struct ProductUnderConstruction {
  std::vector<Atom> atoms;
  std::vector<Bond> bonds;
  // Indexed by atom row. The order within a row carries meaning: the chirality corrections compare
  // it with the reactant's bond order to decide whether a tag must be inverted, so sorting a row
  // afterwards would change the stereochemistry.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> neighbours;  // (atom, bond)
  Origins atom_origins;
  Origins bond_origins;
  std::map<std::int32_t, std::vector<std::uint64_t>> map_number_atoms;
  // Both group-copying steps replace this list with their new groups followed by what they keep of
  // the old ones, then merged.
  std::vector<model::StereoGroup> stereo_groups;
  model::PropertyStore properties;
};

// Links one reactant with the product in both directions. The relation is one to many: a reactant
// atom may appear in the product several times, while a product atom has at most one reactant
// atom.
struct ReactantProductMapping {
  std::vector<std::uint8_t> mapped_atoms;
  std::vector<std::uint8_t> skipped_atoms;
  // Holds no entry for a reactant atom that was not carried over, so lookups use find and treat a
  // miss as an ordinary case. With reactant atom 3 copied to product atoms 1 and 8, the entry is 3
  // to {1, 8}.
  std::map<std::uint64_t, std::vector<std::uint64_t>> reactant_to_product;
  // A product atom without an entry did not come from this reactant. The stereo code relies on
  // that to recognize new neighbours and newly formed bonds.
  std::map<std::uint64_t, std::uint64_t> product_to_reactant;
  std::vector<std::pair<std::int32_t, std::int32_t>> mapped_bond_pairs;  // sorted, unique
};

struct ConformerAccumulator {
  std::vector<model::Point3D> points;
  bool is_3d = false;
};

// ---- rows, properties and the failures of the build (product_rows.cpp) -----------------------------

[[nodiscard]] PE invariant(std::string_view stage, std::string_view detail,
                           std::optional<std::uint64_t> reactant_atom = {},
                           std::optional<std::uint64_t> product_atom = {}, std::optional<BondId> bond = {});
// For a row at or beyond count; callers return it before they index the atoms, so a bad mapping
// becomes an error and not a read past the end.
[[nodiscard]] PE atom_out_of_range(std::uint64_t atom, std::uint64_t count);

[[nodiscard]] Result<void, PE> put_atom_property(Atom& atom, std::string_view key, PropertyValue value);
[[nodiscard]] Result<void, PE> drop_atom_property(Atom& atom, std::string_view key);
[[nodiscard]] Result<void, PE> put_bond_property(Bond& bond, std::string_view key, PropertyValue value);
// Returns a Result that has to be passed on; update_stereo_bonds uses it to clear the
// unknown-stereo mark.
[[nodiscard]] Result<void, PE> drop_bond_property(Bond& bond, std::string_view key);
// Merge mode: each key of `from`, in its order, inserted or overwritten.
[[nodiscard]] Result<void, PE> merge_bond_properties(Bond& into, const model::PropertyStore& from);
// Has two levels of outcome: a failed Result is an error to pass on, while an empty optional means
// there is no value, which callers may accept.
[[nodiscard]] Result<std::optional<std::int32_t>, PE> read_i32_property(const model::AtomProperties& props,
                                                                        std::uint64_t atom, std::string_view key);
// Unsigned counterpart of the reader above, used for CIP ranks, where an empty result means the
// atom cannot be ranked.
[[nodiscard]] Result<std::optional<std::uint32_t>, PE> read_u32_property(const model::AtomProperties& props,
                                                                         std::uint64_t atom, std::string_view key);
// Whether an empty flag is acceptable is up to the caller: apply_mol_inversion_flag reports a
// missing property, while the matched-atom correction and the group copy go on as if no special
// handling was asked for.
[[nodiscard]] Result<std::optional<std::int32_t>, PE> read_mol_inversion_flag(const model::AtomProperties& props,
                                                                              std::uint64_t atom);
// The template index and role do not select the atom, which is passed in directly. A caller has to
// handle both an empty result and 0, as copy_template_stereo_groups does by skipping either.
[[nodiscard]] Result<std::optional<std::int32_t>, PE> template_map_number(const model::QueryAtom& atom,
                                                                          std::uint64_t template_index,
                                                                          ReactionRole role);

[[nodiscard]] bool is_directed(const Bond& bond);
// Gives the bond row, or nullopt when the atoms are not joined. It has no way to report a bad atom
// row, so callers compare the rows with the atom count first or use the checked form below.
[[nodiscard]] std::optional<std::uint64_t> product_bond_between(const ProductUnderConstruction& product,
                                                                std::uint64_t a, std::uint64_t b);
// `find_bond_between` with its range checks.
[[nodiscard]] Result<std::optional<std::uint64_t>, PE> checked_product_bond_between(
    const ProductUnderConstruction& product, std::uint64_t a, std::uint64_t b);
// Takes reactant atom rows, not product rows, so product atoms must first go through
// product_to_reactant. The result is a bond row of the reactant.
[[nodiscard]] std::optional<std::uint64_t> reactant_bond_between(const model::Topology& reactant, std::uint64_t a,
                                                                 std::uint64_t b);
// Appends a bond row and its neighbour entries; an aromatic order marks both atoms aromatic.
[[nodiscard]] Result<std::uint64_t, PE> append_product_bond_row(ProductUnderConstruction& product, std::uint64_t a,
                                                                std::uint64_t b, BondOrder order);
[[nodiscard]] Result<std::uint64_t, PE> add_product_bond(ProductUnderConstruction& product, const Bond& source,
                                                         std::uint64_t a, std::uint64_t b, std::uint64_t slot);
[[nodiscard]] Result<void, PE> add_missing_product_bonds(const Bond& source, ProductUnderConstruction& product,
                                                         ReactantProductMapping& mapping, std::uint64_t slot);

// ---- the skeleton and the mapping (product_skeleton.cpp) ----------------------------------------------

[[nodiscard]] Result<ProductUnderConstruction, PE> convert_template_to_product(const model::QueryGraph& tmpl,
                                                                               std::uint64_t template_index);
[[nodiscard]] bool has_mapped_pair(const ReactantProductMapping& mapping, std::int32_t a, std::int32_t b);
[[nodiscard]] Result<ReactantProductMapping, PE> map_reactant_to_product(const ReactantMatch& match,
                                                                         const model::QueryGraph& tmpl,
                                                                         std::uint64_t template_index,
                                                                         const ProductUnderConstruction& product,
                                                                         std::uint64_t reactant_atoms);
[[nodiscard]] Result<void, PE> set_reactant_bond_properties(ProductUnderConstruction& product,
                                                            const model::Topology& reactant,
                                                            const ReactantProductMapping& mapping, std::uint64_t slot);

// ---- chirality of carried atoms (product_chirality.cpp) -----------------------------------------------

[[nodiscard]] Result<void, PE> apply_mol_inversion_flag(ChiralTag tag, Atom& p, std::uint64_t p_index);
// For atoms matched by the template, whose neighbours may have been replaced: one substituent may
// differ or be added. It starts again from the reactant's tag, so it also applies the inversion
// flag itself.
[[nodiscard]] Result<void, PE> correct_matched_atom_chirality(const model::Topology& reactant, std::uint64_t r,
                                                              ProductUnderConstruction& product,
                                                              const ReactantProductMapping& mapping);
// For atoms carried over from the reactant outside the template match. It is stricter than the
// matched form: the product atom must already have the reactant's tag, and each neighbour must be
// mapped.
[[nodiscard]] Result<void, PE> correct_copied_atom_chirality(const model::Topology& reactant,
                                                             std::span<const std::uint64_t> atoms,
                                                             ProductUnderConstruction& product,
                                                             const ReactantProductMapping& mapping);

// ---- double-bond stereo and stereo groups (product_bond_stereo.cpp) -----------------------------------

[[nodiscard]] Result<void, PE> update_stereo_bonds(ProductUnderConstruction& product, const core::MoleculeRef& input,
                                                   const ReactantProductMapping& mapping);
// Reads the chiral tags of the product atoms to decide membership, so it belongs after the
// chirality steps.
[[nodiscard]] Result<void, PE> copy_enhanced_stereo_groups(ProductUnderConstruction& product,
                                                           const model::Topology& reactant,
                                                           const ReactantProductMapping& mapping);
// Takes atoms away only from groups present when it is called. Reactant groups added afterwards
// would not give way to the template, so copy_enhanced_stereo_groups has to come first.
[[nodiscard]] Result<void, PE> copy_template_stereo_groups(const model::QueryGraph& tmpl, std::uint64_t template_index,
                                                           ProductUnderConstruction& product);

// ---- coordinates (product_coordinates.cpp) ------------------------------------------------------------

[[nodiscard]] Result<void, PE> generate_product_conformers(ConformerAccumulator& acc, const model::Topology& reactant,
                                                           const model::CoordinateBlock* coordinates,
                                                           const ReactantProductMapping& mapping,
                                                           const ReactionCoordinateSelection& selection);

}  // namespace quillmere::reaction::detail
