#!/usr/bin/env python3
"""Generates the C++ tables of Python classes and functions from a class data file.

    gen_py_classes.py [DATA.toml OUT_BASE] [--check]

writes OUT_BASE.gen.hpp and OUT_BASE.gen.cpp (without arguments: every data file of the
repository, see TARGETS): class traits, argument descriptions, text
signatures, wrappers that match, borrow and convert before calling a hand-written body, method
and property tables, slot lists and class descriptions. Classes without a `value` are catalogue
entries only: they are validated but generate nothing. With --check nothing is written and the
run fails when the files on disk differ from what would be written.
"""
from __future__ import annotations

import ast
import os
import re
import sys
from dataclasses import dataclass, field

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    import tomli as tomllib  # type: ignore[no-redef]

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid typename
union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())


def cpp_name(name: str) -> str:
    """A Python parameter name as a C++ identifier (keywords get a trailing underscore)."""
    return name + "_" if name in CPP_KEYWORDS else name

# name -> (C++ type, extractor, None handled by the extractor itself)
SCALARS = {
    "bool": ("bool", "extract_bool_argument"),
    "i8": ("std::int8_t", "extract_i8_argument"),
    "i32": ("std::int32_t", "extract_i32_argument"),
    "i64": ("std::int64_t", "extract_i64_argument"),
    "u8": ("std::uint8_t", "extract_u8_argument"),
    "u16": ("std::uint16_t", "extract_u16_argument"),
    "u32": ("std::uint32_t", "extract_u32_argument"),
    "u64": ("std::uint64_t", "extract_u64_argument"),
    "f64": ("double", "extract_f64_argument"),
    "str": ("std::string_view", "extract_string_argument"),
    "path": ("std::string", "extract_path_argument"),
    "path_text": ("std::string", "extract_path_text_argument"),
    "object": ("PyObject*", "extract_object_argument"),
    "bytes": ("std::string_view", "extract_bytes_argument"),
    # An integer-like object (`__index__`) read as i64; its stub type is SupportsIndex.
    "index": ("std::int64_t", "extract_i64_argument"),
}
INTEGERS = {"i8", "i32", "i64", "u8", "u16", "u32", "u64", "index"}
SLOTS = {
    # name -> (slot id, adapter, body return type, body parameters after the receiver)
    "len": ("Py_mp_length", "slot_len<{cls}, &{body}>", "PyResult<Py_ssize_t>", "const {value}& self"),
    "getitem": ("Py_mp_subscript", "slot_getitem<{cls}, &{body}>", "PyResult<PyRef>",
                "const {value}& self, PyObject* key"),
    "repr": ("Py_tp_repr", "slot_text<{cls}, &{body}>", "PyResult<std::string>", "const {value}& self"),
    "str": ("Py_tp_str", "slot_text<{cls}, &{body}>", "PyResult<std::string>", "const {value}& self"),
    "hash": ("Py_tp_hash", "slot_hash<{cls}, &{body}>", "PyResult<Py_hash_t>", "const {value}& self"),
    "richcompare": ("Py_tp_richcompare", "slot_richcompare<&{body}>", "PyResult<PyRef>",
                    "PyObject* self, PyObject* other, int op"),
    "or": ("Py_nb_or", "slot_binary<&{body}>", "PyResult<PyRef>", "PyObject* left, PyObject* right"),
    "and": ("Py_nb_and", "slot_binary<&{body}>", "PyResult<PyRef>", "PyObject* left, PyObject* right"),
    "iter": ("Py_tp_iter", "slot_object<&{body}>", "PyResult<PyRef>", "PyObject* self"),
    "int": ("Py_nb_int", "slot_object<&{body}>", "PyResult<PyRef>", "PyObject* self"),
    "next": ("Py_tp_iternext", "slot_next<{cls}, &{body}>", "PyResult<PyRef>", "{value}& self"),
}
CLASS_KEYS = {"name", "group", "module", "signature", "doc", "enum_members", "enum_compare", "enum_codes",
              "attributes", "flag_values", "slots", "value", "mutable", "gc", "new", "method", "property",
              "slot_types", "attribute_types"}
# enum_compare: how members compare (absent: with members and integers; false: identity only;
# "member": with members of the class only).
ENUM_COMPARE = {None: "MemberOrInt", "member": "Member", False: "Identity"}
# `returns`, `slot_types` and `attribute_types` are Python annotations for the type stubs
# (tools/codegen/gen_stubs.py); they generate no C++.
CALLABLE_KEYS = {"name", "args", "doc", "kind", "borrow", "positional_only", "returns"}
ARG_KEYS = {"name", "type", "default", "keyword", "registered"}
PROPERTY_KEYS = {"name", "type", "field", "writable", "doc", "returns", "setter_argument"}
# setter_argument: the argument name a setter's conversion failure names in its note (absent: the
# attribute's own name).


# The data files of the repository and where their code goes, relative to the repository root.
TARGETS = [
    ("data/py_classes.toml", "python/src/generated/py_catalogue"),
    ("python/tests/ext/frame_test.toml", "python/tests/ext/frame_test_catalogue"),
]


# Lines per part of a generated catalogue source.
SOURCE_PART_LINES = 9000


class DataError(Exception):
    pass


@dataclass
class ArgType:
    text: str
    cpp: str
    extractor: str
    optional: bool = False    # trailing "?": None means absent
    self_none: bool = False   # the extractor gives absent for None itself
    class_name: str | None = None
    exclusive: bool = False   # class_mut: the call holds the argument's exclusive borrow

    @property
    def body_type(self) -> str:
        return f"std::optional<{self.cpp}>" if self.optional else self.cpp


