// The drawing methods of Molecule: SVG text, PNG bytes, and both written to files. A failed file
// write is a DrawingWriteError, an OSError built from the error number, the system's text and the
// path, and of the OSError subclass of that number too (FileNotFoundError for a missing folder).
#include <string>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/depiction/drawing_ops.hpp"

namespace quillmere::py {

// The Drawing alternative is passed on as the library's own exception. Otherwise the error is
// dereferenced as Io without a check, so these two must stay the sole alternatives. If building
// the exception fails at some step, the Python error raised by that step is returned in its place.
PyError drawing_write_exception(const errors::DrawingWriteError& error) {
  if (const auto* drawing = error.get_if<errors::DrawingWriteError::Drawing>()) return library_error(drawing->inner);
  const auto& io = *error.get_if<errors::DrawingWriteError::Io>();
  auto cls = exception_class(ExceptionId::DrawingWriteError);
  if (!cls) return std::move(cls).error();
  // Stays None when the source carries no system error number; the exception is then built from
  // the plain class in form_class.
  PyRef code = PyRef::borrow(Py_None);
  PyObject* form_class = *cls;
  // Owns the class made below, while form_class is a bare pointer to it, so form has to live until
  // the exception has been constructed.
  PyRef form;
  if (const auto* os = io.source.get_if<errors::IoError::Os>()) {
    code = PyRef::steal(PyLong_FromLong(os->code));
    if (!code) return PyError::fetch();
    // OSError made from the number alone is already of the subclass that number names.
    PyRef probe = PyRef::steal(PyObject_CallFunction(PyExc_OSError, "Os", code.get(), ""));
    if (!probe) return PyError::fetch();
    // On a POSIX system number 2 makes the probe a FileNotFoundError, so a combined form is
    // needed. A number with no subclass of its own leaves the probe a plain OSError, and the class
    // is used unchanged.
    PyObject* os_class = reinterpret_cast<PyObject*>(Py_TYPE(probe.get()));
    if (os_class != PyExc_OSError) {
      auto made = os_error_form(*cls, os_class);
      if (!made) return std::move(made).error();
      form = *std::move(made);
      form_class = form.get();
    }
  }
  const std::string reason = io.source.message();
  // With "replace", bytes that are not valid UTF-8 become replacement characters, so an odd
  // message or path cannot hide the write failure behind a decoding error.
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(reason.data(), static_cast<Py_ssize_t>(reason.size()), "replace"));
  PyRef filename =
      PyRef::steal(PyUnicode_DecodeUTF8(io.path.data(), static_cast<Py_ssize_t>(io.path.size()), "replace"));
  if (!text || !filename) return PyError::fetch();
  // OSError reads three arguments as errno, strerror and filename, so their order matters. The
  // final nullptr ends the argument list.
  PyRef exception =
      PyRef::steal(PyObject_CallFunctionObjArgs(form_class, code.get(), text.get(), filename.get(), nullptr));
  if (!exception) return PyError::fetch();
  return annotate_python_error(PyError::from_exception(std::move(exception)), "drawing", "Io", errors::ErrorRef());
}

}  // namespace quillmere::py

namespace quillmere::py::bodies {

PyResult<PyRef> Molecule_to_svg(const facade::Molecule& self, std::uint32_t width, std::uint32_t height) {
  auto svg = facade::molecule_to_svg(self, width, height);
  if (!svg) return fail(library_error(svg.error()));
  return decode_utf8_strict(*svg);
}

PyResult<PyRef> Molecule_to_png(const facade::Molecule& self, std::uint32_t width, std::uint32_t height) {
  auto png = facade::molecule_to_png(self, width, height);
  if (!png) return fail(library_error(png.error()));
  // PyBytes_FromStringAndSize copies the data, so the image buffer may be freed when this method
  // returns. The explicit size keeps zero bytes inside the PNG.
  PyRef bytes = PyRef::steal(PyBytes_FromStringAndSize(png->data(), static_cast<Py_ssize_t>(png->size())));
  if (!bytes) return fail(PyError::fetch());
  return bytes;
}

PyResult<PyRef> Molecule_write_svg(const facade::Molecule& self, std::string path, std::uint32_t width,
                                   std::uint32_t height) {
  // Expansion comes first, so a path that cannot be expanded returns its error before the facade
  // is asked to write.
  QM_PY_TRY(std::string expanded, expand_tilde_path(path));
  if (auto r = facade::write_molecule_svg_file(self, expanded, width, height); !r)
    return fail(drawing_write_exception(r.error()));
  return none();
}

PyResult<PyRef> Molecule_write_png(const facade::Molecule& self, std::string path, std::uint32_t width,
                                   std::uint32_t height) {
  QM_PY_TRY(std::string expanded, expand_tilde_path(path));
  if (auto r = facade::write_molecule_png_file(self, expanded, width, height); !r)
    return fail(drawing_write_exception(r.error()));
  return none();
}

}  // namespace quillmere::py::bodies
