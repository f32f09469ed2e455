#!/usr/bin/env python3
"""Lists, one per line, the source files of a unity build that must be
compiled alone.

Files compiled together share one translation unit, so what one file keeps to
itself becomes visible to the files after it. Two files that both define a
helper of one name in an anonymous namespace (or as static) then either fail
to compile or, worse, compile with a call that picks the other file's
overload. A macro defined in a source file reaches every file after it. Such
files are left out of the batches.

Usage: ks_unity_alone.py --write <list> <ctags> <source>...
       ks_unity_alone.py --check <list> <ctags> <source>...
--write writes the list (CMake reads it when it configures the build);
--check, a step of the build, writes it when an edit changed it and fails,
so that the next build configures again with the new list.
"""
import collections
import json
import subprocess
import sys

# Kinds whose names live at the scope they are declared in; members,
# parameters and locals live inside something else.
SCOPED_KINDS = {"function", "prototype", "variable", "class", "struct", "union",
                "enum", "enumerator", "typedef", "alias", "namespace"}


def file_local(tag):
    """True for a name that is private to its file: declared at the top of
    an anonymous namespace, or static at namespace scope."""
    scope = tag.get("scope", "")
    if tag.get("kind") == "enumerator" and tag.get("scopeKind") == "enum":
        # An unscoped enum's values are names of the scope around the enum.
        scope = scope.rpartition("::")[0]
    if scope.rpartition("::")[2].startswith("__anon"):
        return True
    return bool(tag.get("file")) and tag.get("scopeKind") in (None, "namespace")


def files_alone(ctags, sources):
    out = subprocess.run(
        [ctags, "--output-format=json", "--fields=+fKZs", "--language-force=C++",
         "--extras=-q", "--kinds-C++=+p", "-f", "-"] + sources,
        check=True, capture_output=True, text=True).stdout
    alone = set()
    owners = collections.defaultdict(set)
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag":
            continue
        path = tag["path"]
        if tag.get("kind") == "macro":
            alone.add(path)
        elif tag.get("kind") in SCOPED_KINDS and file_local(tag):
            owners[tag["name"]].add(path)
    for paths in owners.values():
        if len(paths) > 1:
            alone |= paths
    return "".join(path + "\n" for path in sorted(alone))


def main(mode, list_file, ctags, sources):
    text = files_alone(ctags, sources)
    try:
        with open(list_file, encoding="utf-8") as f:
            before = f.read()
    except FileNotFoundError:
        before = None
    if text != before:
        with open(list_file, "w", encoding="utf-8") as f:
            f.write(text)
        if mode == "--check":
            sys.stderr.write("%s: the files compiled alone have changed; build again "
                             "(CMake configures the batches anew)\n" % list_file)
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] not in ("--write", "--check"):
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
