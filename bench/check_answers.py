#!/usr/bin/env python3
"""Runs each benchmark once at its smallest size and fails when one gives a
wrong answer: the benchmarks check their own results (the planted operations,
the cells scanned, the documents changed, ...) and skip the state with an
error, or abort, when a result is wrong; Google Benchmark itself still exits 0
after an error.

    check_answers.py BENCH_BINARY [JOBS]

A family's instances differ by size, or, where its first arguments are
0, 1, ... n-1, by variant: the instances of the smallest first argument run,
or every variant. Each runs in its own process, so an abort names its
benchmark; JOBS of them (default 1) run at a time. A state skipped because
an input is absent (the shared corpus) counts as skipped, not failed.
"""
import concurrent.futures
import json
import re
import subprocess
import sys
import time

# Errors that say an input is not there, not that an answer is wrong.
ABSENT_INPUT = ("corpus not present", "no corpus")


def first_argument(name):
    """The first numeric argument of an instance name ("BM_X/rows:25/..."), or None."""
    for part in name.split("/")[1:]:
        value = part.split(":")[-1]
        if value.isdigit():
            return int(value)
    return None


def chosen(names):
    families = {}
    for name in names:
        families.setdefault(name.split("/")[0], []).append(name)
    picked = []
    for instances in families.values():
        firsts = [first_argument(name) for name in instances]
        if None in firsts or sorted(firsts) == list(range(len(firsts))):
            picked.extend(instances)
        else:
            smallest = min(firsts)
            picked.extend(n for n, f in zip(instances, firsts) if f == smallest)
    return picked


def run(binary, name):
    """(verdict, detail): verdict is "ok", "skipped" or "failed"."""
    done = subprocess.run(
        [binary, f"--benchmark_filter=^{re.escape(name)}$", "--benchmark_min_time=0",
         "--benchmark_format=json"],
        capture_output=True, text=True)
    if done.returncode != 0:
        return "failed", f"exit {done.returncode}: {done.stderr.strip()[-2000:]}"
    try:
        results = json.loads(done.stdout).get("benchmarks", [])
    except ValueError:
        return "failed", "no JSON report: " + done.stdout[-500:]
    if not results:
        return "failed", "did not run"
    for result in results:
        if result.get("error_occurred"):
            message = result.get("error_message", "")
            if message.startswith(ABSENT_INPUT):
                return "skipped", message
            return "failed", message
    return "ok", ""


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: check_answers.py BENCH_BINARY [JOBS]")
    binary = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    listed = subprocess.run([binary, "--benchmark_list_tests"], capture_output=True, text=True,
                            check=True).stdout.split()

    def timed(name):
        start = time.monotonic()
        verdict, detail = run(binary, name)
        return name, verdict, detail, time.monotonic() - start

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for done in concurrent.futures.as_completed([pool.submit(timed, n) for n in chosen(listed)]):
            name, verdict, detail, seconds = done.result()
            print(f"{verdict:7} {name} ({seconds:.1f} s){': ' + detail if detail else ''}", flush=True)
            failures += verdict == "failed"
    if failures:
        sys.exit(f"{failures} benchmarks gave a wrong answer or failed")


if __name__ == "__main__":
    main()
