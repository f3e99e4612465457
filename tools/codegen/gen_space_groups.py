#!/usr/bin/env python3
"""Generates the space-group table of quillmere::bio.

    gen_space_groups.py            rewrite src/bio/generated/space_group_table.gen.cpp
    gen_space_groups.py --check    fail when the checked-in file is stale

Inputs: libccp4-data's syminfo.lib (the order of settings 0 to 529 and their CCP4 numbers), bodr's
space-groups.xml (their Hermann-Mauguin and Hall symbols) and data/space_groups.toml (the CCP4
numbers that differ from the group number, settings 530 to 563 and the alternative names). The
operations of every setting are worked out here from its Hall symbol and checked against the
operations syminfo.lib lists. Without libccp4-data the check is skipped with a note: the
checked-in table is then taken as it is.
"""
from __future__ import annotations

import argparse
import re
import sys
import tomllib
import xml.etree.ElementTree as ET
from fractions import Fraction
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "data" / "space_groups.toml"
OUTPUT = ROOT / "src" / "bio" / "generated" / "space_group_table.gen.cpp"
SYMINFO = Path("/usr/share/ccp4/syminfo.lib")
BODR = Path("/usr/share/bodr/space-groups.xml")


class DataError(Exception):
    pass


# --- Hall symbols --------------------------------------------------------------------------------

CENTRING = {
    "P": [], "A": [(0, 12, 12)], "B": [(12, 0, 12)], "C": [(12, 12, 0)], "I": [(12, 12, 12)],
    "F": [(0, 12, 12), (12, 0, 12), (12, 12, 0)], "R": [(16, 8, 8), (8, 16, 16)],
}
# Proper rotations along the principal axes, by order.
AXIS_ROT = {
    "x": {1: "1 0 0 0 1 0 0 0 1", 2: "1 0 0 0 -1 0 0 0 -1", 3: "1 0 0 0 0 -1 0 1 -1",
          4: "1 0 0 0 0 -1 0 1 0", 6: "1 0 0 0 1 -1 0 1 0"},
    "y": {1: "1 0 0 0 1 0 0 0 1", 2: "-1 0 0 0 1 0 0 0 -1", 3: "-1 0 1 0 1 0 -1 0 0",
          4: "0 0 1 0 1 0 -1 0 0", 6: "0 0 1 0 1 0 -1 0 1"},
    "z": {1: "1 0 0 0 1 0 0 0 1", 2: "-1 0 0 0 -1 0 0 0 1", 3: "0 -1 0 1 -1 0 0 0 1",
          4: "0 -1 0 1 0 0 0 0 1", 6: "1 -1 0 1 0 0 0 0 1"},
}
# Two-folds along face diagonals, by the axis of the preceding symbol: ' and ".
DIAG_ROT = {
    "x": {"'": "-1 0 0 0 0 -1 0 -1 0", '"': "-1 0 0 0 0 1 0 1 0"},
    "y": {"'": "0 0 -1 0 -1 0 -1 0 0", '"': "0 0 1 0 -1 0 1 0 0"},
    "z": {"'": "0 -1 0 -1 0 0 0 0 -1", '"': "0 1 0 1 0 0 0 0 -1"},
}
BODY_DIAGONAL = "0 0 1 1 0 0 0 1 0"
TRANSLATION = {"a": (12, 0, 0), "b": (0, 12, 0), "c": (0, 0, 12), "n": (12, 12, 12),
               "u": (6, 0, 0), "v": (0, 6, 0), "w": (0, 0, 6), "d": (6, 6, 6)}
AXIS_INDEX = {"x": 0, "y": 1, "z": 2}


def mat(text):
    v = [int(x) for x in text.split()]
    return tuple(tuple(v[3 * i:3 * i + 3]) for i in range(3))


IDENTITY = (mat(AXIS_ROT["z"][1]), (0, 0, 0))


