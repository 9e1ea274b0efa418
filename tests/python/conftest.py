"""Fixtures shared by the Python tests."""
import pytest

import quorvel
from quorvel import Vm

# Every formula the tests evaluate reads only what its text names, or what
# its INDIRECT, OFFSET or CELL reached: a build with the C++ tests checks it.
READ_AUDIT = quorvel._set_read_audit(True)


def pytest_report_header(config):
    if READ_AUDIT:
        return "quorvel read audit: on (every formula's reads are checked against its text)"
    return "quorvel read audit: off (this build has none; build with QUORVEL_TESTS=ON to check formula reads)"


@pytest.fixture
def formula_value():
    """Sets a formula on a cell (of a fresh Vm unless one is given) and
    returns the cell's value; a failed formula raises as set_cell_formula does."""

    def set_and_read(formula, vm=None, row=100, col=20):
        vm = Vm() if vm is None else vm
        vm.set_cell_formula(row, col, formula)
        return vm.get_cell(row, col)

    return set_and_read


@pytest.fixture
def formula_fails():
    """Sets a formula that must fail on a cell (of a fresh Vm unless one is
    given): the failure is a ValueError with exactly `message`, and the cell
    keeps what it held."""

    def set_and_fail(formula, message, vm=None, row=100, col=20):
        vm = Vm() if vm is None else vm
        before = vm.get_cell(row, col)
        with pytest.raises(ValueError) as info:
            vm.set_cell_formula(row, col, formula)
        assert str(info.value) == message
        assert vm.get_cell(row, col) == before

    return set_and_fail


# A macro test run on the interpreter's quick statement forms and on their
# plain twin.
@pytest.fixture(params=[True, False], ids=["quick", "plain"])
def vba_path(request):
    was = quorvel._set_quick_path("vba", request.param)
    yield request.param
    quorvel._set_quick_path("vba", was)
