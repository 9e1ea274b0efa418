#include "python/convert.h"

#include <datetime.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/module.h"
#include "types/serial.h"
#include "types/stack_guard.h"

namespace quorvel::py {

namespace {

constexpr const char* kUnsupported = "Unsupported cell value type";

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
  return fail(kUnsupported);
}

namespace {

// A dict sized for `n` entries up front, so a million inserts never rehash.
PyObject* new_dict_for(size_t n) {
#if PY_VERSION_HEX < 0x030D0000
  return _PyDict_NewPresized(static_cast<Py_ssize_t>(std::min<size_t>(n, PY_SSIZE_T_MAX)));
#else
  (void)n;
  return PyDict_New();
#endif
}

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
    if (it != objects_.end()) {
      Py_INCREF(it->second);
      return it->second;
    }
    PyObject* obj = new_str(text);
    if (obj && objects_.size() < kMaxEntries) {
      objects_.emplace(std::string_view(text), obj);
      Py_INCREF(obj);
    }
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
  // The hash of a key made here. CPython hashes a tuple of two ints below
  // 2^61 by a fixed formula, computed here once the first key shows that
  // this interpreter still uses it.
  Py_hash_t hash(PyObject* key, uint32_t row, uint32_t col) {
    if (formula_ == Formula::Unchecked) {
      Py_hash_t h = PyObject_Hash(key);
      if (h == -1) return -1;
      formula_ = h == pair_hash(row, col) ? Formula::Holds : Formula::Differs;
      return h;
    }
    return formula_ == Formula::Holds ? pair_hash(row, col) : PyObject_Hash(key);
  }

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
      col_int = col_ints_[col];
      Py_INCREF(col_int);
    } else {
      col_int = PyLong_FromUnsignedLong(col);
      if (!col_int) return nullptr;
    }
    PyObject* tuple = PyTuple_New(2);
    if (!tuple) {
      Py_DECREF(col_int);
      return nullptr;
    }
    Py_INCREF(row_int_);
    PyTuple_SET_ITEM(tuple, 0, row_int_);
    PyTuple_SET_ITEM(tuple, 1, col_int);
    // Two ints can never be part of a cycle: keep the collector from
    // walking a million keys.
    PyObject_GC_UnTrack(tuple);
    return tuple;
  }

 private:
  static Py_hash_t pair_hash(uint64_t a, uint64_t b) {
    if constexpr (sizeof(Py_hash_t) != 8) {
      return -1;  // never matches a real hash
    } else {
      constexpr uint64_t kPrime1 = 11400714785074694791ull;
      constexpr uint64_t kPrime2 = 14029467366897019727ull;
      constexpr uint64_t kPrime5 = 2870177450012600261ull;
      uint64_t acc = kPrime5;
      for (uint64_t lane : {a, b}) {
        acc += lane * kPrime2;
        acc = (acc << 31) | (acc >> 33);
        acc *= kPrime1;
      }
      acc += 2 ^ (kPrime5 ^ 3527539ull);
      return acc == UINT64_MAX ? 1546275796 : static_cast<Py_hash_t>(acc);
    }
  }

  enum class Formula : uint8_t { Unchecked, Holds, Differs };
  Formula formula_ = Formula::Unchecked;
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

// Filling a dict with a million keys is bound by cache misses at random
// places of its index table and entries. Keys are hashed a few inserts ahead
// and their slots prefetched, so the misses overlap instead of queueing. The
// prefetch addresses follow CPython 3.11's private table layout; elsewhere
// keys go in unprefetched.
class DictFiller {
 public:
  explicit DictFiller(PyObject* dict) : dict_(dict) {}
  ~DictFiller() {
    for (; count_ > 0; --count_, ++head_) {
      Pending& p = ring_[head_ % kDepth];
      Py_DECREF(p.key);
      Py_DECREF(p.value);
    }
  }
  DictFiller(const DictFiller&) = delete;
  DictFiller& operator=(const DictFiller&) = delete;

  // Steals both references; `hash` is the key's. False with a Python error
  // set.
  bool add(PyObject* key, PyObject* value, Py_hash_t hash) {
    if (count_ == kDepth && !insert_oldest()) {
      Py_DECREF(key);
      Py_DECREF(value);
      return false;
    }
    // The prefetches stay in this function: GCC takes a helper holding
    // nothing but a prefetch for one without effect and drops its calls.
    Probes slots = index_slots(hash);
    for (const char* at : slots.at) {
      if (at) __builtin_prefetch(at);
    }
    ring_[(head_ + count_) % kDepth] = Pending{key, value, hash};
    ++count_;
    // By now the index slots of a key added half the ring ago are cached.
    if (count_ > kDepth / 2) {
      for (const char* at : entries_probed(ring_[(head_ + count_ - 1 - kDepth / 2) % kDepth].hash).at) {
        if (at) __builtin_prefetch(at);
      }
    }
    return true;
  }

