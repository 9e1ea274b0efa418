// class Vm: one interpreter with its workbook, kept alive across calls.

#include <climits>
#include <memory>

#include "formula/recalc_pass.h"
#include "io/workbook_io.h"
#include "parser/parser.h"
#include "python/convert.h"
#include "python/module.h"
#include "types/numtext.h"
#include "vm/core/vm.h"
#include "vm/objects/formula_cells.h"
#include "vm/objects/recalc.h"

namespace quorvel::py {

namespace {

// Largest grid cells_df builds (rows x columns).
constexpr uint64_t kDataFrameCellCap = 10'000'000;

// Memory of the Python object. tp_alloc runs no C++ constructor, so vm is a raw owning pointer
// that wrap_interpreter fills and Vm_dealloc deletes. The borrow count is a plain integer and is
// changed only with the GIL held.
struct VmObject {
  PyObject_HEAD
  Vm* vm;
  // 0 free, > 0 shared users, -1 one exclusive user.
  Py_ssize_t borrow;
};

// Checks no type: `o` has to be an object of the Vm type, as it is for the type's own methods and
// slots.
VmObject* as_vm(PyObject* o) { return reinterpret_cast<VmObject*>(o); }

enum class Access : uint8_t { Shared, Exclusive };

// Holds the object's borrow for one method call; a conflicting re-entrant
// call (from a conversion hook) fails instead of touching the interpreter.
class Borrow {
 public:
  static std::optional<Borrow> take(PyObject* self, Access access) {
    return access == Access::Exclusive ? exclusive(self) : shared(self);
  }
  // Needs a count of 0, so readers shut a writer out just as another writer does. It fails at once
  // instead of waiting, since the holder may be a call further up the same stack, which could then
  // never finish.
  static std::optional<Borrow> exclusive(PyObject* self) {
    VmObject* o = as_vm(self);
    if (o->borrow != 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return std::nullopt;
    }
    o->borrow = -1;
    return Borrow(o);
  }
  // Readers may overlap, two of them giving a count of 2; only a writer's -1 turns them away, and
  // the count then stays as it was.
  static std::optional<Borrow> shared(PyObject* self) {
    VmObject* o = as_vm(self);
    if (o->borrow < 0) {
      PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
      return std::nullopt;
    }
    ++o->borrow;
    return Borrow(o);
  }
  // Empties the source, so the count goes down only once although the guard is moved into an
  // optional on its way out.
  Borrow(Borrow&& b) noexcept : o_(std::exchange(b.o_, nullptr)) {}
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  Borrow& operator=(Borrow&&) = delete;
  // A negative count can only be this guard's own, as no other guard exists beside an exclusive
  // one.
  ~Borrow() {
    if (!o_) return;
    if (o_->borrow < 0) {
      o_->borrow = 0;
    } else {
      --o_->borrow;
    }
  }
  Vm& vm() const { return *o_->vm; }

