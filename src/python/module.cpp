// The module definition: one execution step that adds the functions and
// classes in a fixed order, each also listed in __all__.
#include "python/module.h"

#include <chrono>
#include <thread>
#include <utility>

#include "formula/read_audit.h"
#include "formula/recalc_pass.h"
#include "io/workbook_io.h"
#include "python/convert.h"
#include "types/numtext.h"
#include "vm/core/vm.h"

namespace quorvel::py {

TypeRegistry& types() {
  static TypeRegistry registry;
  return registry;
}

namespace {

PyObject* quorvel_hello(PyObject*, PyObject*) {
  return PyUnicode_FromString("Hello from quorvel: VBA macros and worksheet formulas, no office application needed.");
}

PyMethodDef hello_def = {"hello", quorvel_hello, METH_NOARGS, "hello()\n--\n\n"};

PyObject* quorvel_run_macro(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const char* const names[] = {"vba_code", "macro_name", "on_msgbox"};
    PyObject* a[3];
    if (!unpack_args("run_macro", args, nargs, kwnames, names, 2, a)) return nullptr;
    auto code = arg_str("vba_code", a[0]);
    if (!code) return nullptr;
    auto macro_name = arg_str("macro_name", a[1]);
    if (!macro_name) return nullptr;
    std::unique_ptr<Vm> vm = new_interpreter(a[2]);
    if (!vm) return nullptr;
    if (!run_source(*vm, *code, *macro_name)) return nullptr;
    return cells_to_dict(vm->wb.cells_as_stored());
  });
}

PyMethodDef run_macro_def = {
    "run_macro", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(quorvel_run_macro)),
    METH_FASTCALL | METH_KEYWORDS,
    "run_macro(vba_code, macro_name, on_msgbox=\"skip\")\n--\n\n"
    "Run a VBA macro string and return the resulting cells as ``{(row, col): value}``.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "vba_code : str\n"
    "    Full VBA source containing the target Sub.\n"
    "macro_name : str\n"
    "    Name of the Sub to execute.\n"
    "on_msgbox : str\n"
    "    ``\"skip\"`` (default) or ``\"error\"``."};

PyObject* quorvel_load_workbook(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const char* const names[] = {"path", "sheet", "on_msgbox"};
    PyObject* a[3];
    if (!unpack_args("load_workbook", args, nargs, kwnames, names, 1, a)) return nullptr;
    auto path = arg_path("path", a[0]);
    if (!path) return nullptr;
    std::optional<std::string_view> sheet;
    if (a[1] && a[1] != Py_None) {
      sheet = arg_str("sheet", a[1]);
      if (!sheet) return nullptr;
    }
    if (a[2] && !arg_str("on_msgbox", a[2])) return nullptr;
    Result<std::vector<WorkbookSheet>> sheets = without_gil([&] { return read_workbook(*path); }, true);
    if (!sheets) return set_file_error(sheets.error(), *path);
    // A stop heard after the last look: the sheets go without holding it up.
    if (PyErr_CheckSignals() < 0) {
      discard_sheets(std::move(*sheets));
      return nullptr;
    }
    if (sheets->empty()) return set_error(PyExc_ValueError, "Workbook has no sheets");
    std::unique_ptr<Vm> vm = new_interpreter(a[2]);
    if (!vm) return nullptr;
    without_gil([&] { vm->wb.populate_from_sheets(std::move(*sheets)); });
    if (sheet) {
      // Lower-cased first, so the failure names the key looked for.
      Result<void> r = vm->wb.set_active_sheet(sheet_key(*sheet));
      if (!r) return set_error(PyExc_ValueError, r.error());
    }
    return wrap_interpreter(types().vm, std::move(vm));
  });
}

