// Debug forms: the sink, the formatter with its layout and radix, the shape builders and leaf writers.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillmere/errors/box.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/element.hpp"
#include "quillmere/types/ids.hpp"
#include "quillmere/types/property_text.hpp"

namespace quillmere::errors {

/// Where debug text goes. `write` returns false when the sink failed; the writers then stop at once
/// and report the failure, keeping what was already written.
class DebugSink {
 public:
  [[nodiscard]] virtual bool write(std::string_view piece) = 0;

 protected:
  DebugSink() = default;
  DebugSink(const DebugSink&) = default;
  DebugSink& operator=(const DebugSink&) = default;
  ~DebugSink() = default;
};

/// A sink that appends to a string and never fails.
class StringSink final : public DebugSink {
 public:
  explicit StringSink(std::string& out) noexcept : out_(&out) {}
  [[nodiscard]] bool write(std::string_view piece) override {
    out_->append(piece);
    return true;
  }

 private:
  std::string* out_;
};

/// Wraps a sink and puts four spaces in front of every line that text is written on; used for each
/// nested item in the alternate layout, so nesting depth d indents by 4 * d.
class IndentingSink final : public DebugSink {
 public:
  explicit IndentingSink(DebugSink& inner) noexcept : inner_(&inner) {}
  [[nodiscard]] bool write(std::string_view piece) override;

 private:
  DebugSink* inner_;
  bool at_line_start_ = true;
};

enum class DebugLayout : std::uint8_t { Compact, Alternate };
enum class DebugRadix : std::uint8_t { Decimal, LowerHex, UpperHex };

struct DebugOptions {
  DebugLayout layout = DebugLayout::Compact;
  DebugRadix radix = DebugRadix::Decimal;
};

/// The state handed to every debug writer: the sink and the options, which pass unchanged to every
/// nested value.
class DebugFormatter {
 public:
  explicit DebugFormatter(DebugSink& sink, DebugOptions options = {}) noexcept : sink_(&sink), options_(options) {}

  [[nodiscard]] bool write(std::string_view piece) { return sink_->write(piece); }
  [[nodiscard]] bool alternate() const noexcept { return options_.layout == DebugLayout::Alternate; }
  [[nodiscard]] DebugOptions options() const noexcept { return options_; }
  [[nodiscard]] DebugSink& sink() noexcept { return *sink_; }

  // Leaf writers.
  [[nodiscard]] bool write_bool(bool v) { return write(v ? "true" : "false"); }
  [[nodiscard]] bool write_unsigned(std::uint64_t v, unsigned width_bits);
  [[nodiscard]] bool write_signed(std::int64_t v, unsigned width_bits);
  [[nodiscard]] bool write_float(double v);
  /// A text in double quotes with escapes; invalid UTF-8 bytes print as \u{fffd}.
  [[nodiscard]] bool write_text(std::string_view utf8);
  /// A character in single quotes; the single quote is escaped, the double quote is not.
  [[nodiscard]] bool write_char(char32_t c);

 private:
  DebugSink* sink_;
  DebugOptions options_;
};

template <class T>
bool write_debug(DebugFormatter& f, const T& value);

namespace detail {

// Shared machinery of the builders: a nested item goes straight to the sink in the compact layout
// and through a fresh indenting sink in the alternate one.
class DebugItems {
 protected:
  explicit DebugItems(DebugFormatter& f) noexcept : f_(&f) {}
  // Opens an item: writes `separator_compact`/`opener_alternate` as due and returns the formatter
  // the item's text goes to.
  DebugFormatter* open_item(std::string_view first_compact, std::string_view later_compact,
                            std::string_view first_alternate);
  void close_item();

  DebugFormatter* f_;
  bool failed_ = false;
  bool has_items_ = false;

