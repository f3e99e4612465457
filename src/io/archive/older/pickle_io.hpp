// Fixed little-endian primitives of the older archive payloads: the read cursor with its count and
// text limits, and the writer with its deferred-error slot, shared by every older form.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/sdf_data.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::io::archive::older {

using errors::PickleError;
template <class T>
using PResult = Result<T, PickleError>;

inline constexpr std::uint32_t k_count_limit = 1'000'000;
inline constexpr std::uint64_t k_text_limit = 10'000'000;

inline PickleError invalid_archive_error(std::string message) {
  return PickleError::InvalidArchive{std::move(message)};
}
inline PickleError invalid_molecule_error(std::string message) {
  return PickleError::InvalidMolecule{std::move(message)};
}
inline PickleError bounded_count_error(std::uint64_t c) {
  return invalid_archive_error("invalid bounded count: " + std::to_string(c));
}
inline PickleError bad_utf8_error() { return invalid_molecule_error("invalid UTF-8 in pickle string"); }

/// The read position over one payload; every reader consumes from the front and leaves the
/// position past what it read.
class PickleCursor {
 public:
  explicit PickleCursor(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - pos_; }
  [[nodiscard]] std::size_t position() const noexcept { return pos_; }

  PResult<std::uint8_t> u8() {
    if (left() < 1) return fail(PickleError::UnexpectedEof{});
    return bytes_[pos_++];
  }
  PResult<std::int8_t> i8() {
    QM_TRY(std::uint8_t b, u8());
    return static_cast<std::int8_t>(b);
  }
  PResult<bool> boolean() {
    QM_TRY(std::uint8_t b, u8());
    if (b > 1) return fail(PickleError::InvalidEnumValue{b, "bool"});
    return b == 1;
  }
  /// A code below `members`, else `InvalidEnumValue` naming `type_name`.
  PResult<std::uint8_t> code(std::uint8_t members, std::string_view type_name) {
    QM_TRY(std::uint8_t b, u8());
    if (b >= members) return fail(PickleError::InvalidEnumValue{b, type_name});
    return b;
  }
  PResult<std::uint16_t> u16() { return fixed<std::uint16_t>(); }
  PResult<std::uint32_t> u32() { return fixed<std::uint32_t>(); }
  PResult<std::uint64_t> u64() { return fixed<std::uint64_t>(); }
  PResult<std::int32_t> i32() {
    QM_TRY(std::uint32_t v, u32());
    return static_cast<std::int32_t>(v);
  }
  PResult<double> f64() {
    QM_TRY(std::uint64_t v, u64());
    return std::bit_cast<double>(v);
  }
  /// A u32 count of at most 1,000,000 whose elements, each at least `element_size` bytes, fit in
  /// what is left; only then may the caller reserve room for them.
  PResult<std::uint32_t> count(std::size_t element_size) {
    QM_TRY(std::uint32_t c, u32());
    if (c > k_count_limit || left() / element_size < c) return fail(bounded_count_error(c));
    return c;
  }
  PResult<std::span<const std::uint8_t>> take(std::size_t n) {
    if (left() < n) return fail(PickleError::UnexpectedEof{});
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  /// A length-prefixed text copied as it is (no UTF-8 test).
  PResult<std::string> text() {
    QM_TRY(std::uint32_t n, u32());
    if (n > k_text_limit) return fail(PickleError::StringTooLong{n});
    QM_TRY(auto bytes, take(n));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  /// A length-prefixed text that must be UTF-8.
  PResult<std::string> checked_text() {
    QM_TRY(std::string t, text());
    if (platform::check_utf8(t)) return fail(bad_utf8_error());
    return t;
  }
  PResult<std::optional<std::string>> optional_checked_text() {
    QM_TRY(bool present, boolean());
    if (!present) return std::optional<std::string>{};
    QM_TRY(std::string t, checked_text());
    return std::optional<std::string>(std::move(t));
  }
  template <class T, class F>
  PResult<std::optional<T>> optional(F read) {
    QM_TRY(bool present, boolean());
    if (!present) return std::optional<T>{};
    QM_TRY(T v, read());
    return std::optional<T>(std::move(v));
  }

 private:
  template <class T>
  PResult<T> fixed() {
    if (left() < sizeof(T)) return fail(PickleError::UnexpectedEof{});
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(bytes_[pos_ + i]) << (8 * i)));
    pos_ += sizeof(T);
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

/// A growing byte buffer with one deferred-error slot: the first recorded fault survives and the
/// bytes are thrown away at the end; later faults are dropped.
class PickleWriter {
 public:
  void record(PickleError e) {
    if (!fault_) fault_ = std::move(e);
  }
  [[nodiscard]] bool faulted() const noexcept { return fault_.has_value(); }

  void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void boolean(bool b) { byte(b ? 1 : 0); }
  void u16(std::uint16_t v) { fixed(v); }
  void u32(std::uint32_t v) { fixed(v); }
  void u64(std::uint64_t v) { fixed(v); }
  void i32(std::int32_t v) { fixed(static_cast<std::uint32_t>(v)); }
  void f64(double v) { fixed(std::bit_cast<std::uint64_t>(v)); }
  void raw(std::string_view bytes) { out_.append(bytes); }

  /// A count or index as u32; a value that does not fit is recorded and nothing is written.
  void legacy_u32(std::uint64_t v) {
    if (v > 0xFFFF'FFFFull) {
      record(invalid_archive_error("count or index does not fit legacy u32: " + std::to_string(v)));
      return;
    }
    u32(static_cast<std::uint32_t>(v));
  }
  /// A native count: above 1,000,000 is recorded, and the count is still written.
  void native_count(std::uint64_t n) {
    if (n > k_count_limit) record(invalid_archive_error("native count exceeds 1000000"));
    legacy_u32(n);
  }
  /// A length-prefixed text; one above the text limit is recorded and not written.
  void text(std::string_view t) {
    if (t.size() > k_text_limit) {
      record(PickleError::StringTooLong{t.size()});
      return;
    }
    legacy_u32(t.size());
    raw(t);
  }
  /// A text that must be UTF-8 (tested before the length).
  void checked_text(std::string_view t) {
    if (platform::check_utf8(t)) {
      record(bad_utf8_error());
      return;
    }
    text(t);
  }

  [[nodiscard]] PResult<std::string> finish() && {
    if (fault_) return fail(*std::move(fault_));
    return std::move(out_);
  }

 private:
  template <class T>
  void fixed(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::string out_;
  std::optional<PickleError> fault_;
};

// Steps that more than one older payload takes.

/// A bounded count of values (`count(element_size)`), each read by `read`.
template <class T, class F>
PResult<std::vector<T>> read_list(PickleCursor& c, std::size_t element_size, F read) {
  QM_TRY(std::uint32_t n, c.count(element_size));
  std::vector<T> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    QM_TRY(T v, read());
    out.push_back(std::move(v));
  }
  return out;
}

/// An id or index stored `Stored` wide (u32 or u64).
template <class Stored>
PResult<std::uint64_t> read_stored(PickleCursor& c) {
  static_assert(std::same_as<Stored, std::uint32_t> || std::same_as<Stored, std::uint64_t>);
  if constexpr (sizeof(Stored) == 4) {
    QM_TRY(std::uint32_t v, c.u32());
    return v;
  } else {
    return c.u64();
  }
}

/// A bounded count of ids stored `Stored` wide.
template <class Id, class Stored>
PResult<std::vector<Id>> read_ids(PickleCursor& c, std::size_t element_size) {
  return read_list<Id>(c, element_size, [&]() -> PResult<Id> {
    QM_TRY(std::uint64_t v, read_stored<Stored>(c));
    return Id{v};
  });
}

/// A bounded count of UTF-8 texts.
inline PResult<std::vector<types::PropertyText>> read_texts(PickleCursor& c, std::size_t element_size) {
  return read_list<types::PropertyText>(c, element_size, [&]() -> PResult<types::PropertyText> {
    QM_TRY(std::string t, c.checked_text());
    return types::PropertyText(std::move(t));
  });
}

inline PResult<std::optional<types::PropertyText>> read_optional_property_text(PickleCursor& c) {
  QM_TRY(auto t, c.optional_checked_text());
  if (!t) return std::optional<types::PropertyText>{};
  return std::optional<types::PropertyText>(types::PropertyText(std::move(*t)));
}

inline PResult<std::optional<std::uint32_t>> read_optional_u32(PickleCursor& c) {
  return c.optional<std::uint32_t>([&] { return c.u32(); });
}

inline PResult<std::optional<std::int32_t>> read_optional_i32(PickleCursor& c) {
  return c.optional<std::int32_t>([&] { return c.i32(); });
}

/// A tagged property value of the first `kinds` kinds: text, i32, u32, i32 list, f64, bool and,
/// where `kinds` is 7, a text list.
[[nodiscard]] PResult<model::PropertyValue> read_property_value(PickleCursor& c, std::uint8_t kinds);

/// A u32 count of unique text keys with their texts, the count bounded as a text length is.
[[nodiscard]] PResult<std::map<std::string, std::string>> read_unique_text_map(PickleCursor& c);

/// A unique text map read into a conformer's (empty) properties.
[[nodiscard]] PResult<void> read_conformer_props(PickleCursor& c, model::TextMap& props);

/// The atom's stereo, hydrogen and hybridization fields, from the chiral tag to the explicit
/// hydrogen count, which every older atom layout stores alike.
[[nodiscard]] PResult<void> read_atom_stereo_fields(PickleCursor& c, model::AtomProperties& p);
void write_atom_stereo_fields(PickleWriter& w, const model::AtomProperties& p);

/// An atom's template attachment order: a bounded count of targets stored `Stored` wide, each with
/// its label.
template <class Stored>
PResult<model::TemplateAttachmentOrder> read_template_attachment_order(PickleCursor& c, std::size_t element_size) {
  QM_TRY(auto entries,
         read_list<model::TemplateAttachment>(c, element_size, [&]() -> PResult<model::TemplateAttachment> {
           QM_TRY(std::uint64_t target, read_stored<Stored>(c));
           QM_TRY(std::string label, c.checked_text());
           return model::TemplateAttachment{AtomId{target}, std::move(label)};
         }));
  auto order = model::TemplateAttachmentOrder::create(std::move(entries));
  if (!order) return fail(invalid_molecule_error(order.error().message()));
  return *std::move(order);
}

/// A substance group's kind: a code, and the text of a generic kind.
[[nodiscard]] PResult<model::SubstanceGroupKind> read_sgroup_kind(PickleCursor& c);

/// A presence flag, then a substance group's data fields: seven optional texts and a bounded count
/// of value texts.
[[nodiscard]] PResult<std::optional<model::SGroupData>> read_sgroup_data(PickleCursor& c,
                                                                         std::size_t value_element_size);

/// What follows a display's brackets: the optional field position and the optional display tag.
[[nodiscard]] PResult<void> read_display_tail(PickleCursor& c, model::SGroupDisplay& d);

/// A bounded count of attachment points whose atoms are stored `Stored` wide.
template <class Stored>
PResult<std::vector<model::SGroupAttachPoint>> read_attach_points(PickleCursor& c, std::size_t element_size) {
  return read_list<model::SGroupAttachPoint>(c, element_size, [&]() -> PResult<model::SGroupAttachPoint> {
    model::SGroupAttachPoint a;
    QM_TRY(std::uint64_t atom, read_stored<Stored>(c));
    a.atom = AtomId{atom};
    QM_TRY(auto leaving, c.optional<std::uint64_t>([&] { return read_stored<Stored>(c); }));
    if (leaving) a.leaving_atom = AtomId{*leaving};
    QM_TRY(a.label, read_optional_property_text(c));
    QM_TRY(a.order, read_optional_u32(c));
    return a;
  });
}

/// A bounded count of SD data fields, each a name and a value text.
[[nodiscard]] PResult<std::vector<model::SdfDataField>> read_sdf_data_fields(PickleCursor& c, std::size_t element_size);

/// A bounded count of SD property lists, each a target, a name and its rows; `read_value` reads
/// one row (an optional value).
template <class F>
PResult<std::vector<model::SdfPropertyList>> read_sdf_property_lists(PickleCursor& c, std::size_t element_size,
                                                                     F read_value) {
  return read_list<model::SdfPropertyList>(c, element_size, [&]() -> PResult<model::SdfPropertyList> {
    model::SdfPropertyList l;
    QM_TRY(std::uint8_t target, c.code(2, "SdfPropertyListTarget"));
    l.target = static_cast<types::SdfPropertyListTarget>(target);
    QM_TRY(std::string name, c.checked_text());
    l.name = types::PropertyText(std::move(name));
    QM_TRY(l.values, read_list<std::optional<model::PropertyValue>>(c, 1, read_value));
    return l;
  });
}

/// `n` points of two or three f64 coordinates each.
template <class Point>
PResult<void> read_points(PickleCursor& c, std::uint32_t n, std::vector<Point>& out) {
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    Point p{};
    QM_TRY(p.x, c.f64());
    QM_TRY(p.y, c.f64());
    if constexpr (std::same_as<Point, model::Point3D>) {
      QM_TRY(p.z, c.f64());
    }
    out.push_back(p);
  }
  return {};
}
template <class Point>
void write_points(PickleWriter& w, const std::vector<Point>& points) {
  for (const Point& p : points) {
    w.f64(p.x);
    w.f64(p.y);
    if constexpr (std::same_as<Point, model::Point3D>) w.f64(p.z);
  }
}

template <class T>
void write_optional_u32(PickleWriter& w, const std::optional<T>& v) {
  w.boolean(v.has_value());
  if (v) w.u32(static_cast<std::uint32_t>(*v));
}

/// How a payload stores its counts, ids, texts and tagged codes. The legacy layout: u32 ids,
/// checked u32 counts, UTF-8 checked texts, and a tagged code whose 0 means absent and whose
/// `Unknown` member (4) is followed by its text. The native one: u64 ids, bounded counts, texts as
/// they are, and a presence flag before a code whose `Unknown` member (3) is followed by its text.
struct LegacyLayout {
  using Stored = std::uint32_t;
  /// Counts are bounded by what is left as if each element took a byte.
  static constexpr std::size_t bound(std::size_t /*native_element_size*/) noexcept { return 1; }
  static constexpr bool has_write_ids = false;
  static void count(PickleWriter& w, std::uint64_t n) { w.legacy_u32(n); }
  static void id(PickleWriter& w, std::uint64_t v) { w.legacy_u32(v); }
  static void text(PickleWriter& w, std::string_view t) { w.checked_text(t); }

