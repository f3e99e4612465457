// Substance groups: data fields, abbreviations, polymer units and mixtures annotating atoms and bonds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/types/ids.hpp"
#include "quillmere/types/property_text.hpp"

namespace quillmere::model {

using types::PropertyText;

/// The group type; `Generic` carries the type text that no other member names.
struct SubstanceGroupKind {
  enum class Tag : std::uint8_t {
    Data,
    Superatom,
    MultipleGroup,
    StructuralRepeatUnit,
    Monomer,
    Copolymer,
    Crosslink,
    Graft,
    Modification,
    Mer,
    AnyPolymer,
    MixtureComponent,
    Mixture,
    Formulation,
    Generic,
  };
  Tag tag = Tag::Data;
  PropertyText generic_value{};  // the text of `Generic`; empty for every other member

  SubstanceGroupKind(Tag t = Tag::Data) noexcept : tag(t) {}  // NOLINT: a plain member converts
  [[nodiscard]] static SubstanceGroupKind generic(PropertyText text) {
    SubstanceGroupKind k(Tag::Generic);
    k.generic_value = std::move(text);
    return k;
  }
  friend bool operator==(const SubstanceGroupKind&, const SubstanceGroupKind&) = default;
};
[[nodiscard]] std::string_view name(SubstanceGroupKind::Tag t) noexcept;
/// The three-letter type of a kind as the Mol and CX formats write it ("DAT", "SRU", ...); a
/// `Generic` kind gives its own text.
[[nodiscard]] std::string_view type_code(const SubstanceGroupKind& kind) noexcept;

enum class SGroupBondRole : std::uint8_t { Crossing = 0, Contained = 1 };
[[nodiscard]] constexpr std::string_view name(SGroupBondRole r) noexcept {
  return r == SGroupBondRole::Crossing ? "Crossing" : "Contained";
}

/// How repeating units connect; `Unknown` keeps a text the readers did not recognise.
struct SGroupConnection {
  enum class Tag : std::uint8_t { HeadToHead, HeadToTail, Either, Unknown };
  Tag tag = Tag::HeadToHead;
  PropertyText unknown_value{};

  SGroupConnection(Tag t = Tag::HeadToHead) noexcept : tag(t) {}  // NOLINT: a plain member converts
  [[nodiscard]] static SGroupConnection unknown(PropertyText text) {
    SGroupConnection c(Tag::Unknown);
    c.unknown_value = std::move(text);
    return c;
  }
  friend bool operator==(const SGroupConnection&, const SGroupConnection&) = default;
};
[[nodiscard]] std::string_view name(SGroupConnection::Tag t) noexcept;

/// Bracket drawing style. `None` is a style of its own, unlike an absent style.
struct SGroupBracketStyle {
  enum class Tag : std::uint8_t { Bracket, Parenthesis, None, Unknown };
  Tag tag = Tag::Bracket;
  PropertyText unknown_value{};

  SGroupBracketStyle(Tag t = Tag::Bracket) noexcept : tag(t) {}  // NOLINT: a plain member converts
  [[nodiscard]] static SGroupBracketStyle unknown(PropertyText text) {
    SGroupBracketStyle s(Tag::Unknown);
    s.unknown_value = std::move(text);
    return s;
  }
  friend bool operator==(const SGroupBracketStyle&, const SGroupBracketStyle&) = default;
};
[[nodiscard]] std::string_view name(SGroupBracketStyle::Tag t) noexcept;

using SGroupPoint = std::array<double, 3>;

struct SGroupBracket {
  std::array<SGroupPoint, 3> points{};
  friend bool operator==(const SGroupBracket&, const SGroupBracket&) = default;
};

struct SGroupDisplay {
  std::vector<SGroupBracket> brackets{};
  std::optional<std::array<double, 2>> field_position{};
  std::optional<PropertyText> display_tag{};
  friend bool operator==(const SGroupDisplay&, const SGroupDisplay&) = default;
};

/// A crossing-bond vector.
struct SGroupCState {
  BondId bond{};
  SGroupPoint vector{};
  friend bool operator==(const SGroupCState&, const SGroupCState&) = default;
};

struct SGroupAttachPoint {
  AtomId atom{};
  std::optional<AtomId> leaving_atom{};
  std::optional<PropertyText> label{};
  std::optional<std::uint32_t> order{};
  friend bool operator==(const SGroupAttachPoint&, const SGroupAttachPoint&) = default;
};

/// The data-field description and its values, as the Mol file keywords give them.
struct SGroupData {
  std::optional<PropertyText> field_name{};
  std::optional<PropertyText> field_type{};
  std::optional<PropertyText> field_info{};
  std::optional<PropertyText> field_display{};
  std::optional<PropertyText> units{};
  std::optional<PropertyText> query_type{};
  std::optional<PropertyText> query_op{};
  std::vector<PropertyText> values{};
  friend bool operator==(const SGroupData&, const SGroupData&) = default;
};

/// One substance group. Readers build it field by field with the `with_` setters; equality is field
/// by field, floats by value (a NaN never equals anything).
struct SubstanceGroup {
  SubstanceGroupId id{};  // equals the group's position in its list
  std::optional<std::uint32_t> rdkit_sequence_id{};
  std::optional<std::uint32_t> external_id{};
  SubstanceGroupKind kind{};
  std::vector<AtomId> atoms{};
  std::vector<BondId> bonds{};
  /// Roles of some bonds; after `with_indexed_list` every key is in `bonds`. Not range-checked.
  std::map<BondId, SGroupBondRole> bond_roles{};
  std::vector<BondId> head_crossing_bonds{};
  std::vector<BondId> crossing_bond_correspondence{};
  std::vector<AtomId> parent_atoms{};
  std::optional<SubstanceGroupId> parent{};
  std::optional<PropertyText> label{};
  std::optional<SGroupConnection> connection{};
  std::optional<PropertyText> subtype{};
  std::optional<SGroupBracketStyle> bracket_style{};
  std::optional<PropertyText> expansion_state{};
  std::optional<PropertyText> group_class{};  // the group's "class" (a keyword here)
  std::optional<std::uint32_t> component_number{};
  std::optional<SGroupDisplay> display{};
  std::optional<SGroupData> data{};
  std::vector<SGroupAttachPoint> attach_points{};
  std::vector<SGroupCState> cstates{};
  /// Free properties; "index" and "PARENT" are read by immediate bond removal.
  PropertyStore props{};
  std::vector<PropertyText> data_fields{};

