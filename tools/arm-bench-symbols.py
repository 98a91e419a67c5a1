#!/usr/bin/env python3
"""Where the guest instructions go: attributes the blocks that bench/qemu/insn_count.c
counted to functions, through the memory map that trelkin-armplay wrote at the end of the
same run and each mapped file's symbols (NM, the target's nm). Several runs (modules) sum.

  arm-bench-symbols.py NM TOP BLOCKS MAPS [BLOCKS MAPS...]

Prints a Markdown table of the TOP functions by instructions, with their share, then the
share of each file (the plug-in, the C library, libgcc...)."""
import bisect
import collections
import subprocess
import sys


def read_maps(path):
    spans = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and 'x' in parts[1] and parts[5].startswith('/'):
                lo, hi = (int(x, 16) for x in parts[0].split('-'))
                spans.append((lo, hi, int(parts[2], 16), parts[5]))
    spans.sort()
    return spans


symbol_cache = {}


def symbols(nm, path):
    """Sorted start addresses and names of path's functions, as file offsets."""
    if path in symbol_cache:
        return symbol_cache[path]
    # The executable segments' file offset to address, to find functions by file offset.
    loads = []
    out = subprocess.run([nm.replace('nm', 'readelf'), '-lW', path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        f = line.split()
        if f and f[0] == 'LOAD':
            loads.append((int(f[1], 16), int(f[2], 16), int(f[4], 16)))  # offset, vaddr, filesz
    found = {}
    for args in ([nm, '-n', '-C', '--defined-only', path], [nm, '-n', '-C', '-D', '--defined-only', path]):
        out = subprocess.run(args, capture_output=True, text=True).stdout
        for line in out.splitlines():
            f = line.split(None, 2)
            if len(f) == 3 and f[1] in 'tTwWiI' and not f[2].startswith('$'):
                addr = int(f[0], 16)
                for off, vaddr, size in loads:
                    if vaddr <= addr < vaddr + size:
                        found.setdefault(addr - vaddr + off, f[2])
                        break
        if found:
            break
    starts = sorted(found)
    symbol_cache[path] = (starts, [found[s] for s in starts])
    return symbol_cache[path]


def main():
    nm, top = sys.argv[1], int(sys.argv[2])
    runs = sys.argv[3:]
    by_symbol = collections.Counter()
    by_file = collections.Counter()
    total = 0
    for blocks, maps in zip(runs[0::2], runs[1::2]):
        spans = read_maps(maps)
        los = [s[0] for s in spans]
        with open(blocks) as f:
            for line in f:
                a, n, r = line.split()
                addr, count = int(a, 16), int(n) * int(r)
                total += count
                i = bisect.bisect_right(los, addr) - 1
                if i < 0 or addr >= spans[i][1]:
                    by_symbol['(no file)'] += count
                    by_file['(no file)'] += count
                    continue
                lo, _, off, path = spans[i]
                name = path.rsplit('/', 1)[-1]
                by_file[name] += count
                starts, names = symbols(nm, path)
                j = bisect.bisect_right(starts, addr - lo + off) - 1
                sym = names[j] if j >= 0 else '?'
                # The procedure linkage table follows .init and has no symbols of its own.
                sym = '_init, PLT' if sym == '_init' else sym
                by_symbol[sym + ' (' + name + ')'] += count
    total = total or 1
    print('| Function | Instructions | Share |')
    print('|---|---:|---:|')
    for sym, count in by_symbol.most_common(top):
        print(f'| `{sym}` | {count} | {100.0 * count / total:.1f} % |')
    print()
    print('| File | Instructions | Share |')
    print('|---|---:|---:|')
    for name, count in by_file.most_common():
        print(f'| {name} | {count} | {100.0 * count / total:.1f} % |')


if __name__ == '__main__':
    main()
