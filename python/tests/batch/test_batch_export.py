"""Batch exports from Python: MoleculeBatch.to_sdf, to_sdf_files and to_images with their parameter
forms, BatchExportReport and its report files, and the BatchExportParams and BatchImageParams
classes."""
import gzip
import itertools
import os
import pathlib
import struct
import zlib

import pytest

import quillmere as q
from shared_data import missing_shared_data

B = q.MoleculeBatch
DATA = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data"
CORPUS = DATA / "chembl-47k.smi.gz"


def kept(texts=("CCO", "C1CC", "c1ccccc1")):
    """Two molecules around one failed input record (index 1)."""
    return B.from_smiles_list_with_params(list(texts), q.SmilesParseParams(), q.BatchParams(errors="keep"))


def valid(texts=("CCO", "CCN", "c1ccccc1")):
    return B.from_smiles_list(list(texts))


def counts(report):
    return (report.success(), report.total() - report.success() - report.failed(), report.failed())


def chembl_smiles(count, step=1):
    if not CORPUS.exists():
        missing_shared_data("ChEMBL corpus not present")
    with gzip.open(CORPUS, "rt", encoding="utf-8") as f:
        lines = (line.split()[0] for line in f if line.strip())
        return list(itertools.islice(lines, 0, count * step, step))


# ---- Reports ----------------------------------------------------------------------------------


def test_report_texts_repr_and_counts(tmp_path):
    report = kept(("CCO", "CCN", "C1CC", "CCC")).to_sdf(str(tmp_path / "a.sdf"), errors="keep")
    assert repr(report) == str(report) == "BatchExportReport(written=3, skipped=1, failed=0)"
    assert (report.total(), report.success(), report.failed(), report.errors()) == (4, 3, 0, [])
    for name, text in [
        ("r.json", '{\n  "written": 3,\n  "skipped": 1,\n  "failed": 0\n}\n'),
        ("r.csv", "written,skipped,failed\n3,1,0\n"),
        ("R.CSV", "written,skipped,failed\n3,1,0\n"),
        ("r.txt", '{\n  "written": 3,\n  "skipped": 1,\n  "failed": 0\n}\n'),
        (".csv", '{\n  "written": 3,\n  "skipped": 1,\n  "failed": 0\n}\n'),
        ("r.", '{\n  "written": 3,\n  "skipped": 1,\n  "failed": 0\n}\n'),
    ]:
        path = tmp_path / name
        assert report.write_report(str(path)) is None
        assert path.read_bytes() == text.encode(), name