  template <class T>
  static PResult<std::optional<T>> read_tagged(PickleCursor& c, std::string_view type_name) {
    QM_TRY(std::uint8_t code, c.code(5, type_name));
    if (code == 0) return std::optional<T>{};
    if (code == 4) {
      QM_TRY(std::string t, c.checked_text());
      return std::optional<T>(T::unknown(types::PropertyText(std::move(t))));
    }
    return std::optional<T>(T(static_cast<typename T::Tag>(code - 1)));
  }
  template <class T>
  static void write_tagged(PickleWriter& w, const std::optional<T>& v) {
    if (!v) return w.byte(0);
    w.byte(static_cast<std::uint8_t>(static_cast<std::uint8_t>(v->tag) + 1));
    if (v->tag == T::Tag::Unknown) text(w, v->unknown_value.view());
  }
};
struct NativeLayout {
  using Stored = std::uint64_t;
  /// Counts are bounded by the least size of their elements.
  static constexpr std::size_t bound(std::size_t element_size) noexcept { return element_size; }
  static constexpr bool has_write_ids = true;
  static void count(PickleWriter& w, std::uint64_t n) { w.native_count(n); }
  static void id(PickleWriter& w, std::uint64_t v) { w.u64(v); }
  static void text(PickleWriter& w, std::string_view t) { w.text(t); }

