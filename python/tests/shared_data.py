"""The shared data folder beside the repository, and what a test does when a file of it is missing:
it skips, except under CI=true, where the folder is always there and its absence fails the test."""
import functools
import os
from pathlib import Path

import pytest

SHARED_DATA = Path(__file__).resolve().parents[2].parent / "shared" / "data"
CHEMBL = SHARED_DATA / "chembl-47k.smi.gz"
REQUIRED = os.environ.get("CI") == "true"


def missing_shared_data(what):
    """Skips the running test, or fails it under CI=true."""
    if REQUIRED:
        pytest.fail(f"{what} (CI=true: the shared data must be present)", pytrace=False)
    pytest.skip(what)


def needs_shared_data(absent, what):
    """A decorator: the test skips when `absent` holds, or fails under CI=true."""
    if not absent:
        return lambda test: test
    if not REQUIRED:
        return pytest.mark.skip(reason=what)

    def fail(test):
        @functools.wraps(test)
        def wrapper(*args, **kwargs):
            missing_shared_data(what)

        return wrapper

    return fail
