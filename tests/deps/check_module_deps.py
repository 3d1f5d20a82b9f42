#!/usr/bin/env python3
"""Checks that every quoted include names a module the including file's target links.

The target graph comes from CMake (quip_module_graph.json, written at configure time): each
target's folder, sources and directly linked targets. A source file belongs to the targets that
list it; a header to the targets with sources in its folder (or the nearest folder above that
has some). An include is allowed when the included file belongs to the including file's own
target or to a target it links: directly for the layers (core/, app/, platform/), whose
CMakeLists must say what they use, and through the whole chain for tests and benchmarks, which
lean on what their libraries bring. Apart from the graph, core/ never includes app/ or
platform/, and app/ never includes platform/. A core module also links no module it never
includes, so that its CMakeLists reads as its true list of dependencies. Some outside headers
belong to one module of the layers: the database's C interface (<sqlite3.h>) is included by
core/store alone, every other module reaching the database through its Db and Stmt (tests and
benchmarks may open a database by hand on purpose).

Exit status 0 when every include is allowed, 1 with one line per fault otherwise.
"""
import argparse
import json
import os
import re
import sys

LAYERS = ("core", "app", "platform")
CHECKED = LAYERS + ("tests", "bench")
INCLUDE_ROOTS = ("core", "app", "platform", "tests")
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
# Outside headers that only one folder of the layers may include.
OWNED_HEADERS = {"sqlite3.h": "core/store"}
# Where a layer may not reach: the layers below never include the ones above.
FORBIDDEN = {"core": ("app", "platform"), "app": ("platform",)}


def top_folder(root, path):
    rel = os.path.relpath(path, root)
    return rel.split(os.sep, 1)[0]


class Graph:
    def __init__(self, root, targets):
        self.root = root
        self.deps = {name: set(t.get("deps", [])) for name, t in targets.items()}
        self.sources = {name: [os.path.normpath(s) for s in t.get("sources", [])] for name, t in targets.items()}
        self.file_owners = {}
        self.dir_owners = {}
        for name, t in targets.items():
            sources = [os.path.normpath(s) for s in t.get("sources", [])]
            for s in sources:
                self.file_owners.setdefault(s, set()).add(name)
                self.dir_owners.setdefault(os.path.dirname(s), set()).add(name)
            if not sources and t.get("dir"):
                # A header-only module owns its folder.
                self.dir_owners.setdefault(os.path.normpath(t["dir"]), set()).add(name)
        self._closure = {}

    def owners(self, path):
        path = os.path.normpath(path)
        if path in self.file_owners:
            return self.file_owners[path]
        d = os.path.dirname(path)
        while d.startswith(self.root) and d != self.root:
            if d in self.dir_owners:
                return self.dir_owners[d]
            if os.path.dirname(d) == self.root:
                break  # never above a layer's own folder
            d = os.path.dirname(d)
        return set()

    def closure(self, target):
        if target not in self._closure:
            seen, todo = set(), [target]
            while todo:
                t = todo.pop()
                for d in self.deps.get(t, ()):
                    if d not in seen:
                        seen.add(d)
                        todo.append(d)
            self._closure[target] = seen
        return self._closure[target]

    def allowed(self, target, transitive):
        return (self.closure(target) if transitive else self.deps.get(target, set())) | {target}


def resolve(root, including, name):
    for base in [os.path.dirname(including)] + [os.path.join(root, r) for r in INCLUDE_ROOTS]:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def source_files(root):
    for layer in CHECKED:
        top = os.path.join(root, layer)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames[:] = sorted(d for d in dirnames if d != "node_modules")
            for f in sorted(filenames):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(dirpath, f)


def check(root, graph):
    faults = []
    used = {}  # target -> the targets its files include
    for path in source_files(root):
        layer = top_folder(root, path)
        owners = graph.owners(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        rel_dir = os.path.dirname(os.path.relpath(path, root)).replace(os.sep, "/")
        for number, line in enumerate(lines, 1):
            system = SYSTEM_INCLUDE.match(line)
            if system and layer in LAYERS:
                owner = OWNED_HEADERS.get(system.group(1))
                if owner and rel_dir != owner and not rel_dir.startswith(owner + "/"):
                    faults.append(f"{os.path.relpath(path, root)}:{number}: includes <{system.group(1)}>, "
                                  f"which only {owner}/ includes")
                continue
            m = INCLUDE.match(line)
            if not m:
                continue
            target_file = resolve(root, path, m.group(1))
            if target_file is None:
                continue  # a generated or outside header
            where = f"{os.path.relpath(path, root)}:{number}"
            reached = top_folder(root, target_file)
            if reached in FORBIDDEN.get(layer, ()):
                faults.append(f'{where}: {layer}/ includes "{m.group(1)}" from {reached}/, a layer above it')
                continue
            if not owners:
                continue  # a file no target builds (nothing to hold it to)
            theirs = graph.owners(target_file)
            for o in owners:
                used.setdefault(o, set()).update(theirs)
            if not theirs or theirs & owners:
                continue
            transitive = layer not in LAYERS
            if any(graph.allowed(o, transitive) & theirs for o in owners):
                continue
            faults.append(
                f'{where}: includes "{m.group(1)}" of {" or ".join(sorted(theirs))}, which '
                f'{" / ".join(sorted(owners))} does not link')
    core = os.path.join(root, "core") + os.sep
    for target, sources in sorted(graph.sources.items()):
        if not sources or not all(s.startswith(core) for s in sources):
            continue
        for dep in sorted(d for d in graph.deps[target] if d in graph.sources):
            if dep not in used.get(target, set()):
                faults.append(f"{target} links {dep} but none of its files includes it")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="the source tree")
    parser.add_argument("--graph", required=True, help="quip_module_graph.json from the build folder")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    with open(args.graph, encoding="utf-8") as f:
        graph = Graph(root, {k: v for k, v in json.load(f).items()})
    faults = check(root, graph)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) outside the module graph; see core/README.md for the allowed graph.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
