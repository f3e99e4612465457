// Debug forms of the operation declaration values (one-line and multi-line record notation).
// Kept inline because the types library has no sources; only error and declaration code includes it.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::types {
namespace detail {

// Writes one record or tuple in the shared notation. In the multi-line form every field stands on its
// own line ending with ",", and nested output is indented by four spaces after each of its newlines.
class DebugRecord {
 public:
  // The name goes out at once, but the opening bracket waits for the first field. The record holds
  // a reference to `out`, so that string must outlive it, and nothing else should append to it
  // before `finish`.
  DebugRecord(std::string& out, std::string_view name, bool alternate, bool tuple = false)
      : out_(out), alternate_(alternate), tuple_(tuple) {
    out_ += name;
  }

  // `write_value` is called once, during this call, as `write_value(string, alternate)`. It must
  // append to the string it is handed: in the multi-line form that is a temporary buffer, not the
  // record's own output.
  template <class WriteValue>
  void field(std::string_view field_name, WriteValue&& write_value) {
    if (!alternate_) {
      out_ += any_ ? ", " : (tuple_ ? "(" : " { ");
      if (!tuple_) {
        out_ += field_name;
        out_ += ": ";
      }
      write_value(out_, false);
    } else {
      if (!any_) out_ += tuple_ ? "(\n" : " {\n";
      // The value is buffered so that its newlines can be indented. Each enclosing record adds its
      // own four spaces, so depth needs no counter: a read mask of 5 arrives as "BlockSet(\n
      // 5,\n)" and leaves as "    read: BlockSet(\n        5,\n    ),\n".
      std::string nested;
      write_value(nested, true);
      out_ += "    ";
      if (!tuple_) {
        out_ += field_name;
        out_ += ": ";
      }
      for (char c : nested) {
        out_ += c;
        if (c == '\n') out_ += "    ";
      }
      out_ += ",\n";
    }
    any_ = true;
  }

  // Call this once, after the last field; there is no destructor that closes the bracket.
  void finish() {
    if (!any_) return;  // a record without fields prints its name alone
    if (alternate_) out_ += tuple_ ? ")" : "}";
    else out_ += tuple_ ? ")" : " }";
  }

