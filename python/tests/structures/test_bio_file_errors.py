"""A structure file that cannot be read or written raises the error class of its family and the
OSError subclass of its error number at once, in words, and keeps both classes when pickled."""
import errno
import os
import pickle
import subprocess
import sys

import pytest

import quillmere as q
from pdb_lines import atom

PDB = atom(1, " CA ", "ALA", "A", 1, (1.0, 2.0, 3.0))


def structure():
    return q.BioStructure.from_pdb(PDB)


def _directory(path):
    path.mkdir()
    return path


# Each road: the call, the family class, the OSError subclass, the kind and the error number.
ROADS = [
    ("read pdb", lambda d: q.BioStructure.read(d / "absent.pdb"), q.BioReadError, FileNotFoundError, "Io",
     errno.ENOENT),
    ("read mmcif", lambda d: q.BioStructure.read(d / "absent.cif"), q.BioReadError, FileNotFoundError, "Io",
     errno.ENOENT),
    ("read mmjson", lambda d: q.BioStructure.read(d / "absent.json"), q.BioReadError, FileNotFoundError, "Io",
     errno.ENOENT),
    ("read chem comp", lambda d: q.BioStructure.read_with_format(d / "absent.cif", q.BioCoordinateFormat.ChemComp),
     q.BioReadError, FileNotFoundError, "Io", errno.ENOENT),
    ("read a directory", lambda d: q.BioStructure.read(_directory(d / "dir.pdb")), q.BioReadError, IsADirectoryError,
     "Io", errno.EISDIR),
    ("write pdb", lambda d: structure().write_pdb(d / "no" / "x.pdb"), q.BioPdbWriteError, FileNotFoundError, "Io",
     errno.ENOENT),
    ("write mmcif", lambda d: structure().write_mmcif(d / "no" / "x.cif"), q.BioMmcifWriteError, FileNotFoundError,
     "FileWrite", errno.ENOENT),
]


@pytest.mark.parametrize("call, family, os_class, kind, code", [r[1:] for r in ROADS], ids=[r[0] for r in ROADS])
def test_file_failures_are_both_classes(tmp_path, call, family, os_class, kind, code):
    with pytest.raises(family) as info:
        call(tmp_path)
    e = info.value
    assert isinstance(e, os_class) and isinstance(e, ValueError)
    assert (e.domain, e.kind, e.errno) == ("bio", kind, code)
    assert e.filename is not None and str(e) == e.strerror and os.strerror(code) in str(e)
    assert e.__cause__ is not None
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is type(e) and isinstance(back, family) and isinstance(back, os_class)
    assert (str(back), back.errno, back.strerror, back.filename, back.domain, back.kind) == (
        str(e), e.errno, e.strerror, e.filename, e.domain, e.kind)


def test_a_protein_read_keeps_the_file_failure_as_its_cause(tmp_path):
    with pytest.raises(q.ProteinReadError) as info:
        q.Protein.read(tmp_path / "absent.pdb")
    assert info.value.kind == "Structure"
    cause = info.value.__cause__
    assert isinstance(cause, q.BioReadError) and isinstance(cause, FileNotFoundError) and cause.kind == "Io"


def fifo(path):
    os.mkfifo(path)


def one_long_line(path):
    with open(path, "wb") as f:  # sparse: 64 MiB of NUL bytes and no line feed
        f.truncate((1 << 26) + 1)


# A refusal of the reader's own carries no error number; its text said "(os error 0)" after its words.
@pytest.mark.parametrize("make, words", [
    (fifo, "FIFO has no writer: it would read as empty, so it is not read"),
    (one_long_line, "file holds a line longer than 67108864 bytes, the most one line may hold"),
], ids=["fifo", "long line"])
def test_a_refusal_without_an_error_number_says_so_in_words(tmp_path, make, words):
    path = tmp_path / "x.pdb"
    make(path)
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.read(path)
    e = info.value
    assert isinstance(e, OSError) and e.errno is None and e.filename == str(path)
    assert str(e) == f"{path}: {words}"


def test_a_pickled_failure_loads_as_both_classes_in_a_fresh_interpreter(tmp_path):
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.read(tmp_path / "absent.pdb")
    program = ("import pickle, sys, quillmere as q\n"
               "e = pickle.loads(sys.stdin.buffer.read())\n"
               "print(isinstance(e, q.BioReadError), isinstance(e, FileNotFoundError), e.errno, e.kind)\n")
    shown = subprocess.run([sys.executable, "-c", program], input=pickle.dumps(info.value), capture_output=True,
                           check=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert shown.stdout.decode().split() == ["True", "True", str(errno.ENOENT), "Io"]
