"""Runs one of trel's operations over many files on a Dask cluster.

    python3 -m trel.batch OP [ARGS] --files-from LIST -o OUTDIR [--keep-tree] [--base DIR]
        [--skip-existing] [--scheduler tcp://HOST:PORT] [--workers N] [--json]
        [--format EXT] [--quality Q] [--compression C] [--threads N] [OP OPTIONS]

OP, ARGS and the OP OPTIONS are the trel tool's (``resample 800x600 --kernel lanczos3``).
Without --scheduler a local cluster of one worker process per core (one thread each)
does the work; with it, the cluster the scheduler runs. Every worker must see the input
and output paths. From Python::

    from distributed import Client
    records = trel.batch.run(Client("tcp://10.0.0.1:8786"), "resample", paths, "out",
                             width=800, height=600, format="jpg")

Each task processes one file or a few (chunk_size) and writes each output through a
temporary beside it that is renamed into place when complete, so that a task run again
after its worker was lost leaves neither a partial file nor a second copy. The records,
one per input in input order, carry the keys of RECORD_KEYS.
"""

import argparse
import json
import os
import re
import sys
import time

import trel
from trel import _operations

RECORD_KEYS = ("input", "output", "status", "message", "width", "height", "pixel_format",
               "bytes_written", "milliseconds")

# The operations and their parameters, from the library's table.
OPERATIONS = {description["name"]: description for description in _operations.DESCRIPTIONS}


def output_path(input_path, outdir, keep_tree=False, base=None, format=None):
    """The output of input_path: OUTDIR/<name>, or with keep_tree OUTDIR/<the path
    relative to base>; the extension is format's (without or with its dot) or the
    input's."""
    if keep_tree:
        relative = os.path.relpath(os.path.abspath(input_path), os.path.abspath(base))
        if relative == os.pardir or relative.startswith(os.pardir + os.sep):
            raise ValueError(f"{input_path} does not lie under the base folder {base}")
    else:
        relative = os.path.basename(input_path)
    if format:
        relative = os.path.splitext(relative)[0] + "." + format.lstrip(".")
    return os.path.join(outdir, relative)


def common_folder(paths):
    """The longest folder that holds every path."""
    return os.path.commonpath([os.path.dirname(os.path.abspath(p)) for p in paths])


def plan(inputs, outdir, keep_tree=False, base=None, format=None):
    """(input, output) pairs; ValueError when two inputs would write one output or an
    output type cannot be written."""
    if keep_tree and base is None and inputs:
        base = common_folder(inputs)
    pairs, seen = [], {}
    for path in inputs:
        output = output_path(path, outdir, keep_tree, base, format)
        if not trel._trel._is_writable_extension(os.path.splitext(output)[1].lower()):
            raise ValueError(f"cannot write images of type '{os.path.splitext(output)[1]}'")
        if output in seen:
            raise ValueError(f"'{seen[output]}' and '{path}' would both write '{output}'")
        seen[output] = path
        pairs.append((path, output))
    return pairs


def _record(input_path, output, status, message="", bitmap=None, bytes_written=None,
            milliseconds=None):
    return {
        "input": input_path,
        "output": output,
        "status": status,
        "message": message,
        "width": bitmap.width if bitmap is not None else None,
        "height": bitmap.height if bitmap is not None else None,
        "pixel_format": bitmap.pixel_format if bitmap is not None else None,
        "bytes_written": bytes_written,
        "milliseconds": milliseconds,
    }


def process_file(op, input_path, output, options, save_options, skip_existing=False):
    """Loads, transforms and saves one file; the record of what happened, as the tool's
    --json gives it. A failure of the file is its record's message, never an exception."""
    if skip_existing and os.path.exists(output):
        return _record(input_path, output, "skipped", "the output exists")
    started = time.perf_counter()
    try:
        source = trel.load(input_path)
        result = getattr(trel, op)(source, **options)
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        trel.save(result, output, **save_options)
        written = os.path.getsize(output)
    except (trel.Error, OSError, ValueError, TypeError, MemoryError) as error:
        # The record names the file already; the message is the reason alone.
        message = str(error).removeprefix(input_path + ": ") or type(error).__name__
        return _record(input_path, output, "error", message, milliseconds=_since(started))
    return _record(input_path, output, "ok", "", result, written, _since(started))


def _since(started):
    return round((time.perf_counter() - started) * 1000, 3)


def process_chunk(pairs, op, options, save_options, skip_existing=False, threads=1):
    """The task run on a worker: the records of a few (input, output) pairs."""
    if threads is not None:
        trel.set_thread_count(threads)
    return [process_file(op, input_path, output, options, save_options, skip_existing)
            for input_path, output in pairs]


# The library's save writes ".<name>.XXXXXX" beside its file until it renames it; a worker
# killed meanwhile leaves it behind.
_TEMPORARY_SUFFIX = re.compile(r"\.[A-Za-z0-9]{6}")


