#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Runs clang-tidy over every translation unit of a build's compile_commands.json, two at a time, and
# fails when any unit has a finding. A unit found clean is remembered in a cache folder, under a hash
# of what decides the result: clang-tidy's version, the .clang-tidy files that apply, the compile
# command, and the content of the source and of every header it includes. The headers are those
# Ninja recorded when it last compiled the unit (ninja -t deps). A unit not compiled since any of
# those files changed, or never compiled, is keyed by its preprocessed text instead (slow): its
# includes may have changed. The build should be current (scripts/lint.sh sees to it), also
# because a changed compile command does not show in the files' times. Paths enter the
# key relative to the source tree, so that copies of the tree in other folders share the cache. A
# unit with findings is never remembered.
#   clang_tidy_cached.py BUILD_DIR SOURCE_DIR CACHE_DIR [JOBS]
import concurrent.futures
import functools
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

# clang-tidy 22 (Debian 12 has it from its security archive, beside the default 14): it leaves the
# system headers' declarations out of its matching, which halves the time of a check (an nerolf unit:
# 6.5 s of CPU with clang-tidy 14, 2.9 s with 22).
CLANG_TIDY = "clang-tidy-22"
# Flags of GCC (dpkg-buildflags, the build's own) that clang-tidy's clang does not take.
GCC_ONLY = re.compile(r"^(-flto(=.*)?|-ffat-lto-objects|-fno-fat-lto-objects|-fno-var-tracking.*)$")
# GCC's warning options clang does not know are reported as unknown, not as an error.
EXTRA_ARGS = ["--extra-arg=-Wno-unknown-warning-option", "--extra-arg=-Wno-unused-command-line-argument"]
# Tests live beside the code (foo_test.cpp) and set the environment (TILLKIT_PREFIX, ...) on their
# one thread before they start anything: concurrency-mt-unsafe would report each setenv.
TEST_ARGS = ["--checks=-concurrency-mt-unsafe"]


def TidyArguments(file):
    return EXTRA_ARGS + (TEST_ARGS if file.endswith("_test.cpp") else [])


def Arguments(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    return [a for a in args if not GCC_ONLY.match(a)]


def ObjectFile(entry, args):
    # The object the compile command writes (-o), as an absolute path.
    if "output" in entry:
        return os.path.normpath(os.path.join(entry["directory"], entry["output"]))
    for flag, value in zip(args, args[1:]):
        if flag == "-o":
            return os.path.normpath(os.path.join(entry["directory"], value))
    return None


def PreprocessCommand(args):
    # The compile command with -E instead of -c, to standard output, without dependency files.
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD"):
            continue
        else:
            out.append(a)
    return out + ["-E", "-C", "-o", "-"]  # comments kept: NOLINT is one


def TidyFiles(source_dir, file):
    # The .clang-tidy files clang-tidy reads for `file`: the nearest one and those its
    # InheritParentConfig leads to; all of those above the file, to be safe.
    found, folder = [], os.path.dirname(os.path.abspath(file))
    while True:
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.isfile(candidate):
            found.append(candidate)
        if folder == source_dir or folder == os.path.dirname(folder):
            return found
        folder = os.path.dirname(folder)


def IncludedFiles(build_dir):
    # Object file -> (when it was compiled, in ns; the files that compile read), from Ninja's
    # dependency log. Records older than their object (STALE: something else wrote it) are left out.
    log = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True, text=True,
                         check=True).stdout
    found, current = {}, None
    for line in log.splitlines():
        record = re.match(r"(.*): #deps \d+, deps mtime (\d+) \(VALID\)$", line)
        if record:
            current = []
            found[os.path.normpath(os.path.join(build_dir, record[1]))] = (int(record[2]), current)
        elif line.startswith("    ") and current is not None:
            current.append(os.path.normpath(os.path.join(build_dir, line.strip())))
        else:
            current = None
    return found


