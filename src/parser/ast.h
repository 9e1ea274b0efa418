// Syntax tree of one VBA module: plain data built by the parser and read by
// the interpreter. Every node owns its children; copies are deep.
//
// Depth: expressions record their own depth (`Expr::depth`) and the parser
// refuses trees deeper than kMaxExprDepth / kMaxBlockDepth, so the recursive
// copy and destruction of a tree never run deep.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::vba {

// Deepest expression tree (levels of nodes) the parser builds.
inline constexpr uint32_t kMaxExprDepth = 1000;
// Deepest nesting of statements (blocks, ElseIf links, single-line Ifs).
inline constexpr uint32_t kMaxBlockDepth = 1000;

// Character (code point) indices into the module source; end exclusive.
struct SourceSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// Owning pointer with value semantics: copying copies the pointee.
template <class T>
class Box {
 public:
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

template <class T, class V>
struct IsAlternative;
template <class T, class... Ts>
struct IsAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
// True when N names one of the node structs of the variant V.
template <class N, class V>
concept NodeOf = IsAlternative<std::remove_cvref_t<N>, V>::value;

// The node tables keep one line per node.
// clang-format off
// Operator codes; 7 to 12 are also the comparisons of `CaseMatch::Is`.
enum class BinOp : uint8_t {
  Add = 0, Sub = 1, Mul = 2, Div = 3, Mod = 4, IntDiv = 5, Pow = 6,
  Eq = 7, Ne = 8, Lt = 9, Le = 10, Gt = 11, Ge = 12,
  Concat = 13, And = 14, Or = 15, Xor = 16,
};

// Eq to Ge: the six comparisons, whose result is a Boolean.
constexpr bool is_comparison(BinOp op) {
  switch (op) {
    case BinOp::Eq: case BinOp::Ne: case BinOp::Lt: case BinOp::Le: case BinOp::Gt: case BinOp::Ge:
      return true;
    case BinOp::Add: case BinOp::Sub: case BinOp::Mul: case BinOp::Div: case BinOp::Mod: case BinOp::IntDiv:
    case BinOp::Pow: case BinOp::Concat: case BinOp::And: case BinOp::Or: case BinOp::Xor:
      return false;
  }
  return false;
}

struct Expr {
  struct Int { int64_t value = 0; };
  struct Float { double value = 0; };
  struct Str { std::string value; };
  struct Bool { bool value = false; };
  struct Var { std::string name; };
  struct BinOp { ::quorvel::vba::BinOp op{}; Box<Expr> lhs; Box<Expr> rhs; };
  struct Neg { Box<Expr> operand; };
  struct Not { Box<Expr> operand; };
  struct CellRead { Box<Expr> row; Box<Expr> col; };
  struct Call { std::string name; std::vector<Expr> args; };
  struct RangeRead { std::string address; };
  struct RangeOffsetRead { std::string address; Box<Expr> row_offset; Box<Expr> col_offset; };
  struct CellsFind { Box<Expr> what; bool want_row = false; };
  struct SheetCellRead { Box<Expr> sheet; Box<Expr> row; Box<Expr> col; };
  struct SheetRangeRead { Box<Expr> sheet; std::string address; };
  struct WorkbookRef { Box<Expr> workbook; Box<Expr> sheet; };
  struct RowsCount {};
  struct ColumnsCount {};
  // direction: 0 xlUp, 1 xlDown, 2 xlToLeft, 3 xlToRight.
  struct CellEnd { Box<Expr> row; Box<Expr> col; uint8_t direction = 0; bool want_column = false; };
  struct ActiveSheet {};
  struct WorksheetMember { std::string variable; };
  struct IsNothing { std::string variable; };
  struct WithRead { std::vector<std::string> path; };
  struct MemberRead { std::string variable; std::string member; };
  struct NestedMemberRead { std::string variable; std::vector<std::string> path; };
  struct IndexedMemberRead { std::string name; std::vector<Expr> args; std::string member; };
  struct ErrNumber {};
  struct ErrDescription {};

