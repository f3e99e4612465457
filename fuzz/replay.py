"""Replays every fuzz target on its checked-in inputs and on mutations of them made from a fixed seed:
each input once, with no coverage feedback, so that any two replays of one commit meet the same
inputs and give the same verdict. CI runs it; the open-ended, coverage-guided runs are `./dev fuzz`.

    python3 fuzz/replay.py BUILD_DIR [--jobs N] [--mutations N] [TARGET ...]

The checked-in inputs of a target are the ones `seeds.py` lays out (among them every input that
found a fault, and the first lines or files of the shared data folder when it is present). The
mutations are those libFuzzer's own mutators make (bytes erased, inserted, changed, shuffled or
copied, dictionary tokens and parts of other inputs put in), drawn from a generator seeded by the
target's name, so they follow from the checked-in inputs alone. Each target's inputs are written to
BUILD_DIR/replay/<target>/ and run by BUILD_DIR/fuzz/fuzz_<target> given as files; the digest printed
for each target (and for all of them) is SHA-256 over the inputs in name order, so two replays that
print one digest ran the same bytes. A failure leaves its log in BUILD_DIR/artifacts/<target>/ and
the replay exits 1 once every target has run.
"""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import seeds  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]
# Mutations a target gets when none is asked for: with the checked-in inputs, about as many inputs
# as the harnesses run in a few seconds each.
DEFAULT_MUTATIONS = 5000
# The largest mutation made, as libFuzzer's default bound on an input it makes.
MAX_MUTATION = 4096


def targets():
    return sorted(p.name[: -len("_fuzz.cpp")] for p in (ROOT / "fuzz").glob("*_fuzz.cpp"))


def read_dictionary(target):
    """The tokens of fuzz/dicts/<target>.dict."""
    path = ROOT / "fuzz" / "dicts" / f"{target}.dict"
    return read_dictionary_file(path) if path.exists() else []


def read_dictionary_file(path):
    """The tokens of a libFuzzer dictionary: one quoted string a line, `name=` allowed before it,
    with the escapes libFuzzer reads (\\\\, \\" and \\xHH)."""
    tokens = []
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#") or '"' not in line:
            continue
        body = line[line.index('"') + 1: line.rindex('"')]
        out, i = bytearray(), 0
        while i < len(body):
            c = body[i]
            if c == "\\" and i + 1 < len(body):
                if body[i + 1] == "x" and i + 3 < len(body):
                    out.append(int(body[i + 2: i + 4], 16))
                    i += 4
                    continue
                out += body[i + 1].encode()
                i += 2
                continue
            out += c.encode()
            i += 1
        tokens.append(bytes(out))
    return tokens


def mutate(rng, data, others, tokens):
    """One to four of libFuzzer's kinds of change to `data`, within MAX_MUTATION bytes."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(9)
        n = len(data)
        if kind == 0 and n > 1:  # erase a run
            at = rng.randrange(n)
            del data[at: at + rng.randint(1, max(1, min(8, n - at)))]
        elif kind == 1:  # insert a byte, or a run of one byte
            at = rng.randint(0, n)
            data[at:at] = bytes([rng.randrange(256)]) * rng.choice((1, 1, 1, rng.randint(2, 16)))
        elif kind == 2 and n:  # change a byte
            data[rng.randrange(n)] = rng.randrange(256)
        elif kind == 3 and n:  # flip a bit
            data[rng.randrange(n)] ^= 1 << rng.randrange(8)
        elif kind == 4 and n > 1:  # shuffle a few bytes
            at = rng.randrange(n)
            part = data[at: at + rng.randint(2, 8)]
            rng.shuffle(part)
            data[at: at + len(part)] = part
        elif kind == 5 and n:  # copy a part of the input elsewhere into it
            at = rng.randrange(n)
            part = data[at: at + rng.randint(1, 16)]
            to = rng.randint(0, n)
            data[to:to] = part
        elif kind == 6 and tokens:  # a dictionary token, inserted or written over
            token = rng.choice(tokens)
            at = rng.randint(0, n)
            if rng.random() < 0.5:
                data[at:at] = token
            else:
                data[at: at + len(token)] = token
        elif kind == 7 and others:  # a part of another input spliced in
            other = rng.choice(others)
            if other:
                at = rng.randrange(len(other))
                part = other[at: at + rng.randint(1, 64)]
                to = rng.randint(0, n)
                data[to: to + (rng.randint(0, len(part)) if rng.random() < 0.5 else 0)] = part
        elif kind == 8:  # an ASCII number changed
            digits = [i for i, c in enumerate(data) if 48 <= c <= 57]
            if digits:
                at = rng.choice(digits)
                data[at] = 48 + rng.randrange(10)
    return bytes(data[:MAX_MUTATION])


def replay_inputs(target, mutations):
    """The target's checked-in inputs, then its mutations, each once, by content."""
    checked_in = list(dict.fromkeys(seeds.inputs(target)))
    rng = random.Random(int.from_bytes(hashlib.sha256(target.encode()).digest()[:8], "big"))
    tokens = read_dictionary(target)
    made = []
    for _ in range(mutations if checked_in else 0):
        made.append(mutate(rng, rng.choice(checked_in), checked_in, tokens))
    return checked_in, list(dict.fromkeys(m for m in made if m not in set(checked_in)))


