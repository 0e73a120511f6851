#!/usr/bin/env python3
"""Writes src/app/launch-order.txt: the sections of the functions a launch runs.

A release link places these side by side, so that a launch maps a few hundred
kilobytes of the program's code instead of pieces from all over its text.
Run it after changes that move much of what the launch runs, on a release
build (./run.sh builds one):

    scripts/launch-order.py [--build build/release] [ARCHIVE...]

It launches the application under valgrind's callgrind for a minute each, on
an empty archive and on a copy of each ARCHIVE folder (one that holds
recording folders, such as ~/Velmora; a hundred recordings show the scan's
code), then lists the sections of the functions that ran, from the link map
the release build writes beside the program. Names the link no longer finds
cost nothing but the locality of the code they named.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from bisect import bisect_right
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ORDER_FILE = ROOT / "src/app/launch-order.txt"
# Under callgrind a launch runs some fifty times slower.
LAUNCH_SECONDS = 60


def launch_profile(program: Path, archive: Path | None, folder: Path) -> Path:
    """Runs one launch under callgrind in its own home; gives its profile."""
    home = folder / "home"
    for made in ("app", "config", "runtime"):
        (home / made).mkdir(parents=True)
    (home / "runtime").chmod(0o700)
    if archive:
        shutil.copytree(archive, home / "Velmora", symlinks=True)
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("VELMORA_", "XDG_", "DBUS_"))}
    environment.update(HOME=str(home), VELMORA_HOME=str(home / "app"), XDG_CONFIG_HOME=str(home / "config"),
                       XDG_RUNTIME_DIR=str(home / "runtime"), VELMORA_SCHEDULER="0", VELMORA_UPDATES="0",
                       QT_QPA_PLATFORM="offscreen", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    profile = folder / "callgrind.out"
    launch = subprocess.Popen(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={profile}",
                               str(program)], env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        status = launch.wait(LAUNCH_SECONDS)
        raise SystemExit(f"launch-order: the application ended by itself (status {status})")
    except subprocess.TimeoutExpired:
        pass
    # The application quits on SIGINT as on the tray's Quit; callgrind then
    # writes the profile.
    launch.send_signal(signal.SIGINT)
    try:
        launch.wait(LAUNCH_SECONDS)
    except subprocess.TimeoutExpired:
        launch.kill()
        launch.wait()
        raise SystemExit("launch-order: the application did not quit on SIGINT")
    if not profile.exists():
        raise SystemExit("launch-order: callgrind wrote no profile")
    return profile


def functions_run(profile: Path, program: Path) -> set[str]:
    """The (mangled) names of the program's own functions in a profile."""
    objects, names, current, ran = {}, {}, None, set()
    defined = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?")
    for line in profile.read_text(errors="replace").splitlines():
        match = defined.match(line)
        if not match:
            continue
        kind, number, name = match.groups()
        table = objects if kind.endswith("ob") else names
        if name:
            table[number] = name.strip()
        if kind == "ob":
            current = objects[number]
        elif kind == "fn" and current == str(program):
            # A recursion's deeper levels carry a "'N" suffix.
            ran.add(re.sub(r"'\d+$", "", names[number]))
    return ran


def function_addresses(program: Path) -> dict[str, int]:
    listed = subprocess.run(["nm", str(program)], capture_output=True, text=True, check=True).stdout
    addresses = {}
    for line in listed.splitlines():
        match = re.match(r"^([0-9a-f]+) [tTwW] (.*)$", line)
        if match:
            addresses[match.group(2)] = int(match.group(1), 16)
    return addresses


def code_sections(link_map: Path) -> list[tuple[int, int, str]]:
    """Each input code section of the link: (address, size, name), by address."""
    sections, pending = [], None
    for line in link_map.read_text(errors="replace").splitlines():
        named = re.match(r"^ (\.text\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s)?", line)
        if named:
            pending = named.group(1)
            if named.group(2):
                sections.append((int(named.group(2), 16), int(named.group(3), 16), pending))
                pending = None
            continue
        placed = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", line)
        if placed and pending:
            sections.append((int(placed.group(1), 16), int(placed.group(2), 16), pending))
        pending = None
    return sorted(sections)


def sections_of(functions: set[str], addresses: dict[str, int], sections: list[tuple[int, int, str]]) -> set[str]:
    starts = [section[0] for section in sections]
    found = set()
    for function in functions:
        address = addresses.get(function)
        if address is None:
            continue
        index = bisect_right(starts, address) - 1
        if index >= 0 and address < sections[index][0] + sections[index][1]:
            found.add(sections[index][2])
    return found


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build/release")
    parser.add_argument("archives", nargs="*", type=Path)
    arguments = parser.parse_args()
    program = (arguments.build / "src/app/velmora").resolve()
    link_map = program.with_name("velmora.map")
    if not link_map.exists():
        raise SystemExit(f"launch-order: no link map at {link_map}; build a release build first")
    if not shutil.which("valgrind"):
        raise SystemExit("launch-order: needs valgrind (apt-get install valgrind)")
    ran = set()
    for archive in [None, *arguments.archives]:
        with tempfile.TemporaryDirectory(prefix="velmora-launch-order-") as folder:
            ran |= functions_run(launch_profile(program, archive, Path(folder)), program)
    found = sections_of(ran, function_addresses(program), code_sections(link_map))
    # Code the compiler split off as unlikely goes after the rest.
    ordered = sorted(found, key=lambda name: (name.startswith(".text.unlikely."), name))
    ORDER_FILE.write_text("".join(f"{name}\n" for name in ordered))
    print(f"launch-order: {len(ordered)} sections of {len(ran)} functions run in {ORDER_FILE}", file=sys.stderr)


if __name__ == "__main__":
    main()
