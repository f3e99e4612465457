// The value of a Python SdfGraph: the molecule or the query graph of an SD record.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/io/sdf_records.hpp"
#include "quillmere/facade/io/sdf_stream.hpp"

namespace quillmere::py {

using SdfGraphValue = std::variant<facade::Molecule, model::QueryGraph>;

/// The value of a Python SdfRecordStream: the open stream, or nothing once `batches` has handed it
/// to a batch iterator.
struct SdfStreamSlot {
  std::optional<facade::SdfRecordStream> stream;
};

/// The value of a Python SdfReader: the expanded path and the parameters of every record. It holds
/// no file; each `batches` call opens one.
struct SdfReaderValue {
  std::string path;
  io::SdfReadParams params;
};

}  // namespace quillmere::py
