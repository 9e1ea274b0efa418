// IsEmpty, IsNull, IsArray, IsNumeric, VarType, TypeName, IIf.
#include "types/numtext.h"
#include "types/unicode.h"
#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"

namespace quorvel {

// Reports what kind of value an argument is, and picks one of two values for IIf. VarType and
// TypeName map the Kind through two parallel switches, so a new Kind needs a case in both. The Is
// tests may be called with no argument and check for that before they index args.
constexpr VbaBuiltinSpec kInspection[] = {
    {"iif", VbaFunc::IIf, 3, 3, "IIf"},
    {"isarray", VbaFunc::IsArray, 0, 1, "IsArray"},
    {"isempty", VbaFunc::IsEmpty, 0, 1, "IsEmpty"},
    {"isnull", VbaFunc::IsNull, 0, 1, "IsNull"},
    {"isnumeric", VbaFunc::IsNumeric, 0, 1, "IsNumeric"},
    {"typename", VbaFunc::TypeName, 1, 1, "TypeName"},
    {"vartype", VbaFunc::VarType, 1, 1, "VarType"},
};

const VbaBuiltinTable kInspectionBuiltins = kInspection;

namespace {

int64_t var_type(Kind k) {
  switch (k) {
    case Kind::Integer: return 3;
    case Kind::Float: return 5;
    case Kind::Str: return 8;
    case Kind::Boolean: return 11;
    case Kind::Date: return 7;
    case Kind::Error: return 10;
    case Kind::Empty: return 0;
    case Kind::Null: return 1;
    // VBA's array flag plus its Variant code: 8192 + 12 = 8204.
    case Kind::Array: return 8204;
    // The same code as Empty; only TypeName tells the two apart.
    case Kind::Record: return 0;
  }
  // Neither switch has a default, so a compiler that checks enum switches can point out a missing
  // Kind.
  return 0;
}

std::string_view type_name(Kind k) {
  switch (k) {
    case Kind::Integer: return "Long";
    case Kind::Float: return "Double";
    case Kind::Str: return "String";
    case Kind::Boolean: return "Boolean";
    case Kind::Date: return "Date";
    case Kind::Error: return "Error";
    case Kind::Empty: return "Empty";
    case Kind::Null: return "Null";
    case Kind::Array: return "Variant()";
    case Kind::Record: return "Object";
  }
  return "Empty";
}

// Empty counts as a number, Boolean and Date do not, and text counts when parse_typed_number
// accepts it.
bool is_numeric(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: case Kind::Float: case Kind::Empty: return true;
    case Kind::Str: return parse_typed_number(v.as<std::string>()).has_value();
    default: return false;
  }
}

}  // namespace

// IsEmpty() with nothing to test is True; the other tests are False.
Result<Variant> builtin_isempty(Args args) { return Variant(args.empty() || args[0].is_empty()); }

Result<Variant> builtin_isnull(Args args) { return Variant(!args.empty() && args[0].is<Null>()); }

Result<Variant> builtin_isarray(Args args) { return Variant(!args.empty() && args[0].is<Array>()); }

Result<Variant> builtin_isnumeric(Args args) { return Variant(!args.empty() && is_numeric(args[0])); }

Result<Variant> builtin_vartype(Args args) { return Variant(var_type(args[0].kind())); }

Result<Variant> builtin_typename(Args args) { return Variant(type_name(args[0].kind())); }

// Both choices are already values in args, so picking one does not keep the other from being
// evaluated.
Result<Variant> builtin_iif(Args args) { return is_truthy(args[0]) ? args[1] : args[2]; }

}  // namespace quorvel
