import inspect

import pytest

import quorvel
from quorvel import ExcelError


def test_hello_is_stable_and_has_no_docstring():
    assert quorvel.hello() == quorvel.hello()
    assert quorvel.hello().startswith("Hello from quorvel")
    assert quorvel.hello.__doc__ is None
    assert quorvel.hello.__text_signature__ == "()"


def test_all_lists_exports_in_order():
    assert quorvel.__all__ == ["hello", "run_macro", "load_workbook", "Vm", "ExcelError", "SkippedStatementWarning"]
    for name in quorvel.__all__:
        assert getattr(quorvel, name) is not None


class TestExcelError:
    def test_type_identity(self):
        assert ExcelError.__name__ == "ExcelError"
        assert ExcelError.__module__ == "quorvel"
        assert str(inspect.signature(ExcelError)) == "(code)"
        assert ExcelError.__doc__.startswith("Represents an Excel cell error value")
        assert ExcelError.code.__doc__ == 'The error string, e.g. ``"#N/A"``, ``"#VALUE!"``, ``"#DIV/0!"``.'
        with pytest.raises(TypeError):
            class Sub(ExcelError):
                pass

    def test_text_forms(self):
        e = ExcelError("#N/A")
        assert e.code == "#N/A"
        assert str(e) == "#N/A"
        assert repr(e) == "ExcelError('#N/A')"
        assert repr(ExcelError("it's")) == "ExcelError('it's')"
        assert ExcelError(code="#FOO").code == "#FOO"

    @pytest.mark.parametrize("a, b, eq", [
        ("#N/A", "#N/A", True),
        ("#N/A", "#n/a", False),
        ("#REF!", "#NUM!", False),
    ])
    def test_equality(self, a, b, eq):
        assert (ExcelError(a) == ExcelError(b)) is eq
        assert (ExcelError(a) != ExcelError(b)) is (not eq)

    def test_comparison_with_other_types(self):
        e = ExcelError("#N/A")
        assert (e == "#N/A") is False
        assert (e != 1) is True
        assert (e != e) is False
        with pytest.raises(TypeError):
            e < ExcelError("#REF!")

    def test_hash_is_code_length(self):
        assert hash(ExcelError("#N/A")) == 4
        assert hash(ExcelError("")) == 0
        assert len({ExcelError("#REF!"), ExcelError("#NUM!"), ExcelError("#REF!")}) == 2

    def test_code_is_read_only_and_checked(self):
        e = ExcelError("#N/A")
        with pytest.raises(AttributeError):
            e.code = "x"
        with pytest.raises(TypeError, match="argument 'code'"):
            ExcelError(1)
        with pytest.raises(TypeError):
            ExcelError()
        with pytest.raises(AttributeError):
            e.other = 1


def test_import_raises_no_deprecation_warning():
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", "-c", "import quorvel"],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr


def readme_blocks():
    import pathlib
    import re
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text(encoding="utf-8")
    return re.findall(r"```python\n(.*?)```", readme, re.S)


@pytest.mark.parametrize("code", readme_blocks())
def test_each_readme_block_runs_on_its_own(code, capsys):
    import re
    exec(compile(code, "README.md", "exec"), {})
    printed = capsys.readouterr().out.splitlines()
    promised = [m.group(1) for m in re.finditer(r"print\(.*\)\s+# (.*)", code)]
    assert printed[len(printed) - len(promised):] == promised
