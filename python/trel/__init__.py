"""trel: images as NumPy arrays through the trel imaging library.

    import numpy, trel
    picture = trel.load("photo.jpg")
    small = trel.resample(picture, 320, 240, kernel="lanczos3")
    rgb = numpy.asarray(small)            # (240, 320, 3) uint8, RGB, no copy
    trel.save(small, "small.png")

Every operation of the trel tool is a function of the same name with the tool's options
as keyword arguments; each returns a new bitmap and leaves its input as it was, releases
the GIL while the library works, and calls progress(minimum, maximum, position) on the
calling thread where the library reports progress. Results equal the tool's byte for
byte. trel.batch runs the operations over many files on a Dask cluster.
"""

import os
from typing import BinaryIO, Optional, Union

from ._errors import ConvertError, EffectsError, Error, FileError, FormatError
from ._trel import Bitmap, __version__, filters, histogram, set_thread_count, stats, thread_count
from . import _operations, _trel
from ._operations import *  # noqa: F401,F403 - one function per entry of the table

__all__ = [
    "Bitmap", "ConvertError", "EffectsError", "Error", "FileError", "FormatError",
    "__version__", "filters", "histogram", "info", "load", "save", "set_thread_count", "stats",
    "thread_count",
] + _operations.__all__


def load(source: Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]) -> Bitmap:
    """Loads an image from a path, from bytes or from a binary file object.

    A path goes through the library's dispatcher, which chooses the codec by the
    extension (bmp jpg jpeg pcx tga tif tiff png pcd wmf) or by the content where the two
    disagree; bytes and file objects are recognised by their content.
    Raises FileError when the file cannot be opened, FormatError for data or a type
    the library refuses.
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _trel._load_memory(bytes(source))
    if hasattr(source, "read"):
        return _trel._load_memory(source.read())
    return _trel._load_file(os.fspath(source))


def save(image, path: Union[str, "os.PathLike[str]", None] = None, format: Optional[str] = None,
         quality: int = 90, compression: str = "none",
         lossless: bool = False) -> Optional[bytes]:
    """Saves a Bitmap (or a uint8 array, see Bitmap.from_array) and returns None, or
    the file's bytes when path is None.

    format is the type to write (bmp gif jpg jpeg jxl pcx png tif tga webp), by default
    the path's extension; quality is the JPEG, WebP and JPEG XL quality 1..100, lossless
    makes WebP and JPEG XL files lossless (quality is then unused), as the tool's
    --quality and --lossless do; compression is that of TIFF (none, packbits, lzw,
    deflate). A file is written to a temporary beside it and renamed into
    place when complete: a failure leaves no partial file and an existing one as it was.
    """
    if not isinstance(image, Bitmap):
        image = Bitmap.from_array(image)
    if path is not None:
        path = os.fspath(path)
        if format is None:
            format = os.path.splitext(path)[1]
    if not format:
        raise ValueError("save needs format= when the path has no extension or none is given")
    return _trel._save(image, path, format, quality, compression, lossless)


def __getattr__(name):
    # trel.batch needs Dask, which the rest of the module does without.
    if name == "batch":
        import importlib
        return importlib.import_module(".batch", __name__)
    raise AttributeError(f"module 'trel' has no attribute '{name}'")


def info(path: Union[str, "os.PathLike[str]"]) -> dict:
    """Name, width, height, pixel format and CRC-32 of an image file, as 'trel info'
    prints them, as a dict."""
    return _trel._info(os.fspath(path))
