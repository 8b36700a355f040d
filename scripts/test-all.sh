#!/usr/bin/env bash
# Builds and tests each tree and goes on past a failure: a tree that does
# not build, or whose tests fail, is listed at the end, and the status is 1
# if any was. Each argument is NAME:MAKE_TARGET:BUILD_FOLDER, for instance
# asan:asan:build-asan.
#
# A tree's tests run while the next tree builds (the tests wait on servers,
# terminals and child processes more than they compute, and none of them
# meets another tree's), so a cold run costs little more than its builds.
# Each tree's test output is printed whole once its tests end.
set -uo pipefail
make_command=${MAKE:-make}
passed=0
failed=0
problems=()
logs=$(mktemp -d)
testing_pid=""
testing_name=""
trap 'rm -rf "$logs"' EXIT

# The room left on the disk of the build folders, for a failure's report:
# three trees and the compiler cache take several gigabytes.
room() { df -h --output=avail . | tail -1 | tr -d ' '; }
echo "== disk: $(room) free"

# Starts the tests of a tree in the background.
start_tests() {
  testing_name=$1
  echo "== $1: testing $2 (beside the next build; its output follows when it ends)"
  ctest --test-dir "$2" --output-on-failure -j4 >"$logs/$1" 2>&1 &
  testing_pid=$!
}

# Waits for the tests started last, prints their output and counts them.
finish_tests() {
  [ -n "$testing_pid" ] || return 0
  wait "$testing_pid"
  local status=$? name=$testing_name log="$logs/$testing_name"
  testing_pid=""
  echo "== $name: test output"
  cat "$log"
  # ctest closes with "N% tests passed, F tests failed out of T", then the
  # names of the failed tests, one per line.
  local counts bad total names
  counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -1)
  if [ -n "$counts" ]; then
    read -r bad total <<<"$counts"
    failed=$((failed + bad))
    passed=$((passed + total - bad))
  fi
  if [ "$status" -ne 0 ]; then
    names=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' | paste -sd';' -)
    problems+=("$name: ${names:-ctest exited with status $status}")
    [ -n "$counts" ] || failed=$((failed + 1))
  fi
}

for suite in "$@"; do
  IFS=: read -r name target tree <<<"$suite"
  echo "== $name: building ($make_command $target)"
  if $make_command --no-print-directory "$target"; then
    built=yes
  else
    built=no
  fi
  finish_tests
  if [ "$built" = yes ]; then
    start_tests "$name" "$tree"
  else
    problems+=("$name: the build failed, its tests did not run ($(room) free on the disk)")
    failed=$((failed + 1))
  fi
done
finish_tests

echo
if [ ${#problems[@]} -eq 0 ]; then
  echo "make test: every tree built and passed ($*)"
else
  echo "make test: failures"
  for problem in "${problems[@]}"; do echo "  $problem"; done
fi
echo "test: $passed passed, $failed failed ($(room) free on the disk)"
[ ${#problems[@]} -eq 0 ]
