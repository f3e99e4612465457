#!/usr/bin/env python3
"""Checks the sixteen MMFF94 and MMFF94s parameter texts and embeds them in the force-field library.

The build runs this when QM_MMFF_PARAMS_DIR names a directory holding the texts:

    gen_mmff_texts.py --dir <directory> --out <file.cpp>     check every text, then write the C++
    gen_mmff_texts.py --list                                 the file names, one per line

Each text must have the published form: its exact size in bytes, its line count, every line ended by
CR LF, its number of rows (lines not starting with "*"), and a few telling rows that identify the
published version. A text that fails any check stops the build with a message naming the file and
the check, so a wrong or damaged file is never built in.
"""

from __future__ import annotations

import argparse
import math
import sys
from dataclasses import dataclass, field
from pathlib import Path

ANY = None  # a field of a telling row that is not compared


@dataclass(frozen=True)
class Text:
    enum: str          # the MmffText member
    file: str          # the file name in the directory
    size: int          # bytes
    lines: int         # physical lines
    rows: int          # lines that are not comments
    telling: list = field(default_factory=list)  # leading fields of rows that must be present


# In MmffText order. Telling rows list leading fields: integers, floats or texts; ANY skips one.
TEXTS = [
    Text("Definitions", "MMFFDEF.PAR", 6966, 191, 95, [
        ["CR", 1, 1, 1, 1, 0], ["CB", 37, 37, 2, 1, 0], ["N5AX", 82, 82, 9, 8, 0], ["FE+2", 87, 87, 87, 87, 87]]),
    Text("Properties", "MMFFPROP.PAR", 2129, 102, 95, [
        [1, 6, 4, 4, 0, 0, 0, 0, 0], [37, 6, 3, 4, 0, 2, 1, 0, 1], [87, 26, 0, 0, 0, 0, 0, 0, 0]]),
    Text("Pbci", "MMFFPBCI.PAR", 2624, 106, 99, [
        [0, 2, -0.135, 0.0], [0, 83, 0.0, 0.0], [0, 86, 0.0, 0.0], [0, 87, 2.0]]),
    Text("BondCharges", "MMFFCHG.PAR", 10666, 511, 498, [
        [0, 1, 2, -0.1382], [4, 36, 58], [4, 37, 58], [4, 57, 58]]),
    Text("Bonds", "MMFFBOND.PAR", 12678, 506, 493, [[0, 1, 1, 4.258, 1.508]]),
    Text("BondDefaults", "MMFFBNDK.PAR", 1489, 67, 58, [[1, 6, 1.084, 5.15], [53, 53, 2.67, 1.6]]),
    Text("StretchBend", "MMFFSTBN.PAR", 7912, 291, 282, [[0, 1, 1, 1, 0.206, 0.206]]),
    Text("DefaultStretchBend", "MMFFDFSB.PAR", 749, 38, 30, [[0, 1, 0, 0.15, 0.15], [0, 1, 1, 0.10, 0.30]]),
    Text("Angles", "MMFFANG.PAR", 69186, 2353, 2342, [[0, 0, 1, 0, 0.0, 108.9], [0, 1, 1, 1, 0.851, 109.608]]),
    Text("OutOfPlane94", "MMFFOOP.PAR", 3171, 126, 117, [[0, 2, 0, 0, 0.020]]),
    Text("OutOfPlane94s", "MMFFSOOP.PAR", 3189, 127, 117, [[0, 2, 0, 0, 0.020]]),
    Text("Torsions94", "MMFFTOR.PAR", 40732, 937, 926, [
        [0, 0, 1, 1, 0, ANY, ANY, 0.3], [5, 0, 1, 1, 0, 0.2, -0.8, 1.5], [0, 1, 1, 10, 3, -1.027, 0.694, 0.948]]),
    Text("Torsions94s", "MMFFSTOR.PAR", 40826, 938, 926, [
        [0, 0, 1, 1, 0, ANY, ANY, 0.3], [5, 0, 1, 1, 0, 0.2, -0.8, 1.5], [0, 1, 1, 10, 3, -0.884, 0.578, 0.818]]),
    Text("VanDerWaals", "MMFFVDW.PAR", 4184, 111, 96, [
        [0.25, 0.2, 12.0, 0.8, 0.5], [1, 1.05, ANY, 3.89], [5, 0.25, ANY, 4.2]]),
    Text("HerschbachLaurie", "MMFFHERS.PAR", 574, 28, 25, [[0, 0, 1.26, 0.025, 0.025], [1, 1, 1.91, 0.68, 0.68]]),
    Text("CovalentRadii", "MMFFCOVR.PAR", 273, 19, 18, [[1, 0.33, 2.20], [6, 0.77, 2.50]]),
]

# The texts whose first row is pinned, and which telling row it is: the angle and torsion texts
# open with a wildcard default.
FIRST_ROWS = {"Angles": 0, "Torsions94": 0, "Torsions94s": 0}


class TextError(Exception):
    pass


def rows_of(data: bytes) -> list[list[str]]:
    """The non-empty tab-separated fields of every line that does not start with "*"."""
    rows = []
    for line in data.decode("ascii").split("\r\n")[:-1]:
        if line.startswith("*"):
            continue
        rows.append([f for f in line.split("\t") if f])
    return rows


