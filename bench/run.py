#!/usr/bin/env python3
"""Runs every benchmark executable in a folder and prints each result as a ratio to its
baseline measured in the same run, then the goals table.

usage: run.py [FOLDER] [--goals FILE] [--filter REGEX]

  FOLDER         the benchmark executables (default build/release/bench)
  --goals FILE   the goals table (default goals.json beside this script)
  --filter REGEX passed to every executable as --benchmark_filter

Naming: a benchmark is "Group.Name[/args]". In each group the one whose Name starts with
"Baseline" is the baseline; every other member is printed as time / baseline time, using the
baseline with the same args when there is one. Counters a benchmark reports are printed too.

Goals: each row of the goals table names a bench and a baseline (from any executable of the
run), the ratio the bench must not exceed and, optionally, counters with the value they must
not exceed. A row without a baseline holds counters only (memory goals, say): the bench's
counters against their values. A row may also name a "floor" bench and a "within" margin: it
is then met too when its ratio is no more than the floor's ratio (over the same baseline)
plus the margin, for a goal whose limit is what the language itself costs. Every row is printed with its ratio beside its goal; rows that
fall short are marked SHORT, rows whose bench or baseline did not run are "not measured". A
summary line ends the output. Falling short does not change the exit status; a failed
executable does.
"""
import json, os, re, subprocess, sys

# Parts the benchmark library adds to a name for how it was run, not what was measured.
RUN_PARTS = re.compile(r"^(iterations|repeats|threads|min_time|min_warmup_time):|^(real_time|manual_time|process_time)$")
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def split(name):
    head, _, args = name.partition("/")
    group, _, member = head.partition(".")
    return group, member, args


def plain_name(name):
    """The name without the parts the benchmark library adds (/iterations:3, /real_time)."""
    parts = name.split("/")
    return "/".join([parts[0]] + [p for p in parts[1:] if not RUN_PARTS.match(p)])


def real_ns(b):
    return b["real_time"] * TO_NS.get(b.get("time_unit", "ns"), 1.0)


def usage():
    print(__doc__.strip())


def parse_args(argv):
    folder = "build/release/bench"
    goals = None
    bench_filter = None
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("-h", "--help"):
            usage()
            sys.exit(0)
        if a in ("--goals", "--filter"):
            if i + 1 >= len(argv):
                print(f"bench: {a} needs a value (see --help)", file=sys.stderr)
                sys.exit(2)
            if a == "--goals":
                goals = argv[i + 1]
            else:
                bench_filter = argv[i + 1]
            i += 2
            continue
        if a.startswith("-"):
            print(f"bench: unknown option \"{a}\" (expected --goals FILE or --filter REGEX; see --help)", file=sys.stderr)
            sys.exit(2)
        folder = a
        i += 1
    return folder, goals, bench_filter


def load_goals(path):
    """The goal rows of path; none when no path was given and the default file is missing."""
    explicit = path is not None
    if not explicit:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "goals.json")
    try:
        with open(path) as f:
            rows = json.load(f)["goals"]
    except FileNotFoundError:
        if explicit:
            print(f"bench: no goals file {path}", file=sys.stderr)
            sys.exit(2)
        return []
    except (ValueError, KeyError, TypeError) as e:
        print(f"bench: goals file {path} is not a JSON object with a \"goals\" list ({e})", file=sys.stderr)
        sys.exit(2)
    for row in rows:
        timed = "baseline" in row or "goal" in row
        if "bench" not in row or (timed and not ("baseline" in row and "goal" in row)) or (not timed and not row.get("counters")):
            print(f"bench: goal row {row} of {path} needs \"bench\" with \"baseline\" and \"goal\", "
                  f"or \"bench\" with \"counters\"", file=sys.stderr)
            sys.exit(2)
        if ("floor" in row) != ("within" in row) or ("floor" in row and not timed):
            print(f"bench: goal row {row} of {path} needs \"floor\" and \"within\" together, on a row with a baseline",
                  file=sys.stderr)
            sys.exit(2)
    return rows


def row_label(row):
    return f"{row['bench']} / {row['baseline']}" if "baseline" in row else row["bench"]


def counter_notes(row, bench):
    """The row's counters against their limits: (all within, notes)."""
    ok = True
    notes = []
    for counter, limit in row.get("counters", {}).items():
        value = bench.get(counter)
        if value is None:
            notes.append(f"{counter} not reported (goal <= {limit:g})")
            ok = False
            continue
        counter_ok = value <= limit
        ok = ok and counter_ok
        notes.append(f"{counter}={value:.4g} goal <= {limit:g}{'' if counter_ok else ' SHORT'}")
    return ok, notes


