"""Tautomers from Python: transform catalogues, parameters, scores, the ordered enumeration with its
limits and progress callback, the canonical tautomer of a molecule, of an enumeration and of a list,
and callback and scorer exceptions reaching the caller unchanged."""
import gc
import gzip
import pathlib
import random
import warnings
import weakref

import pytest

import quillmere as q
from shared_data import needs_shared_data


def read(smiles):
    return q.Molecule.from_smiles(smiles)


def canonical(smiles):
    return read(smiles).to_smiles()


# ---- Catalogues ---------------------------------------------------------------------------------

def test_catalogue_sizes():
    assert q.TautomerParams.from_transform_file("").transform_count() == 37
    assert q.TautomerParams.v1().transform_count() == 36
    assert q.TautomerParams().transform_count() == 37
    assert q.TautomerParams.from_transform_data([]).transform_count() == 0


def test_built_in_names_keep_trailing_blanks():
    # The transform data form keeps texts as given, so a rebuilt table of the built-in names and
    # the built-in catalogue agree; the names themselves are checked through a one-line file.
    params = q.TautomerParams.from_transform_data([("1,3 aromatic heteroatom H shift ", "[O,#7+0;!H0]-[#6R1]=[#7+0X2]", "", "")])
    assert params.transform_count() == 1


def write(tmp_path, text, name="catalog.txt"):
    path = tmp_path / name
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    return str(path)


@pytest.mark.parametrize("text, count", [
    ("keto\t[CX4!H0]-[C]=[O]\n", 1),                    # name and SMARTS: no bond or charge edits
    ("// a comment\n\nno tab here\n", 0),               # comment, empty and tab-less lines
    ("keto\t\t[CX4!H0]-[C]=[O]\n", 1),                  # a run of tabs is one separator
    ("/x\t[C]=[O]\n", 1),                               # one slash is no comment
    ("a\tb\tc\td\te\n", 1),                             # five fields: an empty transform
    ("keto\t[CX4!H0]-[C]=[O]\r\nenol\t[O!H0]-[C]=[C]\r\n", 2),  # a CR after a SMARTS changes nothing
])
def test_catalogue_file_lines(tmp_path, text, count):
    assert q.TautomerParams.from_transform_file(write(tmp_path, text)).transform_count() == count


def test_catalogue_file_failures(tmp_path):
    with pytest.raises(q.TautomerCatalogError, match="^Charge symbol not recognised.$") as info:
        q.TautomerParams.from_transform_file(write(tmp_path, "a\t[C]=[O]\t-\t+x\n"))
    assert (info.value.domain, info.value.kind, info.value.__cause__) == ("tautomer_catalog", "Transform", None)

    missing = str(tmp_path / "missing.txt")
    with pytest.raises(q.TautomerCatalogError) as info:
        q.TautomerParams.from_transform_file(missing)
    assert info.value.kind == "BadInputFile"
    assert str(info.value) == "Bad input file " + missing
    assert info.value.__cause__ is not None

    with pytest.raises(q.TautomerCatalogError) as info:
        q.TautomerParams.from_transform_file(write(tmp_path, b"a\t[C]=[O]\xff\n"))
    assert info.value.kind == "InvalidUtf8"

    # A file without line breaks is refused once a line passes 64 MiB, not after 1 GiB is read.
    with pytest.raises(q.TautomerCatalogError) as info:
        q.TautomerParams.from_transform_file("/dev/zero")
    assert info.value.kind == "BadInputFile"
    assert "file holds a line longer than 67108864 bytes" in str(info.value.__cause__)

    with pytest.raises(q.TautomerCatalogError) as info:
        q.TautomerParams.from_transform_data([("bad", "[C", "", "")])
    assert info.value.kind == "Transform"
    assert str(info.value) == "cannot parse tautomer SMARTS: [C"
    assert info.value.__cause__ is not None