PyMethodDef load_workbook_def = {
    "load_workbook", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(quorvel_load_workbook)),
    METH_FASTCALL | METH_KEYWORDS,
    "load_workbook(path, sheet=None, on_msgbox=\"skip\")\n--\n\n"
    "Load every sheet of a spreadsheet file (.xlsx / .xlsm / .ods) into a new ``Vm``.\n"
    "\n"
    "Cell values are read, not formulas. Of number formats, only those that show\n"
    "dates are read, to load dates: a cell whose format shows a date and that\n"
    "holds a whole day loads as a ``datetime.date``, and the dates and date-times\n"
    "of a workbook in the 1904 date system arrive counted as in the 1900 system.\n"
    "Nothing else of formats is read. The VBA source code is **not**\n"
    "extracted from the file \u2014 pass it separately to ``vm.run()``.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "path : str\n"
    "    Path to the spreadsheet file (.xlsx, .xlsm, or .ods).\n"
    "sheet : str, optional\n"
    "    Name of the sheet made active, in any case. Defaults to the first sheet.\n"
    "on_msgbox : str, optional\n"
    "    ``\"skip\"`` (default) or ``\"error\"``."};

// _set_quick_path(name, on) -> the previous setting. Tests switch a quick
// path off by name to compare it with its plain twin; not in __all__.
PyObject* quorvel_set_quick_path(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const char* const names[] = {"name", "on"};
    PyObject* a[2];
    if (!unpack_args("_set_quick_path", args, nargs, kwnames, names, 2, a)) return nullptr;
    auto name = arg_str("name", a[0]);
    if (!name) return nullptr;
    int on = PyObject_IsTrue(a[1]);
    if (on < 0) return nullptr;
    bool* flag = *name == "cells"    ? &cells_quick_path
                 : *name == "recalc" ? &formula::recalc_quick_path
                 : *name == "vba"    ? &vba_quick_path
                 : *name == "round"  ? &round_quick_path
                                     : nullptr;
    if (!flag) return set_error(PyExc_ValueError, "no quick path named '" + std::string(*name) + "'");
    return PyBool_FromLong(std::exchange(*flag, on == 1) ? 1 : 0);
  });
}

PyMethodDef set_quick_path_def = {
    "_set_quick_path", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(quorvel_set_quick_path)),
    METH_FASTCALL | METH_KEYWORDS, "_set_quick_path(name, on)\n--\n\n"};

// _set_read_audit(on) -> whether this build has the read audit of the
// formula engine (a build with the C++ tests); it is then on or off as asked.
// The Python tests turn it on; not in __all__.
PyObject* quorvel_set_read_audit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const char* const names[] = {"on"};
    PyObject* a[1];
    if (!unpack_args("_set_read_audit", args, nargs, kwnames, names, 1, a)) return nullptr;
    int on = PyObject_IsTrue(a[0]);
    if (on < 0) return nullptr;
    return PyBool_FromLong(formula::set_read_audit(on == 1) ? 1 : 0);
  });
}

PyMethodDef set_read_audit_def = {
    "_set_read_audit", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(quorvel_set_read_audit)),
    METH_FASTCALL | METH_KEYWORDS, "_set_read_audit(on)\n--\n\n"};

// Sets module.<name> = obj (stealing it) and appends name to __all__.
int add_exported(PyObject* module, const char* name, PyObject* obj) {
  Ref owned(obj);
  if (!owned) return -1;
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return -1;
  }
  if (PyModule_AddObjectRef(module, name, owned.get()) < 0) return -1;
  Ref text(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return -1;
  return 0;
}

