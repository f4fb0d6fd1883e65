"""The operations of trel as functions, made from the library's table of operations.

Each entry of the table becomes a function of its name: the bitmap first, the tool's
positional arguments next (WxH as width, height), the tool's options as keyword
arguments with the table's defaults (None where the tool has none), and progress where
the operation reports it. The values are handed to the library in the tool's own form,
so the library checks them as it checks the tool's command line and a bad value gives
the tool's message. stub_text() gives the stub of this module, _operations.pyi.
"""

import inspect
import os

from . import _trel

DESCRIPTIONS = _trel._operations()

_PYTHON_TYPES = {
    "integer": "int", "real": "float", "color": "Colour", "flag": "bool",
    "file": "Union[str, os.PathLike[str]]", "text": "str", "switches": "str",
}


def keywords(parameter):
    """The Python arguments of a parameter: ('width', 'height') for a size."""
    if parameter["type"] == "size":
        return ("width", "height")
    return (parameter["name"].replace("-", "_"),)


def python_default(parameter):
    """The keyword's default: the table's default as a Python value, False for a flag,
    None where the tool has no default."""
    if parameter["type"] == "flag":
        return False
    text = parameter["default"]
    if text is None:
        return None
    return {"integer": int, "real": float}.get(parameter["type"], str)(text)


def from_text(parameter, text):
    """The Python value of a text of the tool's form that the library has accepted."""
    kind = parameter["type"]
    if kind == "flag":
        return True
    if kind == "integer":
        return int(text)
    if kind == "real":
        return float(text)
    if kind == "size":
        return tuple(int(side) for side in text.lower().split("x"))
    if kind == "integers":
        return tuple(int(part) for part in text.split(","))
    return text


def _integer(label, value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{label}: expected an integer, got {type(value).__name__}")
    return str(value)


def _text(label, value):
    if not isinstance(value, str):
        raise TypeError(f"{label}: expected a string, got {type(value).__name__}")
    return value


def _colour(label, value):
    if isinstance(value, str):
        return value
    parts = tuple(value)
    if len(parts) != 3 or any(isinstance(p, bool) or not isinstance(p, int) or not 0 <= p <= 255
                              for p in parts):
        raise ValueError(f"{label}: {value!r} is not RRGGBB or (r, g, b) of 0..255")
    return "%02x%02x%02x" % parts


def _real(label, value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{label}: expected a number, got {type(value).__name__}")
    return str(value) if isinstance(value, int) else repr(value)


def to_text(parameter, values):
    """The tool's text of a parameter from its Python values (a tuple, one value per
    keyword)."""
    kind, label = parameter["type"], parameter["label"]
    if kind == "size":
        return "x".join(_integer(label, side) for side in values)
    value = values[0]
    if kind == "integer":
        return _integer(label, value)
    if kind == "real":
        return _real(label, value)
    if kind == "color":
        return _colour(label, value)
    if kind == "integers":
        return ",".join(_integer(label, part) for part in value)
    if kind == "file":
        return os.fspath(value)
    if kind == "flag":
        return ""
    return _text(label, value)


def _signature(description):
    Parameter = inspect.Parameter
    arguments = [Parameter("bitmap", Parameter.POSITIONAL_OR_KEYWORD)]
    for parameter in description["parameters"]:
        for keyword in keywords(parameter):
            if parameter["positional"]:
                arguments.append(Parameter(keyword, Parameter.POSITIONAL_OR_KEYWORD))
            elif parameter["required"]:
                arguments.append(Parameter(keyword, Parameter.KEYWORD_ONLY))
            else:
                arguments.append(Parameter(keyword, Parameter.KEYWORD_ONLY,
                                           default=python_default(parameter)))
    if description["progress"]:
        arguments.append(Parameter("progress", Parameter.KEYWORD_ONLY, default=None))
    return inspect.Signature(arguments)


def _docstring(description):
    lines = [description["summary"][:1].upper() + description["summary"][1:] + "."]
    if description["details"]:
        lines += ["", description["details"]]
    lines += ["", "Arguments (the tool's in brackets):"]
    for parameter in description["parameters"]:
        choices = " | ".join(parameter["choices"])
        lines.append(f"  {', '.join(keywords(parameter))} [{parameter['label']}]: "
                     f"{parameter['help']}" + (f"; one of {choices}" if choices else ""))
    if description["progress"]:
        lines.append("  progress: called as progress(minimum, maximum, position)")
    lines += ["", "Returns a new Bitmap; the input stays as it was."]
    return "\n".join(lines)


def _make(description):
    name, signature = description["name"], _signature(description)

    def operation(*args, **kwargs):
        bound = signature.bind(*args, **kwargs)
        given = bound.arguments
        texts = []
        for parameter in description["parameters"]:
            values = tuple(given.get(keyword) for keyword in keywords(parameter))
            if parameter["type"] == "flag" and not values[0]:
                continue
            if all(value is not None for value in values):
                texts.append((parameter["name"], to_text(parameter, values)))
        return _trel._run(name, given["bitmap"], texts, given.get("progress"))

    operation.__name__ = operation.__qualname__ = name
    operation.__module__ = "trel"
    operation.__signature__ = signature
    operation.__doc__ = _docstring(description)
    return operation


for _description in DESCRIPTIONS:
    globals()[_description["name"]] = _make(_description)

__all__ = [description["name"] for description in DESCRIPTIONS]


def _annotation(parameter):
    kind = parameter["type"]
    if kind == "choice":
        return "Literal[" + ", ".join(repr(choice) for choice in parameter["choices"]) + "]"
    if kind == "integers":
        return "Tuple[" + ", ".join(["int"] * parameter["count"]) + "]"
    return _PYTHON_TYPES.get(kind, "int")


def _stub_argument(parameter, keyword, keyword_only):
    annotation = _annotation(parameter) if parameter["type"] != "size" else "int"
    if not keyword_only or parameter["required"]:
        return f"{keyword}: {annotation}"
    default = python_default(parameter)
    if default is None:
        return f"{keyword}: Optional[{annotation}] = None"
    return f"{keyword}: {annotation} = {default!r}"


def stub_text():
    """The stub file of this module (_operations.pyi)."""
    lines = ['"""Types of the operations trel makes from its table (generated by',
             'trel._operations.stub_text())."""', "",
             "import os", "from typing import Callable, Literal, Optional, Tuple, Union", "",
             "from ._trel import Bitmap", "",
             "Progress = Optional[Callable[[int, int, int], object]]",
             "Colour = Union[str, Tuple[int, int, int]]", "",
             f"__all__ = {__all__!r}", ""]
    for description in DESCRIPTIONS:
        arguments = ["bitmap: Bitmap"]
        arguments += [_stub_argument(p, k, False) for p in description["parameters"]
                      if p["positional"] for k in keywords(p)]
        options = [_stub_argument(p, k, True) for p in description["parameters"]
                   if not p["positional"] for k in keywords(p)]
        if description["progress"]:
            options.append("progress: Progress = None")
        if options:
            arguments += ["*"] + options
        lines.append(f"def {description['name']}({', '.join(arguments)}) -> Bitmap: ...")
    return "\n".join(lines) + "\n"

