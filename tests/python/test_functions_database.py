"""Database functions through formula cells: DSUM, DCOUNT, DCOUNTA,
DAVERAGE, DMAX, DMIN and DGET."""
import pytest

from quorvel import ExcelError, Vm

DIV0 = ExcelError("#DIV/0!")
NA = ExcelError("#N/A")
NUM = ExcelError("#NUM!")
REF = ExcelError("#REF!")
VALUE = ExcelError("#VALUE!")

# A1:C6 is the database; criteria go from column E on.
STAFF = [
    ["Name", "Dept", "Salary"],
    ["Ann", "Sales", 60000],
    ["Bob", "Ops", 40000],
    ["Cid", "Sales", 45000],
    ["Dee", "Ops", 70000],
    ["Eve", None, 55000],
]


def sheet(criteria, rows=STAFF):
    """A Vm holding `rows` from A1 and the criteria from E1 (a list of rows;
    None leaves a cell absent)."""
    vm = Vm()
    for block, left in ((rows, 1), (criteria, 5)):
        for r, row in enumerate(block, start=1):
            for c, v in enumerate(row, start=left):
                if v is not None:
                    vm.set_cell(r, c, v)
    return vm


def same(a, b):
    return a == b and type(a) is type(b)


SALES = [["Dept"], ["Sales"]]


@pytest.mark.parametrize("criteria, text, expected", [
    # the field by header text (ASCII case ignored) or by position
    (SALES, "=DSUM(A1:C6,\"Salary\",E1:E2)", 105000),
    (SALES, "=DSUM(A1:C6,\"salary\",E1:E2)", 105000),
    (SALES, "=DSUM(A1:C6,3,E1:E2)", 105000),
    (SALES, "=DSUM(A1:C6,3.9,E1:E2)", 105000),
    (SALES, "=DCOUNT(A1:C6,3,E1:E2)", 2),
    (SALES, "=DCOUNTA(A1:C6,1,E1:E2)", 2),
    (SALES, "=DAVERAGE(A1:C6,3,E1:E2)", 52500.0),
    (SALES, "=DMAX(A1:C6,3,E1:E2)", 60000),
    (SALES, "=DMIN(A1:C6,3,E1:E2)", 45000),
    (SALES, "=DGET(A1:C6,1,E1:E2)", NUM),
    # several columns: AND
    ([["Dept", "Salary"], ["Sales", ">50000"]], "=DSUM(A1:C6,3,E1:F2)", 60000),
    ([["Dept", "Salary"], ["Sales", ">50000"]], "=DGET(A1:C6,\"Name\",E1:F2)", "Ann"),
    # several rows: OR
    ([["Dept"], ["Sales"], ["Ops"]], "=DSUM(A1:C6,3,E1:E3)", 215000),
    ([["Dept"], ["Sales"], ["Ops"]], "=DCOUNT(A1:C6,3,E1:E3)", 4),
    # both: (Sales and over 50000) or (Ops and under 50000)
    ([["Dept", "Salary"], ["Sales", ">50000"], ["Ops", "<50000"]], "=DSUM(A1:C6,3,E1:F3)", 100000),
    ([["Dept", "Salary"], ["Sales", ">50000"], ["Ops", "<50000"]], "=DGET(A1:C6,1,E1:F3)", NUM),
    # a row matched twice is counted once
    ([["Dept"], ["Sales"], ["S*"]], "=DCOUNT(A1:C6,3,E1:E3)", 2),
    # header matching: letter case (Unicode lower-casing for the six)
    ([["DEPT"], ["Ops"]], "=DSUM(A1:C6,3,E1:E2)", 110000),
    ([["dept"], ["Ops"]], "=DGET(A1:C6,1,E1:E2)", NUM),
    # criteria kinds the six share with COUNTIF: wildcards, numbers, <>
    ([["Name"], ["*e*"]], "=DSUM(A1:C6,3,E1:E2)", 125000),
    ([["Salary"], [45000]], "=DGET(A1:C6,1,E1:E2)", "Cid"),
    ([["Salary"], ["45000"]], "=DGET(A1:C6,1,E1:E2)", "Cid"),
    ([["Salary"], [">=70000"]], "=DGET(A1:C6,1,E1:E2)", "Dee"),
    ([["Dept"], ["<>Sales"]], "=DCOUNTA(A1:C6,1,E1:E2)", 3),
    # an empty criteria cell, or a cell under an empty header, adds nothing
    ([["Dept", "Salary"], ["Sales", None]], "=DCOUNT(A1:C6,3,E1:F2)", 2),
    ([["Dept", None], ["Sales", "zzz"]], "=DCOUNT(A1:C6,3,E1:F2)", 2),
    # a criteria row of empty cells selects every record
    ([["Dept"]], "=DCOUNT(A1:C6,3,E1:E2)", 5),
    ([["Dept"], ["Sales"]], "=DCOUNT(A1:C6,3,E1:E3)", 5),
    ([["Dept"]], "=DSUM(A1:C6,3,E1:E2)", 270000),
    # only a header row selects nothing
    (SALES, "=DCOUNT(A1:C6,3,E1:E1)", 0),
    (SALES, "=DSUM(A1:C6,3,E1:E1)", 0),
    (SALES, "=DMAX(A1:C6,3,E1:E1)", 0),
    (SALES, "=DMIN(A1:C6,3,E1:E1)", 0),
    (SALES, "=DAVERAGE(A1:C6,3,E1:E1)", DIV0),
    (SALES, "=DGET(A1:C6,3,E1:E1)", VALUE),
    # a header missing from the database makes its row select nothing
    ([["Dept", "Bonus"], ["Sales", "x"]], "=DCOUNT(A1:C6,3,E1:F2)", 0),
    ([["Dept", "Bonus"], ["Sales", "x"]], "=DGET(A1:C6,3,E1:F2)", VALUE),
    ([["Dept", "Bonus"], ["Sales", "x"], ["Ops", None]], "=DSUM(A1:C6,3,E1:F3)", 110000),
    # no records: the database is only its header row
    (SALES, "=DGET(A1:C1,1,E1:E2)", VALUE),
    (SALES, "=DCOUNTA(A1:C1,1,E1:E2)", 0),
    # the field past the database's columns: #REF!, before the criteria are looked at
    (SALES, "=DSUM(A1:C6,4,E1:E2)", REF),
    (SALES, "=DGET(A1:C6,4,E1:E2)", REF),
    (SALES, "=DCOUNT(A1:C6,4,5)", REF),
    (SALES, "=DSUM(A1:C6,100000000000000000000,E1:E2)", REF),
    # never wrapped onto another column
    (SALES, "=DSUM(B1:C6,4294967295,E1:E2)", REF),
    (SALES, "=DCOUNTA(B1:C6,4294967296,E1:E2)", REF),
])
def test_database_values(criteria, text, expected, formula_value):
    assert same(formula_value(text, sheet(criteria)), expected)


