"""The module trel: arrays and bitmaps, files, every operation against the tool, errors,
threads and progress."""

import io
import re
import subprocess
import sys
import threading
import time

import numpy
import pytest

import trel
from conftest import photo_like, run_tool

LOSSLESS = ["png", "bmp", "tif", "tga", "pcx"]


def view(bitmap):
    return numpy.asarray(bitmap)


class TestArrays:
    @pytest.mark.parametrize("make", [
        lambda a: a,
        lambda a: a[::-1, ::2],                          # negative and double strides
        lambda a: numpy.asfortranarray(a),
        lambda a: numpy.ascontiguousarray(a[..., ::-1])[..., ::-1],  # BGR memory, RGB array
    ], ids=["contiguous", "strided", "fortran", "reversed-channels"])
    def test_from_array_keeps_every_pixel_in_rgb_order(self, picture, make):
        array = make(picture)
        bitmap = trel.Bitmap.from_array(array)
        assert (bitmap.width, bitmap.height, bitmap.pixel_format) == (
            array.shape[1], array.shape[0], "24 bit")
        assert view(bitmap).shape == array.shape
        numpy.testing.assert_array_equal(view(bitmap), array)

    def test_view_is_the_bitmap_itself(self, picture):
        bitmap = trel.Bitmap.from_array(picture)
        first = view(bitmap)
        first[2, 3] = (1, 2, 3)
        # A second view and a save both see the write: the view shares the rows.
        assert tuple(view(bitmap)[2, 3]) == (1, 2, 3)
        assert numpy.shares_memory(first, view(bitmap))
        reloaded = trel.load(io.BytesIO(trel.save(bitmap, format="png"))) \
            if hasattr(trel._trel, "_load_memory") else None
        if reloaded is not None:
            assert tuple(view(reloaded)[2, 3]) == (1, 2, 3)

    def test_view_keeps_its_bitmap_alive(self, picture):
        array = view(trel.Bitmap.from_array(picture))
        trel.resample(trel.Bitmap.from_array(picture), 200, 200)  # reuses freed memory
        numpy.testing.assert_array_equal(array, picture)

    def test_palette_bitmap_gives_indices_and_colours(self):
        indices = numpy.arange(24, dtype=numpy.uint8).reshape(4, 6) % 3
        colours = numpy.array([[255, 0, 0], [0, 255, 0], [0, 0, 255]], numpy.uint8)
        bitmap = trel.Bitmap.from_array(indices, palette=colours)
        assert bitmap.pixel_format == "8 bit"
        numpy.testing.assert_array_equal(view(bitmap), indices)
        numpy.testing.assert_array_equal(bitmap.palette, colours)
        rgb = view(bitmap.with_pixel_format(24))
        numpy.testing.assert_array_equal(rgb, colours[indices])

    def test_32_bit_bitmaps_read_rgb_too(self, picture):
        wide = trel.Bitmap.from_array(picture).with_pixel_format(32)
        numpy.testing.assert_array_equal(view(wide), picture)

    def test_formats_without_a_view_say_how_to_get_one(self, picture):
        packed = trel.Bitmap.from_array(picture).with_pixel_format(4)
        with pytest.raises(BufferError, match="with_pixel_format"):
            view(packed)

    @pytest.mark.parametrize("array, error", [
        (numpy.zeros((4, 4, 3), numpy.float32), TypeError),
        (numpy.zeros((4, 4, 4), numpy.uint8), ValueError),
        (numpy.zeros(16, numpy.uint8), ValueError),
    ], ids=["float", "four-channels", "flat"])
    def test_from_array_refuses_what_is_no_picture(self, array, error):
        with pytest.raises(error):
            trel.Bitmap.from_array(array)


