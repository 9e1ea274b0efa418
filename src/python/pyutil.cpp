/*
 * Turns Python call arguments into C++ values and C++ failures into Python exceptions, and records
 * per thread how the GIL was given up. Names are matched first, then single arguments converted;
 * row and column arguments pass through __index__ before their range is checked. A failed
 * conversion sets its exception and gives back false, nullopt or null, so a caller only has to
 * return. set_error and set_file_error return null for use in a return statement, and both leave a
 * signal handler's exception in place after a stop.
 */
#include "python/pyutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace quorvel::py {

bool unpack_args(const char* fname, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 std::span<const char* const> names, size_t required, PyObject** out) {
  const auto total = static_cast<Py_ssize_t>(names.size());
  // Null marks a slot as not given yet, which the duplicate and missing-argument checks below rely
  // on.
  for (Py_ssize_t i = 0; i < total; ++i) out[i] = nullptr;
  if (nargs > total) {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zd argument%s (%zd given)", fname, total,
                 total == 1 ? "" : "s", nargs);
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    const char* kname = PyUnicode_AsUTF8(key);
    if (!kname) return false;
    Py_ssize_t idx = -1;
    for (Py_ssize_t i = 0; i < total; ++i) {
      if (std::strcmp(names[static_cast<size_t>(i)], kname) == 0) {
        idx = i;
        break;
      }
    }
    if (idx < 0) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%s'", fname, kname);
      return false;
    }
    // A filled slot means a duplicate: an index below nargs came by position, a higher one from an
    // earlier keyword.
    if (out[idx]) {
      if (idx < nargs)
        PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zd)", fname, kname,
                     idx + 1);
      else
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fname, kname);
      return false;
    }
    // Keyword values follow the positional ones in args: with nargs 1, the value of keyword 0 is
    // args[1].
    out[idx] = args[nargs + k];
  }
  for (size_t i = 0; i < required; ++i) {
    if (!out[i]) {
      PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", fname, names[i], i + 1);
      return false;
    }
  }
  return true;
}

// The view points into the UTF-8 form the str object caches, so it is valid only while `o` lives.
std::optional<std::string_view> arg_str(const char* param, PyObject* o) {
  if (!PyUnicode_Check(o)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': '%.200s' object cannot be converted to 'str'", param,
                 Py_TYPE(o)->tp_name);
    return std::nullopt;
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (!s) {
    // Lone surrogates have no UTF-8 form.
    PyObject *type, *value, *tb;
    // The encoding error is taken out so that its text can go into a TypeError; fetching hands us
    // its three references, hence the drops below.
    PyErr_Fetch(&type, &value, &tb);
    PyObject* msg = value ? PyObject_Str(value) : nullptr;
    PyErr_Format(PyExc_TypeError, "argument '%s': %s", param, msg ? PyUnicode_AsUTF8(msg) : "invalid text");
    Py_XDECREF(msg);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return std::nullopt;
  }
  return std::string_view(s, static_cast<size_t>(n));
}

// A NUL would end the path early in a C file call, which would then act on another file.
std::optional<std::string_view> arg_path(const char* param, PyObject* o) {
  std::optional<std::string_view> path = arg_str(param, o);
  if (path && path->find('\0') != std::string_view::npos) {
    PyErr_SetString(PyExc_ValueError, "embedded null character in path");
    return std::nullopt;
  }
  return path;
}

namespace {

// An int as Python shows it; one too long for that is named by its size.
std::string int_text(PyObject* o) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  // -1 is both a real value and the error mark, so the error state has to be asked as well.
  if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return std::to_string(v);
  PyErr_Clear();
  // Beyond 64 bits Python writes the number out. That fails past its digit limit, and then only
  // the sign is found, by comparing with 0.
  Ref text(PyObject_Str(o));
  Py_ssize_t n = 0;
  const char* s = text ? PyUnicode_AsUTF8AndSize(text.get(), &n) : nullptr;
  if (s) return std::string(s, static_cast<size_t>(n));
  PyErr_Clear();
  Ref zero(PyLong_FromLong(0));
  bool negative = zero && PyObject_RichCompareBool(o, zero.get(), Py_LT) == 1;
  PyErr_Clear();
  return std::string(negative ? "-" : "") + "a number of more than 4300 digits";
}

// -1 below 0, 0 within 0 to 4,294,967,295, 1 above; `out` set within.
int u32_of(PyObject* o, uint32_t& out) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) PyErr_Clear();
  // overflow already has the wanted sign: -1 below the 64-bit range, 1 above it.
  if (overflow != 0) return overflow;
  if (v < 0) return -1;
  if (v > static_cast<long long>(UINT32_MAX)) return 1;
  out = static_cast<uint32_t>(v);
  return 0;
}

// Only a TypeError is reworded to name the argument; another exception raised by __index__ passes
// unchanged.
Ref index_arg(const char* param, PyObject* o) {
  Ref index(PyNumber_Index(o));
  if (!index && PyErr_ExceptionMatches(PyExc_TypeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "argument '%s': '%.200s' object cannot be interpreted as an integer", param,
                 Py_TYPE(o)->tp_name);
  }
  return index;
}

}  // namespace

CellPlace cell_place(PyObject* row, PyObject* col) {
  CellPlace place;
  int r = u32_of(row, place.row), c = u32_of(col, place.col);
  bool outside = r != 0 || c != 0;
  // A zero counts only where u32_of succeeded, as a failed one leaves the default 0 behind. With
  // column 1, row 0 gives ValueError and "start at 1", row -1 OverflowError with the same text,
  // and row 4294967296 OverflowError and "end at".
  bool below = r < 0 || c < 0 || (r == 0 && place.row == 0) || (c == 0 && place.col == 0);
  if (!outside && !below) return place;
  place.error_type = outside ? PyExc_OverflowError : PyExc_ValueError;
  place.error = std::string(below ? "rows and columns start at 1" : "rows and columns end at 4294967295") +
                " (got row " + int_text(row) + ", column " + int_text(col) + ")";
  return place;
}

