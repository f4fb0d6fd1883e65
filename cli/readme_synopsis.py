"""Keeps the README's synopsis of the operations equal to what the tool prints from the
operations table (`trel --synopsis`).

    python3 cli/readme_synopsis.py TOOL README           rewrites the block
    python3 cli/readme_synopsis.py TOOL README --check   exit status 1 when it differs

The block is the indented text after the paragraph under "### Operations".
"""

import subprocess
import sys

HEADING = "### Operations\n"


def block_bounds(text):
    """Start and end offsets of the synopsis block of the README text."""
    start = text.index(HEADING)
    start = text.index("\n\n", start) + 2  # past the heading's paragraph
    end = start
    while end < len(text) and text.startswith("    ", end):
        end = text.index("\n", end) + 1
    return start, end


def synopsis(tool):
    return subprocess.run([tool, "--synopsis"], check=True, capture_output=True,
                          text=True).stdout


def main(argv):
    tool, readme = argv[1], argv[2]
    with open(readme, encoding="utf-8") as stream:
        text = stream.read()
    start, end = block_bounds(text)
    wanted = synopsis(tool)
    if "--check" in argv[3:]:
        if text[start:end] != wanted:
            print(f"{readme}: the synopsis of the operations differs from '{tool} --synopsis'; "
                  "run ./make.sh generated", file=sys.stderr)
            return 1
        return 0
    with open(readme, "w", encoding="utf-8") as stream:
        stream.write(text[:start] + wanted + text[end:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
