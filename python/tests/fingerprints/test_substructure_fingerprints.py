"""MACCS keys, pattern fingerprints, Morgan feature invariants and the generator JSON documents."""
from __future__ import annotations

import gzip
import pathlib
import random

import pytest

import quillmere as q
from shared_data import missing_shared_data

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"


def mol(smiles: str) -> q.Molecule:
    return q.Molecule.from_smiles(smiles)


def reordered(m: q.Molecule, rng: random.Random) -> q.Molecule:
    root = rng.randrange(m.num_atoms())
    return mol(m.to_smiles_with_params(q.SmilesWriteParams(canonical=False, rooted_at_atom=root)))


@pytest.mark.parametrize(
    ("smiles", "keys"),
    [("Clc1ccccc1", (103, 134)), ("Fc1ccccc1", (42, 134)), ("Brc1ccccc1", (46, 134)), ("Ic1ccccc1", (27, 134))],
)
def test_halobenzenes_set_their_maccs_keys(smiles: str, keys: tuple[int, int]) -> None:
    m = mol(smiles)
    raw = set(m.maccs_fingerprint_raw().on_bits())
    public = set(m.maccs_fingerprint().on_bits())
    halogen_keys = {27, 42, 46, 103}
    assert raw & (halogen_keys | {134}) == set(keys)
    assert {k - 1 for k in keys} <= public
    assert public == {k - 1 for k in raw}


def test_maccs_sizes_and_params() -> None:
    m = mol("CC(=O)Nc1ccc(O)cc1")
    public, raw = m.maccs_fingerprint(), m.maccs_fingerprint_raw()
    assert (public.n_bits(), raw.n_bits()) == (166, 167)
    assert 0 not in raw.on_bits()
    assert m.maccs_fingerprint_with_params(q.MaccsFingerprintParams()).on_bits() == public.on_bits()
    assert q.MaccsFingerprintParams(n_bits=2048).n_bits == 2048
    with pytest.raises(q.MaccsFingerprintError) as e:
        m.maccs_fingerprint_with_params(q.MaccsFingerprintParams(n_bits=2048))
    assert (e.value.domain, e.value.kind) == ("Fingerprint", "UnsupportedOption")
    assert e.value.option == "MaccsFingerprintParams.n_bits"
    assert mol("").maccs_fingerprint().on_bits() == []


def test_pattern_fingerprint_params_and_errors() -> None:
    m = mol("c1ccccc1O")
    default = m.pattern_fingerprint()
    assert default.n_bits() == 2048
    assert m.pattern_fingerprint_with_params(q.PatternFingerprintParams()).on_bits() == default.on_bits()
    p = q.PatternFingerprintParams(n_bits=512, tautomeric=True)
    assert (p.n_bits, p.tautomeric) == (512, True)
    assert m.pattern_fingerprint_with_params(p).n_bits() == 512
    for n_bits, kind in ((0, "EmptyFingerprint"), (2**32, "InvalidArguments")):
        with pytest.raises(q.PatternFingerprintError) as e:
            m.pattern_fingerprint_with_params(q.PatternFingerprintParams(n_bits=n_bits))
        assert (e.value.domain, e.value.kind) == ("Fingerprint", kind)
    with pytest.raises(TypeError, match="params"):
        m.pattern_fingerprint_with_params(q.MaccsFingerprintParams())  # type: ignore[arg-type]


def test_morgan_feature_invariants() -> None:
    features = q.MorganFingerprintParams(invariants=q.MorganInvariants.features())
    connectivity = q.MorganFingerprintParams(invariants=q.MorganInvariants.connectivity())
    rng = random.Random(5)
    for smiles in ("c1ccncc1CC(=O)O", "CCN(CC)CCOc1ccc(Cl)cc1", "OC(=O)c1ccccc1N"):
        m = mol(smiles)
        by_features = m.morgan_fingerprint_with_params(features, None).on_bits()
        assert by_features != m.morgan_fingerprint_with_params(connectivity, None).on_bits()
        assert m.morgan_fingerprint_with_params(q.MorganFingerprintParams(), None).on_bits() == \
            m.morgan_fingerprint_with_params(connectivity, None).on_bits()
        for _ in range(3):
            assert reordered(m, rng).morgan_fingerprint_with_params(features, None).on_bits() == by_features


