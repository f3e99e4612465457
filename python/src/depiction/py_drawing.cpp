// The drawing methods of Molecule: SVG text, PNG bytes, and both written to files. A failed file
// write is a DrawingWriteError, an OSError built from the error number, its text and the path.
#include <string>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/depiction/drawing_ops.hpp"

namespace quillmere::py::bodies {

namespace {

PyError write_error(const errors::DrawingWriteError& error) {
  if (const auto* drawing = error.get_if<errors::DrawingWriteError::Drawing>()) return library_error(drawing->inner);
  const auto& io = *error.get_if<errors::DrawingWriteError::Io>();
  auto cls = exception_class(ExceptionId::DrawingWriteError);
  if (!cls) return std::move(cls).error();
  PyRef filename =
      PyRef::steal(PyUnicode_DecodeUTF8(io.path.data(), static_cast<Py_ssize_t>(io.path.size()), "replace"));
  if (!filename) return PyError::fetch();
  PyRef exception = PyRef::steal(PyObject_CallFunction(*cls, "isO", io.code, io.reason.c_str(), filename.get()));
  if (!exception) return PyError::fetch();
  return annotate_python_error(PyError::from_exception(std::move(exception)), "drawing", "Io", errors::ErrorRef());
}

}  // namespace

PyResult<PyRef> Molecule_to_svg(const facade::Molecule& self, std::uint32_t width, std::uint32_t height) {
  auto svg = facade::molecule_to_svg(self, width, height);
  if (!svg) return fail(library_error(svg.error()));
  return decode_utf8_strict(*svg);
}

PyResult<PyRef> Molecule_to_png(const facade::Molecule& self, std::uint32_t width, std::uint32_t height) {
  auto png = facade::molecule_to_png(self, width, height);
  if (!png) return fail(library_error(png.error()));
  PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(png->data(), static_cast<Py_ssize_t>(png->size())));
  if (!bytes) return fail(PyError::fetch());
  return bytes;
}

PyResult<PyRef> Molecule_write_svg(const facade::Molecule& self, std::string path, std::uint32_t width,
                                   std::uint32_t height) {
  QM_PY_TRY(std::string expanded, expand_tilde_path(path));
  if (auto r = facade::write_molecule_svg_file(self, expanded, width, height); !r) return fail(write_error(r.error()));
  return none();
}

PyResult<PyRef> Molecule_write_png(const facade::Molecule& self, std::string path, std::uint32_t width,
                                   std::uint32_t height) {
  QM_PY_TRY(std::string expanded, expand_tilde_path(path));
  if (auto r = facade::write_molecule_png_file(self, expanded, width, height); !r) return fail(write_error(r.error()));
  return none();
}

}  // namespace quillmere::py::bodies
