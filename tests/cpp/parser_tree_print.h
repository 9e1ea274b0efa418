// Test-only printer of syntax trees, for comparing parse results as text.
// Expressions: 1, 1.5, "s", True, x, Add(1, Mul(2, 3)), Call(f, [1, 2]) ...
// Statements: Assign(x, 1), If(c, [then], [else]) ...; an absent optional is -.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "parser/ast.h"
#include "parser/lexer.h"
#include "types/numtext.h"

namespace quorvel::vba::testing {

// These declarations must stay ahead of list and opt. Both templates call print unqualified on
// tree types declared outside this namespace, so argument-dependent lookup would not search here
// and an overload declared later would not be found. A new node type printed through list or opt
// needs its line here.
inline std::string print(const Expr& e);
inline std::string print(const Stmt& s);
inline std::string print(const ObjectExpr& o);
inline std::string print(const WithTarget& t);
inline std::string print(const WithMember& m);
inline std::string print(const CaseMatch& c);
inline std::string print(const ArrayDim& d);
inline std::string print(const LoopCond& c);
inline std::string print(const SpannedStmt& s);
inline std::string print(const CaseClause& c);
inline std::string print(const Box<Expr>& e);
inline std::string print(const Box<ObjectExpr>& o);

// Formats a node as name(arg, arg). The arguments are finished strings, so children are printed
// before their parent: call("Neg", {"1"}) gives Neg(1). An empty list would give name(), so nodes
// without fields return their name directly instead.
inline std::string call(std::string_view name, std::initializer_list<std::string> args) {
  std::string out(name);
  out += '(';
  // A flag is needed because out already holds the name and the bracket, so testing it for
  // emptiness would put a comma before the first argument.
  bool first = true;
  for (const std::string& a : args) {
    if (!first) out += ", ";
    out += a;
    first = false;
  }
  return out + ')';
}

// Borrows the lexer's debug form of a string token, so quoting follows the lexer's rules instead
// of a second copy of them.
inline std::string quote(const std::string& s) {
  std::string d = tok_debug(Tok::make_str(s));  // Str("...")
  // Cuts the four characters Str( from the front and the bracket from the end. For the text a, the
  // debug form has 8 characters, so substr(4, 3) leaves "a" with its quotes. The numbers depend on
  // that exact form.
  return d.substr(4, d.size() - 5);
}

// Prints a vector as [a, b], and as [] when it is empty, so an empty body stays visible in the
// text.
template <class T>
std::string list(const std::vector<T>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    // Strings in lists are names, such as the steps of a member path, and go in without quotes:
    // [inner, value]. The choice is made at compile time because print has no overload for
    // std::string.
    if constexpr (std::is_same_v<T, std::string>) {
      out += items[i];
    } else {
      out += print(items[i]);
    }
  }
  return out + ']';
}

// Prints the node inside the box, so boxed and plain children read the same. The box is
// dereferenced without a test and must hold a node.
inline std::string print(const Box<Expr>& e) { return print(*e); }
inline std::string print(const Box<ObjectExpr>& o) { return print(*o); }
// Strings are quoted here, unlike in list, so a present "-" cannot be mistaken for the dash of an
// absent value.
template <class T>
std::string opt(const std::optional<T>& v) {
  if (!v) return "-";
  if constexpr (std::is_same_v<T, std::string>) {
    return quote(*v);
  } else {
    return print(*v);
  }
}
// Lower case sets a node's own flags apart from Boolean literals, which print as True and False.
inline std::string flag(bool b) { return b ? "true" : "false"; }
// A Static or module-level declaration.
inline std::string kept(bool k, std::string inner) { return k ? "Kept(" + inner + ")" : inner; }

// The printers keep one line per node.
// clang-format off
inline std::string_view binop_name(BinOp op) {
  // The enum value is used as the index, so the names must stand in the order of the BinOp
  // enumerators. A new operator needs its name at the same position; otherwise those after it
  // print under a neighbour's name.
  static constexpr std::string_view kNames[] = {"Add", "Sub", "Mul", "Div", "Mod", "IntDiv",
                                                "Pow", "Eq", "Ne", "Lt", "Le", "Gt",
                                                "Ge", "Concat", "And", "Or", "Xor"};
  return kNames[static_cast<size_t>(op)];
}

