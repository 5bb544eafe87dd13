#!/usr/bin/env python3
"""Prints the goals of bench/README.md as ratios of the medians in one pelmora_bench JSON file."""
import json
import re
import sys

KINDS = ["FILM_cinepak", "AVI_cinepak", "AVI_msvideo1", "AVI_raw24"]
DEPTHS = [8, 15, 16, 24, 32]
SIZES = ["128x120_widened", "320x240"]
LARGER_SIZES = ["320x240", "640x480", "1280x720"]


def medians(path):
    with open(path) as f:
        data = json.load(f)
    result = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = re.sub(r"/min_time:[0-9.]+", "", b["run_name"])
        result[name] = b["cpu_time"]  # per iteration, in the benchmark's unit
        result[name + "@unit"] = b["time_unit"]
    return result


def seconds(m, name):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    if name not in m:
        return None
    return m[name] * scale[m[name + "@unit"]]


def ratio(m, reference, measured):
    r, t = seconds(m, reference), seconds(m, measured)
    return None if r is None or t is None else r / t


def show(value, goal):
    if value is None:
        return "   n/a        "
    mark = "" if goal is None else ("  met" if value >= goal else "  NOT met")
    return f"{value:6.2f}x{mark:9}"


def main():
    m = medians(sys.argv[1])
    print("Pipeline per frame (median CPU time) and ratios: vs decode + swscale, vs decode alone")
    print(f"{'kind':14} {'depth':>5} {'pipeline':>11} {'vs sws':>16} {'vs decode':>16}")
    for kind in KINDS:
        for depth in DEPTHS:
            pipe = f"Pipeline/{kind}/{depth}bit"
            t = seconds(m, pipe)
            if t is None:
                continue
            goal_sws = 2.0 if depth == 32 else None
            goal_dec = 0.5 if depth == 32 else None
            print(f"{kind:14} {depth:5} {t * 1e6:9.1f}us "
                  f"{show(ratio(m, f'DecodeSwscale/{kind}/{depth}bit', pipe), goal_sws):>16} "
                  f"{show(ratio(m, f'DecodeOnly/{kind}', pipe), goal_dec):>16}")
    print()
    print("Larger pictures: pipeline vs decode + swscale at 32 bits; 8-bit pipeline vs 32-bit")
    print(f"{'kind':24} {'32-bit':>9} {'vs sws':>16} {'8-bit':>9} {'32 / 8 bit':>16}")
    for kind in ["AVI_msvideo1", "AVI_raw24"]:
        for size in LARGER_SIZES:
            name = f"{kind}@{size}"
            t32 = seconds(m, f"Pipeline/{name}/32bit")
            t8 = seconds(m, f"Pipeline/{name}/8bit")
            if t32 is None:
                continue
            print(f"{name:24} {t32 * 1e6:7.1f}us "
                  f"{show(ratio(m, f'DecodeSwscale/{name}/32bit', f'Pipeline/{name}/32bit'), 2.0):>16} "
                  f"{(t8 or 0) * 1e6:7.1f}us "
                  f"{show(ratio(m, f'Pipeline/{name}/32bit', f'Pipeline/{name}/8bit'), 1 / 1.5):>16}")
    print()
    print("8-bit pipeline against the same kind's 32-bit pipeline (goal: 8-bit <= 1.5x, ratio >= 0.67)")
    for kind in KINDS:
        r = ratio(m, f"Pipeline/{kind}/32bit", f"Pipeline/{kind}/8bit")
        if r is not None:
            print(f"{kind:14} {show(r, 1 / 1.5):>16}  (8-bit takes {1 / r:.2f}x)")
    print()
    print("ConvertPicture against memcpy of the same output bytes")
    print(f"{'depth':>5} {'size':16} {'convert':>10} {'memcpy':>10} {'ratio':>16}")
    for size in SIZES:
        for depth in DEPTHS:
            conv = f"ConvertPicture/{depth}bit/{size}"
            copy = f"Memcpy/{depth}bit/{size}"
            if seconds(m, conv) is None:
                continue
            goal = 0.25 if depth == 8 else 0.5
            print(f"{depth:5} {size:16} {seconds(m, conv) * 1e6:8.1f}us "
                  f"{seconds(m, copy) * 1e6:8.1f}us {show(ratio(m, copy, conv), goal):>16}")


if __name__ == "__main__":
    main()