def print_goals(rows, measured):
    if not rows:
        return
    print("== goals")
    met = short = missing = 0
    width = max(len(row_label(r)) for r in rows)
    for row in rows:
        label = row_label(row)
        bench = measured.get(row["bench"])
        if "baseline" not in row:
            if bench is None:
                print(f"  {label:<{width}}   not measured ({row['bench']} did not run)")
                missing += 1
                continue
            ok, notes = counter_notes(row, bench)
            print(f"  {label:<{width}}   {'memory':<24} {'ok   ' if ok else 'SHORT'}   " + "; ".join(notes))
            if ok:
                met += 1
            else:
                short += 1
            continue
        base = measured.get(row["baseline"])
        goal = float(row["goal"])
        if bench is None or base is None:
            which = " and ".join(n for n, b in ((row["bench"], bench), (row["baseline"], base)) if b is None)
            print(f"  {label:<{width}}   not measured ({which} did not run)   goal <= x{goal:g}")
            missing += 1
            continue
        ratio = real_ns(bench) / real_ns(base)
        counters_ok, notes = counter_notes(row, bench)
        within_floor = False
        if "floor" in row:
            floor = measured.get(row["floor"])
            if floor is None:
                notes.append(f"floor {row['floor']} did not run")
            else:
                floor_ratio = real_ns(floor) / real_ns(base)
                within_floor = ratio <= floor_ratio + float(row["within"])
                notes.append(f"or within {row['within']:g} of {row['floor']} x{floor_ratio:.2f}")
        ok = (ratio <= goal or within_floor) and counters_ok
        line = f"  {label:<{width}}   x{ratio:<7.2f} goal <= x{goal:<5g} {'ok   ' if ok else 'SHORT'}"
        if notes:
            line += "   " + "; ".join(notes)
        print(line)
        if ok:
            met += 1
        else:
            short += 1
    print(f"goals: {met} met, {short} short, {missing} not measured, of {len(rows)}")


def main():
    folder, goals_path, bench_filter = parse_args(sys.argv[1:])
    if not os.path.isdir(folder):
        print(f"bench: no folder {folder}", file=sys.stderr)
        return 2
    goals = load_goals(goals_path)
    exes = sorted(f for f in os.listdir(folder)
                  if os.access(os.path.join(folder, f), os.X_OK) and not os.path.isdir(os.path.join(folder, f)))
    failed = 0
    measured = {}  # plain name -> result, across every executable
    for exe in exes:
        cmd = [os.path.join(folder, exe), "--benchmark_format=json"]
        if bench_filter:
            cmd.append(f"--benchmark_filter={bench_filter}")
        out = subprocess.run(cmd, capture_output=True, text=True)
        if out.returncode != 0:
            print(f"{exe}: failed ({out.returncode})\n{out.stderr}")
            failed += 1
            continue
        if not out.stdout.strip():
            continue  # the filter matched nothing in this executable
        results = [b for b in json.loads(out.stdout)["benchmarks"] if b.get("run_type") != "aggregate"]
        if not results:
            continue
        base = {}
        for b in results:
            g, m, a = split(b["name"])
            if m.startswith("Baseline"):
                base.setdefault(g, {})[a] = b
            if not b.get("error_occurred"):
                measured.setdefault(plain_name(b["name"]), b)
        print(f"== {exe}")
        for b in results:
            g, m, a = split(b["name"])
            t = b["real_time"]
            unit = b.get("time_unit", "ns")
            line = f"  {b['name']:<60} {t:12.1f} {unit}"
            if not m.startswith("Baseline") and g in base:
                ref = base[g].get(a) or next(iter(base[g].values()))
                line += f"   x{real_ns(b) / real_ns(ref):.2f} of {ref['name']}"
            extra = {k: v for k, v in b.items() if k not in (
                "name", "family_index", "per_family_instance_index", "run_name", "run_type",
                "repetitions", "repetition_index", "threads", "iterations", "real_time",
                "cpu_time", "time_unit", "label", "error_occurred", "error_message",
                "aggregate_name", "aggregate_unit")}
            if extra:
                line += "   " + " ".join(f"{k}={v:.4g}" if isinstance(v, float) else f"{k}={v}" for k, v in extra.items())
            if b.get("error_occurred"):
                line += f"   error: {b.get('error_message', '')}"
            print(line)
    print_goals(goals, measured)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
