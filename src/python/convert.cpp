#include "python/convert.h"

#include <datetime.h>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/module.h"
#include "types/serial.h"
#include "types/stack_guard.h"

namespace quorvel::py {

namespace {

// The datetime C API, imported on first use.
PyDateTime_CAPI* datetime_api() {
  static PyDateTime_CAPI* api = nullptr;
  if (!api) api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
  return api;
}

PyObject* date_to_py(int64_t serial) {
  if (serial >= 1) {
    Ymd ymd = serial_to_ymd(serial);
    if (ymd.year >= 1 && ymd.year <= 9999) {
      PyDateTime_CAPI* api = datetime_api();
      if (!api) return nullptr;
      PyObject* d = api->Date_FromDate(ymd.year, static_cast<int>(ymd.month), static_cast<int>(ymd.day),
                                       api->DateType);
      if (d) return d;
      if (!PyErr_ExceptionMatches(PyExc_ValueError)) return nullptr;
      PyErr_Clear();
    }
  }
  return new_str(serial_to_display(serial));
}

// A numpy boolean scalar, recognised by its type's name and module so numpy
// is never imported here.
bool is_numpy_bool(PyObject* o) {
  PyTypeObject* tp = Py_TYPE(o);
  const char* full = tp->tp_name;
  // Static types carry "module.name" in tp_name.
  if (std::strcmp(full, "numpy.bool_") == 0 || std::strcmp(full, "numpy.bool") == 0) return true;
  if (std::strcmp(full, "bool_") != 0 && std::strcmp(full, "bool") != 0) return false;
  Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(module.get()) && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

// Whether a datetime (or a subclass such as pandas' Timestamp, which keeps
// its nanoseconds apart) has a time of day.
bool has_time_of_day(PyObject* o, PyTypeObject* datetime_type) {
  if (PyDateTime_DATE_GET_HOUR(o) != 0 || PyDateTime_DATE_GET_MINUTE(o) != 0 || PyDateTime_DATE_GET_SECOND(o) != 0 ||
      PyDateTime_DATE_GET_MICROSECOND(o) != 0)
    return true;
  if (Py_TYPE(o) == datetime_type) return false;
  Ref nanos(PyObject_GetAttrString(o, "nanosecond"));
  if (!nanos) {
    PyErr_Clear();
    return false;
  }
  int truth = PyObject_IsTrue(nanos.get());
  if (truth < 0) PyErr_Clear();
  return truth == 1;
}

// The Date of a datetime.date, or of a datetime at midnight (a Date holds
// whole days). Serials count 1900-02-29 as a day, so from March 1900 on they
// run one ahead of the calendar.
Result<Variant> date_from_py(PyObject* o, PyDateTime_CAPI* api) {
  if (PyObject_TypeCheck(o, api->DateTimeType) && has_time_of_day(o, api->DateTimeType))
    return fail(std::string(kDateHasTime));
  int64_t days = days_from_civil(PyDateTime_GET_YEAR(o), static_cast<unsigned>(PyDateTime_GET_MONTH(o)),
                                 static_cast<unsigned>(PyDateTime_GET_DAY(o))) -
                 kSerialEpochDays;
  if (days < 1) return fail(std::string(kDateTooEarly));
  return Variant(Date{days >= 60 ? days + 1 : days});
}

ExcelError error_of_code(std::string_view code) {
  // Any code but these six, "#VALUE!" included, is the Value error.
  if (code == "#VALUE!") return ExcelError::Value;
  std::optional<ExcelError> e = error_from_code(code);
  return e ? *e : ExcelError::Value;
}

}  // namespace

PyObject* variant_to_py(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer:
      return PyLong_FromLongLong(v.as<int64_t>());
    case Kind::Float:
      return PyFloat_FromDouble(v.as<double>());
    case Kind::Str:
      return new_str(v.as<std::string>());
    case Kind::Boolean:
      return PyBool_FromLong(v.as<bool>() ? 1 : 0);
    case Kind::Date:
      return date_to_py(v.as<Date>().serial);
    case Kind::Error:
      return new_excel_error(error_code(v.as<ExcelError>()));
    case Kind::Empty:
    case Kind::Null:
      Py_RETURN_NONE;
    case Kind::Array: {
      if (stack_exhausted()) {
        PyErr_SetString(PyExc_RecursionError, "Value too deeply nested to convert");
        return nullptr;
      }
      const Array& items = v.as<Array>();
      Ref list(PyList_New(static_cast<Py_ssize_t>(items.size())));
      if (!list) return nullptr;
      for (size_t i = 0; i < items.size(); ++i) {
        PyObject* item = variant_to_py(items[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
      }
      return list.release();
    }
    case Kind::Record: {
      if (stack_exhausted()) {
        PyErr_SetString(PyExc_RecursionError, "Value too deeply nested to convert");
        return nullptr;
      }
      Ref dict(PyDict_New());
      if (!dict) return nullptr;
      for (const auto& [name, field] : v.as<Record>().fields) {
        Ref key(new_str(name));
        if (!key) return nullptr;
        Ref value(variant_to_py(field));
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
      }
      return dict.release();
    }
  }
  Py_RETURN_NONE;
}

Result<Variant> py_to_variant(PyObject* o) {
  if (o == Py_None) return Variant();
  if (PyBool_Check(o)) return Variant(o == Py_True);
  if (PyDateTime_CAPI* api = datetime_api(); !api) {
    PyErr_Clear();  // no datetime module: no value is a date
  } else if (PyObject_TypeCheck(o, api->DateType)) {
    return date_from_py(o, api);
  }
  if (is_numpy_bool(o)) {
    int truth = PyObject_IsTrue(o);
    if (truth >= 0) return Variant(truth == 1);
    PyErr_Clear();
  }
  if (!PyFloat_Check(o)) {
    // int and any object with __index__; floats are left to the next step.
    long long n = PyLong_AsLongLong(o);
    if (!(n == -1 && PyErr_Occurred())) return Variant(static_cast<int64_t>(n));
    PyErr_Clear();
  }
  {
    double d = PyFloat_AsDouble(o);
    if (!(d == -1.0 && PyErr_Occurred())) return Variant(d);
    PyErr_Clear();
  }
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (s) return Variant(std::string(s, static_cast<size_t>(n)));
    PyErr_Clear();
  }
  if (std::optional<std::string_view> code = excel_error_code(o)) return Variant(error_of_code(*code));
  return fail(std::string(kUnsupportedValue));
}

namespace {

// One str object per distinct text: loaded sheets repeat few texts over many
// cells. The views point into the cell store, which the caller's borrow keeps
// unchanged while the dict is built.
class TextCache {
 public:
  ~TextCache() {
    for (auto& [text, obj] : objects_) Py_DECREF(obj);
  }
  // New reference.
  PyObject* get(const std::string& text) {
    if (text.size() > kLongest) return new_str(text);
    auto it = objects_.find(std::string_view(text));
    if (it != objects_.end()) return Py_NewRef(it->second);
    PyObject* obj = new_str(text);
    if (obj && objects_.size() < kMaxEntries) objects_.emplace(std::string_view(text), Py_NewRef(obj));
    return obj;
  }