class TestFiles:
    @pytest.mark.parametrize("ext", LOSSLESS)
    def test_lossless_round_trip_through_a_file(self, tmp_path, picture, ext):
        path = tmp_path / f"picture.{ext}"
        assert trel.save(picture, path) is None
        numpy.testing.assert_array_equal(view(trel.load(path)), picture)

    @pytest.mark.parametrize("ext", LOSSLESS + ["jpg"])
    def test_bytes_and_file_objects_load_by_content(self, tmp_path, picture, ext):
        data = trel.save(picture, None, format=ext)
        path = tmp_path / f"picture.{ext}"
        trel.save(picture, path)
        assert data == path.read_bytes()
        from_bytes, from_file = trel.load(data), trel.load(io.BytesIO(data))
        numpy.testing.assert_array_equal(view(from_bytes), view(trel.load(path)))
        numpy.testing.assert_array_equal(view(from_file), view(from_bytes))

    def test_save_failure_keeps_the_old_file(self, tmp_path, picture):
        path = tmp_path / "kept.png"
        trel.save(picture, path)
        before = path.read_bytes()
        with pytest.raises(trel.Error):
            trel.save(trel.Bitmap(), path)  # an empty bitmap cannot be saved
        assert path.read_bytes() == before
        assert [p.name for p in tmp_path.iterdir()] == ["kept.png"]

    def test_info_matches_the_tool(self, tmp_path, tool, picture):
        path = tmp_path / "info.png"
        trel.save(picture, path)
        name, width, height, pixel_format, crc = run_tool(tool, "info", path).rstrip("\n").split("\t")
        assert trel.info(path) == {"name": name, "width": int(width), "height": int(height),
                                   "pixel_format": pixel_format, "crc32": crc}

    def test_version_is_the_tool_version(self, tool):
        finished = subprocess.run([tool, "--version"], capture_output=True, text=True)
        if finished.returncode != 0:
            pytest.skip("this tool has no --version")
        assert re.search(r"\d+\.\d+\.\d+", finished.stdout).group(0) == trel.__version__


# Each case: tool arguments after IN OUT, the module's call, the output type. Inputs
# come in 24 bits and as an 8-bit palette picture, which several operations convert.
OPERATIONS = [
    ("convert", [], lambda b: trel.convert(b), "png"),
    ("resample", ["41x29", "--kernel", "lanczos3"],
     lambda b: trel.resample(b, 41, 29, kernel="lanczos3"), "png"),
    ("resample-support", ["80x70", "--kernel", "mitchell", "--support", "1.5"],
     lambda b: trel.resample(b, 80, 70, kernel="mitchell", support=1.5), "bmp"),
    ("stretch", ["60x60", "--center", "--background", "102030"],
     lambda b: trel.stretch(b, 60, 60, center=True, background="102030"), "png"),
    ("stretch-keep-small", ["90x90", "--keep-small"],
     lambda b: trel.stretch(b, 90, 90, keep_small=True), "png"),
    ("fit", ["30x50", "--mode", "2", "--background", "ff0000"],
     lambda b: trel.fit(b, 30, 50, mode=2, background=(255, 0, 0)), "png"),
    ("rotate", ["30", "--enlarge", "--background", "00ff00"],
     lambda b: trel.rotate(b, 30, enlarge=True, background="00ff00"), "png"),
    ("rotate-centre", ["-17", "--center", "5,9"],
     lambda b: trel.rotate(b, -17, center=(5, 9)), "tga"),
    ("flip", [], lambda b: trel.flip(b), "png"),
    ("mirror", [], lambda b: trel.mirror(b), "pcx"),
    ("crop", ["--amount", "4", "--mode", "leftright"],
     lambda b: trel.crop(b, amount=4, mode="leftright"), "png"),
    ("crop-rect", ["--rect", "3,2,40,30"], lambda b: trel.crop(b, rect=(3, 2, 40, 30)), "png"),
    ("canvas", ["70x45", "--center"], lambda b: trel.canvas(b, 70, 45, center=True), "png"),
    ("filter", ["--preset", "blur more"], lambda b: trel.filter(b, preset="blur more"), "png"),
    ("filter-hsv", ["--preset", "Average (Blur linear)", "--passes", "3", "--space", "hsv",
                    "--channels", "101", "--size", "2"],
     lambda b: trel.filter(b, preset="Average (Blur linear)", passes=3, space="hsv",
                           channels="101", size=2), "png"),
    ("filter-multipass", ["--preset", "church pattern", "--passes", "2"],
     lambda b: trel.filter(b, preset="church pattern", passes=2), "png"),
    ("adjust", ["--brightness", "20", "--contrast", "-15", "--hsl", "10,-5,3", "--rgb",
                "1,2,3", "--gamma", "1.4", "--channels", "110"],
     lambda b: trel.adjust(b, brightness=20, contrast=-15, hsl=(10, -5, 3), rgb=(1, 2, 3),
                           gamma=1.4, channels="110"), "png"),
    ("negative", ["negative"], lambda b: trel.effect(b, "negative"), "png"),
    ("solarize", ["solarize", "--amount", "100"],
     lambda b: trel.effect(b, "solarize", amount=100), "png"),
    ("oldlook", ["oldlook"], lambda b: trel.effect(b, "oldlook"), "png"),
    ("spray", ["spray", "--amount", "3"], lambda b: trel.effect(b, "spray", amount=3), "png"),
    ("sand", ["sand", "--amount", "9", "--mono"],
     lambda b: trel.effect(b, "sand", amount=9, mono=True), "png"),
    ("sinus", ["sinus", "--wave", "3,10,2,7,0,1", "--per-row"],
     lambda b: trel.effect(b, "sinus", wave=(3, 10, 2, 7, 0, 1), per_row=True), "png"),
    ("circle", ["circle", "--amount", "5"], lambda b: trel.effect(b, "circle", amount=5), "png"),
    ("fisheye", ["fisheye", "--amount", "1.5"],
     lambda b: trel.effect(b, "fisheye", amount=1.5), "png"),
    ("scramble", ["1234"], lambda b: trel.scramble(b, 1234), "png"),
    ("plane", ["--plane", "hue"], lambda b: trel.plane(b, plane="hue"), "png"),
    ("plane-colour", ["--plane", "green", "--color"],
     lambda b: trel.plane(b, plane="green", color=True), "png"),
    ("plane-lightness", ["--plane", "lightness"], lambda b: trel.plane(b, plane="lightness"), "png"),
    ("quantize", ["--bits", "5", "--colors", "20"],
     lambda b: trel.quantize(b, bits=5, colors=20), "bmp"),
    ("jpeg", ["41x29"], lambda b: trel.resample(b, 41, 29), "jpg"),
]


