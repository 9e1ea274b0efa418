"""Formulas that reach cells while running (INDIRECT, OFFSET, CELL without a
reference) see the current values of the formula cells they reach: a
recalculation evaluates a reached formula cell first when the pass has not
evaluated it yet, so one recalculation gives what recalculating until
nothing changes gives, on the quick path and on its plain twin. So does a
formula whose text makes a cycle with cells it only names (an anchor of
OFFSET, ROW or CELL, an untaken IF branch): only the values it reads count,
and only a cell met again while it waits is a cycle, read as it stands."""
import random

import pytest

from quorvel import Vm

from recalc_paths import quick_path

COLS = " ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def addr(row, col):
    return f"{COLS[col]}{row}"


QUICK = pytest.mark.parametrize("quick", [True, False], ids=["quick", "plain"])


def same(a, b):
    return (type(a), repr(a)) == (type(b), repr(b))


# --- One formula reaching computed cells -------------------------------------

# Y5 = L1*3 below the reader Z1, which the cell order evaluates first; L1 goes
# from 1 to 2. (reader, other formula cells, Z1 before, Z1 after)
REACHES = [
    ('=INDIRECT("Y5")', {}, 3, 6),
    ("=OFFSET(X5,0,1)", {}, 3, 6),
    ("=INDEX(Y1:Y9,5)", {}, 3, 6),
    ('=SUM(INDIRECT("Y1:Y9"))', {}, 3, 6),
    ("=SUM(OFFSET(Y1,0,0,9,1))", {}, 3, 6),
    ('=CELL("contents",Y5)', {}, 3, 6),
    ('=CELL("contents",OFFSET(X5,0,1))', {}, 3, 6),
    ('=CELL("contents",INDIRECT("Y5:Y9"))', {}, 3, 6),
    ('=CELL("contents")*10', {"A1": "=L1*4"}, 40, 80),
    # Swallowed while the reached cell waits: the value is still the current one.
    ('=IFERROR(INDIRECT("Y5"),-1)', {}, 3, 6),
    ('=ISNUMBER(INDIRECT("Y5"))', {"Y5": '=IF(L1=2,5,"x")'}, False, True),
    # A reached cell that names cells due in the pass: they go first.
    ('=INDIRECT("Y7")', {"Y7": "=Y5+1"}, 4, 7),
    # A reached cell that reaches another in turn.
    ('=INDIRECT("W2")+1', {"W2": '=INDIRECT("Y5")*2'}, 7, 13),
    # The address itself computed from a formula cell the order puts later.
    ("=INDIRECT(Z2)", {"Z2": '="Y"&(L1+3)', "Y4": "=L1*10"}, 10, 6),
    # An area of formula cells, running totals over them.
    ("=SUM(OFFSET(Y3,0,0,5,1))", {"Y3": "=L1", "Y4": "=Y3+1", "Y6": "=Y5*Y4"}, 1 + 2 + 3 + 6, 2 + 3 + 6 + 18),
    # The reader's own readers follow it.
    ('=INDIRECT("Y5")', {"A2": "=Z1*100"}, 3, 6),
]


def reach_sheet(reader, others):
    vm = Vm()
    vm.set_cell(1, 12, 1)
    formulas = {(int(at[1:]), COLS.index(at[0])): text for at, text in others.items()}
    formulas.setdefault((5, 25), "=L1*3")
    formulas[(1, 26)] = reader
    vm.set_cell_formula_batch(formulas)
    return vm


@QUICK
@pytest.mark.parametrize("reader, others, before, after", REACHES)
def test_a_reached_formula_cell_is_current(quick, reader, others, before, after):
    with quick_path(quick):
        vm = reach_sheet(reader, others)
        vm.recalculate()
        assert vm.get_cell(1, 26) == before
        # A followed pass, then a whole one on a fresh Vm.
        vm.set_cell(1, 12, 2)
        vm.recalculate()
        assert vm.get_cell(1, 26) == after
        fresh = reach_sheet(reader, others)
        fresh.set_cell(1, 12, 2)
        fresh.recalculate()
        assert fresh.get_cell(1, 26) == after
        if "A2" in others:
            assert vm.get_cell(2, 1) == after * 100


