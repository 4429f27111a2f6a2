#!/usr/bin/env bash
# scripts/test and scripts/run as code under test: copies of them in a
# scratch project whose steps are stand-ins (cmake, ctest, the static checks,
# the fuzzers, the program), each logging what it was asked and from which
# folder, and failing when told to. The scripts must run every step in
# order from the project root, wherever they are started from, and stop at
# the first step that fails, with its failure as theirs.
#   scripts_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tollivane-scripts-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

project=$scratch/project
stubs=$scratch/bin
log=$scratch/log
mkdir -p "$project/scripts" "$project/build/release" "$stubs"
cp "$source_dir/scripts/test" "$source_dir/scripts/run" "$source_dir/scripts/packages.sh" \
    "$project/scripts/"

# One stand-in for every step: logs "name args|folder", and fails with
# status 7 when its line is the one in STUB_FAILS; as the program it ends
# with STUB_PROGRAM_STATUS (the stand-ins read them, the scripts under test
# know nothing of them).
cat >"$scratch/stub" <<'STUB'
#!/bin/sh
line="$(basename "$0") $*"
echo "$line|$PWD" >>"$STUB_LOG"
# The program says which process it is: scripts/run is to become it.
if [ "$(basename "$0")" = tollivane ]; then
    echo "$$" >"$STUB_LOG.pid"
fi
if [ "$line" = "${STUB_FAILS:-}" ]; then
    exit 7
fi
# The program's own status, for scripts/run to pass on.
if [ "$(basename "$0")" = tollivane ]; then
    exit "${STUB_PROGRAM_STATUS:-0}"
fi
STUB
chmod +x "$scratch/stub"
for name in cmake ctest; do
    ln -s "$scratch/stub" "$stubs/$name"
done
ln -s "$scratch/stub" "$project/scripts/check-static"
ln -s "$scratch/stub" "$project/scripts/fuzz"
ln -s "$scratch/stub" "$project/build/release/tollivane"
# Every package already there: nothing to install.
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$stubs/dpkg-query"
chmod +x "$stubs/dpkg-query"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

jobs=$(nproc)
test_steps=(
    "cmake --preset dev"
    "cmake --build --preset dev -j $jobs"
    "ctest --preset dev"
    "cmake --preset asan"
    "cmake --build --preset asan -j $jobs"
    "ctest --preset asan"
    "check-static "
    "fuzz 5"
)
run_steps=(
    "cmake --preset release"
    "cmake --build --preset release -j $jobs"
    "tollivane "
)

# Runs scripts/NAME from the root folder with the stand-ins first on PATH;
# sets status, out and steps (the logged lines, folder checked and cut off).
run_script() {
    local name=$1
    : >"$log"
    set +e
    rm -f "$log.pid"
    (cd / && PATH="$stubs:$PATH" STUB_LOG="$log" exec "$project/scripts/$name") \
        >"$scratch/out" 2>&1 &
    script_pid=$!
    wait $script_pid
    status=$?
    out=$(cat "$scratch/out")
    set -e
    steps=()
    local entry
    while IFS= read -r entry; do
        if [ "${entry##*|}" != "$project" ]; then
            fail "scripts/$name ran '${entry%|*}' in ${entry##*|}, not in the project root"
        fi
        steps+=("${entry%|*}")
    done <"$log"
}

same_steps() {
    local -n expected=$1
    [ "${#steps[@]}" -eq "$2" ] || return 1
    local i
    for ((i = 0; i < $2; i++)); do
        [ "${steps[i]}" = "${expected[i]}" ] || return 1
    done
}

show_steps() {
    printf '    %s\n' "${steps[@]}" >&2
}

# Every step passing: each runs once, in order, and the test command says so.
export STUB_FAILS=""
run_script test
if [ $status -ne 0 ]; then
    fail "scripts/test with every step passing ended with status $status: $out"
fi
if ! same_steps test_steps ${#test_steps[@]}; then
    fail "scripts/test did not run exactly its steps in order; it ran:"
    show_steps
fi
if [ "$(printf '%s\n' "$out" | tail -n 1)" != "All tests passed." ]; then
    fail "scripts/test's last line is not 'All tests passed.': $out"
fi

# Each step failing in turn: the script stops right there, with a failure.
for ((k = 0; k < ${#test_steps[@]}; k++)); do
    export STUB_FAILS=${test_steps[k]}
    run_script test
    if [ $status -eq 0 ]; then
        fail "scripts/test ended with status 0 after '${test_steps[k]}' failed"
    fi
    if printf '%s\n' "$out" | grep -qx "All tests passed."; then
        fail "scripts/test said 'All tests passed.' after '${test_steps[k]}' failed"
    fi
    if ! same_steps test_steps $((k + 1)); then
        fail "scripts/test went on after '${test_steps[k]}' failed, or skipped a step; it ran:"
        show_steps
    fi
done

# scripts/run: builds, then becomes the program, whose status is its own.
export STUB_FAILS=""
STUB_PROGRAM_STATUS=3 run_script run
if ! same_steps run_steps ${#run_steps[@]}; then
    fail "scripts/run did not build and start the program in order; it ran:"
    show_steps
fi
if [ $status -ne 3 ]; then
    fail "scripts/run ended with status $status, not the program's 3"
fi
# It becomes the program (exec): the desktop's signals and pid are the
# program's own.
if [ "$(cat "$log.pid" 2>/dev/null)" != "$script_pid" ]; then
    fail "scripts/run started the program as a child instead of becoming it"
fi
for ((k = 0; k < ${#run_steps[@]} - 1; k++)); do
    export STUB_FAILS=${run_steps[k]}
    run_script run
    if [ $status -eq 0 ]; then
        fail "scripts/run ended with status 0 after '${run_steps[k]}' failed"
    fi
    if ! same_steps run_steps $((k + 1)); then
        fail "scripts/run went on after '${run_steps[k]}' failed; it ran:"
        show_steps
    fi
done

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "scripts/test and scripts/run: every step in order from the project root, stopping at the first failure"