def test_feature_choices_of_generators() -> None:
    builtin = q.MorganAtomInvariantsGenerator.features()
    empty = q.MorganAtomInvariantsGenerator.features([])
    m = mol("c1ccncc1C(=O)O")
    fps = [q.MorganFingerprintGenerator.new(atom_invariants=g).fingerprints([m])[0] for g in (builtin, empty)]
    assert fps[0] is not None and fps[1] is not None
    assert fps[0].on_bits() != fps[1].on_bits()
    with pytest.raises(TypeError):
        q.MorganAtomInvariantsGenerator.features("[#7]")
    with pytest.raises(TypeError, match="patterns"):
        q.MorganAtomInvariantsGenerator.features([m])
    with pytest.raises(TypeError, match="patterns"):
        q.MorganAtomInvariantsGenerator.features([q.QueryGraph.from_smarts("[#7]"), "[#8]"])


BUILT_IN_FEATURE_SMARTS = [
    "[$([N;!H0;v3,v4&+1]),$([O,S;H1;+0]),n&H1&+0]",
    "[$([O,S;H1;v2;!$(*-*=[O,N,P,S])]),$([O,S;H0;v2]),$([O,S;-]),$([N;v3;!$(N-*=[O,N,P,S])]),n&H0&+0,"
    "$([o,s;+0;!$([o,s]:n);!$([o,s]:c:n)])]",
    "[a]",
    "[F,Cl,Br,I]",
    "[#7;+,$([N;H2&+0][$([C,a]);!$([C,a](=O))]),$([N;H1&+0]([$([C,a]);!$([C,a](=O))])[$([C,a]);!$([C,a](=O))]),"
    "$([N;H0&+0]([C;!$(C(=O))])([C;!$(C(=O))])[C;!$(C(=O))])]",
    "[$([C,S](=[O,S,P])-[O;H1,-1])]",
]


def morgan_bits(choice: q.MorganAtomInvariantsGenerator, m: q.Molecule) -> list[int]:
    fp = q.MorganFingerprintGenerator.new(atom_invariants=choice).fingerprints([m])[0]
    assert fp is not None
    return list(fp.on_bits())


def test_feature_choices_with_query_graphs() -> None:
    m = mol("CCN(CC)CCOc1ccc(Cl)cc1C(=O)O")
    explicit = [q.QueryGraph.from_smarts(text) for text in BUILT_IN_FEATURE_SMARTS]
    # The built-in list given explicitly, from a list or a tuple, is the built-in choice.
    builtin = morgan_bits(q.MorganAtomInvariantsGenerator.features(), m)
    assert morgan_bits(q.MorganAtomInvariantsGenerator.features(explicit), m) == builtin
    assert morgan_bits(q.MorganAtomInvariantsGenerator.features(tuple(explicit)), m) == builtin
    # Order matters: pattern i owns bit i of the invariant.
    assert morgan_bits(q.MorganAtomInvariantsGenerator.features(explicit[::-1]), m) != builtin
    nitrogen = q.MorganAtomInvariantsGenerator.features([q.QueryGraph.from_smarts("[#7]")])
    assert morgan_bits(nitrogen, m) != morgan_bits(q.MorganAtomInvariantsGenerator.features([]), m)
    # 32 patterns fit the invariant's bits; the 33rd fails the fingerprint.
    carbon = q.QueryGraph.from_smarts("[#6]")
    morgan_bits(q.MorganAtomInvariantsGenerator.features([carbon] * 32), m)
    with pytest.raises(q.MorganReadError) as e:
        morgan_bits(q.MorganAtomInvariantsGenerator.features([carbon] * 33), m)
    assert e.value.kind == "Generator"


def test_explicit_feature_patterns_in_the_document() -> None:
    patterns = [q.QueryGraph.from_smarts(text) for text in ("[#7]", "C/C=C/C", "[$(C=O)]")]
    g = q.MorganFingerprintGenerator.new(atom_invariants=q.MorganAtomInvariantsGenerator.features(patterns))
    text = g.to_json()
    assert '"MorganFeatureAtomInvGenerator"' in text and '"patternSMARTS":["[#7]",' in text
    assert "C\\/C=C\\/C" in text
    back = q.MorganFingerprintGenerator.from_json(text)
    assert back.to_json() == text
    m = mol("C/C=C/CNC(=O)C")
    assert back.fingerprints([m])[0].on_bits() == g.fingerprints([m])[0].on_bits()  # type: ignore[union-attr]


