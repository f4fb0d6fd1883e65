"""trel.batch: output paths, the command line, and runs on a real Dask cluster on
127.0.0.1 that loses a worker midway."""

import json
import os
import signal
import subprocess
import sys
import time
import types

import pytest

import trel
import trel.batch as batch
from conftest import photo_like, run_tool

distributed = pytest.importorskip("distributed")

STARTUP_SECONDS = 60


@pytest.mark.parametrize("inputs, options, expected", [
    (["/in/a/x.png", "/in/b/y.tif"], {}, ["/out/x.png", "/out/y.tif"]),
    (["/in/a/x.png", "/in/b/y.tif"], {"format": "jpg"}, ["/out/x.jpg", "/out/y.jpg"]),
    (["/in/a/x.png", "/in/b/c/y.png"], {"keep_tree": True},
     ["/out/a/x.png", "/out/b/c/y.png"]),
    (["/in/a/x.png"], {"keep_tree": True}, ["/out/x.png"]),
    (["/in/a/x.png", "/in/b/y.png"], {"keep_tree": True, "base": "/", "format": ".bmp"},
     ["/out/in/a/x.bmp", "/out/in/b/y.bmp"]),
])
def test_plan_names_the_outputs(inputs, options, expected):
    assert [output for _, output in batch.plan(inputs, "/out", **options)] == expected


@pytest.mark.parametrize("inputs, options, message", [
    (["/in/a/x.png", "/in/b/x.png"], {}, "would both write"),
    (["/in/a/x.wmf"], {}, "cannot write"),
    (["/in/a/x.png"], {"keep_tree": True, "base": "/elsewhere"}, "does not lie under"),
])
def test_plan_refuses_outputs_that_cannot_be(inputs, options, message):
    with pytest.raises(ValueError, match=message):
        batch.plan(inputs, "/out", **options)


