#!/bin/sh
# The objects of the 256- and 512-bit kernels define only their own forms:
# no code the linker could share with the rest of the program (an inline
# function or template emitted there is compiled for that instruction set,
# and the linker may pick that copy for every caller, which would then fail
# on a processor without it).
#   check_vector_forms.sh NM OBJECT...
set -eu
nm=$1
shift
bad=0
for object in "$@"; do
  # Defined code symbols that are global or weak.
  symbols=$("$nm" -C --defined-only "$object" | awk '$2 ~ /^[TWVw]$/ { $1 = ""; print }')
  echo "$symbols" | while read -r kind name; do
    [ -n "${kind:-}" ] || continue
    case "$kind:$name" in
      T:vstklm::simd::*Avx2\(*|T:vstklm::simd::*Avx512\(*) ;;
      *) echo "$object: shared code: $kind $name"; exit 1 ;;
    esac
  done || bad=1
done
exit $bad