# DGET's own criteria scan: "=" is text, "<>" needs a number, texts compare
# upper-cased, criteria headers find the first equal database header.
@pytest.mark.parametrize("criteria, text, expected", [
    ([["Dept"], ["=Sales"]], "=DGET(A1:C6,1,E1:E2)", VALUE),
    ([["Dept"], ["<>Sales"]], "=DGET(A1:C6,1,E1:E2)", VALUE),
    ([["Salary"], ["<>60000"]], "=DGET(A1:C6,1,E1:E2)", NUM),
    ([["Name"], ["bob"]], "=DGET(A1:C6,3,E1:E2)", 40000),
    ([["Name"], ["D?E"]], "=DGET(A1:C6,3,E1:E2)", 70000),
    ([["Salary"], [">abc"]], "=DGET(A1:C6,1,E1:E2)", VALUE),
    # Eve's empty Dept is the one record with an empty text
    ([["Dept"], [""]], "=DGET(A1:C6,1,E1:E2)", "Eve"),
    # the one selected record's empty field gives an empty cell
    ([["Name"], ["Eve"]], "=DGET(A1:C6,2,E1:E2)", None),
])
def test_dget_scan(criteria, text, expected, formula_value):
    assert same(formula_value(text, sheet(criteria)), expected)


def test_the_six_and_dget_differ_on_not_equal_text(formula_value):
    vm = sheet([["Dept"], ["<>Sales"]])
    assert formula_value("=DCOUNTA(A1:C6,1,E1:E2)", vm) == 3
    assert formula_value("=DGET(A1:C6,1,E1:E2)", vm) == VALUE


# Equal headers: the six take the right-hand column, DGET the left-hand one.
def test_repeated_headers(formula_value):
    rows = [["Key", "Key", "V"], ["a", "b", 1], ["b", "a", 2]]
    vm = sheet([["KEY"], ["a"]], rows)
    assert formula_value("=DSUM(A1:C3,3,E1:E2)", vm) == 2
    assert formula_value("=DGET(A1:C3,3,E1:E2)", vm) == 1
    assert formula_value("=DGET(A1:C3,\"key\",E1:E2)", vm) == "a"