std::optional<std::pair<uint32_t, uint32_t>> arg_cell(PyObject* row, PyObject* col) {
  Ref r = index_arg("row", row);
  if (!r) return std::nullopt;
  Ref c = index_arg("col", col);
  if (!c) return std::nullopt;
  CellPlace place = cell_place(r.get(), c.get());
  if (place.error_type) {
    set_error(place.error_type, place.error);
    return std::nullopt;
  }
  return std::pair{place.row, place.col};
}

GilRelease& gil_release() {
  thread_local GilRelease release;
  return release;
}

namespace {

thread_local constinit bool tl_thread_ending = false;

}  // namespace

bool thread_ending() { return tl_thread_ending; }
void note_thread_ending() { tl_thread_ending = true; }

void take_gil(PyThreadState* state) {
  try {
    PyEval_RestoreThread(state);
  } catch (abi::__forced_unwind&) {
    // The unwinding has to be thrown on after this: a handler that swallowed it would make the C++
    // runtime abort the process.
    note_thread_ending();
    throw;
  }
}

bool on_main_thread() {
  Ref threading(PyImport_ImportModule("threading"));
  Ref main(threading ? PyObject_CallMethod(threading.get(), "main_thread", nullptr) : nullptr);
  Ref ident(main ? PyObject_GetAttrString(main.get(), "ident") : nullptr);
  unsigned long id = ident ? PyLong_AsUnsignedLong(ident.get()) : 0;
  // A failure on the way counts as "not the main thread" and leaves no exception behind. The calls
  // above need the GIL, so without_gil asks before it lets go.
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return ident && id == PyThread_get_thread_ident();
}

void set_error_from_exception(std::exception_ptr e) {
  // bad_alloc is a std::exception too, so its handler has to come first to give a MemoryError.
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& ex) {
    PyErr_Format(PyExc_RuntimeError, "internal error: %s", ex.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "internal error");
  }
}

PyObject* new_str(std::string_view s) {
  // Bytes that are not UTF-8 become U+FFFD, so a damaged message can still be shown.
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

PyObject* set_error(PyObject* type, std::string_view message) {
  // A run stopped by a signal keeps the exception its handler raised
  // (KeyboardInterrupt for Ctrl-C).
  if (interrupt_pending() && PyErr_Occurred()) return nullptr;
  Ref text(new_str(message));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

namespace {

// The errno a file-system message ends with: "... (os error 2)".
std::optional<int> errno_of(std::string_view message) {
  constexpr std::string_view kOpen = " (os error ";
  if (!message.ends_with(')')) return std::nullopt;
  size_t at = message.rfind(kOpen);
  if (at == std::string_view::npos) return std::nullopt;
  // For "No such file (os error 2)" `at` is 12 and the opening is 11 long, so this takes 25 - 1 -
  // 12 - 11 = 1 character from 23: "2".
  std::string_view digits = message.substr(at + kOpen.size(), message.size() - 1 - at - kOpen.size());
  int err = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), err);
  // Stray characters, a number too large for an int, 0 and negatives all count as no errno.
  if (ec != std::errc() || end != digits.data() + digits.size() || err <= 0) return std::nullopt;
  return err;
}

}  // namespace

PyObject* set_file_error(std::string_view message, std::string_view path) {
  if (interrupt_pending() && PyErr_Occurred()) return nullptr;
  std::optional<int> err = errno_of(message);
  std::string_view text = message;
  constexpr std::string_view kNotRegular = "not a regular file: ";
  if (!err && message == std::string(kNotRegular) + std::string(path)) {
    // Refused before anything was written; a folder is what Python's own
    // open() calls IsADirectoryError.
    struct stat st {};
    // stat needs a terminated string, which a view does not promise, hence the copy.
    if (::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      err = EISDIR;
      // Cuts the final ": ", as the path is handed over separately as the filename.
      text = kNotRegular.substr(0, kNotRegular.size() - 2);
    }
  }
  if (!err) return set_error(PyExc_OSError, message);
  Ref strerror(new_str(text));
  Ref filename(new_str(path));
  if (!strerror || !filename) return nullptr;
  // OSError's constructor picks the subclass for the errno.
  Ref error(PyObject_CallFunction(PyExc_OSError, "iOO", *err, strerror.get(), filename.get()));
  if (!error) return nullptr;
  // The type is read from the object made: errno 2 gives a FileNotFoundError, not a plain OSError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  return nullptr;
}

void add_note_to_raised(std::string_view note) {
#if PY_VERSION_HEX >= 0x030C0000
  PyObject* exc = PyErr_GetRaisedException();
#else
  PyObject *type = nullptr, *exc = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &exc, &tb);
  // add_note needs an exception instance, and a fetched value may still be bare arguments until it
  // is normalized.
  PyErr_NormalizeException(&type, &exc, &tb);
  if (exc && tb) PyException_SetTraceback(exc, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
#endif
  if (!exc) return;
  Ref text(new_str(note));
  Ref done(text ? PyObject_CallMethod(exc, "add_note", "O", text.get()) : nullptr);
  if (!done) PyErr_Clear();  // the stop's own exception matters more
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exc);
#else
  // PyErr_Restore takes over all three references, so the type gets a new one;
  // PyException_GetTraceback already returns one.
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exc))), exc, PyException_GetTraceback(exc));
#endif
}

}  // namespace quorvel::py
