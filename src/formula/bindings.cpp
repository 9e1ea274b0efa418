// The per-thread LET/LAMBDA scope stack and the two functions that push it.
#include "formula/bindings.h"

#include "types/numtext.h"

namespace quorvel::formula {

// Binds names to values while a LET or LAMBDA body is evaluated. func_let and call_lambda both
// gather a Scope, push it through a ScopeGuard and evaluate the body under it, and lookup_binding
// finds the names from there. Pushes and pops must pair up, or names would stay visible after
// their body has ended.
constexpr std::string_view kLetShape = "LET requires an odd number of arguments: LET(name, val, ..., result)";

constexpr FuncSpec kLet[] = {
    {"LET", 3, kManyArgs, Reads::Named, {}, kLetShape},
};

const FuncTable kLetFuncs = kLet;

namespace {

// Pops the scope it pushed on every way out.
struct ScopeGuard {
  explicit ScopeGuard(Scope scope) { push_bindings(std::move(scope)); }
  ~ScopeGuard() { pop_bindings(); }
  // A copied guard would pop a second scope that it never pushed.
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
};

// A later binding of the same name replaces the earlier value.
void bind(Scope& scope, std::string_view name, Variant value) {
  for (auto& [n, v] : scope) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  scope.emplace_back(std::string(name), std::move(value));
}

// A name is a call node without arguments; anything else gives null. The pointer leads into the
// expression, which must outlive it.
const std::string* bare_name(const FormulaExpr& e) {
  auto* c = e.get_if<FormulaExpr::Call>();
  return c && c->args.empty() ? &c->name : nullptr;
}

}  // namespace

void push_bindings(Scope scope) { eval_state().bindings.push_back(std::move(scope)); }

void pop_bindings() {
  std::vector<Scope>& scopes = eval_state().bindings;
  if (!scopes.empty()) scopes.pop_back();
}

std::optional<Variant> lookup_binding(std::string_view name) {
  const EvalState* s = eval_state_if_any();
  if (!s) return std::nullopt;
  // Counts down from the newest scope, so an inner name hides an outer one; the test before the
  // decrement keeps the unsigned index from wrapping at zero.
  for (size_t i = s->bindings.size(); i-- > 0;) {
    for (const auto& [n, v] : s->bindings[i]) {
      if (n == name) return v;
    }
  }
  return std::nullopt;
}

size_t bindings_depth() {
  const EvalState* s = eval_state_if_any();
  return s ? s->bindings.size() : 0;
}

// LET(name1, value1, ..., body): the body's value with the names bound.
Result<Variant> func_let(Args args, const CellMap& cells) {
  // Pairs plus one body make an odd count: LET(x, 2, x*3) has three arguments and gives 6.
  if (args.size() % 2 == 0) return fail(std::string(kLetShape));
  Scope scope;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const std::string* name = bare_name(args[i]);
    if (!name) return fail("LET: name arguments must be identifiers");
    QV_TRY(Variant value, evaluate(args[i + 1], cells));
    bind(scope, *name, std::move(value));
  }
  // Lives until the return value has been built, so the names hold for the whole body and go even
  // when it fails.
  ScopeGuard guard(std::move(scope));
  return evaluate(args.back(), cells);
}

// LAMBDA(x, y, x+y) gives the parameters x and y and the body x+y. Both the names and the body
// point into the node, so the parts must not outlive it.
Result<LambdaParts> extract_lambda(const FormulaExpr& lambda) {
  auto* c = lambda.get_if<FormulaExpr::Call>();
  if (!c || c->name != "LAMBDA") return fail("expected a LAMBDA expression");
  if (c->args.size() < 2) return fail("LAMBDA requires at least 2 arguments");
  LambdaParts parts;
  for (size_t i = 0; i + 1 < c->args.size(); ++i) {
    const std::string* name = bare_name(c->args[i]);
    if (!name) return fail("LAMBDA: parameter names must be identifiers");
    parts.params.push_back(*name);
  }
  parts.body = &c->args.back();
  return parts;
}

Result<Variant> call_lambda(const FormulaExpr& lambda, std::vector<Variant> values, const CellMap& cells) {
  std::vector<Variant> taken = std::move(values);
  QV_TRY(LambdaParts parts, extract_lambda(lambda));
  // The loop below indexes params by value position, so the counts have to agree first.
  if (parts.params.size() != taken.size()) {
    return fail("LAMBDA: expected " + format_int(static_cast<int64_t>(parts.params.size())) + " args, got " +
                format_int(static_cast<int64_t>(taken.size())));
  }
  Scope scope;
  for (size_t i = 0; i < taken.size(); ++i) bind(scope, parts.params[i], std::move(taken[i]));
  // Goes on top of the scopes already there, so the body also sees the caller's names unless a
  // parameter hides them.
  ScopeGuard guard(std::move(scope));
  return evaluate(*parts.body, cells);
}

}  // namespace quorvel::formula
