#!/usr/bin/env bash
# Every function that the DLLs import from Windows' own DLLs is one that Windows XP has:
# the mingw-w64 headers declare it when compiling for XP (_WIN32_WINNT and WINVER 0x0501,
# and Internet Explorer 6's common controls, which XP came with). XP's loader refuses a
# DLL that imports a function it lacks (GetTickCount64, say) before any of its code runs,
# and GSPlayer then never lists the plug-in.
#
#   imports_on_xp.sh OBJDUMP CC DLL...
#
# CC is the cross C compiler. msvcrt.dll's imports are not checked: the C run-time's
# headers don't depend on the Windows version asked for, and its start-up code imports
# internal names (_initterm, _amsg_exit, __setusermatherr, ...) that no header declares.
# mingw-w64 builds against XP's own msvcrt.dll, whose version, 7.0, its headers assume
# (__MSVCRT_VERSION__ 0x700).
set -euo pipefail
objdump=$1 cc=$2
shift 2
[ "$#" -gt 0 ] || { echo "usage: imports_on_xp.sh OBJDUMP CC DLL..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C  # the compiler's messages in plain ASCII quotes, which are parsed below

# Lists "dll function" for each of the DLL's imports, the DLL's name in lower case; an
# import by ordinal alone comes as "dll <none>".
Imports() {
  "$objdump" -p "$1" | awk -F'[ \t]+' '
    /^The Import Tables/ { on = 1; next }
    on && /^[A-Za-z]/ { on = 0 }
    on && /DLL Name:/ { dll = tolower($4); next }
    on && dll != "" && /^\t[0-9a-f]+\t/ { print dll, ($0 ~ /<none>/ ? "<none>" : $NF) }'
}

# Takes the address of every function named in $work/names after the headers; prints
# the names the compiler finds undeclared. Extra arguments go to the compiler.
Undeclared() {
  {
    printf '#include <windows.h>\n#include <commctrl.h>\n#include <commdlg.h>\n'
    printf '#include <shellapi.h>\n#include <shlwapi.h>\n#include <mmsystem.h>\n#include <winver.h>\n'
    printf 'void* const imported[] = {\n'
    sed 's/.*/  (void*)\&&,/' "$work/names"
    printf '};\n'
  } >"$work/imports.c"
  if "$cc" -fsyntax-only -x c "$@" "$work/imports.c" >"$work/out" 2>&1; then return 0; fi
  sed -n "s/.*error: '\([A-Za-z_][A-Za-z0-9_]*\)' undeclared.*/\1/p" "$work/out" | sort -u >"$work/undeclared"
  if [ ! -s "$work/undeclared" ]; then
    echo "the list of imports didn't compile:" >&2
    cat "$work/out" >&2
    return 1
  fi
  cat "$work/undeclared"
}

status=0
for dll in "$@"; do
  name=$(basename "$dll")
  [ -f "$dll" ] || { echo "FAIL $name: no such file: $dll"; status=1; continue; }
  Imports "$dll" | grep -v '^msvcrt\.dll ' | sort -u >"$work/imports" || true
  if [ ! -s "$work/imports" ]; then
    echo "FAIL $name: no imports from Windows' own DLLs found; is it a DLL?"
    status=1
    continue
  fi
  if grep -q ' <none>$' "$work/imports"; then
    echo "FAIL $name imports by ordinal alone, which this check can't name, from:" \
      $(grep ' <none>$' "$work/imports" | cut -d' ' -f1 | sort -u)
    status=1
  fi
  grep -v ' <none>$' "$work/imports" | cut -d' ' -f2 | sort -u >"$work/names"
  count=$(wc -l <"$work/names")
  if ! xp=$(Undeclared -D_WIN32_WINNT=0x0501 -DWINVER=0x0501 -D_WIN32_IE=0x0600); then
    status=1
    continue
  fi
  if [ -z "$xp" ]; then
    echo "ok   $name: all $count functions it imports from Windows' own DLLs are declared for Windows XP"
    continue
  fi
  status=1
  # Those the headers declare for a later Windows are what XP lacks; the others are
  # missing from the headers included above.
  later=$(Undeclared || true)
  for function in $xp; do
    from=$(awk -v f="$function" '$2 == f { print $1 }' "$work/imports" | paste -sd, -)
    if grep -qx "$function" <<<"$later"; then
      echo "FAIL $name imports $function from $from, which no header here declares (add its header)"
    else
      echo "FAIL $name imports $function from $from, which Windows XP lacks (declared only for later versions)"
    fi
  done
done
exit "$status"