def run_batch(*args, timeout=300):
    """Runs the command line in a process group of its own, which a timeout ends whole
    (a local cluster's workers too)."""
    process = subprocess.Popen([sys.executable, "-m", "trel.batch", *map(str, args)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)  # whatever the run left behind
        except ProcessLookupError:
            pass
        process.wait()
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


@pytest.mark.parametrize("args, message", [
    (["resample", "--files-from", "LIST", "-o", "OUT"], "WxH"),
    (["resample", "20x20", "--kernel", "sinc", "--files-from", "LIST", "-o", "OUT"], "sinc"),
    (["resample", "20x20", "--files-from", "missing-list", "-o", "OUT"], "missing-list"),
    (["sharpen", "--files-from", "LIST", "-o", "OUT"], "unknown operation"),
])
def test_bad_command_lines_process_nothing(tmp_path, args, message):
    listing = tmp_path / "list"
    listing.write_text(str(tmp_path / "in.png") + "\n")
    args = [str(listing) if a == "LIST" else str(tmp_path / "out") if a == "OUT" else a
            for a in args]
    finished = run_batch(*args)
    assert finished.returncode == 2
    assert message in finished.stderr
    assert not (tmp_path / "out").exists()


def make_pictures(folder, count, size=(120, 160)):
    """count different pictures in three subfolders; their paths."""
    paths = []
    for n in range(count):
        path = folder / "abc"[n % 3] / f"picture{n:03d}.png"
        path.parent.mkdir(parents=True, exist_ok=True)
        trel.save(photo_like(*size, seed=n), path)
        paths.append(str(path))
    return paths


def tool_outputs(tool, folder, paths, tool_args):
    """What the tool makes of the pictures, by subfolder, as {relative path: bytes}."""
    expected = {}
    for sub in sorted({os.path.basename(os.path.dirname(p)) for p in paths}):
        out = folder / sub
        out.mkdir(parents=True)
        run_tool(tool, tool_args[0], "-o", out, "-j", 4, *tool_args[1],
                 *[p for p in paths if os.path.basename(os.path.dirname(p)) == sub],
                 *tool_args[2])
        for name in os.listdir(out):
            expected[os.path.join(sub, name)] = (out / name).read_bytes()
    return expected


def files_under(folder):
    """Every file under folder, hidden ones too, as {relative path: bytes}."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as stream:
                found[os.path.relpath(path, folder)] = stream.read()
    return found


def test_local_cluster_run_from_the_command_line(tmp_path, tool):
    paths = make_pictures(tmp_path / "in", 6)
    listing = tmp_path / "list"
    listing.write_text("\n".join(paths) + "\n")
    finished = run_batch("rotate", 30, "--enlarge", "--background", "ff8000",
                         "--files-from", listing, "-o", tmp_path / "out", "--keep-tree",
                         "--workers", 2, "--json", "--format", "bmp")
    assert finished.returncode == 0, finished.stderr
    records = [json.loads(line) for line in finished.stdout.splitlines()]
    assert [r["input"] for r in records] == paths
    assert all(list(r) == list(batch.RECORD_KEYS) for r in records)
    assert {r["status"] for r in records} == {"ok"}
    first = records[0]
    assert first["pixel_format"] == "24 bit" and first["bytes_written"] == os.path.getsize(
        first["output"]) and first["milliseconds"] > 0
    expected = tool_outputs(tool, tmp_path / "tool", paths,
                            ("rotate", ["--format", "bmp"], ["30", "--enlarge",
                                                             "--background", "ff8000"]))
    assert files_under(tmp_path / "out") == expected
    # The records are the tool's --json records, but for the time taken.
    (tmp_path / "tool-tree").mkdir()
    tool_lines = run_tool(tool, "rotate", "-o", tmp_path / "tool-tree", "--keep-tree", "--json",
                          "--format", "bmp", *paths, "30", "--enlarge", "--background", "ff8000")

    def comparable(record, outdir):
        return {**record, "milliseconds": None,
                "output": os.path.relpath(record["output"], outdir)}

    assert [comparable(json.loads(line), tmp_path / "tool-tree")
            for line in tool_lines.splitlines()] == [
        comparable(r, tmp_path / "out") for r in records]


def test_failures_are_records_and_the_others_are_written(tmp_path):
    good = make_pictures(tmp_path / "in", 2)
    broken = tmp_path / "in" / "broken.png"
    broken.write_bytes(b"\x89PNG\r\n\x1a\n not a picture")
    # Workers in this process talk to the scheduler in memory, never over the network.
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        records = batch.run(client, "flip", [*good, str(broken)], str(tmp_path / "out"))
    assert [r["status"] for r in records] == ["ok", "ok", "error"]
    assert records[2]["message"] and records[2]["width"] is None
    assert sorted(os.listdir(tmp_path / "out")) == ["picture000.png", "picture001.png"]


# ------------------------------------------------------------------ a real cluster

def start(command, log, processes):
    """Starts a Dask command in a process group of its own (so that teardown reaches
    everything it starts) and keeps it for teardown."""
    process = subprocess.Popen([sys.executable, "-m", "dask", *command], stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    processes.append(process)
    return process


def stop(processes):
    """Ends every process group: politely, then by force; waits for each."""
    for process in processes:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
    deadline = time.monotonic() + 15
    for process in processes:
        try:
            process.wait(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
    for process in processes:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(timeout=30)


@pytest.fixture
def cluster(tmp_path):
    """A scheduler and three one-thread workers, each its own process, on 127.0.0.1 with
    ports the system chooses. The scheduler closes itself after five idle minutes and
    the workers a minute after losing it, should even the teardown never run."""
    processes = []
    logs = tmp_path / "logs"
    logs.mkdir()
    scheduler_file = tmp_path / "scheduler.json"
    client = None
    try:
        with open(logs / "scheduler.log", "wb") as log:
            start(["scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                   "--scheduler-file", str(scheduler_file), "--idle-timeout", "300"],
                  log, processes)
        deadline = time.monotonic() + STARTUP_SECONDS
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        workers = []
        for n in range(3):
            with open(logs / f"worker{n}.log", "wb") as log:
                workers.append(start(
                    ["worker", "--scheduler-file", str(scheduler_file), "--nthreads", "1",
                     "--no-nanny", "--host", "127.0.0.1", "--no-dashboard",
                     "--death-timeout", "60", "--local-directory", str(tmp_path / f"w{n}")],
                    log, processes))
        client = distributed.Client(scheduler_file=str(scheduler_file),
                                    timeout=STARTUP_SECONDS)
        client.wait_for_workers(3, timeout=STARTUP_SECONDS)
        address = json.loads(scheduler_file.read_text())["address"]
        assert address.startswith("tcp://127.0.0.1:")
        yield types.SimpleNamespace(client=client, address=address, workers=workers)
    finally:
        if client is not None:
            client.close()
        stop(processes)
        assert all(p.poll() is not None for p in processes)


def test_cluster_loses_a_worker_and_writes_every_output_once(tmp_path, tool, cluster):
    paths = make_pictures(tmp_path / "in", 300)
    outdir = tmp_path / "out"
    victim = cluster.workers[0]
    killed_at = []

    def kill_one_worker_midway(done, total):
        if not killed_at and done >= 30:
            os.kill(victim.pid, signal.SIGKILL)
            killed_at.append(done)

    records = batch.run(cluster.client, "resample", paths, str(outdir), width=320, height=240,
                        kernel="lanczos3", keep_tree=True, format="jpg", quality=80,
                        progress=kill_one_worker_midway)
    assert killed_at and killed_at[0] < 150 and victim.wait(timeout=30) == -signal.SIGKILL
    assert [r["status"] for r in records] == ["ok"] * 300, [r for r in records if r["status"] != "ok"]
    assert [r["input"] for r in records] == paths
    assert all((r["width"], r["height"]) == (320, 240) for r in records)

    # Exactly the expected files, no temporaries and no second copies, each equal to
    # what the tool writes.
    expected = tool_outputs(tool, tmp_path / "tool", paths,
                            ("resample", ["--format", "jpg", "--quality", "80"],
                             ["320x240", "--kernel", "lanczos3"]))
    assert len(expected) == 300
    written = files_under(outdir)
    assert sorted(written) == sorted(expected)
    assert written == expected

    # Run again from the command line: everything is there, nothing is processed.
    times = {p: os.stat(os.path.join(outdir, p)).st_mtime_ns for p in written}
    listing = tmp_path / "list"
    listing.write_text("\n".join(paths) + "\n")
    finished = run_batch("resample", "320x240", "--kernel", "lanczos3", "--files-from", listing,
                         "-o", outdir, "--keep-tree", "--format", "jpg", "--quality", "80",
                         "--skip-existing", "--scheduler", cluster.address, "--json")
    assert finished.returncode == 0, finished.stderr
    again = [json.loads(line) for line in finished.stdout.splitlines()]
    assert [r["status"] for r in again] == ["skipped"] * 300
    assert {p: os.stat(os.path.join(outdir, p)).st_mtime_ns for p in written} == times