TORSION_DEFAULT = (
    '{"name":"FingerprintGenerator","fingerprintArguments":{"type":"TopologicalTorsionArguments",'
    '"torsionAtomCount":"4","onlyShortestPaths":"false","countSimulation":"true","fpSize":"2048",'
    '"numBitsPerFeature":"1","includeChirality":"false","countBounds":["1","2","4","8"]},'
    '"atomEnvironmentGenerator":{"type":"TopologicalTorsionEnvGenerator"},"atomInvariantsGenerator":'
    '{"type":"AtomPairAtomInvGenerator","includeChirality":"false","topologicalTorsionCorrection":"true"}}'
)

MORGAN_DEFAULT = (
    '{"name":"FingerprintGenerator","fingerprintArguments":{"type":"MorganArguments","onlyNonzeroInvariants":'
    '"false","radius":"3","countSimulation":"false","fpSize":"2048","numBitsPerFeature":"1",'
    '"includeChirality":"false","countBounds":["1","2","4","8"]},"atomEnvironmentGenerator":'
    '{"type":"MorganEnvGenerator"},"atomInvariantsGenerator":{"type":"MorganAtomInvGenerator",'
    '"includeRingMembership":"true"},"bondInvariantsGenerator":{"type":"MorganBondInvGenerator",'
    '"useBondTypes":"true","useChirality":"false"}}'
)


def test_torsion_generator_document() -> None:
    g = q.TopologicalTorsionFingerprintGenerator.new()
    assert g.to_json() == TORSION_DEFAULT
    back = q.TopologicalTorsionFingerprintGenerator.from_json(TORSION_DEFAULT)
    assert back.to_json() == TORSION_DEFAULT
    assert back.info_string() == g.info_string()
    with pytest.raises(q.TopologicalTorsionReadError) as e:
        q.TopologicalTorsionFingerprintGenerator.from_json(MORGAN_DEFAULT)
    assert e.value.kind == "Generator"
    assert "JSON does not describe a Topological Torsion fingerprint generator" in str(e.value)


# A negative count read as a huge one and a countBounds that is no array as no bounds at all.
@pytest.mark.parametrize(
    ("text", "message"),
    [
        (TORSION_DEFAULT.replace('"numBitsPerFeature":"1"', '"numBitsPerFeature":"-6"'),
         "numBitsPerFeature must be a 32-bit integer"),
        (TORSION_DEFAULT.replace('["1","2","4","8"]', '"1,2"'), "countBounds must be an array of 32-bit integers"),
        (TORSION_DEFAULT.replace('["1","2","4","8"]', '["1",["2"]]'), "countBounds entry must be a 32-bit integer"),
    ],
)
def test_torsion_document_values_no_generator_can_hold(text: str, message: str) -> None:
    with pytest.raises(q.TopologicalTorsionReadError) as e:
        q.TopologicalTorsionFingerprintGenerator.from_json(text)
    assert e.value.kind == "Generator"
    assert str(e.value) == "Topological Torsion generation failed: " + message
    empty = TORSION_DEFAULT.replace('["1","2","4","8"]', '""')
    assert q.TopologicalTorsionFingerprintGenerator.from_json(empty).settings().count_bounds == []


def test_morgan_generator_documents_round_trip() -> None:
    pair = q.AtomPairAtomInvariantsGenerator(include_chirality=True)
    generators = [
        q.MorganFingerprintGenerator.new(),
        q.MorganFingerprintGenerator.new(atom_invariants=q.MorganAtomInvariantsGenerator.connectivity(False)),
        q.MorganFingerprintGenerator.new(atom_invariants=q.MorganAtomInvariantsGenerator.atom_pair(pair)),
        q.MorganFingerprintGenerator.new(atom_invariants=q.MorganAtomInvariantsGenerator.features()),
        q.MorganFingerprintGenerator.new(atom_invariants=q.MorganAtomInvariantsGenerator.features([])),
        q.MorganFingerprintGenerator.new(params=q.MorganParams(radius=1, count_bounds=[])),
    ]
    texts = [g.to_json() for g in generators]
    assert texts[0] == MORGAN_DEFAULT
    assert '"patternSMARTS"' not in texts[3] and '"patternSMARTS":""' in texts[4]
    assert '"countBounds":""' in texts[5]
    for text in texts:
        assert q.MorganFingerprintGenerator.from_json(text).to_json() == text
    m = mol("c1ccncc1C(=O)O")
    for g, text in zip(generators, texts):
        back = q.MorganFingerprintGenerator.from_json(text)
        assert back.fingerprints([m])[0].on_bits() == g.fingerprints([m])[0].on_bits()  # type: ignore[union-attr]


