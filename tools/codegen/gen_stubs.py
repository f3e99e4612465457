#!/usr/bin/env python3
"""Writes the type stubs and the API reference of the module `quillmere` from its catalogues.

Reads data/py_classes.toml (the built classes with their constructors, methods, properties, slots,
enumeration members and class attributes, the module functions, and each callable's `returns`),
data/py_exceptions.toml (the exception classes and their bases) and data/api_tasks.toml (the tasks
the reference is grouped by, with its examples), and writes

    python/package/__init__.pyi   the stubs installed beside the module
    docs/api.md                   the API reference

    gen_stubs.py            rewrite both
    gen_stubs.py --check    write nothing; exit 1 and name the stale files

Argument types become what a caller may pass (a list argument takes any sequence), property and
return types what the module gives back (a new list). Return types are data: a callable without
`returns` is refused, so a new method cannot land untyped.
"""
from __future__ import annotations

import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))

import gen_py_classes as classes  # noqa: E402
import gen_py_errors  # noqa: E402

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    import tomli as tomllib  # type: ignore[no-redef]

CLASSES = ROOT / "data" / "py_classes.toml"
EXCEPTIONS = ROOT / "data" / "py_exceptions.toml"
ERRORS = ROOT / "data" / "errors.toml"
ELEMENTS = ROOT / "data" / "elements.toml"
STUBS = ROOT / "python" / "package" / "__init__.pyi"
REFERENCE = ROOT / "docs" / "api.md"
API_TASKS = ROOT / "data" / "api_tasks.toml"

SCALAR_TYPES = {"bool": "bool", "i8": "int", "i32": "int", "i64": "int", "u8": "int", "u16": "int", "u32": "int",
                "u64": "int", "f64": "float", "str": "str", "path": "str | os.PathLike[str]", "path_text": "str",
                "object": "object", "bytes": "bytes", "index": "SupportsIndex"}
# Slots and the dunder methods they give; `{cls}` is the class itself.
SLOT_METHODS = {
    "len": ["def __len__(self) -> int: ..."],
    "repr": [],  # every object has a text form already
    "str": [],
    "hash": ["def __hash__(self) -> int: ..."],
    "richcompare": ["def __eq__(self, other: object, /) -> bool: ...", "def __ne__(self, other: object, /) -> bool: ...",
                    "def __lt__(self, other: {cls}, /) -> bool: ...", "def __le__(self, other: {cls}, /) -> bool: ...",
                    "def __gt__(self, other: {cls}, /) -> bool: ...", "def __ge__(self, other: {cls}, /) -> bool: ..."],
    "or": ["def __or__(self, other: {cls}, /) -> {cls}: ...", "def __ror__(self, other: {cls}, /) -> {cls}: ..."],
    "and": ["def __and__(self, other: {cls}, /) -> {cls}: ...", "def __rand__(self, other: {cls}, /) -> {cls}: ..."],
    "iter": ["def __iter__(self) -> {iter}: ..."],  # the class itself unless slot_types names another
    "next": ["def __next__(self) -> {item}: ..."],
    "int": ["def __int__(self) -> int: ..."],
    "getitem": ["def __getitem__(self, key: {key}, /) -> {item}: ..."],
}
# Names the module adds by hand-written code rather than from the class catalogue.
MODULE_EXTRAS = [
    "__version__: str",
    "_binding_profile: str",
    "def version() -> str: ...",
    "",
    "class TetrahedralStereo(NamedTuple):",
    "    center: int",
    "    ligands: list[int | None]",
]


class StubError(Exception):
    pass


def arg_annotation(t: classes.ArgType) -> str:
    text = t.text.rstrip("?")
    if text.startswith(("class:", "class_mut:")):
        base = text.split(":", 1)[1]
    elif text.startswith("class_list:"):
        base = f"Sequence[{text.split(':', 1)[1]}]"
    elif text.startswith("list["):
        base = f"Sequence[{SCALAR_TYPES[text[5:-1]]}]"
    elif text == "str_list":
        base = "Sequence[str | None] | None"
    elif text == "str_map":
        base = "dict[str, str] | None"
    else:
        base = SCALAR_TYPES[text]
    if (t.optional or t.self_none) and not base.endswith("| None") and base != "object":
        base += " | None"
    return base