  // By-value setters: each replaces one field and hands the group back.
  [[nodiscard]] SubstanceGroup with_buffer_field_1(std::vector<AtomId> v) && {
    atoms = std::move(v);
    return std::move(*this);
  }
  /// Sets `bonds` and drops every role whose bond is not in the new list.
  [[nodiscard]] SubstanceGroup with_indexed_list(std::vector<BondId> v) &&;
  [[nodiscard]] SubstanceGroup with_buffer_field_2(std::vector<BondId> v) && {
    head_crossing_bonds = std::move(v);
    return std::move(*this);
  }
  [[nodiscard]] SubstanceGroup with_buffer_field_3(std::vector<BondId> v) && {
    crossing_bond_correspondence = std::move(v);
    return std::move(*this);
  }
  [[nodiscard]] SubstanceGroup with_parent_atoms(std::vector<AtomId> v) && {
    parent_atoms = std::move(v);
    return std::move(*this);
  }
  [[nodiscard]] SubstanceGroup with_attach_points(std::vector<SGroupAttachPoint> v) && {
    attach_points = std::move(v);
    return std::move(*this);
  }
  [[nodiscard]] SubstanceGroup with_buffer_field_4(std::vector<SGroupCState> v) && {
    cstates = std::move(v);
    return std::move(*this);
  }
  [[nodiscard]] SubstanceGroup with_display(std::optional<SGroupDisplay> v) && {
    display = std::move(v);
    return std::move(*this);
  }
  [[nodiscard]] SubstanceGroup with_connection(std::optional<SGroupConnection> v) && {
    connection = std::move(v);
    return std::move(*this);
  }
  [[nodiscard]] SubstanceGroup with_bracket_style(std::optional<SGroupBracketStyle> v) && {
    bracket_style = std::move(v);
    return std::move(*this);
  }
  void set_connection(std::optional<SGroupConnection> v) { connection = std::move(v); }
  void set_bracket_style(std::optional<SGroupBracketStyle> v) { bracket_style = std::move(v); }

  /// Whether every atom and bond the group lists (members, crossing bonds, parent atoms, attachment
  /// points, crossing-bond vectors) has a mapped entry in the old-to-new tables. Roles and the parent
  /// group are not looked at.
  [[nodiscard]] bool all_references_mapped(RowTableView atom_old_to_new, RowTableView bond_old_to_new) const;

  friend bool operator==(const SubstanceGroup&, const SubstanceGroup&) = default;
};

/// The values of a data group wherever its producer keeps them: the "DATAFIELDS" property that the
/// Mol readers fill, else the values of the group's data record, else `data_fields`. A "DATAFIELDS"
/// value that is no list of texts is refused with its kind.
[[nodiscard]] Result<std::span<const PropertyText>, errors::PropertyValueError> data_group_values(
    const SubstanceGroup& group);

/// Lists of groups are equal when they have equal groups in the same order.
[[nodiscard]] inline bool substance_groups_eq(std::span<const SubstanceGroup> a, std::span<const SubstanceGroup> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

/// The group renumbered through the old-to-new tables of atoms, bonds and groups, with `new_id` as its
/// id; nothing when any listed reference, any role's bond or the parent does not map. Only `Contained`
/// roles are carried over.
[[nodiscard]] std::optional<SubstanceGroup> remap_index_lists(const SubstanceGroup& group, SubstanceGroupId new_id,
                                                              RowTableView atom_old_to_new,
                                                              RowTableView bond_old_to_new,
                                                              RowTableView group_old_to_new);

}  // namespace quillmere::model
