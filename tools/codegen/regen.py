#!/usr/bin/env python3
"""Runs every generator of the repository, in dependency order.

    regen.py            rewrite every generated file from its data
    regen.py --check    write nothing; exit 1 and name the stale files when a checked-in generated
                        file differs from a fresh run

`./dev regen [--check]` calls this; CI runs the check once.
"""
from __future__ import annotations

import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]

# Paths relative to the repository root. Error types come first: the Python converters read the
# error data too. The benchmark table's generator lives beside the figures it reads.
GENERATORS = [
    "tools/codegen/gen_elements.py",
    "tools/codegen/gen_unicode_tables.py",
    "tools/codegen/gen_residues.py",
    "tools/codegen/gen_space_groups.py",
    "tools/codegen/gen_uff_parameters.py",
    "tools/codegen/gen_fingerprint_patterns.py",
    "tools/codegen/gen_torsion_preferences.py",
    "tools/codegen/gen_ring_templates.py",
    "tools/codegen/gen_errors.py",
    "tools/codegen/gen_operations.py",
    "tools/codegen/gen_py_classes.py",
    "tools/codegen/gen_stubs.py",
    "tools/codegen/gen_py_errors.py",
    "tools/codegen/gen_method_map.py",
    "bench/results_table.py",
]

# Everything the generators read or write, relative to the repository root: a copy of these folders
# (and files) regenerates as the tree does (the codegen tests make one). Data beside the repository
# (../shared/data) is read from there.
TREE_PARTS = [
    "data", "tools/codegen", "src/errors", "src/core/generated", "src/bio/generated",
    "src/fingerprints/generated", "src/conformer/generated", "src/depict/generated", "src/forcefields/uff",
    "src/facade/include/quillmere/facade",
    "python/src", "python/tests/ext", "python/package", "docs", "bench", "ARCHITECTURE.md",
]


def main(argv: list[str]) -> int:
    check = "--check" in argv
    failed = []
    for name in GENERATORS:
        cmd = [sys.executable, str(ROOT / name)] + (["--check"] if check else [])
        run = subprocess.run(cmd, capture_output=True, text=True)
        # Generators name the stale files themselves; pass on what they say.
        out = (run.stdout + run.stderr).strip()
        if run.returncode != 0:
            failed.append(name)
            print(f"{name}: {'stale' if check else 'failed'}", file=sys.stderr)
            if out:
                print("  " + out.replace("\n", "\n  "), file=sys.stderr)
    if failed:
        if check:
            print("generated files are stale; run ./dev regen and commit the result", file=sys.stderr)
        return 1
    print("generated files are current" if check else f"ran {len(GENERATORS)} generators")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
