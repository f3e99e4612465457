"""Per-call cost of trivial methods through the call frame, beside a bare METH_FASTCALL builtin
on the same interpreter. Needs the test-only module qm_frame_test (built with QM_BUILD_TESTS=ON):

    QM_TEST_EXT_DIR=build/<dir>/python/tests/ext .venv/bin/python bench/road/call_overhead.py
"""
import os
import sys
import timeit
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, os.environ.get("QM_TEST_EXT_DIR") or str(ROOT / "build/dev/python/tests/ext"))

import qm_frame_test as m  # noqa: E402

NUMBER = 1_000_000
counter = m.Counter()
CASES = [
    ("bare METH_FASTCALL builtin, one int", "f(1)", m.bare_ping),
    ("method, one int (match, shared borrow, u64)", "f(1)", counter.ping),
    ("method, same int by keyword", "f(value=1)", counter.ping),
    ("method without arguments", "f()", counter.get),
    ("in-place method, exclusive borrow", "f(1)", counter.add_),
    ("module function, two ints", "f(1, 2)", m.only_positional),
]


def per_call_ns(statement: str, fn) -> float:
    best = min(timeit.repeat(statement, globals={"f": fn}, number=NUMBER, repeat=5))
    return best / NUMBER * 1e9


def main() -> None:
    empty = min(timeit.repeat("pass", number=NUMBER, repeat=5)) / NUMBER * 1e9
    rows = [(name, per_call_ns(stmt, fn) - empty) for name, stmt, fn in CASES]
    floor = rows[0][1]
    print(f"Python {sys.version.split()[0]}, {NUMBER} calls per run, best of 5, loop cost removed")
    for name, ns in rows:
        print(f"{name:48s} {ns:7.1f} ns   x{ns / floor:4.2f}")


if __name__ == "__main__":
    main()
