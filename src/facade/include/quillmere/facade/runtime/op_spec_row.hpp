// The builder the generated operation table calls, and the records of its features and
// catalogue lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "quillmere/facade/runtime/op_values.hpp"

namespace quillmere::facade {

/// A named capability of the library.
struct FeatureSpec {
  std::string_view name;
  std::string_view category;
  std::string_view docs;
};

namespace detail {

struct BlockRow {
  BlockSet read, write, may_mutate, auto_remap;
};
struct EffectRow {
  DerivedState recompute, preserve, invalidate, operation_defined;
};

consteval MoleculeOpSpec row(std::string_view method, std::string_view impl_fn, std::string_view result_type,
                             OperationOutput output, OperationDomain domain, OperationKind kind,
                             TopologyEditKind topology_edit, MappingRequirement requires_mapping,
                             CipStateEffect cip_state, FunctionStatus::Kind status, ParityPolicy parity,
                             bool io_roundtrip, BlockRow blocks, EffectRow effects) {
  return MoleculeOpSpec{
      .method = method,
      .impl_fn = impl_fn,
      .output = output,
      .result_type = result_type,
      .domain = domain,
      .kind = kind,
      .topology_edit = topology_edit,
      .access = {.read = blocks.read, .write = blocks.write},
      .may_mutate = blocks.may_mutate,
      .auto_remap = blocks.auto_remap,
      .derived_effects = {.recompute = effects.recompute,
                          .preserve = effects.preserve,
                          .invalidate = effects.invalidate,
                          .operation_defined = effects.operation_defined},
      .cip_state = cip_state,
      .semantic_preconditions = {0},
      .requires_mapping = requires_mapping,
      .status = {.kind = status},
      .parity = parity,
      .io_roundtrip = io_roundtrip,
  };
}

// One line per declaration, in declaration order: feature index, invariant profile, parity profile
// (empty for the operations whose parity policy is NotApplicable).
struct CatalogueLine {
  std::string_view method;
  std::size_t feature;
  std::string_view invariant;
  std::string_view parity;
};

using Out = OperationOutput;
using Dom = OperationDomain;
using Kind = OperationKind;
using Edit = TopologyEditKind;
using Map = MappingRequirement;
using Cip = CipStateEffect;
using Status = FunctionStatus::Kind;
using Parity = ParityPolicy;

}  // namespace detail
}  // namespace quillmere::facade