@QUICK
def test_a_long_chain_of_reaches_needs_no_stack(quick):
    # A1 reaches A2, which reaches A3, ... down to L1: each waits for the
    # next, 20,000 deep, in an order that puts every reader first.
    n = 20_000
    with quick_path(quick):
        vm = Vm()
        vm.set_cell(1, 12, 1)
        formulas = {(r, 1): f'=INDIRECT("A{r + 1}")+1' for r in range(1, n)}
        formulas[(n, 1)] = "=L1"
        vm.set_cell_formula_batch(formulas)
        vm.set_cell(1, 12, 5)
        vm.recalculate()
        assert vm.get_cell(1, 1) == 5 + n - 1
        vm.set_cell(1, 12, 7)
        vm.recalculate()
        assert vm.get_cell(1, 1) == 7 + n - 1


@QUICK
def test_a_cycle_through_reached_cells_ends_every_pass(quick):
    # Z1 and Z2 reach each other: each pass ends, reading the one that waits
    # as it stands, and moves both on.
    with quick_path(quick):
        vm = Vm()
        vm.set_cell_formula_batch({(1, 26): '=INDIRECT("Z2")+1', (2, 26): '=INDIRECT("Z1")+1'})
        seen = []
        for _ in range(3):
            vm.recalculate()
            seen.append((vm.get_cell(1, 26), vm.get_cell(2, 26)))
        assert seen[0] < seen[1] < seen[2]


# --- Cells only named ----------------------------------------------------------

# The formula: A1's value, naming only the cell {r} = {n}+1 that reads it, so
# the text makes a cycle of the two and the values none. ({r}: the reader's
# address; {d}: A1's column less the reader's)
NAMED_ONLY = [
    "=OFFSET({r},0,{d})",
    "=A1+ROW({r})*0",
    "=A1+COLUMN({r}:G1)*0",
    '=IF(CELL("address",{r})="${r[0]}${r[1]}",A1,-1)',
    "=IF(ISTEXT(FORMULATEXT({r})),A1,-1)",
    "=INDEX(A1:{r},1,1)",
    "=IF(TRUE,A1,{r})",
    "=CHOOSE(1,A1,{r})",
    "=IFERROR(A1,{r})",
]

# (reader, the cell named only): the reader first in the sheet's order, or
# the other.
LAYOUTS = [("B1", "F1"), ("F1", "B1")]


def named_only_sheet(formula, reader, named):
    vm = Vm()
    vm.set_cell(1, 1, 10)
    col = COLS.index(reader[0])
    text = formula.format(r=reader, d=1 - col)
    vm.set_cell_formula_batch({(1, col): f"={named}+1", (1, COLS.index(named[0])): text})
    return vm, (1, col), (1, COLS.index(named[0]))


@QUICK
@pytest.mark.parametrize("reader, named", LAYOUTS)
@pytest.mark.parametrize("formula", NAMED_ONLY)
def test_a_cell_only_named_makes_no_cycle(quick, formula, reader, named):
    with quick_path(quick):
        # A followed pass, then a whole one on a fresh Vm.
        vm, at_reader, at_named = named_only_sheet(formula, reader, named)
        vm.recalculate()
        vm.set_cell(1, 1, 20)
        fresh = named_only_sheet(formula, reader, named)[0]
        fresh.set_cell(1, 1, 20)
        for v in (vm, fresh):
            v.recalculate()
            once = v.cells()
            assert (once[at_reader], once[at_named]) == (21, 20)
            # Recalculating again changes nothing.
            v.recalculate()
            assert v.cells() == once