def value_annotation(t: classes.ArgType) -> str:
    """What a generated getter of a field of this type gives back."""
    text = t.text.rstrip("?")
    if text.startswith(("class:", "class_mut:")):
        base = text.split(":", 1)[1]
    elif text.startswith("list["):
        base = f"list[{SCALAR_TYPES[text[5:-1]]}]"
    else:
        base = SCALAR_TYPES[text]
    if t.optional:
        base += " | None"
    return base


def default_text(a: classes.Arg) -> str:
    return "" if a.default is None else " = ..."


def parameters(fn: classes.Callable, receiver: str | None) -> str:
    out = [receiver] if receiver else []
    star = False
    for i, a in enumerate(fn.args):
        if a.keyword and not star:
            out.append("*")
            star = True
        out.append(f"{a.name}: {arg_annotation(a.type)}{default_text(a)}")
        if fn.positional_only and i + 1 == fn.positional_only:
            out.append("/")
    return ", ".join(out)


class Generator:
    def __init__(self, classes_text: str, exceptions_text: str, source: str = "data/py_classes.toml",
                 exception_attributes: dict[str, list[str]] | None = None,
                 element_symbols: list[str] | None = None, api_text: str = "") -> None:
        self.exception_attributes = exception_attributes or {}
        self.element_symbols = element_symbols or []
        self.source = source
        self.raw = tomllib.loads(classes_text)
        self.model = classes.Model(self.raw, classes_text.splitlines(), source)
        self.raw_classes = {c["name"]: c for c in self.raw.get("class", [])}
        self.raw_functions = {f["name"]: f for f in self.raw.get("function", [])}
        self.exceptions = tomllib.loads(exceptions_text).get("exception", [])
        self.api = tomllib.loads(api_text) if api_text else {"task": []}
        self.examples = {e["of"]: e for e in self.api.get("example", [])}

    def returns(self, owner: str | None, name: str) -> str:
        raw = self.raw_functions[name] if owner is None else next(
            m for m in self.raw_classes[owner].get("method", []) if m["name"] == name)
        r = raw.get("returns")
        if not isinstance(r, str) or not r:
            where = f"{owner}.{name}" if owner else name
            raise StubError(f"{self.source}: {where} has no 'returns' (its Python return type)")
        return r

    def property_type(self, c: classes.Class, p: classes.Property) -> str:
        raw = next(x for x in self.raw_classes[c.name].get("property", []) if x["name"] == p.name)
        if "returns" in raw:
            return raw["returns"]
        if p.type.text == "object?":
            raise StubError(f"{self.source}: {c.name}.{p.name} is hand-written and needs 'returns'")
        return value_annotation(p.type)

    # -- stubs
    def class_stub(self, c: classes.Class) -> list[str]:
        raw = self.raw_classes[c.name]
        # No class of the module can be subclassed.
        out = ["@final", f"class {c.name}:"]
        body: list[str] = []
        if c.doc:
            body.append(f'"""{c.doc}"""')
        for member in c.enum_members:
            body.append(f"{member}: ClassVar[{c.name}]")
        for attr in c.attributes:
            # Named flag values are members of their class; other class attributes say their type.
            kind = raw.get("attribute_types", {}).get(attr, c.name)
            body.append(f"{attr}: ClassVar[{kind}]")
        if c.name == "Element":  # one class attribute per element, made from the element table
            body += [f"{symbol}: ClassVar[Element]" for symbol in self.element_symbols]
        if c.new:
            body.append(f"def __new__({parameters(c.new, 'cls')}) -> Self: ...")
        for p in c.properties:
            t = self.property_type(c, p)
            if p.writable:
                body += ["@property", f"def {p.name}(self) -> {t}: ...", f"@{p.name}.setter",
                         f"def {p.name}(self, value: {self.setter_type(p, t)}) -> None: ..."]
            else:
                body += ["@property", f"def {p.name}(self) -> {t}: ..."]
        for m in c.methods:
            ret = self.returns(c.name, m.name)
            if m.kind == "static":
                body += ["@staticmethod", f"def {m.name}({parameters(m, None)}) -> {ret}: ..."]
            elif m.kind == "class":
                body += ["@classmethod", f"def {m.name}({parameters(m, 'cls')}) -> {ret}: ..."]
            else:
                body.append(f"def {m.name}({parameters(m, 'self')}) -> {ret}: ...")
        slot_types = raw.get("slot_types", {})
        for s in c.slots:
            for line in SLOT_METHODS[s]:
                body.append(line.format(cls=c.name, item=slot_types.get("item", "object"),
                                        key=slot_types.get("key", "object"), iter=slot_types.get("iter", c.name)))
        if c.enum_members:
            body += ["def __eq__(self, other: object, /) -> bool: ...", "def __ne__(self, other: object, /) -> bool: ...",
                     "def __int__(self) -> int: ..."]
        if any(line.startswith("def __eq__") for line in body) and "hash" not in c.slots:
            body.append("__hash__: ClassVar[None]  # type: ignore[assignment]")
        return out + ["    " + line for line in body or ["..."]] + [""]

    @staticmethod
    def setter_type(p: classes.Property, getter: str) -> str:
        if p.type.text == "object?":
            return "object"
        return arg_annotation(p.type)

    @staticmethod
    def enum_stub(e: dict) -> list[str]:
        """A standard-library enumeration; members of a text enumeration hold their own names."""
        bases = {"IntEnum": "IntEnum", "Enum": "Enum"}[e["base"]]
        if e.get("value") == "str":
            bases = "str, Enum"
        lines = [f"class {e['name']}({bases}):"]
        if "values" in e:  # a text enumeration whose members are named by their values in upper case
            return lines + [f"    {v.upper()} = {v!r}" for v in e["values"]] + [""]
        for code, member in enumerate(e["members"]):
            lines.append(f"    {member} = {member!r}" if e.get("value") == "str" else f"    {member} = {code}")
        return lines + [""]

    def exception_stub(self, e: dict) -> list[str]:
        lines = [f"class {e['name']}({e['base']}):"]
        # A method entry is "name" (its result untyped) or "name -> Type"; a property entry is
        # "name: Type", a read-only property of the class.
        methods = [m.partition("->") for m in self.raw.get("stub_exception_methods", {}).get(e["name"], [])]
        methods = [(name.strip(), ret.strip() or "Any") for name, _, ret in methods]
        props = [p.partition(":") for p in self.raw.get("stub_exception_properties", {}).get(e["name"], [])]
        props = [(name.strip(), t.strip()) for name, _, t in props]
        own = {name for name, _ in methods} | {name for name, _ in props}
        extra = [a for a in self.exception_attributes.get(e["name"], [])
                 if a not in ("domain", "kind") and a not in own]
        if e.get("domain"):
            lines.append("    domain: str")
            if "kind" not in own:
                lines.append("    kind: str")
        # Extra fields hold whatever the error's variant carries (numbers, texts or None).
        lines += [f"    {a}: Any" for a in extra]
        for name, t in props:
            lines += ["    @property", f"    def {name}(self) -> {t}: ..."]
        lines += [f"    def {m}(self) -> {ret}: ..." for m, ret in methods]
        init = self.raw.get("stub_exception_init", {}).get(e["name"])
        if init:
            lines.append(f"    def __init__(self, {init}) -> None: ...")
        if len(lines) == 1:
            lines.append("    ...")
        return lines + [""]

    def stubs(self) -> str:
        out = ['"""Type stubs of the module `quillmere`, generated by tools/codegen/gen_stubs.py from',
               'data/py_classes.toml and data/py_exceptions.toml: do not edit."""',
               "import os", "import pathlib", "from collections.abc import Callable, Iterator, Sequence",
               "from enum import Enum, IntEnum", "from types import MappingProxyType",
               "from typing import Any, ClassVar, NamedTuple, SupportsIndex, final",
               "from typing_extensions import Self", ""]
        out += MODULE_EXTRAS
        # Module attributes that registration steps make (read-only maps and the like).
        out += [f"{k['name']}: {k['type']}" for k in self.raw.get("stub_constant", [])] + [""]
        for fn in self.model.functions:
            out.append(f"def {fn.name}({parameters(fn, None)}) -> {self.returns(None, fn.name)}: ...")
        out.append("")
        for c in self.model.classes:
            if c.built:
                out += self.class_stub(c)
        for e in self.raw.get("stub_enum", []):
            out += self.enum_stub(e)
        for e in self.exceptions:
            out += self.exception_stub(e)
        # Classes a registration step makes by running Python source, written out whole.
        for k in self.raw.get("stub_class", []):
            out += [f"class {k['name']}({k['base']}):"] + ["    " + line for line in k["body"]] + [""]
        return "\n".join(out).rstrip("\n") + "\n"

    # -- reference
    def method_line(self, owner: str, m: classes.Callable) -> str:
        prefix = {"static": "static ", "class": "class "}.get(m.kind, "")
        line = f"- {prefix}`{m.name}({parameters(m, None)}) -> {self.returns(owner, m.name)}`"
        return line + (f": {m.doc}" if m.doc else "")

    def function_line(self, fn: classes.Callable) -> str:
        return f"- `{fn.name}({parameters(fn, None)}) -> {self.returns(None, fn.name)}`"

    def example_lines(self, key: str) -> list[str]:
        example = self.examples.get(key)
        if example is None:
            return []
        out = ["", "```python", example["code"].strip("\n"), "```"]
        if "output" in example:
            out += ["", "```text", example["output"].rstrip("\n"), "```"]
        return out + [""]

    def class_entry(self, c: classes.Class, with_methods: bool = True) -> list[str]:
        out = [f"### `{c.name}`", ""]
        if c.doc:
            out += [c.doc, ""]
        if c.new:
            out += [f"Constructor: `{c.name}({parameters(c.new, None)})`", ""]
        else:
            out += ["Not constructible from Python: objects come from the module's functions and methods.", ""]
        if c.enum_members:
            out += ["Members: " + ", ".join(f"`{m}`" for m in c.enum_members), ""]
        if c.attributes:
            out += ["Class attributes: " + ", ".join(f"`{a}`" for a in c.attributes), ""]
        for p in c.properties:
            rw = "read-write" if p.writable else "read-only"
            out.append(f"- `{p.name}` ({rw} attribute): `{self.property_type(c, p)}`")
        if with_methods:
            for m in c.methods:
                out.append(self.method_line(c.name, m))
                out += self.example_lines(f"{c.name}.{m.name}")
        else:
            out.append("Its methods are listed under the task they serve.")
        return out + [""]

    def tasks(self) -> list[dict]:
        """Each task with the Molecule methods, functions and classes it takes, in catalogue order;
        a last task takes what is left."""
        molecule_methods = list(self.model.built["Molecule"].methods) if "Molecule" in self.model.built else []
        everything = [c for c in self.model.classes if c.built] + [StdEnum(e) for e in self.raw.get("stub_enum", [])]
        left = {"methods": list(molecule_methods), "functions": list(self.model.functions), "classes": everything}
        out = []
        idle: list[str] = []
        for task in self.api["task"]:
            taken: dict[str, list] = {}
            for scope in ("methods", "functions", "classes"):
                taken[scope] = []
                for pattern in task.get(scope, []):
                    matched = [x for x in left[scope] if re.fullmatch(pattern, x.name)]
                    if not matched:
                        idle.append(f"the {scope} pattern {pattern!r} of {task['title']!r}")
                    taken[scope] += matched
                    left[scope] = [x for x in left[scope] if x not in matched]
                order = {id(x): i for i, x in enumerate(molecule_methods if scope == "methods" else
                                                        self.model.functions if scope == "functions" else
                                                        everything)}
                taken[scope].sort(key=lambda x: order[id(x)])
            out.append({"title": task["title"], "intro": task["intro"], **taken})
        if idle:
            raise StubError(f"{API_TASKS.name}: patterns that take nothing (an earlier one took it, or no such "
                            "name): " + "; ".join(idle))
        if any(left.values()):
            out.append({"title": "Everything else", "intro": "What no task above takes.", **left})
        return out

    def reference(self) -> str:
        for example in self.api.get("example", []):
            owner, _, name = example["of"].rpartition(".")
            known = (any(f.name == name for f in self.model.functions) if not owner else
                     owner in self.model.built and any(m.name == name for m in self.model.built[owner].methods))
            if not known:
                raise StubError(f"{API_TASKS.name}: an example of {example['of']!r}, which the catalogue does not have")
        tasks = self.tasks()
        out = ["# API reference", "",
               "Generated by `tools/codegen/gen_stubs.py` from the class catalogue (`data/py_classes.toml`), like",
               "the type stubs installed with the module, and grouped by task as `data/api_tasks.toml` says; do not",
               "edit. Arguments after `*` are keyword-only; `= ...` marks an argument with a default. See",
               "[conventions](conventions.md) for what the method names say. The examples run in the test suite.", ""]
        out += [f"- [{t['title']}](#{anchor(t['title'])})" for t in tasks]
        out += ["- [Exceptions](#exceptions)", ""]
        for t in tasks:
            out += [f"## {t['title']}", "", t["intro"], ""]
            if t["methods"]:
                out += ["### `Molecule` methods", ""]
                for m in t["methods"]:
                    out.append(self.method_line("Molecule", m))
                    out += self.example_lines(f"Molecule.{m.name}")
                out.append("")
            if t["functions"] or t is tasks[0]:
                out += ["### Module functions", ""]
                for fn in t["functions"]:
                    out.append(self.function_line(fn))
                    out += self.example_lines(fn.name)
                if t is tasks[0]:
                    out.append("- `version() -> str`: the version text, also `__version__`")
                out.append("")
            for c in t["classes"]:
                if isinstance(c, StdEnum):
                    e = c.raw
                    out += [f"### `{e['name']}`", "", f"A standard-library `{e['base']}` of the module; members: " +
                            ", ".join(f"`{m}`" for m in e.get("members") or [v.upper() for v in e["values"]]), ""]
                else:
                    out += self.class_entry(c, with_methods=c.name != "Molecule")
        out += ["## Exceptions", "",
                "Every exception class with a domain carries `domain` and `kind` (texts naming the library",
                "area and the error variant; the force-field object errors `ForceFieldError`,",
                "`MmffForceFieldError` and `UffForceFieldError` give `kind` as a `MolecularForceFieldErrorKind`",
                "member); the cause of a wrapped error is in `__cause__`. `BatchValidationError`,",
                "`BatchFingerprintOutputError` and `ResidueCodeParseError` have neither.", ""]
        for e in self.exceptions:
            out.append(f"- `{e['name']}` ({e['base']})")
        for k in self.raw.get("stub_class", []):
            out.append(f"- `{k['name']}` ({k['base']})")
        text = "\n".join(out)
        while "\n\n\n" in text:
            text = text.replace("\n\n\n", "\n\n")
        return text.rstrip("\n") + "\n"


