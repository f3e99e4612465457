"""Runs each pytest file of a folder in a process of its own, JOBS at a time, longest first.

    python tools/pytest_files.py --jobs N --state DIR TESTS

The slowest files come first, by the times of the last run kept in DIR/pytest-times.json (file
size stands in for a file never timed), so that the last to finish are short. Every file's output
goes to DIR/pytest-logs/; that of a file which failed is printed whole at the end. The last line
sums the files' summaries, in pytest's words: "2743 passed, 3 skipped in 301.2s". The exit status
is 1 when any file failed, had an error or collected no test.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

OUTCOMES = ("failed", "passed", "skipped", "deselected", "xfailed", "xpassed", "warnings", "errors")
COUNT = re.compile(r"(\d+) (failed|passed|skipped|deselected|xfailed|xpassed|warnings?|errors?)\b")


def summary_counts(text):
    """The counts of pytest's last summary line ("== 3 passed, 1 skipped in 0.12s ==")."""
    for line in reversed(text.splitlines()):
        if " in " in line and COUNT.search(line):
            counts = {}
            for number, word in COUNT.findall(line):
                word = {"warning": "warnings", "error": "errors"}.get(word, word)
                counts[word] = counts.get(word, 0) + int(number)
            return counts
    return {}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--state", type=Path, required=True)
    parser.add_argument("tests", type=Path)
    args = parser.parse_args()

    files = sorted(p for p in args.tests.rglob("test_*.py") if p.is_file())
    times_path = args.state / "pytest-times.json"
    try:
        times = json.loads(times_path.read_text())
    except (OSError, ValueError):
        times = {}
    names = {p: str(p.relative_to(args.tests)) for p in files}
    # About 4 KB of test text takes a second; only the order matters.
    weight = {p: times.get(names[p], p.stat().st_size / 4096) for p in files}
    queue = sorted(files, key=lambda p: -weight[p])

    logs = args.state / "pytest-logs"
    logs.mkdir(parents=True, exist_ok=True)
    (args.state / "pytest-tmp").mkdir(exist_ok=True)
    running = {}
    results = {}
    start = time.monotonic()
    while queue or running:
        while queue and len(running) < max(1, args.jobs):
            path = queue.pop(0)
            stem = names[path].replace(os.sep, "__")[:-3]
            log = open(logs / f"{stem}.log", "w")
            # A base folder of its own: pytest removes old numbered folders of a shared one.
            cmd = [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                   f"--basetemp={args.state / 'pytest-tmp' / stem}", str(path)]
            running[path] = (subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT), log, time.monotonic())
        time.sleep(0.05)
        for path, (proc, log, began) in list(running.items()):
            if proc.poll() is None:
                continue
            log.close()
            del running[path]
            results[path] = (proc.returncode, time.monotonic() - began, Path(log.name))

    total = {}
    failed = []
    for path in files:
        code, seconds, log = results[path]
        times[names[path]] = round(seconds, 2)
        text = log.read_text(errors="replace")
        for word, n in summary_counts(text).items():
            total[word] = total.get(word, 0) + n
        if code != 0:
            failed.append((path, code, text))
    times_path.write_text(json.dumps(times, indent=1, sort_keys=True) + "\n")

    for path, code, text in failed:
        print(f"==== {names[path]}: exit status {code} ====")
        print(text, end="" if text.endswith("\n") else "\n")
    if failed:
        print("files that failed: " + ", ".join(names[p] for p, _, _ in failed))
    words = [f"{total[w]} {w}" for w in OUTCOMES if total.get(w)]
    print(f"{', '.join(words) or 'no tests ran'} in {time.monotonic() - start:.1f}s "
          f"({len(files)} files, {max(1, args.jobs)} at a time)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
