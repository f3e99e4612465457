"""Worker-thread counts: every call that runs on worker threads resolves `num_threads` by one rule
and refuses 0 and negative counts with one text; the smallest 32-bit value is refused too (UFF keeps
its own record of that negation failure)."""
import pytest

import quillmere as q

UNAVAILABLE = "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count"
NEGATION = "the thread-count rule cannot negate the smallest signed 32-bit value (-2147483648)"


def conformers():
    return q.Molecule.from_smiles("OCCO").with_hydrogens().with_3d_conformers_with_params(3, q.EmbedParams(random_seed=7))


CALLERS = {
    "fingerprints": lambda n: q.MorganFingerprintGenerator().fingerprints([q.Molecule.from_smiles("CCO")], num_threads=n),
    "embedding": lambda n: q.Molecule.from_smiles("CCO").with_hydrogens().with_3d_conformers_with_params(2, q.EmbedParams(num_threads=n)),
    "uff": lambda n: conformers().with_uff_optimized_confs_with_params(q.UffConformerOptimizationParams(num_threads=n)),
    "alignment": lambda n: conformers().all_conformer_best_rmsds(q.AllConformerRmsdParameters(num_threads=n)),
}


def refusal_text(error):
    """The thread-count error's own text: the innermost link of the chain."""
    while error.__cause__ is not None:
        error = error.__cause__
    return str(error)


@pytest.mark.parametrize("caller", CALLERS)
@pytest.mark.parametrize("threads, text", [(0, UNAVAILABLE), (-1, UNAVAILABLE), (-3, UNAVAILABLE),
                                           (-2**31, NEGATION)])
def test_refused_counts_read_alike_for_every_caller(caller, threads, text):
    if caller == "uff" and threads == -2**31:
        text = "UndefinedSignedNegation"
    with pytest.raises(ValueError) as info:
        CALLERS[caller](threads)
    assert refusal_text(info.value) == text or str(info.value).endswith(text)


@pytest.mark.parametrize("caller", CALLERS)
def test_positive_counts_run(caller):
    CALLERS[caller](2)
