#!/bin/sh
# The plug-in module's defined dynamic symbols are exactly the contract's exports.
set -e
# Byte order, as the list below is written: in another locale sort would collate it otherwise.
export LC_ALL=C
expected="AnalyzeImageBuffer DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer GetParameter GetParameterList GetTitleInfo InitAlgoParameters InitRegionResults InitRegionResults2 Initialize PostRunCleanup SetParameter SetParameterList Terminate"
actual=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TtDdBbWwVvRr]$/ {print $3}' | sed 's/@.*//' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exports of $1:"
  echo "  actual:   $actual"
  echo "  expected: $expected"
  exit 1
fi
