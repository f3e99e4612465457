#!/usr/bin/env python3
"""Writes the built-in element and isotope table texts of the periodic table.

  gen_elements.py                       write src/core/generated/element_tables.gen.cpp
  gen_elements.py --check               exit 1 when the checked-in file differs from a fresh run
  gen_elements.py --extract-mendeleev   refresh data/elements_mendeleev.tsv (needs the mendeleev
                                        package, e.g. in a throwaway venv; never a project dependency)

Inputs: data/elements.toml (the chemistry columns and the fixed rows), Debian's bodr
(/usr/share/bodr/elements.xml and isotopes.xml, or --bodr DIR) and data/elements_mendeleev.tsv (the
few published values bodr lacks, extracted once so that a normal run needs only bodr).

Where each value of a row that data/elements.toml does not fix comes from:
  covalent radius   Cordero et al. (2008) as mendeleev gives it; Pyykko's single-bond radius where
                    Cordero has none (Bk and heavier). bodr's covalent radii are an older set
                    (H 0.37, He 0.32) that disagrees with the fixed rows, so they are not used.
  Rb0               Pyykko's single-bond radius, the published set closest to the fixed rows' Rb0,
                    unless the [rb0] table of data/elements.toml gives the value; 0 from Cm (96)
                    on, as the fixed rows have it.
  van der Waals     bodr; 2.0 where bodr has none (Ds and heavier), the value bodr gives most heavy
                    elements.
  atomic weight     bodr, as published (a whole number where there is no standard atomic weight).
  common isotope    the mass of that isotope in the isotope table.
  mass
Isotopes: the isotope rows of bodr (elements 1 to 115) whose exact mass is known to 16 parts per
million or better, and mendeleev's rows for the elements bodr has none for (116 to 118). The 72 rows
left out are nuclei far from stability, most of them light (H-4 to H-7, Li-3, Be-5, ...), whose
masses bodr gives as estimates; what remains is the table's fixed 3111 rows, which the runtime
checks it read.

The output is deterministic: data order, no timestamps, no absolute paths.
"""

from __future__ import annotations

import argparse
import math
import sys
import tomllib
import xml.etree.ElementTree as ET
from decimal import Decimal
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "data" / "elements.toml"
EXTRACT = ROOT / "data" / "elements_mendeleev.tsv"
OUTPUT = ROOT / "src" / "core" / "generated" / "element_tables.gen.cpp"
CML = {"c": "http://www.xml-cml.org/schema"}
MAX_Z = 118
NO_RB0_FROM = 96
DEFAULT_VDW = "2.0"
# An isotope whose mass bodr knows less well than this (its uncertainty over its mass) is left out.
MAX_RELATIVE_MASS_UNCERTAINTY = Decimal("16E-6")
# The rows the isotope text holds; the runtime's completeness check counts the same number.
ISOTOPE_ROWS = 3111


class DataError(Exception):
    pass


def pm_to_angstrom(value: str) -> str:
    return format((Decimal(value) / 100).normalize(), "f")


def read_data(path: Path):
    with path.open("rb") as f:
        data = tomllib.load(f)
    chemistry = {}
    for i, row in enumerate(data["chemistry"]):
        z, symbol, period, outer, common, valences = row
        if z != i:
            raise DataError(f"{path.name}: chemistry row {i} has atomic number {z}")
        if not valences:
            raise DataError(f"{path.name}: element {z} has no valence")
        chemistry[z] = dict(symbol=symbol, period=period, outer=outer, common=common, valences=valences)
    if sorted(chemistry) != list(range(MAX_Z + 1)):
        raise DataError(f"{path.name}: chemistry must list elements 0 to {MAX_Z}")
    fixed = {}
    for text in data["fixed_rows"]:
        fields = text.split()
        z = int(fields[0])
        c = chemistry[z]
        expect = [str(z), c["symbol"], str(c["period"])]
        got = fields[:3]
        tail = [str(c["outer"]), str(c["common"])]
        if got != expect or fields[7:9] != tail or [int(v) for v in fields[10:]] != c["valences"]:
            raise DataError(f"{path.name}: fixed row {z} disagrees with its chemistry row")
        fixed[z] = fields
    weights = {int(z): str(w) for z, w in data.get("atomic_weight", {}).items()}
    bond_radii = {int(z): str(r) for z, r in data.get("rb0", {}).items()}
    for z in bond_radii:
        if z in fixed or not 0 < z < NO_RB0_FROM:
            raise DataError(f"{path.name}: rb0 of element {z} is fixed elsewhere or must stay 0")
    return chemistry, fixed, weights, bond_radii