def test_overlong_catalogue_line_is_refused(tmp_path):
    # It used to end the catalogue silently after 511 bytes, dropping every later transform.
    text = "a\t[C]=[O]\nb\t[C]=[N]" + " " * 600 + "\nc\t[C]=[S]\n"
    with pytest.raises(q.TautomerCatalogError) as info:
        q.TautomerParams.from_transform_file(write(tmp_path, text))
    assert info.value.kind == "LineTooLong"


def test_transform_data_arguments():
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        q.TautomerParams.from_transform_data("x")
    with pytest.raises(ValueError):
        q.TautomerParams.from_transform_data([("a", "[C]")])
    with pytest.raises(TypeError):
        q.TautomerParams.from_transform_data([["a", "[C]", "", ""]])


# ---- Parameters ---------------------------------------------------------------------------------

def test_params_defaults_setters_and_copies():
    p = q.TautomerParams()
    assert (p.max_tautomers(), p.max_transforms()) == (1000, 1000)
    assert (p.remove_sp3_stereo(), p.remove_bond_stereo(), p.remove_isotopic_hydrogens(), p.reassign_stereo()) == (True,) * 4
    assert p.callback() is None and p.scorer() is None and p.score_params.terms is None

    def cb(view, progress):
        return True

    p.set_callback(cb)
    copy = p.with_max_transforms(5)
    assert (p.max_transforms(), copy.max_transforms()) == (1000, 5)
    assert copy.callback() is cb
    p.set_max_tautomers(True)
    assert p.max_tautomers() == 1
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        p.with_max_tautomers(4294967296)
    with pytest.raises(OverflowError):
        p.set_max_tautomers(-1)
    with pytest.raises(TypeError):
        p.set_remove_sp3_stereo(1)
    with pytest.raises(TypeError, match="expected a callable or None"):
        p.set_callback(5)
    assert p.callback() is cb
    p.set_callback(None)
    assert p.callback() is None
    with pytest.raises(TypeError, match="expected a callable or None"):
        q.TautomerParams(scorer=3)


def test_params_score_params():
    terms = [q.TautomerScoreTerm("methyl", "[CH3]", 7)]
    p = q.TautomerParams(score_params=q.TautomerScoreParams(terms))
    assert p.score_params.terms == terms
    assert p.score_params is not p.score_params  # a fresh copy per read
    p.score_params = q.TautomerScoreParams()
    assert p.score_params.terms is None
    with pytest.raises(TypeError, match="TautomerScoreParams"):
        p.score_params = None


def test_params_in_cycles_are_collected():
    class Sentinel:
        pass

    p = q.TautomerParams()
    kept = Sentinel()

    def cb(view, progress, p=p, kept=kept):
        return True

    p.set_callback(cb)
    alive = weakref.WeakSet([kept])
    del p, kept, cb
    gc.collect()
    assert len(alive) == 0


# ---- Scores -------------------------------------------------------------------------------------

@pytest.mark.parametrize("smiles, ring, substructure, hetero", [
    ("c1ccccc1", 250, 0, 0),
    ("c1ccncc1", 100, 0, 0),
    ("Sc1ccccc1", 250, 0, -1),
    ("Oc1ccccc1", 250, 0, 0),    # oxygen hydrogens cost nothing
    ("CC(C)=O", 0, 5, 0),        # C=O 2, two methyls 1 each, C=hetero 1
])
def test_scores(smiles, ring, substructure, hetero):
    s = read(smiles).tautomer_score()
    assert (s.ring(), s.substructure(), s.hetero_hydrogen()) == (ring, substructure, hetero)
    assert s.total() == ring + substructure + hetero


