"""The one table of operations: the tool's commands, the Python module's functions, the
README's synopsis, the man page and the shell completion name the same operations with
the same parameters and defaults, and a bad value gives the same message in the tool and
in Python."""

import inspect
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import trel
from trel import _operations
from conftest import photo_like

SOURCE = pathlib.Path(__file__).resolve().parents[2]
FLAG, REQUIRED = "flag", "required"


def run(tool, *words):
    return subprocess.run([tool, *words], capture_output=True, text=True, timeout=60)


def section(text, title):
    """The lines of a help section ("options:") up to the next blank line."""
    if f"\n{title}:\n" not in text:
        return []
    return text.split(f"\n{title}:\n", 1)[1].split("\n\n", 1)[0].splitlines()


OPTION_LINE = re.compile(r"^ +(?:-\w, )?--([a-z0-9-]+)( \S+)?  +(.*)$")


def option_default(value, help_text):
    if value is None:
        return FLAG
    notes = re.search(r"\(([^()]*)\)$", help_text)
    notes = notes.group(1).split(", ") if notes else []
    if REQUIRED in notes:
        return REQUIRED
    return next((note[len("default "):] for note in notes if note.startswith("default ")), None)


def tool_parameters(tool, command):
    """The tool's own positionals [(label, value form)] and options {name: default, FLAG,
    REQUIRED or None}, from its help."""
    text = run(tool, command, "--help").stdout
    positionals = []
    for line in section(text, "arguments"):
        label, form = (line.split() + [""])[:2]
        positionals.append((label, form if "|" in form else ""))
    options = {}
    for line in section(text, "options"):
        name, value, help_text = OPTION_LINE.match(line).groups()
        options[name] = option_default(value, help_text)
    return positionals, options


@pytest.fixture(scope="module")
def tool_table(tool):
    """{operation: (positionals, own options)} of the commands that take IN OUT."""
    help_text = run(tool, "--help").stdout
    commands = [line.split()[0] for line in section(help_text, "commands")]
    shared = tool_parameters(tool, "convert")[1]
    table, reports = {}, set()
    for command in commands:
        if not run(tool, command, "--help").stdout.startswith(f"usage: trel {command} IN OUT"):
            reports.add(command)
            continue
        positionals, options = tool_parameters(tool, command)
        table[command] = (positionals, {k: v for k, v in options.items() if k not in shared})
    return table, reports


def python_table(reports):
    """{function: (positional names, {keyword: default})} of the module's functions that
    take a bitmap first, other than the tool's reports."""
    table = {}
    for name in trel.__all__:
        function = getattr(trel, name)
        if name in reports or not callable(function) or isinstance(function, type):
            continue
        try:
            parameters = list(inspect.signature(function).parameters.values())
        except ValueError:  # an extension function without a signature: no operation
            continue
        if not parameters or parameters[0].name != "bitmap":
            continue
        positionals = [p.name for p in parameters[1:] if p.kind is p.POSITIONAL_OR_KEYWORD]
        options = {p.name: p.default for p in parameters[1:]
                   if p.kind is p.KEYWORD_ONLY and p.name != "progress"}
        table[name] = (positionals, options)
    return table


def readme_table():
    """{operation: (positional words, options, {option: default})} of the README's block."""
    text = (SOURCE / "README.md").read_text(encoding="utf-8")
    block = text.split("### Operations\n", 1)[1].split("\n\n", 2)[1]
    table = {}
    for entry in re.split(r"\n(?=    trel )", block.strip("\n")):
        *usage, summary = entry.splitlines()
        words = " ".join(usage).split()
        name, arguments = words[1], " ".join(words[4:])
        positionals = re.match(r"([^-\[]\S*\s*)*", arguments).group(0).split()
        options = re.findall(r"--([a-z0-9-]+)", arguments)
        defaults = dict(re.findall(r"--([a-z0-9-]+) ([^,]+)", summary.partition("; default ")[2]))
        table[name] = (positionals, options, defaults)
    return table


def test_tool_python_and_readme_name_the_same_operations_parameters_and_defaults(tool_table):
    tool_ops, reports = tool_table
    python_ops, readme_ops = python_table(reports), readme_table()
    assert set(python_ops) == set(tool_ops)
    assert list(readme_ops) == list(tool_ops)
    for name, (positionals, options) in tool_ops.items():
        python_positionals, python_options = python_ops[name]
        keywords = [k for label, _ in positionals
                    for k in (("width", "height") if label == "WxH" else (label.lower(),))]
        assert python_positionals == keywords, name
        assert set(python_options) == {o.replace("-", "_") for o in options}, name
        for option, default in options.items():
            python_default = python_options[option.replace("-", "_")]
            expected = {FLAG: False, REQUIRED: inspect.Parameter.empty, None: None}.get(
                default, default)
            shown = python_default if expected in (False, None, inspect.Parameter.empty) \
                else str(python_default)
            assert shown == expected, (name, option)
        readme_positionals, readme_options, readme_defaults = readme_ops[name]
        assert readme_positionals == [form or label for label, form in positionals], name
        assert readme_options == list(options), name
        assert readme_defaults == {o: d for o, d in options.items()
                                   if d not in (FLAG, REQUIRED, None)}, name