// Merges a set of lambdas into one visitor by inheriting their call operators, so std::visit picks
// the one whose parameter matches the held node. A variant alternative that no lambda accepts is a
// compile error, which forces a new node kind to get its printer. Writing Overloaded{...} without
// a deduction guide needs C++20.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Recurses through the operands and returns one line for the whole expression. For x > 1 the BinOp
// case prints x and 1 first and then wraps them as Gt(x, 1). Variable names are bare and string
// literals quoted, so x and "x" stay distinct.
inline std::string print(const Expr& e) {
  using E = Expr;
  return std::visit(
      Overloaded{
          [](const E::Int& x) { return format_int(x.value); },
          [](const E::Float& x) { return format_debug_float(x.value); },
          [](const E::Str& x) { return quote(x.value); },
          [](const E::Bool& x) { return std::string(x.value ? "True" : "False"); },
          [](const E::Var& x) { return x.name; },
          [](const E::BinOp& x) { return call(binop_name(x.op), {print(x.lhs), print(x.rhs)}); },
          [](const E::Neg& x) { return call("Neg", {print(x.operand)}); },
          [](const E::Not& x) { return call("Not", {print(x.operand)}); },
          [](const E::CellRead& x) { return call("CellRead", {print(x.row), print(x.col)}); },
          [](const E::Call& x) { return call("Call", {x.name, list(x.args)}); },
          [](const E::RangeRead& x) { return call("RangeRead", {quote(x.address)}); },
          [](const E::RangeOffsetRead& x) {
            return call("RangeOffsetRead", {quote(x.address), print(x.row_offset), print(x.col_offset)});
          },
          [](const E::CellsFind& x) { return call("CellsFind", {print(x.what), flag(x.want_row)}); },
          [](const E::SheetCellRead& x) {
            return call("SheetCellRead", {print(x.sheet), print(x.row), print(x.col)});
          },
          [](const E::SheetRangeRead& x) { return call("SheetRangeRead", {print(x.sheet), quote(x.address)}); },
          [](const E::WorkbookRef& x) { return call("WorkbookRef", {print(x.workbook), print(x.sheet)}); },
          [](const E::RowsCount&) { return std::string("RowsCount"); },
          [](const E::ColumnsCount&) { return std::string("ColumnsCount"); },
          [](const E::CellEnd& x) {
            return call("CellEnd", {print(x.row), print(x.col), std::to_string(x.direction), flag(x.want_column)});
          },
          [](const E::ActiveSheet&) { return std::string("ActiveSheet"); },
          [](const E::WorksheetMember& x) { return call("WorksheetMember", {x.variable}); },
          [](const E::IsNothing& x) { return call("IsNothing", {x.variable}); },
          [](const E::WithRead& x) { return call("WithRead", {list(x.path)}); },
          [](const E::MemberRead& x) { return call("MemberRead", {x.variable, x.member}); },
          [](const E::NestedMemberRead& x) { return call("NestedMemberRead", {x.variable, list(x.path)}); },
          [](const E::IndexedMemberRead& x) { return call("IndexedMemberRead", {x.name, list(x.args), x.member}); },
          [](const E::ErrNumber&) { return std::string("ErrNumber"); },
          [](const E::ErrDescription&) { return std::string("ErrDescription"); },
      },
      e.node);
}

// In Cells the sheet comes last and is optional, so a cell without one ends in a dash: Cells(1, 2,
// -).
inline std::string print(const ObjectExpr& o) {
  using O = ObjectExpr;
  return std::visit(Overloaded{
                        [](const O::Range& x) { return call("Range", {quote(x.address)}); },
                        [](const O::Var& x) { return call("Var", {x.name}); },
                        [](const O::Union& x) { return call("Union", {list(x.items)}); },
                        [](const O::Areas& x) { return call("Areas", {print(x.object), print(x.index)}); },
                        [](const O::VisibleCells& x) { return call("VisibleCells", {print(x.object)}); },
                        [](const O::Cells& x) { return call("Cells", {print(x.row), print(x.col), opt(x.sheet)}); },
                        [](const O::Sheet& x) { return call("Sheet", {print(x.key)}); },
                    },
                    o.node);
}

// Unmodelled prints without detail, so two different targets of that kind look the same in a
// comparison.
inline std::string print(const WithTarget& t) {
  using W = WithTarget;
  return std::visit(Overloaded{
                        [](const W::Object& x) { return call("Object", {print(x.object)}); },
                        [](const W::Cells& x) { return call("Cells", {print(x.row), print(x.col)}); },
                        [](const W::Var& x) { return call("Var", {x.name}); },
                        [](const W::Unmodelled&) { return std::string("Unmodelled"); },
                    },
                    t.node);
}

inline std::string print(const WithMember& m) {
  using W = WithMember;
  return std::visit(Overloaded{
                        [](const W::Path& x) { return call("Path", {list(x.path)}); },
                        [](const W::Cells& x) { return call("Cells", {print(x.row), print(x.col), list(x.path)}); },
                        [](const W::Range& x) { return call("Range", {quote(x.address), list(x.path)}); },
                    },
                    m.node);
}

