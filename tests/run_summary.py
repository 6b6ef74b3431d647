#!/usr/bin/env python3
"""Summarises one ctest run from its JUnit file (ctest --output-junit FILE): how many tests
ran, passed and failed, every skipped test with the reason it printed, and, given ctest's
printed output (--log), every test that passed only when ctest ran it again
(--repeat until-pass)."""
import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(output: str) -> str:
    # GoogleTest prints "FILE:LINE: Skipped" then the message given to GTEST_SKIP().
    found = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", output, re.S)
    if found and found.group(1).strip():
        return " ".join(found.group(1).split())
    return "(the test printed no reason)"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("label", help="what the run was, printed first (e.g. arm64)")
    parser.add_argument("junit", help="the JUnit file ctest wrote")
    parser.add_argument("--log", help="what ctest printed, for the tests that failed before they passed")
    args = parser.parse_args()
    try:
        root = ElementTree.parse(args.junit).getroot()
    except (OSError, ElementTree.ParseError) as error:
        print(f"run_summary: cannot read the JUnit file \"{args.junit}\": {error}", file=sys.stderr)
        return 2
    passed, failed, skipped = 0, [], []
    for case in root.iter("testcase"):
        name = case.get("name", "?")
        status = case.get("status", "")
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            skipped.append((name, skip_reason(output)))
        elif case.find("failure") is not None or status == "fail":
            failed.append(name)
        else:
            passed += 1
    failed_once = set()
    if args.log:
        try:
            with open(args.log, encoding="utf-8", errors="replace") as log:
                for line in log:
                    found = re.search(r"Test +#\d+: (\S+) .*\*\*\*(Failed|Exception|Timeout)", line)
                    if found:
                        failed_once.add(found.group(1))
        except OSError as error:
            print(f"run_summary: cannot read the ctest log \"{args.log}\": {error}", file=sys.stderr)
            return 2
    retried = sorted(failed_once - set(failed) - {name for name, _ in skipped})
    print(f"{args.label}: {passed} passed, {len(failed)} failed, {len(skipped)} skipped")
    for name in retried:
        print(f"  passed on the second try: {name}")
    for name in failed:
        print(f"  failed: {name}")
    for name, reason in skipped:
        print(f"  skipped: {name}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
