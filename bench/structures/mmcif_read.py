"""mmCIF read throughput and peak memory on one core: the `_atom_site` loop of the generated
100,000-atom structure of `pdb_read.py` (the same lattice of serines) written as mmCIF, and the
shared GroEL entry (large/1j4z_1kpo.cif.gz, 107,996 atoms), read with `BioStructure.from_mmcif`;
atoms per second and MB per second, best of the repeats, then the peak resident memory that one
read adds beyond the text, measured in a fresh process.

Run after ./dev test:

    taskset -c 3 .venv/bin/python bench/structures/mmcif_read.py [repeats]
"""
import gzip
import subprocess
import sys
from pathlib import Path

import quillmere as q

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pdb_read import CHAIN_IDS, TEMPLATE, best_of  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
GROEL = ROOT.parent / "shared" / "data" / "structures" / "large" / "1j4z_1kpo.cif.gz"

HEADER = """data_GEN
loop_
_atom_site.group_PDB
_atom_site.id
_atom_site.type_symbol
_atom_site.label_atom_id
_atom_site.label_alt_id
_atom_site.label_comp_id
_atom_site.label_asym_id
_atom_site.label_entity_id
_atom_site.label_seq_id
_atom_site.pdbx_PDB_ins_code
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.occupancy
_atom_site.B_iso_or_equiv
_atom_site.pdbx_formal_charge
_atom_site.auth_seq_id
_atom_site.auth_asym_id
_atom_site.pdbx_PDB_model_num
"""


def generated_text(chains=100, residues=100):
    lines = [HEADER]
    serial = 0
    for c in range(chains):
        chain = CHAIN_IDS[c % len(CHAIN_IDS)] + (str(c // len(CHAIN_IDS)) if c >= len(CHAIN_IDS) else "")
        for r in range(residues):
            ox, oy, oz = 3.8 * r, 10.0 * (c % 10), 10.0 * (c // 10)
            for name, element, (dx, dy, dz) in TEMPLATE:
                serial += 1
                lines.append(f"ATOM {serial} {element} {name.strip()} . SER {chain} 1 {r + 1} ? "
                             f"{ox + dx:.3f} {oy + dy:.3f} {oz + dz:.3f} 1.00 20.00 ? {r + 1} {chain} 1\n")
    return "".join(lines)


def report(label, text, repeats):
    atoms = q.BioStructure.from_mmcif(text).num_atoms()
    secs = best_of(repeats, lambda: q.BioStructure.from_mmcif(text))
    mb = len(text.encode()) / 1e6
    print(f"{label:28s} {atoms:7d} atoms {mb:6.2f} MB {secs * 1e3:8.2f} ms "
          f"{atoms / secs / 1e6:6.2f} M atoms/s {mb / secs:7.1f} MB/s")


def status_kb(field):
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def peak_child(path):
    """In this fresh process: the text's size and the peak memory one read adds (both MB). The
    peak is reset after the text is made (Linux: 5 to clear_refs), so decompression does not count."""
    text = gzip.decompress(Path(path).read_bytes()).decode()
    Path("/proc/self/clear_refs").write_text("5")
    before = status_kb("VmRSS")
    s = q.BioStructure.from_mmcif(text)
    added = status_kb("VmHWM") - before
    print(f"{len(text.encode()) / 1e6:.2f} {added / 1e3:.1f} {s.num_atoms()}")


def main(argv):
    if len(argv) > 2 and argv[1] == "--peak":
        peak_child(argv[2])
        return
    repeats = int(argv[1]) if len(argv) > 1 else 5
    report("generated lattice", generated_text(), repeats)
    if GROEL.exists():
        report("GroEL 1j4z_1kpo", gzip.decompress(GROEL.read_bytes()).decode(), repeats)
        out = subprocess.run([sys.executable, __file__, "--peak", str(GROEL)], capture_output=True, text=True,
                             check=True).stdout.split()
        text_mb, added_mb, atoms = float(out[0]), float(out[1]), int(out[2])
        print(f"GroEL peak memory added by one read: {added_mb:.1f} MB for {text_mb:.2f} MB of text "
              f"({added_mb / text_mb:.1f} times), {atoms} atoms")


if __name__ == "__main__":
    main(sys.argv)
