"""A stand-in for the outside toolkit whose molecule objects `Molecule.from_rdkit` reads.

The conversion imports the toolkit's package and then only calls methods by name, so these small
objects answer exactly those methods with values a test chooses: an answer that is an exception
instance is raised instead. `installed()` registers empty modules under the package's import
names for the time of a `with` block (or, with `importable=False`, blocks the import); the real
toolkit is never imported. `from_molecule` answers the methods from a quillmere Molecule.
"""
import contextlib
import sys
import types

PACKAGE_NAMES = ("rdkit", "rdkit.Chem")
_MISSING = object()


@contextlib.contextmanager
def installed(importable=True):
    saved = {name: sys.modules.get(name, _MISSING) for name in PACKAGE_NAMES}
    if importable:
        package, chem = types.ModuleType("rdkit"), types.ModuleType("rdkit.Chem")
        package.Chem = chem
        sys.modules.update({"rdkit": package, "rdkit.Chem": chem})
    else:
        sys.modules.update(dict.fromkeys(PACKAGE_NAMES))  # None: "import ... halted"
    try:
        yield
    finally:
        for name, module in saved.items():
            if module is _MISSING:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module


def _answer(value):
    if isinstance(value, BaseException):
        raise value
    return value


class Point:
    def __init__(self, x, y, z):
        self.x, self.y, self.z = x, y, z


class Conformer:
    def __init__(self, positions, is_3d=True):
        self.positions, self.is_3d = positions, is_3d

    def Is3D(self):
        return _answer(self.is_3d)

    def GetAtomPosition(self, index):
        return _answer(self.positions[index])


ATOM_DEFAULTS = {"GetAtomicNum": 6, "GetFormalCharge": 0, "GetNumExplicitHs": 0, "GetNoImplicit": False,
                 "GetChiralTag": 0, "GetIsAromatic": False, "GetNumRadicalElectrons": 0, "GetHybridization": 0,
                 "GetIsotope": 0, "GetAtomMapNum": 0}
BOND_DEFAULTS = {"GetBeginAtomIdx": 0, "GetEndAtomIdx": 1, "GetBondType": 1, "GetIsAromatic": False,
                 "GetBondDir": 0, "GetStereo": 0, "GetStereoAtoms": ()}


class Atom:
    def __init__(self, **answers):
        self.answers = dict(ATOM_DEFAULTS, **answers)

    def GetAtomicNum(self): return _answer(self.answers["GetAtomicNum"])
    def GetFormalCharge(self): return _answer(self.answers["GetFormalCharge"])
    def GetNumExplicitHs(self): return _answer(self.answers["GetNumExplicitHs"])
    def GetNoImplicit(self): return _answer(self.answers["GetNoImplicit"])
    def GetChiralTag(self): return _answer(self.answers["GetChiralTag"])
    def GetIsAromatic(self): return _answer(self.answers["GetIsAromatic"])
    def GetNumRadicalElectrons(self): return _answer(self.answers["GetNumRadicalElectrons"])
    def GetHybridization(self): return _answer(self.answers["GetHybridization"])
    def GetIsotope(self): return _answer(self.answers["GetIsotope"])
    def GetAtomMapNum(self): return _answer(self.answers["GetAtomMapNum"])


class Bond:
    def __init__(self, begin, end, **answers):
        self.answers = dict(BOND_DEFAULTS, GetBeginAtomIdx=begin, GetEndAtomIdx=end, **answers)

    def GetBeginAtomIdx(self): return _answer(self.answers["GetBeginAtomIdx"])
    def GetEndAtomIdx(self): return _answer(self.answers["GetEndAtomIdx"])
    def GetBondType(self): return _answer(self.answers["GetBondType"])
    def GetIsAromatic(self): return _answer(self.answers["GetIsAromatic"])
    def GetBondDir(self): return _answer(self.answers["GetBondDir"])
    def GetStereo(self): return _answer(self.answers["GetStereo"])
    def GetStereoAtoms(self): return _answer(self.answers["GetStereoAtoms"])


class Mol:
    def __init__(self, atoms=(), bonds=(), conformers=(), **answers):
        self.atoms, self.bonds, self.conformers = list(atoms), list(bonds), list(conformers)
        self.answers = answers

    def GetNumAtoms(self): return _answer(self.answers.get("GetNumAtoms", len(self.atoms)))
    def GetNumBonds(self): return _answer(self.answers.get("GetNumBonds", len(self.bonds)))
    def GetAtomWithIdx(self, index): return self.atoms[index]
    def GetBondWithIdx(self, index): return self.bonds[index]
    def GetConformers(self): return _answer(self.answers.get("GetConformers", self.conformers))


def from_molecule(m):
    """The toolkit's view of a quillmere Molecule, read from its atom and bond snapshots and its 3D
    conformers."""
    atoms = [Atom(GetAtomicNum=a.atomic_number(), GetFormalCharge=a.formal_charge(),
                  GetNumExplicitHs=a.explicit_hydrogens(), GetNoImplicit=a.no_implicit(),
                  GetChiralTag=a.chiral_tag_code(), GetIsAromatic=a.is_aromatic(),
                  GetNumRadicalElectrons=a.radical_electrons(), GetHybridization=int(a.hybridization()),
                  GetIsotope=a.isotope() or 0, GetAtomMapNum=a.atom_map() or 0) for a in m.atoms()]
    bonds = [Bond(b.begin(), b.end(), GetBondType=b.order_code(), GetIsAromatic=b.is_aromatic(),
                  GetBondDir=b.direction_code(), GetStereo=b.stereo_code(), GetStereoAtoms=b.stereo_atoms() or [])
             for b in m.bonds()]
    conformers = [Conformer([Point(*p) for p in c.coordinates()])
                  for c in m.to_builder().coordinates().conformers_3d]
    return Mol(atoms, bonds, conformers)
