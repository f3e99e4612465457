"""Mistakes the stubs must catch. python/tests/package/test_typing.py runs mypy over this file and expects
exactly the errors named in the `# expect:` comments (by line and error code)."""
import pathlib

import quillmere as q

m = q.Molecule.from_smiles("c1ccccc1")
atom = m.atoms()[0]
if atom.is_aromatic:  # expect: truthy-function
    pass
m.to_smiles(canonical=False)  # expect: call-arg
q.SmilesWriteParams(canonical=1.5)  # expect: arg-type
q.SmilesWriteParams(canonicl=True)  # expect: call-arg
n: str = m.num_atoms()  # expect: assignment
m.add_hydrogens_().to_smiles()  # expect: func-returns-value, attr-defined
# A path given as plain text takes a str, not a pathlib.Path.
q.Molecule.read_sdf(pathlib.Path("x.sdf"))  # expect: arg-type
