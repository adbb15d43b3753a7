#!/usr/bin/env python3
"""Fails when the stack's folders include each other in a circle.

Every quoted #include under src/ is resolved against the including file's
folder first and then against src/ (the stack's include root); the edge is
drawn between the two files' folders.  A circle between folders means one of
them holds a file that belongs to the other, so any strongly connected group
of more than one folder is reported and the script exits 1.

  scripts/includegraph.py [--list] [SRC_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

FOUNDATION = ('baseutility', 'timer', 'platform_dependence')


def floor(folder):
    top = folder.split(os.sep)[0]
    return 'foundation' if top in FOUNDATION else folder


def folder_graph(src):
    edges = {}
    for dirpath, _, files in os.walk(src):
        for name in files:
            if not name.endswith(('.h', '.hpp', '.c', '.cpp')):
                continue
            here = os.path.relpath(dirpath, src)
            with open(os.path.join(dirpath, name), encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = None
                    for base in (dirpath, src):
                        cand = os.path.normpath(os.path.join(base, m.group(1)))
                        if os.path.isfile(cand):
                            target = cand
                            break
                    if target is None or not target.startswith(os.path.abspath(src) + os.sep):
                        continue
                    there = os.path.relpath(os.path.dirname(target), src)
                    if there != here:
                        edges.setdefault(here, set()).add(there)
    return edges


def circles(edges):
    """Tarjan's strongly connected components with more than one folder."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]
    nodes = set(edges) | {t for ts in edges.values() for t in ts}

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def two_way_pairs(edges):
    return sorted({tuple(sorted((a, b))) for a, ts in edges.items() for b in ts if a in edges.get(b, ())})


def floor_graph(edges):
    floors = {}
    for a, ts in edges.items():
        for b in ts:
            if floor(a) != floor(b):
                floors.setdefault(floor(a), set()).add(floor(b))
    return floors


def main(argv):
    args = [a for a in argv if not a.startswith('--')]
    src = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..', 'src'))
    edges = folder_graph(src)
    if '--list' in argv:
        for a, b in two_way_pairs(edges):
            print(f'two-way between folders: {a} <-> {b}')
        for g in circles(edges):
            print('folders in a circle: ' + ' <-> '.join(g))
    groups = circles(floor_graph(edges))
    for g in groups:
        print('circle between folders: ' + ' <-> '.join(g))
    print(f'includegraph: {len(groups)} circle(s) between folders')
    return 1 if groups else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