def read_bodr_elements(path: Path):
    rows = {}
    for atom in ET.parse(path).getroot().findall("c:atom", CML):
        values = {}
        for item in atom:
            key = item.get("dictRef")
            if key is not None:
                values[key] = item.get("value") if item.tag.endswith("label") else (item.text or "").strip()
        rows[int(values["bo:atomicNumber"])] = values
    return rows


def read_bodr_isotopes(path: Path):
    isotopes = {}
    for group in ET.parse(path).getroot().findall("c:isotopeList", CML):
        for iso in group.findall("c:isotope", CML):
            values = {s.get("dictRef"): (s.text or "").strip() for s in iso}
            z = int(values["bo:atomicNumber"])
            mass = values.get("bo:exactMass")
            if not mass:
                raise DataError(f"bodr isotope {iso.get('id')} has no exact mass")
            abundance = values.get("bo:relativeAbundance") or "0"
            uncertainty = iso.find("c:scalar[@dictRef='bo:exactMass']", CML).get("errorValue")
            if not uncertainty:
                raise DataError(f"bodr isotope {iso.get('id')} has no mass uncertainty")
            if Decimal(uncertainty) > MAX_RELATIVE_MASS_UNCERTAINTY * Decimal(mass):
                continue
            isotopes.setdefault(z, []).append((int(iso.get("number")), mass, abundance))
    return isotopes


def read_extract(path: Path):
    radii, isotopes = {}, {}
    for line in path.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        kind, *fields = line.split("\t")
        if kind == "radius":
            z, cordero, pyykko = fields
            radii[int(z)] = (cordero or None, pyykko or None)
        elif kind == "isotope":
            z, a, mass, abundance = fields
            isotopes.setdefault(int(z), []).append((int(a), mass, abundance))
        else:
            raise DataError(f"{path.name}: unknown line kind {kind!r}")
    return radii, isotopes


def build_isotopes(chemistry, fixed, bodr_isotopes, extra_isotopes):
    table = {}
    for z in range(1, MAX_Z + 1):
        rows = bodr_isotopes.get(z) or extra_isotopes.get(z)
        if not rows:
            raise DataError(f"no isotopes for element {z}")
        numbers = [a for a, _, _ in rows]
        if numbers != sorted(set(numbers)):
            raise DataError(f"isotopes of element {z} are not unique and ordered")
        if chemistry[z]["common"] not in numbers:
            raise DataError(f"element {z}: common isotope {chemistry[z]['common']} has no isotope row")
        if z in fixed:
            # The fixed row's mass wins, so atomic_mass with the common isotope matches the row.
            common, mass = int(fixed[z][8]), fixed[z][9]
            rows = [(a, mass if a == common else m, ab) for a, m, ab in rows]
        table[z] = rows
    for z in set(bodr_isotopes) | set(extra_isotopes):
        if not 1 <= z <= MAX_Z:
            raise DataError(f"isotopes for unknown element {z}")
    return table


def build_element_lines(chemistry, fixed, weights, bond_radii, bodr, radii, isotopes):
    lines = []
    for z in range(MAX_Z + 1):
        if z in fixed:
            lines.append(" ".join(fixed[z]))
            continue
        c = chemistry[z]
        b = bodr.get(z)
        if b is None:
            raise DataError(f"bodr has no element {z}")
        if b.get("bo:period") and int(b["bo:period"]) != c["period"]:
            raise DataError(f"element {z}: bodr period {b['bo:period']} differs from ours {c['period']}")
        cordero, pyykko = radii.get(z, (None, None))
        if pyykko is None:
            raise DataError(f"element {z}: no single-bond radius in {EXTRACT.name}")
        covalent = pm_to_angstrom(cordero or pyykko)
        rb0 = "0" if z >= NO_RB0_FROM else bond_radii.get(z) or pm_to_angstrom(pyykko)
        vdw = b.get("bo:radiusVDW") or DEFAULT_VDW
        weight = weights.get(z) or b.get("bo:mass")
        if not weight:
            raise DataError(f"element {z}: bodr has no atomic weight")
        common_mass = next(m for a, m, _ in isotopes[z] if a == c["common"])
        fields = [z, c["symbol"], c["period"], covalent, rb0, vdw, weight, c["outer"], c["common"], common_mass]
        fields += c["valences"]
        for value in fields[3:7] + [fields[9]]:
            if not math.isfinite(float(value)):
                raise DataError(f"element {z}: value {value!r} is not a number")
        lines.append(" ".join(str(f) for f in fields))
    # Covalent radii run from He (0.28) to Fr (2.6); anything outside says a source column is wrong.
    covalent = {z: float(line.split()[3]) for z, line in enumerate(lines) if z > 0}
    if min(covalent, key=covalent.get) != 2 or max(covalent, key=covalent.get) != 87:
        raise DataError("covalent radii must run from He (smallest) to Fr (largest)")
    return lines


