"""A short tour of what quillmere can do so far."""
from pathlib import Path

import quillmere as q

print(f"quillmere {q.version()} ({q._binding_profile})")


# A few molecules written by hand, then the FreeSolv molecules of the SD file the examples ship.
texts = ["OCC ethanol", "C1=CC=CC=C1 benzene", "CC(=O)Oc1ccccc1C(=O)O aspirin", "N[C@@H](C)C(=O)O L-alanine"]
sd_file = Path(__file__).resolve().parent / "data" / "freesolv-five.sdf"
labelled = [(text, q.Molecule.from_smiles(text)) for text in texts]
read = [m for m in q.MoleculeBatch.read_sdf(str(sd_file)) if m is not None]
labelled += [(f"{m.properties().name()} from {sd_file.name}", m) for m in read]

kekule = q.SmilesWriteParams(do_kekule=True)
for text, molecule in labelled:
    aromatic = sum(atom.is_aromatic() for atom in molecule.atoms())
    print(f"{text}\n  canonical {molecule.to_smiles()}\n  Kekule    "
          f"{molecule.with_kekulized_bonds().to_smiles_with_params(kekule)}\n"
          f"  {molecule.molecular_formula()}, {molecule.molecular_weight():.3f} g/mol, TPSA {molecule.tpsa():.2f}, "
          f"{len(molecule)} heavy atoms ({aromatic} aromatic), "
          f"{len(molecule.with_hydrogens())} with explicit hydrogens, "
          f"valence violations: {sum(molecule.has_valence_violation(a.id()) for a in molecule.atoms())}")

# Coordinates and enhanced stereo travel in the CX extension block.
cx = q.Molecule.from_smiles("C[C@H](O)C(=O)O |(0,0,;1.3,0.75,;1.3,2.25,;2.6,0,;2.6,-1.5,;3.9,0.75,),o1:1|")
print(f"CXSMILES round trip: {cx.to_cx_smiles()}")

try:
    q.Molecule.from_smiles("C1CC")
except q.SmilesError as e:
    print(f"'C1CC': {e} (kind {e.kind})")

# CIP labels by the sequence rules, topological distances, and the binary archive behind pickling.
import pickle  # noqa: E402

alanine = q.Molecule.from_smiles("N[C@@H](C)C(=O)O").with_cip_labels()
labels = [f"atom {atom.id()} {label.value}" for atom in alanine.atoms() if (label := atom.cip_descriptor()) is not None]
print(f"L-alanine: CIP {', '.join(labels)}; N to O {alanine.distance_matrix().get(0, 4):.0f} bonds apart")
archive = alanine.to_binary()
again = pickle.loads(pickle.dumps(alanine))
print(f"archive {len(archive)} bytes; pickled copy reads back as {again.to_smiles()}")

# Stereoisomers of butane-2,3-diol (the meso form is found once) and a 2D layout of benzene.
diol = q.Molecule.from_smiles("CC(O)C(O)C")
isomers = [m.to_smiles() for m in diol.enumerate_stereoisomers()]
print(f"butane-2,3-diol: {diol.stereoisomer_count()} stereo patterns, {len(isomers)} distinct: {', '.join(isomers)}")
benzene = q.Molecule.from_smiles("c1ccccc1").with_2d_coordinates()
points = ", ".join(f"({x:.2f}, {y:.2f})" for x, y in benzene.coordinates_2d() or [])
print(f"benzene laid out in the plane: {points}")