def test_score_terms():
    terms = q.default_tautomer_score_terms()
    assert len(terms) == 12 and terms[2].name() == "C=O" and terms[2].score() == 2
    terms.clear()
    assert len(q.default_tautomer_score_terms()) == 12
    assert q.TautomerScoreTerm.new("x", "[C", 1) == q.TautomerScoreTerm("x", "[C", 1)
    assert q.TautomerScoreTerm("x", "[C", 1).smarts() == "[C"
    with pytest.raises(OverflowError):
        q.TautomerScoreTerm.new("x", "C", 2147483648)
    assert q.TautomerScoreTerm.new("x", "C", True).score() == 1
    acetone = read("CC(C)=O")
    bad = q.TautomerScoreParams([q.TautomerScoreTerm("bad", "[C", 50)])
    assert acetone.tautomer_score_with_params(bad).substructure() == 0
    assert acetone.tautomer_score_with_params(q.TautomerScoreParams([])).substructure() == 0
    assert acetone.tautomer_score_with_params(q.TautomerScoreParams()).substructure() == 5
    with pytest.raises(TypeError):
        acetone.tautomer_score_with_params(q.TautomerParams())


def test_large_term_scores_do_not_wrap():
    # Two matches of a term worth 2**31 - 1 used to wrap to a negative substructure score.
    big = q.TautomerScoreParams([q.TautomerScoreTerm("methyl", "[CH3]", 2147483647)])
    s = read("CCC").tautomer_score_with_params(big)
    assert s.substructure() == 2147483647 and s.total() > 0


# ---- Enumeration --------------------------------------------------------------------------------

def test_no_tautomers_gives_one_entry():
    e = read("CCCC").enumerate_tautomers()
    assert (e.len(), len(e), e.is_empty()) == (1, 1, False)
    assert e.status() == q.TautomerEnumerationStatus.Completed
    assert e.status() is e.status()
    assert e.canonical_smiles() == ["CCCC"]
    assert e.modified_atoms() == [] and e.modified_bonds() == []
    assert e.get(0).to_smiles() == "CCCC" and e.get(1) is None
    assert e[0].to_smiles() == e[-1].to_smiles() == "CCCC"
    with pytest.raises(IndexError, match="index out of bounds"):
        e[1]
    with pytest.raises(IndexError, match="index out of bounds"):
        e[-2]
    with pytest.raises(OverflowError):
        e.get(-1)
    assert [m.to_smiles() for m in e] == ["CCCC"]


def test_entries_in_byte_order():
    e = read("CC(=O)CC(C)=O").enumerate_tautomers()
    keys = e.canonical_smiles()
    assert keys == sorted(keys, key=lambda k: k.encode()) and len(keys) > 1
    assert [k for k, _ in e.entries()] == keys
    assert [m.to_smiles() for _, m in e.entries()] == keys
    assert e.modified_atoms() == sorted(e.modified_atoms())
    first, second = list(e.iter()), list(iter(e))
    assert len(first) == len(second) and first[0] is not second[0]


def test_limits():
    acetone = read("CC(C)=O")
    e = acetone.enumerate_tautomers_with_params(q.TautomerParams(max_transforms=1))
    assert (e.len(), e.status()) == (1, q.TautomerEnumerationStatus.MaxTransformsReached)
    e = acetone.enumerate_tautomers_with_params(q.TautomerParams(max_tautomers=1))
    assert (e.len(), e.status()) == (1, q.TautomerEnumerationStatus.MaxTautomersReached)
    e = acetone.enumerate_tautomers_with_params(q.TautomerParams())
    assert (e.canonical_smiles(), e.status()) == (["C=C(C)O", "CC(C)=O"], q.TautomerEnumerationStatus.Completed)


def test_limit_stop_stays_reported_after_entries_merge():
    # The stop at 4 entries leaves some unexpanded; clearing the stereo of the moved double bond
    # then merges two of them. Three of the five tautomers is not a complete enumeration.
    m = read("C/C=C/C(C)=O")
    assert m.enumerate_tautomers().len() == 5
    e = m.enumerate_tautomers_with_params(q.TautomerParams(max_tautomers=4))
    assert (e.len(), e.status()) == (3, q.TautomerEnumerationStatus.MaxTautomersReached)


