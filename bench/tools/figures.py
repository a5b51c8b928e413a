#!/usr/bin/env python3
"""Turns benchmark results into rows of the figures table, and rows into the table.

  figures.py rows RESULT.json...  Google Benchmark JSON -> TSV rows on stdout;
                                    several files are runs of one program, one
                                    repetition each (scripts/bench.sh's
                                    interleaved programs)
  figures.py table ROWS.tsv OUT.md  TSV rows -> the table on stdout and, with
                                    the machine it ran on, in OUT.md

A row is  figure <TAB> goal <TAB> measured <TAB> reference  (bench/README.md).
"""
import datetime
import json
import os
import platform
import statistics
import sys

# Fields every Google Benchmark run has; any other number in a run is a user counter.
STANDARD = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "label",
    "aggregate_name", "aggregate_unit", "error_occurred", "error_message", "bytes_per_second",
    "items_per_second",
}
KEYS = {"figure", "goal", "unit", "ref"}


def number(v):
    """Three significant digits, without an exponent for everyday sizes."""
    a = abs(v)
    if a >= 100 or v == int(v):
        return f"{v:.0f}"
    if a >= 10:
        return f"{v:.1f}"
    if a >= 1:
        return f"{v:.2f}"
    return f"{v:.3g}"


def with_unit(v, unit):
    return f"{number(v)} {unit}".strip()


def parse_label(label):
    """'figure=...;goal=...' -> dict; a label that starts with no such key is the goal."""
    if not label:
        return {}
    if label.partition("=")[0].strip() not in KEYS:
        return {"goal": label}
    out = {}
    for part in label.split(";"):
        key, _, value = part.partition("=")
        if key.strip() in KEYS:
            out[key.strip()] = value.strip()
    return out


def chosen_runs(benchmarks):
    """One run per benchmark, in the program's order: the median when it was repeated."""
    runs, order = {}, []
    for b in benchmarks:
        name = b.get("run_name", b["name"])
        if name not in order:
            order.append(name)
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                runs[name] = b
        elif name not in runs:
            runs[name] = b
    return [(name, runs[name]) for name in order if name in runs]


def measured_value(run, unit):
    """The measured number and its unit."""
    if "value" in run:
        return run["value"], unit
    if "bytes_per_second" in run and not unit:
        return run["bytes_per_second"] / 1e6, "MB/s"
    if "items_per_second" in run and not unit:
        return run["items_per_second"], "/s"
    return run["real_time"], unit or run.get("time_unit", "ns")


def load_runs(paths):
    """name -> one run from each file, in the first file's order."""
    per_file = []
    for path in paths:
        with open(path) as f:
            per_file.append(chosen_runs(json.load(f).get("benchmarks", [])))
    order, place = [], {}
    for runs in per_file:
        for name, run in runs:
            if name not in order:
                order.append(name)
            if "family_index" in run:
                place[name] = (run["family_index"], run.get("per_family_instance_index", 0))
    # A shuffled run reports in the order it ran: rows keep the program's.
    if len(place) == len(order):
        order.sort(key=place.get)
    return [(name, [dict(runs).get(name) for runs in per_file]) for name in order]


def median_run(runs, unit):
    """Of the runs of one benchmark, the one whose measured value is the median
    (the lower middle of an even count); an errored run stands for them all."""
    for r in runs:
        if r is not None and r.get("error_occurred"):
            return r
    ok = sorted((r for r in runs if r is not None), key=lambda r: measured_value(r, unit)[0])
    return ok[(len(ok) - 1) // 2]


def ratio_spread(runs, ref_runs, unit, ref_unit):
    """' (median x; runs lowest x to highest x)': the measured value over the
    reference's, run by run; runs of one program's run are the pairs."""
    ratios = []
    for a, b in zip(runs, ref_runs):
        if a is None or b is None or a.get("error_occurred") or b.get("error_occurred"):
            continue
        av, au = measured_value(a, unit)
        bv, bu = measured_value(b, ref_unit)
        if au == bu and bv:
            ratios.append(av / bv)
    if len(ratios) < 2:
        return ""
    return (f" ({number(statistics.median(ratios))}x; runs {number(min(ratios))}x"
            f" to {number(max(ratios))}x)")


def rows_from_json(paths):
    all_runs = load_runs(paths)
    labels = {}
    for name, runs in all_runs:
        first = next(r for r in runs if r is not None)
        labels[name] = parse_label(first.get("label", ""))
    units = {name: labels[name].get("unit", "") for name, _ in all_runs}
    named = {name: median_run(runs, units[name]) for name, runs in all_runs}
    every = dict(all_runs)
    referenced = {l["ref"] for l in labels.values() if l.get("ref") in named}
    rows = []
    for name, _ in all_runs:
        if name in referenced:
            continue
        run = named[name]
        label = labels[name]
        figure = label.get("figure", name)
        if run.get("error_occurred"):
            rows.append((figure, label.get("goal", "-"), "ERROR: " + run.get("error_message", ""), "-"))
            continue
        value, unit = measured_value(run, label.get("unit", ""))
        measured = with_unit(value, unit)
        extras = [f"{k} {number(v)}" for k, v in run.items()
                  if k not in STANDARD and k not in ("value", "ref") and isinstance(v, (int, float))]
        if extras:
            measured += " (" + ", ".join(extras) + ")"
        ref = label.get("ref", "")
        if ref in named:
            ref_unit = labels[ref].get("unit", label.get("unit", ""))
            rv, ru = measured_value(named[ref], ref_unit)
            reference = f"{labels[ref].get('figure', ref)}: {with_unit(rv, ru)}"
            measured += ratio_spread(every[name], every[ref], label.get("unit", ""), ref_unit)
        elif "ref" in run:
            reference = f"{ref}: {with_unit(run['ref'], unit)}" if ref else with_unit(run["ref"], unit)
        else:
            reference = ref or "-"
        rows.append((figure, label.get("goal", "-"), measured, reference))
    for r in rows:
        print("\t".join(c.replace("\t", " ") for c in r))


def machine():
    cpu = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            mem = f", {kb / 1024 / 1024:.0f} GiB memory"
    except (OSError, ValueError, IndexError):
        pass
    return f"{cpu}, {os.cpu_count()} cores (nproc){mem}, {platform.system()} {platform.release()}"


HEADER = ("figure", "goal", "measured", "reference")


def table(rows_path, out_md):
    rows = []
    with open(rows_path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                continue
            cells = (line.split("\t") + ["-"] * 4)[:4]
            rows.append(tuple(c if c else "-" for c in cells))
    widths = [max(len(r[i]) for r in rows + [HEADER]) for i in range(4)]
    def show(r):
        return "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
    print(show(HEADER))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(show(r))
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    with open(out_md, "w") as f:
        f.write("# Figures\n\n")
        f.write(f"The last run of `make bench`, {when}, on {machine()}.\n\n")
        f.write("| " + " | ".join(HEADER) + " |\n|---|---|---|---|\n")
        for r in rows:
            f.write("| " + " | ".join(c.replace("|", "\\|") for c in r) + " |\n")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "rows":
        rows_from_json(sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "table":
        table(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
