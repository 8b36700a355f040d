#!/usr/bin/env bash
# Builds and tests each tree in turn and goes on past a failure: a tree that
# does not build, or whose tests fail, is listed at the end, and the status
# is 1 if any was. Each argument is NAME:MAKE_TARGET:BUILD_FOLDER, for
# instance asan:asan:build-asan.
set -uo pipefail
make_command=${MAKE:-make}
passed=0
failed=0
problems=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

for suite in "$@"; do
  IFS=: read -r name target tree <<<"$suite"
  echo "== $name: building ($make_command $target)"
  if ! $make_command --no-print-directory "$target"; then
    problems+=("$name: the build failed, its tests did not run")
    failed=$((failed + 1))
    continue
  fi
  echo "== $name: testing $tree"
  ctest --test-dir "$tree" --output-on-failure -j4 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  # ctest closes with "N% tests passed, F tests failed out of T", then the
  # names of the failed tests, one per line.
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
done

echo
if [ ${#problems[@]} -eq 0 ]; then
  echo "make test: every tree built and passed ($*)"
else
  echo "make test: failures"
  for problem in "${problems[@]}"; do echo "  $problem"; done
fi
echo "test: $passed passed, $failed failed"
[ ${#problems[@]} -eq 0 ]
