"""The recalculation's quick path switched for a block, shared by the
recalculation tests."""
import contextlib

import quorvel


@contextlib.contextmanager
def quick_path(on):
    before = quorvel._set_quick_path("recalc", on)
    try:
        yield
    finally:
        quorvel._set_quick_path("recalc", before)
