"""The binary archive from Python: `to_binary`/`from_binary`, pickling under every protocol, the copy
module, the reconstruction hook's argument check, `PickleError` and its attributes, and a process
pool over pickled molecules."""
import copy
import multiprocessing
import pathlib
import pickle
import re

import pytest

import quillmere as q

SMILES = ["CCO", "C[C@H](O)[C@@H](C)N |o1:1,3|", "c1ccccc1C(=O)[O-].[Na+]", "CCO |(0,0,;1.5,0,;2.25,-1.299,)|",
          "F/C=C/Cl"]


@pytest.mark.parametrize("smiles", SMILES)
@pytest.mark.parametrize("protocol", range(0, pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip_every_protocol(smiles, protocol):
    m = q.Molecule.from_smiles(smiles)
    back = pickle.loads(pickle.dumps(m, protocol))
    assert isinstance(back, q.Molecule) and back is not m
    assert back.to_smiles() == m.to_smiles()
    assert back.to_binary() == m.to_binary()


def test_to_binary_and_from_binary():
    m = q.Molecule.from_smiles("CC(=O)O")
    data = m.to_binary()
    assert isinstance(data, bytes) and data.startswith(b"QUILLM\0\0\x02\0\0\0\x04\0")
    assert q.Molecule.from_binary(data).to_smiles() == m.to_smiles()
    assert q._molecule_from_binary(data).to_binary() == data
    assert len(q.Molecule.new().to_binary()) == 125  # 111 bytes and the 14 of the check


def test_reduce_names_the_module_function():
    m = q.Molecule.from_smiles("CCN")
    assert m.__reduce__() == m.__reduce_ex__(0) == m.__reduce_ex__(5)
    function, args = m.__reduce__()
    assert function is q._molecule_from_binary
    assert args == (m.to_binary(),)
    with pytest.raises(TypeError) as info:
        m.__reduce_ex__("x")
    assert "while processing '_protocol'" in "".join(getattr(info.value, "__notes__", []))


@pytest.mark.parametrize("data", [bytearray(b"QUILLM"), memoryview(b"QUILLM"), "QUILLM", None])
def test_reconstruction_refuses_anything_but_bytes(data):
    with pytest.raises(TypeError) as info:
        q._molecule_from_binary(data)
    assert "while processing 'data'" in "".join(getattr(info.value, "__notes__", []))
    with pytest.raises(TypeError):
        q.Molecule.from_binary(data)


def test_bytes_subclass_is_read():
    class Blob(bytes):
        pass

    data = q.Molecule.from_smiles("CO").to_binary()
    assert q.Molecule.from_binary(Blob(data)).to_smiles() == "CO"


def test_truncated_archive_is_unexpected_eof():
    data = q.Molecule.from_smiles("CCO").to_binary()
    with pytest.raises(q.PickleError) as info:
        q.Molecule.from_binary(data[:20])
    e = info.value
    assert isinstance(e, ValueError)
    assert (e.kind, e.domain, str(e)) == ("UnexpectedEof", "serialization", "unexpected end of data while reading pickle")
    assert e.__cause__ is None
    assert not any(hasattr(e, a) for a in ("message", "version", "section", "count", "value"))


def _without_checksum(data: bytes) -> bytes:
    # The archive as written before archives carried their check (the last 14 bytes), which is read
    # without one: a change made to it reaches the section readers.
    return data[:12] + b"\x03\x00" + data[14:-14]


class _Pickled:
    """Pickles as a molecule whose archive is the given bytes."""

    def __init__(self, data: bytes):
        self.data = data

    def __reduce__(self):
        return q._molecule_from_binary, (self.data,)


# The check is the last section, its 14 bytes closing the archive: its id in the first two. With the
# id damaged the check was skipped as an unknown optional section, and a second fault (the oxygen
# read as fluorine) read unnoticed.
@pytest.mark.parametrize("check_id", [0, 5, 9, 0x0104, 0xFFFF])
@pytest.mark.parametrize("also_damaged", [False, True])
@pytest.mark.parametrize("road", ["from_binary", "reconstruction", "pickle"])
def test_an_archive_whose_check_is_unreadable_is_refused(check_id, also_damaged, road):
    data = bytearray(q.Molecule.from_smiles("OCC").to_binary())
    data[-14:-12] = check_id.to_bytes(2, "little")
    if also_damaged:
        data[72] ^= 1
    reads = {
        "from_binary": q.Molecule.from_binary,
        "reconstruction": q._molecule_from_binary,
        "pickle": lambda b: pickle.loads(pickle.dumps(_Pickled(b))),
    }
    with pytest.raises(q.PickleError) as info:
        reads[road](bytes(data))
    assert (info.value.kind, info.value.section, str(info.value)) == (
        "MissingRequiredSection", 4, "missing required archive section: 4")
    # Written before archives carried their check, the same molecule reads unchecked.
    assert reads[road](_without_checksum(bytes(q.Molecule.from_smiles("OCC").to_binary()))).to_smiles() == "CCO"


def _with_derived_bits(data: bytes, bits: int) -> bytes:
    # The derived payload closes the archive: its entry, then 04 00 and the bits.
    data = _without_checksum(data)
    at = data.rindex(b"\x03\x00\x01\x00\x01\x02")
    assert data[at + 10:at + 12] == b"\x04\x00"
    return data[:at + 12] + bytes([bits]) + data[at + 13:]


@pytest.mark.parametrize("data, kind, attributes, text", [
    (b"QUILLM\0\0\x02\0\x01\0\0\0", "UnsupportedArchiveVersion", {"major": 2, "minor": 1},
     "unsupported archive version: 2.1"),
    (b"QUILLM\0\0\x02\0\0\0\x01\x04", "InvalidArchive", {"message": "unreasonable section count: 1025"},
     "invalid archive: unreasonable section count: 1025"),
    (b"QUILLM\0\0\x02\0\0\0\0\0", "MissingRequiredSection", {"section": 1}, "missing required archive section: 1"),
    (b"\x07rest", "UnsupportedVersion", {"version": 7}, "unsupported pickle version: 7"),
])
def test_pickle_error_attributes(data, kind, attributes, text):
    with pytest.raises(q.PickleError) as info:
        q.Molecule.from_binary(data)
    e = info.value
    assert (e.kind, e.domain, str(e)) == (kind, "serialization", text)
    for name, value in attributes.items():
        assert getattr(e, name) == value


# The older forms read through the same entry points: a raw4 payload of the empty molecule, and the
# smallest bare legacy payload of each version (version 2 adds a trust byte, version 3 a computed-name
# count after the molecule's text map).
@pytest.mark.parametrize("data", [
    b"\x04" + bytes(49),
    b"\x01" + bytes(35),
    b"\x02" + bytes(14) + b"\x01" + bytes(21),
    b"\x03" + bytes(14) + b"\x01" + bytes(25),
])
def test_older_forms_read(data):
    m = q.Molecule.from_binary(data)
    assert m.to_smiles() == ""
    assert q._molecule_from_binary(data).to_binary() == m.to_binary()


OLDER_FIXTURES = pathlib.Path(__file__).resolve().parents[3] / "src" / "io" / "tests" / "cases" / "older_archives"


# Each fixture of an older form (ethanol with a computed-property list on atom 0) decodes into a
# molecule that every later call takes: the list is a list, not the text it was stored as.
@pytest.mark.parametrize("name", sorted(p.name for p in OLDER_FIXTURES.iterdir()))
def test_older_fixtures_decode_into_working_molecules(name):
    m = q.Molecule.from_binary((OLDER_FIXTURES / name).read_bytes())
    assert m.atom_property_string(0, "__computedProps") == "[rank]"
    assert m.to_cx_smiles().startswith("C[13CH2][O-] |")
    assert m.with_assigned_rings().num_atoms() == 3
    again = q.Molecule.from_binary(m.to_binary())
    assert again.to_cx_smiles() == m.to_cx_smiles()


def test_older_form_failure_is_pickle_error():
    with pytest.raises(q.PickleError) as info:
        q.Molecule.from_binary(b"\x04" + bytes(50))
    e = info.value
    assert (e.kind, e.message) == ("InvalidArchive", "trailing NativeStateV2 bytes")


def test_invalid_enum_value_carries_value_and_type_name():
    data = bytearray(_without_checksum(q.Molecule.from_smiles("C").to_binary()))
    # The one atom record begins 14 00 06: element 6 becomes 119.
    at = data.index(b"\x14\x00\x06")
    data[at + 2] = 119
    with pytest.raises(q.PickleError) as info:
        q.Molecule.from_binary(bytes(data))
    e = info.value
    assert (e.kind, e.value, e.type_name) == ("InvalidEnumValue", 119, "Element")
    assert str(e) == "invalid enum value: 119 for Element"


def test_refused_derived_cache_is_invalid_molecule():
    data = _with_derived_bits(q.Molecule.from_smiles("CC").to_binary(), 2)
    with pytest.raises(q.PickleError) as info:
        q.Molecule.from_binary(data)
    assert info.value.kind == "InvalidMolecule"
    assert str(info.value) == "invalid molecule state after unpickling: " + info.value.message


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
def test_copies_are_independent(copier):
    m = q.Molecule.from_smiles("c1ccccc1")
    before = m.to_binary()
    c = copier(m)
    assert c is not m and c.to_binary() == before
    c.kekulize_bonds_()
    assert m.to_binary() == before
    assert c.to_smiles() != m.to_smiles() or c.to_binary() != before


def test_pickle_error_precedes_the_hook_in_all():
    names = list(q.__all__)
    assert names.index("PickleError") < names.index("_molecule_from_binary")


def _smiles_of(m):
    return m.to_smiles()


def test_process_pool_over_pickled_molecules():
    molecules = [q.Molecule.from_smiles(s) for s in SMILES * 4]
    expected = [m.to_smiles() for m in molecules]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        assert pool.map(_smiles_of, molecules) == expected


def _varint(v: int) -> bytes:
    out = bytearray()
    while v > 0x7F:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    return bytes(out + bytes([v]))


def _with_rings(data: bytes, atom_rings, bond_rings) -> bytes:
    """The archive with its ring record's two ring tables replaced and its fused tables emptied; the
    reader checks such tables for index ranges only."""
    data = _without_checksum(data)
    at = data.rindex(b"\x03\x00\x01\x00\x01\x02")
    head, payload = data[:at], data[at + 10:]
    pos = 0

    def varint():
        nonlocal pos
        v = shift = 0
        while True:
            c = payload[pos]
            pos += 1
            v |= (c & 0x7F) << shift
            shift += 7
            if c < 0x80:
                return v

    def rows():
        for _ in range(varint()):
            for _ in range(varint()):
                varint()

    # The derived record: 4 entries, the bits, then the ring record, present, of 11 entries.
    assert [varint(), varint(), varint() >= 0, varint(), varint(), varint()] == [4, 0, True, 1, 1, 11]
    fixed = pos
    for _ in range(4):
        varint()
        varint()
    kept = payload[fixed:pos]
    varint(), rows(), varint(), rows()
    families = pos
    varint(), rows(), varint(), rows()
    assert varint() == 8
    if varint():
        varint()
    families_end = pos
    for tag in (9, 10):
        assert varint() == tag
        for _ in range(varint()):
            if tag == 9:
                pos += varint()
            else:
                varint()

    def table(rings):
        return _varint(len(rings)) + b"".join(_varint(len(r)) + b"".join(map(_varint, r)) for r in rings)

    record = kept + b"\x04" + table(atom_rings) + b"\x05" + table(bond_rings) + payload[families:families_end]
    payload = payload[:fixed] + record + b"\x09\x00\x0a\x00" + payload[pos:]
    return head + b"\x03\x00\x01\x00\x01\x02" + len(payload).to_bytes(4, "little") + payload


# Rings as atom cycles with their bonds as atom pairs. C=c1sc(=C)s1 has the one ring 1 2 3 5; decalin
# the rings 0 1 2 3 8 9 and 3 4 5 6 7 8.
DITHIETANE = [1, 2, 3, 5], [(1, 2), (2, 3), (3, 5), (5, 1)]
DECALIN_A = [0, 1, 2, 3, 8, 9], [(0, 1), (1, 2), (2, 3), (3, 8), (8, 9), (9, 0)]
FORGED_RINGS = [
    ("C=c1sc(=C)s1", [DITHIETANE, ([0, 1], [(0, 1), (0, 1)])], "a chain bond beside the ring"),
    ("C=C1SC(=C)S1", [DITHIETANE, ([3, 4], [(3, 4), (3, 4)])], "a chain bond beside the ring"),
    ("C=c1sc(=C)s1", [DITHIETANE, ([0, 1, 0, 1], [(0, 1)] * 4)], "a chain bond walked to and fro"),
    ("C=C1SC(=C)S1", [DITHIETANE, ([3], [(3, 4)])], "a ring of one atom"),
    ("C=c1sc(=C)s1", [([1, 3, 2, 5], DITHIETANE[1])], "atoms out of bonding order"),
    ("C=c1sc(=C)s1", [(DITHIETANE[0], [(1, 2), (3, 4), (3, 5), (5, 1)])], "a bond between other atoms"),
    ("C=c1sc(=C)s1", [], "the ring left out"),
    ("C[C@H](N)O.C[C@@H](N)O", [([1, 5], [(0, 1), (0, 1)])], "a ring across two pieces"),
    ("C[C@H](N)O.C1CCC1 |o1:1|", [([4, 5, 6, 7], [(4, 5), (5, 6), (6, 7), (7, 4)]), ([1, 5], [(0, 1)] * 2)],
     "a ring across two pieces"),
    ("C1CCC2CCCCC2C1", [DECALIN_A, DECALIN_A], "the right count of the wrong rings"),
    ("CCc1ccccc1", [([2, 3, 4, 5, 6, 7], [(2, 3), (3, 4), (4, 5), (5, 6), (6, 7), (7, 2)]), ([1, 2], [(1, 2)] * 2)],
     "a chain bond beside the ring"),
]


# A forged archive whose rings are no cycles of the graph reads (its tables are in range), and the
# SMILES written from it is the honest molecule's, read from SMILES or from a Mol block, with and
# without hydrogens: the writer takes ring bonds from held rings, and its stereo steps read them,
# only where they are cycles (a ring across two pieces failed the write of a molecule with stereo).
@pytest.mark.parametrize("smiles, rings, what", FORGED_RINGS, ids=[f"{c[0]}: {c[2]}" for c in FORGED_RINGS])
@pytest.mark.parametrize("road", ["smiles", "mol block", "with hydrogens"])
def test_rings_that_are_no_cycles_write_the_honest_text(smiles, rings, what, road):
    m = q.Molecule.from_smiles(smiles)
    if road == "mol block":
        m = q.Molecule.from_mol(m.to_sdf())
    elif road == "with hydrogens":
        m = m.with_hydrogens()
    bond_of = {frozenset((b.begin(), b.end())): b.id() for b in m.bonds()}
    atom_rings = [atoms for atoms, _ in rings]
    bond_rings = [[bond_of[frozenset(pair)] for pair in pairs] for _, pairs in rings]
    forged = q.Molecule.from_binary(_with_rings(m.to_binary(), atom_rings, bond_rings))
    assert (forged.to_smiles(), forged.to_cx_smiles()) == (m.to_smiles(), m.to_cx_smiles())
    assert pickle.loads(pickle.dumps(forged)).to_smiles() == m.to_smiles()


def _zigzag(n: int) -> bytes:
    return _varint(((n << 1) ^ (n >> 31)) & 0xFFFFFFFF)


def _valence_rows(explicit, implicit) -> bytes:
    # The derived record's last entry: tag 3, present, a record of two lists of signed values.
    return (b"\x03\x01\x02\x00" + _varint(len(explicit)) + b"".join(map(_zigzag, explicit)) + b"\x01" +
            _varint(len(implicit)) + b"".join(map(_zigzag, implicit)))


def _with_implicit_count(m, count: int) -> bytes:
    """The archive of `m` with atom 0's held implicit hydrogen count replaced; the reader checks
    the rows' lengths only."""
    data = _without_checksum(m.to_binary())
    at = data.rindex(b"\x03\x00\x01\x00\x01\x02")
    head, payload = data[:at], data[at + 10:]
    explicit = [a.explicit_valence() for a in m.atoms()]
    implicit = [a.implicit_hydrogens() for a in m.atoms()]
    tail = _valence_rows(explicit, implicit)
    assert payload.endswith(tail)
    payload = payload[:-len(tail)] + _valence_rows(explicit, [count] + implicit[1:])
    return head + b"\x03\x00\x01\x00\x01\x02" + len(payload).to_bytes(4, "little") + payload


EXAMPLES = pathlib.Path(__file__).resolve().parents[3] / "examples" / "data"
VALENCE_ROADS = {
    "smiles": lambda: q.Molecule.from_smiles("CCO"),
    "mol block": lambda: q.Molecule.from_mol(q.Molecule.from_smiles("CCO").to_mol()),
    "mol2": lambda: q.Molecule.from_mol2((EXAMPLES / "mobley_1017962.mol2").read_text()),
    "with hydrogens": lambda: q.Molecule.from_smiles("CCO").with_hydrogens(),
}


# A held implicit hydrogen count above 127 is one no valence computation gives (its rows hold
# signed bytes). Adding hydrogens built an atom per unit of it before finding the parent's valence
# out of range (2^20 took the process from 22 MB to 166 MB at its peak, 2^31-1 raised MemoryError),
# the descriptors that add hydrogens with it too, and the SMILES writer wrote it as "[CH1048576]",
# which no reader takes back.
@pytest.mark.parametrize("count", [128, 1 << 20, 2**31 - 1])
@pytest.mark.parametrize("road", VALENCE_ROADS)
def test_held_hydrogen_count_no_valence_gives_is_refused_before_the_work(road, count):
    m = VALENCE_ROADS[road]()
    forged = q.Molecule.from_binary(_with_implicit_count(m, count))
    refusal = rf"Implicit hydrogen count for atom # 0 [A-Z][a-z]?, {count}, is out of range"
    with pytest.raises(q.OperationError, match=refusal):
        forged.with_hydrogens()
    with pytest.raises(q.OperationError, match=refusal):
        forged.with_hydrogens_with_params(q.AddHsParams(add_coords=True))
    with pytest.raises(q.DescriptorReadError) as info:
        forged.crippen_descriptors()
    assert re.search(refusal, str(info.value.__cause__))
    with pytest.raises(q.SmilesWriteError, match="prepared valence is invalid for atom 0"):
        forged.to_smiles()
    # The fragment writer recomputes rows it cannot use, as it does for a negative count.
    fragment = m.to_fragment_smiles([0, 1])
    assert forged.to_fragment_smiles([0, 1]) == fragment
    assert q.Molecule.from_smiles(fragment).num_atoms() == 2


def test_held_hydrogen_count_of_127_is_still_taken():
    forged = q.Molecule.from_binary(_with_implicit_count(q.Molecule.from_smiles("CCO"), 127))
    assert forged.to_smiles() == "[CH127]CO"
    # Built, and the parent then found out of range by the valence computation.
    with pytest.raises(q.OperationError, match="Explicit valence for atom # 0 C, 128, is out of range"):
        forged.with_hydrogens()
