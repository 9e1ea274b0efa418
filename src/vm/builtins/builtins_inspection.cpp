// IsEmpty, IsNull, IsArray, IsNumeric, VarType, TypeName, IIf.
#include "types/numtext.h"
#include "types/unicode.h"
#include "vm/builtins/builtins_internal.h"
#include "vm/core/messages.h"

namespace quorvel {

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
    case Kind::Array: return 8204;
    case Kind::Record: return 0;
  }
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

bool is_numeric(const Variant& v) {
  switch (v.kind()) {
    case Kind::Integer: case Kind::Float: case Kind::Empty: return true;
    case Kind::Str: return parse_float_text(trim_white_space(v.as<std::string>())).has_value();
    default: return false;
  }
}

}  // namespace

Result<Variant> builtin_inspection(VbaFunc f, Args args) {
  switch (f) {
    case VbaFunc::IsEmpty: return Variant(args.empty() || args[0].is_empty());
    case VbaFunc::IsNull: return Variant(!args.empty() && args[0].is<Null>());
    case VbaFunc::IsArray: return Variant(!args.empty() && args[0].is<Array>());
    case VbaFunc::IsNumeric: return Variant(!args.empty() && is_numeric(args[0]));
    case VbaFunc::VarType:
      if (args.empty()) return fail("VarType requires 1 argument");
      return Variant(var_type(args[0].kind()));
    case VbaFunc::TypeName:
      if (args.empty()) return fail("TypeName requires 1 argument");
      return Variant(type_name(args[0].kind()));
    case VbaFunc::IIf:
      if (args.size() < 3) return fail("IIf requires 3 arguments");
      return is_truthy(args[0]) ? args[1] : args[2];
    default:
      return fail(std::string(msg::kUnknownFunction));
  }
}

}  // namespace quorvel
