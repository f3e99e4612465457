"""The training road of the profile-guided build (cmake/qm_pgo.cmake).

Reads and writes a few thousand molecules assembled from common ring systems, linkers and
substituents: each is read from aromatic SMILES, written canonically and in Kekule form, and the
Kekule text is read and written again, as most files arrive in that form. A part of them is then
written as SD files and read back the ways SD input arrives: this module's own V2000 records
through `SdfRecordStream`, records in the line forms other programs write (seven-field bond lines,
charges in the atom lines as well, data items) through `MoleculeBatch.read_sdf`, and V3000 record
texts through `Molecule.from_mol`; code that no trained road reaches is optimised as without a
profile, so a road left out here is slower in the optimised build than the roads trained.

The seed is fixed, so every build trains on the same molecules. The build runs it with the
instrumented module first on the path; a refusal is part of the road too, so refusals are counted,
not raised.
"""
import os
import random
import sys
import tempfile

import quillmere as q

# Ring systems whose first and last atoms are carbons that can take a bond; "{}" is where a
# substituent may sit.
RINGS = [
    "c1cc{}ccc1", "c1cnc{}cc1", "c1cnc{}nc1", "c1cc{}oc1", "c1cc{}sc1", "c1[nH]c{}nc1", "c1sc{}nc1",
    "c1c{}n[nH]c1", "c1cc{}c2ccccc2c1", "c1cc2cc{}[nH]c2cc1", "c1cc2nc{}cnc2cc1", "c1cc2cc{}oc2cc1",
    "c1cc2[nH]c{}nc2cc1", "c1cc{}c2ncccc2c1",
    "C1CC{}CCC1", "C1CCN{}CC1", "C1COCCN1", "C1CN(C{})CCN1", "C1CC1", "C1CC{}C1", "C1CCC{}C1",
    "C1CCC{}C(=O)N1", "C1CC2CCC{}C2CC1", "C1OC(C{})C(O)C(O)C1O",
    # Bridged, spiro, cage and large rings, whose ring families and symmetry classes the smaller
    # systems never reach.
    "C1C2CC3CC1CC(C2)C3", "C1CC2CCC1C2", "C1CCC2(CC1)CCC{}C2", "C1CCC2C(C1)CCC1C2CCC2CC{}CC12",
    "c1ccc2c(c1)-c1cc{}ccc1C2", "C1CCCCCCCCCCC1", "c1cc2ccc3cccc4c3c2c(c1)cc4", "c1ccc2cc3cc{}ccc3cc2c1",
    "c1cc2cccc3c2c(c1)CC3", "C1CC2CCC3CCCC4CCC(C1)C2C34", "C1CN2CCN1CC2", "c1cc2-c3ccccc3-c2cc1",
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
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
SEED = 20261228
COUNT = 4000
SD_COUNT = 1200  # molecules of the SMILES road that each SD road reads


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


def other_writer_record(record, number, centres=()):
    """`record` (a V2000 record of this module's writer) in the forms many other programs write: a
    program line of their own, the charge codes in the atom lines beside the "M  CHG" lines, parity
    3 (either) on the atoms `centres` (0-based) that could be stereocentres, bond lines of seven
    fields and data items before the "$$$$"."""
    lines = record.rstrip("\n").split("\n")
    lines[1] = "  OtherPrg01012712002D"
    atoms, bonds = int(lines[3][0:3]), int(lines[3][3:6])
    charges = {}
    for line in lines:
        if line.startswith("M  CHG"):
            fields = line.split()[3:]
            charges.update((int(fields[i]), int(fields[i + 1])) for i in range(0, len(fields), 2))
    for n, charge in charges.items():
        if -3 <= charge <= 3 and charge != 0:
            line = lines[3 + n]
            lines[3 + n] = f"{line[:36]}{4 - charge:3d}{line[39:]}"
    for n in centres:
        line = lines[4 + n]
        if line[39:42] == "  0":
            lines[4 + n] = f"{line[:39]}  3{line[42:]}"
    for k in range(4 + atoms, 4 + atoms + bonds):
        if len(lines[k]) == 12:
            lines[k] += "  0  0  0"
    end = lines.index("M  END")
    data = [">  <ID>", f"QM-{number}", "", "> <source>", "training", ""]
    return "\n".join(lines[: end + 1] + data + ["$$$$"]) + "\n"


def unassigned_centres(m):
    return [atom for atom, label in m.find_chiral_centers(include_unassigned=True) if label == "?"]


def sd_roads(molecules):
    """Each SD road over the first `SD_COUNT` molecules; the number of records the roads refused."""
    own = [m.to_sdf() for m in molecules]
    other = [other_writer_record(r, n, unassigned_centres(m)) for n, (r, m) in enumerate(zip(own, molecules))]
    v3000 = [m.to_sdf_with_params(V3000) for m in molecules]
    refused = 0
    with tempfile.TemporaryDirectory() as folder:
        own_path, other_path = os.path.join(folder, "own.sdf"), os.path.join(folder, "other.sdf")
        with open(own_path, "w") as f:
            f.write("".join(own))
        with open(other_path, "w") as f:
            f.write("".join(other))
        stream = q.SdfRecordStream.open(own_path)
        while True:
            try:
                record = stream.next_record()
            except q.SdfError:
                refused += 1
                continue
            if record is None:
                break
            record.molecule().to_smiles()
        batch = q.MoleculeBatch.read_sdf(other_path, errors="keep", n_jobs=1)
        refused += len(batch) - batch.valid_count()
    for text in v3000:
        try:
            q.Molecule.from_mol(text).to_smiles()
        except q.SdfError:
            refused += 1
    return refused


def main():
    rng = random.Random(SEED)
    refused = 0
    molecules = []
    for _ in range(COUNT):
        try:
            m = q.Molecule.from_smiles(molecule(rng))
            m.to_smiles()
            kekule = m.to_smiles_with_params(KEKULE)
            q.Molecule.from_smiles(kekule).to_smiles()
        except (q.SmilesError, q.SmilesWriteError):
            refused += 1
            continue
        if len(molecules) < SD_COUNT:
            molecules.append(m)
    sd_refused = sd_roads(molecules)
    print(f"trained on {COUNT} molecules, {refused} refused; SD roads on {len(molecules)}, {sd_refused} refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