def cpp_literal_lines(lines, separator):
    out = []
    for i, line in enumerate(lines):
        end = separator if i + 1 < len(lines) else ""
        out.append('    "' + line + end.replace("\r", "\\r").replace("\n", "\\n") + '"')
    return "\n".join(out)


def render(element_lines, isotope_table):
    isotope_lines = [f"{z} {a} {m} {ab}" for z, rows in isotope_table.items() for a, m, ab in rows]
    if len(isotope_lines) != ISOTOPE_ROWS:
        raise DataError(f"the isotope text must hold {ISOTOPE_ROWS} rows, not {len(isotope_lines)}")
    return f"""\
// Generated by tools/codegen/gen_elements.py from data/elements.toml, Debian's bodr and
// data/elements_mendeleev.tsv; edit the data and rerun the script.
#include "graph/element_tables.hpp"

namespace quillmere::core::detail {{

namespace {{

constexpr char k_element_text[] =
{cpp_literal_lines(element_lines, chr(10))};

constexpr char k_isotope_text[] =
{cpp_literal_lines(isotope_lines, chr(13) + chr(10))};

}}  // namespace

std::string_view element_table_text() noexcept {{ return {{k_element_text, sizeof k_element_text - 1}}; }}

std::string_view isotope_table_text() noexcept {{ return {{k_isotope_text, sizeof k_isotope_text - 1}}; }}

}}  // namespace quillmere::core::detail
"""


def generate(bodr_dir: Path) -> str:
    chemistry, fixed, weights, bond_radii = read_data(DATA)
    bodr = read_bodr_elements(bodr_dir / "elements.xml")
    radii, extra_isotopes = read_extract(EXTRACT)
    isotopes = build_isotopes(chemistry, fixed, read_bodr_isotopes(bodr_dir / "isotopes.xml"), extra_isotopes)
    return render(build_element_lines(chemistry, fixed, weights, bond_radii, bodr, radii, isotopes), isotopes)


def extract_mendeleev(bodr_dir: Path) -> str:
    import mendeleev  # development-time source only
    from mendeleev.fetch import fetch_table

    def text(v):
        return "" if v is None or (isinstance(v, float) and math.isnan(v)) else repr(float(v)).removesuffix(".0")

    def radius(v):
        # Stored values carry float noise (28.000000000000004); the published radii are whole pm.
        return "" if v is None or math.isnan(v) else format(Decimal(repr(round(float(v), 1))).normalize(), "f")

    elements = fetch_table("elements").set_index("atomic_number")
    iso = fetch_table("isotopes")
    have = read_bodr_isotopes(bodr_dir / "isotopes.xml")
    lines = [f"# Extracted by tools/codegen/gen_elements.py --extract-mendeleev from mendeleev {mendeleev.__version__}; "
             "do not edit.",
             "# radius: atomic number, Cordero covalent radius (pm), Pyykko single-bond radius (pm)",
             "# isotope: atomic number, mass number, exact mass, abundance (percent) for the elements bodr lacks"]
    for z in range(1, MAX_Z + 1):
        row = elements.loc[z]
        lines.append(f"radius\t{z}\t{radius(row['covalent_radius_cordero'])}\t{radius(row['covalent_radius_pyykko'])}")
    for z in range(1, MAX_Z + 1):
        if z in have:
            continue
        rows = iso[iso.atomic_number == z].sort_values("mass_number")
        for _, r in rows.iterrows():
            abundance = text(r["abundance"]) or "0"
            lines.append(f"isotope\t{z}\t{int(r['mass_number'])}\t{repr(float(r['mass']))}\t{abundance}")
    return "\n".join(lines) + "\n"


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bodr", type=Path, default=Path("/usr/share/bodr"), help="bodr data folder")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--check", action="store_true", help="fail when the checked-in file is stale")
    mode.add_argument("--extract-mendeleev", action="store_true", help=f"rewrite {EXTRACT.name}")
    args = parser.parse_args(argv)
    try:
        if args.extract_mendeleev:
            EXTRACT.write_text(extract_mendeleev(args.bodr))
            return 0
        text = generate(args.bodr)
    except (DataError, OSError, ET.ParseError) as e:
        print(f"gen_elements.py: {e}", file=sys.stderr)
        return 2
    if args.check:
        if not OUTPUT.exists() or OUTPUT.read_text() != text:
            print(f"gen_elements.py: {OUTPUT.relative_to(ROOT)} is stale; run tools/codegen/gen_elements.py",
                  file=sys.stderr)
            return 1
        return 0
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