 private:
  // Long texts are rarely repeated; a bounded table keeps unique texts from
  // growing it without end.
  static constexpr size_t kLongest = 256;
  static constexpr size_t kMaxEntries = size_t{1} << 16;
  std::unordered_map<std::string_view, PyObject*> objects_;
};

// Keys share their int objects: the row while it lasts (the map is
// row-major), and the columns of the first few thousand.
class KeyMaker {
 public:
  ~KeyMaker() {
    Py_XDECREF(row_int_);
    for (PyObject* o : col_ints_) Py_XDECREF(o);
  }
  // New reference to the tuple (row, col).
  PyObject* key(uint32_t row, uint32_t col) {
    if (!row_int_ || row_ != row) {
      Py_XDECREF(row_int_);
      row_int_ = PyLong_FromUnsignedLong(row);
      if (!row_int_) return nullptr;
      row_ = row;
    }
    PyObject* col_int = nullptr;
    if (col < kCachedCols) {
      if (col_ints_.size() <= col) col_ints_.resize(col + 1, nullptr);
      if (!col_ints_[col]) {
        col_ints_[col] = PyLong_FromUnsignedLong(col);
        if (!col_ints_[col]) return nullptr;
      }
      col_int = Py_NewRef(col_ints_[col]);
    } else {
      col_int = PyLong_FromUnsignedLong(col);
      if (!col_int) return nullptr;
    }
    PyObject* tuple = PyTuple_New(2);
    if (!tuple) {
      Py_DECREF(col_int);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, 0, Py_NewRef(row_int_));
    PyTuple_SET_ITEM(tuple, 1, col_int);
    // Two ints can never be part of a cycle: keep the collector from
    // walking a million keys.
    PyObject_GC_UnTrack(tuple);
    return tuple;
  }

