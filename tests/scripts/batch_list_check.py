#!/usr/bin/env python3
"""Checks the names that CTest gives the test programs' batches
(cmake/KsTestBatchList.cmake through ks_add_test_batches), once for each row
of the table below: a small CMake project of the row's folders, whose test
programs are stand-ins that print the row's listings, is configured, and
`ctest -N` lists its batches: every name, label and filter, or the error.

    batch_list_check.py <cmake> <ctest> <the project's cmake folder>
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

CASE_TIMEOUTS = {"unit": 120, "peer": 300, "gui": 600}


@dataclass
class Program:
    suites: dict                   # suite -> its cases, in order
    root: list = field(default_factory=list)   # "Suite.Case" of those that need root
    batch_size: int = 0
    built: bool = True


@dataclass
class Row:
    what: str
    folders: list                  # (folder's name, {label: Program})
    # name -> (label, the program's label, its filter), or the text that the
    # failing step must print:
    batches: dict = None
    ctest_fails_with: str = None
    cmake_fails_with: str = None


ROWS = [
    Row("suites of one name in a folder's unit and gui programs: each program's own, with its label",
        [("harness", {
            "unit": Program({"PrivateEnvironment": ["A", "B", "C", "D"], "TestMain": ["E"]}),
            "gui": Program({"DisplayGui": ["F"], "PrivateEnvironment": ["G"]}, batch_size=6)})],
        batches={
            "harness.PrivateEnvironment/unit":
                ("unit", "unit", "PrivateEnvironment.A:PrivateEnvironment.B:"
                                 "PrivateEnvironment.C:PrivateEnvironment.D"),
            "harness.TestMain": ("unit", "unit", "TestMain.E"),
            "harness.DisplayGui": ("gui", "gui", "DisplayGui.F"),
            "harness.PrivateEnvironment/gui": ("gui", "gui", "PrivateEnvironment.G")}),
    Row("a shared suite in batches, with cases that need root",
        [("engine", {
            "unit": Program({"FtpLogon": ["A", "B"]}, root=["FtpLogon.B"]),
            "peer": Program({"FtpLogon": ["C", "D", "E", "F", "G"], "QueueView": ["H", "I", "J"]},
                            root=["FtpLogon.E"], batch_size=2)})],
        batches={
            "engine.FtpLogon/unit": ("unit", "unit", "FtpLogon.A"),
            "engine.FtpLogon/unit/root": ("unit", "unit", "FtpLogon.B"),
            "engine.FtpLogon/peer/1": ("peer", "peer", "FtpLogon.C:FtpLogon.D"),
            "engine.FtpLogon/peer/2": ("peer", "peer", "FtpLogon.F:FtpLogon.G"),
            "engine.FtpLogon/peer/root": ("peer", "peer", "FtpLogon.E"),
            "engine.QueueView/1": ("peer", "peer", "QueueView.H:QueueView.I"),
            "engine.QueueView/2": ("peer", "peer", "QueueView.J")}),
    Row("suites of one name in two folders keep their names",
        [("engine", {"unit": Program({"Base64": ["A"]})}),
         ("platform", {"unit": Program({"Base64": ["B"]})})],
        batches={
            "engine.Base64": ("unit", "unit", "Base64.A"),
            "platform.Base64": ("unit", "unit", "Base64.B")}),
    Row("a program not built: a failing stand-in, the others listed",
        [("launcher", {
            "unit": Program({"Launcher": ["A"]}),
            "gui": Program({"Launcher": ["B"]}, built=False)})],
        batches={
            "launcher.Launcher": ("unit", "unit", "Launcher.A"),
            "launcher_gui_tests_NOT_BUILT": (None, None, None)}),
    Row("a suite named as another suite's root batch stops CTest",
        [("tools", {"unit": Program({"Keys": ["A", "B"], "Keys/root": ["C"]}, root=["Keys.B"])})],
        ctest_fails_with="Two batches would be named tools.Keys/root"),
    Row("two folders of one name stop CMake",
        [("engine", {"unit": Program({"Base64": ["A"]})}),
         ("engine", {"unit": Program({"Url": ["B"]})})],
        cmake_fails_with="Two folders' tests are named \"engine.\""),
]


def write_program(path, program):
    listing = "".join(f"{suite}.\n" + "".join(f"  {case}\n" for case in cases)
                      for suite, cases in program.suites.items())
    with open(path + ".cases", "w") as f:
        f.write(listing)
    with open(path + ".root", "w") as f:
        f.write("".join(name + "\n" for name in program.root))
    with open(path, "w") as f:
        f.write('#!/bin/sh\n'
                'case "$1" in\n'
                '  --gtest_list_tests) exec cat "$0.cases" ;;\n'
                '  --ks_list_root_cases) exec cat "$0.root" ;;\n'
                'esac\n'
                'exit 2\n')
    os.chmod(path, 0o755)


def write_project(top, cmake_dir, folders):
    lines = ["cmake_minimum_required(VERSION 3.20)", "project(BatchList NONE)",
             f"include([==[{cmake_dir}/KsTargets.cmake]==])", "enable_testing()"]
    for index, (name, programs) in enumerate(folders):
        # Two folders of a row may take one name: their folders on disk differ.
        folder = os.path.join(top, f"folder{index}")
        os.mkdir(folder)
        lines.append(f"add_subdirectory(folder{index})")
        sub = []
        targets = []
        for label, program in programs.items():
            target = f"{name}_{label}_tests"
            path = os.path.join(folder, target)
            if program.built:
                write_program(path, program)
            sub += [f"add_executable({target} IMPORTED)",
                    f"set_target_properties({target} PROPERTIES IMPORTED_LOCATION [==[{path}]==])"]
            targets.append((target, label, program))
        sub.append(f"ks_add_test_batches(NAME {name}"
                   f" TARGETS {' '.join(t for t, _, _ in targets)}"
                   f" LABELS {' '.join(l for _, l, _ in targets)}"
                   f" CASE_TIMEOUTS {' '.join(str(CASE_TIMEOUTS[l]) for _, l, _ in targets)}"
                   f" BATCH_SIZES {' '.join(str(p.batch_size) for _, _, p in targets)})")
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write("\n".join(sub) + "\n")
    with open(os.path.join(top, "CMakeLists.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def listed_batches(tests):
    found = {}
    for test in tests:
        name = test["name"]
        if name in found:
            return None, f"ctest lists {name} twice"
        command = test.get("command", [])
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if name.endswith("_NOT_BUILT"):
            found[name] = (None, None, None)
            continue
        labels = props.get("LABELS", [])
        program_label = os.path.basename(command[0]).split("_")[-2]
        filters = [a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")]
        found[name] = (labels[0] if len(labels) == 1 else labels, program_label,
                       filters[0] if filters else None)
    return found, None


def check(row, cmake, ctest, cmake_dir):
    top = tempfile.mkdtemp(prefix="ks-batch-list-")
    try:
        source = os.path.join(top, "source")
        build = os.path.join(top, "build")
        os.mkdir(source)
        write_project(source, cmake_dir, row.folders)
        configured = subprocess.run([cmake, "-S", source, "-B", build],
                                    capture_output=True, text=True)
        if row.cmake_fails_with is not None:
            if configured.returncode == 0:
                return "CMake configured the project"
            if row.cmake_fails_with not in configured.stderr:
                return f"CMake did not say {row.cmake_fails_with!r}:\n{configured.stderr}"
            return None
        if configured.returncode != 0:
            return f"CMake failed:\n{configured.stdout}{configured.stderr}"
        listed = subprocess.run([ctest, "-N", "--show-only=json-v1"], cwd=build,
                                capture_output=True, text=True)
        if row.ctest_fails_with is not None:
            said = listed.stdout + listed.stderr
            if row.ctest_fails_with not in said:
                return f"ctest did not say {row.ctest_fails_with!r}:\n{said[-2000:]}"
            return None
        if listed.returncode != 0:
            return f"ctest -N failed:\n{listed.stdout}{listed.stderr}"
        found, fault = listed_batches(json.loads(listed.stdout)["tests"])
        if fault:
            return fault
        if found != row.batches:
            return ("batches differ:\n  expected " + json.dumps(row.batches, indent=1, sort_keys=True) +
                    "\n  listed " + json.dumps(found, indent=1, sort_keys=True))
        return None
    finally:
        shutil.rmtree(top)


def main():
    cmake, ctest, cmake_dir = sys.argv[1:4]
    failed = 0
    for row in ROWS:
        fault = check(row, cmake, ctest, cmake_dir)
        if fault:
            failed += 1
            print(f"[  FAILED  ] {row.what}: {fault}")
        else:
            print(f"[       OK ] {row.what}")
    print(f"{len(ROWS) - failed} of {len(ROWS)} rows passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
