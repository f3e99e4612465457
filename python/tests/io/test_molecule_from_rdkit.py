"""Molecule.from_rdkit over the stand-in toolkit objects of rdkit_stand_in: what is copied, every
refusal with its text, the import test, the three preparation modes, and that a failed conversion
keeps no reference to what it read."""
import gzip
import math
import sys
from pathlib import Path

import numpy as np
import pytest

import quillmere as q
import rdkit_stand_in as rd
from rdkit_stand_in import Atom, Bond, Conformer, Mol, Point
from shared_data import needs_shared_data


@pytest.fixture(autouse=True)
def toolkit():
    with rd.installed():
        yield


def _corpus_path():
    here = Path(__file__).resolve()
    for root in (here.parents[3].parent / "shared", Path("/work/shared")):
        p = root / "data" / "chembl-47k.smi.gz"
        if p.exists():
            return p
    return None


def chain(n, **atom_answers):
    return Mol([Atom(**atom_answers) for _ in range(n)], [Bond(i, i + 1) for i in range(n - 1)])


def test_fields_are_copied():
    atoms = [Atom(GetAtomicNum=7, GetFormalCharge=-1, GetNumExplicitHs=2, GetIsotope=13, GetAtomMapNum=3,
                  GetChiralTag=1, GetHybridization=4),
             Atom(GetIsotope=0, GetAtomMapNum=0, GetNoImplicit=True, GetNumRadicalElectrons=1),
             Atom(), Atom()]
    bonds = [Bond(0, 1, GetBondType=2, GetStereo=3, GetStereoAtoms=[3, 2]), Bond(1, 2, GetBondDir=1),
             Bond(2, 3, GetBondType=np.int64(1))]
    m = q.Molecule.from_rdkit(Mol(atoms, bonds), sanitize=False)
    a = m.atoms()
    assert [(x.atomic_number(), x.formal_charge(), x.explicit_hydrogens(), x.isotope(), x.atom_map()) for x in a] == \
        [(7, -1, 2, 13, 3), (6, 0, 0, None, None), (6, 0, 0, None, None), (6, 0, 0, None, None)]
    assert a[0].chiral_tag() == q.ChiralTag.CHI_TETRAHEDRAL_CW and a[0].hybridization() == q.Hybridization.SP3
    assert a[1].no_implicit() and a[1].radical_electrons() == 1
    b = m.bonds()
    assert b[0].order() == q.BondOrder.DOUBLE and b[0].stereo() == q.BondStereo.STEREOE
    assert b[0].stereo_atoms() == [3, 2] and b[1].stereo_atoms() is None
    assert b[1].direction() == q.BondDirection.BEGINWEDGE and not b[0].is_conjugated()
    assert m.properties().props() == {} and m.topology().stereo_groups == []


FAILURES = [
    ("atomic number 119", chain(2, GetAtomicNum=119), "from_rdkit atom 0 unsupported atomic number 119"),
    ("atomic number past 8 bits", chain(1, GetAtomicNum=300),
     "from_rdkit failed extracting result from GetAtomicNum: OverflowError: out of range integral type conversion attempted"),
    ("chiral tag 9", chain(1, GetChiralTag=9), "from_rdkit unsupported GetChiralTag code 9"),
    ("chiral tag -1", chain(1, GetChiralTag=-1), "from_rdkit unsupported GetChiralTag code -1"),
    ("hybridization 9", chain(1, GetHybridization=9), "from_rdkit unsupported GetHybridization code 9"),
    ("charge past 8 bits", chain(1, GetFormalCharge=-129),
     "from_rdkit failed extracting result from GetFormalCharge: OverflowError: out of range integral type conversion attempted"),
    ("aromatic flag as an int", chain(1, GetIsAromatic=1),
     "from_rdkit failed extracting result from GetIsAromatic: TypeError: 'int' object is not an instance of 'bool'"),
    ("a method that raises", chain(1, GetIsotope=RuntimeError("no isotope here")),
     "from_rdkit failed calling GetIsotope: RuntimeError: no isotope here"),
    ("first bond past the atoms", Mol([Atom() for _ in range(5)], [Bond(0, 5)]),
     "from_rdkit bond 0 atom index out of range: 0-5"),
    ("negative bond end", Mol([Atom(), Atom()], [Bond(0, -1)]),
     "from_rdkit failed extracting result from GetEndAtomIdx: OverflowError: can't convert negative int to unsigned"),
    ("bond type 22", Mol([Atom(), Atom()], [Bond(0, 1, GetBondType=22)]), "from_rdkit unsupported GetBondType code 22"),
    ("direction 7", Mol([Atom(), Atom()], [Bond(0, 1, GetBondDir=7)]), "from_rdkit unsupported GetBondDir code 7"),
    ("stereo -2", Mol([Atom(), Atom()], [Bond(0, 1, GetStereo=-2)]), "from_rdkit unsupported GetStereo code -2"),
    ("one stereo atom", Mol([Atom(), Atom(), Atom()], [Bond(0, 1), Bond(1, 2, GetStereoAtoms=[0])]),
     "from_rdkit bond 1 requires zero or two stereo atoms"),
    ("stereo atoms as a text", Mol([Atom(), Atom()], [Bond(0, 1, GetStereoAtoms="01")]),
     "from_rdkit failed extracting result from GetStereoAtoms: TypeError: Can't extract `str` to `Vec`"),
    ("a missing method", Mol([object()]),
     "from_rdkit failed calling GetAtomicNum: AttributeError: 'object' object has no attribute 'GetAtomicNum'"),
    ("a position without y", Mol([Atom()], conformers=[Conformer([type("P", (), {"x": 0.0, "z": 0.0})()])]),
     "from_rdkit failed reading coordinate y: AttributeError: 'P' object has no attribute 'y'"),
    ("a coordinate that is not a number", Mol([Atom()], conformers=[Conformer([Point(0, "1", 0)])]),
     "from_rdkit failed reading coordinate y: TypeError: must be real number, not str"),
    ("Is3D not a bool", Mol([Atom()], conformers=[Conformer([Point(0, 0, 0)], is_3d=None)]),
     "from_rdkit failed extracting result from Is3D: TypeError: 'None' is not an instance of 'bool'"),
]


