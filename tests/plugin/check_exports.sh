#!/bin/sh
# The plug-in library must export its two entries and nothing else.
set -e
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
if [ "$symbols" != "VSTPluginMain main " ]; then
  echo "unexpected exported symbols: $symbols"
  exit 1
fi
echo "exports: $symbols"
