#!/usr/bin/env python3
"""Runs our tempo analyser and the packaged detectors side by side over the
corpus and collects what each printed, with the CPU time it took.

    run_bench.py --corpus DIR --ours PROG --qm PROG --out FILE [--runs N]
                 [--parallel N] [--detectors A,B] [--scale-jobs N] [--raw DIR]
                 [--ours-before PROG]

--raw DIR keeps every detector's whole output of the first run, DIR/DETECTOR/FILE.txt,
for the beat-grid scores, and adds aubio's beat tracker (beats only, no tempo).

Files go one at a time; for each, the detectors run up to --parallel at once,
each pinned to a core of its own (taskset) so none of them can use more than
one. CPU time is
the child's user + system time from wait4, which counts the processes it
waited for too: bpm-tools' decoding by sox is counted, as it is part of that
tool. Writes FILE: detector, file, run, exit status, CPU seconds, the tempo
read from the output (empty when none), and the output's telling line.
Then, when ours is there, how its -j scales: every track in one call with
-j 1 on one core against -j N on N cores (the machine is shared: at most 6 by default).
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

NUMBER = r"([0-9]+(?:\.[0-9]+)?)"


def last_line(text):
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    return lines[-1] if lines else ""


def telling_line(text):
    """The line worth keeping from a detector's output: the last one that
    holds a number or says it could not detect, else the last one."""
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    for line in reversed(lines):
        if re.search(r"[0-9]|detect", line, re.I):
            return line
    return lines[-1] if lines else ""


# How each detector prints its tempo (read from their real output):
#   ours        "125.60\t0.93\t12.3\tsteady\t-\tFILE": the first column;
#               "-\t0.00\t-\tno steady beat\t-\tFILE" is no answer
#   aubio       one line "125.67 bpm", with " (uncertain)" after it when its
#               tracker doubts the answer: still its answer, and scored
#   bpm-tools   a bare number, "0.000" when it found nothing
#   soundstretch "Detected BPM rate 125.4" (one decimal), or
#               "Couldn't detect BPM rate." when it gives up
#   vamp        " 0.002902494, 9.999092971: 125.629 125.6 bpm": the value
#               after the colon (it studies the first 10 s only)
#   qm          a number on the first line (then "beats: t1 t2 ..."), or "no beats"
#   aubio beat  one beat time in s a line: no tempo, scored for its beats only
def parse_first_column(text):
    for line in text.splitlines():
        head = line.split("\t")[0].strip()
        if re.fullmatch(NUMBER, head):
            return float(head)
    return None


def parse_aubio(text):
    m = re.search(NUMBER + r"\s*bpm(?:\s*\(uncertain\))?\s*$", text.strip())
    return float(m.group(1)) if m else None


def parse_bare(text):
    m = re.fullmatch(NUMBER, last_line(text))
    return float(m.group(1)) if m else None


def parse_first_line(text):
    lines = text.strip().splitlines()
    m = re.fullmatch(NUMBER, lines[0].strip()) if lines else None
    return float(m.group(1)) if m else None


def parse_none(text):
    return None


def parse_soundstretch(text):
    m = re.search(r"Detected BPM rate\s+" + NUMBER, text)
    return float(m.group(1)) if m else None


def parse_vamp(text):
    m = re.search(r":\s*" + NUMBER + r"\s", text)
    return float(m.group(1)) if m else None


# The packaged detectors; decoding as each tool does it. bpm-tools reads raw
# 32-bit float mono at 44.1 kHz on its standard input, made by sox; the file
# name reaches the pipeline as an argument, never inside the command text.
BPM_PIPE = 'sox "$1" -t raw -r 44100 -e float -b 32 -c 1 - | bpm "${@:2}"'


# Detectors that give beats but no tempo: left out of the tempo table.
BEATS_ONLY = ("aubio beat",)


def detectors(ours, qm, beats, before=""):
    table = []
    if ours:
        table.append(("ours", lambda f: [ours, "-j", "1", f], parse_first_column))
    if before:
        table.append(("ours before", lambda f: [before, "-j", "1", f], parse_first_column))
    if qm:
        table.append(("qm", lambda f: [qm, "--beats", f], parse_first_line))
    table += [
        ("aubio", lambda f: ["aubio", "tempo", f], parse_aubio),
        ("bpm-tools", lambda f: ["bash", "-c", BPM_PIPE, "_", f], parse_bare),
        ("bpm-tools 60-200", lambda f: ["bash", "-c", BPM_PIPE, "_", f, "-m", "60", "-x", "200"],
         parse_bare),
        ("soundstretch", lambda f: ["soundstretch", f, "-bpm"], parse_soundstretch),
        ("vamp fixedtempo", lambda f: ["vamp-simple-host", "vamp-example-plugins:fixedtempo", f],
         parse_vamp),
    ]
    if beats:
        table.append(("aubio beat", lambda f: ["aubio", "beat", f], parse_none))
    return table


# A detector still running after this long on one file has hung: it is
# killed and the file counts as failed (the slowest take about a second).
TIMEOUT = 120.0


def start(argv, core, env):
    """Starts argv pinned to `core` with its output in a temporary file."""
    out = tempfile.TemporaryFile()
    proc = subprocess.Popen(["taskset", "-c", str(core)] + argv, stdout=out,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                            start_new_session=True)
    return proc, out


def run_file(path, table, cores, env):
    """Every detector on one file, as many at once as there are cores, each
    on a core of its own. Returns [(exit status, CPU seconds, output)] in the
    table's order."""
    results = [None] * len(table)
    waiting = list(range(len(table)))
    running = {}  # pid -> (detector index, core, Popen, output file, deadline)
    free = list(cores)
    while waiting or running:
        while waiting and free:
            i, core = waiting.pop(0), free.pop(0)
            proc, out = start(table[i][1](path), core, env)
            running[proc.pid] = (i, core, proc, out, time.time() + TIMEOUT)
        pid, status, usage = os.wait4(-1, os.WNOHANG)
        if pid == 0:
            for other, entry in running.items():
                if time.time() > entry[4]:  # a hung detector: its whole group goes
                    os.killpg(other, signal.SIGKILL)
            time.sleep(0.002)
            continue
        if pid not in running:
            continue
        i, core, proc, out, _ = running.pop(pid)
        free.append(core)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
        out.close()
        results[i] = (proc.returncode, usage.ru_utime + usage.ru_stime, text)
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--ours", default="")
    ap.add_argument("--qm", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--runs", type=int, default=3)
    # Detectors running at once on one file, each on a core of its own: the
    # machine is shared.
    ap.add_argument("--parallel", type=int, default=4)
    # Only these detectors (comma-separated names as in the table), e.g.
    # "ours,qm" while tuning.
    ap.add_argument("--detectors", default="")
    # -j scaling: ours over every track in one call with -j 1, then -j N.
    ap.add_argument("--scale-jobs", type=int, default=6)
    ap.add_argument("--raw", default="")
    # Another build of ours (e.g. main's) run beside it, as "ours before".
    ap.add_argument("--ours-before", default="")
    args = ap.parse_args()

    files = []
    with open(os.path.join(args.corpus, "truth.tsv")) as f:
        for line in f:
            if line.strip():
                files.append(line.split("\t")[0])
    table = detectors(args.ours, args.qm, bool(args.raw), args.ours_before)
    if args.detectors:
        wanted = args.detectors.split(",")
        table = [d for d in table if d[0] in wanted]
    # The last cores: the first ones are where a shared machine's other
    # jobs start.
    cores = sorted(os.sched_getaffinity(0))[-max(1, args.parallel):]
    env = dict(os.environ)
    env.setdefault("VAMP_PATH", "/usr/lib/x86_64-linux-gnu/vamp:/usr/lib/vamp:/usr/local/lib/vamp")

    began = time.time()
    with open(args.out, "w") as result:
        result.write("detector\tfile\trun\tstatus\tcpu\tbpm\toutput\n")
        for run in range(1, args.runs + 1):
            for n, name in enumerate(files, 1):
                path = os.path.join(args.corpus, name)
                for (det, _, parse), (status, cpu, text) in zip(table, run_file(path, table, cores, env)):
                    bpm = parse(text) if status == 0 else None
                    if bpm is not None and bpm <= 0:
                        bpm = None
                    result.write("%s\t%s\t%d\t%d\t%.4f\t%s\t%s\n" % (
                        det, name, run, status, cpu, "" if bpm is None else "%.4f" % bpm,
                        telling_line(text).replace("\t", " ")[:120]))
                    if args.raw and run == 1:
                        folder = os.path.join(args.raw, det.replace(" ", "-"))
                        os.makedirs(folder, exist_ok=True)
                        with open(os.path.join(folder, name + ".txt"), "w") as raw:
                            raw.write(text)
                if sys.stderr.isatty():
                    sys.stderr.write("\rrun %d/%d, file %d/%d" % (run, args.runs, n, len(files)))
            result.flush()
    if sys.stderr.isatty():
        sys.stderr.write("\n")
    print("bench-tempo: %d files x %d detectors x %d runs in %.0f s" % (
        len(files), len(table), args.runs, time.time() - began))
    if args.ours and args.scale_jobs > 1:
        scaling(args.ours, [os.path.join(args.corpus, f) for f in files], args.scale_jobs, args.runs, env)


def scaling(ours, paths, jobs, runs, env):
    """Ours over every track of the corpus in one call, with -j 1 on one core
    and -j N on N cores: the wall times (median of runs) and their ratio."""
    cores = sorted(os.sched_getaffinity(0))
    jobs = min(jobs, len(cores))
    walls = {1: [], jobs: []}
    for _ in range(runs):
        for j in (1, jobs):
            pinned = ",".join(str(c) for c in cores[-j:])
            began = time.time()
            done = subprocess.run(["taskset", "-c", pinned, ours, "-j", str(j)] + paths,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            walls[j].append(time.time() - began)
            if done.returncode != 0:
                print("bench-tempo: ours -j %d over the corpus exited %d" % (j, done.returncode))
    one, many = statistics.median(walls[1]), statistics.median(walls[jobs])
    print("ours over the whole corpus in one call, wall time (median of %d): -j 1 on 1 core %.1f s, "
          "-j %d on %d cores %.1f s: %.2f times faster" % (runs, one, jobs, jobs, many, one / many))


if __name__ == "__main__":
    main()