def remove_stale_temporaries(folder, names):
    """Removes what killed workers left of the saves of these output names in folder;
    the number removed."""
    stems = {"." + name[:200] for name in names}
    removed = 0
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return 0
    for entry in entries:
        stem, dot, _ = entry.name.rpartition(".")
        if dot and stem in stems and _TEMPORARY_SUFFIX.fullmatch(entry.name[len(stem):]):
            try:
                os.unlink(entry.path)
                removed += 1
            except OSError:
                pass
    return removed


def _check_options(op, options):
    """Bad options fail here, once, rather than in every task: the operation is tried
    on a small picture."""
    if op not in OPERATIONS:
        raise ValueError(f"unknown operation '{op}' (one of {', '.join(OPERATIONS)})")
    import numpy
    probe = trel.Bitmap.from_array(numpy.zeros((4, 4, 3), numpy.uint8))
    try:
        getattr(trel, op)(probe, **options)
    except trel.Error:
        pass  # a fault of the tiny picture, not of the options


def _lost_chunk_records(pairs, error):
    message = f"the task failed on the cluster: {type(error).__name__}: {error}"
    return [_record(i, o, "error", message) for i, o in pairs]


def chunk_length(files, threads):
    """Files a task: one while there are few, more for long batches, so that Dask's cost
    per task (a few milliseconds of the scheduler's) stays small beside the work, while
    every thread still gets several tasks to balance the load."""
    return max(1, min(16, files // (8 * max(1, threads))))


def run(client, op, inputs, outdir, *, keep_tree=False, base=None, skip_existing=False,
        format=None, quality=90, compression="none", threads=1, retries=3, chunk_size=None,
        progress=None, **options):
    """Runs trel.<op>(bitmap, **options) on every input on the cluster of client and
    saves each result under outdir; returns one record per input, in input order.

    keep_tree keeps each input's path relative to base (default the longest common
    folder of the inputs); format changes the outputs' extension and type; quality and
    compression are trel.save's. skip_existing leaves out inputs whose output exists.
    threads is trel.set_thread_count's on the workers (None leaves it). retries is the
    Dask retries of each task; chunk_size the files a task (None: chosen from the
    batch's length and the cluster's threads); progress(done, total) is called as
    files finish.
    """
    from distributed import as_completed

    _check_options(op, options)
    pairs = plan(list(inputs), outdir, keep_tree, base, format)
    absolute = [(os.path.abspath(i), os.path.abspath(o)) for i, o in pairs]
    if chunk_size is None:
        chunk_size = chunk_length(len(absolute), sum(client.nthreads().values()))
    size = max(1, int(chunk_size))
    chunks = [absolute[start:start + size] for start in range(0, len(absolute), size)]
    futures = client.map(process_chunk, chunks, op=op, options=options,
                         save_options={"quality": quality, "compression": compression},
                         skip_existing=skip_existing, threads=threads, retries=retries,
                         pure=False)
    index_of = {future.key: n for n, future in enumerate(futures)}
    results = [None] * len(chunks)
    done = 0
    for future, result in as_completed(futures, with_results=True, raise_errors=False):
        n = index_of[future.key]
        # An exception: a task whose workers died too often, or one that broke itself.
        failed = isinstance(result, BaseException)
        results[n] = _lost_chunk_records(chunks[n], result) if failed else result
        future.release()
        done += len(chunks[n])
        if progress is not None:
            progress(done, len(absolute))
    records = [record for chunk in results for record in chunk]
    for record, (given, output) in zip(records, pairs):
        record["input"], record["output"] = given, output
    _clean_up(client, records, absolute)
    return records


def _clean_up(client, records, absolute):
    """Stale temporaries of the outputs written are removed by a worker, which sees the
    output folders."""
    folders = {}
    for record, (_, output) in zip(records, absolute):
        if record["status"] == "ok":
            folders.setdefault(os.path.dirname(output), []).append(os.path.basename(output))
    if folders:
        cleanups = [client.submit(remove_stale_temporaries, folder, names, pure=False)
                    for folder, names in folders.items()]
        client.gather(cleanups, errors="skip")


# ------------------------------------------------------------------ command line

def _parser(op):
    parameters = OPERATIONS[op]["parameters"]
    parser = argparse.ArgumentParser(
        prog=f"python3 -m trel.batch {op}", allow_abbrev=False,
        description=f"Runs 'trel {op}' over many files on a Dask cluster.")
    for parameter in parameters:
        if parameter["positional"]:
            parser.add_argument(parameter["placeholder"], help=parameter["help"])
    parser.add_argument("--files-from", required=True, metavar="LIST",
                        help="file with one input path a line ('-': standard input)")
    parser.add_argument("-o", "--output-dir", required=True, metavar="OUTDIR")
    parser.add_argument("--keep-tree", action="store_true",
                        help="keep each input's path relative to --base under OUTDIR")
    parser.add_argument("--base", metavar="DIR",
                        help="with --keep-tree: the folder the paths are relative to "
                             "(default: the longest common folder of the inputs)")
    parser.add_argument("--skip-existing", action="store_true",
                        help="leave out inputs whose output exists")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                        help="a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON record a file on standard output")
    parser.add_argument("--format", metavar="EXT", help="extension (and type) of the outputs")
    parser.add_argument("--quality", type=int, default=90, metavar="Q",
                        help="quality of JPEG outputs, 1..100 (default 90)")
    parser.add_argument("--compression", default="none", metavar="C",
                        help="of TIFF outputs: none (default), packbits, lzw, deflate")
    parser.add_argument("--threads", type=int, default=1, metavar="N",
                        help="threads of each file's operation, 0 = one per core (default 1)")
    parser.add_argument("--retries", type=int, default=3, metavar="N",
                        help="Dask retries of a failed task (default 3)")
    parser.add_argument("--chunk-size", type=int, metavar="N",
                        help="files a task (default: 1 for short batches, up to 16 for long)")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress on standard error")
    for parameter in parameters:
        if parameter["positional"]:
            continue
        if parameter["type"] == "flag":
            parser.add_argument("--" + parameter["name"], action="store_true", default=None,
                                help=parameter["help"])
        else:
            parser.add_argument("--" + parameter["name"], metavar=parameter["placeholder"],
                                help=parameter["help"])
    return parser


def _operation_options(op, arguments):
    """The keyword arguments of trel.<op> from the tool's texts, which the library checks
    first as the tool does (ValueError with the tool's message)."""
    given = []
    for parameter in OPERATIONS[op]["parameters"]:
        keyword = parameter["placeholder"] if parameter["positional"] else \
            parameter["name"].replace("-", "_")
        text = getattr(arguments, keyword)
        if text is not None:
            given.append((parameter, "" if text is True else text))
    trel._trel._check(op, [(parameter["name"], text) for parameter, text in given])
    options = {}
    for parameter, text in given:
        keywords = _operations.keywords(parameter)
        value = _operations.from_text(parameter, text)
        options.update(zip(keywords, value if len(keywords) > 1 else (value,)))
    return options


def _read_list(name):
    stream = sys.stdin if name == "-" else open(name, encoding="utf-8")
    with stream:
        return [line.rstrip("\n") for line in stream if line.strip()]


class _ProgressLine:
    """'done/total files' on standard error while it is a terminal."""

    def __init__(self, enabled):
        self.enabled = enabled and sys.stderr.isatty()

    def __call__(self, done, total):
        if self.enabled:
            sys.stderr.write(f"\r{done}/{total} files")
            sys.stderr.flush()

    def finish(self):
        if self.enabled:
            sys.stderr.write("\n")


def _open_client(arguments):
    from distributed import Client, LocalCluster
    if arguments.scheduler:
        return Client(arguments.scheduler), None
    cluster = LocalCluster(n_workers=arguments.workers or os.cpu_count(), threads_per_worker=1,
                           processes=True, host="127.0.0.1", dashboard_address=None)
    return Client(cluster), cluster


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] in ("-h", "--help") or argv[0] not in OPERATIONS:
        if argv and argv[0] not in ("-h", "--help"):
            print(f"trel.batch: unknown operation '{argv[0]}'", file=sys.stderr)
        print("usage: python3 -m trel.batch OP [ARGS] --files-from LIST -o OUTDIR [options]\n"
              f"operations: {' '.join(OPERATIONS)}\n"
              "python3 -m trel.batch OP --help shows the options of OP", file=sys.stderr)
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    op = argv[0]
    parser = _parser(op)
    arguments = parser.parse_args(argv[1:])
    try:
        options = _operation_options(op, arguments)
        inputs = _read_list(arguments.files_from)
        _check_options(op, options)
        plan(inputs, arguments.output_dir, arguments.keep_tree, arguments.base, arguments.format)
    except (OSError, ValueError, TypeError) as error:
        parser.error(str(error))
    progress = _ProgressLine(not arguments.quiet and not arguments.json)
    client, cluster = _open_client(arguments)
    try:
        records = run(client, op, inputs, arguments.output_dir, keep_tree=arguments.keep_tree,
                      base=arguments.base, skip_existing=arguments.skip_existing,
                      format=arguments.format, quality=arguments.quality,
                      compression=arguments.compression, threads=arguments.threads,
                      retries=arguments.retries, chunk_size=arguments.chunk_size,
                      progress=progress, **options)
    finally:
        progress.finish()
        client.close()
        if cluster is not None:
            cluster.close()
    return _report(records, arguments.json)


def _report(records, as_json):
    failed = [r for r in records if r["status"] == "error"]
    if as_json:
        for record in records:
            print(json.dumps(record, separators=(",", ":")))
    for record in failed:
        print(f"trel.batch: {record['input']}: {record['message']}", file=sys.stderr)
    if not as_json:
        counts = {s: sum(r["status"] == s for r in records) for s in ("ok", "skipped", "error")}
        print(f"{len(records)} files: {counts['ok']} written, {counts['skipped']} skipped, "
              f"{counts['error']} failed", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    from trel.batch import main as _main  # the tasks refer to trel.batch, not __main__
    sys.exit(_main())
