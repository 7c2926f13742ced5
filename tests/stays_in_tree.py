#!/usr/bin/python3
"""Fails when a build file, script or test names a path above the source tree.

A fresh clone has nothing beside it: whatever the build or a test reads must be inside the
repository. Each relative path is resolved from where it is written (the CMake directory
variables, a script's own folder, or the file's folder for a bare ../ in a CMake file) and must
stay below the root.

  stays_in_tree.py ROOT            check the tree at ROOT
  stays_in_tree.py --self-test     show that a path out of a tree of its own is caught
"""
import os
import re
import sys
import tempfile

SKIPPED_DIRECTORIES = {".git", "build", "node_modules", "corpus", "__pycache__"}
CHECKED_SUFFIXES = (".txt", ".cmake", ".sh", ".py", ".json", ".ps1", ".nsi", ".nsh")
SCRIPT_FOLDERS = {"scripts", ".ci", "bench", "tools", "packaging"}

# An anchor names a folder; what follows it is a path from there.
ANCHORS = [
    (re.compile(r"\$\{(?:CMAKE_SOURCE_DIR|sourceDir|PROJECT_SOURCE_DIR)\}"), "root"),
    (re.compile(r"\$\{(?:CMAKE_CURRENT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR)\}"), "file"),
    (re.compile(r"\$\(\s*dirname\s+\"?\$(?:0|\{BASH_SOURCE\[0\]\}|BASH_SOURCE)\"?\s*\)"), "file"),
    (re.compile(r"(?:os\.path\.dirname\((?:os\.path\.(?:abspath|realpath)\()?__file__\)?\)"
                r"|Path\(__file__\)(?:\.resolve\(\))?\.parent)"), "file"),
]
PATH_AFTER_ANCHOR = re.compile(r"""((?:\s*[/+,]\s*|\s*,\s*)?["']?[^\s"'();]*)""")
BARE_PARENT = re.compile(r"""(?<![\w$}./-])((?:\.\./)+[^\s"'();]*)""")
NAMED_OUTSIDE = re.compile(r"\.\./shared\b|/work/shared\b")


def checked_files(root):
    for folder, directories, files in os.walk(root):
        directories[:] = [d for d in directories if d not in SKIPPED_DIRECTORIES]
        top = os.path.relpath(folder, root).split(os.sep)[0]
        for name in files:
            if os.path.join(folder, name) == os.path.abspath(__file__):
                continue  # its own examples of what it catches
            if name.endswith(CHECKED_SUFFIXES) or top in SCRIPT_FOLDERS:
                yield os.path.join(folder, name)


def escapes(root, base, relative):
    relative = relative.strip("\"' /+,")
    if not relative.startswith(".."):
        return False
    resolved = os.path.normpath(os.path.join(base, relative))
    return os.path.commonpath([os.path.abspath(root), resolved]) != os.path.abspath(root)


def findings(root):
    root = os.path.abspath(root)
    for path in checked_files(root):
        try:
            with open(path, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except (UnicodeDecodeError, OSError):
            continue
        here = os.path.dirname(path)
        is_cmake = path.endswith((".txt", ".cmake"))
        for number, line in enumerate(lines, 1):
            where = f"{os.path.relpath(path, root)}:{number}: {line.strip()}"
            if NAMED_OUTSIDE.search(line):
                yield where
                continue
            for anchor, kind in ANCHORS:
                for match in anchor.finditer(line):
                    rest = PATH_AFTER_ANCHOR.match(line, match.end()).group(1)
                    if escapes(root, root if kind == "root" else here, rest.lstrip("\"'/+, ")):
                        yield where
            if is_cmake:
                for match in BARE_PARENT.finditer(line):
                    if escapes(root, here, match.group(1)):
                        yield where


def self_test():
    cases = [
        # Split so that this file itself names no path out of the tree.
        ("CMakeLists.txt", 'set(X "${CMAKE_SOURCE_DIR}/' + '../beside/x.json")', True),
        ("sub/CMakeLists.txt", "add_subdirectory(../../elsewhere)", True),
        ("sub/CMakeLists.txt", "target_sources(t PRIVATE ../inside.cpp)", False),
        ("scripts/run", 'here=$(dirname "$0")/../..', True),
        ("scripts/run", 'cd "$(dirname "$0")/.."', False),
        ("tests/t.py", 'p = os.path.join(os.path.dirname(__file__), "..", "x")', False),
        ("tests/t.py", 'p = Path(__file__).resolve().parent / "../../x"', True),
    ]
    failed = 0
    for name, text, caught in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text + "\n")
            if bool(list(findings(root))) != caught:
                print(f"self-test: {name}: {text!r} should {'' if caught else 'not '}be caught")
                failed += 1
    return failed


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    found = list(findings(sys.argv[1]))
    for where in found:
        print(f"names a path outside the source tree: {where}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
