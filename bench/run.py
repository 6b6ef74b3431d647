#!/usr/bin/env python3
"""Runs every benchmark executable in a folder and prints each result as a ratio to its
baseline measured in the same run.

Naming: a benchmark is "Group.Name[/args]". In each group the one whose Name starts with
"Baseline" is the baseline; every other member is printed as time / baseline time, using the
baseline with the same args when there is one. Counters a benchmark reports are printed too.
"""
import json, os, subprocess, sys


def split(name):
    head, _, args = name.partition("/")
    group, _, member = head.partition(".")
    return group, member, args


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/release/bench"
    if not os.path.isdir(folder):
        print(f"bench: no folder {folder}", file=sys.stderr)
        return 2
    exes = sorted(f for f in os.listdir(folder)
                  if os.access(os.path.join(folder, f), os.X_OK) and not os.path.isdir(os.path.join(folder, f)))
    failed = 0
    for exe in exes:
        out = subprocess.run([os.path.join(folder, exe), "--benchmark_format=json"],
                             capture_output=True, text=True)
        if out.returncode != 0:
            print(f"{exe}: failed ({out.returncode})\n{out.stderr}")
            failed += 1
            continue
        results = [b for b in json.loads(out.stdout)["benchmarks"] if b.get("run_type") != "aggregate"]
        base = {}
        for b in results:
            g, m, a = split(b["name"])
            if m.startswith("Baseline"):
                base.setdefault(g, {})[a] = b
        print(f"== {exe}")
        for b in results:
            g, m, a = split(b["name"])
            t = b["real_time"]
            unit = b.get("time_unit", "ns")
            line = f"  {b['name']:<60} {t:12.1f} {unit}"
            if not m.startswith("Baseline") and g in base:
                ref = base[g].get(a) or next(iter(base[g].values()))
                line += f"   x{t / ref['real_time']:.2f} of {ref['name']}"
            extra = {k: v for k, v in b.items() if k not in (
                "name", "family_index", "per_family_instance_index", "run_name", "run_type",
                "repetitions", "repetition_index", "threads", "iterations", "real_time",
                "cpu_time", "time_unit", "label", "error_occurred", "error_message",
                "aggregate_name", "aggregate_unit")}
            if extra:
                line += "   " + " ".join(f"{k}={v:.4g}" if isinstance(v, float) else f"{k}={v}" for k, v in extra.items())
            print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