def mul(a, b):
    (r1, t1), (r2, t2) = a, b
    r = tuple(tuple(sum(r1[i][k] * r2[k][j] for k in range(3)) for j in range(3)) for i in range(3))
    t = tuple((sum(r1[i][k] * t2[k] for k in range(3)) + t1[i]) % 24 for i in range(3))
    return (r, t)


def parse_hall(symbol: str):
    """Returns (lattice letter, generators, origin shift in 1/24)."""
    text = symbol.strip()
    shift = (0, 0, 0)
    m = re.search(r"\(([^)]*)\)\s*$", text)
    if m:
        parts = m.group(1).split()
        if len(parts) != 3:
            raise DataError(f"Hall {symbol!r}: origin shift needs three numbers")
        shift = tuple(2 * int(p) % 24 for p in parts)
        text = text[:m.start()].strip()
    tokens = text.split()
    lattice = tokens[0]
    centric = lattice.startswith("-")
    letter = lattice.lstrip("-")
    if letter not in CENTRING:
        raise DataError(f"Hall {symbol!r}: unknown lattice {letter}")
    gens = []
    prev_order, prev_axis = 0, None
    for pos, tok in enumerate(tokens[1:]):
        m = re.fullmatch(r"(-?)([12346])([xyz'\"*]?)([1-5]?)([abcnuvwd]*)", tok)
        if not m:
            raise DataError(f"Hall {symbol!r}: bad matrix symbol {tok!r}")
        improper, order, axis, screw, trans = m.groups()
        order = int(order)
        if not axis:
            if pos == 0:
                axis = "z"
            elif pos == 1 and order == 2:
                axis = "x" if prev_order in (2, 4) else "'"
            elif pos == 2 and order == 3:
                axis = "*"
            elif order == 1:
                axis = "z"
            else:
                raise DataError(f"Hall {symbol!r}: no default axis for {tok!r}")
        if axis in AXIS_INDEX:
            rot = mat(AXIS_ROT[axis][order])
        elif axis in ("'", '"'):
            if order != 2:
                raise DataError(f"Hall {symbol!r}: diagonal axis needs a two-fold")
            rot = mat(DIAG_ROT[prev_axis or "z"][axis])
        else:
            if order != 3:
                raise DataError(f"Hall {symbol!r}: body diagonal needs a three-fold")
            rot = mat(BODY_DIAGONAL)
        if improper:
            rot = tuple(tuple(-x for x in row) for row in rot)
        t = [0, 0, 0]
        if screw:
            if axis not in AXIS_INDEX:
                raise DataError(f"Hall {symbol!r}: screw on a non-principal axis")
            t[AXIS_INDEX[axis]] += 24 * int(screw) // order
        for c in trans:
            t = [a + b for a, b in zip(t, TRANSLATION[c])]
        gens.append((rot, tuple(x % 24 for x in t)))
        prev_order = order
        if axis in AXIS_INDEX:
            prev_axis = axis
    if centric:
        gens.append((tuple(tuple(-x for x in row) for row in IDENTITY[0]), (0, 0, 0)))
    return letter, gens, shift


def operations(symbol: str):
    letter, gens, shift = parse_hall(symbol)
    cen = [(0, 0, 0)] + CENTRING[letter]

    def contains(ops, op):
        return any(o[0] == op[0] and any(all((o[1][i] - op[1][i] - c[i]) % 24 == 0 for i in range(3))
                                         for c in cen) for o in ops)

    ops = [IDENTITY]
    for g_i, g in enumerate(gens):
        if contains(ops, g):
            continue
        old = list(ops)
        ops += [mul(g, h) for h in old]
        reps = [g]
        k = 0
        while k < len(reps):
            r = reps[k]
            for s in gens[:g_i + 1]:
                sr = mul(s, r)
                if not contains(ops, sr):
                    ops += [mul(sr, h) for h in old]
                    reps.append(sr)
            k += 1
    if shift != (0, 0, 0):
        ops = [(r, tuple((t[i] + shift[i] - sum(r[i][k] * shift[k] for k in range(3))) % 24 for i in range(3)))
               for r, t in ops]
    full = list(ops)
    for c in CENTRING[letter]:
        full += [(r, tuple((t[i] + c[i]) % 24 for i in range(3))) for r, t in ops]
    return full