  bool finish() {
    while (count_ > 0) {
      if (!insert_oldest()) return false;
    }
    return true;
  }

 private:
  struct Pending {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_hash_t hash = 0;
  };
  static constexpr size_t kDepth = 32;
  struct Probes {
    const char* at[2] = {nullptr, nullptr};
  };

  bool insert_oldest() {
    Pending p = ring_[head_ % kDepth];
    ++head_;
    --count_;
    int rc = _PyDict_SetItem_KnownHash(dict_, p.key, p.value, p.hash);
    Py_DECREF(p.key);
    Py_DECREF(p.value);
    return rc == 0;
  }

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
  // The leading fields of a dict's key table; the index table follows them
  // and the entries follow the index table.
  struct KeysHead {
    Py_ssize_t refcnt;
    uint8_t log2_size;
    uint8_t log2_index_bytes;
    uint8_t kind;
    uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t nentries;
  };
  static constexpr uint8_t kGeneralKeys = 0;
  struct Entry {
    Py_hash_t hash;
    PyObject* key;
    PyObject* value;
  };

  const KeysHead* keys() const {
    return reinterpret_cast<const KeysHead*>(reinterpret_cast<PyDictObject*>(dict_)->ma_keys);
  }
  static const char* indices(const KeysHead* k) { return reinterpret_cast<const char*>(k) + sizeof(KeysHead); }
  static size_t slot(const KeysHead* k, Py_hash_t hash) {
    return static_cast<size_t>(hash) & ((size_t{1} << k->log2_size) - 1);
  }
  static unsigned index_width_log2(const KeysHead* k) { return k->log2_index_bytes - k->log2_size; }

  // The index slots an insert probes first, and the entries it compares
  // against there.
  Probes index_slots(Py_hash_t hash) const {
    const KeysHead* k = keys();
    size_t mask = (size_t{1} << k->log2_size) - 1;
    size_t first = static_cast<size_t>(hash) & mask;
    size_t second = mask & (first * 5 + (static_cast<size_t>(hash) >> 5) + 1);
    return Probes{{indices(k) + (first << index_width_log2(k)), indices(k) + (second << index_width_log2(k))}};
  }
  Probes entries_probed(Py_hash_t hash) const {
    const KeysHead* k = keys();
    Probes out;
    if (k->kind != kGeneralKeys) return out;
    Probes slots = index_slots(hash);
    const char* entries = indices(k) + (size_t{1} << k->log2_index_bytes);
    for (size_t n = 0; n < 2; ++n) {
      int64_t ix = index_at(k, slots.at[n]);
      if (ix < 0) break;  // an empty slot ends the probing
      out.at[n] = entries + static_cast<size_t>(ix) * sizeof(Entry);
    }
    return out;
  }
  static int64_t index_at(const KeysHead* k, const char* at) {
    switch (index_width_log2(k)) {
      case 0: return *reinterpret_cast<const int8_t*>(at);
      case 1: return *reinterpret_cast<const int16_t*>(at);
      case 2: return *reinterpret_cast<const int32_t*>(at);
      default: return *reinterpret_cast<const int64_t*>(at);
    }
  }
#else
  Probes index_slots(Py_hash_t) const { return Probes{}; }
  Probes entries_probed(Py_hash_t) const { return Probes{}; }
#endif

  PyObject* dict_;
  Pending ring_[kDepth];
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace

// Bytes ahead of the current cell's node that cells_to_dict prefetches.
constexpr size_t kNodesAhead = 1024;

PyObject* cells_to_dict(const CellMap& cells) {
  CollectorPause pause;
  Ref dict(new_dict_for(cells.size()));
  if (!dict) return nullptr;
  KeyMaker keys;
  TextCache texts;
  DictFiller filler(dict.get());
  for (const auto& [pos, content] : cells) {
    // A loaded sheet's nodes lie in memory in key order: the ones a few
    // cells on are fetched meanwhile. Only a hint, so an address past the
    // store is harmless.
    __builtin_prefetch(reinterpret_cast<const char*>(&content) + kNodesAhead);
    const Variant& v = content.value;
    if (v.is_empty()) continue;
    Ref key(keys.key(pos.row, pos.col));
    if (!key) return nullptr;
    Py_hash_t hash = keys.hash(key.get(), pos.row, pos.col);
    if (hash == -1) return nullptr;
    Ref value;
    if (const std::string* text = v.get_if<std::string>()) {
      value = Ref(texts.get(*text));
    } else {
      value = Ref(variant_to_py(v));
    }
    if (!value || !filler.add(key.release(), value.release(), hash)) return nullptr;
  }
  if (!filler.finish()) return nullptr;
  return dict.release();
}

}  // namespace quorvel::py
