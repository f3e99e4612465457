"""What the core warns about reaches Python's warnings (and through them logging), at the line
that made the call, and never the process's standard error; each line the core writes is one
warning, a repeated line as often as it is written."""
import logging
import warnings

import pytest

import quillmere as q

CONNECT = "unrecognized CXSMILES CONNECT value: 'xx'. Assuming 'eu'"
ONE_GROUP = "*CC* |Sg:n:1,2::xx|"
# Both polymer groups meet the same unknown connection value while one text is read.
TWO_GROUPS = "*CC*.*CC* |Sg:n:1,2::xx,Sg:n:5,6::xx|"


def said(call):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        call()
    return seen


def test_a_core_warning_is_a_runtime_warning_at_the_callers_line(capfd):
    (w,) = said(lambda: q.Molecule.from_smiles(ONE_GROUP))
    assert (w.category, str(w.message), w.filename) == (RuntimeWarning, CONNECT, __file__)
    assert capfd.readouterr().err == ""


COORDINATES = "reactant atom match more than one product atom, coordinates need to be revised"
# Each reactant atom goes to two product atoms; with two matches of ethane that is four entries.
# Its validation, when the run initialises it, says once of each map number that it repeats.
FANNED_OUT = "[C:1][C:2]>>([C:1][C:2].[C:1][C:2])"
REPEATED_MAPS = [f"product atom-mapping number {n} found multiple times." for n in (1, 2)]


@pytest.mark.parametrize("call, expected", [
    (lambda: q.Molecule.from_smiles(TWO_GROUPS), [CONNECT] * 2),
    # Read on worker threads: their warnings are raised when the call returns.
    (lambda: q.MoleculeBatch.from_smiles_list_with_params([TWO_GROUPS, ONE_GROUP, TWO_GROUPS], q.SmilesParseParams(),
                                                          q.BatchParams(n_jobs=3)), [CONNECT] * 5),
    (lambda: q.parse_smirks(FANNED_OUT).run([q.Molecule.from_smiles("CC").with_2d_coordinates()],
                                            q.ReactionRunParams()), REPEATED_MAPS + [COORDINATES] * 4),
], ids=["molecule", "batch", "reaction"])
def test_each_line_written_is_one_warning(call, expected):
    assert [str(w.message) for w in said(call)] == expected


def test_warnings_as_errors_fail_the_call_and_a_failed_call_keeps_its_error():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="CONNECT"):
            q.Molecule.from_smiles(ONE_GROUP)
        # The reader warns about the ring-bond value, then fails on it: the failure is what is raised.
        with pytest.raises(q.SmilesError):
            q.Molecule.from_smiles("CCC |rb:0:9|")
    # Nothing is left over for a later call.
    assert said(lambda: q.Molecule.from_smiles("CCO")) == []


def test_logging_takes_them_when_asked(caplog):
    logging.captureWarnings(True)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("always")
            with caplog.at_level(logging.WARNING, logger="py.warnings"):
                q.Molecule.from_smiles(ONE_GROUP)
    finally:
        logging.captureWarnings(False)
    assert [r.name for r in caplog.records] == ["py.warnings"]
    assert CONNECT in caplog.records[0].getMessage()