 private:
  // Private, so a guard is made only by the two functions that have just adjusted the count it
  // will undo.
  explicit Borrow(VmObject* o) : o_(o) {}
  VmObject* o_;
};

// Keeps the length in the type, so vm_method deduces N from a method's name list, which thereby
// sets how many arguments the method takes.
template <size_t N>
using Names = const char* const[N];

// The opening every method shares: the exception barrier, the arguments
// matched to `names`, then the object's borrow. `body(vm, a)` converts the
// arguments, calls the method's _impl and converts its result; conversion
// hooks run under the borrow, so one that calls back into this object fails
// instead of changing it mid-call.
struct FastCall {
  PyObject* const* args;
  Py_ssize_t nargs;
  PyObject* kwnames;
};

// Passing N as the required count makes every argument mandatory, so a body reads a[0] to a[N-1]
// without null checks. The guard lives inside the lambda and is dropped before guarded turns an
// escaping C++ exception into a Python one.
template <size_t N, class F>
PyObject* vm_method(PyObject* self, Access access, const char* fname, FastCall call, Names<N>& names, F&& body) {
  return guarded([&]() -> PyObject* {
    PyObject* a[N];
    if (!unpack_args(fname, call.args, call.nargs, call.kwnames, names, N, a)) return nullptr;
    auto b = Borrow::take(self, access);
    if (!b) return nullptr;
    return body(b->vm(), a);
  });
}

// The same for methods without arguments.
template <class F>
PyObject* vm_method(PyObject* self, Access access, F&& body) {
  // No arguments are unpacked here, as CPython itself turns them away for a METH_NOARGS method.
  return guarded([&]() -> PyObject* {
    auto b = Borrow::take(self, access);
    if (!b) return nullptr;
    return body(b->vm());
  });
}

// false means the exception is set already. true must come with none set, or CPython replaces the
// result with a SystemError.
PyObject* none_or_raised(bool ok) {
  if (!ok) return nullptr;
  Py_RETURN_NONE;
}

// --- Implementations: each sets the Python exception of its failure -------

// A cell value argument: TypeError for a value no cell holds, ValueError for
// a date before 1900 or a datetime with a time of day.
std::optional<Variant> arg_cell_value(PyObject* o) {
  // The two date errors are told from the rest by comparing with their constants, so py_to_variant
  // and this test have to use the same ones.
  Result<Variant> v = py_to_variant(o);
  if (v) return std::move(*v);
  bool bad_date = v.error() == kDateTooEarly || v.error() == kDateHasTime;
  set_error(bad_date ? PyExc_ValueError : PyExc_TypeError, v.error());
  return std::nullopt;
}

// The value is moved on, so it is used up even when the workbook refuses the write; the refusal's
// text becomes a ValueError.
bool set_cell_impl(Vm& vm, uint32_t row, uint32_t col, Variant value) {
  Result<void> r = vm.wb.set_cell(row, col, CellContent{std::nullopt, std::move(value)});
  if (!r) {
    set_error(PyExc_ValueError, r.error());
    return false;
  }
  return true;
}

// The dict is a snapshot: names and values are converted now, and a later run does not add to it
// or replace its entries.
PyObject* variables_impl(const Vm& vm) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  bool ok = true;
  vm.vars.for_each([&](const std::string& name, const Variant& value) {
    // The visit is not broken off from here, so after a failure the remaining calls do nothing;
    // otherwise they would call into Python with an exception set.
    if (!ok) return;
    Ref key(new_str(name));
    Ref item(key ? variant_to_py(value) : nullptr);
    // PyDict_SetItem takes references of its own, and the Refs drop ours at the end of the visit.
    ok = item && PyDict_SetItem(dict.get(), key.get(), item.get()) == 0;
  });
  if (!ok) return nullptr;
  return dict.release();
}

bool set_cell_formula_impl(Vm& vm, uint32_t row, uint32_t col, std::string_view formula) {
  Result<void> r = set_cell_formula(vm, row, col, formula);
  if (!r) set_error(PyExc_ValueError, r.error());
  return bool(r);
}

bool set_cell_formula_batch_impl(Vm& vm, PyObject* formulas) {
  // The texts are read out first, so no Python code runs while the batch's
  // pass is open; a bad key or value still keeps the writes before it.
  std::vector<FormulaWrite> writes;
  // A bad entry is noted here and raised later, as the writes before it are still to be carried
  // out. With three entries and the second one bad, the first is written and the third is not
  // looked at.
  PyObject* error_type = nullptr;
  std::string error_text;
  Py_ssize_t pos = 0;
  PyObject* borrowed_key = nullptr;
  PyObject* borrowed_value = nullptr;
  // Entries come in the dict's own order, which thereby becomes the order of the writes.
  while (PyDict_Next(formulas, &pos, &borrowed_key, &borrowed_value)) {
    // Our own references: user code run while we read them may drop the
    // dict's.
    Ref key_ref(Py_NewRef(borrowed_key));
    Ref value_ref(Py_NewRef(borrowed_value));
    PyObject* key = key_ref.get();
    PyObject* value = value_ref.get();
    // Only ints pass, with subclasses such as bool; an object that merely has __index__ is
    // accepted by set_cell but not in a key.
    if (!PyTuple_Check(key) || PyTuple_GET_SIZE(key) != 2 || !PyLong_Check(PyTuple_GET_ITEM(key, 0)) ||
        !PyLong_Check(PyTuple_GET_ITEM(key, 1))) {
      error_type = PyExc_TypeError;
      error_text = "keys must be (row, col) tuples of integers";
      break;
    }
    // The exception type depends on the number: (0, 1) ends in a ValueError, (-1, 1) in an
    // OverflowError.
    CellPlace place = cell_place(PyTuple_GET_ITEM(key, 0), PyTuple_GET_ITEM(key, 1));
    if (place.error_type) {
      error_type = place.error_type;
      error_text = std::move(place.error);
      break;
    }
    const char* text = nullptr;
    Py_ssize_t n = 0;
    if (PyUnicode_Check(value)) {
      text = PyUnicode_AsUTF8AndSize(value, &n);
      // A str without a UTF-8 form is treated like a value that is no str. Its own error is
      // cleared, so that the batch below runs with none set.
      if (!text) PyErr_Clear();
    }
    if (!text) {
      error_type = PyExc_TypeError;
      error_text = "values must be formula strings";
      break;
    }
    // The text is copied because its buffer belongs to the str, which may go away with value_ref
    // at the end of this round.
    writes.push_back(FormulaWrite{place.row, place.col, std::string(text, static_cast<size_t>(n))});
  }
  // Runs after an early stop too, with the entries gathered so far. A failure here is reported
  // ahead of a bad entry noted above.
  Result<void> r = set_cell_formulas(vm, writes);
  if (!r) {
    set_error(PyExc_ValueError, r.error());
    return false;
  }
  if (error_type) {
    set_error(error_type, error_text);
    return false;
  }
  return true;
}

// A failure is a RuntimeError, where a refused cell or formula is a ValueError: this call has no
// argument that could be wrong.
bool recalculate_impl(Vm& vm) {
  Result<void> r = recalculate_all(vm);
  if (!r) set_error(PyExc_RuntimeError, r.error());
  return bool(r);
}

// The sheet has to exist before it can become the active one, so the order of the two calls
// matters. The result of the second decides between success and ValueError.
bool set_sheet_impl(Vm& vm, std::string_view name) {
  vm.wb.ensure_sheet(name);
  Result<void> r = vm.wb.set_active_sheet(name);
  if (!r) set_error(PyExc_ValueError, r.error());
  return bool(r);
}

// PyList_New leaves the slots null, and PyList_SET_ITEM takes over each string's reference. If a
// string fails, dropping the half-filled list frees those before it, as null slots are skipped.
PyObject* str_list(const std::vector<std::string>& texts) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    PyObject* s = new_str(texts[i]);
    if (!s) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

// The caller's borrow has to last through the whole write: `sheets` points at the workbook's cell
// maps, and other threads run meanwhile. They may read this Vm, but a call that would change it
// gets the RuntimeError of Borrow::exclusive.
bool save_workbook_impl(const Vm& vm, std::string_view path) {
  const Workbook& wb = vm.wb;
  std::vector<SheetToSave> sheets;
  for (std::string& name : wb.sheet_names()) {
    // The lookup comes before the move, which leaves `name` without dependable contents.
    const CellMap* cells = wb.sheet_cells_as_stored(name);
    sheets.emplace_back(std::move(name), cells);
  }
  // Done before the file is written and with the GIL held, so a bad sheet name is a ValueError and
  // not a file error.
  if (Result<void> names_ok = check_sheet_names(path, sheets); !names_ok) {
    set_error(PyExc_ValueError, names_ok.error());
    return false;
  }
  // The lambda runs without the GIL and so may use only C++ data, here the path and the sheet
  // list. Passing true lets Ctrl-C stop a long write.
  Result<void> r = without_gil([&] { return save_workbook(path, sheets); }, true);
  // The handler's exception is set already, so it only gets a note; set_file_error would keep it
  // too, but without saying what became of the file.
  if (!r && interrupt_pending() && PyErr_Occurred()) {
    add_note_to_raised("save_workbook stopped before '" + std::string(path) +
                       "' was replaced: no new file was written, and a file there before is kept");
  } else if (!r) {
    set_file_error(r.error(), path);
  }
  return bool(r);
}

// List of the ints first..last.
PyObject* int_range(uint64_t first, uint64_t last) {
  // The test keeps the unsigned subtraction from wrapping: 1 to 0 gives an empty list. 1 to 3
  // gives three slots, filled at i - first = 0, 1 and 2.
  Ref list(PyList_New(last >= first ? static_cast<Py_ssize_t>(last - first + 1) : 0));
  if (!list) return nullptr;
  for (uint64_t i = first; i <= last; ++i) {
    PyObject* n = PyLong_FromUnsignedLongLong(i);
    if (!n) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i - first), n);
  }
  return list.release();
}

