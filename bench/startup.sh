#!/usr/bin/env bash
# Whole-process figures of `selvane /?`: peak resident memory, time against
# /bin/true measured in the same run, and heap allocations from main to exit.
# Prints rows: figure <TAB> goal <TAB> measured <TAB> reference.
# shellcheck source=bench/tools/opening.sh
. "$(dirname "$0")/tools/opening.sh"

python3 - "$bin" <<'PY'
import os, resource, subprocess, sys, time
bin = sys.argv[1]
def run(argv):
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
# Peak RSS through /usr/bin/time, whose own small image is what the child
# starts from (a fork of this interpreter would count its pages too).
def peak_kb(argv):
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(r.stderr.strip().splitlines()[-1])
rss_kb = peak_kb([bin, "/?"])
true_kb = peak_kb(["/bin/true"])
def timed(argv, n):
    t = time.perf_counter()
    for _ in range(n):
        run(argv)
    return (time.perf_counter() - t) / n
for argv in ([bin, "/?"], ["/bin/true"]):  # warm the page cache
    timed(argv, 20)
n = 300
# Interleave the two so that machine load hits both alike.
a = b = 0.0
for _ in range(5):
    a += timed([bin, "/?"], n // 5)
    b += timed(["/bin/true"], n // 5)
a /= 5; b /= 5
print(f"selvane /? peak resident memory\t<= 1.5 MB\t{rss_kb/1024:.2f} MB\t/bin/true {true_kb/1024:.2f} MB")
print(f"selvane /? whole-process time\t<= 2.0x /bin/true\t{a*1e6:.0f} us ({a/b:.2f}x)\t/bin/true {b*1e6:.0f} us")
PY

ALLOC_COUNT_FILE="$work/count" LD_PRELOAD="$build/alloc_counter.so" "$bin" /? >/dev/null || true
read -r all own < "$work/count"
printf 'heap allocations, main to exit (selvane /?)\t0 by our code\t%s by our code\t%s in all (libc time-zone loading)\n' "$own" "$all"