@dataclass
class Arg:
    name: str
    type: ArgType
    default: str | None
    keyword: bool
    registered: str | None = None  # the declared default text of the API registry

    def body_type(self) -> str:
        t = self.type
        if t.self_none:
            return t.cpp
        if t.optional or self.default in ("None", "..."):
            return f"std::optional<{t.cpp}>"
        return t.cpp


@dataclass
class Callable:
    owner: str | None
    name: str
    args: list[Arg]
    doc: str
    kind: str = "function"       # function | instance | static | class | new
    borrow: str = "shared"
    positional_only: int = 0

    @property
    def positional(self) -> list[Arg]:
        return [a for a in self.args if not a.keyword]

    @property
    def keyword_only(self) -> list[Arg]:
        return [a for a in self.args if a.keyword]


@dataclass
class Property:
    name: str
    type: ArgType
    field: str | None
    writable: bool
    doc: str
    setter_argument: str | None = None


@dataclass
class Class:
    name: str
    module: str | None
    doc: str
    signature: str | None
    group: str | None = None
    value: str | None = None
    mutable: bool = False
    gc: bool = False
    new: Callable | None = None
    methods: list[Callable] = field(default_factory=list)
    properties: list[Property] = field(default_factory=list)
    attributes: list[str] = field(default_factory=list)
    slots: list[str] = field(default_factory=list)
    enum_members: list[str] = field(default_factory=list)
    enum_codes: list[int] = field(default_factory=list)
    enum_compare: str = "MemberOrInt"
    flag_values: list[int] = field(default_factory=list)

    @property
    def built(self) -> bool:
        return self.value is not None

    @property
    def hand_attributes(self) -> list[str]:
        """Class attributes whose values a hand-written body makes (not named flag values)."""
        return [] if self.flag_values else self.attributes


