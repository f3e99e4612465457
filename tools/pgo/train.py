"""The training road of the profile-guided build (cmake/qm_pgo.cmake).

Reads and writes a few thousand molecules assembled from common ring systems, linkers and
substituents: each is read from aromatic SMILES, written canonically and in Kekule form, and the
Kekule text is read and written again, as most files arrive in that form. The seed is fixed, so
every build trains on the same molecules. The build runs it with the instrumented module first on
the path; a refusal is part of the road too, so refusals are counted, not raised.
"""
import random
import sys

import quillmere as q

# Ring systems whose first and last atoms are carbons that can take a bond; "{}" is where a
# substituent may sit.
RINGS = [
    "c1cc{}ccc1", "c1cnc{}cc1", "c1cnc{}nc1", "c1cc{}oc1", "c1cc{}sc1", "c1[nH]c{}nc1", "c1sc{}nc1",
    "c1c{}n[nH]c1", "c1cc{}c2ccccc2c1", "c1cc2cc{}[nH]c2cc1", "c1cc2nc{}cnc2cc1", "c1cc2cc{}oc2cc1",
    "c1cc2[nH]c{}nc2cc1", "c1cc{}c2ncccc2c1",
    "C1CC{}CCC1", "C1CCN{}CC1", "C1COCCN1", "C1CN(C{})CCN1", "C1CC1", "C1CC{}C1", "C1CCC{}C1",
    "C1CCC{}C(=O)N1", "C1CC2CCC{}C2CC1", "C1OC(C{})C(O)C(O)C1O",
]
LINKERS = [
    "", "C", "CC", "O", "N", "C(=O)N", "NC(=O)", "C(=O)O", "OC(=O)", "S(=O)(=O)N", "NS(=O)(=O)",
    "C(=O)", "CN", "NC", "OC", "CO", "C=C", "C/C=C/C", "C#C", "N=N", "CC(C)", "[C@@H](C)",
    "[C@H](N)C(=O)", "C(F)(F)", "NC(=O)N", "C(=O)NC",
]
SUBSTITUENTS = [
    "", "", "", "(F)", "(Cl)", "(Br)", "(C)", "(O)", "(OC)", "(N)", "(C(F)(F)F)", "(C#N)",
    "([N+](=O)[O-])", "(C(=O)O)", "(C(=O)[O-])", "(S(N)(=O)=O)", "(N(C)C)", "(CC)", "(=O)", "(I)",
]
ENDS = ["", "C", "O", "N", "C(=O)O", "NC(=O)", "F", "CC(C)C", "[NH3+]", "C[C@H](O)CC", "OCC"]

KEKULE = q.SmilesWriteParams(do_kekule=True)
SEED = 20261228
COUNT = 4000


def ring(rng):
    text = rng.choice(RINGS)
    substituent = rng.choice(SUBSTITUENTS)
    # A double bond to oxygen only where an aliphatic carbon takes it.
    if "{}" not in text:
        return text
    if substituent == "(=O)" and text[text.index("{}") - 1] != "C":
        substituent = ""
    return text.replace("{}", substituent, 1)


def molecule(rng):
    parts = [rng.choice(ENDS)]
    for _ in range(rng.randint(1, 4)):
        parts.append(rng.choice(LINKERS))
        parts.append(ring(rng))
    parts.append(rng.choice(LINKERS) + rng.choice(ENDS))
    text = "".join(parts)
    if rng.random() < 0.1:
        text += "." + rng.choice(["Cl", "[Na+]", "O", "[Cl-]", "CC(=O)O"])
    return text


def main():
    rng = random.Random(SEED)
    refused = 0
    for _ in range(COUNT):
        try:
            m = q.Molecule.from_smiles(molecule(rng))
            m.to_smiles()
            kekule = m.to_smiles_with_params(KEKULE)
            q.Molecule.from_smiles(kekule).to_smiles()
        except (q.SmilesError, q.SmilesWriteError):
            refused += 1
    print(f"trained on {COUNT} molecules, {refused} refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