 private:
  std::string& out_;
  bool alternate_;
  bool tuple_;
  bool any_ = false;
};

inline void append_decimal(std::string& out, std::uint64_t v) {
  // Twenty digits are enough for the largest 64-bit value, 18446744073709551615. Digits are stored
  // lowest first and copied out backwards, and the do-while makes 0 print as "0".
  char buf[20];
  int n = 0;
  do {
    buf[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += buf[--n];
}

// Declaration texts are ASCII constants; escaping still follows the shared text rule so that any
// text prints on one line.
inline void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    // Where `char` is signed, bytes from 0x80 up would be negative and pass the `< 0x20` test
    // below. As unsigned values they reach the last branch and are copied unchanged, which keeps
    // multi-byte UTF-8 intact.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          constexpr std::string_view digits = "0123456789abcdef";
          out += "\\u{";
          if (c >= 16) out += digits[c >> 4];
          out += digits[c & 0xf];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// A tuple never prints its field name, so an empty one is passed. The value 13 under the name
// BlockSet gives "BlockSet(13)", or "BlockSet(\n    13,\n)" in the multi-line form.
inline void append_number_tuple(std::string& out, std::string_view type, std::uint64_t v, bool alternate) {
  DebugRecord r(out, type, alternate, /*tuple=*/true);
  r.field({}, [&](std::string& o, bool) { append_decimal(o, v); });
  r.finish();
}

}  // namespace detail

inline void append_debug(std::string& out, BlockSet v, bool alternate) {
  detail::append_number_tuple(out, "BlockSet", v.bits, alternate);
}
inline void append_debug(std::string& out, DerivedState v, bool alternate) {
  detail::append_number_tuple(out, "DerivedState", v.bits, alternate);
}
inline void append_debug(std::string& out, SemanticPreconditionSet v, bool alternate) {
  detail::append_number_tuple(out, "SemanticPreconditionSet", v.bits, alternate);
}

// The kind's name stands as the record name. Native and Experimental add no field, so they print
// as a bare word even if their texts are set.
inline void append_debug(std::string& out, const FunctionStatus& v, bool alternate) {
  detail::DebugRecord r(out, name(v.kind), alternate);
  if (v.kind == FunctionStatus::Kind::Parity || v.kind == FunctionStatus::Kind::ParityWithDifferences) {
    r.field("reference", [&](std::string& o, bool) { detail::append_quoted(o, v.reference); });
  }
  if (v.kind == FunctionStatus::Kind::ParityWithDifferences) {
    r.field("explanation", [&](std::string& o, bool) { detail::append_quoted(o, v.explanation); });
  }
  r.finish();
}

inline void append_debug(std::string& out, ParityPolicy v, bool) { out += name(v); }

inline void append_debug(std::string& out, const BlockAccess& v, bool alternate) {
  detail::DebugRecord r(out, "BlockAccess", alternate);
  // Pass on `alt` from `field`, not the outer flag, so that the nested value follows the form
  // chosen for its buffer.
  r.field("read", [&](std::string& o, bool alt) { append_debug(o, v.read, alt); });
  r.field("write", [&](std::string& o, bool alt) { append_debug(o, v.write, alt); });
  r.finish();
}

inline void append_debug(std::string& out, const DerivedEffects& v, bool alternate) {
  detail::DebugRecord r(out, "DerivedEffects", alternate);
  r.field("recompute", [&](std::string& o, bool alt) { append_debug(o, v.recompute, alt); });
  r.field("preserve", [&](std::string& o, bool alt) { append_debug(o, v.preserve, alt); });
  r.field("invalidate", [&](std::string& o, bool alt) { append_debug(o, v.invalidate, alt); });
  r.field("operation_defined", [&](std::string& o, bool alt) { append_debug(o, v.operation_defined, alt); });
  r.finish();
}

inline void append_debug(std::string& out, const UnsupportedFeatureError& v, bool alternate) {
  detail::DebugRecord r(out, "UnsupportedFeatureError", alternate);
  r.field("feature", [&](std::string& o, bool) { detail::append_quoted(o, v.feature); });
  r.field("reason", [&](std::string& o, bool) { detail::append_quoted(o, v.reason); });
  r.finish();
}

inline void append_debug(std::string& out, const MoleculeOpSpec& v, bool alternate) {
  using detail::append_quoted;
  detail::DebugRecord r(out, "MoleculeOpSpec", alternate);
  // The inner lambda copies the view, because the parameter `t` is gone by the time `field` calls
  // it.
  auto text = [](std::string_view t) { return [t](std::string& o, bool) { append_quoted(o, t); }; };
  // Enumerators print as bare words, unlike quoted texts. `name` indexes a table by the
  // enumerator's code without a range check, so each value must be a declared enumerator.
  auto member = [](std::string_view n) { return [n](std::string& o, bool) { o += n; }; };
  r.field("method", text(v.method));
  r.field("impl_fn", text(v.impl_fn));
  r.field("output", member(name(v.output)));
  r.field("result_type", text(v.result_type));
  r.field("domain", member(name(v.domain)));
  r.field("kind", member(name(v.kind)));
  r.field("topology_edit", member(name(v.topology_edit)));
  r.field("access", [&](std::string& o, bool alt) { append_debug(o, v.access, alt); });
  r.field("may_mutate", [&](std::string& o, bool alt) { append_debug(o, v.may_mutate, alt); });
  r.field("auto_remap", [&](std::string& o, bool alt) { append_debug(o, v.auto_remap, alt); });
  // The deepest nesting of the record: in the multi-line form the number of a DerivedState ends up
  // twelve spaces in, four from each of the three records around it.
  r.field("derived_effects", [&](std::string& o, bool alt) { append_debug(o, v.derived_effects, alt); });
  r.field("cip_state", member(name(v.cip_state)));
  r.field("semantic_preconditions",
          [&](std::string& o, bool alt) { append_debug(o, v.semantic_preconditions, alt); });
  r.field("requires_mapping", member(name(v.requires_mapping)));
  r.field("status", [&](std::string& o, bool alt) { append_debug(o, v.status, alt); });
  r.field("parity", member(name(v.parity)));
  r.field("io_roundtrip", [&](std::string& o, bool) { o += v.io_roundtrip ? "true" : "false"; });
  r.finish();
}

}  // namespace quillmere::types
