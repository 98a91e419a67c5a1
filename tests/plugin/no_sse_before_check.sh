#!/usr/bin/env bash
# The DLL runs no SSE or SSE2 instruction before its processor check has passed, so that
# on a processor without SSE2 it loads, and mapGetDecoder returns no descriptor instead of
# faulting in the player. Read from the DLL's own disassembly:
# - mapGetDecoder uses none, and the first function it calls is the processor check;
# - nor does any function reachable, through direct calls and jumps, from the processor
#   check or from what Windows runs at load: the DLL's entry point (the run-time's, which
#   calls DllMain), its static constructors (__CTOR_LIST__) and its TLS callbacks.
# Calls through pointers (into Windows, say) are not followed.
#
#   no_sse_before_check.sh OBJDUMP NM DLL
set -euo pipefail
objdump=$1 nm=$2 dll=$3
export LC_ALL=C
[ -f "$dll" ] || { echo "FAIL no such file: $dll"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$objdump" -d --no-show-raw-insn "$dll" >"$work/code"
"$nm" "$dll" >"$work/symbols"

Symbol() { awk -v name="$1" '$3 == name { print $1; exit }' "$work/symbols"; }

# The non-zero 32-bit words from address $1 up to $2 (hexadecimal, without 0x), one a
# line: the function pointers of a table.
Words() {
  "$objdump" -s --start-address="0x$1" --stop-address="0x$2" "$dll" | awk '
    /^ [0-9a-f]+ / {
      for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/ && length($i) == 8; ++i) {
        w = substr($i, 7, 2) substr($i, 5, 2) substr($i, 3, 2) substr($i, 1, 2)
        if (w != "00000000" && w != "ffffffff") print w
      }
    }'
}

check=__ZN7trelkin21ProcessorCanRunPluginEv
export_name=_mapGetDecoder@0
for name in "$check" "$export_name" __CTOR_LIST__ __DTOR_LIST__ ___xl_a ___xl_z; do
  [ -n "$(Symbol "$name")" ] || { echo "FAIL $dll has no symbol $name: stripped, or without the processor check"; exit 1; }
done

{
  "$objdump" -f "$dll" | sed -n 's/^start address 0x0*\([0-9a-f]*\)$/\1/p'
  Words "$(Symbol __CTOR_LIST__)" "$(Symbol __DTOR_LIST__)"
  # ___xl_a itself is the TLS table's zero head; the callbacks follow it.
  start=$(printf '%x' $((0x$(Symbol ___xl_a) + 4)))
  Words "$start" "$(Symbol ___xl_z)"
  Symbol "$check"
} | sed 's/^0*//' >"$work/roots"

awk -v roots="$work/roots" -v exportName="$export_name" -v check="$check" '
  BEGIN {
    while ((getline line < roots) > 0) root[line] = 1
    # SSE and SSE2 instructions: every one that names an XMM register, and those that
    # name none (the fences, non-temporal stores, prefetches and MXCSR access).
    sse = "%xmm|(^|[ \t])(mfence|lfence|sfence|movnti|maskmovq|clflush|prefetchnta|prefetcht[012]|ldmxcsr|stmxcsr)([ \t]|$)"
  }
  /^[0-9a-f]+ <.*>:$/ {
    fn = substr($2, 2, length($2) - 3)
    address = $1
    sub(/^0+/, "", address)
    at[address] = fn
    next
  }
  fn == "" || !/^ *[0-9a-f]+:\t/ { next }
  {
    instruction = $0
    sub(/^ *[0-9a-f]+:\t/, "", instruction)
    if (instruction ~ sse && !(fn in bad)) bad[fn] = instruction
    # A direct call or jump to another function: "call 6d0c1600 <name>" or "<name+0x10>".
    if (match(instruction, /^(call|j[a-z]+) +[0-9a-f]+ <[^>]+>/)) {
      target = instruction
      sub(/^[^<]*</, "", target)
      sub(/(\+0x[0-9a-f]+)?>.*$/, "", target)
      if (target != fn) {
        edges[fn] = edges[fn] " " target
        if (fn == exportName && !(fn in firstCall)) firstCall[fn] = target
      }
    }
  }
  END {
    status = 0
    if (!(exportName in firstCall) || firstCall[exportName] != check) {
      print "FAIL " exportName " calls " (exportName in firstCall ? firstCall[exportName] : "nothing") \
        " first, not the processor check " check
      status = 1
    }
    if (exportName in bad) {
      print "FAIL " exportName ": " bad[exportName]
      status = 1
    }
    # From each root, every function reached.
    n = 0
    for (address in root) {
      if (!(address in at)) {
        print "FAIL no function starts at 0x" address ", which the DLL runs at load"
        status = 1
        continue
      }
      queue[n++] = at[address]
      seen[at[address]] = 1
    }
    for (i = 0; i < n; ++i) {
      split(edges[queue[i]], next_, " ")
      for (j in next_) if (!(next_[j] in seen)) { seen[next_[j]] = 1; queue[n++] = next_[j] }
    }
    for (i = 0; i < n; ++i) {
      if (queue[i] in bad) {
        print "FAIL " queue[i] " runs before the processor check has passed, and uses " bad[queue[i]]
        status = 1
      }
    }
    if (status == 0) {
      print "ok   " exportName " asks " check " first; it and the " n \
        " functions reachable from the check and from what runs at load use no SSE:"
      for (i = 0; i < n; ++i) print "     " queue[i]
    }
    exit status
  }' "$work/code"
