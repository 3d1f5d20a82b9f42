#!/usr/bin/env python3
"""check_skips.py on made-up CTest JUnit results: passed and failed tests are no concern; a skip
on the list with its reason passes; a skip off the list, one for another reason and one that
says no reason each fail the check and are named; the repository's own list reads."""
import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

SCRIPTS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "scripts")
CHECK = os.path.join(SCRIPTS, "check_skips.py")

GTEST_SKIPPED = (
    "Running main() from gtest_main.cc\n[ RUN      ] {name}\n/src/x_test.cpp:28: Skipped\n{why}\n\n"
    "[  SKIPPED ] {name} (0 ms)\n"
)


def case(name, status, output):
    inner = '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>' if status == "notrun" else ""
    return (f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">{inner}'
            f"<system-out>{escape(output)}</system-out></testcase>")


def junit(cases):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="x">' + "".join(cases) + "</testsuite>\n"


ALLOWED = """# comment
Move.Uncopyable* | permission to read anything
ui_webkit_smoke | WebKitGTK's driver is missing
"""


class CheckSkips(unittest.TestCase):
    def run_check(self, cases, allowed=ALLOWED):
        with tempfile.TemporaryDirectory() as d:
            results, listed = os.path.join(d, "junit.xml"), os.path.join(d, "allowed.txt")
            with open(results, "w", encoding="utf-8") as f:
                f.write(junit(cases))
            with open(listed, "w", encoding="utf-8") as f:
                f.write(allowed)
            p = subprocess.run([sys.executable, CHECK, results, listed], capture_output=True, text=True)
            return p.returncode, p.stdout, p.stderr

    def test_runs_and_failures_are_no_concern(self):
        code, out, err = self.run_check([case("A.Passes", "run", "ok"), case("A.Fails", "fail", "bad")])
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "")

    def test_listed_skips_with_their_reasons_pass_and_are_printed(self):
        code, out, err = self.run_check([
            case("Move.UncopyableFileNamesItself", "notrun",
                 GTEST_SKIPPED.format(name="Move.UncopyableFileNamesItself", why="running with permission to read anything")),
            case("ui_webkit_smoke", "notrun", "building the page\nSKIP: WebKitGTK's driver is missing\n"),
        ])
        self.assertEqual(code, 0, err)
        self.assertIn("skipped: Move.UncopyableFileNamesItself: running with permission to read anything", out)
        self.assertIn("skipped: ui_webkit_smoke: WebKitGTK's driver is missing", out)

    def test_skips_without_leave_fail_and_are_named(self):
        cases = [
            ("YtDlpReal.InfoAndAThirtySecondClip", GTEST_SKIPPED.format(name="YtDlpReal.InfoAndAThirtySecondClip",
                                                                      why="missing: yt-dlp"), "not allowed to skip"),
            ("Move.UncopyableFileNamesItself", GTEST_SKIPPED.format(name="Move.UncopyableFileNamesItself", why="no disk"),
             "not for its listed reason"),
            ("ui_webkit_smoke", "SKIP: chromium is missing\n", "not for its listed reason"),
            ("A.Quiet", "[ RUN      ] A.Quiet\n/src/a.cpp:3: Skipped\n\n[  SKIPPED ] A.Quiet (0 ms)\n",
             "without saying why"),
            ("A.Disabled", "Disabled", "without saying why"),
        ]
        for name, output, problem in cases:
            with self.subTest(name=name, problem=problem):
                status = "disabled" if name == "A.Disabled" else "notrun"
                code, _, err = self.run_check([case("A.Passes", "run", "ok"), case(name, status, output)])
                self.assertEqual(code, 1)
                self.assertIn(name, err)
                self.assertIn(problem, err)

    def test_a_malformed_list_line_is_refused_with_its_place(self):
        code, _, err = self.run_check([case("A.Passes", "run", "ok")], allowed="A.B without a reason\n")
        self.assertEqual(code, 2)
        self.assertIn("allowed.txt:1", err)

    def test_the_repositorys_list_reads(self):
        with tempfile.TemporaryDirectory() as d:
            results = os.path.join(d, "junit.xml")
            with open(results, "w", encoding="utf-8") as f:
                f.write(junit([case("A.Passes", "run", "ok")]))
            p = subprocess.run([sys.executable, CHECK, results, os.path.join(SCRIPTS, "allowed-skips.txt")],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)


if __name__ == "__main__":
    unittest.main()
