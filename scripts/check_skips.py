#!/usr/bin/env python3
"""Fails a test run in which a test skipped without leave: reads CTest's JUnit file and the list
of tests allowed to skip, each with the reason it gives, and answers 1 (naming each test) when a
test skipped that is not on the list, skipped for another reason than the listed one, or skipped
without saying why. Every skip is printed with its reason, allowed or not.

Usage: check_skips.py <ctest-junit.xml> <allowed-skips list>
"""
import fnmatch
import re
import sys
import xml.etree.ElementTree as ET

# GoogleTest: "file:line: Skipped", the message, then "[  SKIPPED ] Name"; the browser runs and
# scripts: a line "SKIP: <why>".
GTEST_SKIP = re.compile(r"^[^\n]*: Skipped\n(.*?)\n*\[  SKIPPED \]", re.S | re.M)
SCRIPT_SKIP = re.compile(r"^SKIP: (.+)$", re.M)


def skip_reason(output):
    """The reason a skipped test gave in its output, or "" when it gave none."""
    m = GTEST_SKIP.search(output)
    if m and m.group(1).strip():
        return " ".join(m.group(1).split())
    m = SCRIPT_SKIP.search(output)
    if m:
        return m.group(1).strip()
    return ""


def read_allowed(path):
    """[(name pattern, reason)] from lines "<test name or glob> | <reason it gives>"."""
    allowed = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, sep, reason = line.partition(" | ")
            if not sep or not name.strip() or not reason.strip():
                raise ValueError(f"{path}:{number}: expected '<test> | <reason>', found {line!r}")
            allowed.append((name.strip(), reason.strip()))
    return allowed


def skipped_tests(junit_path):
    """[(test name, its output)] for every test the run did not pass or fail."""
    out = []
    for case in ET.parse(junit_path).getroot().iter("testcase"):
        status = case.get("status", "")
        if status in ("notrun", "disabled") or case.find("skipped") is not None:
            text = case.findtext("system-out") or ""
            out.append((case.get("name", ""), text))
    return out


def check(junit_path, allowed_path):
    """The problems found (empty when every skip was allowed) and the report lines."""
    allowed = read_allowed(allowed_path)
    problems, report = [], []
    for name, output in skipped_tests(junit_path):
        reason = skip_reason(output)
        report.append(f"skipped: {name}: {reason or '(no reason given)'}")
        if not reason:
            problems.append(f"{name} skipped without saying why")
            continue
        listed = [r for pattern, r in allowed if fnmatch.fnmatchcase(name, pattern)]
        if not listed:
            problems.append(f"{name} skipped ({reason}) but is not allowed to skip here")
        elif not any(r in reason for r in listed):
            problems.append(f"{name} skipped ({reason}), not for its listed reason ({'; '.join(listed)})")
    return problems, report


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        problems, report = check(argv[1], argv[2])
    except (OSError, ET.ParseError, ValueError) as e:
        print(f"check_skips: {e}", file=sys.stderr)
        return 2
    for line in report:
        print(line)
    for p in problems:
        print(f"NOT ALLOWED: {p}", file=sys.stderr)
    if problems:
        print(f"{len(problems)} test(s) skipped without leave: see {argv[2]}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
