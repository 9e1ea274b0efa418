// Small helpers shared by the binding: an owning reference, the keyword
// unpacker for fast calls, argument conversions and the exception barrier.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cxxabi.h>

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "types/interrupt.h"

namespace quorvel::py {

// Owning reference: the RAII stand-in for a single exit label.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* o) : o_(o) {}  // steals
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& r) noexcept : o_(r.release()) {}
  Ref& operator=(Ref&& r) noexcept {
    if (this != &r) reset(r.release());
    return *this;
  }
  ~Ref() { Py_XDECREF(o_); }
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return Ref(o);
  }
  PyObject* get() const { return o_; }
  PyObject* release() {
    PyObject* o = o_;
    o_ = nullptr;
    return o;
  }
  void reset(PyObject* o = nullptr) {
    PyObject* old = o_;
    o_ = o;
    Py_XDECREF(old);
  }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  PyObject* o_ = nullptr;
};

// Matches positional and keyword arguments of a fast call against `names`
// (all positional-or-keyword, the first `required` mandatory). Fills `out`
// with borrowed references (nullptr where omitted). On failure a TypeError is
// set and false returned.
bool unpack_args(const char* fname, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                 std::span<const char* const> names, size_t required, PyObject** out);

// str argument to UTF-8; TypeError "argument 'name': ..." on failure.
std::optional<std::string_view> arg_str(const char* param, PyObject* o);
// A file path: a str without NUL (ValueError), before any file is touched.
std::optional<std::string_view> arg_path(const char* param, PyObject* o);
// A cell's place from two ints (exact or subclassed): rows and columns
// start at 1 and end at 4,294,967,295. Otherwise `error_type` is the
// exception to raise with `error`: ValueError for 0, OverflowError for a
// number outside 0 to 4,294,967,295 ("rows and columns start at 1 (got row
// 0, column 1)"; "end at 4294967295" for one past the end).
struct CellPlace {
  uint32_t row = 0, col = 0;
  PyObject* error_type = nullptr;
  std::string error;
};
CellPlace cell_place(PyObject* row, PyObject* col);
// The row and column arguments of a call (anything with __index__;
// TypeError names the argument that has none); failures as cell_place's.
std::optional<std::pair<uint32_t, uint32_t>> arg_cell(PyObject* row, PyObject* col);

// The thread's state while a phase runs without the GIL (null while the
// thread holds it), and whether the phase answers signals: the interrupt
// check then takes the GIL back for a moment to run their handlers.
struct GilRelease {
  PyThreadState* state = nullptr;
  bool hears_signals = false;
};
GilRelease& gil_release();

// Whether the interpreter is ending this thread: a daemon thread that asks
// for the GIL back while the interpreter finalizes is ended there with
// pthread_exit, which unwinds its C++ frames (abi::__forced_unwind). From
// then on the thread holds no GIL and must touch nothing of Python: guards
// on the way leave their references, and the interrupt check says stop.
bool thread_ending();
// Notes it, where the unwinding is met on its way out of Python code.
void note_thread_ending();

// PyEval_RestoreThread, noting when the interpreter ends the thread there.
void take_gil(PyThreadState* state);

// Whether this is the interpreter's main thread, the one that runs signal
// handlers.
bool on_main_thread();

// Runs f with the GIL released, for long phases that touch no Python object
// (file parsing, building, compressing). Other threads run meanwhile; the
// caller's borrow of its Vm keeps them out of that one. The GIL is taken
// back however f ends, an escaping exception included, unless the
// interpreter ends the thread (thread_ending). With `stoppable`, the host's
// stop (ask_interrupt) runs pending signal handlers on the main thread, so
// Ctrl-C reaches the phase; their exception is set once f ends. No
// destructor takes the GIL back: the unwinding that ends a thread must not
// start inside a noexcept frame.
template <class F>
auto without_gil(F&& f, bool stoppable = false) {
  const GilRelease before = gil_release();
  const bool main = stoppable && on_main_thread();
  gil_release() = GilRelease{PyEval_SaveThread(), main};
  auto back = [&] {
    PyThreadState* state = gil_release().state;
    gil_release() = before;
    take_gil(state);
  };
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      back();
    } else {
      auto result = f();
      back();
      return result;
    }
  } catch (abi::__forced_unwind&) {
    gil_release() = before;
    throw;
  } catch (...) {
    back();
    throw;
  }
}

// Maps a C++ exception that reached the boundary to a Python exception.
void set_error_from_exception(std::exception_ptr e);

// The exception barrier every entry point from Python runs its body in:
// runs f, turning any escaping C++ exception into a Python exception and the
// result into the failure value of f's result type (nullptr, or -1 for an
// int). The unwinding that ends a thread passes on at once, as the C++
// runtime requires (so this is not noexcept).
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  using R = decltype(f());
  static_assert(std::is_same_v<R, PyObject*> || std::is_same_v<R, int>, "a result Python reads failure from");
  reset_interrupt();
  try {
    return f();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    set_error_from_exception(std::current_exception());
    if constexpr (std::is_same_v<R, int>) return -1;
    else return nullptr;
  }
}

PyObject* new_str(std::string_view s);
// Raises `type` with the message (which may hold NUL); returns nullptr. After
// a stop request the exception its signal handler raised is kept instead.
PyObject* set_error(PyObject* type, std::string_view message);
// Raises a failure of reading or writing the file at `path` as Python's own
// file error: a message ending in " (os error N)" gives the OSError subclass
// for errno N (FileNotFoundError, PermissionError, ...) with errno, strerror
// (the whole message) and filename set; a save target that is a folder gives
// IsADirectoryError; any other message a plain OSError with that text.
// Returns nullptr.
PyObject* set_file_error(std::string_view message, std::string_view path);
// Adds a note to the exception being raised (as its add_note does), so the
// message of a stop says what it stopped; the exception stays set.
void add_note_to_raised(std::string_view note);

}  // namespace quorvel::py