int add_function(PyObject* module, PyMethodDef* def) {
  Ref module_name(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  return add_exported(module, def->ml_name, PyCFunction_NewEx(def, nullptr, module_name.get()));
}

// How often other Python threads get the GIL while a run holds it: the
// interpreter's own default switch interval.
constexpr auto kSwitchInterval = std::chrono::milliseconds(5);
// Long enough for a thread woken by the release to take the GIL first.
constexpr auto kHandOver = std::chrono::microseconds(100);

// Whether the interpreter has a thread besides the caller's.
bool other_threads() {
  PyThreadState* head = PyInterpreterState_ThreadHead(PyInterpreterState_Get());
  return head && PyThreadState_Next(head);
}

// Called every couple of milliseconds of a run, which holds the GIL
// throughout. A release alone lets no waiting thread in: this thread takes
// the GIL back before a woken one runs. So once per switch interval, while
// other threads exist, it waits a moment without the GIL, as the
// interpreter's loop hands it over. Then runs pending signal handlers; true
// when one raised (KeyboardInterrupt), which stops the run.
// The GIL is taken back through take_gil: a daemon thread may be ended
// there while the interpreter finalizes, and is then told to stop should
// anything on its way out ask again.
bool python_interrupt_check() {
  if (thread_ending()) return true;
  GilRelease& released = gil_release();
  if (released.state) {
    // A phase without the GIL (a load, a save): only the main thread runs
    // signal handlers, and it takes the GIL just for that. While they run,
    // the thread holds it.
    if (!released.hears_signals) return false;
    take_gil(std::exchange(released.state, nullptr));
    const bool stop = PyErr_CheckSignals() < 0;
    released.state = PyEval_SaveThread();
    return stop;
  }
  // Only touched with the GIL held.
  static std::chrono::steady_clock::time_point last_hand_over;
  const auto now = std::chrono::steady_clock::now();
  const bool hand_over = now - last_hand_over >= kSwitchInterval && other_threads();
  PyThreadState* saved = PyEval_SaveThread();
  if (hand_over) std::this_thread::sleep_for(kHandOver);
  take_gil(saved);
  if (hand_over) last_hand_over = std::chrono::steady_clock::now();
  // A handler may evaluate formulas on another Vm, or free one: it must
  // neither see nor disturb what this evaluation keeps.
  formula::PassStateSetAside aside;
  return PyErr_CheckSignals() < 0;
}

int quorvel_exec(PyObject* module) {
  return guarded([&]() -> int {
    set_interrupt_check(python_interrupt_check);
    if (!PyModule_Check(module)) {
      PyErr_SetString(PyExc_TypeError, "quorvel: execution step needs a module object");
      return -1;
    }
    if (add_function(module, &hello_def) < 0) return -1;
    if (add_function(module, &run_macro_def) < 0) return -1;
    if (add_function(module, &load_workbook_def) < 0) return -1;
    {
      Ref module_name(PyModule_GetNameObject(module));
      if (!module_name) return -1;
      Ref fn(PyCFunction_NewEx(&set_quick_path_def, nullptr, module_name.get()));
      if (!fn || PyModule_AddObjectRef(module, set_quick_path_def.ml_name, fn.get()) < 0) return -1;
      Ref audit(PyCFunction_NewEx(&set_read_audit_def, nullptr, module_name.get()));
      if (!audit || PyModule_AddObjectRef(module, set_read_audit_def.ml_name, audit.get()) < 0) return -1;
    }
    PyObject* vm_type = create_vm_type(module);
    if (!vm_type) return -1;
    types().vm = reinterpret_cast<PyTypeObject*>(vm_type);
    Py_INCREF(vm_type);  // the registry keeps its own reference
    if (add_exported(module, "Vm", vm_type) < 0) return -1;
    PyObject* excel_error = create_excel_error_type(module);
    if (!excel_error) return -1;
    types().excel_error = reinterpret_cast<PyTypeObject*>(excel_error);
    Py_INCREF(excel_error);  // the registry keeps its own reference
    if (add_exported(module, "ExcelError", excel_error) < 0) return -1;
    PyObject* skipped = PyErr_NewExceptionWithDoc(
        "quorvel.SkippedStatementWarning",
        "A VBA statement the model does not carry out was skipped, or a ByRef\n"
        "parameter is passed by value; the warning names it and its line in the\n"
        "module.",
        PyExc_UserWarning, nullptr);
    if (!skipped) return -1;
    types().skipped_statement_warning = skipped;
    Py_INCREF(skipped);  // the registry keeps its own reference
    if (add_exported(module, "SkippedStatementWarning", skipped) < 0) return -1;
    types().warning_registries = PyDict_New();
    if (!types().warning_registries) return -1;
    return 0;
  });
}

PyModuleDef_Slot quorvel_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(quorvel_exec)},
    {0, nullptr},
};

PyModuleDef quorvel_module = {
    PyModuleDef_HEAD_INIT, "quorvel", "", 0, nullptr, quorvel_slots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace quorvel::py

PyMODINIT_FUNC PyInit_quorvel(void) { return PyModuleDef_Init(&quorvel::py::quorvel_module); }
