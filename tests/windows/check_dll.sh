#!/bin/sh
# The plug-in DLL must export VSTPluginMain and main and nothing else, import
# only DLLs that come with Windows (the compiler's runtime is linked in), and
# carry a version block whose FileVersion is the project version.
#   check_dll.sh OBJDUMP DLL VERSION
set -e
objdump="$1" dll="$2" version="$3"
headers=$("$objdump" -p "$dll")
exports=$(printf '%s\n' "$headers" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^\s*\[ *[0-9]*\] //p' | LC_ALL=C sort | tr '\n' ' ')
if [ "$exports" != "VSTPluginMain main " ]; then
  echo "unexpected exports: $exports"; exit 1
fi
imports=$(printf '%s\n' "$headers" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | LC_ALL=C sort | tr '\n' ' ')
for dll_name in $imports; do
  case "$dll_name" in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|comdlg32.dll|comctl32.dll|ole32.dll|msvcrt.dll|shcore.dll) ;;
    *) echo "imports a DLL Windows does not have: $dll_name (all: $imports)"; exit 1 ;;
  esac
done
# The version block: FileVersion followed by the version, both UTF-16.
while [ "$(printf '%s' "$version" | tr -cd . | wc -c)" -lt 3 ]; do version="$version.0"; done
if ! strings -el "$dll" | grep -A1 -x FileVersion | grep -qx "$version"; then
  echo "no FileVersion $version in the version block"; exit 1
fi
echo "exports: $exports"
echo "imports: $imports"
echo "FileVersion: $version"
