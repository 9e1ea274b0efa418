// The value type shared by the formula engine, the interpreter, the file
// readers and the Python layer, with its two text forms.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel {

// ORDER: the seven worksheet errors; the order is part of the interface.
enum class ExcelError : uint8_t { DivZero, NA, Value, Ref, Name, Num, Null };

std::string_view error_code(ExcelError e);  // "#DIV/0!"
std::string_view error_name(ExcelError e);  // "DivZero"
std::optional<ExcelError> error_from_code(std::string_view code);

struct Variant;

struct Date {
  int64_t serial = 0;
  bool operator==(const Date&) const = default;
};
struct Empty {};
struct Null {};

// A list of values, row after row, and the rows and columns the function
// that made it arranged them in (`height` x `width`). A list with no such
// arrangement (0 x 0, or one that no longer counts its items) lays out as a
// column of them. Readers that only walk the items never look at the shape.
struct Array : std::vector<Variant> {
  using std::vector<Variant>::vector;
  Array() = default;
  Array(std::vector<Variant> items) noexcept : std::vector<Variant>(std::move(items)) {}

  // The arrangement, when it counts the items.
  bool shaped() const { return width > 0 && uint64_t{height} * width == size(); }

  uint32_t height = 0;
  uint32_t width = 0;
};

// Field map of a user Type value. Small, so a flat list; iteration order is
// insertion order, which callers must not rely on.
struct Record {
  std::vector<std::pair<std::string, Variant>> fields;

  Variant* find(std::string_view name);
  const Variant* find(std::string_view name) const;
  Variant& set(std::string_view name, Variant value);
};

// ORDER: the ten kinds; Kind values equal the variant indices below.
// GCC's -Wshadow counts a scoped enumerator as shadowing the alias Array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class Kind : uint8_t { Integer, Float, Str, Boolean, Date, Error, Empty, Null, Array, Record };
#pragma GCC diagnostic pop

struct Variant {
  using Data = std::variant<int64_t, double, std::string, bool, Date, ExcelError, Empty, Null, Array, Record>;
  Data data;

  Variant() : data(Empty{}) {}
  Variant(int64_t v) : data(v) {}
  Variant(int v) : data(int64_t{v}) {}
  Variant(double v) : data(v) {}
  Variant(std::string v) : data(std::move(v)) {}
  Variant(std::string_view v) : data(std::string(v)) {}
  Variant(const char* v) : data(std::string(v)) {}
  Variant(bool v) : data(v) {}
  Variant(Date v) : data(v) {}
  Variant(ExcelError v) : data(v) {}
  Variant(Empty v) : data(v) {}
  Variant(Null v) : data(v) {}
  Variant(Array v) : data(std::move(v)) {}
  Variant(Record v) : data(std::move(v)) {}

  Variant(const Variant&) = default;
  Variant(Variant&&) noexcept = default;
  Variant& operator=(const Variant&) = default;
  Variant& operator=(Variant&&) noexcept = default;
  // Deeply nested arrays (built by a loop in a macro) are torn down without
  // recursion. Scalars skip the out-of-line part: this runs in every
  // interpreter step.
  ~Variant() {
    if (data.index() >= static_cast<size_t>(Kind::Array)) release_nested();
  }

  Kind kind() const { return static_cast<Kind>(data.index()); }
  template <class T> bool is() const { return std::holds_alternative<T>(data); }
  template <class T> T& as() { return std::get<T>(data); }
  template <class T> const T& as() const { return std::get<T>(data); }
  template <class T> T* get_if() { return std::get_if<T>(&data); }
  template <class T> const T* get_if() const { return std::get_if<T>(&data); }

  bool is_empty() const { return is<Empty>(); }
  bool is_number() const { return is<int64_t>() || is<double>(); }

 private:
  void release_nested();
};

// An Array's shape rides in the room a text takes: a value stays as small.
static_assert(sizeof(Array) <= sizeof(std::string));

std::string_view kind_name(Kind k);

// Display text: "2" for 2.0, "True", "[1, a]", "{a: 1}", "#N/A", "" for Empty.
std::string display_text(const Variant& v);
// Debug text: "Integer(1)", "Float(2.0)", "Str(\"a\")", "Error(Num)".
std::string debug_text(const Variant& v);
std::string debug_text(ExcelError e);
// Truth of a value as conditions read it: non-zero numbers, non-empty texts
// and arrays, True, dates and records; errors, Empty and Null are false.
bool is_truthy(const Variant& v);

// Whole-number rule: whole and within +-2^63 gives Integer (2^63 saturates),
// anything else Float.
Variant whole_or_float(double d);

// A formula cell's text, held out of line: most cells are plain values and
// pay one pointer for it instead of a whole optional string. Reads like
// std::optional<std::string>.
class FormulaText {
 public:
  FormulaText() = default;
  FormulaText(std::nullopt_t) {}
  FormulaText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}
  FormulaText(const FormulaText& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  FormulaText(FormulaText&&) noexcept = default;
  FormulaText& operator=(const FormulaText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  FormulaText& operator=(FormulaText&&) noexcept = default;

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return text_ != nullptr; }
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  bool operator==(const FormulaText& other) const {
    return has_value() == other.has_value() && (!text_ || *text_ == *other.text_);
  }

 private:
  std::unique_ptr<std::string> text_;
};

// One stored cell: the formula text only for formula writes.
struct CellContent {
  FormulaText formula;
  Variant value;
};
// A stored number costs one map node; keep it within 96 bytes of heap.
static_assert(sizeof(CellContent) <= 48);

}  // namespace quorvel
