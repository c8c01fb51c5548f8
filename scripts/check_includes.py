#!/usr/bin/env python3
"""Checks that the framework's includes point one way.

A unit is a header and the source file of the same name (menus.hpp and menus.cpp). Unit A depends on unit B
when a file of A includes B's header. The check fails when a unit depends, directly or through others, on a
unit that depends on it, when a file of the portable core includes a backend's file, or when a backend's file
includes a core file other than the seam (backend.hpp, navigation_tracker.hpp, the portable half of
navigation recognition that a backend holds, and page_rules.hpp, the page rules whose state it holds): everything else of the core is the core's own. It prints each
unit with what it includes, lowest first.

    scripts/check_includes.py [libs/fw/src]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
BACKEND_FOLDERS = ("linux", "windows", "recording")
# The core's units that a backend may include.
SEAM = ("backend", "navigation_tracker", "page_rules")


def units(root):
    deps = {}
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        unit = path.relative_to(root).with_suffix("").as_posix()
        deps.setdefault(unit, set())
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            resolved = (path.parent / target).resolve()
            try:
                other = resolved.relative_to(root.resolve()).with_suffix("").as_posix()
            except ValueError:
                continue  # outside the folder: a public header
            if other != unit:
                deps[unit].add(other)
    return deps


def cycles(deps):
    """Tarjan's strongly connected components; those of more than one unit are loops."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for other in sorted(deps.get(unit, ())):
            if other not in index:
                visit(other)
                low[unit] = min(low[unit], low[other])
            elif other in on_stack:
                low[unit] = min(low[unit], index[other])
        if low[unit] == index[unit]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == unit:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for unit in sorted(deps):
        if unit not in index:
            visit(unit)
    return found


def levels(deps):
    level = {}

    def of(unit, seen=()):
        if unit not in level:
            level[unit] = 1 + max((of(o, seen + (unit,)) for o in deps.get(unit, ()) if o not in seen), default=-1)
        return level[unit]

    for unit in deps:
        of(unit)
    return level


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "libs/fw/src")
    deps = units(root)
    problems = []
    for loop in cycles(deps):
        problems.append("include loop: " + " <-> ".join(loop))
    for unit, targets in sorted(deps.items()):
        folder = unit.split("/")[0]
        for target in sorted(targets):
            target_folder = target.split("/")[0]
            if folder in BACKEND_FOLDERS:
                if target_folder != folder and target not in SEAM:
                    problems.append(f"the backend's {unit} includes {target}, which is not the seam")
            elif target_folder in BACKEND_FOLDERS:
                problems.append(f"the core's {unit} includes the backend's {target}")
    if not problems:
        level = levels(deps)
        for unit in sorted(deps, key=lambda u: (level[u], u)):
            print(f"{level[unit]:2}  {unit:32} {' '.join(sorted(deps[unit]))}")
        print(f"{len(deps)} units, no include loop")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
