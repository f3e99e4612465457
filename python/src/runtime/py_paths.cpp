// File paths handed to the library: "~" expanded through os.path.expanduser.
#include "runtime/py_paths.hpp"

namespace quillmere::py {

// Returns the empty path and any path not starting with "~" untouched, without calling Python; the
// rest pass through a Python string in the filesystem encoding and back to bytes, and a failing
// Python step ends the call with its fetched exception.
PyResult<std::string> expanded_user_path(std::string path) {
  if (path.empty() || path[0] != '~') return path;
  PyRef text = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  if (!text) return fail(PyError::fetch());
  PyRef os_path = PyRef::steal(PyImport_ImportModule("os.path"));
  if (!os_path) return fail(PyError::fetch());
  PyRef expanded = PyRef::steal(PyObject_CallMethod(os_path.get(), "expanduser", "O", text.get()));
  if (!expanded) return fail(PyError::fetch());
  PyRef bytes = PyRef::steal(PyUnicode_EncodeFSDefault(expanded.get()));
  if (!bytes) return fail(PyError::fetch());
  // Copied with its explicit size, before `bytes` drops the buffer on return.
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

}  // namespace quillmere::py