class StdEnum:
    """An enumeration the module makes from the standard library's, as the reference places it."""

    def __init__(self, raw: dict) -> None:
        self.raw = raw
        self.name = raw["name"]


def anchor(title: str) -> str:
    """The anchor a Markdown renderer gives a heading: lower case, blanks to "-", punctuation dropped."""
    return re.sub(r"[^a-z0-9 _-]", "", title.lower()).replace(" ", "-")


def exception_attributes() -> dict[str, list[str]]:
    """The extra attributes each exception class carries, from the error data."""
    model = gen_py_errors.Model(EXCEPTIONS, ERRORS, CLASSES)
    out: dict[str, list[str]] = {}
    for family in model.families:
        names = out.setdefault(family.exception.name, [])
        for entry in family.error.attributes:
            if gen_py_errors.is_hook(entry):
                continue
            name = gen_py_errors.attribute_of(entry)
            if name not in names:
                names.append(name)
    return out


def element_symbols() -> list[str]:
    """DUMMY for element 0, then each symbol in upper case, as the module names its attributes."""
    rows = tomllib.loads(ELEMENTS.read_text(encoding="utf-8"))["chemistry"]
    return ["DUMMY" if row[0] == 0 else row[1].upper() for row in rows]


def outputs() -> dict[Path, str]:
    g = Generator(CLASSES.read_text(encoding="utf-8"), EXCEPTIONS.read_text(encoding="utf-8"),
                  exception_attributes=exception_attributes(), element_symbols=element_symbols(),
                  api_text=API_TASKS.read_text(encoding="utf-8"))
    return {STUBS: g.stubs(), REFERENCE: g.reference()}


def main(argv: list[str]) -> int:
    try:
        files = outputs()
    except (StubError, classes.DataError) as e:
        print(e, file=sys.stderr)
        return 1
    if "--check" in argv:
        stale = [p for p, text in files.items() if not p.exists() or p.read_text(encoding="utf-8") != text]
        if stale:
            print("stale generated files (run tools/codegen/gen_stubs.py): " + ", ".join(str(p) for p in stale),
                  file=sys.stderr)
            return 1
        return 0
    for path, text in files.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