@pytest.mark.parametrize("name, mol, message", FAILURES, ids=[f[0] for f in FAILURES])
def test_conversion_failures(name, mol, message):
    with pytest.raises(ValueError) as info:
        q.Molecule.from_rdkit(mol)
    e = info.value
    assert type(e) is ValueError and e.__cause__ is None and not hasattr(e, "kind")
    assert str(e) == message


@pytest.mark.parametrize("mol, kind, message", [
    (Mol([Atom()], conformers=[Conformer([Point(0, math.nan, 0)])]), "InvalidCoordinates",
     "3D conformer 0 atom row 0 has a non-finite y coordinate"),
    (Mol([Atom(), Atom()], [Bond(1, 1)]), "InvalidTopology", "bond 0 is a self-loop on atom 1"),
    (Mol([Atom(), Atom()], [Bond(0, 1), Bond(1, 0)]), "InvalidTopology", "adjacency does not match topology"),
    (Mol([Atom(), Atom()], [Bond(0, 1, GetStereo=5)]), "InvalidTopology",
     "bond 0 stereo Trans requires stereo atom references"),
    (chain(2, GetNumExplicitHs=5), "Valence", None),
])
def test_operation_failures(mol, kind, message):
    with pytest.raises(q.OperationError) as info:
        q.Molecule.from_rdkit(mol)
    assert info.value.kind == kind
    if message is not None:
        assert str(info.value) == message


def test_the_conformer_iteration_raises_as_it_is():
    with pytest.raises(TypeError) as info:
        q.Molecule.from_rdkit(Mol([Atom()], GetConformers=5))
    assert str(info.value) == "'int' object is not iterable"

    def failing():
        yield Conformer([Point(0, 0, 0)])
        raise KeyError("lost")
    with pytest.raises(KeyError):
        q.Molecule.from_rdkit(Mol([Atom()], GetConformers=failing()))


def test_without_the_toolkit_the_import_is_refused():
    with rd.installed(importable=False):
        with pytest.raises(ValueError) as info:
            q.Molecule.from_rdkit(chain(2))
    assert str(info.value).startswith("Molecule.from_rdkit requires rdkit to be installed and importable: "
                                      "ModuleNotFoundError: ")
    assert q.Molecule.from_rdkit(chain(2)).to_smiles() == "CC"


def test_sanitize_argument():
    with pytest.raises(TypeError) as info:
        q.Molecule.from_rdkit(chain(2), sanitize=1)
    assert str(info.value) == "'int' object is not an instance of 'bool'"
    assert q.Molecule.from_rdkit(rdmol=chain(2), sanitize=np.bool_(True)).to_smiles() == "CC"
    assert q.Molecule.from_rdkit.__text_signature__ == "($cls, rdmol, sanitize=None)"
    assert q.Molecule.from_rdkit.__doc__.splitlines()[-2:] == [
        "Copy RDKit graph fields and 3D conformers, as in Quillmere 0.3.0.",
        "None prepares valence only; True sanitizes; False leaves caches unset."]