// pandas is imported only here, so the other methods work without it. The sparse cells become a
// dense list of row lists with None in the gaps, which DataFrame receives together with its
// labels.
PyObject* cells_df_impl(const Vm& vm) {
  Ref pandas(PyImport_ImportModule("pandas"));
  if (!pandas) {
    PyErr_Clear();
    PyErr_SetString(PyExc_ImportError, "pandas is required for cells_df(); install it with: pip install pandas");
    return nullptr;
  }
  Ref frame_type(PyObject_GetAttrString(pandas.get(), "DataFrame"));
  if (!frame_type) return nullptr;
  const CellMap& cells = vm.wb.cells_as_stored();
  // With no cell stored there is no last key to read below, so the empty frame is returned first.
  if (cells.empty()) return PyObject_CallNoArgs(frame_type.get());

  // Extents count every stored cell, Empty ones too.
  const uint64_t rows = cells.rbegin()->first.row;
  uint64_t cols = 0;
  for (const auto& [pos, content] : cells) cols = std::max<uint64_t>(cols, pos.col);
  // The dense size counts, not the number of stored cells: a single value at row 5,000,000, column
  // 3 needs 15,000,000 places and is refused. Each side is also tested alone, since a side of 0
  // makes the product 0 however long the other one is.
  if (rows > kDataFrameCellCap || cols > kDataFrameCellCap ||
      static_cast<unsigned __int128>(rows) * cols > kDataFrameCellCap) {
    return PyErr_Format(PyExc_ValueError,
                        "cells_df: a grid of %llu rows by %llu columns is larger than the limit of %llu cells",
                        static_cast<unsigned long long>(rows), static_cast<unsigned long long>(cols),
                        static_cast<unsigned long long>(kDataFrameCellCap));
  }
  Ref grid(PyList_New(static_cast<Py_ssize_t>(rows)));
  if (!grid) return nullptr;
  for (uint64_t r = 0; r < rows; ++r) {
    // Each row needs a list of its own; one list used for all of them would show a value in every
    // row.
    PyObject* line = PyList_New(static_cast<Py_ssize_t>(cols));
    if (!line) return nullptr;
    // The macro takes over a reference without adding one, so each None placed has to be counted.
    for (uint64_t c = 0; c < cols; ++c) PyList_SET_ITEM(line, static_cast<Py_ssize_t>(c), Py_NewRef(Py_None));
    PyList_SET_ITEM(grid.get(), static_cast<Py_ssize_t>(r), line);
  }
  for (const auto& [pos, content] : cells) {
    // Row or column 0 has no place in a 1-based grid, and subtracting 1 from it would wrap around.
    // An empty value keeps the None already there.
    if (pos.row == 0 || pos.col == 0 || content.value.is_empty()) continue;
    PyObject* value = variant_to_py(content.value);
    if (!value) return nullptr;
    PyObject* line = PyList_GET_ITEM(grid.get(), static_cast<Py_ssize_t>(pos.row - 1));
    PyList_SetItem(line, static_cast<Py_ssize_t>(pos.col - 1), value);  // steals, drops the None
  }
  // Without these labels pandas would number rows and columns from 0.
  Ref columns(int_range(1, cols));
  if (!columns) return nullptr;
  Ref index(int_range(1, rows));
  if (!index) return nullptr;
  // The tuple takes its own reference to the grid, so the Ref above still drops ours.
  Ref pos_args(PyTuple_Pack(1, grid.get()));
  if (!pos_args) return nullptr;
  Ref kw(PyDict_New());
  if (!kw || PyDict_SetItemString(kw.get(), "columns", columns.get()) < 0 ||
      PyDict_SetItemString(kw.get(), "index", index.get()) < 0)
    return nullptr;
  return PyObject_Call(frame_type.get(), pos_args.get(), kw.get());
}

