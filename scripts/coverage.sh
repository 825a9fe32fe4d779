#!/usr/bin/env bash
# Builds the coverage preset (gcc --coverage, Debug), runs the whole suite in
# it and reports which lines and branches of the sources the suite ran:
# gcovr's HTML pages in build/coverage/html/, a table per folder and one
# summary line on standard output. Exception branches that the compiler adds
# for every call that may throw, and branches it proves unreachable, are left
# out: they are the compiler's, not the code's. The counters are updated
# atomically (-fprofile-update=atomic in the preset): the threaded tests would
# otherwise race on them and leave counts gcovr cannot read.
#   scripts/coverage.sh
# Sets CTEST_PARALLEL_LEVEL to the number of processors unless it is set;
# CMAKE_BUILD_PARALLEL_LEVEL limits the build as usual.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --coverage
cmake --preset coverage >/dev/null
# Counts from an earlier run would add to this one's.
find build/coverage -name '*.gcda' -delete
cmake --build --preset coverage

suite=0
CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}" ctest --preset coverage || suite=$?

report=build/coverage/html
rm -rf "$report"
mkdir -p "$report"
# CMake's compiler checks leave objects of their own, which have no counts.
gcovr --root . --object-directory build/coverage --exclude-directories '.*/CompilerId(C|CXX)$' \
    --filter '(contract|api|inifile|platform|streaminfo|streamread|host)/' \
    --exclude-throw-branches --exclude-unreachable-branches \
    --html-details "$report/index.html" --json-summary "$report/summary.json" >/dev/null

python3 - "$report/summary.json" <<'PY'
import json, sys
from collections import defaultdict

files = json.load(open(sys.argv[1]))["files"]
sums = defaultdict(lambda: [0, 0, 0, 0])
for f in files:
    s = sums[f["filename"].split("/")[0]]
    s[0] += f["line_covered"]; s[1] += f["line_total"]
    s[2] += f["branch_covered"]; s[3] += f["branch_total"]

def figure(covered, total):
    share = 100.0 * covered / total if total else 100.0
    return f"{share:5.1f}% ({covered}/{total})"

print(f"{'folder':<12} {'lines':<22} branches")
for folder in sorted(sums):
    s = sums[folder]
    print(f"{folder:<12} {figure(s[0], s[1]):<22} {figure(s[2], s[3])}")
t = [sum(s[i] for s in sums.values()) for i in range(4)]
print(f"coverage: lines {figure(t[0], t[1])}, branches {figure(t[2], t[3])}")
PY
echo "report: $report/index.html"
exit "$suite"