class Model:
    def __init__(self, data: dict, source_lines: list[str], source_name: str):
        self.lines = source_lines
        self.source = source_name
        self.module = self._require(data, "module", str, "the file")
        self.namespace = data.get("namespace", "quillmere::py")
        self.includes = data.get("include", [])
        self.output_note = data.get("note", "")
        self.groups = [g["name"] for g in data.get("group", [])]
        self.classes: list[Class] = []
        self.functions: list[Callable] = []
        names = set()
        raw_classes = data.get("class", [])
        self.known = {c.get("name") for c in raw_classes}
        for raw in raw_classes:
            cls = self._class(raw)
            if cls.name in names:
                raise self.error(cls.name, f"class {cls.name} is declared twice", nth=2)
            names.add(cls.name)
            self.classes.append(cls)
        self.built = {c.name: c for c in self.classes if c.built}
        for raw in data.get("function", []):
            fn = self._callable(raw, None, "function")
            if any(f.name == fn.name for f in self.functions):
                raise self.error(fn.name, f"function {fn.name} is declared twice", nth=2)
            self.functions.append(fn)
        for c in self.classes:  # class arguments must name classes that are built
            for fn in ([c.new] if c.new else []) + c.methods:
                for a in fn.args:
                    if a.type.class_name and a.type.class_name not in self.built:
                        raise self.error(fn.name, f"{c.name}.{fn.name}: argument {a.name} names class "
                                                  f"{a.type.class_name}, which is not built")
                    if a.type.exclusive and not self.built[a.type.class_name].mutable:
                        raise self.error(fn.name, f"{c.name}.{fn.name}: argument {a.name} borrows "
                                                  f"{a.type.class_name} exclusively, which never changes")

    # -- errors with the data line they refer to
    def line_of(self, name: str, nth: int = 1) -> int:
        pat = re.compile(r"""^\s*name\s*=\s*["']""" + re.escape(name) + r"""["']""")
        for i, line in enumerate(self.lines, 1):
            if pat.match(line):
                nth -= 1
                if nth == 0:
                    return i
        return 0

    def error(self, name: str, message: str, nth: int = 1) -> DataError:
        return DataError(f"{self.source}:{self.line_of(name, nth)}: {message}")

    def _require(self, raw: dict, key: str, kind: type, where: str):
        if key not in raw or not isinstance(raw[key], kind):
            raise DataError(f"{self.source}: {where} needs '{key}' ({kind.__name__})")
        return raw[key]

    def _check_keys(self, raw: dict, allowed: set[str], name: str, what: str) -> None:
        unknown = sorted(set(raw) - allowed)
        if unknown:
            raise self.error(name, f"{what} {name}: unknown key(s) {', '.join(unknown)}")

    # -- parts
    def _class(self, raw: dict) -> Class:
        name = self._require(raw, "name", str, "a class")
        self._check_keys(raw, CLASS_KEYS, name, "class")
        if not IDENT.match(name):
            raise self.error(name, f"class name {name!r} is not an identifier")
        group = raw.get("group")
        if self.groups and group not in self.groups:
            raise self.error(name, f"class {name}: unknown group {group!r}")
        module = raw.get("module", self.module) or None
        cls = Class(name=name, module=module, doc=raw.get("doc", ""), signature=raw.get("signature"),
                    group=group, value=raw.get("value"), mutable=raw.get("mutable", False), gc=raw.get("gc", False),
                    attributes=list(raw.get("attributes", [])), slots=list(raw.get("slots", [])))
        for s in cls.slots:
            if s not in SLOTS:
                raise self.error(name, f"class {name}: unknown slot {s!r}")
        cls.enum_members = list(raw.get("enum_members", []))
        if raw.get("enum_compare", None) not in ENUM_COMPARE:
            raise self.error(name, f"class {name}: enum_compare is false or \"member\"")
        cls.enum_compare = ENUM_COMPARE[raw.get("enum_compare", None)]
        cls.enum_codes = list(raw.get("enum_codes", range(len(cls.enum_members))))
        if len(cls.enum_codes) != len(cls.enum_members) or len(set(cls.enum_codes)) != len(cls.enum_codes) or \
                not all(isinstance(c, int) and 0 <= c < 2**32 for c in cls.enum_codes):
            raise self.error(name, f"class {name}: enum_codes needs one distinct unsigned code per member")
        cls.flag_values = list(raw.get("flag_values", []))
        if cls.flag_values and (len(cls.flag_values) != len(cls.attributes) or
                                not all(isinstance(v, int) and 0 <= v < 2**32 for v in cls.flag_values)):
            raise self.error(name, f"class {name}: flag_values needs one unsigned 32-bit value per attribute")
        if not cls.built:
            for key in ("new", "method", "property", "mutable", "gc"):
                if key in raw:
                    raise self.error(name, f"class {name}: '{key}' needs 'value' (the C++ value type)")
            return cls
        if "new" in raw:
            cls.new = self._callable(raw["new"] | {"name": "__new__"}, name, "new")
            derived = signature_params(cls.new)
            if cls.signature is not None and cls.signature != derived:
                raise self.error(name, f"class {name}: constructor arguments give ({derived}), "
                                       f"the catalogue says ({cls.signature})")
            cls.signature = derived
        elif cls.signature is not None:
            raise self.error(name, f"class {name} is constructible but declares no 'new'")
        for raw_m in raw.get("method", []):
            m = self._callable(raw_m, name, raw_m.get("kind", "instance"))
            if m.kind == "instance" and m.borrow == "exclusive" and not cls.mutable:
                raise self.error(m.name, f"{name}.{m.name}: an immutable class has no changing methods")
            if any(x.name == m.name for x in cls.methods):
                raise self.error(m.name, f"{name}.{m.name} is declared twice")
            cls.methods.append(m)
        for raw_p in raw.get("property", []):
            pname = self._require(raw_p, "name", str, f"a property of {name}")
            self._check_keys(raw_p, PROPERTY_KEYS, pname, "property")
            ptype = parse_type(raw_p.get("type", ""), self, pname, for_property=True)
            prop = Property(pname, ptype, raw_p.get("field"), raw_p.get("writable", False), raw_p.get("doc", ""),
                            raw_p.get("setter_argument"))
            if prop.writable and not cls.mutable:
                raise self.error(pname, f"{name}.{pname}: an immutable class has no setters")
            if prop.setter_argument is not None and (not prop.writable or not IDENT.match(prop.setter_argument)):
                raise self.error(pname, f"{name}.{pname}: setter_argument names the argument of a setter")
            cls.properties.append(prop)
        if cls.enum_members and (cls.new or cls.mutable or cls.attributes or
                                 {"repr", "int", "richcompare", "hash"} & set(cls.slots)):
            raise self.error(name, f"class {name}: an enumeration has no constructor, state or attributes of its "
                                   f"own, and its text, integer and comparison slots are generated")
        if "next" in cls.slots and not cls.mutable:
            raise self.error(name, f"class {name}: __next__ changes the iterator, so the class is mutable")
        return cls

    def _callable(self, raw: dict, owner: str | None, kind: str) -> Callable:
        name = self._require(raw, "name", str, "a callable")
        err = self.error
        if kind == "new":  # errors point at the class entry
            self.error = lambda _name, message, nth=1: err(owner, message)  # type: ignore[method-assign]
        try:
            return self._callable_parts(raw, owner, kind, name)
        finally:
            self.error = err  # type: ignore[method-assign]

    def _callable_parts(self, raw: dict, owner: str | None, kind: str, name: str) -> Callable:
        self._check_keys(raw, CALLABLE_KEYS, name, "callable")
        qual = f"{owner}.{name}" if owner else name
        if kind not in ("function", "instance", "static", "class", "new"):
            raise self.error(name, f"{qual}: unknown kind {kind!r}")
        borrow = raw.get("borrow", "shared")
        if borrow not in ("shared", "exclusive"):
            raise self.error(name, f"{qual}: borrow is shared or exclusive, not {borrow!r}")
        args = []
        for raw_a in raw.get("args", []):
            aname = self._require(raw_a, "name", str, f"an argument of {qual}")
            self._check_keys(raw_a, ARG_KEYS, name, f"argument {aname} of")
            if not IDENT.match(aname) or any(a.name == aname for a in args):
                raise self.error(name, f"{qual}: bad or repeated argument name {aname!r}")
            atype = parse_type(raw_a.get("type", ""), self, name, qual=qual)
            arg = Arg(aname, atype, raw_a.get("default"), raw_a.get("keyword", False), raw_a.get("registered"))
            check_default(arg, self, name, qual)
            args.append(arg)
        fn = Callable(owner, name, args, raw.get("doc", ""), kind, borrow, raw.get("positional_only", 0))
        seen_default = False
        seen_keyword = False
        for a in args:
            if a.keyword:
                seen_keyword = True
            elif seen_keyword:
                raise self.error(name, f"{qual}: positional argument {a.name} follows keyword-only ones")
            elif a.default is not None:
                seen_default = True
            elif seen_default:
                raise self.error(name, f"{qual}: argument {a.name} without default follows one with a default")
        if fn.positional_only > len(fn.positional):
            raise self.error(name, f"{qual}: more positional-only arguments than positional ones")
        return fn