def kekule_benzene():
    return Mol([Atom() for _ in range(6)],
               [Bond(i, (i + 1) % 6, GetBondType=2 if i % 2 == 0 else 1) for i in range(6)])


def metadata(m):
    try:
        return [(r.explicit_valence(), r.implicit_hydrogens()) for r in m.atom_metadata(recalculate=False)]
    except q.ValenceError as e:
        return e.kind


def test_the_three_preparations():
    bare = q.Molecule.from_rdkit(kekule_benzene(), sanitize=False)
    assert metadata(bare) == "ExplicitValenceCacheNotInitialized"
    valence = q.Molecule.from_rdkit(kekule_benzene())
    expected = bare.with_assigned_valence()
    assert metadata(valence) == metadata(expected) == [(3, 1)] * 6
    assert [b.order() for b in valence.bonds()] == [b.order() for b in expected.bonds()]
    full = q.Molecule.from_rdkit(kekule_benzene(), sanitize=True)
    sanitized = bare.sanitize()
    assert [b.is_aromatic() for b in full.bonds()] == [b.is_aromatic() for b in sanitized.bonds()] == [True] * 6
    assert full.to_smiles() == sanitized.to_smiles() == "c1ccccc1"
    assert not any(b.is_aromatic() for b in valence.bonds())


def test_only_3d_conformers_arrive_with_new_ids():
    p = [Point(0.0, 0.0, 0.0), Point(1.5, np.float32(0.5), 0)]
    foreign_5, foreign_9 = Conformer(p), Conformer(list(reversed(p)))
    foreign_5.id, foreign_9.id = 5, 9  # toolkit ids, never read
    flat = Conformer(p, is_3d=False)
    m = q.Molecule.from_rdkit(Mol([Atom(), Atom()], [Bond(0, 1)], [flat, foreign_5, foreign_9]))
    block = m.to_builder().coordinates()
    assert block.conformers_2d == []
    assert [c.id() for c in block.conformers_3d] == [0, 1]
    assert block.conformers_3d[0].coordinates() == [[0.0, 0.0, 0.0], [1.5, 0.5, 0.0]]
    assert block.source_coordinate_dim == q.CoordinateDimension.ThreeD
    only_flat = q.Molecule.from_rdkit(Mol([Atom()], conformers=[Conformer([object()], is_3d=False)]))
    assert only_flat.to_builder().coordinates().conformers_3d == []
    empty = q.Molecule.from_rdkit(Mol(conformers=[Conformer([])]))
    assert [c.coordinates() for c in empty.to_builder().coordinates().conformers_3d] == [[]]


class Counted(int):
    """An answer whose references can be counted (small ints are shared by everything)."""


def test_a_failure_releases_everything_it_read():
    answers = [Counted(6), Counted(0), Counted(1)]
    atoms = [Atom(GetAtomicNum=answers[0], GetIsotope=answers[1]), Atom(GetAtomMapNum=answers[2]),
             Atom(GetNumRadicalElectrons=-1), Atom()]
    mol = Mol(atoms, [Bond(0, 1)])
    watched = atoms + answers + [mol]
    before = [sys.getrefcount(x) for x in watched]
    for _ in range(3):
        with pytest.raises(ValueError) as info:
            q.Molecule.from_rdkit(mol)
    assert str(info.value) == ("from_rdkit failed extracting result from GetNumRadicalElectrons: "
                               "OverflowError: out of range integral type conversion attempted")
    assert [sys.getrefcount(x) for x in watched] == before


def test_the_count_of_an_object_is_never_trusted_for_memory():
    # An object that claims more atoms than it has: the first missing one ends the call.
    liar = Mol([Atom()], GetNumAtoms=2**62)
    with pytest.raises(ValueError) as info:
        q.Molecule.from_rdkit(liar)
    assert str(info.value) == "from_rdkit failed calling GetAtomWithIdx: IndexError: list index out of range"


@needs_shared_data(_corpus_path() is None, "the ChEMBL corpus is not on this machine")
def test_chembl_sample_converts_back_to_the_same_canonical_smiles():
    failures, count = [], 0
    with gzip.open(_corpus_path(), "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            if i % 20:
                continue
            try:
                m = q.Molecule.from_smiles(line.strip())
            except q.SmilesError:
                continue
            count += 1
            try:
                back = q.Molecule.from_rdkit(rd.from_molecule(m), sanitize=True)
            except (ValueError, q.OperationError) as e:
                failures.append(f"{line.strip()}: {e}")
                continue
            if back.to_smiles() != m.to_smiles():
                failures.append(f"{line.strip()}: {back.to_smiles()}")
    assert count > 2000
    assert failures == [], f"{len(failures)} of {count} failed, first: {failures[:10]}"
