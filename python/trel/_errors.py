"""The exception classes of trel; each carries the library's message."""


class Error(Exception):
    """Any error the trel library reports."""


class FileError(Error, OSError):
    """A file could not be opened, read or written."""


class FormatError(Error):
    """Image data or a file format the library refuses, or a type it cannot read or write."""


class EffectsError(Error):
    """An effect or a filter file the effects engine refuses."""


class ConvertError(Error):
    """A conversion or an internal state the library refuses."""