def parse_xyz(text: str):
    """One operation written as x,y,z triplets (Debian's form) in 1/24 units."""
    rows, trans = [], []
    # bodr has a stray "#" after two of its operations.
    for part in text.replace(" ", "").replace("#", "").lower().split(","):
        coef = {"x": 0, "y": 0, "z": 0}
        t = Fraction(0)
        for sign, term in re.findall(r"([+-]?)([^+-]+)", part):
            s = -1 if sign == "-" else 1
            if term in coef:
                coef[term] += s
            elif term[-1] in coef:
                coef[term[-1]] += s * int(term[:-1].rstrip("*"))
            else:
                t += s * Fraction(term)
        rows.append((coef["x"], coef["y"], coef["z"]))
        trans.append(int(t * 24) % 24)
    return (tuple(rows), tuple(trans))


# --- Debian data ---------------------------------------------------------------------------------

def read_syminfo(path: Path):
    txt = path.read_text()
    rows = []
    for block in re.findall(r"\nbegin_spacegroup(.*?)end_spacegroup", txt, re.S):
        number = int(re.search(r"^number\s+(\d+)", block, re.M).group(1))
        ccp4 = int(re.search(r"^symbol ccp4 (\d+)", block, re.M).group(1))
        xhm = re.search(r"^symbol xHM\s+'([^']*)'", block, re.M).group(1)
        symops = [parse_xyz(s) for s in re.findall(r"^symop (.*)$", block, re.M)]
        cenops = [parse_xyz(s)[1] for s in re.findall(r"^cenop (.*)$", block, re.M)]
        ops = {(r, tuple((t[i] + c[i]) % 24 for i in range(3))) for r, t in symops for c in cenops}
        hm, _, ext = xhm.partition(":")
        rows.append({"number": number, "ccp4": ccp4, "hm": hm.strip(), "ext": ext.strip(), "ops": ops})
    return rows


def read_bodr(path: Path):
    groups = []
    for g in ET.parse(path).getroot().iter("group"):
        hm, _, ext = g.get("HM").partition(":")
        groups.append({"number": int(g.get("id")), "hm": hm.strip(), "ext": ext.strip(), "hall": g.get("Hall"),
                       "ops": operations(g.get("Hall"))})
    return groups


def build_entries(data, syminfo, bodr):
    main = syminfo[:530]
    if len(main) != 530 or any(a["number"] > b["number"] for a, b in zip(main, main[1:])):
        raise DataError("syminfo.lib does not start with 530 settings in group order")
    overrides = {e: (hm, c) for e, hm, c in data["ccp4_numbers"]}
    entries = []
    for i, s in enumerate(main):
        hm, ext = s["hm"], s["ext"]
        if ext in ("H", "R") or not ext:
            pass
        elif ext not in ("1", "2"):
            raise DataError(f"entry {i}: unexpected setting {ext!r}")
        # The Hall symbol is bodr's setting of the same group with the same operations: the names
        # do not always agree (bodr writes "A b a m" where syminfo.lib has "A c a m"), and bodr's
        # own operation lists have slips (for example under "B 1 1 n"), its Hall symbols do not.
        same = [b for b in bodr if b["number"] == s["number"] and set(b["ops"]) == s["ops"]]
        if len({b["hall"] for b in same}) != 1:
            raise DataError(f"entry {i} {hm!r}:{ext}: {len(same)} bodr settings with its operations")
        hall = same[0]["hall"]
        ops = operations(hall)
        if len(set(ops)) != len(ops):
            raise DataError(f"entry {i} {hm!r}: {hall!r} repeats an operation")
        first = i == 0 or main[i - 1]["number"] != s["number"]
        ccp4 = s["number"] if first else 0
        if i in overrides:
            if overrides[i][0] != hm:
                raise DataError(f"entry {i}: CCP4 table names {overrides[i][0]!r}, syminfo {hm!r}")
            ccp4 = overrides[i][1]
        if s["ccp4"] not in (0, ccp4) and s["ccp4"] != s["number"]:
            raise DataError(f"entry {i} {hm!r}: syminfo CCP4 {s['ccp4']}, table {ccp4}")
        entries.append({"hm": hm, "hall": hall, "number": s["number"], "ccp4": ccp4,
                        "ext": ext if ext in ("1", "2", "H", "R") else "", "ops": ops})
    for hm, hall, number, ccp4 in data["further"]:
        entries.append({"hm": hm, "hall": hall, "number": number, "ccp4": ccp4, "ext": "", "ops": operations(hall)})
    return entries


