"""Finds includes that point up the library order: a file of src/<lib>/ (sources, headers, tests,
benchmarks) that includes a header of a library listed after <lib> in QM_LIBRARIES.

    python tools/layer_check.py [--root ROOT] [--summary]

Tests and benchmarks are executables of their own above their library: besides the library and
those below it they may use the shared test helpers (tests/support, "quillmere/test_support/...")
and what the helpers link (the SMILES parser, to read their molecules), when they link the helpers.
A helper header counts with everything it includes, so a helper cannot carry a test further.
Prints one line per upward include and exits with 1 when there is any; --summary adds the counts
per kind of file and how many includes the helpers' allowance let through. CMake refuses upward
links (cmake/qm_add_library.cmake); this finds the includes that a link further down the list
would let through.

The binding (python/src) stands on the facade alone: besides the facade it may include the error
catalogue and the platform layer, the vocabulary every layer shares; an include of another library
is refused unless BINDING_EXCEPTIONS lists it for that file, with its reason (none is listed; an
entry that no longer matches an include is refused too, so the list only shrinks). Its call
framework (runtime/) includes no topic folder of the binding, only itself and the generated
catalogue.
"""
import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s*[<"]quillmere/([A-Za-z0-9_]+)/([^">]+)[">]', re.MULTILINE)
LIBRARIES = re.compile(r"set\(QM_LIBRARIES\s+([^)]*)\)")
SUFFIXES = {".hpp", ".cpp", ".h", ".inc", ".ipp"}


# Libraries every binding file may include besides the facade: the error catalogue (the error
# values the binding converts to exceptions) and the platform layer (files, locks, environment).
BINDING_SHARED = {"facade", "errors", "platform"}
BINDING_FRAMEWORK = "runtime"
BINDING_FRAMEWORK_MAY_INCLUDE = {"runtime", "generated"}
LOCAL_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s*"([A-Za-z0-9_]+)/[^"]+"', re.MULTILINE)

# File of python/src -> (libraries below the facade it still includes, why). Empty: every include
# of the binding names the facade, the error catalogue or the platform layer.
BINDING_EXCEPTIONS = {}


def library_order(root):
    text = (root / "CMakeLists.txt").read_text()
    found = LIBRARIES.search(text)
    if not found:
        raise SystemExit(f"{root / 'CMakeLists.txt'}: no set(QM_LIBRARIES ...)")
    return found.group(1).split()


def includes(path):
    """(line, library, header) of every quillmere include of a file."""
    text = path.read_text(errors="replace")
    for match in INCLUDE.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1), match.group(2)


def helper_reach(root):
    """For each shared test helper header: the libraries it includes, through other helpers too."""
    base = root / "tests/support/include/quillmere/test_support"
    direct = {}
    for header in sorted(base.glob("*.hpp")) if base.is_dir() else []:
        direct[header.name] = [(lib, name) for _, lib, name in includes(header)]
    reach = {}

    def walk(name, seen):
        if name in reach:
            return reach[name]
        libs = set()
        for lib, inner in direct.get(name, []):
            if lib == "test_support":
                if inner not in seen:
                    libs |= walk(inner, seen | {inner})
            else:
                libs.add(lib)
        reach[name] = libs
        return libs

    for name in direct:
        walk(name, {name})
    return reach


def helper_ceiling(root, rank):
    """The highest library the shared test helpers link (-1 without helpers)."""
    cmake = root / "tests/support/CMakeLists.txt"
    linked = re.findall(r"quillmere::([A-Za-z0-9_]+)", cmake.read_text()) if cmake.is_file() else []
    return max((rank[lib] for lib in linked if lib in rank), default=-1)


def links_helpers(cmake):
    return cmake.is_file() and "quillmere::test_support" in cmake.read_text()


def kind_of(relative):
    parts = relative.parts
    if "tests" in parts:
        return "tests"
    if "bench" in parts:
        return "benchmarks"
    if "include" in parts:
        return "public headers"
    return "sources"


def upward_includes(root):
    order = library_order(root)
    rank = {lib: i for i, lib in enumerate(order)}
    reach = helper_reach(root)
    helpers = helper_ceiling(root, rank)
    benches_link_helpers = links_helpers(root / "bench/CMakeLists.txt")
    found, allowed = [], 0
    for lib in order:
        folder = root / "src" / lib
        if not folder.is_dir():
            continue
        tests_link_helpers = links_helpers(folder / "CMakeLists.txt")
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root)
            kind = kind_of(relative.relative_to("src", lib))
            ceiling = rank[lib]
            if (kind == "tests" and tests_link_helpers) or (kind == "benchmarks" and benches_link_helpers):
                ceiling = max(ceiling, helpers)
            for line, target, header in includes(path):
                targets = sorted(reach.get(header, ())) if target == "test_support" else [target]
                for reached in targets:
                    if rank.get(reached, -1) <= rank[lib]:
                        continue
                    if rank[reached] <= ceiling:
                        allowed += 1
                        continue
                    via = f" through test_support/{header}" if target == "test_support" else ""
                    found.append((kind, f"{relative}:{line}: {lib} includes {reached}{via} "
                                        f"(quillmere/{target}/{header})"))
    return found, allowed


def binding_includes(root, exceptions=None):
    """Lines for every include of python/src that reaches below the facade without an exception, for
    every exception that matches no include, and for every include of a topic folder from the call
    framework."""
    exceptions = BINDING_EXCEPTIONS if exceptions is None else exceptions
    base = root / "python" / "src"
    found, used = [], {}
    for path in sorted(base.rglob("*")) if base.is_dir() else []:
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(base).as_posix()
        allowed = exceptions.get(relative, (set(), ""))[0]
        for line, target, header in includes(path):
            if target in BINDING_SHARED:
                continue
            if target in allowed:
                used.setdefault(relative, set()).add(target)
                continue
            found.append(f"python/src/{relative}:{line}: the binding includes {target} "
                         f"(quillmere/{target}/{header}); call it through the facade")
        if relative.split("/")[0] == BINDING_FRAMEWORK:
            text = path.read_text(errors="replace")
            for match in LOCAL_INCLUDE.finditer(text):
                if match.group(1) not in BINDING_FRAMEWORK_MAY_INCLUDE | {"quillmere"}:
                    line = text.count("\n", 0, match.start()) + 1
                    found.append(f"python/src/{relative}:{line}: the call framework includes the topic "
                                 f"folder {match.group(1)}/")
    for relative, (libraries, _) in sorted(exceptions.items()):
        for stale in sorted(libraries - used.get(relative, set())):
            found.append(f"python/src/{relative}: listed in BINDING_EXCEPTIONS for {stale}, which it no "
                         f"longer includes; strike it")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[1])
    parser.add_argument("--summary", action="store_true")
    args = parser.parse_args()
    found, allowed = upward_includes(args.root)
    binding = binding_includes(args.root)
    for _, line in found:
        print(line)
    for line in binding:
        print(line)
    if args.summary:
        kinds = ["sources", "public headers", "tests", "benchmarks"]
        counts = ", ".join(f"{sum(1 for k, _ in found if k == kind)} {kind}" for kind in kinds)
        print(f"upward includes: {len(found)} ({counts}); "
              f"{allowed} more of tests and benchmarks through the shared test helpers' links")
        print(f"binding includes below the facade: {len(binding)} refused, "
              f"{sum(len(libs) for libs, _ in BINDING_EXCEPTIONS.values())} excepted "
              f"in {len(BINDING_EXCEPTIONS)} files")
    return 1 if found or binding else 0


if __name__ == "__main__":
    sys.exit(main())