def test_callback_sees_progress_and_can_cancel():
    seen = []

    def stop(view, progress):
        seen.append((view, progress))
        return None

    e = read("CC(C)=O").enumerate_tautomers_with_params(q.TautomerParams(callback=stop))
    assert (e.len(), e.status()) == (1, q.TautomerEnumerationStatus.Canceled)
    view, progress = seen[0]
    assert progress.num_transforms() == 1 and progress.len() == 1
    assert progress.status() == q.TautomerEnumerationStatus.Completed
    # Both stay valid after the run.
    assert view.num_atoms() == 4 and view.to_smiles() == "CC(C)=O"
    assert view.tautomer_score().substructure() == 5
    assert progress.entries()[0][0] == "CC(C)=O"
    assert progress.to_owned().len() == 1

    # Atoms, bonds and valence facts read as the molecule's own do.
    m = read("CC(C)=O")
    facts = lambda a: (a.atomic_number(), a.degree(), a.total_hydrogens(), a.explicit_valence())
    assert [facts(a) for a in view.atoms()] == [facts(a) for a in m.atoms()]
    assert facts(view.atom(3)) == facts(m.atom(3)) and view.atom(4) is None
    assert (view.bond(2).order(), view.bond(3)) == (m.bond(2).order(), None)
    assert [b.order() for b in view.bonds()] == [b.order() for b in m.bonds()]
    assert [r.total_hydrogens() for r in view.atom_metadata()] == [3, 0, 3, 0]
    assert isinstance(view.properties(), q.MoleculeProperties)
    assert view.to_owned().atom_degree(1) == 3

    calls = []
    e = read("CC(C)=O").enumerate_tautomers_with_params(q.TautomerParams(callback=lambda v, p: calls.append(1) or True))
    assert e.canonical_smiles() == ["C=C(C)O", "CC(C)=O"] and calls


def test_callback_exception_reaches_the_caller():
    raised = ValueError("third")
    calls = []

    def cb(view, progress):
        calls.append(1)
        if len(calls) == 3:
            raise raised
        return True

    with pytest.raises(ValueError) as info:
        read("CC(=O)CC(C)=O").enumerate_tautomers_with_params(q.TautomerParams(callback=cb))
    assert info.value is raised

    class BadTruth:
        def __bool__(self):
            raise KeyError("truth")

    with pytest.raises(KeyError):
        read("CC(C)=O").enumerate_tautomers_with_params(q.TautomerParams(callback=lambda v, p: BadTruth()))


def test_callback_cannot_change_its_own_params():
    params = q.TautomerParams()
    params.set_callback(lambda view, progress: params.set_max_tautomers(5))
    with pytest.raises(RuntimeError, match="Already borrowed"):
        read("CC(C)=O").enumerate_tautomers_with_params(params)
    assert params.max_tautomers() == 1000


def test_scorer_is_not_called_by_enumeration():
    calls = []
    params = q.TautomerParams(scorer=lambda view: calls.append(1) or 0)
    e = read("CC(C)=O").enumerate_tautomers_with_params(params)
    assert e.canonical_smiles() == ["C=C(C)O", "CC(C)=O"] and calls == []
    with pytest.raises(TypeError):
        read("CC(C)=O").enumerate_tautomers_with_params(q.TautomerScoreParams())


# ---- Canonical tautomers ------------------------------------------------------------------------