  using Node = std::variant<Int, Float, Str, Bool, Var, BinOp, Neg, Not, CellRead, Call, RangeRead,
                            RangeOffsetRead, CellsFind, SheetCellRead, SheetRangeRead, WorkbookRef,
                            RowsCount, ColumnsCount, CellEnd, ActiveSheet, WorksheetMember, IsNothing,
                            WithRead, MemberRead, NestedMemberRead, IndexedMemberRead, ErrNumber,
                            ErrDescription>;

  Node node;
  // Levels of nodes in this tree (1 for a leaf), kept by the constructor.
  uint32_t depth = 1;

  Expr() : node(Int{}) {}
  template <NodeOf<Node> N>
  Expr(N&& n) : node(std::forward<N>(n)), depth(node_depth(node)) {}  // NOLINT: implicit on purpose

  size_t index() const { return node.index(); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> T& as() { return std::get<T>(node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
  template <class T> T* get_if() { return std::get_if<T>(&node); }

  // 1 + the deepest direct child's recorded depth (saturating).
  static uint32_t node_depth(const Node& n);
};

// Object expression of Set and of With Range/Union.
struct ObjectExpr {
  struct Range { std::string address; };
  struct Var { std::string name; };
  struct Union { std::vector<ObjectExpr> items; };
  struct Areas { Box<ObjectExpr> object; Expr index; };
  struct VisibleCells { Box<ObjectExpr> object; };
  // Cells(r, c), or Sheets(k).Cells(r, c) with the sheet's designator.
  struct Cells { Expr row; Expr col; std::optional<Expr> sheet; };
  // Sheets(k) or Worksheets(k), k a literal: the sheet itself.
  struct Sheet { Expr key; };

  using Node = std::variant<Range, Var, Union, Areas, VisibleCells, Cells, Sheet>;
  Node node;

  ObjectExpr() : node(Var{}) {}
  template <NodeOf<Node> N>
  ObjectExpr(N&& n) : node(std::forward<N>(n)) {}  // NOLINT: implicit on purpose

  size_t index() const { return node.index(); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> T& as() { return std::get<T>(node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
};

struct WithTarget {
  struct Object { ObjectExpr object; };
  struct Cells { Expr row; Expr col; };
  struct Var { std::string name; };
  struct Unmodelled {};

  using Node = std::variant<Object, Cells, Var, Unmodelled>;
  Node node;

  WithTarget() : node(Unmodelled{}) {}
  template <NodeOf<Node> N>
  WithTarget(N&& n) : node(std::forward<N>(n)) {}  // NOLINT: implicit on purpose

  size_t index() const { return node.index(); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
};

struct WithMember {
  struct Path { std::vector<std::string> path; };
  struct Cells { Expr row; Expr col; std::vector<std::string> path; };
  struct Range { std::string address; std::vector<std::string> path; };

  using Node = std::variant<Path, Cells, Range>;
  Node node;

  WithMember() : node(Path{}) {}
  template <NodeOf<Node> N>
  WithMember(N&& n) : node(std::forward<N>(n)) {}  // NOLINT: implicit on purpose

  size_t index() const { return node.index(); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
};

struct CaseMatch {
  struct Value { Expr value; };
  struct Range { Expr low; Expr high; };
  struct Is { BinOp op = BinOp::Eq; Expr value; };  // op is one of Eq..Ge

  using Node = std::variant<Value, Range, Is>;
  Node node;

  CaseMatch() : node(Value{}) {}
  template <NodeOf<Node> N>
  CaseMatch(N&& n) : node(std::forward<N>(n)) {}  // NOLINT: implicit on purpose

  size_t index() const { return node.index(); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
};

// One dimension of Dim / ReDim: `lo To hi` gives lower lo, upper hi.
struct ArrayDim {
  Expr upper;
  std::optional<Expr> lower;
};

struct LoopCond {
  bool until = false;  // Until (true) or While (false)
  Expr cond;
};

struct SpannedStmt;
using Body = std::vector<SpannedStmt>;

struct Stmt;

// One Case arm of Select Case.
struct CaseClause {
  std::vector<CaseMatch> matches;
  Body body;
};

// Declared type words (`type_name` fields beyond the core ones) are the
// lower-case word after As, or empty when none was written.
struct Stmt {
  // type_name: the As type of a Const; empty for plain assignments.
  struct Assign { std::string name; Expr value; std::string type_name = {}; };
  struct CellWrite { Expr row; Expr col; Expr value; };
  struct SetCalculation { bool manual = false; };
  struct ApplicationSet { std::string property; Expr value; };
  struct RangeWrite { std::string address; Expr value; bool is_formula = false; };
  struct RangeCopy { std::string source; std::optional<std::string> destination; };
  struct ObjectCopy { std::string variable; std::optional<std::string> destination; };
  struct SetObject { std::string variable; ObjectExpr object; };
  struct RangePaste { std::string address; std::optional<Expr> transpose; };
  struct SheetPaste { Expr sheet; std::string destination; };
  struct SheetProtect { Expr sheet; bool protect = false; std::optional<Expr> user_interface_only; };
  struct RangeClear { std::string address; bool contents_only = false; };
  struct RangeOffsetWrite { std::string address; Expr row_offset; Expr col_offset; Expr value; };
  struct RangeDelete { std::string address; };
  struct RangeInsert { std::string address; };
  struct RangeSort { std::string address; uint32_t key_col = 1; bool descending = false; };
  struct RangeName { std::string address; std::string name; };
  struct SheetCellWrite { Expr sheet; Expr row; Expr col; Expr value; };
  struct SheetRangeWrite { Expr sheet; std::string address; bool is_formula = false; Expr value; };
  // sheet_name: as written, the spelling a sheet made for it takes.
  struct WithSheet { std::string sheet_name; Body body; };
  // name: the expression of a trailing .Name = e, which names the new sheet.
  struct SheetsAdd { std::optional<Expr> name; };
  struct SheetDelete { Expr sheet; };
  struct For { std::string var; Expr start; Expr end; std::optional<Expr> step; Body body; };
  // collection: the name after In when it is not Range("a") (address empty).
  struct ForEach { std::string var; std::string address; Body body; std::string collection; };
  struct If { Expr cond; Body then_body; Body else_body; };
  struct Loop { std::optional<LoopCond> pre; std::optional<LoopCond> post; Body body; };
  struct SelectCase { Expr subject; std::vector<CaseClause> cases; Body else_body; };
  struct ExitFor {};
  struct ExitDo {};
  struct ExitSub {};
  struct ExitFunction {};
  struct OnErrorMode { bool resume_next = false; };
  struct OnErrorGoTo { std::string label; };
  struct ErrClear {};
  struct ErrRaise { Expr number; std::optional<Expr> source; std::optional<Expr> description; };
  struct Label { std::string name; };
  struct GoTo { std::string label; };
  struct Resume { bool next = false; };
  struct Call { std::string name; std::vector<Expr> args; };
  struct NoOp {};
  // type_name: a built-in type word when one was written, else empty.
  // kept (Static and module-level declarations): an array or record is made
  // only when the name holds none, so it outlives the call and the run; a
  // call never sets such a name aside.
  struct Dim { std::string name; std::string type_name = {}; bool kept = false; };
  struct DimArray { std::string name; std::vector<ArrayDim> dims; std::string type_name = {}; bool kept = false; };
  struct ReDim { std::string name; std::vector<ArrayDim> dims; bool preserve = false; std::string type_name = {}; };
  struct ArrayAssign { std::string name; std::vector<Expr> indices; Expr value; };
  struct Erase { std::string name; };
  struct With { WithTarget target; Body body; };
  struct WithAssign { WithMember member; Expr value; };
  struct MsgBox { Expr prompt; };
  struct MemberAssign { std::string variable; std::string member; Expr value; };
  struct DimAs { std::string name; std::string type_name; bool kept = false; };
  struct DimArrayAs { std::string name; std::vector<ArrayDim> dims; std::string type_name; bool kept = false; };
  struct DimList { std::vector<Stmt> decls; };
  struct NestedMemberAssign { std::string variable; std::vector<std::string> path; Expr value; };
  struct IndexedMemberAssign { std::string name; std::vector<Expr> indices; std::string member; Expr value; };
  // skipped_set: the variable of a Set whose object is outside the model.
  struct Notice { std::string text; std::string skipped_set = {}; };
  // sheet: the designator; none for the innermost With target (`.Activate`).
  struct SheetActivate { std::optional<Expr> sheet; bool select = false; };
  struct SheetRename { Expr sheet; Expr name; };

  using Node = std::variant<
      Assign, CellWrite, SetCalculation, ApplicationSet, RangeWrite, RangeCopy, ObjectCopy, SetObject,
      RangePaste, SheetPaste, SheetProtect, RangeClear, RangeOffsetWrite, RangeDelete, RangeInsert,
      RangeSort, RangeName, SheetCellWrite, SheetRangeWrite, WithSheet, SheetsAdd, SheetDelete, For,
      ForEach, If, Loop, SelectCase, ExitFor, ExitDo, ExitSub, ExitFunction, OnErrorMode, OnErrorGoTo,
      ErrClear, ErrRaise, Label, GoTo, Resume, Call, NoOp, Dim, DimArray, ReDim, ArrayAssign, Erase,
      With, WithAssign, MsgBox, MemberAssign, DimAs, DimArrayAs, DimList, NestedMemberAssign,
      IndexedMemberAssign, Notice, SheetActivate, SheetRename>;

  Node node;

  Stmt() : node(NoOp{}) {}
  template <NodeOf<Node> N>
  Stmt(N&& n) : node(std::forward<N>(n)) {}  // NOLINT: implicit on purpose

  size_t index() const { return node.index(); }
  template <class T> bool is() const { return std::holds_alternative<T>(node); }
  template <class T> const T& as() const { return std::get<T>(node); }
  template <class T> T& as() { return std::get<T>(node); }
  template <class T> const T* get_if() const { return std::get_if<T>(&node); }
  template <class T> T* get_if() { return std::get_if<T>(&node); }
};
// clang-format on

struct SpannedStmt {
  Stmt stmt;
  SourceSpan span;
};

// params and param_types run in parallel; a parameter without As has an
// empty type.
// A parameter written ByRef: its name and where it stands.
struct ByRefParam {
  std::string name;
  uint32_t start = 0;
  friend bool operator==(const ByRefParam&, const ByRefParam&) = default;
};

struct SubDef {
  std::string name;
  std::vector<std::string> params;
  Body body;
  std::vector<std::string> param_types = {};
  std::vector<ByRefParam> byref = {};
};

struct FuncDef {
  std::string name;
  std::vector<std::string> params;
  Body body;
  std::vector<std::string> param_types = {};
  std::string return_type = {};  // empty when no As clause
  std::vector<ByRefParam> byref = {};
};

struct TypeField {
  std::string field_name;
  std::string type_name;  // "variant" when written without As
};

struct TypeDef {
  std::string name;
  std::vector<TypeField> fields;
};

struct Warning {
  std::string message;
  SourceSpan span;
};

// The 1-based line holding the code point `at`, by a Program's line_starts.
inline uint32_t source_line(std::span<const uint32_t> line_starts, uint32_t at) {
  return static_cast<uint32_t>(std::upper_bound(line_starts.begin(), line_starts.end(), at) - line_starts.begin());
}

struct Program {
  std::vector<SubDef> subs;
  std::vector<FuncDef> functions;
  std::vector<TypeDef> types;
  std::vector<Stmt> declarations;  // module-level Dim statements
  std::vector<Warning> warnings;
  // Where each line of the source starts, in code points; the first is 0.
  std::vector<uint32_t> line_starts;
  std::optional<std::string> vb_name;
  int64_t option_base = 0;
};

}  // namespace quorvel::vba