// --- Methods: parse the arguments, call the _impl, convert -----------------

PyObject* Vm_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<2> names = {"vba_code", "macro_name"};
  // Both texts are views into the str arguments, which the caller of the method keeps alive until
  // it returns.
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    auto code = arg_str("vba_code", a[0]);
    if (!code) return nullptr;
    auto name = arg_str("macro_name", a[1]);
    if (!name) return nullptr;
    return none_or_raised(run_source(vm, *code, *name));
  };
  // Exclusive for the whole run: a warning filter written in Python that calls back into this Vm
  // gets a RuntimeError.
  return vm_method(self, Access::Exclusive, "run", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_set_cell(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<3> names = {"row", "col", "value"};
  // Everything is converted before the write, so a bad argument leaves the cell as it was.
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    auto place = arg_cell(a[0], a[1]);
    if (!place) return nullptr;
    auto value = arg_cell_value(a[2]);
    if (!value) return nullptr;
    return none_or_raised(set_cell_impl(vm, place->first, place->second, std::move(*value)));
  };
  return vm_method(self, Access::Exclusive, "set_cell", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_get_cell(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<2> names = {"row", "col"};
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    auto place = arg_cell(a[0], a[1]);
    if (!place) return nullptr;
    const CellContent* cell = find_cell(vm.wb.cells_as_stored(), place->first, place->second);
    // A place with no stored cell gives None instead of an error.
    return cell ? variant_to_py(cell->value) : Py_NewRef(Py_None);
  };
  return vm_method(self, Access::Shared, "get_cell", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_cells(PyObject* self, PyObject*) {
  // The shared borrow covers the conversion too, so Python code run by it may read this Vm but not
  // change it.
  return vm_method(self, Access::Shared, [](Vm& vm) { return cells_to_dict(vm.wb.cells_as_stored()); });
}

PyObject* Vm_variables(PyObject* self, PyObject*) {
  return vm_method(self, Access::Shared, [](Vm& vm) { return variables_impl(vm); });
}

PyObject* Vm_set_cell_formula(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<3> names = {"row", "col", "formula"};
  // The place is converted before the text, so with both wrong the exception is about the place.
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    auto place = arg_cell(a[0], a[1]);
    if (!place) return nullptr;
    auto formula = arg_str("formula", a[2]);
    if (!formula) return nullptr;
    return none_or_raised(set_cell_formula_impl(vm, place->first, place->second, *formula));
  };
  return vm_method(self, Access::Exclusive, "set_cell_formula", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_set_cell_formula_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<1> names = {"formulas"};
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    // Dict subclasses pass but other mappings do not, as the entries are walked with PyDict_Next,
    // which works on dicts alone.
    if (!PyDict_Check(a[0])) {
      return PyErr_Format(PyExc_TypeError, "argument 'formulas': '%.200s' object cannot be converted to 'dict'",
                          Py_TYPE(a[0])->tp_name);
    }
    return none_or_raised(set_cell_formula_batch_impl(vm, a[0]));
  };
  return vm_method(self, Access::Exclusive, "set_cell_formula_batch", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_recalculate(PyObject* self, PyObject*) {
  return vm_method(self, Access::Exclusive, [](Vm& vm) { return none_or_raised(recalculate_impl(vm)); });
}

// get_cell, cells and cells_df read the active sheet, so this call decides what they show
// afterwards.
PyObject* Vm_set_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<1> names = {"name"};
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    auto name = arg_str("name", a[0]);
    if (!name) return nullptr;
    return none_or_raised(set_sheet_impl(vm, *name));
  };
  return vm_method(self, Access::Exclusive, "set_sheet", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_active_sheet(PyObject* self, PyObject*) {
  return vm_method(self, Access::Shared, [](Vm& vm) { return new_str(vm.wb.active_name()); });
}

PyObject* Vm_sheet_names(PyObject* self, PyObject*) {
  return vm_method(self, Access::Shared, [](Vm& vm) { return str_list(vm.wb.sheet_names()); });
}

PyObject* Vm_get_sheet(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<1> names = {"name"};
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    auto name = arg_str("name", a[0]);
    if (!name) return nullptr;
    const CellMap* cells = vm.wb.sheet_cells_as_stored(*name);
    // An unknown name gives an empty dict, the same answer as for a sheet without cells.
    return cells ? cells_to_dict(*cells) : PyDict_New();
  };
  return vm_method(self, Access::Shared, "get_sheet", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_save_workbook(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static Names<1> names = {"path"};
  auto body = [](Vm& vm, PyObject** a) -> PyObject* {
    auto path = arg_path("path", a[0]);
    if (!path) return nullptr;
    return none_or_raised(save_workbook_impl(vm, *path));
  };
  // Saving only reads the workbook, so a shared borrow is enough and lets other threads read it
  // during the write.
  return vm_method(self, Access::Shared, "save_workbook", {args, nargs, kwnames}, names, body);
}

PyObject* Vm_cells_df(PyObject* self, PyObject*) {
  return vm_method(self, Access::Shared, [](Vm& vm) { return cells_df_impl(vm); });
}

// The flags tell CPython how to call each function, so a changed signature needs changed flags.
// Methods with arguments do not have PyCFunction's type, and the step through void (*)() keeps
// compilers from warning about the cast. The docstring text before "--" is the signature that
// help() and inspect show. The all-null entry ends the table.
PyMethodDef Vm_methods[] = {
    {"run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_run)), METH_FASTCALL | METH_KEYWORDS,
     "run($self, vba_code, macro_name)\n--\n\n"
     "Parse and execute *vba_code*, running the Sub named *macro_name*.\n"
     "\n"
     "A module that does not parse raises ``SyntaxError`` with ``filename``\n"
     "(``<vba:Module>``), ``lineno``, ``offset`` and ``text`` set; a failed run\n"
     "raises ``RuntimeError`` noting the line of the failing statement."},
    {"set_cell", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_set_cell)),
     METH_FASTCALL | METH_KEYWORDS,
     "set_cell($self, row, col, value)\n--\n\n"
     "Write a value into a cell. ``row`` and ``col`` are 1-based (VBA convention).\n"
     "\n"
     "Formula cells that read the cell keep their values until ``recalculate()``\n"
     "is called (a macro run in automatic calculation mode also brings them up to\n"
     "date). A ``datetime.date`` is stored as a date; a ``datetime`` only at\n"
     "midnight, as a cell's date holds whole days: one with a time of day raises\n"
     "``ValueError``."},
    {"get_cell", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_get_cell)),
     METH_FASTCALL | METH_KEYWORDS,
     "get_cell($self, row, col)\n--\n\n"
     "Return the value of a cell (1-based row/col). Returns ``None`` for empty cells."},
    {"cells", Vm_cells, METH_NOARGS,
     "cells($self)\n--\n\n"
     "Return all non-empty cells as a dict: ``{(row, col): value}``."},
    {"variables", Vm_variables, METH_NOARGS,
     "variables($self)\n--\n\n"
     "Return all VBA variables as a dict: ``{name: value}``."},
    {"set_cell_formula", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_set_cell_formula)),
     METH_FASTCALL | METH_KEYWORDS,
     "set_cell_formula($self, row, col, formula)\n--\n\n"
     "Store a formula string (e.g. ``\"=SUM(A1:A3)\"``) on a cell and evaluate it\n"
     "immediately against the current cell state."},
    {"recalculate", Vm_recalculate, METH_NOARGS,
     "recalculate($self)\n--\n\n"
     "Re-evaluate all cells that have a stored formula.\n"
     "\n"
     "Values written with ``set_cell`` leave formula cells as they are until this\n"
     "is called; a macro in automatic calculation mode follows its own writes."},
    {"set_cell_formula_batch",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_set_cell_formula_batch)),
     METH_FASTCALL | METH_KEYWORDS,
     "set_cell_formula_batch($self, formulas)\n--\n\n"
     "Set multiple cell formulas at once.\n"
     "``formulas`` should be a dict mapping ``(row, col)`` tuples (1-based) to formula strings."},
    {"set_sheet", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_set_sheet)),
     METH_FASTCALL | METH_KEYWORDS,
     "set_sheet($self, name)\n--\n\n"
     "Switch the active sheet. Creates the sheet if it does not exist."},
    {"active_sheet", Vm_active_sheet, METH_NOARGS,
     "active_sheet($self)\n--\n\n"
     "Return the name of the currently active sheet."},
    {"sheet_names", Vm_sheet_names, METH_NOARGS,
     "sheet_names($self)\n--\n\n"
     "Return all sheet names."},
    {"get_sheet", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_get_sheet)),
     METH_FASTCALL | METH_KEYWORDS,
     "get_sheet($self, name)\n--\n\n"
     "Return all non-empty cells in a specific sheet as ``{(row, col): value}``."},
    {"save_workbook", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Vm_save_workbook)),
     METH_FASTCALL | METH_KEYWORDS,
     "save_workbook($self, path)\n--\n\n"
     "Save the cell values of all sheets to a spreadsheet file: OpenDocument (.ods)\n"
     "when ``path`` ends with ``.ods`` (in any case), .xlsx otherwise."},
    {"cells_df", Vm_cells_df, METH_NOARGS,
     "cells_df($self)\n--\n\n"
     "Return the active sheet's non-empty cells as a **pandas DataFrame**.\n"
     "\n"
     "Row indices and column indices are 1-based integers (matching VBA / Excel\n"
     "convention).  The DataFrame index is the row number; columns are column\n"
     "numbers.  Cells without a value reach pandas as ``None``, which it turns into\n"
     "the column's missing value (``NaN`` in a column of numbers).\n"
     "\n"
     "Raises ``ImportError`` if pandas is not installed."},
    {nullptr, nullptr, 0, nullptr},
};

