"""Shows how far a pip build of the module has gone, from pip's verbose output read on standard input.

    pip install -v ... 2>&1 | python tools/build_progress.py --log FILE [--every PERCENT]

Every line read goes to FILE. What is printed: the phase the build is in (configure, compile,
install) with the seconds since the build began, and the compile steps done of all from Ninja's
"[n/m]" lines: on a terminal one line kept up to date, elsewhere (CI, a pipe) a line each time
another PERCENT of the steps is done (5 by default) and a line when a step has run for a minute
without another finishing, so that a long link is not taken for a hung build. The failure
reports of the build (Ninja's "FAILED:" blocks, CMake errors, pip's "ERROR:" lines) are printed
whole. The exit status is 0: the caller takes the build's own status from pip.
"""
import argparse
import re
import sys
import threading
import time

STEP = re.compile(r"^\s*\[(\d+)/(\d+)\]")
PHASES = (("*** Configuring CMake", "configure"), ("*** Building project", "compile"),
          ("*** Installing project", "install"))
QUIET_SECONDS = 60


class Progress:
    """The printed side: phases, steps and failure reports, to `out`."""

    def __init__(self, out, every, live, clock=time.monotonic):
        self.out, self.every, self.live, self.clock = out, every, live, clock
        self.start = clock()
        self.lock = threading.Lock()
        self.done = self.total = 0
        self.bucket = -1
        self.last_print = self.start
        self.pending_line = False  # a live line is on screen without its line feed
        self.reporting = False  # inside a failure report, whose lines are all printed

    def seconds(self):
        return f"{self.clock() - self.start:.0f} s"

    def emit(self, text, live=False):
        if self.pending_line and not live:
            self.out.write("\n")
        self.out.write(("\r\x1b[K" if live else "") + text + ("" if live else "\n"))
        self.out.flush()
        self.pending_line = live
        self.last_print = self.clock()

    def line(self, raw):
        text = raw.rstrip("\n")
        with self.lock:
            step = STEP.match(text)
            if self.reporting:
                # A report runs until the build moves on or stops.
                if step or "ninja: build stopped" in text:
                    self.reporting = False
                else:
                    self.emit(text)
                    return
            stripped = text.strip()
            if stripped.startswith("FAILED:") or stripped.startswith("CMake Error"):
                self.reporting = True
                self.emit(text)
                return
            if stripped.startswith("ERROR:"):
                self.emit(text)
                return
            for marker, phase in PHASES:
                if stripped.startswith(marker):
                    self.emit(f"build: {phase} ({self.seconds()})")
                    return
            if stripped == "ninja: no work to do.":
                self.emit("build: nothing to compile")
                return
            if step:
                self.step(int(step.group(1)), int(step.group(2)))

    def step(self, done, total):
        if done == 0 or total == 0:
            return
        if total != self.total:  # a new Ninja run (the glob check before the build has its own)
            self.total, self.bucket = total, -1
        self.done = done
        percent = 100 * done // total
        status = f"build: [{done}/{total}] {percent}% ({self.seconds()})"
        if self.live:
            self.emit(status, live=True)
            return
        bucket = percent // self.every
        if bucket > self.bucket:
            self.bucket = bucket
            self.emit(status)

    def quiet_check(self):
        """The line of a step that has run for a minute with nothing printed (not on a terminal)."""
        with self.lock:
            if self.live or self.reporting or not self.total or self.done >= self.total:
                return
            if self.clock() - self.last_print >= QUIET_SECONDS:
                self.emit(f"build: [{self.done}/{self.total}] still running ({self.seconds()})")

    def finish(self, log_name):
        with self.lock:
            self.emit(f"build: pip ended after {self.seconds()} (its whole output: {log_name})")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True)
    parser.add_argument("--every", type=int, default=5)
    args = parser.parse_args(argv)
    sys.stdin.reconfigure(errors="replace")  # a compiler may quote bytes of a source that are not UTF-8
    progress = Progress(sys.stdout, max(1, args.every), sys.stdout.isatty())
    stop = threading.Event()

    def watch():
        while not stop.wait(5):
            progress.quiet_check()

    threading.Thread(target=watch, daemon=True).start()
    with open(args.log, "w", encoding="utf-8", errors="replace") as log:
        for raw in sys.stdin:
            log.write(raw)
            log.flush()
            progress.line(raw)
    stop.set()
    progress.finish(args.log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
