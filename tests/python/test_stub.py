"""The type stub against the module: same names, and every signature equal to
the module's text signature (parameter names, kinds and defaults)."""
import ast
import builtins
import datetime
import inspect
from pathlib import Path

import pytest

import quorvel

STUB = Path(__file__).resolve().parents[2] / "src" / "python" / "quorvel.pyi"
P = inspect.Parameter


def load_stub():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    functions, classes, properties, all_names = {}, {}, {}, None
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            functions[node.name] = node
        elif isinstance(node, ast.ClassDef):
            defs = [n for n in node.body if isinstance(n, ast.FunctionDef)]
            is_property = lambda n: any(getattr(d, "id", None) == "property" for d in n.decorator_list)
            classes[node.name] = {n.name: n for n in defs if not is_property(n)}
            properties[node.name] = {n.name for n in defs if is_property(n)}
        elif isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "__all__" for t in node.targets):
            all_names = ast.literal_eval(node.value)
    return functions, classes, properties, all_names


FUNCTIONS, CLASSES, PROPERTIES, STUB_ALL = load_stub()
NO_DEFAULT = object()


def stub_params(fn, drop_first):
    """(name, kind, default) for each parameter written in the stub."""
    a = fn.args
    positional = [(x, P.POSITIONAL_ONLY) for x in a.posonlyargs] + [(x, P.POSITIONAL_OR_KEYWORD) for x in a.args]
    defaults = [NO_DEFAULT] * (len(positional) - len(a.defaults)) + [ast.literal_eval(d) for d in a.defaults]
    out = [(x.arg, kind, d) for (x, kind), d in zip(positional, defaults)]
    if a.vararg:
        out.append((a.vararg.arg, P.VAR_POSITIONAL, NO_DEFAULT))
    for x, d in zip(a.kwonlyargs, a.kw_defaults):
        out.append((x.arg, P.KEYWORD_ONLY, NO_DEFAULT if d is None else ast.literal_eval(d)))
    if a.kwarg:
        out.append((a.kwarg.arg, P.VAR_KEYWORD, NO_DEFAULT))
    return out[1:] if drop_first else out


def runtime_params(obj, drop_first):
    params = list(inspect.signature(obj).parameters.values())
    out = [(p.name, p.kind, NO_DEFAULT if p.default is P.empty else p.default) for p in params]
    return out[1:] if drop_first else out


def public_members(cls, kind):
    return {n for n, v in vars(cls).items() if not n.startswith("_") and isinstance(v, kind)}


def test_stub_names_match_the_module():
    assert STUB_ALL == quorvel.__all__
    runtime_functions = {n for n in quorvel.__all__ if inspect.isbuiltin(getattr(quorvel, n))}
    assert set(FUNCTIONS) == runtime_functions
    assert set(CLASSES) == {n for n in quorvel.__all__ if inspect.isclass(getattr(quorvel, n))}
    for name, methods in CLASSES.items():
        cls = getattr(quorvel, name)
        methods = {m for m in methods if not m.startswith("_")}
        assert methods == public_members(cls, type(quorvel.Vm.run)), name
        assert PROPERTIES[name] == public_members(cls, type(quorvel.ExcelError.code)), name


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_function_signature(name):
    assert stub_params(FUNCTIONS[name], False) == runtime_params(getattr(quorvel, name), False)


@pytest.mark.parametrize(
    "cls, method",
    [(c, m) for c, methods in sorted(CLASSES.items()) for m in sorted(methods) if not m.startswith("_")],
)
def test_method_signature(cls, method):
    runtime = getattr(getattr(quorvel, cls), method)
    assert runtime.__text_signature__ is not None
    assert stub_params(CLASSES[cls][method], True) == runtime_params(runtime, True)


@pytest.mark.parametrize("cls", sorted(c for c in CLASSES if "__init__" in CLASSES[c]))
def test_constructor_signature(cls):
    # The constructor's text signature sits on the type itself.
    assert stub_params(CLASSES[cls]["__init__"], True) == runtime_params(getattr(quorvel, cls), False)


def test_warning_categories_keep_their_bases():
    # A warning category has its base's constructor, so the stub names only
    # the base; every class of the stub without a constructor is one.
    bases = {n.name: [b.id for b in n.bases] for n in ast.parse(STUB.read_text(encoding="utf-8")).body
             if isinstance(n, ast.ClassDef) and "__init__" not in CLASSES[n.name]}
    assert bases == {"SkippedStatementWarning": ["UserWarning"]}
    for name, (base,) in bases.items():
        assert getattr(quorvel, name).__bases__ == (getattr(builtins, base),)
        assert getattr(quorvel, name).__module__ == "quorvel"


def test_a_drifted_stub_is_caught():
    drifted = ast.parse('def run_macro(vba_code, macro, on_msgbox="error"): ...').body[0]
    assert stub_params(drifted, False) != runtime_params(quorvel.run_macro, False)


def alias_types(name):
    """The runtime classes a union alias of the stub names."""
    node = next(n for n in ast.parse(STUB.read_text(encoding="utf-8")).body
                if isinstance(n, ast.AnnAssign) and n.target.id == name)
    found, todo = [], [node.value]
    while todo:
        n = todo.pop()
        if isinstance(n, ast.BinOp):
            todo += [n.right, n.left]
        elif isinstance(n, ast.Constant) and n.value is None:
            found.append(type(None))
        elif isinstance(n, ast.Subscript):
            found.append({"list": list, "dict": dict}[n.value.id])
        elif isinstance(n, ast.Attribute):
            found.append(getattr(datetime, n.attr))
        else:
            found.append(getattr(builtins, n.id, None) or getattr(quorvel, n.id))
    return found


# One cell of every kind the runtime gives back.
RUNTIME_KINDS = [
    ("Cells(1, 1).Value = 7", int),
    ("Cells(1, 1).Value = 2.5", float),
    ('Cells(1, 1).Value = "text"', str),
    ("Cells(1, 1).Value = True", bool),
    ('Range("A1").Formula = "=WORKDAY.INTL(45000, 0)"', datetime.date),
    ('Range("A1").Formula = "=WORKDAY.INTL(2958466, 0)"', str),
    ('Range("A1").Formula = "=1/0"', quorvel.ExcelError),
    ('Range("A1").Formula = "=SEQUENCE(1, 2)"', list),
    ("Dim p As Pt\n p.x = 3\n Cells(1, 1).Value = p", dict),
    ("Cells(1, 1).Value = Null", type(None)),
]


@pytest.mark.parametrize("statement, kind", RUNTIME_KINDS)
def test_every_runtime_kind_is_in_the_stubs_cell_value(statement, kind):
    vm = quorvel.Vm()
    vm.run(f"Type Pt\n x As Long\nEnd Type\nSub t()\n {statement}\nEnd Sub", "t")
    got = vm.get_cell(1, 1)
    assert type(got) is kind
    assert kind in alias_types("CellValue")
    assert vm.cells() == {(1, 1): got}


def test_the_stubs_cell_value_names_only_runtime_kinds():
    assert set(alias_types("CellValue")) == {kind for _, kind in RUNTIME_KINDS}
