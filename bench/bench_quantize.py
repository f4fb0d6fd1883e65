#!/usr/bin/python3
"""Milliseconds of Pillow's fast octree quantizing the 6000 x 4000 photo-like picture of
bench/bench_photo.h to 256 colours (palette and mapping, one thread: Pillow has no other),
the peer of the Quantize_256 rows of bench_colors.

    bench/bench_quantize.py [--runs N]

The picture is drawn as bench_photo.h draws it, with the same noise generator; NumPy's
sine may differ from the C library's in the last bit, which can move a rare pixel by one.
"""

import argparse
import statistics
import time

import numpy
from PIL import Image

WIDTH, HEIGHT = 6000, 4000


def noise():
    """The picture's noise, -2..2, from its linear congruential generator seeded with 7."""
    count = WIDTH * HEIGHT
    multiplier = numpy.full(count, 1103515245, dtype=numpy.uint32)
    # seed_n = a^n * 7 + c * (1 + a + ... + a^(n-1)), every product modulo 2^32.
    powers = numpy.cumprod(multiplier, dtype=numpy.uint32)
    sums = numpy.cumsum(numpy.concatenate(([1], powers[:-1])).astype(numpy.uint32),
                        dtype=numpy.uint32)
    seeds = powers * numpy.uint32(7) + sums * numpy.uint32(12345)
    return ((seeds >> 16) % 5).astype(numpy.int32).reshape(HEIGHT, WIDTH) - 2


def picture():
    y, x = numpy.mgrid[0:HEIGHT, 0:WIDTH].astype(numpy.float64)
    u, v = x / WIDTH, y / HEIGHT
    disc = numpy.where(numpy.hypot(x - 2200.0, y - 1800.0) < 900, 60.0, 0.0)
    stripes = 25 * numpy.sin(x / 90.0 + 0.5 * numpy.sin(y / 150.0))
    # bench_photo.h stores blue, green, red; its first channel is blue.
    blue = 70 + 120 * v + stripes
    green = 90 + 80 * u + disc
    red = 160 - 100 * u * v + 0.5 * disc
    n = noise()
    channels = [numpy.clip(c.astype(numpy.int32) + n, 0, 255) for c in (red, green, blue)]
    return Image.fromarray(numpy.dstack(channels).astype(numpy.uint8), "RGB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    runs = parser.parse_args().runs
    image = picture()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        quantized = image.quantize(256, method=Image.Quantize.FASTOCTREE)
        times.append((time.perf_counter() - start) * 1000)
    colours = len(quantized.getcolors(256) or [])
    print(f"Pillow {Image.__version__} FASTOCTREE, 256 colours ({colours} used), "
          f"{WIDTH} x {HEIGHT}: median {statistics.median(times):.0f} ms of {runs} runs "
          f"(min {min(times):.0f}, max {max(times):.0f})")


if __name__ == "__main__":
    main()