@functools.lru_cache(maxsize=None)
def FileState(path):
    # (modification time in ns, content hash) of a file, None when it is gone; once per run however
    # many units read the file.
    try:
        with open(path, "rb") as f:
            return os.fstat(f.fileno()).st_mtime_ns, hashlib.sha256(f.read()).digest()
    except FileNotFoundError:
        return None


def Current(record):
    # Whether a dependency record still lists what the unit reads: none of its files changed since.
    compiled, files = record
    return all(FileState(f) is not None and FileState(f)[0] <= compiled for f in files)


class Key:
    # The cache key of one unit, with the source tree's folder left out of what it takes in.
    def __init__(self, source_dir, base):
        self.source_dir, self.hash = source_dir, hashlib.sha256(base)

    def Text(self, text):
        self.hash.update(text.replace(self.source_dir, "<top>").encode() + b"\0")

    def File(self, path):
        self.Text(path)
        self.hash.update(FileState(path)[1])


def Check(entry, build_dir, source_dir, cache_dir, base, header_filter, included):
    # (file, whether the cache knew it clean, the findings or None).
    file = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    args = Arguments(entry)
    key = Key(source_dir, base)
    for tidy in TidyFiles(source_dir, file):
        key.File(tidy)
    key.Text("\0".join(args + TidyArguments(file)))
    record = included.get(ObjectFile(entry, args))
    if record is not None and file in record[1] and Current(record):
        for path in sorted(set(record[1])):
            key.File(path)
    else:
        pre = subprocess.run(PreprocessCommand(args), cwd=entry["directory"], capture_output=True)
        if pre.returncode != 0:
            return file, False, pre.stderr.decode(errors="replace")
        key.Text(pre.stdout.decode(errors="replace"))
    mark = os.path.join(cache_dir, key.hash.hexdigest())
    if os.path.exists(mark):
        return file, True, None
    tidy = subprocess.run([CLANG_TIDY, "--quiet", "-p", build_dir, "--header-filter=" + header_filter] +
                          TidyArguments(file) + [file], capture_output=True)
    out = tidy.stdout.decode(errors="replace")
    clean = tidy.returncode == 0 and not re.search(r"(warning|error):", out)
    if not clean:
        return file, False, out + tidy.stderr.decode(errors="replace")
    with open(mark + ".tmp", "w") as f:
        f.write(os.path.relpath(file, source_dir) + "\n")
    os.replace(mark + ".tmp", mark)
    return file, False, None


def main():
    build_dir, source_dir, cache_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    os.makedirs(cache_dir, exist_ok=True)
    version = subprocess.run([CLANG_TIDY, "--version"], capture_output=True, check=True).stdout
    # The kit's own headers; not those of the build folder (generated) or of the system.
    tops = [d for d in sorted(os.listdir(source_dir))
            if os.path.isdir(os.path.join(source_dir, d)) and not d.startswith((".", "build", "obj-")) and
            os.path.abspath(os.path.join(source_dir, d)) != build_dir]
    header_filter = "^" + re.escape(source_dir) + "/(" + "|".join(map(re.escape, tops)) + ")/"
    base = version + "\0".join(tops).encode()
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    included = IncludedFiles(build_dir)
    # One check of each unit and command (a source built into two targets alike counts once).
    unique = {}
    for e in entries:
        file = os.path.normpath(os.path.join(e["directory"], e["file"]))
        if file.startswith(source_dir + "/") and not file.startswith(build_dir + "/"):
            unique.setdefault((file, tuple(Arguments(e))), e)
    # The sources changed last first: their findings, if any, come early.
    order = sorted(unique.values(), reverse=True,
                   key=lambda e: os.stat(os.path.join(e["directory"], e["file"])).st_mtime)
    failed = cached = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        runs = [pool.submit(Check, e, build_dir, source_dir, cache_dir, base, header_filter, included)
                for e in order]
        for run in concurrent.futures.as_completed(runs):
            file, was_cached, findings = run.result()
            cached += was_cached
            if findings is not None:
                failed += 1
                sys.stdout.write(findings)
    print(f"clang-tidy: {len(unique)} units, {cached} unchanged since a clean check, "
          f"{failed} with findings", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
