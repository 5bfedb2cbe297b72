#!/usr/bin/env python3
"""Holds docs/architecture.md to the tree: a newcomer finds every file from the map in one hop.

The map has a section per folder, headed `### `path/``. A file is found when its name stands in
backticks in the section of the nearest folder above it that has one; a file deeper down, when
its path from that folder does, or its name does in the same item (a bullet with its following
lines, or a paragraph) as its folder's path, `sub/`. A folder without a section of its own is
named in its parent section's text with its trailing slash. Every line of the map is at most 300
characters. And the tables of names hold every name of the code's own tables: each operation of
src/app/bindings.cpp and action of server/api/api.cpp under "Host operations", each feature the
sign-in lists under "Features", each key of PAGES under "Pages". Run with the source folder;
prints one line per fault (what to add, and where) and exits 1 when there is any.
"""
import os
import re
import subprocess
import sys

LONGEST_LINE = 300
MAP = "docs/architecture.md"

# Not source: data the build or the tests read as they are, and the files every folder has.
SKIPPED_FOLDERS = ("frontend/assets/", "fuzz/seeds/")
SKIPPED_NAMES = {"CMakeLists.txt", "package-lock.json", ".gitignore"}


def tree_files(root):
    """The files git would commit (tracked, or new and not ignored); a plain walk without git."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
                             check=True, capture_output=True).stdout.decode()
        files = [f for f in out.split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for here, dirs, names in os.walk(root):
            rel = os.path.relpath(here, root)
            dirs[:] = [d for d in dirs if not (d.startswith("build") and rel == ".")
                       and d not in (".git", "node_modules", "dist", ".cache", "__pycache__")]
            files += [os.path.normpath(os.path.join(rel, n)) for n in names]
    return sorted(f for f in files if os.path.exists(os.path.join(root, f)))


def sections(text):
    """{folder: list of items, each the set of backticked names in it}; the top folder is `./`.

    An item is a bullet with the lines indented under it, or a paragraph."""
    found = {}
    current = None
    for line in text.splitlines():
        head = re.match(r"^###\s+`([^`]*/)`", line)
        if head:
            current = head.group(1)
            found.setdefault(current, [set()])
            continue
        if line.startswith("#"):
            current = None
        if current is None:
            continue
        items = found[current]
        if not line.strip() or line.startswith("- ") or line.startswith("| "):
            items.append(set())
        items[-1].update(re.findall(r"`([^`]+)`", line))
    return found


# (table heading in the map, source file, pattern of a name there, what the name is)
NAMED_IN_TABLES = (
    ("Host operations", "src/app/bindings.cpp", r'bind<&App::\w+>\("(\w+)"', "operation"),
    ("Host operations", "server/api/api.cpp", r'^\s*\{"([a-z_]+)", (?:true|false),', "server action"),
    ("Features", "server/api/api.cpp", r'for \(const char\* name : \{([^}]*)\}\) features', "feature"),
    ("Pages", "frontend/src/pages/pages.js", r'^  (\w+): (?:listPage\(|\{)', "page"),
)


def table_names(text, heading):
    """The backticked names of a `### heading` part of the map, a name's own `(…)` left out."""
    names = set()
    inside = False
    for line in text.splitlines():
        if line.startswith("#"):
            inside = line.strip() == "### " + heading
            continue
        if inside:
            names.update(re.sub(r"\(.*$", "", n) for n in re.findall(r"`([^`]+)`", line))
    return names


def table_faults(root, text):
    out = []
    for heading, source, pattern, what in NAMED_IN_TABLES:
        code = open(os.path.join(root, source), encoding="utf-8").read()
        found = re.findall(pattern, code, re.M)
        if what == "feature":
            found = re.findall(r'"(\w+)"', " ".join(found))
        if not found:
            out.append(f"{source}: no {what} found to hold the map's ### {heading} to (its table moved?)")
        listed = table_names(text, heading)
        out += [f"{what} {n} ({source}): add its row under ### {heading}" for n in found if n not in listed]
    return out


def section_of(path, known):
    """The nearest folder above `path` with a section, and the path from it."""
    parts = path.split("/")
    for i in range(len(parts) - 1, -1, -1):
        folder = "/".join(parts[:i]) + "/" if i else "./"
        if folder in known:
            return folder, "/".join(parts[i:])
    return None, path


def faults(root):
    text = open(os.path.join(root, MAP), encoding="utf-8").read()
    out = []
    for n, line in enumerate(text.splitlines(), 1):
        if len(line) > LONGEST_LINE:
            out.append(f"{MAP}:{n}: line of {len(line)} characters (at most {LONGEST_LINE})")
    out += table_faults(root, text)
    known = sections(text)
    files = [f for f in tree_files(root)
             if os.path.basename(f) not in SKIPPED_NAMES and not f.startswith(SKIPPED_FOLDERS)]
    folders = sorted({f.rsplit("/", 1)[0] + "/" for f in tree_files(root) if "/" in f})
    for folder in folders:
        if folder in known:
            continue
        above, rel = section_of(folder.rstrip("/"), known)
        if above is None or not any(rel + "/" in item for item in known[above]):
            out.append(f"folder {folder}: give it a section `### `{folder}`` or name `{rel}/` under ### `{above}`")
    for f in files:
        above, rel = section_of(f, known)
        if above is None:
            out.append(f"file {f}: no section holds it")
            continue
        items = known[above]
        name = os.path.basename(f)
        sub = rel[: -len(name)]
        if any(rel in item or f in item for item in items):
            continue
        if any(name in item and (not sub or sub in item) for item in items):
            continue
        where = f" beside `{sub}`" if sub else ""
        out.append(f"file {f}: name `{name}`{where} under ### `{above}`")
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = faults(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} place(s) where {MAP} does not match the tree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
