#!/usr/bin/env python3
"""Checks the front end's import graph (ui/src) the way check_module_deps.py checks the core's.

Every relative import of a TypeScript file is resolved to the file it names. Then:
- no two files import each other, directly or through others (no cycle between files);
- no two folders side by side do either (no cycle between the folders of one parent, each
  folder standing for everything below it);
- imports follow the layers, each folder of ui/src on one of them, bottom first:
      bridge  <  lib  <  search, media  <  components, data  <  the windows and the Studio
  A file may import its own layer or one below, never one above. The top layer is every folder
  not named below it, and the files directly in ui/src;
- one tool of the Studio never imports another: studio/tools/<tool>/ reaches the other tools
  only through studio/tools/shared/.

Exit status 0 when the graph keeps every rule, 1 with one line per fault otherwise.
"""
import argparse
import os
import re
import sys

LAYERS = [("bridge",), ("lib",), ("search", "media"), ("components", "data")]
TOP = len(LAYERS)
SUFFIXES = (".ts", ".tsx", ".mts")
IMPORT = re.compile(
    r"""(?:^|[;\s])(?:import|export)\s[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]"""
    r"""|(?:^|[;\s])import\s*['"]([^'"]+)['"]"""
    r"""|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)""",
    re.MULTILINE,
)
COMMENT = re.compile(r"/\*.*?\*/|//[^\n]*", re.DOTALL)
TOOLS = ("studio", "tools")
SHARED_TOOL = "shared"


def layer_of(rel):
    parts = rel.split("/")
    if len(parts) == 1:
        return TOP
    for rank, folders in enumerate(LAYERS):
        if parts[0] in folders:
            return rank
    return TOP


def layer_name(rank):
    return " / ".join(LAYERS[rank]) if rank < TOP else "the windows and the Studio"


def tool_of(rel):
    parts = rel.split("/")
    if len(parts) > 3 and tuple(parts[:2]) == TOOLS:
        return parts[2]
    return None


def source_files(src):
    out = []
    for folder, dirs, files in os.walk(src):
        dirs[:] = sorted(d for d in dirs if d != "node_modules")
        for f in sorted(files):
            if f.endswith(SUFFIXES) and not f.endswith(".d.ts"):
                out.append(os.path.relpath(os.path.join(folder, f), src).replace(os.sep, "/"))
    return out


def resolve(src, importer, spec, known):
    if not spec.startswith("."):
        return None  # a package
    spec = spec.split("?", 1)[0]
    base = os.path.normpath(os.path.join(os.path.dirname(importer), spec)).replace(os.sep, "/")
    candidates = [base] + [base + s for s in SUFFIXES] + [base + "/index" + s for s in SUFFIXES]
    # An import written with .js of a .ts file.
    if base.endswith(".js"):
        candidates += [base[:-3] + s for s in SUFFIXES]
    for c in candidates:
        if c in known:
            return c
    return None


def imports_of(src, rel, known):
    with open(os.path.join(src, rel), encoding="utf-8") as f:
        text = COMMENT.sub(" ", f.read())
    found = []
    for m in IMPORT.finditer(text):
        spec = m.group(1) or m.group(2) or m.group(3)
        target = resolve(src, rel, spec, known)
        if target and target != rel:
            found.append(target)
    return sorted(set(found))


def cycles(graph):
    """The strongly connected components of more than one node (Tarjan, iterative)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, it = work[-1]
            advanced = False
            for nxt in it:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    n = stack.pop()
                    on_stack.discard(n)
                    comp.append(n)
                    if n == node:
                        break
                if len(comp) > 1:
                    out.append(sorted(comp))
    return sorted(out)


def sibling_folder_cycles(graph):
    """Cycles between folders that share a parent: for each import between two files, the
    folders just below the deepest folder the two share."""
    edges = {}  # parent -> {child folder: {child folder}}
    pairs = {}
    for f, targets in graph.items():
        a_parts = f.split("/")[:-1]
        for t in targets:
            b_parts = t.split("/")[:-1]
            common = 0
            while common < min(len(a_parts), len(b_parts)) and a_parts[common] == b_parts[common]:
                common += 1
            if common == len(a_parts) or common == len(b_parts):
                continue  # one file sits in a folder that holds the other: not two siblings
            parent = "/".join(a_parts[:common])
            a, b = a_parts[common], b_parts[common]
            edges.setdefault(parent, {}).setdefault(a, set()).add(b)
            pairs.setdefault((parent, a, b), []).append(f"{f} -> {t}")
    out = []
    for parent in sorted(edges):
        for comp in cycles(edges[parent]):
            shown = [p for a in comp for b in comp for p in pairs.get((parent, a, b), [])]
            out.append((parent, comp, sorted(shown)))
    return out


def check(src):
    files = source_files(src)
    known = set(files)
    graph = {f: imports_of(src, f, known) for f in files}
    faults = []
    for comp in cycles(graph):
        faults.append(("files: " + ", ".join(comp), "import cycle between files: " + " -> ".join(comp)))
    for parent, comp, pairs in sibling_folder_cycles(graph):
        where = f"in {parent}/" if parent else "in ui/src"
        faults.append((f"folders in {parent or '.'}: " + ", ".join(comp),
                       f"import cycle between folders {where}: " + ", ".join(comp) + " (" + "; ".join(pairs) + ")"))
    for f, targets in sorted(graph.items()):
        for t in targets:
            if layer_of(t) > layer_of(f):
                faults.append((f"{f} -> {t}", f"{f} imports {t}: {layer_name(layer_of(f))} must not reach up into {layer_name(layer_of(t))}"))
            a, b = tool_of(f), tool_of(t)
            if a and b and a != b and SHARED_TOOL not in (a, b):
                faults.append((f"{f} -> {t}", f"{f} imports {t}: one tool's screen never imports another tool's (share it through studio/tools/shared/)"))
            elif a and b and a == SHARED_TOOL and b != SHARED_TOOL:
                faults.append((f"{f} -> {t}", f"{f} imports {t}: studio/tools/shared/ must not depend on one tool"))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", required=True, help="the front end's source folder (ui/src)")
    args = parser.parse_args()
    faults = check(args.src)
    for _, message in faults:
        print(message)
    if faults:
        print(f"{len(faults)} import faults in {args.src}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
