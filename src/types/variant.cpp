/*
 * Gives a Variant its two text forms, its truth value and its teardown. display_text and
 * debug_text both run render, which walks the value with its own stack and takes the wording of
 * leaves and record keys from the functions passed in. ~Variant calls release_nested for arrays
 * and records, which also replaces recursion with a work list. The enum lookups index tables by
 * enumerator value, so tables and enums must keep the same order.
 */
#include "types/variant.h"

#include <algorithm>

#include "types/numtext.h"
#include "types/serial.h"
#include "types/unicode.h"

namespace quorvel {

namespace {
// Both error tables run parallel to ExcelError: Num has the value 5, so entry 5 holds "#NUM!" here
// and "Num" below. A change of order must be made in all three places.
constexpr std::string_view kErrorCodes[] = {"#DIV/0!", "#N/A", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!"};
constexpr std::string_view kErrorNames[] = {"DivZero", "NA", "Value", "Ref", "Name", "Num", "Null"};
constexpr std::string_view kKindNames[] = {"Integer", "Float", "Str", "Boolean", "Date",
                                           "Error",   "Empty", "Null", "Array",  "Record"};
}  // namespace

std::string_view error_code(ExcelError e) { return kErrorCodes[static_cast<size_t>(e)]; }
std::string_view error_name(ExcelError e) { return kErrorNames[static_cast<size_t>(e)]; }
std::string_view kind_name(Kind k) { return kKindNames[static_cast<size_t>(k)]; }

// The position of the match is the enumerator's value, so "#REF!" at index 3 gives
// ExcelError::Ref. The comparison is exact, so "#ref!" gives nullopt.
std::optional<ExcelError> error_from_code(std::string_view code) {
  for (size_t i = 0; i < std::size(kErrorCodes); ++i)
    if (kErrorCodes[i] == code) return static_cast<ExcelError>(i);
  return std::nullopt;
}

// Names compare byte for byte and the first match wins. The pointer leads into `fields`, so it may
// dangle once set appends another field.
Variant* Record::find(std::string_view name) {
  for (auto& [k, v] : fields)
    if (k == name) return &v;
  return nullptr;
}

const Variant* Record::find(std::string_view name) const {
  for (const auto& [k, v] : fields)
    if (k == name) return &v;
  return nullptr;
}

// An existing field keeps its position and only its value changes; a new name goes to the end.
// Going through set thus keeps names unique. Since `value` is taken by value, it may come from a
// field of this same record even when the vector has to grow.
Variant& Record::set(std::string_view name, Variant value) {
  if (Variant* v = find(name)) {
    *v = std::move(value);
    return *v;
  }
  fields.emplace_back(std::string(name), std::move(value));
  return fields.back().second;
}

namespace {

// Looks just one level down: [1, 2] gives false and [1, [2]] gives true. False means that plain
// member destruction cannot recurse further.
bool has_nested(const Variant& v) {
  if (const Array* a = v.get_if<Array>()) {
    for (const Variant& e : *a)
      if (e.is<Array>() || e.is<Record>()) return true;
  } else if (const Record* r = v.get_if<Record>()) {
    for (const auto& f : r->fields)
      if (f.second.is<Array>() || f.second.is<Record>()) return true;
  }
  return false;
}

}  // namespace

// The early return keeps flat containers from paying for a work list. It also ends the nested
// destructor calls that drain sets off, because the containers it clears hold only scalars and
// moved-from, empty containers by then.
void Variant::release_nested() {
  if (!has_nested(*this)) return;
  // Move nested containers onto a work list so each level is destroyed flat.
  std::vector<Variant> work;
  auto drain = [&work](Variant& v) {
    if (Array* a = v.get_if<Array>()) {
      for (Variant& e : *a)
        if (e.is<Array>() || e.is<Record>()) work.push_back(std::move(e));
      a->clear();
    } else if (Record* r = v.get_if<Record>()) {
      for (auto& f : r->fields)
        if (f.second.is<Array>() || f.second.is<Record>()) work.push_back(std::move(f.second));
      r->fields.clear();
    }
  };
  drain(*this);
  while (!work.empty()) {
    // The item must leave the list before drain runs, because drain pushes onto `work` and may
    // reallocate it. For [[[1]]] the root hands over [[1]], which in turn hands over [1]; every
    // shell is flat when `v` is destroyed.
    Variant v = std::move(work.back());
    work.pop_back();
    drain(v);
  }
}

Variant whole_or_float(double d) {
  if (auto i = whole_int64(d)) return Variant(*i);
  return Variant(d);
}

namespace {

// Nested values are rendered with an explicit stack so deep data cannot
// exhaust the C stack; arrays stream into their parent's text, records collect
// their entries first because the display form sorts them.
template <class Leaf, class Keys>
std::string render(const Variant& root, Leaf leaf, Keys record_keys, bool sort_records) {
  // An open container. `next` is the index of the child to write next, and `keys` and `entries`
  // stay empty for arrays. `out` points at the result or at the last entry of an enclosing record.
  // That entry stays put when the stack reallocates, since moving a Frame moves its vectors
  // without moving their elements, and the record adds no entry while a child is open.
  struct Frame {
    const Variant* v;
    size_t next;
    std::string* out;                  // where this container's text goes
    std::vector<std::string> keys;     // record entry prefixes
    std::vector<std::string> entries;  // finished record entries
  };
  std::string result;
  std::vector<Frame> stack;
  // Writes a leaf into `out`, or opens a frame for a container.
  auto emit = [&](const Variant& v, std::string* out) {
    if (const Array* a = v.get_if<Array>()) {
      (void)a;
      out->push_back('[');
      stack.push_back(Frame{&v, 0, out, {}, {}});
    } else if (const Record* r = v.get_if<Record>()) {
      // No brace is written yet: the record's text reaches `out` only once its entries are
      // complete and perhaps sorted.
      stack.push_back(Frame{&v, 0, out, record_keys(*r), {}});
    } else {
      *out += leaf(v);
    }
  };
  emit(root, &result);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (const Array* a = f.v->template get_if<Array>()) {
      if (f.next < a->size()) {
        if (f.next > 0) *f.out += ", ";
        const Variant& child = (*a)[f.next++];
        // emit may grow the stack and leave `f` dangling, so `next` is advanced beforehand and the
        // loop starts over straight afterwards.
        emit(child, f.out);
        continue;
      }
      f.out->push_back(']');
      stack.pop_back();
      continue;
    }
    const Record& r = f.v->template as<Record>();
    if (f.next < r.fields.size()) {
      // The entry starts as its key prefix and the child appends to it, so "a: " becomes "a: 1".
      f.entries.push_back(f.keys[f.next]);
      const Variant& child = r.fields[f.next++].second;
      emit(child, &f.entries.back());
      continue;
    }
    // Whole entries are compared, key prefix included. A space sorts below a colon, so "a b: 2"
    // comes before "a: 1".
    if (sort_records) std::stable_sort(f.entries.begin(), f.entries.end());
    std::string* out = f.out;
    out->push_back('{');
    for (size_t i = 0; i < f.entries.size(); ++i) {
      if (i) *out += ", ";
      *out += f.entries[i];
    }
    out->push_back('}');
    stack.pop_back();
  }
  return result;
}

// Text comes out bare, so the text "1" and the Integer 1 look alike here. The default covers
// arrays and records, which emit turns into frames and does not pass on.
std::string display_leaf(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return format_int(v.as<int64_t>());
    case Kind::Float: return format_shortest(v.as<double>());
    case Kind::Str: return v.as<std::string>();
    case Kind::Boolean: return v.as<bool>() ? "True" : "False";
    case Kind::Date: return serial_to_display(v.as<Date>().serial);
    case Kind::Error: return std::string(error_code(v.as<ExcelError>()));
    case Kind::Empty: return "";
    case Kind::Null: return "Null";
    default: return "";
  }
}

// The tag tells kinds apart that display_leaf may show alike, and a date appears as its raw serial
// number.
std::string debug_leaf(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return "Integer(" + format_int(v.as<int64_t>()) + ")";
    case Kind::Float: return "Float(" + format_debug_float(v.as<double>()) + ")";
    case Kind::Str: return "Str(" + debug_quote(v.as<std::string>()) + ")";
    case Kind::Boolean: return v.as<bool>() ? "Boolean(true)" : "Boolean(false)";
    case Kind::Date: return "Date(" + format_int(v.as<Date>().serial) + ")";
    case Kind::Error: return "Error(" + std::string(error_name(v.as<ExcelError>())) + ")";
    case Kind::Empty: return "Empty";
    case Kind::Null: return "Null";
    default: return "";
  }
}

}  // namespace

