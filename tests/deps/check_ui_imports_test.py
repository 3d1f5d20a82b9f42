#!/usr/bin/env python3
"""The front end's import check on small made-up trees: a tree that keeps the layers passes, and
each kind of wrong import planted in it (a layer reaching up, a cycle between files, a cycle
between sibling folders, one Studio tool importing another, the tools' shared folder importing a
tool) fails and names the import."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_ui_imports.py")

BASE = {
    "bridge/transport.ts": "export const t = 1;\n",
    "lib/text.ts": "import { t } from '../bridge/transport';\nexport const x = t;\n",
    "search/query.ts": "import { x } from '../lib/text';\nexport const q = x;\n",
    "components/Card.tsx": "import { q } from '../search/query';\nexport const Card = q;\n",
    "library/Grid.tsx": "import { Card } from '../components/Card';\nimport './grid.css';\nimport React from 'react';\nexport const G = Card;\n",
    "studio/tools/shared/frame.ts": "export const frame = 1;\n",
    "studio/tools/gif/GifMaker.tsx": "import { frame } from '../shared/frame';\n// import { s } from '../sticker/Sticker';\nexport const g = frame;\n",
    "studio/tools/sticker/Sticker.tsx": "import { frame } from '../shared/frame';\nexport const s = frame;\n",
    "studio/StudioView.tsx": "import { g } from './tools/gif/GifMaker';\nimport { s } from './tools/sticker/Sticker';\nexport const v = [g, s];\n",
    "main.tsx": "const lazy = () => import('./library/Grid');\nexport { lazy };\n",
}


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        args = [sys.executable, CHECK, "--src", os.path.join(root, "src")]
        p = subprocess.run(args, capture_output=True, text=True)
        return p.returncode, p.stdout


class UiImportCheck(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        code, out = run(BASE)
        self.assertEqual(code, 0, out)

    def test_each_planted_fault_fails_and_is_named(self):
        cases = [
            ("a layer reaching up", {"bridge/transport.ts": "import { x } from '../lib/text';\nexport const t = 1;\n"},
             "bridge/transport.ts imports lib/text.ts"),
            ("lib reaching up into search", {"lib/more.ts": "import { q } from '../search/query';\nexport const m = q;\n"},
             "lib/more.ts imports search/query.ts"),
            ("a dynamic import reaching up", {"components/Lazy.tsx": "export const l = () => import('../library/Grid');\n"},
             "components/Lazy.tsx imports library/Grid.tsx"),
            ("a cycle between files", {"lib/a.ts": "import { b } from './b';\nexport const a = 1;\n",
                                       "lib/b.ts": "export { a as b } from './a';\n"},
             "import cycle between files: lib/a.ts -> lib/b.ts"),
            ("a cycle between sibling folders", {"library/Grid.tsx": "import { p } from '../picker/Picker';\nexport const G = 1;\n",
                                                 "picker/Picker.tsx": "import { G } from '../library/Grid';\nexport const p = G;\n"},
             "import cycle between folders in ui/src: library, picker"),
            ("one tool importing another", {"studio/tools/sticker/Sticker.tsx": "import { g } from '../gif/GifMaker';\nexport const s = g;\n"},
             "studio/tools/sticker/Sticker.tsx imports studio/tools/gif/GifMaker.tsx: one tool's screen never imports another tool's"),
            ("the shared folder importing a tool", {"studio/tools/shared/frame.ts": "import { s } from '../sticker/Sticker';\nexport const frame = s;\n"},
             "studio/tools/shared/frame.ts imports studio/tools/sticker/Sticker.tsx: studio/tools/shared/ must not depend on one tool"),
        ]
        for name, planted, expected in cases:
            with self.subTest(name):
                code, out = run({**BASE, **planted})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