// --- Type slots --------------------------------------------------------------

PyObject* Vm_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The interpreter is made before the Python object, so a bad on_msgbox fails without an object
  // that has no Vm.
  return guarded([&]() -> PyObject* {
    static const char* kw[] = {"on_msgbox", nullptr};
    // Stays null when the argument is left out, which new_interpreter takes as the default;
    // otherwise it is a borrowed reference.
    PyObject* on_msgbox = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:Vm", const_cast<char**>(kw), &on_msgbox)) return nullptr;
    auto vm = new_interpreter(on_msgbox);
    if (!vm) return nullptr;
    return wrap_interpreter(type, std::move(vm));
  });
}

// The type is read first, as self is gone after tp_free. An object of a type made from a spec owns
// a reference to that type, which is dropped last, when nothing needs the type any more.
void Vm_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  // No borrow can be active here, as the caller of a running method holds a reference to self.
  delete as_vm(self)->vm;
  tp->tp_free(self);
  Py_DECREF(tp);
}

const char Vm_doc[] =
    "Vm(on_msgbox=\"skip\")\n--\n\n"
    "VBA execution engine. Create one, pre-populate cells with ``set_cell``,\n"
    "run a macro with ``run``, then read results via ``get_cell`` / ``cells``.";

// The values are untyped pointers, so the compiler cannot check a function against its slot id.
// The zero entry ends the list.
PyType_Slot Vm_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(Vm_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(Vm_dealloc)},
    {Py_tp_methods, Vm_methods},
    {Py_tp_doc, const_cast<char*>(Vm_doc)},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type, and the immutable flag keeps
