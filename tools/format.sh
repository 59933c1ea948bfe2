#!/usr/bin/env bash
# Applies .clang-format to the C++ sources (all of them, or the files given).
set -eu
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
  clang-format -i "$@"
else
  git ls-files -z -- 'src/*.cpp' 'src/*.h' 'apps/*.cpp' 'apps/*.h' 'tests/*.cpp' 'tests/*.h' \
      'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h' | xargs -0 clang-format -i
fi
