#!/usr/bin/python3
"""Files per second of a batch: 2,000 JPEG photos of 1600 x 1200 made 800 x 600 (JPEG out)
by trel.batch on 1, 2, 4 and 8 local Dask workers, beside `trel -j N` and GNU parallel
running `vips resize` and ImageMagick's `convert -resize` on the same files and cores.

    bench/bench_batch.py BUILD_DIR [--files N] [--workers 1,2,4,8]

Every program runs one thread per process (trel --threads 1, VIPS_CONCURRENCY=1,
MAGICK_THREAD_LIMIT=1), so that N processes use N cores. The Dask cluster is started
(and warmed up) before the clock starts, as a cluster serving many batches would be.
The files lie in /dev/shm where it has room: trel's saves sync every file to its disk,
which on a disk measures the disk rather than the programs.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

QUALITY = 90


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build folder (with cli/trel and python/trel)")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--distinct", type=int, default=16,
                        help="different pictures among the files (the rest are copies)")
    return parser.parse_args()


def make_inputs(trel, folder, count, distinct):
    import numpy
    rng = numpy.random.default_rng(1)
    y, x = numpy.mgrid[0:1200, 0:1600]
    originals = []
    for n in range(distinct):
        picture = numpy.empty((1200, 1600, 3), numpy.uint8)
        picture[..., 0] = (x * (n + 1) // 7) % 256
        picture[..., 1] = (y * 255 // 1199)
        picture[..., 2] = ((x + y) // (n + 2)) % 256
        picture = numpy.clip(picture + rng.integers(-20, 21, picture.shape), 0, 255)
        path = os.path.join(folder, f"photo{n:04d}.jpg")
        trel.save(picture.astype(numpy.uint8), path, quality=QUALITY)
        originals.append(path)
    paths = list(originals)
    for n in range(distinct, count):
        path = os.path.join(folder, f"photo{n:04d}.jpg")
        shutil.copyfile(originals[n % distinct], path)
        paths.append(path)
    return paths


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def count_outputs(folder, expected):
    found = len([name for name in os.listdir(folder) if name.endswith(".jpg")])
    if found != expected:
        raise RuntimeError(f"{folder}: {found} outputs instead of {expected}")


def timed(command, environment=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def single_thread_environment():
    environment = dict(os.environ)
    environment.update(VIPS_CONCURRENCY="1", MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1",
                       TREL_THREADS="1")
    return environment


def run_trel_tool(tool, inputs, out, workers):
    return timed([tool, "resample", "-o", out, "--format", "jpg", "-j", str(workers),
                  "--threads", "1", "--quality", str(QUALITY), "--quiet", *inputs,
                  "800x600", "--kernel", "lanczos3"])


def run_parallel(listing, out, workers, command):
    return timed(["parallel", "--will-cite", "-j", str(workers), "-a", listing, *command],
                 single_thread_environment())


def vips_command(out):
    return ["vips", "resize", "{}", f"{out}/{{/.}}.jpg[Q={QUALITY}]", "0.5"]


def magick_command(out):
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
    return [convert, "{}", "-resize", "800x600", "-quality", str(QUALITY), f"{out}/{{/.}}.jpg"]


def run_dask(trel_batch, client, inputs, out):
    start = time.perf_counter()
    records = trel_batch.run(client, "resample", inputs, out, width=800, height=600,
                             kernel="lanczos3", format="jpg", quality=QUALITY, threads=1)
    elapsed = time.perf_counter() - start
    failed = [r for r in records if r["status"] != "ok"]
    if failed:
        raise RuntimeError(f"trel.batch: {failed[0]}")
    return elapsed


def dask_timings(trel_batch, inputs, out, worker_counts):
    from distributed import Client, LocalCluster
    seconds = {}
    for workers in worker_counts:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None) as cluster, \
                Client(cluster) as client:
            run_dask(trel_batch, client, inputs[:2 * workers], fresh(out))  # imports trel
            seconds[workers] = run_dask(trel_batch, client, inputs, fresh(out))
            count_outputs(out, len(inputs))
        print(f"  trel.batch (Dask), {workers} workers: {seconds[workers]:.1f} s", flush=True)
    return seconds


def print_table(rows, worker_counts, files):
    print()
    print(f"Files per second, {files} JPEG files 1600x1200 -> 800x600 JPEG (Q{QUALITY}), "
          f"one thread per process, {os.cpu_count()} cores")
    header = f"| {'program':<34} |" + "".join(f" {f'{n} proc':>8} |" for n in worker_counts)
    header += f" {'scaling':>8} |"
    print(header)
    print("|" + "-" * 36 + "|" + "----------|" * (len(worker_counts) + 1))
    for name, seconds in rows.items():
        rates = [files / seconds[n] for n in worker_counts]
        cells = "".join(f" {rate:8.1f} |" for rate in rates)
        print(f"| {name:<34} |{cells} {rates[-1] / rates[0]:7.2f}x |")
    dask, tool = rows["trel.batch (Dask)"], rows["trel -j N"]
    overheads = ", ".join(f"{n}: {(dask[n] / tool[n] - 1) * 100:+.1f} %" for n in worker_counts)
    print(f"\nDask's time per file beside trel -j N (workers: difference): {overheads}")


def scratch_folder():
    """/dev/shm when it has room for the inputs and one set of outputs, else the usual."""
    try:
        room = os.statvfs("/dev/shm")
        if room.f_bavail * room.f_frsize > 3 << 30:
            return "/dev/shm"
    except OSError:
        pass
    return None


def main():
    arguments = parse_arguments()
    build = os.path.abspath(arguments.build)
    tool = os.path.join(build, "cli", "trel")
    package = os.path.join(build, "python")
    sys.path.insert(0, package)
    os.environ["PYTHONPATH"] = package + os.pathsep + os.environ.get("PYTHONPATH", "")
    import trel
    import trel.batch
    worker_counts = [int(n) for n in arguments.workers.split(",")]
    missing = [p for p in ("vips", "parallel") if shutil.which(p) is None]
    if missing:
        sys.exit(f"bench_batch: {', '.join(missing)} not installed")
    # A terminated run removes its files too (the inputs fill a gigabyte of memory).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    root = tempfile.mkdtemp(prefix="trel-bench-batch-", dir=scratch_folder())
    try:
        print(f"== batch benchmark: making {arguments.files} inputs in {root}", flush=True)
        inputs = make_inputs(trel, fresh(os.path.join(root, "in")), arguments.files,
                             arguments.distinct)
        listing = os.path.join(root, "list")
        with open(listing, "w") as stream:
            stream.write("\n".join(inputs) + "\n")
        out = os.path.join(root, "out")
        rows = {"trel.batch (Dask)": dask_timings(trel.batch, inputs, out, worker_counts)}
        peers = {
            "trel -j N": lambda n: run_trel_tool(tool, inputs, fresh(out), n),
            "parallel vips resize": lambda n: run_parallel(listing, fresh(out), n,
                                                          vips_command(out)),
            "parallel convert -resize (IM)": lambda n: run_parallel(listing, fresh(out), n,
                                                                   magick_command(out)),
        }
        for name, run in peers.items():
            rows[name] = {}
            for workers in worker_counts:
                rows[name][workers] = run(workers)
                count_outputs(out, len(inputs))
                print(f"  {name}, {workers} processes: {rows[name][workers]:.1f} s", flush=True)
        print_table(rows, worker_counts, len(inputs))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