// it from replacing methods. The item size of 0 says that objects have a fixed size.
PyType_Spec Vm_spec = {
    "quorvel.Vm",
    sizeof(VmObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    Vm_slots,
};

}  // namespace

// Gives a new reference, or null with the exception set. The null for the bases makes object the
// base type.
PyObject* create_vm_type(PyObject* module) { return PyType_FromModuleAndSpec(module, &Vm_spec, nullptr); }

// The comparison is exact: "error" sets the flag, while "Error", "skip" or an omitted argument
// leaves it false.
std::unique_ptr<Vm> new_interpreter(PyObject* on_msgbox) {
  bool raises = false;
  if (on_msgbox) {
    auto mode = arg_str("on_msgbox", on_msgbox);
    if (!mode) return nullptr;
    raises = *mode == "error";
  }
  auto vm = std::make_unique<Vm>();
  vm->msgbox_raises = raises;
  return vm;
}

// Ownership moves only once the allocation has worked; on failure the unique_ptr still holds the
// interpreter and frees it on return.
PyObject* wrap_interpreter(PyTypeObject* type, std::unique_ptr<Vm> vm) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  as_vm(self)->vm = vm.release();
  as_vm(self)->borrow = 0;
  return self;
}

namespace {

// Where skipped statements are reported: warnings of the module's own
// category at their line of the module, under a file name of the module
// (its VB_Name, else the macro's name), whose registry keeps the default
// filters showing each once.
struct SkipWarnings {
  // Serves twice: as the file named in each warning and as the key of the registry in
  // types().warning_registries.
  Ref filename;
  // One dict per file name, shared by the runs that use that name; this is a reference beside the
  // one the registries hold.
  Ref registry;
  SkipWarnings() = default;
  SkipWarnings(const SkipWarnings&) = delete;
  SkipWarnings& operator=(const SkipWarnings&) = delete;
  // A thread the interpreter ends mid-run holds no GIL: the references are
  // left, not dropped.
  ~SkipWarnings() {
    // The members are destroyed after this body, so emptying them here keeps their destructors
    // from dropping references without the GIL.
    if (!thread_ending()) return;
    (void)filename.release();
    (void)registry.release();
  }
};

// run_source calls this directly for module-level lines, and ReportSkips installs it as the Vm's
// reporter for statements skipped during the run. It needs the GIL. On failure the Python
// exception is left set, and the returned error only tells the C++ caller that there is one.
Result<void> warn_skipped(void* host, std::string_view text, uint32_t line) {
  const auto& w = *static_cast<const SkipWarnings*>(host);
  // Filters and hooks are Python code: they must neither see nor change
  // what an evaluation keeps.
  formula::PassStateSetAside aside;
  PyObject* category = types().skipped_statement_warning;
  // Python takes the line as an int, so 3,000,000,000 is passed as INT_MAX and does not turn
  // negative.
  const int lineno = line > INT_MAX ? INT_MAX : static_cast<int>(line);
  // Declared outside the try so that they still exist in the handler, which has to empty them
  // before their destructors run.
  Ref message, warning, place, noted;
  try {
    // The warning notes its place, so the error a filter makes of it keeps it.
    message = Ref(new_str(text));
    // From here each step is taken only if the one before gave an object, so a failure anywhere
    // leaves `noted` null and one test covers them all.
    warning = Ref(message ? PyObject_CallOneArg(category, message.get()) : nullptr);
    place = Ref(warning ? PyUnicode_FromFormat("at line %d of %U", lineno, w.filename.get()) : nullptr);
    noted = Ref(place ? PyObject_CallMethod(warning.get(), "add_note", "O", place.get()) : nullptr);
    if (!noted ||
        PyErr_WarnExplicitObject(category, warning.get(), w.filename.get(), lineno, nullptr, w.registry.get()) < 0) {
      // A filter set to "error" leads here as well: the warning itself, with its note, is then the
      // exception that is set.
      return fail("a skipped statement's warning raised");
    }
  } catch (abi::__forced_unwind&) {
    // The filters' Python code gave the GIL up, and the interpreter, which
    // is finalizing, ended the thread as it asked for it back.
    note_thread_ending();
    // Changing a reference count without the GIL could clash with a thread that holds it, so these
    // references are given up.
    for (Ref* r : {&message, &warning, &place, &noted}) (void)r->release();
    throw;
  }
  return {};
}

// The file name a module's lines are named under: its VB_Name, else the
// macro's name.
std::string module_file(const std::optional<std::string>& vb_name, std::string_view macro_name) {
  // A VB_Name of Module1 gives <vba:Module1>; without one, a run of Main gives <vba:Main>.
  return "<vba:" + (vb_name ? *vb_name : std::string(macro_name)) + ">";
}

// For a module that parsed; after a failed parse there is no Program, so raise_syntax_error passes
// the name from the ParseError.
std::string module_file(const vba::Program& program, std::string_view macro_name) {
  return module_file(program.vb_name, macro_name);
}

// A parse failure as Python's own SyntaxError: its message with the
// module's file name, the line, the columns of the token where parsing
// stopped and the line's text, so a traceback shows the line.
void raise_syntax_error(const vba::ParseError& e, std::string_view macro_name) {
  // Python counts these columns from 1, so a 0 is handed over as None, meaning no column.
  auto column = [](uint32_t c) { return c == 0 ? Py_NewRef(Py_None) : PyLong_FromUnsignedLong(c); };
  Ref message(new_str(e.message));
  Ref file(new_str(module_file(e.vb_name, macro_name)));
  Ref text(new_str(e.line_text));
  Ref line(PyLong_FromUnsignedLong(e.line));
  Ref offset(column(e.column));
  Ref end_offset(column(e.end_column));
  // An object that could not be made has set its own exception, which goes out in place of the
  // SyntaxError.
  if (!message || !file || !text || !line || !offset || !end_offset) return;
  // SyntaxError reads the tuple by position: file, line, offset, text, end line, end offset. The
  // line is given twice because the marked token is taken to end on the line it starts on.
  Ref place(PyTuple_Pack(6, file.get(), line.get(), offset.get(), text.get(), line.get(), end_offset.get()));
  Ref error(place ? PyObject_CallFunctionObjArgs(PyExc_SyntaxError, message.get(), place.get(), nullptr) : nullptr);
  if (error) PyErr_SetObject(PyExc_SyntaxError, error.get());
}

bool open_skip_warnings(SkipWarnings& w, const vba::Program& program, std::string_view macro_name) {
  w.filename = Ref(new_str(module_file(program, macro_name)));
  if (!w.filename) return false;
  Ref fresh(PyDict_New());
  if (!fresh) return false;
  // Gives the dict already stored under this file name or stores the fresh one, so a second run of
  // the module finds the record of the first. The result is borrowed, hence the added reference; a
  // null from a failure passes through to the test below.
  w.registry = Ref::borrow(PyDict_SetDefault(types().warning_registries, w.filename.get(), fresh.get()));
  return bool(w.registry);
}

// Sends the run's skipped statements to `w` while it lives.
class ReportSkips {
 public:
  // The reporter keeps a plain pointer to `w`, so `w` has to outlive this object.
  ReportSkips(Vm& vm, SkipWarnings& w) : vm_(vm) { vm_.skip_reporter = SkipReporter{warn_skipped, &w}; }
  // Cleared on every way out, an exception included: the Vm lives on between calls and would
  // otherwise keep a pointer to a SkipWarnings that is gone.
  ~ReportSkips() { vm_.skip_reporter = SkipReporter{}; }
  ReportSkips(const ReportSkips&) = delete;
  ReportSkips& operator=(const ReportSkips&) = delete;

