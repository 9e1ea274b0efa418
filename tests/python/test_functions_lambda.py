"""The functions that apply a LAMBDA, through formula cells: MAP, SCAN,
REDUCE, BYROW, BYCOL, and LAMBDA on its own."""
import pytest

from quorvel import ExcelError, Vm


def grid():
    """A1:A3 hold 1, 2, 3; B1:B3 hold 10, 20, 30; C1 holds "c"."""
    vm = Vm()
    for row in range(1, 4):
        vm.set_cell(row, 1, row)
        vm.set_cell(row, 2, row * 10)
    vm.set_cell(1, 3, "c")
    return vm


@pytest.mark.parametrize("text, expected", [
    # LAMBDA alone is no value of its own
    ("=LAMBDA(x,x)", "#LAMBDA"),
    ("=LAMBDA()", "#LAMBDA"),
    ("=LAMBDA(1/0)", "#LAMBDA"),
    ("=LET(f,LAMBDA(x,x),f)", "#LAMBDA"),
    # MAP: position by position; one position gives the value itself
    ("=MAP(A1:A3,LAMBDA(x,x*2))", [2, 4, 6]),
    ("=MAP(A1,LAMBDA(x,x+1))", 2),
    ("=MAP(A1:A3,B1:B3,LAMBDA(a,b,a+b))", [11, 22, 33]),
    ("=MAP(A1:B2,LAMBDA(x,x))", [1, 10, 2, 20]),
    ("=MAP(A3:A1,LAMBDA(x,x))", [1, 2, 3]),
    ("=MAP(A4:A5,LAMBDA(x,x))", [None, None]),
    ("=MAP(A1:A2,LAMBDA(x,1/0))", [ExcelError("#DIV/0!"), ExcelError("#DIV/0!")]),
    ("=MAP(A1:A2,LAMBDA(x,MAP(B1:B2,LAMBDA(y,x+y))))", [[11, 21], [12, 22]]),
    ("=MAP(A1:A2,B1:B2,LAMBDA(x,x,x*3))", [30, 60]),
    ("=MAP(A1:A2,LAMBDA(pi,pi+PI()*0))", [1.0, 2.0]),
    ("=LET(k,100,MAP(A1:A2,LAMBDA(x,x+k)))", [101, 102]),
    ("=LET(x,100,MAP(A1,LAMBDA(x,x)))", 1),
    # SCAN and REDUCE
    ("=SCAN(0,A1:A3,LAMBDA(acc,x,acc+x))", [1, 3, 6]),
    ("=SCAN(\"\",A1:A3,LAMBDA(acc,x,acc&x))", ["1", "12", "123"]),
    ("=SCAN(5,A1,LAMBDA(acc,x,acc*x))", 5),
    ("=REDUCE(0,A1:A3,LAMBDA(acc,x,acc+x))", 6),
    ("=REDUCE(10,A1,LAMBDA(acc,x,acc+x))", 11),
    ("=REDUCE(0,B1:B3,LAMBDA(acc,x,IF(x>acc,x,acc)))", 30),
    ("=REDUCE(0,A1:A2,LAMBDA(acc,x,MAP(A1:A2,LAMBDA(y,y))))", [1, 2]),
    ("=REDUCE(1,A1:A3,LAMBDA(a,b,a*b),9,1/0)", 6),
    # BYROW and BYCOL: the cells across a line are separate values
    ("=BYROW(A1:B2,LAMBDA(a,b,a*b))", [10, 40]),
    ("=BYROW(A1:B1,LAMBDA(a,b,a+b))", 11),
    ("=BYROW(A1:A3,LAMBDA(x,x))", [1, 2, 3]),
    ("=BYCOL(A1:C1,LAMBDA(x,x))", [1, 10, "c"]),
    ("=BYCOL(A1:B3,LAMBDA(p,q,r,p+q+r))", [6, 60]),
    ("=BYROW(5,LAMBDA(x,x+1))", 6),
    ("=BYROW(B2,LAMBDA(x,x+1))", 21),
    ("=BYROW(A3:B1,LAMBDA(a,b,a))", None),
    ("=BYCOL(B1:A3,LAMBDA(a,b,c,a))", None),
    ("=BYROW(A1:A2,LAMBDA(x,x),1/0)", [1, 2]),
    # far rows that stay within the cell cap
    ("=BYROW(A4294967295:A4294967295,LAMBDA(x,x))", None),
    ("=BYCOL(XFD1:XFD2,LAMBDA(a,b,a))", None),
])
def test_lambda_values(text, expected, formula_value):
    value = formula_value(text, grid())
    assert value == expected
    assert type(value) is type(expected)