// Sorting makes the text independent of insertion order. An Empty element leaves a gap, so 1,
// Empty, 2 reads "[1, , 2]".
std::string display_text(const Variant& v) {
  return render(v, display_leaf, [](const Record& r) {
    std::vector<std::string> keys;
    for (const auto& f : r.fields) keys.push_back(f.first + ": ");
    return keys;
  }, true);
}

// Records keep their insertion order here, and their keys are quoted and escaped like texts.
std::string debug_text(const Variant& v) {
  return render(v, debug_leaf, [](const Record& r) {
    std::vector<std::string> keys;
    for (const auto& f : r.fields) keys.push_back(debug_quote(f.first) + ": ");
    return keys;
  }, false);
}

std::string debug_text(ExcelError e) { return std::string(error_name(e)); }

// NaN differs from zero and so counts as true, while -0.0 is false. The texts "0" and "False" are
// true because they are not empty, and a record is true even without fields.
bool is_truthy(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: return v.as<int64_t>() != 0;
    case Kind::Float: return v.as<double>() != 0.0;
    case Kind::Str: return !v.as<std::string>().empty();
    case Kind::Array: return !v.as<Array>().empty();
    case Kind::Boolean: return v.as<bool>();
    case Kind::Date:
    case Kind::Record: return true;
    case Kind::Error:
    case Kind::Empty:
    case Kind::Null: return false;
  }
  return false;
}

}  // namespace quorvel
