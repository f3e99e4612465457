// Builders of the operation errors that the runtime raises, so each raise site reads as one call.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/facade/runtime/op_values.hpp"

namespace quillmere::facade::op_errors {

using errors::OperationError;

// The operation name is read from the spec, so a raise site passes only the block concerned.
inline OperationError access_denied(const MoleculeOpSpec& s, std::string_view block) {
  return OperationError::AccessDenied{.operation = s.method, .block = block};
}
inline OperationError checked_out(const MoleculeOpSpec& s, std::string_view block) {
  return OperationError::BlockCheckedOut{.operation = s.method, .block = block};
}
inline OperationError not_checked_out(const MoleculeOpSpec& s, std::string_view block) {
  return OperationError::BlockNotCheckedOut{.operation = s.method, .block = block};
}
inline OperationError incomplete_commit(const MoleculeOpSpec& s, std::string_view block) {
  return OperationError::IncompleteCommit{.operation = s.method, .block = block};
}
// Takes the operation name directly instead of a spec, so it can be called with nothing but the
// name at hand. Both sets are reduced to their bits member, which is what the error carries.
inline OperationError operation_contract(std::string_view operation, std::string_view field, std::string_view issue,
                                         BlockSet expected, BlockSet actual) {
  return OperationError::OperationContract{
      .operation = operation, .field = field, .issue = issue, .expected = expected.bits, .actual = actual.bits};
}
// The proofs pass "preserve" as the action, together with the states whose preservation could not
// be shown and the sentence naming the failed proof.
inline OperationError derived_effect(const MoleculeOpSpec& s, std::string_view action, DerivedState states,
                                     std::string_view issue) {
  return OperationError::DerivedEffectContract{
      .operation = s.method, .action = action, .states = states, .issue = issue};
}
inline OperationError cip_contract(const MoleculeOpSpec& s, std::string_view issue) {
  return OperationError::CipStateContract{.operation = s.method, .policy = s.cip_state, .issue = issue};
}
// The expected kind is taken from the spec, while the actual one comes from the caller and may be
// empty when there is no edit kind to report.
inline OperationError topology_edit(const MoleculeOpSpec& s, std::string_view issue,
                                    std::optional<TopologyEditKind> actual) {
  return OperationError::TopologyEditContract{
      .operation = s.method, .issue = issue, .expected = s.topology_edit, .actual = actual};
}
// The requirement is copied from the spec so that the error shows the rule next to the issue that
// broke it.
inline OperationError mapping(const MoleculeOpSpec& s, std::string_view issue) {
  return OperationError::MappingContract{.operation = s.method, .issue = issue, .requirement = s.requires_mapping};
}
inline OperationError auto_remap(const MoleculeOpSpec& s, std::string_view block, std::string_view issue) {
  return OperationError::AutoRemapContract{.operation = s.method, .block = block, .issue = issue};
}
// Wraps the topology error whole. It is taken by value and moved, and no operation name is added.
inline OperationError invalid_topology(errors::TopologyError e) {
  return OperationError::InvalidTopology{std::move(e)};
}
inline OperationError invalid_coordinates(errors::CoordinatesError e) {
  return OperationError::InvalidCoordinates{std::move(e)};
}

}  // namespace quillmere::facade::op_errors