def digest_of(named):
    h = hashlib.sha256()
    for name in sorted(named):
        h.update(name.encode() + b"\0" + named[name] + b"\0")
    return h.hexdigest()


def run_target(build, target, mutations):
    checked_in, made = replay_inputs(target, mutations)
    named = {hashlib.sha1(data).hexdigest(): data for data in checked_in + made}
    folder = build / "replay" / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in named.items():
        (folder / name).write_bytes(data)
    artifacts = build / "artifacts" / target
    artifacts.mkdir(parents=True, exist_ok=True)
    log = artifacts / "replay.log"
    start = time.monotonic()
    # Inputs given as files run once each in name order; a crash, sanitizer report, timeout or
    # out-of-memory ends the run with a non-zero status and leaves the input beside the log.
    with open(log, "wb") as out:
        status = subprocess.call(
            [str(build / "fuzz" / f"fuzz_{target}"), "-timeout=20", "-rss_limit_mb=2048",
             f"-artifact_prefix={artifacts}/", *sorted(str(folder / name) for name in named)],
            stdout=out, stderr=subprocess.STDOUT, cwd=folder,
            env=dict(os.environ, ASAN_SYMBOLIZER_PATH="/usr/lib/llvm-19/bin/llvm-symbolizer"))
    return {"target": target, "checked_in": len(checked_in), "made": len(made), "digest": digest_of(named),
            "status": status, "seconds": time.monotonic() - start, "log": log, "named": named}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", type=Path)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--mutations", type=int, default=DEFAULT_MUTATIONS)
    parser.add_argument("targets", nargs="*")
    args = parser.parse_intermixed_args()
    chosen = args.targets or targets()
    unknown = sorted(set(chosen) - set(targets()))
    if unknown:
        sys.exit(f"no fuzz target {', '.join(unknown)}; targets: {' '.join(targets())}")
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda t: run_target(args.build, t, args.mutations), chosen))
    every = {}
    failed = []
    digests = []
    for r in results:
        verdict = "passed" if r["status"] == 0 else f"FAILED, status {r['status']}"
        print(f"replay {r['target']}: {r['checked_in']} checked in + {r['made']} mutations, "
              f"{r['seconds']:.1f} s, {verdict}, digest {r['digest'][:16]}")
        digests.append(f"replay {r['target']}: {len(r['named'])} inputs, digest {r['digest'][:16]}")
        every.update({f"{r['target']}/{name}": data for name, data in r["named"].items()})
        if r["status"] != 0:
            failed.append(r)
    total = (f"fuzz replay: {len(every)} inputs of {len(results)} targets, digest {digest_of(every)[:16]}, "
             f"{'passed' if not failed else 'failed: ' + ' '.join(r['target'] for r in failed)}")
    print(total)
    (args.build / "replay" / "digest.txt").write_text("\n".join(digests + [total]) + "\n", encoding="utf-8")
    report = []
    for r in failed:
        report.append(f"  fuzz replay {r['target']}: {r['log']}")
        lines = r["log"].read_bytes().decode("utf-8", "replace").splitlines()
        # The last input run is the one that failed: its name, the harness's report of what differed
        # and libFuzzer's verdict, without the stack frames.
        running = [i for i, line in enumerate(lines) if line.startswith("Running: ")]
        kept = [line for line in lines[running[-1] if running else 0:] if not line.lstrip().startswith("#")]
        report += ["    " + line[:400] for line in kept[:70]]
    if report:
        print("\n".join(report))
        # CI's summary repeats the failures last, since CI may show only the end of its output.
        if os.environ.get("QM_FUZZ_FAILURES"):
            Path(os.environ["QM_FUZZ_FAILURES"]).write_text("\n".join(report) + "\n", encoding="utf-8")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