 private:
  static constexpr uint32_t kCachedCols = 4096;
  std::vector<PyObject*> col_ints_;
  PyObject* row_int_ = nullptr;
  uint32_t row_ = 0;
};

// Holds the cycle collector off while a large result is built: every key
// tuple counts towards its next run, and a full run would walk the whole
// heap, yet nothing built here can form a cycle and no Python code runs.
class CollectorPause {
 public:
  CollectorPause() : was_on_(PyGC_Disable() == 1) {}
  ~CollectorPause() {
    if (was_on_) PyGC_Enable();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  bool was_on_;
};

// Bytes ahead of the current cell's node that the quick path prefetches.
constexpr size_t kNodesAhead = 1024;

// Keys and values made ahead and inserted in runs, so the dict's cache
// misses come one after another, not between allocations (a run of 512
// made cells() of a million loaded cells some 7% faster; longer runs gain
// nothing more).
class Batch {
 public:
  ~Batch() { drop(); }
  void add(PyObject* key, PyObject* value) { items_[n_++] = {key, value}; }
  bool full() const { return n_ == kSize; }
  bool flush(PyObject* dict) {
    for (size_t i = 0; i < n_; ++i) {
      if (PyDict_SetItem(dict, items_[i].key, items_[i].value) < 0) return false;
    }
    drop();
    return true;
  }

 private:
  void drop() {
    for (size_t i = 0; i < n_; ++i) {
      Py_DECREF(items_[i].key);
      Py_DECREF(items_[i].value);
    }
    n_ = 0;
  }
  static constexpr size_t kSize = 512;
  struct Item {
    PyObject* key;
    PyObject* value;
  };
  Item items_[kSize];
  size_t n_ = 0;
};

PyObject* cells_to_dict_quick(const CellMap& cells) {
  CollectorPause pause;
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  KeyMaker keys;
  TextCache texts;
  Batch batch;
  for (const auto& [pos, content] : cells) {
    // A loaded sheet's nodes lie in memory in key order: the ones a few
    // cells on are fetched meanwhile. Only a hint, so an address past the
    // store is harmless.
    __builtin_prefetch(reinterpret_cast<const char*>(&content) + kNodesAhead);
    const Variant& v = content.value;
    if (v.is_empty()) continue;
    Ref key(keys.key(pos.row, pos.col));
    if (!key) return nullptr;
    const std::string* text = v.get_if<std::string>();
    Ref value(text ? texts.get(*text) : variant_to_py(v));
    if (!value) return nullptr;
    batch.add(key.release(), value.release());
    if (batch.full() && !batch.flush(dict.get())) return nullptr;
  }
  if (!batch.flush(dict.get())) return nullptr;
  return dict.release();
}

// The plain twin: a fresh key and value object for every cell.
PyObject* cells_to_dict_plain(const CellMap& cells) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [pos, content] : cells) {
    if (content.value.is_empty()) continue;
    Ref key(Py_BuildValue("(kk)", static_cast<unsigned long>(pos.row), static_cast<unsigned long>(pos.col)));
    if (!key) return nullptr;
    Ref value(variant_to_py(content.value));
    if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace

bool cells_quick_path = true;

PyObject* cells_to_dict(const CellMap& cells) {
  return cells_quick_path ? cells_to_dict_quick(cells) : cells_to_dict_plain(cells);
}

}  // namespace quorvel::py
