#!/usr/bin/python3
"""Fails when a source file includes a header of a layer it must not reach.

The arrows point one way: the front ends (src/cli, src/main*.cpp) may use everything below
them, src/platform uses src/lib, src/lib uses src/installer, src/installer uses installer-core,
and installer-core uses nothing of src/. src/lib reaches the platform only through its own
interface headers (window_platform.hpp, child_process.hpp, ...), which the platform files
implement, never through a header under src/platform.

Files include by bare name ("answer.hpp", "install/entry_path.hpp") through their target's
include folders, or by a path from their own folder. An include is resolved the way the
compiler looks: beside the including file first, then every header of the tree whose path ends
with the included name. It breaks a layer when it names a header of the tree and none of the
headers it can name lies in a layer the including file may use.

  include_layers.py ROOT            check the tree at ROOT
  include_layers.py --self-test     show, on a tree of its own, that each kind of break is caught
"""
import os
import re
import sys
import tempfile

# Each layer by the folders (or files) it is made of, most specific first.
LAYERS = [
    ("installer-core tests", ["installer-core/tests"]),
    ("installer-core signer", ["installer-core/signer"]),
    ("installer-core", ["installer-core/include", "installer-core/src"]),
    ("src/installer", ["src/installer"]),
    ("src/lib", ["src/lib"]),
    ("src/platform", ["src/platform"]),
    ("front end", ["src/cli", "src/main.cpp", "src/main_win.cpp"]),
]

# What each layer may include. Files of no layer (tests of the app, tools, benchmarks) are not
# checked: they may use any layer.
MAY_USE = {
    "installer-core": {"installer-core"},
    "installer-core signer": {"installer-core", "installer-core signer"},
    "installer-core tests": {"installer-core", "installer-core tests", "installer-core signer"},
    "src/installer": {"src/installer", "installer-core"},
    "src/lib": {"src/lib", "src/installer", "installer-core"},
    "src/platform": {"src/platform", "src/lib", "src/installer", "installer-core"},
    "front end": {"front end", "src/platform", "src/lib", "src/installer", "installer-core"},
}

SKIPPED_DIRECTORIES = {".git", "build", "node_modules", "__pycache__"}
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".c")
HEADER_SUFFIXES = (".hpp", ".h")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(relative_path):
    for name, places in LAYERS:
        for place in places:
            if relative_path == place or relative_path.startswith(place + "/"):
                return name
    return None


def source_files(root):
    for folder, directories, files in os.walk(root):
        directories[:] = sorted(d for d in directories if d not in SKIPPED_DIRECTORIES)
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def candidates(root, including, included, headers):
    """The headers of the tree an include can name: beside the file first, else by suffix."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return [beside]
    return [header for header in headers if header == included or header.endswith("/" + included)]


def breaks(root):
    files = list(source_files(root))
    headers = [f for f in files if f.endswith(HEADER_SUFFIXES)]
    found = []
    for path in files:
        layer = layer_of(path)
        if layer is None:
            continue
        allowed = MAY_USE[layer]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = QUOTED_INCLUDE.match(line)
                if not match:
                    continue
                named = candidates(root, path, match.group(1), headers)
                if not named or any(layer_of(header) in allowed for header in named):
                    continue
                reached = sorted({layer_of(header) or "outside the layers" for header in named})
                found.append(f'{path}:{number}: #include "{match.group(1)}" reaches {", ".join(reached)}, '
                             f"which {layer} may not use ({named[0]})")
    return found


def self_test():
    files = {
        "installer-core/include/druvanta/layout.hpp": "",
        "installer-core/src/layout.cpp": '#include "druvanta/layout.hpp"\n#include "answer.hpp"\n',
        "installer-core/tests/layout_test.cpp": '#include "druvanta/layout.hpp"\n#include "operation_queue.hpp"\n',
        "src/installer/operation_queue.hpp": '#include "druvanta/layout.hpp"\n',
        "src/installer/pipeline.cpp": '#include "operation_queue.hpp"\n#include "messages.hpp"\n',
        "src/installer/client.cpp": '#include "webkit_window.hpp"\n',
        "src/lib/answer.hpp": '#include "operation_queue.hpp"\n',
        "src/lib/messages.hpp": "",
        "src/lib/window_platform.hpp": "",
        "src/lib/surface.cpp": '#include "window_platform.hpp"\n#include "console.hpp"\n',
        "src/lib/beside.cpp": '#include "../platform/linux/webkit_window.hpp"\n',
        "src/platform/console.hpp": "",
        "src/platform/linux/webkit_window.hpp": '#include "window_platform.hpp"\n#include "answer.hpp"\n',
        "src/platform/linux/webkit_window.cpp": '#include "webkit_window.hpp"\n#include "main_cli.hpp"\n',
        "src/cli/main_cli.hpp": "",
        "src/cli/main.cpp": '#include "console.hpp"\n#include "answer.hpp"\n#include "druvanta/layout.hpp"\n',
        "src/tests/surface_test.cpp": '#include "webkit_window.hpp"\n#include "main_cli.hpp"\n',
    }
    expected = {
        "installer-core/src/layout.cpp:2",
        "installer-core/tests/layout_test.cpp:2",
        "src/installer/pipeline.cpp:2",
        "src/installer/client.cpp:1",
        "src/lib/surface.cpp:2",
        "src/lib/beside.cpp:1",
        "src/platform/linux/webkit_window.cpp:2",
    }
    with tempfile.TemporaryDirectory() as root:
        for path, content in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(content)
        found = breaks(root)
    caught = {line.split(": ", 1)[0] for line in found}
    if caught != expected:
        print("self-test: caught", sorted(caught), "expected", sorted(expected))
        return 1
    print(f"self-test: all {len(expected)} breaks caught, nothing else")
    return 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1:
        print(__doc__)
        return 2
    found = breaks(arguments[0])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
