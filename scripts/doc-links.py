#!/usr/bin/env python3
"""Fails when a relative link of the README or of docs/ leads nowhere.

A link's file must exist inside the repository; a link to a heading of a
Markdown file (file.md#heading, or #heading within the file) must name one
of its headings as the repository's web view makes their anchors.
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^(```|~~~).*?^\1", re.MULTILINE | re.DOTALL)
CODE = re.compile(r"`[^`\n]*`")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.MULTILINE)


def prose(text):
    """The text without code, where a bracket is no link."""
    text = FENCE.sub("", text)
    text = re.sub(r"^(    |\t).*$", "", text, flags=re.MULTILINE)
    return CODE.sub("", text)


def anchors(path):
    """The anchors of a Markdown file's headings."""
    found = set()
    for heading in HEADING.findall(FENCE.sub("", path.read_text(encoding="utf-8"))):
        anchor = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        found.add(anchor)
    return found


def broken(path, root):
    """(target, reason) for each relative link of `path` that leads nowhere."""
    for target in LINK.findall(prose(path.read_text(encoding="utf-8"))):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE):
            continue
        file, _, anchor = target.partition("#")
        resolved = (path.parent / file).resolve() if file else path.resolve()
        if not resolved.is_relative_to(root):
            yield target, "leads outside the repository"
        elif not resolved.exists():
            yield target, "names no file"
        elif anchor and resolved.suffix == ".md" and anchor not in anchors(resolved):
            yield target, "names no heading"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    failures = 0
    for page in pages:
        for target, reason in broken(page, root):
            failures += 1
            print(f"{page.relative_to(root)}: ({target}) {reason}")
    print(f"{failures} broken links in {len(pages)} pages")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
