#!/usr/bin/env python3
"""The dependency check on small made-up trees: a tree that keeps to its graph passes, and each
kind of wrong include planted in it (an unlinked module, a module reached only through another
from the layers, the core reaching up into app/ or platform/, a core module linking one it
never includes, the database's C interface included outside core/store) makes the check fail
and name the line."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_module_deps.py")


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


# util <- store <- media; app_cmd links media; a test links app_cmd only.
BASE_FILES = {
    "core/util/text.h": "#pragma once\n",
    "core/util/text.cpp": '#include "util/text.h"\n',
    "core/store/db.h": '#pragma once\n#include "util/text.h"\n',
    "core/store/db.cpp": '#include "store/db.h"\n#include <sqlite3.h>\n#include "util/text.h"\n',
    "core/media/ingest.h": '#pragma once\n#include "store/db.h"\n',
    "core/media/ingest.cpp": '#include "media/ingest.h"\n#include <vector>\n#include "generated/table.h"\n#include "util/text.h"\n',
    "app/commands/ingest_command.cpp": '#include "media/ingest.h"\n',
    "platform/linux/shell.cpp": '#include "commands/ingest_command.h"\n',
    "tests/core/media/ingest_test.cpp": '#include "media/ingest.h"\n#include <sqlite3.h>\n#include "util/text.h"\n',
}
BASE_GRAPH = {
    "quip_util": {"sources": ["core/util/text.cpp"], "deps": []},
    "quip_store": {"sources": ["core/store/db.cpp"], "deps": ["quip_util"]},
    "quip_media": {"sources": ["core/media/ingest.cpp"], "deps": ["quip_store", "quip_util"]},
    "quip_app_commands": {"sources": ["app/commands/ingest_command.cpp"], "deps": ["quip_media"]},
    "quip_platform": {"sources": ["platform/linux/shell.cpp"], "deps": ["quip_app_commands"]},
    "test_media": {"sources": ["tests/core/media/ingest_test.cpp"], "deps": ["quip_app_commands"]},
}


class CheckModuleDeps(unittest.TestCase):
    def run_check(self, extra_files=None, graph_changes=None):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            files = dict(BASE_FILES)
            files["app/commands/ingest_command.h"] = "#pragma once\n"
            files.update(extra_files or {})
            make_tree(root, files)
            graph = json.loads(json.dumps(BASE_GRAPH))
            for name, change in (graph_changes or {}).items():
                graph.setdefault(name, {"sources": [], "deps": []}).update(change)
            for t in graph.values():
                t["sources"] = [os.path.join(root, s) for s in t["sources"]]
            graph_file = os.path.join(root, "graph.json")
            with open(graph_file, "w", encoding="utf-8") as f:
                json.dump(graph, f)
            done = subprocess.run([sys.executable, CHECK, "--root", root, "--graph", graph_file],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_a_tree_that_keeps_to_its_graph_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_planted_wrong_includes_fail(self):
        cases = [
            # The store reaching up into media, which it does not link.
            ("store includes media",
             {"core/store/db.cpp": '#include "store/db.h"\n#include "media/ingest.h"\n'}, {},
             'core/store/db.cpp:2: includes "media/ingest.h" of quip_media'),
            # A header counts for its folder's module.
            ("store header includes media",
             {"core/store/db.h": '#pragma once\n#include "media/ingest.h"\n'}, {},
             'core/store/db.h:2: includes "media/ingest.h" of quip_media'),
            # The layers name what they use: util only comes through media here.
            ("app reaches util through media",
             {"app/commands/ingest_command.cpp": '#include "media/ingest.h"\n#include "util/text.h"\n'}, {},
             'app/commands/ingest_command.cpp:2: includes "util/text.h" of quip_util'),
            # The core never includes app/, even with a link that would allow it.
            ("core includes app",
             {"core/media/ingest.cpp": '#include "media/ingest.h"\n#include "commands/ingest_command.h"\n'},
             {"quip_media": {"deps": ["quip_store", "quip_util", "quip_app_commands"]}},
             'core/media/ingest.cpp:2: core/ includes "commands/ingest_command.h" from app/'),
            ("core includes platform",
             {"core/util/text.cpp": '#include "util/text.h"\n#include "linux/shell.h"\n',
              "platform/linux/shell.h": "#pragma once\n"}, {},
             'core/util/text.cpp:2: core/ includes "linux/shell.h" from platform/'),
            # A test reaches only what its libraries bring.
            ("test includes an unlinked module",
             {"tests/core/media/ingest_test.cpp": '#include "media/ingest.h"\n#include "extra/thing.h"\n',
              "core/extra/thing.h": "#pragma once\n", "core/extra/thing.cpp": '#include "extra/thing.h"\n'},
             {"quip_extra": {"sources": ["core/extra/thing.cpp"], "deps": []}},
             'tests/core/media/ingest_test.cpp:2: includes "extra/thing.h" of quip_extra'),
            # A core module's links say what it uses, no more.
            ("core module links what it never includes", {},
             {"quip_media": {"deps": ["quip_store", "quip_util", "quip_extra"]},
              "quip_extra": {"sources": [], "deps": []}},
             "quip_media links quip_extra but none of its files includes it"),
            # Only the store speaks to the database's C interface, whatever the links.
            ("core module includes sqlite3.h",
             {"core/media/ingest.cpp": '#include "media/ingest.h"\n#include <sqlite3.h>\n'}, {},
             "core/media/ingest.cpp:2: includes <sqlite3.h>, which only core/store/ includes"),
            ("app includes sqlite3.h",
             {"app/commands/ingest_command.h": '#pragma once\n#  include <sqlite3.h>\n'}, {},
             "app/commands/ingest_command.h:2: includes <sqlite3.h>, which only core/store/ includes"),
            # A folder whose name only begins like the store's is another folder.
            ("a folder named like the store includes sqlite3.h",
             {"core/storehouse/box.cpp": '#include <sqlite3.h>\n'}, {},
             "core/storehouse/box.cpp:1: includes <sqlite3.h>, which only core/store/ includes"),
        ]
        for name, files, graph, expected in cases:
            with self.subTest(name):
                code, out = self.run_check(files, graph)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
