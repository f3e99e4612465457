// Message forms of field values: how a placeholder of an error message prints its field.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quillmere/errors/debug.hpp"
#include "quillmere/types/property_text.hpp"

namespace quillmere::errors {

/// A 64-bit float in positional notation with the shortest digits that read back to the same value,
/// never an exponent, and no fraction for whole values ("1", "0.25", "-0", "NaN", "inf", "-inf").
void append_float_message(std::string& out, double v);

/// The debug form of a 64-bit float ("1.0", "1e-5", "1e16", "-0.0", "NaN").
void append_float_debug(std::string& out, double v);

/// A character's UTF-8 bytes; a surrogate or a value past U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

/// Appends a field's message form: integers in decimal, atom and bond ids as bare numbers,
/// substance-group ids and property texts in their debug forms, enumerations by member name, texts
/// and characters unchanged, nested errors by their message. Anything else prints its debug form.
template <class T>
void append_message_arg(std::string& out, const T& v) {
  if constexpr (requires { v.write_message(out); }) {
    v.write_message(out);
  } else if constexpr (detail::is_box<T>::value || detail::is_shared<T>::value) {
    append_message_arg(out, *v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char32_t>) {
    append_utf8(out, v);
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, char32_t>) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
  } else if constexpr (std::is_floating_point_v<T>) {
    append_float_message(out, static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, types::AtomId> || std::is_same_v<T, types::BondId>) {
    append_message_arg(out, types::index(v));
  } else if constexpr (std::is_enum_v<T> && requires { display_text(v); }) {
    out += display_text(v);
  } else if constexpr (std::is_enum_v<T> && requires { name(v); }) {
    out += name(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(v);
  } else {
    out += debug_string(v);
  }
}

/// A list's entries in their message forms, between brackets and separated by ", " ("[3, 5]"): the
/// form messages give a list of atoms.
template <class T>
void append_list_arg(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += ", ";
    append_message_arg(out, list[i]);
  }
  out += ']';
}

/// An integer as lower-case hexadecimal with the prefix "0x", the form messages give bit masks;
/// `min_digits` pads with leading zeros (a mask of 0x1ff with 8 digits prints 0x000001ff).
template <class T>
  requires std::is_integral_v<T>
void append_hex_arg(std::string& out, T v, std::size_t min_digits = 1) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::make_unsigned_t<T>>(v), 16);
  out += "0x";
  const auto digits = static_cast<std::size_t>(r.ptr - buf);
  if (digits < min_digits) out.append(min_digits - digits, '0');
  out.append(buf, r.ptr);
}

/// A property text's bytes as a bare decimal list, "[97, 98]": the form messages give a looked-up key.
inline void append_bytes_arg(std::string& out, const types::PropertyText& text) {
  out += '[';
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 0) out += ", ";
    char buf[4];
    auto r = std::to_chars(buf, buf + sizeof buf, unsigned{text.byte(i)});
    out.append(buf, r.ptr);
  }
  out += ']';
}

}  // namespace quillmere::errors
