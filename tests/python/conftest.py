"""Shared fixtures of the Python module's tests: the trel tool to compare with, and
pictures made by the tests."""

import os
import shutil
import subprocess

import numpy
import pytest


def find_tool():
    """The built trel tool: TREL_TOOL (set by CTest), else the build tree's."""
    candidates = [os.environ.get("TREL_TOOL", ""),
                  os.path.join(os.path.dirname(__file__), "..", "..", "build", "cli", "trel"),
                  shutil.which("trel") or ""]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    return None


@pytest.fixture(scope="session")
def tool():
    path = find_tool()
    if path is None:
        pytest.skip("the trel tool is not built (set TREL_TOOL)")
    return path


def run_tool(tool_path, *args):
    """Runs the tool; its standard output, or a failure with its standard error."""
    finished = subprocess.run([tool_path, *map(str, args), "--quiet"], capture_output=True,
                              text=True, timeout=120)
    assert finished.returncode == 0, finished.stderr
    return finished.stdout


def photo_like(height, width, seed=0):
    """Smooth gradients with some noise and a hard edge: every kernel and filter has
    something to change."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    picture = numpy.empty((height, width, 3), numpy.uint8)
    picture[..., 0] = (x * 255 // max(1, width - 1))
    picture[..., 1] = (y * 255 // max(1, height - 1))
    picture[..., 2] = ((x + y) * 7 % 256)
    picture[height // 3:height // 2, width // 4:width // 2] = (250, 30, 60)
    noise = rng.integers(-12, 13, picture.shape)
    return numpy.clip(picture.astype(int) + noise, 0, 255).astype(numpy.uint8)


@pytest.fixture
def picture():
    return photo_like(37, 53)