def test_report_paths(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    batch = valid()
    # write_report takes "~" literally; an export's report_path expands it.
    (tmp_path / "~").mkdir()
    report = batch.to_sdf("out.sdf", report_path="~/r.csv")
    assert (home / "r.csv").read_text() == "written,skipped,failed\n3,0,0\n"
    report.write_report("~/r.csv")
    assert (tmp_path / "~" / "r.csv").exists()

    with pytest.raises(q.BatchValidationError) as raised:
        report.write_report(str(tmp_path / "absent" / "r.json"))
    assert raised.value.error_count == 1
    error = raised.value.errors()[0]
    assert (error.index(), error.operation()) == (0, "write error report")
    assert str(raised.value).startswith("batch validation failed with 1 errors; first error at write error report: ")
    # A report that cannot be written fails the export; the SD file stays as written.
    (tmp_path / "out.sdf").unlink()
    with pytest.raises(q.BatchValidationError):
        batch.to_sdf("out.sdf", report_path=str(tmp_path / "absent" / "r.json"))
    assert (tmp_path / "out.sdf").read_text().count("$$$$\n") == 3


# ---- One SD file --------------------------------------------------------------------------------


def test_to_sdf_modes(tmp_path):
    batch = kept()
    report = batch.to_sdf(str(tmp_path / "keep.sdf"), errors="keep")
    assert counts(report) == (2, 1, 0) and report.errors() == []
    text = (tmp_path / "keep.sdf").read_text()
    assert text.count("$$$$\n") == 2
    back = q.SdfDataset.open(str(tmp_path / "keep.sdf"))[:]
    assert back.to_smiles_list() == ["CCO", "c1ccccc1"]

    # RAISE: no file (nor directory) is created, and an existing file keeps its content.
    target = tmp_path / "new" / "raise.sdf"
    with pytest.raises(q.BatchValidationError) as raised:
        batch.to_sdf(str(target))
    assert [(e.index(), e.operation()) for e in raised.value.errors()] == [(1, "batch.from_smiles_list")]
    assert not (tmp_path / "new").exists()
    with pytest.raises(q.BatchValidationError):
        batch.to_sdf(str(tmp_path / "keep.sdf"), errors=1)
    assert (tmp_path / "keep.sdf").read_text() == text

    # Parent directories two levels deep are made; "~" is expanded.
    deep = tmp_path / "a" / "b" / "c.sdf"
    assert counts(valid().to_sdf(str(deep))) == (3, 0, 0)
    assert deep.read_text().count("$$$$\n") == 3

    empty = B.from_smiles_list([])
    assert counts(empty.to_sdf(str(deep), report_path=str(tmp_path / "e.json"))) == (0, 0, 0)
    assert deep.read_text() == ""
    assert (tmp_path / "e.json").read_text() == '{\n  "written": 0,\n  "skipped": 0,\n  "failed": 0\n}\n'


def test_a_record_that_does_not_convert_is_a_failure_of_the_export(tmp_path):
    # The unsanitized five-ring has no Kekule form, so it cannot be written; the failed input
    # record is passed over. Both exports count the first as failed and list it.
    batch = B.from_smiles_list_with_params(["CCO", "c1cccc1", "C1CC", "CCN"], q.SmilesParseParams(sanitize=False),
                                           q.BatchParams(errors="keep"))
    for export, operation in [(lambda: batch.to_sdf(str(tmp_path / "one.sdf"), errors="keep"), "batch.write_sdf"),
                              (lambda: batch.to_sdf_files(str(tmp_path / "many"), errors="keep"),
                               "batch.write_sdf_files")]:
        report = export()
        assert counts(report) == (2, 1, 1) and report.total() == 4
        assert [(e.index(), e.operation()) for e in report.errors()] == [(1, operation)]
        assert report.errors()[0].message().startswith("could not kekulize molecule")
    assert (tmp_path / "one.sdf").read_text().count("$$$$\n") == 2
    with pytest.raises(q.BatchValidationError) as raised:
        batch.to_sdf(str(tmp_path / "raise.sdf"))
    assert [(e.index(), e.operation()) for e in raised.value.errors()] == [
        (1, "batch.write_sdf"), (2, "batch.from_smiles_list")]
    assert not (tmp_path / "raise.sdf").exists()


def test_to_sdf_formats_and_argument_checks(tmp_path):
    batch = valid(("CCO",))
    path = str(tmp_path / "x.sdf")
    for fmt, version in [(None, "V2000"), ("v2k", "V2000"), ("V3K", "V3000"), ("v3000", "V3000")]:
        batch.to_sdf(path, format=fmt)
        assert version in open(path).read(), fmt
    params = q.BatchExportParams(format="v3k", errors="keep", n_jobs=2)
    assert counts(batch.to_sdf_with_params(path, params, None)) == (1, 0, 0)
    assert "V3000" in open(path).read()

    os.remove(path)
    cases = [
        (dict(format="mol"), ValueError, "unsupported SDF format 'mol', expected one of: v2000, v3000"),
        (dict(errors=0), ValueError, "unsupported errors mode code 0, expected BatchErrorMode.RAISE or KEEP"),
        (dict(errors="skip"), ValueError, "unsupported errors mode 'skip', expected one of: raise, keep"),
        (dict(errors="skip", format="mol"), ValueError, "unsupported errors mode 'skip', expected one of: raise, keep"),
        (dict(n_jobs=0), ValueError, "n_jobs must be >= 1"),
        (dict(n_jobs=-1), OverflowError, None),
        (dict(format=3), TypeError, None),
        (dict(progress_bar=1), TypeError, None),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error) as raised:
            batch.to_sdf(path, **kwargs)
        if message is not None:
            assert str(raised.value) == message, kwargs
        assert not os.path.exists(path), kwargs
    for mode in ("KEEP", 2, q.BatchErrorMode.KEEP):
        assert counts(kept().to_sdf(path, errors=mode)) == (2, 1, 0)
    with pytest.raises(q.BatchValidationError):
        kept().to_sdf(path, errors=True)  # True is the int 1: RAISE
    with pytest.raises(TypeError):
        batch.to_sdf_with_params(path, None, None)


def test_to_sdf_round_trip_of_chembl_molecules(tmp_path):
    batch = B.from_smiles_list_with_params(chembl_smiles(1000), q.SmilesParseParams(), q.BatchParams(errors="keep"))
    expected = batch.to_smiles_list()
    for progress_bar in (None, True):
        path = tmp_path / f"chembl-{progress_bar}.sdf"
        report = batch.to_sdf(str(path), errors="keep", progress_bar=progress_bar)
        assert report.total() == 1000 and report.failed() == 0
        written = [s for s in expected if s is not None]
        back = q.SdfDataset.open(str(path))[:]
        assert len(back) == report.success()
        assert back.to_smiles_list() == written
        for read_bar in (False, True):
            assert B.read_sdf(str(path), progress_bar=read_bar).to_smiles_list() == written


# ---- One SD file per record ---------------------------------------------------------------------


def test_to_sdf_files_names(tmp_path):
    batch = valid()
    report = batch.to_sdf_files(str(tmp_path / "out"))
    assert counts(report) == (3, 0, 0)
    assert sorted(os.listdir(tmp_path / "out")) == ["mol_0.sdf", "mol_1.sdf", "mol_2.sdf"]

    named = batch.to_sdf_files_with_params(str(tmp_path / "named"), q.BatchExportParams(),
                                           ["a", None, ".sdf"], str(tmp_path / "r.csv"))
    assert counts(named) == (3, 0, 0)
    assert sorted(os.listdir(tmp_path / "named")) == [".sdf.sdf", "a.sdf", "mol_1.sdf"]
    assert (tmp_path / "r.csv").read_text() == "written,skipped,failed\n3,0,0\n"

    refusals = [
        (["mol_1.sdf", None, None], 0, "duplicate output filename"),
        (["sub/x.sdf", None, None], 0, "filename must not include path separators or '..'"),
        ([None, "..", None], 1, "filename must not include path separators or '..'"),
        ([None, None, str(tmp_path / "abs.sdf")], 2, "filename must be relative to the output directory"),
        ([None, "x.mol", None], 1, "filename extension '.mol' does not match expected '.sdf'"),
        ([None, " ", None], 1, "filename must not be empty"),
    ]
    for names, index, message in refusals:
        with pytest.raises(q.BatchValidationError) as raised:
            batch.to_sdf_files(str(tmp_path / "refused"), filenames=names)
        error = raised.value.errors()[0]
        assert (error.index(), error.operation(), error.message()) == (index, "batch.output_paths", message), names
        assert not (tmp_path / "refused").exists(), names
    with pytest.raises(q.BatchValidationError) as raised:
        batch.to_sdf_files(str(tmp_path / "short"), filenames=["a"])
    assert raised.value.errors()[0].message() == "filenames length must match batch length: expected 3, got 1"
    assert raised.value.errors()[0].operation() == "filenames"
    with pytest.raises(TypeError):
        batch.to_sdf_files(str(tmp_path / "str"), filenames="abc")
    assert not (tmp_path / "short").exists() and not (tmp_path / "str").exists()


def test_to_sdf_files_modes(tmp_path):
    batch = kept()
    report = batch.to_sdf_files(str(tmp_path / "keep"), errors="keep")
    assert counts(report) == (2, 1, 0) and report.errors() == []
    assert sorted(os.listdir(tmp_path / "keep")) == ["mol_0.sdf", "mol_2.sdf"]
    with pytest.raises(q.BatchValidationError) as raised:
        batch.to_sdf_files(str(tmp_path / "raise"))
    assert [(e.index(), e.operation()) for e in raised.value.errors()] == [(1, "batch.from_smiles_list")]
    assert sorted(os.listdir(tmp_path / "raise")) == ["mol_0.sdf", "mol_2.sdf"]

    # A file that cannot be written fails its record only.
    (tmp_path / "blocked" / "mol_2.sdf").mkdir(parents=True)
    blocked = batch.to_sdf_files(str(tmp_path / "blocked"), errors="keep")
    assert counts(blocked) == (1, 1, 1)
    assert [(e.index(), e.operation()) for e in blocked.errors()] == [(2, "batch.write_sdf_files")]


# ---- Images -----------------------------------------------------------------------------------


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    return width, height


def png_has_ink(data):
    """Whether the decoded image holds pixels other than its most common colour."""
    at, chunks = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(chunks)
    return len(set(raw)) > 2


def test_to_images_png_and_svg(tmp_path, monkeypatch):
    batch = kept()
    monkeypatch.setenv("HOME", str(tmp_path))
    report = batch.to_images_with_params(
        "~/png", q.BatchImageParams(width=240, height=180, execution=q.BatchParams(errors="keep")))
    assert counts(report) == (2, 1, 0)
    assert sorted(os.listdir(tmp_path / "png")) == ["mol_0.png", "mol_2.png"]
    for name in ("mol_0.png", "mol_2.png"):
        data = (tmp_path / "png" / name).read_bytes()
        assert png_size(data) == (240, 180)
        assert png_has_ink(data)

    svg = batch.to_images_with_params(str(tmp_path / "svg"), q.BatchImageParams(
        format="svg", width=200, height=150, execution=q.BatchParams(errors="keep"), filenames=["a", None, "B.SVG"]))
    assert counts(svg) == (2, 1, 0)
    assert (tmp_path / "svg" / "a.svg").read_text() == batch[0].to_svg(200, 150)
    assert (tmp_path / "svg" / "B.SVG").read_text() == batch[2].to_svg(200, 150)

    plain = valid().to_images(str(tmp_path / "plain"))
    assert counts(plain) == (3, 0, 0)
    assert all(png_size((tmp_path / "plain" / f"mol_{i}.png").read_bytes()) == (300, 300) for i in range(3))
    with pytest.raises(q.BatchValidationError) as raised:
        batch.to_images(str(tmp_path / "raise"))
    assert [(e.index(), e.operation()) for e in raised.value.errors()] == [(1, "batch.from_smiles_list")]
    assert sorted(os.listdir(tmp_path / "raise")) == ["mol_0.png", "mol_2.png"]


def test_to_images_failures(tmp_path, monkeypatch):
    batch = kept()
    keep = q.BatchParams(errors="keep")
    capitals = batch.to_images_with_params(str(tmp_path / "caps"), q.BatchImageParams(format="PNG", execution=keep))
    assert counts(capitals) == (0, 1, 2)
    assert [(e.index(), e.operation(), e.message()) for e in capitals.errors()] == [
        (i, "batch.write_images", "unsupported image format 'PNG', expected 'png' or 'svg'") for i in (0, 2)]
    assert os.listdir(tmp_path / "caps") == []
    with pytest.raises(q.BatchValidationError) as raised:
        valid().to_images_with_params(str(tmp_path / "caps"), q.BatchImageParams(format="gif"))
    assert raised.value.error_count == 3
    image_error = raised.value.__cause__.__cause__
    assert isinstance(image_error, q.BatchImageError) and isinstance(image_error, ValueError)
    assert (str(image_error), image_error.domain, image_error.kind, image_error.format) == (
        "unsupported image format 'gif', expected 'png' or 'svg'", "batch", "InvalidFormat", "gif")

    with pytest.raises(q.BatchValidationError) as raised:
        batch.to_images_with_params(str(tmp_path / "short"), q.BatchImageParams(filenames=["a", "b"]))
    assert str(raised.value) == ("batch validation failed with 1 errors; first error at filenames: "
                                 "filenames length must match batch length")
    assert not (tmp_path / "short").exists()
    for names, message, inner in [
        (["x.png", None, "x.png"], "duplicate output filename", "duplicate output filename"),
        (["sub/x.png", None, None], "invalid filename", "filename must not include path separators or '..'"),
    ]:
        with pytest.raises(q.BatchValidationError) as raised:
            batch.to_images_with_params(str(tmp_path / "names"), q.BatchImageParams(filenames=names))
        error = raised.value.errors()[0]
        assert (error.index(), error.operation(), error.message()) == (0, "batch.output_paths", message)
        assert raised.value.__cause__.__cause__.errors()[0].message() == inner
        assert not (tmp_path / "names").exists()
    with pytest.raises(q.BatchValidationError) as raised:
        batch.to_images_with_params(str(tmp_path / "zero"), q.BatchImageParams(execution=q.BatchParams(n_jobs=0)))
    assert raised.value.errors()[0].operation() == "n_jobs"
    assert not (tmp_path / "zero").exists()

    # A file that cannot be written fails its record with the drawing file's path and the system's text.
    blocked = tmp_path / "blocked"
    (blocked / "mol_0.png").mkdir(parents=True)
    report = valid().to_images_with_params(str(blocked), q.BatchImageParams(execution=keep))
    assert counts(report) == (2, 0, 1)
    [failure] = report.errors()
    assert (failure.index(), failure.operation()) == (0, "batch.write_images")
    assert failure.message().startswith(f"drawing file {blocked / 'mol_0.png'}: ")

    monkeypatch.delenv("HOME", raising=False)
    with pytest.raises(ValueError) as raised:
        batch.to_images("~/out")
    assert str(raised.value) == "cannot expand '~': HOME is not set"
    assert type(raised.value) is ValueError
    # The images are written before the report path is expanded.
    with pytest.raises(ValueError) as raised:
        batch.to_images_with_params(str(tmp_path / "late"), q.BatchImageParams(execution=keep, report_path="~/r.json"))
    assert str(raised.value) == "cannot expand '~': HOME is not set"
    assert sorted(os.listdir(tmp_path / "late")) == ["mol_0.png", "mol_2.png"]


def test_to_images_report(tmp_path):
    batch = kept()
    keep = q.BatchParams(errors="keep")
    report = batch.to_images_with_params(str(tmp_path / "img"),
                                         q.BatchImageParams(execution=keep, report_path=str(tmp_path / "r.csv")))
    assert (tmp_path / "r.csv").read_text() == "written,skipped,failed\n2,1,0\n"
    assert repr(report) == "BatchExportReport(written=2, skipped=1, failed=0)"

    with pytest.raises(ValueError) as raised:
        batch.to_images_with_params(str(tmp_path / "img2"), q.BatchImageParams(
            execution=keep, report_path=str(tmp_path / "absent" / "r.json")))
    assert str(raised.value).startswith("write error report failed: ")
    assert (raised.value.domain, raised.value.kind) == ("batch", "ReportWrite")
    assert isinstance(raised.value.__cause__, q.BatchValidationError)
    assert sorted(os.listdir(tmp_path / "img2")) == ["mol_0.png", "mol_2.png"]

    # A report path that is not valid Unicode is refused before anything is written.
    bad = os.fsdecode(bytes(tmp_path) + b"/r\xff.json")
    params = q.BatchImageParams(execution=keep, report_path=bad)
    assert params.report_path == bad
    with pytest.raises(ValueError) as raised:
        batch.to_images_with_params(str(tmp_path / "img3"), params)
    assert str(raised.value) == "report_path is not valid Unicode"
    assert not (tmp_path / "img3").exists()
    # The report path is plain text: a pathlib.Path is refused as any text argument refuses one.
    with pytest.raises(TypeError, match=f"^'{type(tmp_path).__name__}' object is not an instance of 'str'"):
        q.BatchImageParams(report_path=tmp_path / "r.json")


# ---- Parameter classes ------------------------------------------------------------------------------


def test_batch_export_params():
    default = q.BatchExportParams()
    assert (default.format, default.errors, default.n_jobs, default.progress_bar) == (
        "v2000", q.BatchErrorMode.RAISE, None, None)
    given = q.BatchExportParams(format="V3K", errors="KEEP", n_jobs=4, progress_bar=False)
    assert (given.format, given.errors, given.n_jobs, given.progress_bar) == ("v3000", q.BatchErrorMode.KEEP, 4, False)
    assert given.errors is q.BatchErrorMode.KEEP
    assert q.BatchExportParams(errors=True).errors is q.BatchErrorMode.RAISE
    cases = [
        (dict(format="mol"), ValueError, "unsupported SDF format 'mol', expected one of: v2000, v3000"),
        (dict(format="mol", errors="bad"), ValueError, "unsupported SDF format 'mol', expected one of: v2000, v3000"),
        (dict(errors=False), ValueError, "unsupported errors mode code 0, expected BatchErrorMode.RAISE or KEEP"),
        (dict(errors="Skip"), ValueError, "unsupported errors mode 'Skip', expected one of: raise, keep"),
        (dict(n_jobs=0), ValueError, "n_jobs must be >= 1"),
        (dict(n_jobs=-1), OverflowError, None),
        (dict(format=1), TypeError, None),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error) as raised:
            q.BatchExportParams(**kwargs)
        if message is not None:
            assert str(raised.value) == message, kwargs
    with pytest.raises(TypeError):
        q.BatchExportParams("v2000")


def test_batch_image_params():
    default = q.BatchImageParams()
    assert (default.format, default.width, default.height, default.filenames, default.report_path) == (
        "png", 300, 300, None, None)
    execution = default.execution
    assert isinstance(execution, q.BatchParams)
    assert (execution.errors, execution.n_jobs, execution.progress_bar) == (q.BatchErrorMode.RAISE, None, None)
    given = q.BatchImageParams(format="PNG", width=0, height=2**32 - 1, execution=q.BatchParams(errors="keep", n_jobs=0),
                               filenames=("a", None), report_path="r.json")
    assert (given.format, given.width, given.height, given.filenames, given.report_path) == (
        "PNG", 0, 2**32 - 1, ["a", None], "r.json")
    assert (given.execution.errors, given.execution.n_jobs) == (q.BatchErrorMode.KEEP, 0)
    names = given.filenames
    names.append("c")
    assert given.filenames == ["a", None]
    cases = [
        (dict(format=None), TypeError),
        (dict(width=2**32), OverflowError),
        (dict(height=-1), OverflowError),
        (dict(execution=q.BatchQueryParams()), TypeError),
        (dict(filenames="ab"), TypeError),
        (dict(filenames=[1]), TypeError),
        (dict(report_path=3), TypeError),
    ]
    for kwargs, error in cases:
        with pytest.raises(error):
            q.BatchImageParams(**kwargs)
