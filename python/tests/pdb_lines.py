"""PDB lines for hand-written entries: the bio tests build their fixtures from these, and so does the
test of every road into a Molecule, whose PDB producer writes a molecule's atoms as HETATM records."""


def card(text: str) -> str:
    return text.ljust(80) + "\n"


def atom(serial, name, res, chain, seq, xyz, *, record="ATOM", alt=" ", occ=1.0, b=10.0, element=" C",
         charge="  ", icode=" "):
    x, y, z = xyz
    return (f"{record:<6}{serial:>5} {name:<4}{alt}{res:>3} {chain}{seq:>4}{icode}   "
            f"{x:8.3f}{y:8.3f}{z:8.3f}{occ:6.2f}{b:6.2f}          {element:>2}{charge}\n")