 private:
  Vm& vm_;
};

}  // namespace

// Goes from parsing to the module-level warnings to the run, and a stage that fails sets its
// exception and keeps the next from starting. A module that does not parse therefore leaves the Vm
// as it was.
bool run_source(Vm& vm, std::string_view code, std::string_view macro_name) {
  auto program = vba::parse_with_span(code);
  if (!program) {
    raise_syntax_error(program.error(), macro_name);
    return false;
  }
  SkipWarnings warnings;
  if (!open_skip_warnings(warnings, *program, macro_name)) return false;
  // Module-level lines the parse skipped: once per parse.
  for (const vba::Warning& w : program->warnings) {
    // A filter that raises ends the call before any statement of the macro has run, and its
    // exception goes out unchanged. The warning's place is an offset into the source, which
    // line_starts turns into a line number.
    if (!warn_skipped(&warnings, w.message, vba::source_line(program->line_starts, w.span.start))) return false;
  }
  Result<void> r;
  {
    // The inner block takes the reporter away before the result is looked at, and before
    // `warnings` is destroyed.
    ReportSkips reporting(vm, warnings);
    r = run_sub(vm, *program, macro_name);
  }
  if (!r) {
    set_error(PyExc_RuntimeError, r.error());
    // The failure's place, as a skipped statement's warning names it; a stop
    // keeps its own exception as it is.
    if (vm.failed_at && !interrupt_pending()) {
      // failed_at is an offset into the source as well. The place goes into a note, so the text of
      // the RuntimeError stays exactly what the run reported.
      const uint32_t line = vba::source_line(program->line_starts, *vm.failed_at);
      add_note_to_raised("at line " + format_int(line) + " of " + module_file(*program, macro_name));
    }
    return false;
  }
  // A run can end without an error of its own while a signal handler's exception is set. Returning
  // true would then give None with an exception pending, which CPython turns into a SystemError.
  return !(interrupt_pending() && PyErr_Occurred());
}

}  // namespace quorvel::py