# E1 looks "b" up in the table F1:G3 or F5:H6, whose Total reads E1 and
# whose "b" reads A7; E1 is first in the cell order. (lookup, Total first)
OVER_READERS = [
    (lookup, first)
    for lookup in [
        '=VLOOKUP("b",F1:G3,2,FALSE)',
        '=HLOOKUP("b",F5:H6,2,FALSE)',
        '=XLOOKUP("b",F1:F3,G1:G3)',
        '=INDEX(G1:G3,MATCH("b",F1:F3,0))',
        '=INDEX(G1:G3,XMATCH("b",F1:F3))',
        '=INDEX(F1:G3,MATCH("b",F1:F3,0),2)',
        '=INDEX(G1:G3,2+(F1="Total"),1)',
    ]
    for first in (True, False)
]


def table_sheet(lookup, total_first):
    vm = Vm()
    vm.set_cell(7, 1, 1)
    keys = ["Total", "a", "b"] if total_first else ["a", "b", "Total"]
    formulas = {(1, 5): lookup}
    for k, key in enumerate(keys):
        vm.set_cell(1 + k, 6, key)
        vm.set_cell(5, 6 + k, key)
        if key == "a":
            vm.set_cell(1 + k, 7, 2)
            vm.set_cell(6, 6 + k, 2)
        else:
            text = "=A7" if key == "b" else "=E1*10"
            formulas[(1 + k, 7)] = text
            formulas[(6, 6 + k)] = text
    vm.set_cell_formula_batch(formulas)
    return vm


@QUICK
@pytest.mark.parametrize("lookup, total_first", OVER_READERS)
def test_a_lookup_over_a_table_that_reads_it_is_current(quick, lookup, total_first):
    with quick_path(quick):
        # A followed pass, then a whole one on a fresh Vm.
        vm = table_sheet(lookup, total_first)
        vm.recalculate()
        fresh = table_sheet(lookup, total_first)
        total = (1 if total_first else 3, 7)
        for v in (vm, fresh):
            v.set_cell(7, 1, 5)
            v.recalculate()
            once = v.cells()
            assert (once[(1, 5)], once[total]) == (5, 50)
            v.recalculate()
            assert v.cells() == once


@QUICK
def test_an_index_into_an_area_holding_its_reader_is_current(quick):
    with quick_path(quick):
        vm = Vm()
        vm.set_cell(7, 1, 1)
        vm.set_cell_formula_batch({(1, 5): "=INDEX(F1:F2,2,1)", (2, 6): "=A7", (1, 6): "=E1+0"})
        vm.recalculate()
        vm.set_cell(7, 1, 5)
        vm.recalculate()
        assert (vm.get_cell(1, 5), vm.get_cell(1, 6)) == (5, 5)


# E5 takes A2 and the address of F4, which reads E5: F4 is never read.
ADDRESSED = [
    "=A2+ROW(OFFSET(F3,1,0))*0",
    "=A2+COLUMN(OFFSET(F3,1,0))*0",
    '=IF(CELL("address",OFFSET(F3,1,0))="$F$4",A2,-1)',
    '=IF(CELL("row",OFFSET(F3,1,0,3,1))=4,A2,-1)',
    '=A2+ROW(INDIRECT("F4"))*0',
    '=A2+COLUMN(INDIRECT("F4:F9"))*0',
    "=A2+ROW(INDEX(F1:F9,4))*0",
]


@QUICK
@pytest.mark.parametrize("formula", ADDRESSED)
def test_an_address_of_a_computed_reference_reads_nothing(quick, formula):
    with quick_path(quick):
        vm = Vm()
        vm.set_cell(2, 1, 1)
        vm.set_cell_formula_batch({(5, 5): formula, (4, 6): "=E5"})
        vm.recalculate()
        for a2 in (7, 9):
            vm.set_cell(2, 1, a2)
            vm.recalculate()
            assert (vm.get_cell(5, 5), vm.get_cell(4, 6)) == (a2, a2)


# B1 = F1+1 and F1 reads B1's value, by name or reached: a cycle of values.
# The cell that waits is met again and read as it stands. (F1's formula, the
# cell that waits)
VALUE_CYCLES = [
    ("=B1+1", "B1"),
    ("=IF(TRUE,B1)+1", "B1"),
    ("=OFFSET(B1,0,0)+1", "B1"),
    ('=INDIRECT("B1")+1', "F1"),
]