 private:
  std::optional<IndentingSink> indent_;
  std::optional<DebugFormatter> nested_;
};

}  // namespace detail

/// Tuple form: Name(a, b). Without values it is the bare name.
class DebugTuple : detail::DebugItems {
 public:
  DebugTuple(DebugFormatter& f, std::string_view name);
  template <class T>
  DebugTuple& value(const T& v) {
    if (DebugFormatter* g = open_item("(", ", ", "(\n")) {
      failed_ = !write_debug(*g, v);
      close_item();
    }
    return *this;
  }
  [[nodiscard]] bool finish();
};

/// Record form: Name { a: x, b: y }. Without fields it is the bare name.
class DebugRecord : detail::DebugItems {
 public:
  DebugRecord(DebugFormatter& f, std::string_view name);
  template <class T>
  DebugRecord& field(std::string_view name, const T& v) {
    if (DebugFormatter* g = open_item(" { ", ", ", " {\n")) {
      failed_ = !(g->write(name) && g->write(": ") && write_debug(*g, v));
      close_item();
    }
    return *this;
  }
  [[nodiscard]] bool finish();
};

/// List: [a, b]; empty is [] in both layouts.
class DebugList : detail::DebugItems {
 public:
  explicit DebugList(DebugFormatter& f);
  template <class T>
  DebugList& entry(const T& v) {
    if (DebugFormatter* g = open_item("", ", ", "\n")) {
      failed_ = !write_debug(*g, v);
      close_item();
    }
    return *this;
  }
  [[nodiscard]] bool finish();
};

/// Map (and set, through `element`): {k: v}; empty is {} in both layouts.
class DebugMap : detail::DebugItems {
 public:
  explicit DebugMap(DebugFormatter& f);
  template <class K, class V>
  DebugMap& entry(const K& k, const V& v) {
    if (DebugFormatter* g = open_item("", ", ", "\n")) {
      failed_ = !(write_debug(*g, k) && g->write(": ") && write_debug(*g, v));
      close_item();
    }
    return *this;
  }
  template <class K>
  DebugMap& element(const K& k) {
    if (DebugFormatter* g = open_item("", ", ", "\n")) {
      failed_ = !write_debug(*g, k);
      close_item();
    }
    return *this;
  }
  [[nodiscard]] bool finish();
};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_box : std::false_type {};
template <class T>
struct is_box<Box<T>> : std::true_type {};
template <class T>
struct is_shared : std::false_type {};
template <class T>
struct is_shared<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T, class A>
struct is_array<std::vector<T, A>> : std::true_type {};
template <class T, std::size_t N>
struct is_array<std::span<T, N>> : std::true_type {};
}  // namespace detail

/// Writes any value's debug form: generated error types and records through their `debug_fmt`
/// member, model records through an ADL `debug_fmt(f, value)`, the shared vocabulary and the
/// standard containers by the shape rules.
template <class T>
bool write_debug(DebugFormatter& f, const T& v) {
  if constexpr (requires { v.debug_fmt(f); }) {
    return v.debug_fmt(f);
  } else if constexpr (requires { debug_fmt(f, v); }) {
    return debug_fmt(f, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return f.write_bool(v);
  } else if constexpr (std::is_same_v<T, char32_t>) {
    return f.write_char(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return f.write_signed(v, sizeof(T) * 8);
  } else if constexpr (std::is_integral_v<T>) {
    return f.write_unsigned(v, sizeof(T) * 8);
  } else if constexpr (std::is_floating_point_v<T>) {
    return f.write_float(static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, types::AtomId>) {
    return DebugTuple(f, "AtomId").value(types::index(v)).finish();
  } else if constexpr (std::is_same_v<T, types::BondId>) {
    return DebugTuple(f, "BondId").value(types::index(v)).finish();
  } else if constexpr (std::is_same_v<T, types::SubstanceGroupId>) {
    return DebugTuple(f, "SubstanceGroupId").value(types::index(v)).finish();
  } else if constexpr (std::is_same_v<T, types::PropertyText>) {
    // The byte list is the tuple's one value, written through the tuple's own item.
    struct Bytes {
      const types::PropertyText* text;
      bool debug_fmt(DebugFormatter& g) const {
        DebugList list(g);
        for (std::size_t i = 0; i < text->size(); ++i) list.entry(text->byte(i));
        return list.finish();
      }
    };
    return DebugTuple(f, "PropertyText").value(Bytes{&v}).finish();
  } else if constexpr (std::is_same_v<T, types::Element>) {
    return DebugRecord(f, "Element").field("atomic_number", v.atomic_number()).finish();
  } else if constexpr (std::is_enum_v<T> && requires { name(v); }) {
    return f.write(name(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return f.write_text(std::string_view(v));
  } else if constexpr (detail::is_optional<T>::value) {
    if (!v) return f.write("None");
    return DebugTuple(f, "Some").value(*v).finish();
  } else if constexpr (detail::is_box<T>::value || detail::is_shared<T>::value) {
    return write_debug(f, *v);
  } else if constexpr (detail::is_pair<T>::value) {
    return DebugTuple(f, "").value(v.first).value(v.second).finish();
  } else if constexpr (detail::is_map<T>::value) {
    DebugMap m(f);
    for (const auto& [k, val] : v) m.entry(k, val);
    return m.finish();
  } else if constexpr (detail::is_array<T>::value) {
    DebugList l(f);
    for (const auto& e : v) l.entry(e);
    return l.finish();
  } else {
    static_assert(sizeof(T) == 0, "no debug form for this type");
  }
}

/// The debug form as a new text: compact layout, decimal integers.
template <class T>
[[nodiscard]] std::string debug_string(const T& value, DebugOptions options = {}) {
  std::string out;
  StringSink sink(out);
  DebugFormatter f(sink, options);
  static_cast<void>(write_debug(f, value));  // a string sink never fails
  return out;
}

}  // namespace quillmere::errors