def parse_type(text: str, model: Model, where: str, for_property: bool = False, qual: str | None = None) -> ArgType:
    """`where` finds the data line; `qual` (default `where`) names the callable in messages."""
    loc, where = where, qual or where
    optional = text.endswith("?")
    base = text[:-1] if optional else text
    if base == "str" and for_property:
        t = ArgType(text, "std::string", "extract_owned_string_argument")
    elif base in SCALARS:
        t = ArgType(text, *SCALARS[base])
    elif base.startswith("list[") and base.endswith("]") and base[5:-1] in SCALARS:
        item = base[5:-1]
        if item in ("object", "path", "path_text"):
            raise model.error(loc, f"{where}: list items of type {item} are not supported")
        cpp, ex = ("std::string", "extract_owned_string_argument") if item == "str" else SCALARS[item]
        t = ArgType(text, f"std::vector<{cpp}>", f"extract_list_argument<&{ex}>")
    elif base == "str_list":
        t = ArgType(text, "std::optional<std::vector<std::optional<std::string>>>",
                    "extract_str_list_argument", self_none=True)
    elif base == "str_map":
        t = ArgType(text, "std::optional<StringMap>", "extract_string_map_argument", self_none=True)
    elif base.startswith("class_list:"):
        cname = base[len("class_list:"):]
        t = ArgType(text, "std::vector<PyRef>", f"extract_class_list_argument<cls::{cname}>", class_name=cname)
    elif base.startswith("class_mut:"):
        cname = base[len("class_mut:"):]
        if cname not in model.known:
            raise model.error(loc, f"{where}: type {text!r} names no class of the catalogue")
        t = ArgType(text, f"ClassMutArg<cls::{cname}>", f"extract_class_mut_argument<cls::{cname}>",
                    class_name=cname, exclusive=True)
    elif base.startswith("class:"):
        cname = base[len("class:"):]
        if cname not in model.known:
            raise model.error(loc, f"{where}: type {text!r} names no class of the catalogue")
        t = ArgType(text, f"ClassArg<cls::{cname}>", f"extract_class_argument<cls::{cname}>", class_name=cname)
    else:
        raise model.error(loc, f"{where}: unknown type {text!r}")
    if optional:
        if t.self_none:
            raise model.error(loc, f"{where}: {base} already reads None as absent; drop the '?'")
        t.optional = True
    if for_property and (t.class_name and t.optional or base.startswith(("class_list:", "class_mut:"))):
        raise model.error(loc, f"{where}: property type {text!r} is not supported")
    if for_property and base == "object" and not optional:
        raise model.error(loc, f"{where}: an object property is 'object?' (None clears it)")
    return t


def cpp_literal(arg: Arg) -> str | None:
    """The C++ constant of a Python literal default, or None for None and '...'."""
    d = arg.default
    if d is None or d in ("None", "..."):
        return None
    base = arg.type.text.rstrip("?")
    try:
        value = ast.literal_eval(d)
    except (ValueError, SyntaxError):
        value = d  # reported below
    if base == "bool" and isinstance(value, bool):
        return "true" if value else "false"
    if base in INTEGERS and isinstance(value, int) and not isinstance(value, bool):
        if base.startswith("u") and value < 0:
            return None
        return f"{value}{'u' if base.startswith('u') else ''}"
    if base == "f64" and isinstance(value, (int, float)) and not isinstance(value, bool):
        return repr(float(value))
    if base == "str" and isinstance(value, str) and isinstance(ast.literal_eval(d), str):
        return c_string(value)
    return None


def check_default(arg: Arg, model: Model, loc: str, where: str) -> None:
    d = arg.default
    if d is None:
        return
    if d == "None":
        if not (arg.type.optional or arg.type.self_none):
            raise model.error(loc, f"{where}: argument {arg.name} defaults to None, so its type needs '?'")
        return
    if d == "...":
        if arg.type.self_none:
            raise model.error(loc, f"{where}: argument {arg.name}: '...' is not a default for {arg.type.text}")
        return
    if arg.type.self_none or arg.type.class_name or cpp_literal(arg) is None:
        raise model.error(loc, f"{where}: default {d} of argument {arg.name} is no constant of type "
                                 f"{arg.type.text}; use None or '...' and let the body choose")


def signature_params(fn: Callable) -> str:
    parts = []
    for i, a in enumerate(fn.positional):
        parts.append(a.name if a.default is None else f"{a.name}={a.default}")
        if fn.positional_only and i + 1 == fn.positional_only:
            parts.append("/")
    if fn.keyword_only:
        parts.append("*")
        parts.extend(a.name if a.default is None else f"{a.name}={a.default}" for a in fn.keyword_only)
    return ", ".join(parts)


def text_signature(fn: Callable) -> str:
    params = signature_params(fn)
    receiver = {"instance": "$self", "class": "$cls"}.get(fn.kind)
    if receiver:
        params = receiver + (", " + params if params else "")
    return f"{fn.name}({params})\n--\n\n{fn.doc}"


def class_doc(c: Class) -> str:
    if c.signature is not None:
        return f"{c.name}({c.signature})\n--\n\n{c.doc}"
    return c.doc