@QUICK
@pytest.mark.parametrize("formula, waits", VALUE_CYCLES)
def test_a_cycle_of_values_reads_the_waiting_cell_as_it_stands(quick, formula, waits):
    with quick_path(quick):
        vm = Vm()
        vm.set_cell_formula_batch({(1, 2): "=F1+1", (1, 6): formula})
        for _ in range(3):
            b, f = vm.get_cell(1, 2), vm.get_cell(1, 6)
            vm.recalculate()
            if waits == "B1":
                assert (vm.get_cell(1, 6), vm.get_cell(1, 2)) == (b + 1, b + 2)
            else:
                assert (vm.get_cell(1, 2), vm.get_cell(1, 6)) == (f + 1, f + 2)


@QUICK
def test_a_kept_call_result_answers_for_its_cells(quick):
    # A1, first in the order, reaches B5, which waits for C9; B5's discarded
    # SUMIF of D1:D2 saw D2 before its turn. C9 asks the same question after:
    # it must wait for D2 too, not take the answer kept from before.
    with quick_path(quick):
        vm = Vm()
        vm.set_cell(1, 12, 1)
        vm.set_cell(1, 4, 3)
        vm.set_cell_formula_batch({
            (1, 1): '=INDIRECT("B5")',
            (2, 4): "=L1*10",
            (9, 3): '=SUMIF(D1:D2,">0")',
            (5, 2): '=C9+SUMIF(D1:D2,">0")',
        })
        vm.set_cell(1, 12, 2)
        vm.recalculate()
        assert [vm.get_cell(2, 4), vm.get_cell(9, 3), vm.get_cell(5, 2), vm.get_cell(1, 1)] == [20, 23, 46, 46]


@QUICK
def test_a_column_snapshot_reaching_past_a_read_is_no_read(quick):
    # B1 and B2 read A1:A2, so the pass keeps column A; C5, reached by B3
    # before its turn, sums A1:A3, and the snapshot grows past A3 to take in
    # A4 = C5*2. Only A1:A3 is C5's read: A4 must not go first.
    with quick_path(quick):
        vm = Vm()
        for r in (1, 2, 3):
            vm.set_cell(r, 1, r)
        vm.set_cell_formula_batch({
            (1, 2): "=SUM(A1:A2)",
            (2, 2): "=SUM(A1:A2)",
            (3, 2): '=INDIRECT("C5")',
            (5, 3): "=SUM(A1:A3)",
            (4, 1): "=C5*2",
        })
        vm.set_cell(3, 1, 10)
        vm.recalculate()
        assert [vm.get_cell(5, 3), vm.get_cell(4, 1), vm.get_cell(3, 2)] == [13, 26, 13]


# --- The order passes learn -------------------------------------------------------