# Kinds of field values.
@pytest.mark.parametrize("text, expected", [
    ("=DCOUNT(A1:B8,2,E1:E2)", 2),
    ("=DCOUNTA(A1:B8,2,E1:E2)", 6),
    ("=DSUM(A1:B8,2,E1:E2)", 4),
    ("=DAVERAGE(A1:B8,2,E1:E2)", 2.0),
    ("=DMAX(A1:B8,2,E1:E2)", 2.5),
    ("=DMIN(A1:B8,2,E1:E2)", 1.5),
    ("=DMAX(A1:B3,2,E1:E2)", 0),
    ("=DSUM(A1:B3,2,E1:E2)", 0),
])
def test_field_kinds(text, expected, formula_value):
    rows = [["K", "V"], ["x", "t"], ["x", True], ["x", 1.5], ["x", 2.5],
            ["x", NA], ["x", None], ["x", None]]
    vm = sheet([["K"], ["x"]], rows)
    vm.set_cell_formula(7, 2, "=DATE(2024,1,31)")
    assert same(formula_value(text, vm), expected)


# Rectangles over billions of rows or columns walk the stored cells only.
@pytest.mark.parametrize("criteria, text, expected", [
    (SALES, "=DSUM(A1:C4294967295,3,E1:E2)", 105000),
    (SALES, "=DCOUNT(A1:C6,3,E1:ZZZZZZZ4294967295)", 5),
    (SALES, "=DCOUNT(A1:C4294967295,3,E1:E4294967295)", 5),
    ([["Name"], ["Ann"]], "=DGET(A1:C4294967295,3,E1:E2)", 60000),
    ([["Name"], ["Ann"]], "=DGET(A1:C6,3,E1:E4294967295)", NUM),
    # an empty-text criterion meets every absent record of the huge table
    ([["Dept"], [""]], "=DGET(A1:C4294967295,1,E1:E2)", NUM),
    ([["Name"], ["Ann"]], "=DGET(A1:ZZZZZZZ4294967295,\"Salary\",E1:ZZZZZZZ2)", 60000),
])
def test_huge_rectangles(criteria, text, expected, formula_value):
    assert same(formula_value(text, sheet(criteria)), expected)


def test_a_single_absent_record_is_dget_s_empty_answer(formula_value):
    vm = sheet([["Name"]], [["Name", "V"]])
    assert formula_value("=DGET(A1:B2,2,E1:E2)", vm) is None
    assert formula_value("=DGET(A1:B3,2,E1:E2)", vm) == NUM


@pytest.mark.parametrize("text, message", [
    ("=DCOUNT(A1:C6,3)", "DCOUNT requires 3 arguments"),
    ("=DGET(A1:C6,3,E1:E2,1)", "DGET requires 3 arguments"),
    ("=DSUM()", "DSUM requires 3 arguments"),
    ("=DSUM(5,3,E1:E2)", "DSUM: table argument must be a range"),
    ("=DAVERAGE(A1,3,E1:E2)", "DAVERAGE: table argument must be a range"),
    ("=DMAX(A1:C6,3,E1)", "DMAX: table argument must be a range"),
    ("=DGET(A1:C6,3,\"E1:E2\")", "DGET: table argument must be a range"),
    # the database is checked before the field is evaluated
    ("=DMIN(1,1/0,E1:E2)", "DMIN: table argument must be a range"),
    ("=DSUM(A1:C6,0,E1:E2)", "DGET: field index must be >= 1"),
    ("=DCOUNT(A1:C6,0.5,E1:E2)", "DGET: field index must be >= 1"),
    ("=DCOUNTA(A1:C6,-3,E1:E2)", "DGET: field index must be >= 1"),
    ("=DSUM(A1:C6,TRUE,E1:E2)", "DGET: field argument must be a column number or field name string"),
    ("=DSUM(A1:C6,Z99,E1:E2)", "DGET: field argument must be a column number or field name string"),
    ("=DSUM(A1:C6,NA(),E1:E2)", "DGET: field argument must be a column number or field name string"),
    ("=DSUM(A1:C6,\"Bonus\",E1:E2)", "DGET: field 'Bonus' not found in database header"),
    ("=DGET(A1:C6,\" Name\",E1:E2)", "DGET: field ' Name' not found in database header"),
    ("=DSUM(A1:C6,A1:A2,E1:E2)", "Range cannot be used as a scalar value"),
])
def test_failures(text, message, formula_fails):
    formula_fails(text, message, sheet(SALES))