  template <class T>
  static PResult<std::optional<T>> read_tagged(PickleCursor& c, std::string_view type_name) {
    QM_TRY(bool present, c.boolean());
    if (!present) return std::optional<T>{};
    QM_TRY(std::uint8_t code, c.code(4, type_name));
    if (code == 3) {
      QM_TRY(std::string t, c.checked_text());
      return std::optional<T>(T::unknown(types::PropertyText(std::move(t))));
    }
    return std::optional<T>(T(static_cast<typename T::Tag>(code)));
  }
  template <class T>
  static void write_tagged(PickleWriter& w, const std::optional<T>& v) {
    w.boolean(v.has_value());
    if (!v) return;
    w.byte(static_cast<std::uint8_t>(v->tag));
    if (v->tag == T::Tag::Unknown) text(w, v->unknown_value.view());
  }
};

template <class Layout>
void write_optional_text(PickleWriter& w, const std::optional<types::PropertyText>& t) {
  w.boolean(t.has_value());
  if (t) Layout::text(w, t->view());
}

template <class Layout, class Id>
void write_ids(PickleWriter& w, const std::vector<Id>& ids) {
  Layout::count(w, ids.size());
  for (Id id : ids) Layout::id(w, static_cast<std::uint64_t>(id));
}

template <class Layout>
void write_texts(PickleWriter& w, const std::vector<types::PropertyText>& texts) {
  Layout::count(w, texts.size());
  for (const types::PropertyText& t : texts) Layout::text(w, t.view());
}

template <class Layout>
void write_sgroup_kind(PickleWriter& w, const model::SubstanceGroupKind& kind) {
  w.byte(static_cast<std::uint8_t>(kind.tag));
  if (kind.tag == model::SubstanceGroupKind::Tag::Generic) Layout::text(w, kind.generic_value.view());
}

/// A substance group's head: its id, the two optional sequence ids and its kind.
template <class Layout>
PResult<void> read_sgroup_head(PickleCursor& c, model::SubstanceGroup& g) {
  QM_TRY(std::uint64_t id, read_stored<typename Layout::Stored>(c));
  g.id = SubstanceGroupId{id};
  QM_TRY(g.rdkit_sequence_id, read_optional_u32(c));
  QM_TRY(g.external_id, read_optional_u32(c));
  QM_TRY(g.kind, read_sgroup_kind(c));
  return {};
}
template <class Layout>
void write_sgroup_head(PickleWriter& w, const model::SubstanceGroup& g) {
  Layout::id(w, index(g.id));
  write_optional_u32(w, g.rdkit_sequence_id);
  write_optional_u32(w, g.external_id);
  write_sgroup_kind<Layout>(w, g.kind);
}

/// The stereo groups: an optional id, the write id (native only), the kind and the atom and bond ids.
template <class Layout>
PResult<std::vector<model::StereoGroup>> read_stereo_groups(PickleCursor& c) {
  using Stored = typename Layout::Stored;
  return read_list<model::StereoGroup>(c, 1, [&]() -> PResult<model::StereoGroup> {
    model::StereoGroup g;
    QM_TRY(g.id, read_optional_u32(c));
    if constexpr (Layout::has_write_ids) {
      QM_TRY(g.write_id, c.u32());
    }
    QM_TRY(std::uint8_t kind, c.code(3, "StereoGroupKind"));
    g.kind = static_cast<model::StereoGroupKind>(kind);
    QM_TRY(g.atoms, (read_ids<AtomId, Stored>(c, Layout::bound(8))));
    QM_TRY(g.bonds, (read_ids<BondId, Stored>(c, Layout::bound(8))));
    return g;
  });
}
template <class Layout>
void write_stereo_groups(PickleWriter& w, std::span<const model::StereoGroup> groups) {
  Layout::count(w, groups.size());
  for (const model::StereoGroup& g : groups) {
    write_optional_u32(w, g.id);
    if constexpr (Layout::has_write_ids) w.u32(g.write_id);
    w.byte(static_cast<std::uint8_t>(g.kind));
    write_ids<Layout>(w, g.atoms);
    write_ids<Layout>(w, g.bonds);
  }
}

/// A bond's fields after its ends: order, stereo and direction codes, the aromatic and conjugated
/// flags, the optional pair of stereo atoms (stored `Layout::Stored` wide) and the unknown-stereo flag.
template <class Layout>
[[nodiscard]] PResult<void> read_bond_fields(PickleCursor& c, model::Bond& b);
template <class Layout>
void write_bond_fields(PickleWriter& w, const model::Bond& b);

/// What a substance group stores between its parent atoms and its display: the parent group,
/// label, connection, subtype, bracket style, expansion state, class and component number.
template <class Layout>
PResult<void> read_sgroup_labels(PickleCursor& c, model::SubstanceGroup& g) {
  QM_TRY(auto parent, c.optional<std::uint64_t>([&] { return read_stored<typename Layout::Stored>(c); }));
  if (parent) g.parent = SubstanceGroupId{*parent};
  QM_TRY(g.label, read_optional_property_text(c));
  QM_TRY(g.connection, Layout::template read_tagged<model::SGroupConnection>(c, "SGroupConnection"));
  QM_TRY(g.subtype, read_optional_property_text(c));
  QM_TRY(g.bracket_style, Layout::template read_tagged<model::SGroupBracketStyle>(c, "SGroupBracketStyle"));
  QM_TRY(g.expansion_state, read_optional_property_text(c));
  QM_TRY(g.group_class, read_optional_property_text(c));
  QM_TRY(g.component_number, read_optional_u32(c));
  return {};
}
template <class Layout>
void write_sgroup_labels(PickleWriter& w, const model::SubstanceGroup& g) {
  w.boolean(g.parent.has_value());
  if (g.parent) Layout::id(w, index(*g.parent));
  write_optional_text<Layout>(w, g.label);
  Layout::write_tagged(w, g.connection);
  write_optional_text<Layout>(w, g.subtype);
  Layout::write_tagged(w, g.bracket_style);
  write_optional_text<Layout>(w, g.expansion_state);
  write_optional_text<Layout>(w, g.group_class);
  write_optional_u32(w, g.component_number);
}

template <class Layout>
void write_display_tail(PickleWriter& w, const model::SGroupDisplay& d) {
  w.boolean(d.field_position.has_value());
  if (d.field_position) {
    w.f64((*d.field_position)[0]);
    w.f64((*d.field_position)[1]);
  }
  write_optional_text<Layout>(w, d.display_tag);
}

template <class Layout>
void write_sgroup_data(PickleWriter& w, const std::optional<model::SGroupData>& data) {
  w.boolean(data.has_value());
  if (!data) return;
  for (const auto* t : {&data->field_name, &data->field_type, &data->field_info, &data->field_display, &data->units,
                        &data->query_type, &data->query_op})
    write_optional_text<Layout>(w, *t);
  write_texts<Layout>(w, data->values);
}

template <class Layout>
void write_attach_points(PickleWriter& w, const std::vector<model::SGroupAttachPoint>& points) {
  Layout::count(w, points.size());
  for (const model::SGroupAttachPoint& a : points) {
    Layout::id(w, index(a.atom));
    w.boolean(a.leaving_atom.has_value());
    if (a.leaving_atom) Layout::id(w, index(*a.leaving_atom));
    write_optional_text<Layout>(w, a.label);
    write_optional_u32(w, a.order);
  }
}

template <class Layout>
void write_sdf_data_fields(PickleWriter& w, const std::vector<model::SdfDataField>& fields) {
  Layout::count(w, fields.size());
  for (const model::SdfDataField& f : fields) {
    Layout::text(w, f.name);
    Layout::text(w, f.value);
  }
}

// Layouts that more than one older payload embeds.

/// One ring state in the legacy ring-table layout, bounded by (and extended to) the given counts.
[[nodiscard]] PResult<core::SourceRingInfo> read_legacy_ring_tables(PickleCursor& c, std::uint64_t atom_count,
                                                                    std::uint64_t bond_count);
/// Writes one ring state in the legacy ring-table layout; a number of 2^32 or more ends the write.
[[nodiscard]] PResult<void> write_legacy_ring_tables(PickleWriter& w, const core::SourceRingInfo& rings);

/// Optional PDB residue data: a presence byte, then the thirteen fields.
[[nodiscard]] PResult<std::optional<model::AtomPdbResidueInfo>> read_pdb_residue_info(PickleCursor& c);
void write_pdb_residue_info(PickleWriter& w, const model::AtomPdbResidueInfo* info);

}  // namespace quillmere::io::archive::older