@pytest.mark.parametrize("text, message", [
    # counts
    ("=MAP(A1)", "MAP requires at least 2 arguments"),
    ("=SCAN(0,A1)", "SCAN requires 3 arguments: SCAN(initial, array, LAMBDA(acc,x,body))"),
    ("=REDUCE(0,A1)", "REDUCE requires 3 arguments: REDUCE(initial, array, LAMBDA(acc,x,body))"),
    ("=BYROW(A1:A2)", "BYROW requires 2 arguments"),
    ("=BYCOL(A1:A2)", "BYCOL requires 2 arguments"),
    # the lambda argument must be a LAMBDA written in place
    ("=MAP(A1:A2,5)", "expected a LAMBDA expression"),
    ("=MAP(A1:A2,A1)", "expected a LAMBDA expression"),
    ("=LET(f,LAMBDA(x,x),MAP(A1:A2,f))", "expected a LAMBDA expression"),
    ("=REDUCE(0,A1:A2,SUM(A1))", "expected a LAMBDA expression"),
    ("=MAP(A1:A2,LAMBDA(x))", "LAMBDA requires at least 2 arguments"),
    ("=MAP(A1:A2,LAMBDA(x1,x1))", "LAMBDA: parameter names must be identifiers"),
    ("=MAP(A1:A2,LAMBDA(TRUE,1))", "LAMBDA: parameter names must be identifiers"),
    ("=MAP(A1:A2,LAMBDA(f(1),1))", "LAMBDA: parameter names must be identifiers"),
    # arity: parameters first, values second
    ("=MAP(A1:A3,LAMBDA(a,b,a+b))", "LAMBDA: expected 2 args, got 1"),
    ("=MAP(A1:A3,B1:B3,LAMBDA(a,a))", "LAMBDA: expected 1 args, got 2"),
    ("=SCAN(0,A1:A3,LAMBDA(x,x))", "LAMBDA: expected 1 args, got 2"),
    ("=REDUCE(0,A1:A3,LAMBDA(a,b,c,a))", "LAMBDA: expected 3 args, got 2"),
    ("=BYROW(A1:B2,LAMBDA(r,r))", "LAMBDA: expected 1 args, got 2"),
    ("=BYCOL(A1:B3,LAMBDA(c,c))", "LAMBDA: expected 1 args, got 3"),
    ("=BYROW(B1:A2,LAMBDA(r,r))", "LAMBDA: expected 1 args, got 0"),
    ("=BYROW(5,LAMBDA(a,b,a))", "LAMBDA: expected 2 args, got 1"),
    # list failures and body failures pass up unchanged
    ("=MAP(A1:A3,B1:B2,LAMBDA(a,b,a+b))", "MAP: all array arguments must have equal length"),
    ("=MAP(A1:A2000000,LAMBDA(x,x))", "Range too large (2000000 cells); maximum is 1,000,000"),
    ("=SCAN(0,A1:B1000000,LAMBDA(a,x,a))", "Range too large (2000000 cells); maximum is 1,000,000"),
    ("=MAP(C1,LAMBDA(x,x+1))", "Cannot convert 'c' to a number"),
    ("=REDUCE(A1:A2,A1,LAMBDA(a,x,a))", "Range cannot be used as a scalar value"),
    ("=REDUCE(0,A1:A3,LAMBDA(a,x,a+C1))", "Cannot convert 'c' to a number"),
    ("=BYROW(A1:A2+1,LAMBDA(x,x))", "Range cannot be used as a scalar value"),
    ("=MAP(A1:A2,LAMBDA(x,A1:A2))", "Range cannot be used as a scalar value"),
    # huge rectangles are refused rather than walked line by line
    ("=BYROW(A1:A4294967295,LAMBDA(x,x))", "Range too large (4294967295 cells); maximum is 1,000,000"),
    ("=BYCOL(A1:B1000000,LAMBDA(x,x))", "Range too large (2000000 cells); maximum is 1,000,000"),
    ("=BYCOL(A1:ZZZZZZ1,LAMBDA(x,x))", "Range too large (321272406 cells); maximum is 1,000,000"),
])
def test_lambda_failures(text, message, formula_fails):
    vm = grid()
    formula_fails(text, message, vm, 10, 10)
    assert vm.get_cell(10, 10) is None


@pytest.mark.parametrize("text", [
    "=MAP(A1:A2,LAMBDA(x,x))",
    "=MAP(A1:A2,LAMBDA(x,x+C1))",
    "=MAP(A1:A2,LAMBDA(x,y))",
    "=REDUCE(0,A1:A3,LAMBDA(x,y,x+\"a\"))",
    "=BYROW(A1:B2,LAMBDA(x,x))",
    "=LET(y,1,MAP(A1,LAMBDA(x,x+NA()+y)))",
])
def test_bindings_are_gone_after_the_call(text):
    vm = grid()
    try:
        vm.set_cell_formula(10, 10, text)
    except ValueError:
        pass
    for name in ("x", "y"):
        vm.set_cell_formula(11, 10, "=" + name)
        assert vm.get_cell(11, 10) == ExcelError("#NAME?")


def test_nested_applications_meet_the_depth_guard(formula_value):
    vm = grid()
    shallow = "=" + "MAP(1,LAMBDA(x," * 50 + "x" + "))" * 50
    assert formula_value(shallow, vm) == 1
    for n in (100000, 1000000):
        deep = "=" + "MAP(1,LAMBDA(x," * n + "x" + "))" * n
        with pytest.raises(ValueError, match="^Formula too deeply nested$"):
            vm.set_cell_formula(10, 10, deep)
    vm.set_cell_formula(11, 10, "=x")
    assert vm.get_cell(11, 10) == ExcelError("#NAME?")


def test_lambda_results_recalculate():
    vm = grid()
    vm.set_cell_formula(10, 1, "=REDUCE(0,A1:A3,LAMBDA(acc,x,acc+x))")
    vm.set_cell(2, 1, 100)
    vm.recalculate()
    assert vm.get_cell(10, 1) == 104