@QUICK
def test_an_order_learned_from_reaches_that_changed_gives_right_results(quick):
    # A{r} = INDIRECT(B{r})+1 with B{r} naming the next cell of the chain:
    # first the one below, written later, so passes learn to evaluate the
    # chain from the bottom; then the one above, against the order learned;
    # then formulas rewritten. Each pass still waits where it must.
    n = 300
    with quick_path(quick):
        vm = Vm()

        def aim(down):
            for r in range(1, n + 1):
                nxt = r + 1 if down else r - 1
                vm.set_cell(r, 2, f"A{nxt}" if 1 <= nxt <= n else "L1")

        def chain(down, source):
            return [source + (n - r + 1 if down else r) for r in range(1, n + 1)]

        aim(True)
        vm.set_cell_formula_batch({(r, 1): "=INDIRECT(B%d)+1" % r for r in range(1, n + 1)})
        for source in (5, 6, 7):
            vm.set_cell(1, 12, source)
            vm.recalculate()
            assert [vm.get_cell(r, 1) for r in range(1, n + 1)] == chain(True, source)
        aim(False)
        want = chain(False, 7)
        for _ in range(2):
            vm.recalculate()
            assert [vm.get_cell(r, 1) for r in range(1, n + 1)] == want
        vm.set_cell_formula(n // 2, 1, "=INDIRECT(B%d)+2" % (n // 2))
        want[n // 2 - 1:] = [v + 1 for v in want[n // 2 - 1:]]
        for _ in range(2):
            vm.recalculate()
            assert [vm.get_cell(r, 1) for r in range(1, n + 1)] == want


# --- Random models: one recalculation against recalculating until nothing changes

ROWS = 8
INPUT_COLS = (1, 2, 3)  # A:C
FORMULA_COLS = (4, 5, 6, 7, 8)  # D:H
WORDS = ["apple", "pear"]


def random_value(rng):
    return rng.choice([
        lambda: rng.randrange(-9, 30),
        lambda: round(rng.uniform(-5, 5), 2),
        lambda: rng.choice(WORDS),
        lambda: rng.random() < 0.5,
    ])()


class Model:
    """Inputs in A:C; formula cells in D:H, each given a random rank. A formula
    reads, named or reached while running, only inputs and formula cells of
    lower rank, so the values form no cycle whatever order the sheet's cells
    take; the ranks send the reaches across the cell order. With `names`, a
    formula may also name any cell without reading it (an OFFSET anchor, ROW,
    an untaken IF or CHOOSE branch, IFERROR's fallback, CELL's address,
    FORMULATEXT, the rest of an INDEX area), so the text makes cycles. With
    `lookups` too, it looks up in tables and lists whose other cells may read
    it (VLOOKUP, XLOOKUP, INDEX with MATCH or XMATCH), and takes the address
    of a reference OFFSET, INDIRECT or INDEX computes (ROW, COLUMN, CELL)."""

    def __init__(self, rng, names=False, lookups=False):
        self.rng = rng
        self.names = names
        self.lookups = lookups
        self.values = {}
        self.cells = [(r, c) for r in range(1, ROWS + 1) for c in FORMULA_COLS]
        rng.shuffle(self.cells)
        self.rank = {cell: k for k, cell in enumerate(self.cells)}
        self.formulas = {}
        self.targets = {}  # formula cells whose value is an address text -> that cell
        for r in range(1, ROWS + 1):
            for c in INPUT_COLS:
                if rng.random() < 0.85:
                    self.values[(r, c)] = random_value(rng)
        for cell in self.cells:
            self.formulas[cell] = self.random_formula(cell)

    def below(self, cell):
        """What the formula at `cell` may read: every input position, and the
        formula cells of lower rank."""
        lower = self.cells[:self.rank[cell]]
        inputs = [(r, c) for r in range(1, ROWS + 1) for c in INPUT_COLS]
        return lower, inputs

    def readable(self, cell, at):
        return at[1] in INPUT_COLS or at[1] > FORMULA_COLS[-1] or (
            at in self.rank and self.rank[at] < self.rank[cell])

    def column_area(self, cell, start):
        """start and up to three cells below it, all readable by cell."""
        end = start
        while end[0] < ROWS and end[0] - start[0] < 3 and self.readable(cell, (end[0] + 1, end[1])):
            end = (end[0] + 1, end[1])
        return end

    def random_formula(self, cell):
        rng = self.rng
        self.targets.pop(cell, None)
        lower, inputs = self.below(cell)

        def target():
            if lower and rng.random() < 0.75:
                return rng.choice(lower)
            return rng.choice(inputs)

        def a(at):
            return addr(*at)

        def offset_from(base, at):
            return f"{a(base)},{at[0] - base[0]},{at[1] - base[1]}"

        producers = [p for p in lower if p in self.targets]
        forms = [
            lambda: f"N({a(target())})+N({a(target())})",
            lambda: f'N(INDIRECT("{a(target())}"))*2',
            lambda: (f'N(INDIRECT(CHOOSE(MOD(INT(ABS(N({a(rng.choice(inputs))}))),3)+1,'
                     f'"{a(target())}","{a(target())}","{a(target())}")))'),
            lambda: f"N(OFFSET({offset_from(rng.choice(inputs), target())}))+1",
            lambda: f'IFERROR(N(INDIRECT("{a(target())}"))+1,-1)',
            lambda: f'N(CELL("contents",{a(target())}))',
            lambda: 'N(CELL("contents"))*3',
        ]

        def offset_area():
            start = target()
            end = self.column_area(cell, start)
            base = rng.choice(inputs)
            return f"SUM(OFFSET({offset_from(base, start)},{end[0] - start[0] + 1},1))"

        def indirect_area():
            start = target()
            return f'SUM(INDIRECT("{a(start)}:{a(self.column_area(cell, start))}"))'

        def index():
            start = target()
            end = self.column_area(cell, start)
            return f"N(INDEX({a(start)}:{a(end)},{rng.randrange(1, end[0] - start[0] + 2)}))"

        forms += [offset_area, indirect_area, index]
        if producers:
            forms.append(lambda: f"N(INDIRECT({a(rng.choice(producers))}))+10")
        if self.names:
            forms += self.named_only(target, a, offset_from, inputs)
        if self.lookups:
            forms += self.over_readers(cell, target, a, offset_from, inputs)
        if rng.random() < 0.12:
            at = target()
            self.targets[cell] = at
            return f'="{a(at)}"'
        return f"=IFERROR({rng.choice(forms)()},-7)"

    def named_only(self, target, a, offset_from, inputs):
        """Forms that read target() and name any cell of the model."""
        rng = self.rng

        def anyone():
            return rng.choice(self.cells + inputs)

        def safe(at):
            """at's value, never an error, so IFERROR's fallback is never read."""
            return f"IF(ISERROR({a(at)}),-1,N({a(at)}))"

        def index_area():
            start = target()
            if rng.random() < 0.5:
                end = (start[0], rng.randrange(start[1], FORMULA_COLS[-1] + 1))
            else:
                end = (rng.randrange(start[0], ROWS + 1), start[1])
            return f"N(INDEX({a(start)}:{a(end)},1,1))"

        return [
            lambda: f"N(OFFSET({offset_from(anyone(), target())}))+1",
            lambda: f"N({a(target())})+ROW({a(anyone())})*0",
            lambda: f"IF(FALSE,{a(anyone())},N({a(target())}))",
            lambda: f"CHOOSE(2,{a(anyone())},N({a(target())}))*3",
            lambda: f"IFERROR({safe(target())},{a(anyone())})",
            lambda: f'IF(LEN(CELL("address",{a(anyone())}))>3,N({a(target())}),0)',
            lambda: f"IF(ISTEXT(FORMULATEXT({a(anyone())})),N({a(target())}),N({a(target())})+1)",
            index_area,
        ]

    def over_readers(self, cell, target, a, offset_from, inputs):
        """Forms that read target() through a lookup or an address: the table
        searched holds cells of any rank below the rows a match can take,
        and the references only addressed may be any cell."""
        rng = self.rng

        def anyone():
            return rng.choice(self.cells + inputs)

        def lookup():
            """A key column of inputs searched for the input beside the
            target: the match lies in the rows from the top of the table to
            the target's, all readable; the rows below may hold anything."""
            at = target()
            top = at[0]
            while top > 1 and at[0] - top < 3 and self.readable(cell, (top - 1, at[1])):
                top -= 1
            bottom = rng.randrange(at[0], ROWS + 1)
            kc = rng.choice([c for c in INPUT_COLS if c != at[1]])
            key = a((at[0], kc))
            keys = f"{a((top, kc))}:{a((bottom, kc))}"
            results = f"{a((top, at[1]))}:{a((bottom, at[1]))}"
            left = min(kc, at[1])
            whole = f"{a((top, left))}:{a((bottom, rng.randrange(max(kc, at[1]), FORMULA_COLS[-1] + 1)))}"
            forms = [
                f"XLOOKUP({key},{keys},{results})",
                f"INDEX({results},MATCH({key},{keys},0))",
                f"INDEX({results},XMATCH({key},{keys}))",
                f"INDEX({whole},MATCH({key},{keys},0),{at[1] - left + 1})",
            ]
            if kc < at[1]:
                forms.append(f"VLOOKUP({key},{whole},{at[1] - kc + 1},FALSE)")
            return f"N({rng.choice(forms)})"

        def index_within():
            """INDEX of one readable cell in an area of any cells around it."""
            at = target()
            r1, c1 = rng.randrange(1, at[0] + 1), rng.randrange(1, at[1] + 1)
            r2, c2 = rng.randrange(at[0], ROWS + 1), rng.randrange(at[1], FORMULA_COLS[-1] + 1)
            return f"N(INDEX({a((r1, c1))}:{a((r2, c2))},{at[0] - r1 + 1},{at[1] - c1 + 1}))"

        def addressed():
            return rng.choice([
                f"OFFSET({offset_from(rng.choice(inputs), anyone())})",
                f'INDIRECT("{a(anyone())}")',
                f"INDEX({a(anyone())}:{a(anyone())},1,1)",
            ])

        return [
            lookup,
            lookup,
            index_within,
            lambda: f"N({a(target())})+ROW({addressed()})*0",
            lambda: f"N({a(target())})+COLUMN({addressed()})*0",
            lambda: f'IF(LEN(CELL("address",{addressed()}))>3,N({a(target())}),0)',
        ]

    def vm(self):
        vm = Vm()
        for (r, c), v in self.values.items():
            vm.set_cell(r, c, v)
        vm.set_cell_formula_batch(dict(self.formulas))
        return vm

    def settled(self):
        """The model recalculated whole, again and again, until nothing changes."""
        with quick_path(False):
            vm = self.vm()
            cells = vm.cells()
            for _ in range(len(self.formulas) + 2):
                vm.recalculate()
                now = vm.cells()
                if now.keys() == cells.keys() and all(same(now[k], cells[k]) for k in now):
                    return now
                cells = now
        raise AssertionError("the model did not settle")

    def edit(self, vm):
        """One random edit of the model, applied to vm; its description."""
        rng = self.rng
        kind = rng.randrange(5)
        if kind <= 2:
            at = (rng.randrange(1, ROWS + 1), rng.choice(INPUT_COLS))
            v = random_value(rng)
            self.values[at] = v
            vm.set_cell(*at, v)
            return f"set {addr(*at)} {v!r}"
        if kind == 3:
            at = (rng.randrange(1, ROWS + 1), rng.choice(INPUT_COLS))
            self.values.pop(at, None)
            vm.set_cell(*at, None)
            return f"erase {addr(*at)}"
        at = rng.choice(self.cells)
        text = self.random_formula(at)
        self.formulas[at] = text
        vm.set_cell_formula(*at, text)
        return f"formula {addr(*at)} {text}"


def assert_settled(vm, model, what):
    got, want = vm.cells(), model.settled()
    assert got.keys() == want.keys(), what
    for key, value in want.items():
        assert same(got[key], value), (addr(*key), got[key], value, model.formulas.get(key), what)


# (seed, names, lookups): models whose formulas name cells they do not read
# make text cycles that only some cell orders trip over, so more of them.
MODELS = ([(seed, False, False) for seed in range(10)] + [(seed, True, False) for seed in range(30)]
          + [(seed, True, True) for seed in range(100)])


@QUICK
@pytest.mark.parametrize("seed, names, lookups", MODELS)
def test_one_recalculation_settles_models_that_reach_formula_cells(quick, seed, names, lookups):
    rng = random.Random(2000 + seed)
    model = Model(rng, names, lookups)
    with quick_path(quick):
        vm = model.vm()
        vm.recalculate()
        assert_settled(vm, model, "first pass")
        history = []
        for _ in range(12):
            history.append(model.edit(vm))
            vm.recalculate()
            assert_settled(vm, model, history)
