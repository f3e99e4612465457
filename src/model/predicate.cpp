// Query predicates: variant names, the out-of-line special members and the tree instantiations.
#include "quillmere/model/predicate.hpp"

#include "quillmere/errors/result.hpp"

namespace quillmere::model {
namespace {

// Gives names to the alternatives of the atom, bond and range-function variants, and defines how
// leaf predicates and the And/Or/Xor/Not trees over them are copied, moved, ended and compared.
// Names are found by variant index, so the tables and the variants must list their alternatives in
// the same order. The leaf classes and the tree template follow one pattern: each operation is
// handed to the variant held inside, and the `*_other` helpers split lifetime handling into
// ending, constructing and assigning. The trees are instantiated here for the two leaf types.
constexpr std::array<std::string_view, 60> k_atom_predicate_names = {
    "Any",
    "AtomicNumber",
    "AtomType",
    "AtomicNumberIn",
    "AtomicNumberNotIn",
    "FormalCharge",
    "NegativeFormalCharge",
    "NumRadicalElectrons",
    "HasChiralTag",
    "MissingChiralTag",
    "Isotope",
    "HydrogenCount",
    "HasImplicitHydrogen",
    "ImplicitHydrogenCount",
    "ImplicitHydrogenCountLessEqual",
    "ImplicitValence",
    "ExplicitValence",
    "ExplicitDegree",
    "ExplicitDegreeLessEqual",
    "NonHydrogenDegree",
    "NonHydrogenDegreeLessEqual",
    "NonHydrogenDegreeGreaterEqual",
    "HeavyAtomDegree",
    "NumHeteroatomNeighbors",
    "HasHeteroatomNeighbors",
    "NumAliphaticHeteroatomNeighbors",
    "HasAliphaticHeteroatomNeighbors",
    "RingBondCount",
    "RingBondCountLessEqual",
    "HasRingBond",
    "IsBridgehead",
    "IsAromatic",
    "IsUnsaturated",
    "RecursiveSmarts",
    "HasProperty",
    "PropertyValue",
    "RGroupLabel",
    "MolFileAlias",
    "HybridizationMatch",
    "TotalDegree",
    "TotalDegreeLessEqual",
    "TotalDegreeGreaterEqual",
    "TotalValence",
    "TotalValenceLessEqual",
    "TotalValenceGreaterEqual",
    "InRing",
    "NumAtomRings",
    "InRingOfSize",
    "InRingOfSizeLessEqual",
    "InRingOfSizeGreaterEqual",
    "SmallestRingSize",
    "SmallestRingSizeLessEqual",
    "SmallestRingSizeGreaterEqual",
    "Mass",
    "ChiralTagMatch",
    "ChiralPermutationMatch",
    "DegreeLessEqual",
    "DegreeGreaterEqual",
    "Range",
    "UnsupportedFeature",
};

// An index has meaning only with its own table: "IsAromatic" is 3 here and 31 among the atom
// names.
constexpr std::array<std::string_view, 18> k_bond_predicate_names = {
    "Any",
    "Order",
    "OrderIn",
    "IsAromatic",
    "IsInRing",
    "Direction",
    "Stereo",
    "HasStereo",
    "IsConjugated",
    "NumRingBonds",
    "InRingOfSize",
    "MinRingSize",
    "NumRingBondsGreaterEqual",
    "NumRingBondsLessEqual",
    "MolFileQueryCode",
    "HasProperty",
    "PropertyValue",
    "UnsupportedFeature",
};

// These names overlap the atom predicate names but not their positions: "ExplicitDegree" is 0 here
// and 17 there.
constexpr std::array<std::string_view, 13> k_atom_range_function_names = {
    "ExplicitDegree",
    "NonHydrogenDegree",
    "TotalDegree",
    "TotalValence",
    "NumAtomRings",
    "NumHeteroatomNeighbors",
    "NumAliphaticHeteroatomNeighbors",
    "MinRingSize",
    "RingBondCount",
    "ImplicitHydrogenCount",
    "FormalCharge",
    "NegativeFormalCharge",
    "AtomRingSize",
};

// These asserts compare counts, not order. A new alternative needs the array size raised and its
// name inserted at the same position as in the variant; a name put elsewhere still compiles and
// shifts the names between the two positions.
static_assert(k_atom_predicate_names.size() == std::variant_size_v<AtomPredicate::Value>);
static_assert(k_bond_predicate_names.size() == std::variant_size_v<BondPredicate::Value>);
static_assert(k_atom_range_function_names.size() == std::variant_size_v<AtomRangeFunction::Value>);

}  // namespace

// An index past the table gives an empty view. That includes `std::variant_npos`, the index of a
// valueless variant, since it is the largest `std::size_t`. The returned views point at string
// literals, so they stay valid for the whole run.
std::string_view atom_predicate_name(std::size_t index) noexcept {
  return index < k_atom_predicate_names.size() ? k_atom_predicate_names[index] : std::string_view{};
}
std::string_view bond_predicate_name(std::size_t index) noexcept {
  return index < k_bond_predicate_names.size() ? k_bond_predicate_names[index] : std::string_view{};
}
std::string_view atom_range_function_name(std::size_t index) noexcept {
  return index < k_atom_range_function_names.size() ? k_atom_range_function_names[index] : std::string_view{};
}

AtomPredicate::AtomPredicate(const AtomPredicate& other) : value_(other.value_) {}
AtomPredicate& AtomPredicate::operator=(const AtomPredicate& other) {
  value_ = other.value_;
  return *this;
}
// Ends the variant's lifetime without putting anything in its place. `value_` must not be read,
// assigned or destroyed again until `move_other` has constructed a new one.
void AtomPredicate::end_other() noexcept { std::destroy_at(&value_); }
// Constructs into storage that must hold no live value, because whatever was there is not
// destroyed. The source keeps a moved-from value that still has to be ended.
void AtomPredicate::move_other(AtomPredicate& other) noexcept { std::construct_at(&value_, std::move(other.value_)); }
// Unlike `move_other`, this needs a live `value_` on both sides, since variant assignment first
// looks at the alternative currently held.
void AtomPredicate::assign_other(AtomPredicate& other) noexcept { value_ = std::move(other.value_); }
std::string_view AtomPredicate::name() const noexcept { return atom_predicate_name(value_.index()); }
// Variant equality compares the alternative first and then its contents, so two predicates that
// accept the same atoms through different alternatives are unequal.
bool AtomPredicate::operator==(const AtomPredicate& other) const { return value_ == other.value_; }

BondPredicate::BondPredicate(const BondPredicate& other) : value_(other.value_) {}
BondPredicate& BondPredicate::operator=(const BondPredicate& other) {
  value_ = other.value_;
  return *this;
}
// The bond leaf has the same lifetime rules as the atom leaf: end, then construct, and assign only
// over a live value.
void BondPredicate::end_other() noexcept { std::destroy_at(&value_); }
void BondPredicate::move_other(BondPredicate& other) noexcept { std::construct_at(&value_, std::move(other.value_)); }
void BondPredicate::assign_other(BondPredicate& other) noexcept { value_ = std::move(other.value_); }
std::string_view BondPredicate::name() const noexcept { return bond_predicate_name(value_.index()); }
bool BondPredicate::operator==(const BondPredicate& other) const { return value_ == other.value_; }

// The leaf sits at index 0 and And, Or, Xor and Not at 1 to 4. Reordering the node variant means
// changing these indices and the `std::get<4>` below together.
template <class Leaf>
Predicate<Leaf>::Predicate(And node) : node_(std::in_place_index<1>, std::move(node)) {}
template <class Leaf>
Predicate<Leaf>::Predicate(Or node) : node_(std::in_place_index<2>, std::move(node)) {}
template <class Leaf>
Predicate<Leaf>::Predicate(Xor node) : node_(std::in_place_index<3>, std::move(node)) {}
template <class Leaf>
Predicate<Leaf>::Predicate(Not node) : node_(std::in_place_index<4>, std::move(node)) {
  // Checked through `node_` because the parameter has already been moved from by this point.
  QM_ASSERT(std::get<4>(node_).operand.has_value());  // a negation always has its operand
}
template <class Leaf>
Predicate<Leaf> Predicate<Leaf>::negate(Predicate operand) {
  // The operand goes into a box because a node cannot contain a whole tree of its own type by
  // value. Nothing is simplified: negating a negation gives two nested Not nodes.
  return Predicate(Not{Box<Predicate>(std::move(operand))});
}

template <class Leaf>
Predicate<Leaf>::Predicate(const Predicate& other) : node_(other.node_) {}
template <class Leaf>
Predicate<Leaf>& Predicate<Leaf>::operator=(const Predicate& other) {
  node_ = other.node_;
  return *this;
}

// The tree versions keep the leaf classes' contract, applied to `node_`: after this call the node
// is gone until `move_other` builds another.
template <class Leaf>
void Predicate<Leaf>::end_other() noexcept {
  std::destroy_at(&node_);
}
template <class Leaf>
void Predicate<Leaf>::move_other(Predicate& other) noexcept {
  std::construct_at(&node_, std::move(other.node_));
}
template <class Leaf>
void Predicate<Leaf>::assign_other(Predicate& other) noexcept {
  node_ = std::move(other.node_);
}

// Equality is structural, not logical: for a leaf x, Not(Not(x)) differs from x because the
// outermost alternatives differ.
template <class Leaf>
bool Predicate<Leaf>::operator==(const Predicate& other) const {
  return node_ == other.node_;
}

// The member templates are defined in this source file, so other units link against these two
// instantiations. A tree over another leaf type would need its own line here.
template class Predicate<AtomPredicate>;
template class Predicate<BondPredicate>;

}  // namespace quillmere::model

// The trees hold their node in a union and end it only in this unit; Clang then defines the node
// variant's destructor in no unit at all (an undefined reference at link time), so it is
// instantiated here once. g++ defines it where it is used and refuses to instantiate it.
#if defined(__clang__)
template std::variant<quillmere::model::AtomPredicate, quillmere::model::AtomPredicateTree::And,
                      quillmere::model::AtomPredicateTree::Or, quillmere::model::AtomPredicateTree::Xor,
                      quillmere::model::AtomPredicateTree::Not>::variant::~variant();
// The alternatives must be listed exactly in the node's order, since a different order names a
// different variant type and would leave the needed destructor undefined.
template std::variant<quillmere::model::BondPredicate, quillmere::model::BondPredicateTree::And,
                      quillmere::model::BondPredicateTree::Or, quillmere::model::BondPredicateTree::Xor,
                      quillmere::model::BondPredicateTree::Not>::variant::~variant();
#endif