def test_readme_block_is_the_tables_rendering(tool):
    checked = subprocess.run([sys.executable, str(SOURCE / "cli" / "readme_synopsis.py"), tool,
                              str(SOURCE / "README.md"), "--check"], capture_output=True,
                             text=True)
    assert checked.returncode == 0, checked.stderr


def test_stub_is_the_tables_rendering():
    committed = (SOURCE / "python" / "trel" / "_operations.pyi").read_text(encoding="utf-8")
    assert committed == _operations.stub_text(), "run ./make.sh generated"


def test_man_page_describes_every_option_and_member_of_every_operation():
    page = (SOURCE / "cli" / "trel.1").read_text(encoding="utf-8")
    entries = {}
    for entry in page.split("\n.TP\n"):
        first = re.match(r'\.BI? "?([a-z]+)', entry)
        if first:
            entries.setdefault(first.group(1), entry)
    for description in _operations.DESCRIPTIONS:
        entry = entries.get(description["name"])
        assert entry is not None, description["name"]
        for parameter in description["parameters"]:
            if parameter["positional"]:  # the members of a family are named
                named = parameter["choices"]
            else:
                named = ["\\-\\-" + parameter["name"].replace("-", "\\-")]
            for name in named:
                assert name in entry, (description["name"], name)


def completions(tool, words, folder):
    """What the bash completion offers after words (the last one being completed)."""
    script = (f"source {SOURCE / 'cli' / 'trel.bash'}\n"
              f"COMP_WORDS=({' '.join(repr(w) for w in [tool, *words])})\n"
              "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
              "_trel\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
    finished = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60,
                              cwd=folder)
    return [line for line in finished.stdout.splitlines() if line]


def valid_text(parameter):
    kind = parameter["type"]
    if kind == "size":
        return "5x5"
    if kind == "choice":
        return parameter["choices"][0]
    return parameter["range"].split("..")[0] if parameter["range"] else "1"


@pytest.mark.skipif(shutil.which("bash") is None, reason="no bash")
def test_completion_offers_every_choice_of_every_operation(tool, tmp_path):
    for description in _operations.DESCRIPTIONS:
        required = [valid_text(p) for p in description["parameters"] if p["positional"]]
        for parameter in description["parameters"]:
            small_range = re.fullmatch(r"(\d)\.\.(\d)", parameter["range"])
            if parameter["type"] == "choice":
                wanted = parameter["choices"]
            elif parameter["type"] == "integer" and small_range:
                wanted = [str(n) for n in range(int(small_range[1]), int(small_range[2]) + 1)]
            else:
                continue
            words = [description["name"], "in.png", "out.png"]
            if parameter["positional"]:
                words += [""]
            else:
                words += required + ["--" + parameter["name"], ""]
            assert completions(tool, words, tmp_path) == wanted, (description["name"], parameter["name"])


def bad_texts(parameter):
    """Texts of the tool's form that the parameter refuses."""
    kind, bounds = parameter["type"], parameter["range"]
    if kind == "integer" and ".." in bounds:
        low, high = map(int, bounds.split(".."))
        return [str(low - 1), str(high + 1)]
    if kind == "integer":
        return ["2147483648"]
    if kind == "real" and bounds.startswith("above "):
        return [bounds[len("above "):]]
    return {"size": ["5x-1"], "choice": ["nosuch"], "color": ["red"], "switches": ["12"],
            "integers": [",".join(["1"] * (parameter["count"] - 1))]}.get(kind, [])


def python_values(parameter, text):
    """The Python values a caller would give for the tool's text."""
    kind = parameter["type"]
    if kind in ("integer", "real"):
        return (int(text) if re.fullmatch(r"-?\d+", text) else float(text),)
    if kind == "size":
        return tuple(int(side) for side in text.split("x"))
    if kind == "integers":
        return (tuple(int(part) for part in text.split(",")),)
    return (text,)


CASES = [(d, p, text) for d in _operations.DESCRIPTIONS for p in d["parameters"]
         for text in bad_texts(p)]


def test_every_operation_with_parameters_has_a_bad_value_case():
    with_parameters = {d["name"] for d in _operations.DESCRIPTIONS if d["parameters"]}
    assert {d["name"] for d, _, _ in CASES} == with_parameters


@pytest.mark.parametrize("description, parameter, text", CASES,
                         ids=[f"{d['name']}-{p['name']}-{t}" for d, p, t in CASES])
def test_a_bad_value_gives_the_same_message_in_the_tool_and_in_python(
        tmp_path, tool, description, parameter, text):
    source = tmp_path / "in.png"
    trel.save(photo_like(6, 7), source)
    words, positionals, keywords = [], [], {}
    for other in description["parameters"]:
        if not (other["positional"] or other["required"] or other is parameter):
            continue
        given = text if other is parameter else valid_text(other)
        values = python_values(other, given)
        if other["positional"]:
            words.append(given)
            positionals += values
        else:
            words += ["--" + other["name"], given]
            keywords.update(zip(_operations.keywords(other), values))
    refused = run(tool, description["name"], str(source), str(tmp_path / "out.png"), *words)
    assert refused.returncode == 2
    tool_message = refused.stderr.splitlines()[0]
    with pytest.raises(ValueError) as caught:
        getattr(trel, description["name"])(trel.load(source), *positionals, **keywords)
    assert tool_message == f"trel: {description['name']}: {caught.value}"
    named = "height" if parameter["type"] == "size" else parameter["label"]
    assert named in str(caught.value) and parameter["range"] in str(caught.value)
