#!/usr/bin/env python3
"""Holds every corpus file to the peer viewer's picture of it: precision >= 0.99,
flash/region recall >= 0.97 and extents that agree (scripts/peer-compare
measures them), except where tests/peer/expectations.txt accepts less by
design or marks the file pending a mend. Prints the table of every file; exits
non-zero when a file that is not pending misses a floor, fails to render, or
when the expectations name a file that is not in the corpus.

Usage: tests/peer/peer_corpus.py [--gerberhost PATH] [--corpus DIR] [-j N]
"""

import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

FLOORS = {"precision": 0.99, "recall": 0.97}


def read_expectations(path):
    """{file: {measure: floor or None}} of the accepted section (with the reason
    under "reason") and {file: fault} of the pending one."""
    accepted, pending, section, problems = {}, {}, None, []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            if line in ("[accepted]", "[pending]"):
                section = line[1:-1]
                continue
            words = line.split()
            name = words[0]
            where = "%s:%d" % (os.path.basename(path), number)
            if section == "accepted":
                entry, rest = {}, words[1:]
                while rest and "=" in rest[0]:
                    measure, _, floor = rest.pop(0).partition("=")
                    if measure not in ("precision", "recall", "extents"):
                        problems.append("%s: unknown measure %s" % (where, measure))
                        continue
                    if floor == "-":
                        entry[measure] = None
                    elif measure == "extents":
                        problems.append("%s: extents takes only '-'" % where)
                    else:
                        try:
                            entry[measure] = float(floor)
                        except ValueError:
                            problems.append("%s: floor %s is not a number" % (where, floor))
                if not rest:
                    problems.append("%s: %s has no reason" % (where, name))
                entry["reason"] = " ".join(rest)
                accepted[name] = entry
            elif section == "pending":
                if len(words) < 2:
                    problems.append("%s: %s names no fault" % (where, name))
                pending[name] = " ".join(words[1:])
            else:
                problems.append("%s: a line outside [accepted] and [pending]" % where)
    return accepted, pending, problems


def judge(result, accepted):
    """The measures a result misses, in words; empty when it passes."""
    if "error" in result:
        return ["error: " + result["error"]]
    rules = dict(FLOORS, extents=True)
    rules.update({k: v for k, v in accepted.get(result["file"], {}).items() if k != "reason"})
    missed = []
    for measure in ("precision", "recall"):
        floor, value = rules[measure], result[measure]
        # None: nothing to measure (no dark pixel of ours, no flash or region of
        # the peer's); an empty picture against a full one shows in the extents.
        if floor is not None and value is not None and value < floor:
            missed.append("%s %.4f < %.2f" % (measure, value, floor))
    if rules["extents"] is not None and not result["extents_ok"]:
        missed.append("extents: " + result["extents"])
    return missed


def number(value):
    return "-" if value is None else "%.4f" % value


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gerberhost", default=os.path.join(ROOT, "build", "bin", "gerberhost"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "tests", "fixtures", "corpus"))
    parser.add_argument("--expectations", default=os.path.join(HERE, "expectations.txt"))
    parser.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()

    accepted, pending, problems = read_expectations(args.expectations)
    corpus = sorted(n for n in os.listdir(args.corpus)
                    if not n.endswith(".md") and os.path.isfile(os.path.join(args.corpus, n)))
    for name in sorted(set(accepted) | set(pending)):
        if name not in corpus:
            problems.append("expectations name %s, which is not in the corpus" % name)

    started = time.monotonic()
    tool = [sys.executable, os.path.join(ROOT, "scripts", "peer-compare"), "--json",
            "--gerberhost", args.gerberhost, "-j", str(args.jobs)]
    done = subprocess.run(tool + [os.path.join(args.corpus, n) for n in corpus],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - started
    try:
        results = json.loads(done.stdout)
    except ValueError:
        print("peer_corpus: scripts/peer-compare gave no results (exit status %d): %s" %
              (done.returncode, done.stderr.strip()))
        return 1

    failed, still_pending, passing_pending = [], [], []
    rows = ["%-34s %9s %9s %-8s %s" % ("file", "precision", "recall", "extents", "verdict")]
    for result in results:
        name = result["file"]
        missed = judge(result, accepted)
        if name in pending:
            verdict = ("pending, fails: %s (%s)" % ("; ".join(missed), pending[name]) if missed
                       else "PENDING BUT PASSES: remove its line from [pending]")
            (still_pending if missed else passing_pending).append(name)
        elif missed:
            verdict = "FAILS: " + "; ".join(missed)
            failed.append(name)
        else:
            verdict = "ok" + (" (accepted: %s)" % accepted[name]["reason"]
                              if name in accepted else "")
        if "error" in result:
            rows.append("%-34s %9s %9s %-8s %s" % (name, "-", "-", "-", verdict))
        else:
            rows.append("%-34s %9s %9s %-8s %s" % (
                name, number(result["precision"]), number(result["recall"]),
                "ok" if result["extents_ok"] else "no", verdict))
    print("\n".join(rows))
    print()
    for problem in problems:
        print("peer_corpus: " + problem)
    print("peer_corpus: %d files in %.1f s: %d pass, %d fail, %d pending (%d of them pass now)"
          % (len(results), seconds, len(results) - len(failed) - len(still_pending),
             len(failed), len(still_pending) + len(passing_pending), len(passing_pending)))
    if failed:
        print("peer_corpus: failing: " + ", ".join(failed))
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main())