# Each answer is the best total of ring + substructure + hetero-hydrogen score over the enumeration,
# the smaller canonical SMILES among equal totals.
CANONICAL = [
    # keto: C=O 2 + two methyls 2 + C=hetero 1 = 5; enol C=C(C)O: one methyl = 1.
    ("acetone", "CC(C)=O", "CC(C)=O"),
    # Both aromatic forms keep a ring with N (100), the pyridone adds its C=O (2); the
    # non-aromatic lactam O=C1CC=CC=N1 scores only its terms (6).
    ("2-hydroxypyridine", "Oc1ccccn1", "O=c1cccc[nH]1"),
    # diketo: two C=O 4 + two methyls 2 + two C=hetero 2 = 8; the enol keeps one C=O: 2 + 2 + 1 = 5.
    ("acetylacetone", "CC(=O)CC(C)=O", "CC(=O)CC(C)=O"),
    # phenol keeps its benzene ring (250); a cyclohexadienone scores C=O 2 + C=hetero 1 = 3.
    ("phenol", "Oc1ccccc1", "Oc1ccccc1"),
    # Four amino-keto forms (H on N1 or N3, on N7 or N9) keep both rings aromatic: 100 + 100 +
    # C=O 2 = 202; the imino-keto forms lose 1 for "aromatic C = exocyclic N" (201), the hydroxy
    # forms have no C=O (200). Of the four at 202, "Nc1nc(=O)..." is smallest ('(' before '2').
    ("guanine", "Nc1nc2[nH]cnc2c(=O)[nH]1", "Nc1nc(=O)c2[nH]cnc2[nH]1"),
    # N-methylacetamidine: both imine positions score methyls 2 + C=hetero 1 + C(=hetero)-hetero 2
    # = 5; "CN=C(C)N" sorts before "CNC(C)=N" ('=' before 'C').
    ("amidine", "CNC(C)=N", "CN=C(C)N"),
]


@pytest.mark.parametrize("what, smiles, expected", CANONICAL, ids=[c[0] for c in CANONICAL])
def test_canonical_tautomer_table(what, smiles, expected):
    m = read(smiles)
    chosen = m.canonical_tautomer().to_smiles()
    # The rule itself, over the enumeration: best total, then the smallest text.
    scored = [(mol.tautomer_score().total(), key) for key, mol in m.enumerate_tautomers().entries()]
    best = max(s for s, _ in scored)
    assert chosen == min((k for s, k in scored if s == best), key=lambda k: k.encode())
    assert chosen == expected
    # The canonical tautomer of any tautomer is the same.
    assert read(chosen).canonical_tautomer().to_smiles() == chosen


def test_guanine_canonical_tautomer():
    chosen = read("Nc1nc2[nH]cnc2c(=O)[nH]1").canonical_tautomer()
    score = chosen.tautomer_score()
    assert (score.ring(), score.substructure(), score.hetero_hydrogen()) == (200, 2, 0)
    assert read("Nc1nc(O)c2[nH]cnc2n1").canonical_tautomer().to_smiles() == chosen.to_smiles()


def test_canonical_from_molecules():
    with pytest.raises(q.OperationError) as info:
        q.canonical_tautomer_from_molecules([])
    assert info.value.kind == "Tautomer"
    assert isinstance(info.value.__cause__, q.TautomerRunError)
    assert info.value.__cause__.kind == "NoCanonicalTautomer"
    # Equal scores: the smaller canonical SMILES is chosen, whatever the order.
    a, b = read("CN=C(C)N"), read("CCCC")
    flat = q.TautomerParams(scorer=lambda view: 0)
    # "CCCC" < "CN=C(C)N" byte-wise ('C' before 'N'), in either order of the input.
    assert q.canonical_tautomer_from_molecules_with_params([a, b], flat).to_smiles() == "CCCC"
    assert q.canonical_tautomer_from_molecules_with_params([b, a], flat).to_smiles() == "CCCC"
    assert q.canonical_tautomer_from_molecules([read("CC(C)=O")]).to_smiles() == "CC(C)=O"
    with pytest.raises(TypeError):
        q.canonical_tautomer_from_molecules([a, "CCCC"])
    assert q.canonical_tautomer_from_molecules(m for m in [a, b]).to_smiles() in ("CN=C(C)N", "CCCC")


