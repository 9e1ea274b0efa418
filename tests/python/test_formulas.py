"""Formula cells set from Python."""
import inspect

import pytest

from quorvel import Vm


def test_signatures_and_docs():
    assert Vm.set_cell_formula.__text_signature__ == "($self, row, col, formula)"
    assert Vm.set_cell_formula_batch.__text_signature__ == "($self, formulas)"
    assert str(inspect.signature(Vm().set_cell_formula_batch)) == "(formulas)"
    assert Vm.set_cell_formula.__doc__ == (
        'Store a formula string (e.g. ``"=SUM(A1:A3)"``) on a cell and evaluate it\n'
        "immediately against the current cell state.")
    assert Vm.set_cell_formula_batch.__doc__ == (
        "Set multiple cell formulas at once.\n"
        "``formulas`` should be a dict mapping ``(row, col)`` tuples (1-based) to formula strings.")


def test_set_cell_formula():
    vm = Vm()
    vm.set_cell(1, 2, 5)
    vm.set_cell_formula(1, 1, "=1+1")
    assert vm.get_cell(1, 1) == 2
    vm.set_cell_formula(row=2, col=1, formula="=A1*B1")
    assert vm.get_cell(2, 1) == 10


def test_failed_formula_leaves_the_cell():
    vm = Vm()
    vm.set_cell(1, 1, "old")
    with pytest.raises(ValueError):
        vm.set_cell_formula(1, 1, "=(1+")
    assert vm.get_cell(1, 1) == "old"
    with pytest.raises(TypeError, match="argument 'formula'"):
        vm.set_cell_formula(1, 1, 5)
    with pytest.raises(OverflowError, match=r"^rows and columns start at 1 \(got row -1, column 1\)$"):
        vm.set_cell_formula(-1, 1, "=1")


def test_values_wait_for_recalculate():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 3, "=B1*2")
    vm.set_cell_formula(1, 2, "=A1+1")
    vm.set_cell(1, 1, 10)
    assert vm.get_cell(1, 2) == 2
    assert vm.recalculate() is None
    assert vm.get_cell(1, 2) == 11
    assert vm.get_cell(1, 3) == 22
    assert Vm.recalculate.__text_signature__ == "($self)"
    assert Vm.recalculate.__doc__.startswith("Re-evaluate all cells that have a stored formula.\n\n"
                                             "Values written with ``set_cell`` leave formula cells as they are")


def test_recalculate_reaches_only_the_active_sheet():
    vm = Vm()
    vm.set_cell(1, 1, 1)
    vm.set_cell_formula(1, 2, "=A1+1")
    vm.set_cell(1, 1, 5)
    vm.set_sheet("other")
    vm.recalculate()
    assert vm.get_sheet("sheet1")[(1, 2)] == 2


def test_batch_in_order():
    vm = Vm()
    vm.set_cell_formula_batch({(1, 1): "=2", (1, 2): "=A1*3", (1, 3): "=C5"})
    assert vm.get_cell(1, 1) == 2
    assert vm.get_cell(1, 2) == 6
    assert vm.get_cell(1, 3) in (0, None)
    vm.set_cell_formula_batch({})


@pytest.mark.parametrize("items, exc, text, stored", [
    ([((1, 1), "=1"), ((1, 2), 5), ((1, 3), "=2")], TypeError, "values must be formula strings", {(1, 1): 1}),
    ([((1, 1), "=1"), ([1, 1], "=1")], TypeError, "keys must be (row, col) tuples of integers", {(1, 1): 1}),
    ([((1,), "=1")], TypeError, "keys must be (row, col) tuples of integers", {}),
    ([((1, 2, 3), "=1")], TypeError, "keys must be (row, col) tuples of integers", {}),
    ([((1, -1), "=1")], OverflowError, "rows and columns start at 1 (got row 1, column -1)", {}),
    ([((1, 2 ** 32), "=1")], OverflowError, "rows and columns end at 4294967295 (got row 1, column 4294967296)", {}),
    ([((1, 1), "=1"), ((0, 2), "=2")], ValueError, "rows and columns start at 1 (got row 0, column 2)", {(1, 1): 1}),
    ([((1.0, 1), "=1")], TypeError, "keys must be (row, col) tuples of integers", {}),
    ([((1, 1), "=1"), ((2, 1), "=(")], ValueError, None, {(1, 1): 1}),
])
def test_batch_stops_at_the_first_bad_item(items, exc, text, stored):
    vm = Vm()
    batch = {}
    for k, v in items:
        batch[tuple(k) if isinstance(k, list) else k] = v
    if any(isinstance(k, list) for k, _ in items):
        # A list key cannot live in a dict; an unhashable-free stand-in.
        class ListKey(list):
            __hash__ = object.__hash__
        batch = {(ListKey(k) if isinstance(k, list) else k): v for k, v in items}
    with pytest.raises(exc) as info:
        vm.set_cell_formula_batch(batch)
    if text:
        assert str(info.value) == text
    assert vm.cells() == stored


def test_batch_wants_a_dict():
    with pytest.raises(TypeError, match="argument 'formulas'"):
        Vm().set_cell_formula_batch([((1, 1), "=1")])

    class MyDict(dict):
        pass

    vm = Vm()
    vm.set_cell_formula_batch(MyDict({(2, 2): "=3"}))
    assert vm.cells() == {(2, 2): 3}