def test_morgan_document_keeps_redundant_environments() -> None:
    g = q.MorganFingerprintGenerator.new(params=q.MorganParams(include_redundant_environments=True))
    back = q.MorganFingerprintGenerator.from_json(g.to_json())
    assert back.settings().params().include_redundant_environments
    m = mol("CCO")
    assert back.fingerprints([m])[0].on_bits() == g.fingerprints([m])[0].on_bits()  # type: ignore[union-attr]
    assert "includeRedundantEnvironments" not in q.MorganFingerprintGenerator.new().to_json()


def test_morgan_document_patterns() -> None:
    document = MORGAN_DEFAULT.replace(
        '{"type":"MorganAtomInvGenerator","includeRingMembership":"true"}',
        '{"type":"MorganFeatureAtomInvGenerator","patternSMARTS":["[#7]","C\\/C=C\\/C"]}')
    g = q.MorganFingerprintGenerator.from_json(document)
    text = g.to_json()
    assert '"patternSMARTS":["[#7]",' in text and "\\/" in text
    assert q.MorganFingerprintGenerator.from_json(text).to_json() == text
    # A pattern that does not read fails the read: dropping it would move every later bit.
    broken = document.replace('"[#7]"', '"[#7"')
    with pytest.raises(q.MorganReadError) as e:
        q.MorganFingerprintGenerator.from_json(broken)
    assert e.value.kind == "Generator"
    assert "Morgan feature SMARTS parse error" in str(e.value)


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("{", None),
        ("[]", "missing fingerprintArguments node in JSON"),
        (TORSION_DEFAULT, "JSON does not describe a Morgan fingerprint generator"),
        (MORGAN_DEFAULT.replace('"MorganEnvGenerator"', '"AtomPairEnvGenerator"'),
         "unsupported source generator component atomEnvironmentGenerator: AtomPairEnvGenerator"),
        (MORGAN_DEFAULT.replace('"MorganEnvGenerator"', '"Other"'), "Unknown AtomEnvGenerator type: Other"),
        (MORGAN_DEFAULT.replace('"MorganBondInvGenerator"', '"X"'), "Unknown BondInvariantsGenerator type: X"),
        (MORGAN_DEFAULT.replace('"fpSize":"2048"', '"fpSize":"-1"'), "fpSize must be a 32-bit integer"),
        (MORGAN_DEFAULT.replace('["1","2","4","8"]', '"1,2"'), "countBounds must be an array of 32-bit integers"),
    ],
)
def test_morgan_document_failures(text: str, message: str | None) -> None:
    with pytest.raises(q.MorganReadError) as e:
        q.MorganFingerprintGenerator.from_json(text)
    assert not isinstance(e.value, q.FingerprintJsonError)
    assert (e.value.domain, e.value.kind) == ("fingerprints", "Generator")
    assert str(e.value).startswith("Morgan generation failed: ")
    if message is not None:
        assert str(e.value).endswith(message)


def corpus_sample(step: int) -> list[str]:
    if not CORPUS.exists():
        missing_shared_data("shared ChEMBL corpus not present")
    with gzip.open(CORPUS, "rt") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    return lines[::step]


def test_maccs_and_pattern_do_not_depend_on_atom_order() -> None:
    rng = random.Random(11)
    for smiles in corpus_sample(10):
        try:
            m = mol(smiles)
        except ValueError:
            continue
        if m.num_atoms() == 0:
            continue
        maccs, pattern = m.maccs_fingerprint().on_bits(), m.pattern_fingerprint().on_bits()
        for _ in range(3):
            other = reordered(m, rng)
            assert other.maccs_fingerprint().on_bits() == maccs, smiles
            assert other.pattern_fingerprint().on_bits() == pattern, smiles
