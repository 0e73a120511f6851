#!/usr/bin/env python3
"""Fails when two folders of the core, or of the application, include each other.

A pair is allowed only when every include of one direction has a comment,
at the end of its line or on the line above, that says why it must be.
"""
import collections
import pathlib
import re
import sys


def include_pattern(layer):
    """An include of a folder of `layer` ("core" or "app"), by the folder's name."""
    return re.compile(r'^\s*#\s*include\s+"' + re.escape(layer) + r'/([^/"]+)/[^"]+"(.*)$')


def includes(layer):
    """(from folder, to folder) -> [(file, line number, commented)]

    A folder's subfolders count as the folder (app/window/detail is window)."""
    found = collections.defaultdict(list)
    include = include_pattern(layer.name)
    for path in sorted(layer.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(layer).parts
        if len(parts) < 2:
            continue
        folder = parts[0]
        lines = path.read_text(encoding="utf-8").splitlines()
        for number, line in enumerate(lines, 1):
            match = include.match(line)
            if not match or match.group(1) == folder:
                continue
            above = lines[number - 2].strip() if number > 1 else ""
            commented = "//" in match.group(2) or above.startswith("//")
            found[(folder, match.group(1))].append((path.relative_to(layer), number, commented))
    return found


def main():
    layer = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src/core").resolve()
    found = includes(layer)
    cycles = 0
    for (a, b), there in sorted(found.items()):
        back = found.get((b, a))
        if a > b or not back:
            continue
        if all(commented for *_, commented in there) or all(commented for *_, commented in back):
            continue
        cycles += 1
        # The smaller direction is the one to look at first.
        fewer, more = sorted((there, back), key=len)
        print(f"{a}/ and {b}/ include each other ({len(more)} includes one way, {len(fewer)} the other):")
        for path, number, _ in fewer:
            print(f"  {path}:{number}")
    print(f"{cycles} pairs of {layer.name} folders that include each other")
    return 1 if cycles else 0


if __name__ == "__main__":
    sys.exit(main())