def field_matches(expected, text: str) -> bool:
    if expected is ANY:
        return True
    if isinstance(expected, str):
        return text == expected
    try:
        value = float(text)
    except ValueError:
        return False
    if isinstance(expected, int):
        return value == expected and text.lstrip("+-").isdigit()
    return math.isclose(value, expected, rel_tol=0.0, abs_tol=1e-9)


def row_matches(expected: list, row: list[str]) -> bool:
    return len(row) >= len(expected) and all(field_matches(e, f) for e, f in zip(expected, row))


def check_text(spec: Text, data: bytes) -> None:
    """Raises TextError naming the first check the text fails."""
    name = spec.file
    if len(data) != spec.size:
        raise TextError(f"{name}: {len(data)} bytes, expected {spec.size}")
    try:
        data.decode("ascii")
    except UnicodeDecodeError as e:
        raise TextError(f"{name}: byte {e.start} is not ASCII") from None
    if not data.endswith(b"\r\n"):
        raise TextError(f"{name}: the last line does not end with CR LF")
    lines = data.count(b"\n")
    if lines != spec.lines:
        raise TextError(f"{name}: {lines} lines, expected {spec.lines}")
    if data.count(b"\r\n") != lines:
        raise TextError(f"{name}: every line must end with CR LF")
    rows = rows_of(data)
    if len(rows) != spec.rows:
        raise TextError(f"{name}: {len(rows)} rows, expected {spec.rows}")
    for expected in spec.telling:
        if not any(row_matches(expected, row) for row in rows):
            shown = "\t".join("*" if e is ANY else str(e) for e in expected)
            raise TextError(f"{name}: no row starts with {shown}")
    first = FIRST_ROWS.get(spec.enum)
    if first is not None and not row_matches(spec.telling[first], rows[0]):
        raise TextError(f"{name}: the first row is not the expected wildcard default")


def cpp_literal_lines(data: bytes) -> list[str]:
    """The text as C string literals, one per line of the text."""
    out = []
    for line in data.split(b"\r\n")[:-1]:
        chars = []
        for b in line + b"\r\n":
            c = chr(b)
            if c == "\\":
                chars.append("\\\\")
            elif c == '"':
                chars.append('\\"')
            elif c == "\t":
                chars.append("\\t")
            elif c == "\r":
                chars.append("\\r")
            elif c == "\n":
                chars.append("\\n")
            elif 0x20 <= b < 0x7F and c != "?":
                chars.append(c)
            else:
                chars.append(f"\\{b:03o}")
        out.append('    "' + "".join(chars) + '"')
    return out


def generate(texts: list[tuple[Text, bytes]]) -> str:
    out = [
        "// Generated by tools/codegen/gen_mmff_texts.py from the MMFF parameter texts of QM_MMFF_PARAMS_DIR;",
        "// the build writes it, nobody edits it.",
        "",
        "// The MMFF94 and MMFF94s parameter texts this build carries.",
        '#include "quillmere/forcefields/mmff/params_text.hpp"',
        "",
        "namespace quillmere::forcefields {",
        "namespace {",
        "",
    ]
    for spec, data in texts:
        out.append(f"// {spec.file}: {spec.size} bytes, {spec.lines} lines, {spec.rows} rows.")
        out.append(f"constexpr char k_mmff_text_{spec.enum}[] =")
        out += cpp_literal_lines(data)
        out[-1] += ";"
        out.append("")
    out += ["}  // namespace", "", "std::optional<std::string_view> builtin_mmff_text(MmffText text) noexcept {",
            "  switch (text) {"]
    for spec, _ in texts:
        out.append(f"    case MmffText::{spec.enum}:")
        out.append(f"      return std::string_view(k_mmff_text_{spec.enum}, sizeof(k_mmff_text_{spec.enum}) - 1);")
    out += ["  }", "  return std::nullopt;", "}", "", "}  // namespace quillmere::forcefields", ""]
    return "\n".join(out)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", type=Path, help="the directory holding the sixteen texts")
    parser.add_argument("--out", type=Path, help="the C++ file to write")
    parser.add_argument("--list", action="store_true", help="print the file names and stop")
    args = parser.parse_args(argv)
    if args.list:
        print("\n".join(t.file for t in TEXTS))
        return 0
    if args.dir is None or args.out is None:
        parser.error("--dir and --out are required")
    texts = []
    problems = []
    for spec in TEXTS:
        path = args.dir / spec.file
        try:
            data = path.read_bytes()
            check_text(spec, data)
            texts.append((spec, data))
        except OSError as e:
            problems.append(f"{spec.file}: cannot read: {e.strerror}")
        except TextError as e:
            problems.append(str(e))
    if problems:
        print("MMFF parameter texts in QM_MMFF_PARAMS_DIR do not have the published form:", file=sys.stderr)
        for p in problems:
            print(f"  {p}", file=sys.stderr)
        return 1
    text = generate(texts)
    if not args.out.exists() or args.out.read_text() != text:
        args.out.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