def c_string(text: str) -> str:
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20:
            out.append(f"\\x{ord(ch):02x}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


# ---------------------------------------------------------------------------------------------
# Emission

class Emitter:
    def __init__(self, model: Model, data_path: str, out_base: str):
        self.m = model
        self.data_path = data_path
        self.header_name = os.path.basename(out_base) + ".gen.hpp"

    def banner(self) -> str:
        return (f"// Generated by tools/codegen/gen_py_classes.py from {self.data_path}; edit the data and "
                f"run the generator.\n")

    # -- names
    @staticmethod
    def ident(c: str | None, name: str) -> str:
        return f"{c}_{name}" if c else name

    def body_name(self, fn: Callable) -> str:
        if fn.kind == "new":
            return f"bodies::{fn.owner}_tp_new"
        return "bodies::" + self.ident(fn.owner, fn.name)

    def value_of(self, c: Class) -> str:
        return f"cls::{c.name}::value_type"

    # -- prototypes
    def body_params(self, fn: Callable) -> list[str]:
        params = []
        if fn.kind == "instance":
            c = self.m.built[fn.owner]
            const = "" if (c.mutable and fn.borrow == "exclusive") else "const "
            params.append(f"{const}{self.value_of(c)}& self")
        elif fn.kind == "class":
            params.append("PyTypeObject* cls")
        params.extend(f"{a.body_type()} {cpp_name(a.name)}" for a in fn.args)  # by value: the body owns them
        return params

    def prototype(self, fn: Callable) -> str:
        ret = f"PyResult<{self.value_of(self.m.built[fn.owner])}>" if fn.kind == "new" else "PyResult<PyRef>"
        return f"{ret} {self.body_name(fn).split('::', 1)[1]}({', '.join(self.body_params(fn))});"

    def header(self) -> str:
        m = self.m
        out = [self.banner(), "#pragma once\n", '#include "runtime/py_args.hpp"', '#include "runtime/py_enum.hpp"\n']
        out += [f'#include "{inc}"' for inc in m.includes]
        out.append(f"\nnamespace {m.namespace} {{\n")
        built = [c for c in m.classes if c.built]
        if built:
            out.append("namespace cls {\n")
            for c in built:
                out.append(f"struct {c.name} {{\n  using value_type = {c.value};\n"
                           f"  static constexpr bool is_mutable = {'true' if c.mutable else 'false'};\n"
                           f"  static ClassCell& cell();\n"
                           + ("  static const EnumTable& enum_table();\n" if c.enum_members else "") + "};")
            out.append("\n}  // namespace cls\n")
        if not built and not m.functions:
            out.append("// No class or function of this file is built yet.")
        else:
            out.append("// Hand-written bodies: each gets converted arguments and returns the result or the error.")
            out.append("namespace bodies {")
        for c in built:
            v = self.value_of(c)
            fns = ([c.new] if c.new else []) + c.methods
            for fn in fns:
                out.append(self.prototype(fn))
            for p in c.properties:
                if p.field is None:
                    out.append(f"PyResult<PyRef> {c.name}_get_{p.name}(const {v}& self);")
                    if p.writable:
                        out.append(f"PyResult<void> {c.name}_assign_{p.name}({v}& self, {p.type.body_type} value);")
            for a in c.hand_attributes:
                out.append(f"PyResult<PyRef> {c.name}_attr_{a}();")
            for s in c.slots:
                _, _, ret, params = SLOTS[s]
                out.append(f"{ret} {c.name}_tp_{s}({params.format(value=v)});")
        for fn in m.functions:
            out.append(self.prototype(fn))
        if built or m.functions:
            out.append("}  // namespace bodies\n")
        for fn in m.functions:
            out.append(f"/// The module function `{fn.name}`, for `add_module_function`.")
            out.append(f"extern PyMethodDef k_function_{fn.name};")
        if self.registered_classes():
            out.append("/// One parameter row of a registered callable: its name, type text and declared default text.")
            out.append("struct ApiParameterRow {\n  std::string_view name;\n  std::string_view type;\n"
                       "  std::string_view default_text;  // empty: none declared\n};")
            out.append("/// A registered callable (\"<Class>.new\") or type, with its parameter rows.")
            out.append("struct ApiRegistryEntry {\n  std::string_view name;\n  bool is_type;\n"
                       "  std::span<const ApiParameterRow> parameters;\n};")
            out.append("/// The constructors whose arguments declare registered defaults, in catalogue order.")
            out.append("std::span<const ApiRegistryEntry> api_registry() noexcept;")
        if m.groups:
            out.append("/// The built classes of one registration group, in catalogue order.")
            out.append("std::span<ClassCell* const> group_classes(std::string_view group);")
            out.append("/// The registration groups in the order the module runs them.")
            out.append("std::span<const char* const> registration_groups() noexcept;")
        out.append(f"\n}}  // namespace {m.namespace}\n")
        return "\n".join(out)

    # -- argument code
    def description(self, fn: Callable) -> list[str]:
        ident = self.ident(fn.owner, "tp_new" if fn.kind == "new" else fn.name)
        out = []
        pos, kw = fn.positional, fn.keyword_only
        if pos:
            out.append(f"constexpr const char* k_positional_{ident}[] = {{{', '.join(c_string(a.name) for a in pos)}}};")
        if kw:
            items = ", ".join(f"{{{c_string(a.name)}, {'false' if a.default is not None else 'true'}}}" for a in kw)
            out.append(f"constexpr KeywordOnlyParameter k_keyword_{ident}[] = {{{items}}};")
        required = sum(1 for a in pos if a.default is None)
        owner = c_string(fn.owner) if fn.owner else "nullptr"
        out.append(f"constexpr ArgumentDescription k_args_{ident}{{{owner}, {c_string(fn.name)}, "
                   f"{'k_positional_' + ident if pos else '{}'}, {fn.positional_only}, {required}, "
                   f"{'k_keyword_' + ident if kw else '{}'}}};")
        return out

    def extract(self, i: int, a: Arg, source: str, target: str) -> list[str]:
        t = a.type
        conv = f"convert_argument<&{t.extractor}>({source}, {c_string(a.name)})"
        lit = cpp_literal(a)
        if t.self_none:
            return [f"    {t.cpp} {target};",
                    f"    if ({source} != nullptr) {{ QM_PY_TRY({target}, {conv}); }}"]
        if t.optional:
            init = f"{{{lit}}}" if lit else ""
            cond = f"{source} != Py_None" if a.default is None else f"{source} != nullptr && {source} != Py_None"
            return [f"    std::optional<{t.cpp}> {target}{init};",
                    f"    if ({cond}) {{ QM_PY_TRY({target}, {conv}); }}"]
        if a.default is None:
            return [f"    QM_PY_TRY(auto {target}, {conv});"]
        if a.default in ("None", "..."):
            return [f"    std::optional<{t.cpp}> {target};",
                    f"    if ({source} != nullptr) {{ QM_PY_TRY({target}, {conv}); }}"]
        return [f"    {t.cpp} {target} = {lit};",
                f"    if ({source} != nullptr) {{ QM_PY_TRY({target}, {conv}); }}"]

    def call_args(self, fn: Callable, receiver: str | None) -> str:
        args = [receiver] if receiver else []
        args.extend(f"std::move(a{i})" for i in range(len(fn.args)))
        return ", ".join(args)

    def receiver_code(self, fn: Callable) -> tuple[list[str], str | None]:
        if fn.kind == "instance":
            c = self.m.built[fn.owner]
            if c.mutable and fn.borrow == "exclusive":
                return [f"    QM_PY_TRY(auto receiver, write_receiver<cls::{c.name}>(self));"], "*receiver"
            return [f"    QM_PY_TRY(auto receiver, read_receiver<cls::{c.name}>(self));"], "*receiver"
        if fn.kind == "class":
            return [], "reinterpret_cast<PyTypeObject*>(self)"
        return [], None

    def wrapper(self, fn: Callable) -> list[str]:
        ident = self.ident(fn.owner, "tp_new" if fn.kind == "new" else fn.name)
        n = len(fn.args)
        out = []
        if fn.kind == "new":
            out.append(f"PyObject* w_{ident}(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {{")
        elif n == 0:
            out.append(f"PyObject* w_{ident}(PyObject* self, PyObject* /*unused*/) {{")
        else:
            out.append(f"PyObject* w_{ident}(PyObject* self, PyObject* const* args, Py_ssize_t nargs, "
                       f"PyObject* kwnames) {{")
        if fn.kind in ("static", "function"):
            out.append("  static_cast<void>(self);")
        out.append("  return run_call([&]() -> PyResult<PyRef> {")
        if fn.kind == "new":
            out.append(f"    PyObject* slots[{max(n, 1)}] = {{}};")
            out.append(f"    QM_PY_TRY_VOID(parse_tuple_dict_arguments(k_args_{ident}, args, kwargs, slots));")
        elif n:
            out.append(f"    PyObject* slots[{n}] = {{}};")
            out.append(f"    QM_PY_TRY_VOID(parse_fastcall_arguments(k_args_{ident}, args, nargs, kwnames, slots));")
        rcode, receiver = self.receiver_code(fn)
        out += rcode
        for i, a in enumerate(fn.args):
            out += self.extract(i, a, f"slots[{i}]", f"a{i}")
        call = f"{self.body_name(fn)}({self.call_args(fn, receiver)})"
        if fn.kind == "new":
            out.append(f"    QM_PY_TRY(auto value, {call});")
            out.append(f"    return create_class_object<cls::{fn.owner}>(subtype, std::move(value));")
        else:
            out.append(f"    return {call};")
        out.append("  });")
        out.append("}\n")
        return out

    def method_record(self, fn: Callable) -> str:
        ident = self.ident(fn.owner, fn.name)
        flags = "METH_NOARGS" if not fn.args else "METH_FASTCALL | METH_KEYWORDS"
        if fn.kind == "static":
            flags += " | METH_STATIC"
        elif fn.kind == "class":
            flags += " | METH_CLASS"
        cast = "reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(w_" + ident + "))"
        return f"{{{c_string(fn.name)}, {cast}, {flags}, {c_string(text_signature(fn))}}}"

    def property_code(self, c: Class, p: Property) -> list[str]:
        v = self.value_of(c)
        ident = f"{c.name}_{p.name}"
        t = p.type
        out = [f"PyObject* g_{ident}(PyObject* self, void* /*closure*/) {{",
               "  return run_call([&]() -> PyResult<PyRef> {",
               f"    QM_PY_TRY(auto receiver, read_receiver<cls::{c.name}>(self));"]
        if p.field is None:
            out.append(f"    return bodies::{c.name}_get_{p.name}(*receiver);")
        elif t.class_name:
            out.append(f"    return create_class_object<cls::{t.class_name}>("
                       f"cls::{t.class_name}::value_type((*receiver).{p.field}));")
        elif t.text == "object?":
            out.append(f"    PyObject* held = (*receiver).{p.field}.get();")
            out.append("    return PyRef::borrow(held != nullptr ? held : Py_None);")
        else:
            out.append(f"    return to_python((*receiver).{p.field});")
        out += ["  });", "}\n"]
        if not p.writable:
            return out
        out += [f"int s_{ident}(PyObject* self, PyObject* value, void* /*closure*/) {{",
                "  return run_status_call<int>([&]() -> PyResult<int> {",
                "    if (value == nullptr) return fail(no_deleter());"]
        # A setter converts first and borrows after, so a wrong value never meets a busy receiver.
        if t.text == "object?" and p.field is None:
            # A hand-written setter reads the object itself; None arrives as absent.
            out.append("    std::optional<PyObject*> converted;")
            out.append("    if (value != Py_None) converted = value;")
        elif t.text == "object?":
            out.append("    DeferredRef converted(value == Py_None ? PyRef() : PyRef::borrow(value));")
        else:
            out += self.extract(0, Arg(p.setter_argument or p.name, t, None, False), "value", "converted")
        out.append(f"    QM_PY_TRY(auto receiver, write_receiver<cls::{c.name}>(self));")
        if p.field is None:
            out.append(f"    QM_PY_TRY_VOID(bodies::{c.name}_assign_{p.name}(*receiver, std::move(converted)));")
        elif t.class_name:
            out.append(f"    (*receiver).{p.field} = cls::{t.class_name}::value_type(*converted);")
        else:
            out.append(f"    (*receiver).{p.field} = std::move(converted);")
        out += ["    return 0;", "  }, -1);", "}\n"]
        return out

    def sources(self) -> list[str]:
        """The catalogue's C++ source, cut between classes into parts of about SOURCE_PART_LINES
        lines: as one file it was the costliest compile step of the build, in time and memory.
        Part 0 also holds the module functions and the registry and group tables."""
        m = self.m
        head = [self.banner(), f'#include "{self.header_name}"\n']
        if not m.built and not m.functions:
            out = list(head)
            if m.groups:
                out += [f"namespace {m.namespace} {{", ""] + self.group_tables([]) + [f"\n}}  // namespace {m.namespace}\n"]
            return ["\n".join(out)]
        records = [c for c in m.classes if c.built]
        chunks: list[tuple[Class, list[str], list[str]]] = []
        for c in records:
            inner = [f"// {c.name}\n"]
            fns = ([c.new] if c.new else []) + c.methods
            for fn in fns:
                if fn.args or fn.kind == "new":
                    inner += self.description(fn)
            if any(fn.args or fn.kind == "new" for fn in fns):
                inner.append("")
            for fn in fns:
                inner += self.wrapper(fn)
            for p in c.properties:
                inner += self.property_code(c, p)
            inner += self.class_tables(c)
            outer = [f"ClassCell& cls::{c.name}::cell() {{\n  static ClassCell cell(k_description_{c.name});\n"
                     f"  return cell;\n}}\n"]
            if c.enum_members:
                outer += self.enum_table(c)
            chunks.append((c, inner, outer))
        parts: list[list[tuple[Class, list[str], list[str]]]] = [[]]
        lines = 0
        for chunk in chunks:
            size = sum(text.count("\n") + 1 for text in chunk[1] + chunk[2])
            if parts[-1] and lines + size > SOURCE_PART_LINES:
                parts.append([])
                lines = 0
            parts[-1].append(chunk)
            lines += size
        texts = []
        for k, part in enumerate(parts):
            out = head + [f"namespace {m.namespace} {{", "namespace {\n"]
            for _, inner, _ in part:
                out += inner
            if k == 0:
                for fn in m.functions:
                    if fn.args:
                        out += self.description(fn)
                    out += self.wrapper(fn)
            out.append("}  // namespace\n")
            for _, _, outer in part:
                out += outer
            if k == 0:
                for fn in m.functions:
                    out.append(f"PyMethodDef k_function_{fn.name} = {self.method_record(fn)};")
                out += self.registry_table()
                if m.groups:
                    out += self.group_tables(records)
            out.append(f"\n}}  // namespace {m.namespace}\n")
            texts.append("\n".join(out))
        return texts

    def registered_classes(self) -> list[Class]:
        return [c for c in self.m.classes if c.new and any(a.registered is not None for a in c.new.args)]

    def registry_table(self) -> list[str]:
        classes = self.registered_classes()
        if not classes:
            return []
        out = [""]
        for c in classes:
            out.append(f"constexpr ApiParameterRow k_registered_{c.name}[] = {{")
            for a in c.new.args:
                out.append(f"    {{{c_string(a.name)}, {c_string(a.type.text)}, {c_string(a.registered or '')}}},")
            out.append("};")
        out += ["", "std::span<const ApiRegistryEntry> api_registry() noexcept {",
                "  static constexpr ApiRegistryEntry k_entries[] = {"]
        out += [f"      {{{c_string(c.name + '.new')}, false, k_registered_{c.name}}}," for c in classes]
        out += ["  };", "  return k_entries;", "}"]
        return out

    def group_tables(self, records: list[Class]) -> list[str]:
        out = ["", "std::span<const char* const> registration_groups() noexcept {",
               "  static constexpr const char* k_groups[] = {"]
        out += [f"      {c_string(g)}," for g in self.m.groups]
        out += ["  };", "  return k_groups;", "}", "",
                "std::span<ClassCell* const> group_classes(std::string_view group) {"]
        for g in self.m.groups:
            members = [c for c in records if c.group == g]
            if not members:
                continue
            out.append(f"  if (group == {c_string(g)}) {{")
            out.append(f"    static ClassCell* const k_cells[] = {{{', '.join(f'&cls::{c.name}::cell()' for c in members)}}};")
            out.append("    return k_cells;")
            out.append("  }")
        out += ["  return {};", "}"]
        return out

    def class_tables(self, c: Class) -> list[str]:
        n = c.name
        v = self.value_of(c)
        out = []
        methods = c.methods
        if methods:
            out.append(f"const PyMethodDef k_methods_{n}[] = {{")
            out += [f"    {self.method_record(fn)}," for fn in methods]
            out.append("};")
        if c.properties:
            out.append(f"const GetterRecord k_getters_{n}[] = {{")
            out += [f"    {{{c_string(p.name)}, g_{n}_{p.name}, {c_string(p.doc) if p.doc else 'nullptr'}}},"
                    for p in c.properties]
            out.append("};")
        writable = [p for p in c.properties if p.writable]
        if writable:
            out.append(f"const SetterRecord k_setters_{n}[] = {{")
            out += [f"    {{{c_string(p.name)}, s_{n}_{p.name}, nullptr}}," for p in writable]
            out.append("};")
        if c.attributes:
            out.append(f"const ClassAttributeRecord k_attributes_{n}[] = {{")
            if c.flag_values:
                out += [f"    {{{c_string(a)}, &flag_attribute<cls::{n}, {v}u>}},"
                        for a, v in zip(c.attributes, c.flag_values)]
            else:
                out += [f"    {{{c_string(a)}, bodies::{n}_attr_{a}}}," for a in c.attributes]
            out.append("};")
        generated = "{}"
        if c.enum_members:
            out.append(f"const ClassAttributeRecord k_members_{n}[] = {{")
            out += [f"    {{{c_string(a)}, &enum_attribute<cls::{n}, {i}>}}," for i, a in enumerate(c.enum_members)]
            out.append("};")
            enum_slots = [f"{{Py_tp_repr, reinterpret_cast<void*>(&enum_repr<cls::{n}>)}}",
                          f"{{Py_nb_int, reinterpret_cast<void*>(&enum_int<cls::{n}>)}}"]
            if c.enum_compare != "Identity":
                enum_slots.append(f"{{Py_tp_richcompare, reinterpret_cast<void*>("
                                  f"&enum_richcompare<cls::{n}, EnumCompare::{c.enum_compare}>)}}")
            out.append(f"const PyType_Slot k_member_slots_{n}[] = {{")
            out += [f"    {s}," for s in enum_slots]
            out.append("};")
            generated = f"ClassItems{{{{}}, {{}}, {{}}, k_members_{n}, k_member_slots_{n}}}"
        slots = []
        if c.new:
            slots.append(f"{{Py_tp_new, reinterpret_cast<void*>(w_{n}_tp_new)}}")
        for s in c.slots:
            sid, adapter, _, _ = SLOTS[s]
            fn = adapter.format(cls=f"cls::{n}", body=f"bodies::{n}_tp_{s}")
            slots.append(f"{{{sid}, reinterpret_cast<void*>(&{fn})}}")
        if c.gc:
            slots.append(f"{{Py_tp_traverse, reinterpret_cast<void*>(&slot_traverse<cls::{n}>)}}")
            slots.append(f"{{Py_tp_clear, reinterpret_cast<void*>(&slot_clear<cls::{n}>)}}")
        if slots:
            out.append(f"const PyType_Slot k_slots_{n}[] = {{")
            out += [f"    {s}," for s in slots]
            out.append("};")
        items = ", ".join([
            f"k_methods_{n}" if methods else "{}",
            f"k_getters_{n}" if c.properties else "{}",
            f"k_setters_{n}" if writable else "{}",
            f"k_attributes_{n}" if c.attributes else "{}",
            f"k_slots_{n}" if slots else "{}",
        ])
        module = c_string(c.module) if c.module else "nullptr"
        out.append(f"const ClassDescription k_description_{n}{{\n    {c_string(n)}, {module},\n"
                   f"    {c_string(class_doc(c))},\n"
                   f"    &dealloc_instance<cls::{n}>, {generated}, ClassItems{{{items}}},\n"
                   f"    sizeof(Instance<cls::{n}>), {'true' if c.gc else 'false'}}};\n")
        return out


    def enum_table(self, c: Class) -> list[str]:
        n = c.name
        names = ", ".join(c_string(m) for m in c.enum_members)
        codes = ", ".join(f"{code}u" for code in c.enum_codes)
        return [f"const EnumTable& cls::{n}::enum_table() {{",
                f"  static constexpr const char* k_names[] = {{{names}}};",
                f"  static constexpr std::uint32_t k_codes[] = {{{codes}}};",
                f"  static OnceCell k_cells[{len(c.enum_members)}];",
                f"  static const EnumTable k_table{{{c_string(n)}, k_names, k_codes, k_cells}};",
                "  return k_table;", "}\n"]


def generate(data_path: str, out_base: str, root: str) -> dict[str, str]:
    with open(data_path, "rb") as f:
        raw_bytes = f.read()
    rel = os.path.relpath(data_path, root)
    data = tomllib.loads(raw_bytes.decode("utf-8"))
    model = Model(data, raw_bytes.decode("utf-8").splitlines(), rel)
    em = Emitter(model, rel.replace(os.sep, "/"), out_base)
    files = {out_base + ".gen.hpp": em.header()}
    for k, text in enumerate(em.sources()):
        files[out_base + (".gen.cpp" if k == 0 else f"_{k + 1}.gen.cpp")] = text
    return files


def leftover_parts(out_base: str, files: dict) -> list[str]:
    """Part files of an earlier, longer cut: compiled beside the new ones they would define
    everything twice."""
    folder, stem = os.path.split(out_base)
    pattern = re.compile(re.escape(stem) + r"_\d+\.gen\.cpp")
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if pattern.fullmatch(n) and os.path.join(folder, n) not in files)


def main(argv: list[str]) -> int:
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if len(args) == 2:
        targets = [(args[0], args[1])]
    elif not args:
        targets = [(os.path.join(root, d), os.path.join(root, o)) for d, o in TARGETS]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    outputs = {}
    try:
        for data, out in targets:
            outputs.update(generate(data, out, root))
    except DataError as e:
        print(e, file=sys.stderr)
        return 1
    stale = []
    for _, out in targets:
        for path in leftover_parts(out, outputs):
            if check:
                stale.append(path)
            else:
                os.remove(path)
    for path, text in outputs.items():
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if old == text:
            continue
        if check:
            stale.append(path)
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    if stale:
        print("stale generated files (run tools/codegen/gen_py_classes.py): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
