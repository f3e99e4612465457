"""The text form of BioStructureParts on every road into a structure: numbers in the shortest form
that reads back, with ".0" or an exponent without "+" and leading zeros, and texts with control
characters escaped, as every other debug form of the module prints them."""
import json

import pytest

import quillmere as q
from pdb_lines import atom, card

TITLE = "A\x01B\x7fC"
ESCAPED_TITLE = '"_struct.title": "A\\u{1}B\\u{7f}C"'

SITE_TAGS = ["group_PDB", "id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id", "label_asym_id",
             "label_entity_id", "label_seq_id", "Cartn_x", "Cartn_y", "Cartn_z"]
SITE_ROW = ["ATOM", "1", "C", "CA", ".", "ALA", "A", "1", "1", "0.00001", "100000", "-2.5e-6"]
CELL = {"length_a": "100", "length_b": "100", "length_c": "10", "angle_alpha": "90", "angle_beta": "90",
        "angle_gamma": "90"}


def pdb_text():
    return (card("TITLE     " + TITLE) + card("CRYST1  100.000  100.000   10.000  90.00  90.00  90.00 P 1           1")
            + atom(1, " CA ", "ALA", "A", 1, (0.00001, 9999.0, -0.0000025)))


def mmcif_text():
    lines = ["data_X", f"_struct.title '{TITLE}'"] + [f"_cell.{k} {v}" for k, v in CELL.items()]
    lines += ["loop_"] + [f"_atom_site.{t}" for t in SITE_TAGS] + [" ".join(SITE_ROW)]
    return "\n".join(lines) + "\n"


def mmjson_text():
    site = {t: [v] for t, v in zip(SITE_TAGS, SITE_ROW)}
    return json.dumps({"data_X": {"struct": {"title": [TITLE]}, "cell": {k: [float(v)] for k, v in CELL.items()},
                                  "atom_site": site}})


def chem_comp_text():
    return ("data_comp_XYZ\n_chem_comp.id XYZ\nloop_\n_chem_comp_atom.atom_id\n_chem_comp_atom.type_symbol\n"
            "_chem_comp_atom.charge\n_chem_comp_atom.x\n_chem_comp_atom.y\n_chem_comp_atom.z\n"
            "C1 C 0 0.00001 100000 -2.5e-6\n")


# Each road with what its parts must show: the cell volume (100 x 100 x 10), the title with U+0001 and
# U+007F, the coordinates; before, 1e+05, 1e-05 and -2.5e-06 and the raw control characters.
ROADS = [
    ("pdb", lambda: q.BioStructure.from_pdb(pdb_text()),
     ["volume: 100000.0,", ESCAPED_TITLE, "positions: [[0.0, 9999.0, -0.0]]"]),
    ("mmcif", lambda: q.BioStructure.from_mmcif(mmcif_text()),
     ["volume: 100000.0,", ESCAPED_TITLE, "positions: [[1e-5, 100000.0, -2.5e-6]]"]),
    ("mmjson", lambda: q.BioStructure.from_text(mmjson_text()),
     ["volume: 100000.0,", ESCAPED_TITLE, "positions: [[1e-5, 100000.0, -2.5e-6]]"]),
    ("chem comp", lambda: q.BioStructure.from_text(chem_comp_text()),
     ["crystal: None", "positions: [[1e-5, 100000.0, -2.5e-6]]"]),
    ("mmcif written and read", lambda: q.BioStructure.from_mmcif(q.BioStructure.from_mmcif(mmcif_text()).to_mmcif()),
     ["volume: 100000.0,", ESCAPED_TITLE, "positions: [[1e-5, 100000.0, -2.5e-6]]"]),
    ("parts", lambda: q.BioStructure.from_parts(q.BioStructure.from_mmcif(mmcif_text()).into_parts()),
     ["volume: 100000.0,", ESCAPED_TITLE, "positions: [[1e-5, 100000.0, -2.5e-6]]"]),
]


@pytest.mark.parametrize("make, shown", [r[1:] for r in ROADS], ids=[r[0] for r in ROADS])
def test_parts_text_prints_numbers_and_texts_by_the_shared_rules(make, shown):
    text = repr(make().into_parts())
    assert text.startswith("BioStructureParts(BioStructureParts { ") and text.endswith(" })")
    for piece in shown:
        assert piece in text
    assert "\x01" not in text and "\x7f" not in text and "e+" not in text and "e-0" not in text