inline std::string print(const CaseMatch& c) {
  using C = CaseMatch;
  // binop_name returns a string_view, which converts to std::string only explicitly, hence the
  // conversion for Is inside the argument list.
  return std::visit(Overloaded{
                        [](const C::Value& x) { return call("Value", {print(x.value)}); },
                        [](const C::Range& x) { return call("Range", {print(x.low), print(x.high)}); },
                        [](const C::Is& x) { return call("Is", {std::string(binop_name(x.op)), print(x.value)}); },
                    },
                    c.node);
}

// A missing lower bound prints as a dash, so an upper bound of 5 alone gives Dim(-, 5). The Dim
// statement uses the same word, but there the first argument is a name.
inline std::string print(const ArrayDim& d) { return call("Dim", {opt(d.lower), print(d.upper)}); }
// The word tells While from Until; whether the test stands before or after the body shows in the
// slot it fills in Loop.
inline std::string print(const LoopCond& c) { return call(c.until ? "Until" : "While", {print(c.cond)}); }
// Drops the span, so nested bodies print without positions and a change of layout alone does not
// alter the text.
inline std::string print(const SpannedStmt& s) { return print(s.stmt); }
inline std::string print(const CaseClause& c) { return call("Case", {list(c.matches), list(c.body)}); }

// Optional parts follow two conventions. A std::optional field mostly keeps its slot and prints a
// dash, while an empty type name in Assign, Dim, DimArray and ReDim is left out with its comma, so
// their argument count varies.
inline std::string print(const Stmt& s) {
  using S = Stmt;
  return std::visit(
      Overloaded{
          [](const S::Assign& x) {
            return x.type_name.empty() ? call("Assign", {x.name, print(x.value)})
                                       : call("Assign", {x.name, print(x.value), x.type_name});
          },
          [](const S::CellWrite& x) { return call("CellWrite", {print(x.row), print(x.col), print(x.value)}); },
          [](const S::SetCalculation& x) { return call("SetCalculation", {flag(x.manual)}); },
          [](const S::ApplicationSet& x) { return call("ApplicationSet", {x.property, print(x.value)}); },
          [](const S::RangeWrite& x) {
            return call("RangeWrite", {quote(x.address), print(x.value), flag(x.is_formula)});
          },
          [](const S::RangeCopy& x) { return call("RangeCopy", {quote(x.source), opt(x.destination)}); },
          [](const S::ObjectCopy& x) { return call("ObjectCopy", {x.variable, opt(x.destination)}); },
          [](const S::SetObject& x) { return call("SetObject", {x.variable, print(x.object)}); },
          [](const S::RangePaste& x) { return call("RangePaste", {quote(x.address), opt(x.transpose)}); },
          [](const S::SheetPaste& x) { return call("SheetPaste", {print(x.sheet), quote(x.destination)}); },
          [](const S::SheetProtect& x) {
            return call("SheetProtect", {print(x.sheet), flag(x.protect), opt(x.user_interface_only)});
          },
          [](const S::RangeClear& x) { return call("RangeClear", {quote(x.address), flag(x.contents_only)}); },
          [](const S::RangeOffsetWrite& x) {
            return call("RangeOffsetWrite",
                        {quote(x.address), print(x.row_offset), print(x.col_offset), print(x.value)});
          },
          [](const S::RangeDelete& x) { return call("RangeDelete", {quote(x.address)}); },
          [](const S::RangeInsert& x) { return call("RangeInsert", {quote(x.address)}); },
          [](const S::RangeSort& x) {
            return call("RangeSort", {quote(x.address), std::to_string(x.key_col), flag(x.descending)});
          },
          [](const S::RangeName& x) { return call("RangeName", {quote(x.address), quote(x.name)}); },
          [](const S::SheetCellWrite& x) {
            return call("SheetCellWrite", {print(x.sheet), print(x.row), print(x.col), print(x.value)});
          },
          [](const S::SheetRangeWrite& x) {
            // The formula flag comes before the value here but after it in RangeWrite, which
            // matters when writing expected strings.
            return call("SheetRangeWrite", {print(x.sheet), quote(x.address), flag(x.is_formula), print(x.value)});
          },
          [](const S::WithSheet& x) { return call("WithSheet", {quote(x.sheet_name), list(x.body)}); },
          [](const S::SheetsAdd& x) { return x.name ? call("SheetsAdd", {print(*x.name)}) : std::string("SheetsAdd"); },
          [](const S::SheetDelete& x) { return call("SheetDelete", {print(x.sheet)}); },
          [](const S::For& x) {
            // An absent step prints as a dash, so a loop without Step differs from one whose step
            // is an explicit 1.
            return call("For", {x.var, print(x.start), print(x.end), opt(x.step), list(x.body)});
          },
          [](const S::ForEach& x) { return call("ForEach", {x.var, quote(x.address), list(x.body)}); },
          [](const S::If& x) { return call("If", {print(x.cond), list(x.then_body), list(x.else_body)}); },
          [](const S::Loop& x) { return call("Loop", {opt(x.pre), opt(x.post), list(x.body)}); },
          [](const S::SelectCase& x) {
            return call("SelectCase", {print(x.subject), list(x.cases), list(x.else_body)});
          },
          [](const S::ExitFor&) { return std::string("ExitFor"); },
          [](const S::ExitDo&) { return std::string("ExitDo"); },
          [](const S::ExitSub&) { return std::string("ExitSub"); },
          [](const S::ExitFunction&) { return std::string("ExitFunction"); },
          [](const S::OnErrorMode& x) { return call("OnErrorMode", {flag(x.resume_next)}); },
          [](const S::OnErrorGoTo& x) { return call("OnErrorGoTo", {x.label}); },
          [](const S::ErrClear&) { return std::string("ErrClear"); },
          [](const S::ErrRaise& x) {
            return call("ErrRaise", {print(x.number), opt(x.source), opt(x.description)});
          },
          [](const S::Label& x) { return call("Label", {x.name}); },
          [](const S::GoTo& x) { return call("GoTo", {x.label}); },
          [](const S::Resume& x) { return call("Resume", {flag(x.next)}); },
          [](const S::Call& x) { return call("Call", {x.name, list(x.args)}); },
          [](const S::NoOp&) { return std::string("NoOp"); },
          [](const S::Dim& x) {
            // The Kept wrapper goes around the finished text, so Static n As Long reads
            // Kept(Dim(n, long)) and the inner part matches a plain Dim.
            return kept(x.kept, x.type_name.empty() ? call("Dim", {x.name}) : call("Dim", {x.name, x.type_name}));
          },
          [](const S::DimArray& x) {
            return kept(x.kept, x.type_name.empty() ? call("DimArray", {x.name, list(x.dims)})
                                                    : call("DimArray", {x.name, list(x.dims), x.type_name}));
          },
          [](const S::ReDim& x) {
            // The preserve flag comes before the type, so the type can be dropped from the end
            // without shifting the other arguments.
            return x.type_name.empty() ? call("ReDim", {x.name, list(x.dims), flag(x.preserve)})
                                       : call("ReDim", {x.name, list(x.dims), flag(x.preserve), x.type_name});
          },
          [](const S::ArrayAssign& x) { return call("ArrayAssign", {x.name, list(x.indices), print(x.value)}); },
          [](const S::Erase& x) { return call("Erase", {x.name}); },
          [](const S::With& x) { return call("With", {print(x.target), list(x.body)}); },
          [](const S::WithAssign& x) { return call("WithAssign", {print(x.member), print(x.value)}); },
          [](const S::MsgBox& x) { return call("MsgBox", {print(x.prompt)}); },
          [](const S::MemberAssign& x) { return call("MemberAssign", {x.variable, x.member, print(x.value)}); },
          [](const S::DimAs& x) { return kept(x.kept, call("DimAs", {x.name, x.type_name})); },
          [](const S::DimArrayAs& x) {
            // The type name is printed even when empty, unlike in DimArray.
            return kept(x.kept, call("DimArrayAs", {x.name, list(x.dims), x.type_name}));
          },
          [](const S::DimList& x) { return call("DimList", {list(x.decls)}); },
          [](const S::NestedMemberAssign& x) {
            return call("NestedMemberAssign", {x.variable, list(x.path), print(x.value)});
          },
          [](const S::IndexedMemberAssign& x) {
            return call("IndexedMemberAssign", {x.name, list(x.indices), x.member, print(x.value)});
          },
          [](const S::Notice& x) {
            // A second, unquoted argument appears when skipped_set is not empty.
            return x.skipped_set.empty() ? call("Notice", {quote(x.text)}) : call("Notice", {quote(x.text), x.skipped_set});
          },
          [](const S::SheetActivate& x) { return call("SheetActivate", {opt(x.sheet), flag(x.select)}); },
          [](const S::SheetRename& x) { return call("SheetRename", {print(x.sheet), print(x.name)}); },
      },
      s.node);
}

// Statements one per line, each prefixed by its span as "start..end ".
inline std::string print_spanned(const Body& body) {
  // Spans are added for the statements of this body alone; nested ones go through print and lose
  // theirs. The last line ends in a newline too, and an empty body gives an empty string.
  std::string out;
  for (const SpannedStmt& s : body) {
    out += std::to_string(s.span.start) + ".." + std::to_string(s.span.end) + " " + print(s.stmt) + "\n";
  }
  return out;
}
// clang-format on

}  // namespace quorvel::vba::testing
