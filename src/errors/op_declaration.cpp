// Debug and message forms of the operation declaration record and its masks.
#include "quillmere/errors/op_declaration.hpp"

#include "quillmere/errors/display.hpp"
#include "quillmere/errors/facade.gen.hpp"

namespace quillmere::errors {

// Writes masks and operation declarations in their message and debug forms. append_message_arg
// tries write_message before any other form, so a DerivedState of 5 reads 0x5 in a message and an
// operation reference reads as its method name alone. The debug overloads build on one another: a
// declaration passes its masks, access, effects and status as fields, and a reference forwards to
// the declaration it points to.
void DerivedState::write_message(std::string& out) const { append_hex_arg(out, bits); }
void SemanticPreconditionSet::write_message(std::string& out) const { append_hex_arg(out, bits); }
void MoleculeOpSpecRef::write_message(std::string& out) const { out += spec_->method; }

// BlockSet has no write_message, so messages fall through to this form too: topology with
// properties, 1 | 4, reads BlockSet(5).
bool debug_fmt(DebugFormatter& f, BlockSet v) { return DebugTuple(f, "BlockSet").value(v.bits).finish(); }
bool debug_fmt(DebugFormatter& f, DerivedState v) { return DebugTuple(f, "DerivedState").value(v.bits).finish(); }
bool debug_fmt(DebugFormatter& f, SemanticPreconditionSet v) {
  return DebugTuple(f, "SemanticPreconditionSet").value(v.bits).finish();
}

bool debug_fmt(DebugFormatter& f, const FunctionStatus& v) {
  using Kind = FunctionStatus::Kind;
  // The kind's name heads the record, and Native and Experimental reach finish() with no field
  // added. A new kind also needs its text in k_status_names, which name() indexes by value.
  DebugRecord r(f, name(v.kind));
  if (v.kind == Kind::Parity || v.kind == Kind::ParityWithDifferences) r.field("reference", v.reference);
  if (v.kind == Kind::ParityWithDifferences) r.field("explanation", v.explanation);
  return r.finish();
}

bool debug_fmt(DebugFormatter& f, const BlockAccess& v) {
  return DebugRecord(f, "BlockAccess").field("read", v.read).field("write", v.write).finish();
}

bool debug_fmt(DebugFormatter& f, const DerivedEffects& v) {
  return DebugRecord(f, "DerivedEffects")
      .field("recompute", v.recompute)
      .field("preserve", v.preserve)
      .field("invalidate", v.invalidate)
      .field("operation_defined", v.operation_defined)
      .finish();
}

// Fields are listed by hand in member order. A member added to MoleculeOpSpec needs its own line
// here, whereas the defaulted operator== takes it in by itself.
bool debug_fmt(DebugFormatter& f, const MoleculeOpSpec& v) {
  return DebugRecord(f, "MoleculeOpSpec")
      .field("method", v.method)
      .field("impl_fn", v.impl_fn)
      .field("output", v.output)
      .field("result_type", v.result_type)
      .field("domain", v.domain)
      .field("kind", v.kind)
      .field("topology_edit", v.topology_edit)
      .field("access", v.access)
      .field("may_mutate", v.may_mutate)
      .field("auto_remap", v.auto_remap)
      .field("derived_effects", v.derived_effects)
      .field("cip_state", v.cip_state)
      .field("semantic_preconditions", v.semantic_preconditions)
      .field("requires_mapping", v.requires_mapping)
      .field("status", v.status)
      .field("parity", v.parity)
      .field("io_roundtrip", v.io_roundtrip)
      .finish();
}

// A reference prints as the record it refers to.
bool debug_fmt(DebugFormatter& f, MoleculeOpSpecRef v) { return debug_fmt(f, v.get()); }

}  // namespace quillmere::errors