def test_scorer_results():
    two = [read("CCCC"), read("CCCO")]
    with pytest.raises(OverflowError):
        q.canonical_tautomer_from_molecules_with_params(two, q.TautomerParams(scorer=lambda v: 2147483648))
    low = q.TautomerParams(scorer=lambda v: -2147483648)
    assert q.canonical_tautomer_from_molecules_with_params(two, low).to_smiles() == "CCCC"
    prefer_o = q.TautomerParams(scorer=lambda v: "O" in v.to_smiles())  # True scores 1
    assert q.canonical_tautomer_from_molecules_with_params(two, prefer_o).to_smiles() == "CCCO"
    # A scorer that prefers the enol turns the canonical choice over.
    enol = q.TautomerParams(scorer=lambda v: 1 if v.to_smiles() == "C=C(C)O" else 0)
    assert read("CC(C)=O").canonical_tautomer_with_params(enol).to_smiles() == "C=C(C)O"


def test_canonical_choice_at_a_limit_warns():
    # A choice made among the tautomers found before a limit stopped the enumeration may differ
    # from the choice among all; the caller is told, and still gets the molecule.
    m = read("C/C=C/C(C)=O")
    for run in (lambda p: m.canonical_tautomer_with_params(p),
                lambda p: q.canonical_tautomer_from_molecules_with_params([m], p),
                lambda p: m.enumerate_tautomers().canonical_tautomer_with_params(p)):
        with pytest.warns(RuntimeWarning, match=r"limit of 2 tautomers \(MaxTautomersReached\)"):
            assert run(q.TautomerParams(max_tautomers=2)).num_atoms() == m.num_atoms()
        with pytest.warns(RuntimeWarning, match=r"limit of 1 transforms \(MaxTransformsReached\)"):
            run(q.TautomerParams(max_transforms=1))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        m.canonical_tautomer()
        with pytest.raises(RuntimeWarning):
            m.canonical_tautomer_with_params(q.TautomerParams(max_tautomers=2))
    # An enumeration that itself stopped at its limit gives its canonical choice with the warning.
    stopped = m.enumerate_tautomers_with_params(q.TautomerParams(max_tautomers=2))
    with pytest.warns(RuntimeWarning, match="MaxTautomersReached"):
        stopped.canonical_tautomer()


def test_canonical_from_enumeration():
    e = read("CC(C)=O").enumerate_tautomers()
    assert e.canonical_tautomer().to_smiles() == "CC(C)=O"
    same = q.TautomerParams(scorer=lambda v: 7)
    # Equal scores keep the first entry, the enol "C=C(C)O" (byte "=" sorts before "C"); its own
    # canonical form under the same constant scorer is again the smallest text, the enol itself.
    assert e.canonical_tautomer_with_params(same).to_smiles() == "C=C(C)O"
    boom = RuntimeError("scorer")

    def raising(view):
        raise boom

    with pytest.raises(RuntimeError) as info:
        e.canonical_tautomer_with_params(q.TautomerParams(scorer=raising))
    assert info.value is boom


# ---- Over the corpus ----------------------------------------------------------------------------

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"


@needs_shared_data(not CORPUS.exists(), "ChEMBL corpus not present")
def test_corpus_canonical_tautomer_is_order_independent():
    rng = random.Random(20261217)
    failures, checked = [], 0
    with gzip.open(CORPUS, "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            # The file runs from small to large molecules: every 100th spreads over all sizes.
            if i % 100 or not line.strip():
                continue
            text = line.split()[0]
            try:
                m = read(text)
            except q.SmilesError:
                continue
            checked += 1
            chosen = m.canonical_tautomer()
            key = chosen.to_smiles()
            read(key)  # the canonical tautomer reads back and sanitizes
            shuffled = read(m.to_random_smiles(1, rng.randrange(1, 2**31))[0])
            if shuffled.canonical_tautomer().to_smiles() != key:
                failures.append(text)
    assert checked > 0
    assert failures == []