def c_text(s: str) -> str:
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def generate(syminfo_path: Path, bodr_path: Path) -> str:
    data = tomllib.loads(DATA.read_text())
    entries = build_entries(data, read_syminfo(syminfo_path), read_bodr(bodr_path))
    out = [
        "// Generated by tools/codegen/gen_space_groups.py from data/space_groups.toml, libccp4-data's syminfo.lib",
        "// and bodr's space-groups.xml; edit the data and rerun the script.",
        '#include "space_group_table.hpp"',
        "",
        "namespace quillmere::bio::detail {",
        "",
        "// Rotation entries -1, 0, 1 row by row, then the translation in 1/24.",
        "const SpaceGroupOpRow k_space_group_ops[] = {",
    ]
    begin = 0
    rows = []
    for e in entries:
        ops = e["ops"]
        line = []
        for r, t in ops:
            line.append("{{" + ",".join(str(x) for row in r for x in row) + "},{" + ",".join(map(str, t)) + "}}")
        out.append("    " + ", ".join(line) + ",")
        ext = f"'{e['ext']}'" if e["ext"] else "0"
        rows.append(f"    {{{c_text(e['hm'])}, {c_text(e['hall'])}, {e['number']}, {e['ccp4']}, {ext}, "
                    f"{begin}, {len(ops)}}},")
        begin += len(ops)
    out += ["};", "", f"const std::array<SpaceGroupRow, k_space_group_count> k_space_groups = {{{{"]
    out += rows
    out += ["}};", ""]
    alt = []
    for name, target_hm, ext in data["alternative_names"]:
        idx = next((i for i, e in enumerate(entries) if e["hm"] == target_hm and e["ext"] == ext), None)
        if idx is None:
            raise DataError(f"alternative name {name!r}: no setting {target_hm!r} {ext!r}")
        ext_c = f"'{ext}'" if ext else "0"
        alt.append(f"    {{{c_text(name)}, {idx}, {ext_c}}},")
    out += [f"const std::array<SpaceGroupAltName, {len(alt)}> k_space_group_alt_names = {{{{"] + alt + ["}};", ""]
    out += [f"static_assert(sizeof(k_space_group_ops) / sizeof(k_space_group_ops[0]) == {begin});", ""]
    out += ["}  // namespace quillmere::bio::detail", ""]
    return "\n".join(out)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="fail when the checked-in file is stale")
    parser.add_argument("--syminfo", type=Path, default=SYMINFO)
    parser.add_argument("--bodr", type=Path, default=BODR)
    args = parser.parse_args(argv)
    if args.check and not (args.syminfo.exists() and args.bodr.exists()):
        print(f"gen_space_groups.py: {args.syminfo} or {args.bodr} missing; table not checked")
        return 0
    try:
        text = generate(args.syminfo, args.bodr)
    except (DataError, OSError, KeyError, ET.ParseError, tomllib.TOMLDecodeError) as e:
        print(f"gen_space_groups.py: {e}", file=sys.stderr)
        return 2
    if args.check:
        if not OUTPUT.exists() or OUTPUT.read_text() != text:
            print(f"gen_space_groups.py: {OUTPUT.relative_to(ROOT)} is stale; run tools/codegen/gen_space_groups.py",
                  file=sys.stderr)
            return 1
        return 0
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