def _tool_command(case):
    name = case.split("-")[0]
    effects = {"negative", "solarize", "oldlook", "spray", "sand", "sinus", "circle", "fisheye"}
    return "effect" if name in effects else "resample" if name == "jpeg" else name


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """A 24-bit and an 8-bit palette input file."""
    folder = tmp_path_factory.mktemp("inputs")
    colour = folder / "colour.png"
    trel.save(photo_like(37, 53, seed=3), colour)
    palette = folder / "palette.bmp"
    trel.save(trel.quantize(trel.load(colour), colors=40), palette)
    return {"24 bit": colour, "8 bit": palette}


@pytest.mark.parametrize("depth", ["24 bit", "8 bit"])
@pytest.mark.parametrize("case, arguments, call, ext", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_operation_equals_the_tool(tmp_path, tool, inputs, depth, case, arguments, call, ext):
    source = inputs[depth]
    expected = tmp_path / f"tool.{ext}"
    run_tool(tool, _tool_command(case), source, expected, *arguments)
    bitmap = trel.load(source)
    before = view(bitmap).copy()
    result = call(bitmap)
    numpy.testing.assert_array_equal(view(bitmap), before)  # the input stays as it was
    assert trel.save(result, None, format=ext) == expected.read_bytes()


@pytest.mark.parametrize("quality, compression, lossless, ext, options", [
    (55, "none", False, "jpg", ["--quality", "55"]),
    (90, "lzw", False, "tif", ["--compression", "lzw"]),
    (90, "deflate", False, "tif", ["--compression", "deflate"]),
    (90, "packbits", False, "tif", ["--compression", "packbits"]),
    (40, "none", False, "webp", ["--quality", "40"]),
    (90, "none", True, "webp", ["--lossless"]),
    (40, "none", False, "jxl", ["--quality", "40"]),
    (90, "none", True, "jxl", ["--lossless"]),
])
def test_save_options_equal_the_tool(tmp_path, tool, inputs, quality, compression, lossless, ext,
                                     options):
    out = tmp_path / "out"
    out.mkdir()
    run_tool(tool, "convert", "-o", out, "--format", ext, *options, inputs["24 bit"])
    saved = trel.save(trel.load(inputs["24 bit"]), None, format=ext, quality=quality,
                      compression=compression, lossless=lossless)
    assert saved == (out / f"colour.{ext}").read_bytes()


@pytest.mark.parametrize("ext", ["webp", "jxl", "gif"])
def test_the_library_formats_load_back(inputs, ext):
    image = trel.load(inputs["24 bit"])
    back = trel.load(trel.save(image, None, format=ext, lossless=True))
    assert (back.width, back.height) == (image.width, image.height)
    if ext != "gif":  # GIF holds 256 colours
        numpy.testing.assert_array_equal(view(back), view(image))


@pytest.mark.parametrize("plane", ["intensity", "hue", "red"])
def test_stats_and_histogram_equal_the_tool(tool, inputs, plane):
    source = inputs["8 bit"]
    fields = run_tool(tool, "stats", source, "--plane", plane).split()
    stats = trel.stats(trel.load(source), plane=plane)
    assert stats["count"] == int(fields[1])
    for key, text in zip(["mean", "std", "min", "max"], fields[2:]):
        assert f"{stats[key]:.10g}" == text
    lines = run_tool(tool, "histogram", source, "--plane", plane).splitlines()
    assert trel.histogram(trel.load(source), plane=plane).tolist() == [
        int(line.split("\t")[1]) for line in lines]


def test_filters_are_the_tool_list(tool):
    assert trel.filters() == run_tool(tool, "filters").splitlines()


class TestErrors:
    def test_missing_file_is_a_file_error(self, tmp_path):
        with pytest.raises(trel.FileError) as caught:
            trel.load(tmp_path / "missing.png")
        assert isinstance(caught.value, OSError) and isinstance(caught.value, trel.Error)
        assert "missing.png" in str(caught.value)

    def test_damaged_file_carries_the_library_message(self, tmp_path, picture):
        path = tmp_path / "cut.png"
        path.write_bytes(trel.save(picture, None, format="png")[:60])
        with pytest.raises(trel.Error) as caught:
            trel.load(path)
        assert str(caught.value)

    def test_damaged_jpeg_says_why(self, tmp_path, picture):
        path = tmp_path / "cut.jpg"
        data = trel.save(picture, None, format="jpg")
        path.write_bytes(data[:len(data) // 2])
        with pytest.raises(trel.FormatError, match="^JPEG loading error: Premature end of JPEG file$"):
            trel.load(path)

    @pytest.mark.parametrize("call", [
        lambda b: trel.resample(b, 10, 10, kernel="sinc"),
        lambda b: trel.resample(b, -1, 10),
        lambda b: trel.filter(b, preset="no such filter"),
        lambda b: trel.filter(b),
        lambda b: trel.crop(b, amount=3),
        lambda b: trel.effect(b, "fisheye"),
        lambda b: trel.adjust(b),
        lambda b: trel.stretch(b, 5, 5, background="red"),
        lambda b: trel.quantize(b, bits=9),
        lambda b: trel.histogram(b, plane="index"),
        lambda b: trel.save(b, None, format="png", quality=0),
    ])
    def test_bad_arguments_are_value_errors(self, picture, call):
        with pytest.raises(ValueError):
            call(trel.Bitmap.from_array(picture))

    def test_unwritable_type_is_a_format_error(self, tmp_path, picture):
        with pytest.raises(trel.FormatError, match="cannot write"):
            trel.save(picture, tmp_path / "picture.wmf")
        with pytest.raises(trel.FormatError, match="not a picture"):
            trel.load(__file__)


class TestThreads:
    def test_other_python_threads_run_while_an_operation_runs(self):
        # A call that held the GIL would keep this thread from running at all from the
        # start of the call to its end; timing two threads against one would depend on
        # free cores instead.
        source = trel.Bitmap.from_array(photo_like(1200, 1600))
        call = {}

        def work():
            call["start"] = time.perf_counter()
            trel.resample(source, 2400, 1800, kernel="lanczos3")
            call["end"] = time.perf_counter()

        worker = threading.Thread(target=work)
        trel.set_thread_count(1)
        try:
            seen = []
            worker.start()
            while worker.is_alive():
                seen.append(time.perf_counter())
            worker.join()
        finally:
            trel.set_thread_count(0)
        # The middle half of the call: a thread switch may come right before or after it.
        length = call["end"] - call["start"]
        middle = (call["start"] + length / 4, call["end"] - length / 4)
        assert any(middle[0] < t < middle[1] for t in seen), call

    def test_threads_at_once_give_the_results_of_one(self):
        source = trel.Bitmap.from_array(photo_like(300, 400))
        expected = view(trel.resample(source, 333, 222, kernel="bell")).copy()
        results = [None] * 6

        def work(n):
            results[n] = view(trel.resample(source, 333, 222, kernel="bell"))

        threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for result in results:
            numpy.testing.assert_array_equal(result, expected)


class TestProgress:
    @staticmethod
    def reports(threads):
        calls = []
        trel.set_thread_count(threads)
        try:
            trel.resample(trel.Bitmap.from_array(photo_like(400, 300)), 500, 600,
                          progress=lambda *call: calls.append((*call, threading.get_ident())))
        finally:
            trel.set_thread_count(0)
        return calls

    def test_progress_runs_on_the_calling_thread_as_on_one_thread(self):
        on_one, on_all = self.reports(1), self.reports(0)
        assert on_one and on_all == on_one
        assert {(lo, hi, ident) for lo, hi, _, ident in on_all} == {
            (0, 100, threading.get_ident())}
        assert all(0 <= position <= 100 for _, _, position, _ in on_all)

    def test_an_exception_in_the_callback_stops_the_operation(self, picture):
        def refuse(*_):
            raise KeyboardInterrupt

        source = trel.Bitmap.from_array(photo_like(300, 300))
        with pytest.raises(KeyboardInterrupt):
            trel.filter(source, preset="blur more", progress=refuse)
        # The module works on afterwards, and the error left nothing behind.
        assert trel.filter(source, preset="blur more").width == 300


class TestPackage:
    def test_stubs_name_everything_the_extension_offers(self):
        import ast
        import pathlib
        stub = pathlib.Path(trel._trel.__file__).with_name("_trel.pyi")
        tree = ast.parse(stub.read_text())
        stubbed = {node.name for node in tree.body
                   if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
        offered = {name for name in dir(trel._trel) if not name.startswith("__")}
        assert offered == stubbed
        bitmap_stub = next(n for n in tree.body if getattr(n, "name", "") == "Bitmap")
        members = {n.name for n in bitmap_stub.body if isinstance(n, ast.FunctionDef)}
        assert {m for m in dir(trel.Bitmap) if not m.startswith("_")} <= members

    def test_installed_module_imports_from_its_prefix(self, tmp_path):
        import os
        build = os.environ.get("TREL_BUILD_DIR")
        if not build:
            pytest.skip("TREL_BUILD_DIR names no build tree to install")
        prefix = tmp_path / "prefix"
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       capture_output=True, timeout=300)
        picture = tmp_path / "x.png"
        trel.save(photo_like(5, 7), picture)
        environment = {"PATH": os.environ["PATH"],
                       "PYTHONPATH": str(prefix / "lib" / "python3" / "dist-packages")}
        finished = subprocess.run(
            [sys.executable, "-c", "import trel, numpy; a = numpy.asarray(trel.load("
             f"{str(picture)!r})); print(a.shape, trel.__file__)"],
            capture_output=True, text=True, env=environment, cwd=tmp_path, timeout=60)
        assert finished.returncode == 0, finished.stderr
        shape, location = finished.stdout.split(") ")
        assert shape + ")" == "(5, 7, 3)" and location.startswith(str(prefix))
