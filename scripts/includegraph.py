#!/usr/bin/env python3
"""Fails when folders include each other in a circle.

The stack: every quoted #include under src/ is resolved against the including
file's folder first and then against src/ (the stack's include root); the edge
is drawn between the two files' folders.

The program: every quoted #include under app/ (with its sub-folders),
platform/, library/, projector/, views/, player/, annotation/, web/,
mediainfo/ and plugins/ is resolved against the including file's folder first
and then against the include folders the program's CMakeLists.txt files name,
in the order the build searches them; the edge is drawn between the two
files' folders, wherever in the checkout the included file sits.

A circle between folders means one of them holds a file that belongs to the
other, so any strongly connected group of more than one folder is reported
and the script exits 1.

One file is let through on purpose: the services hub's header. The roof
(app/) builds every subsystem, and every subsystem reaches the hub through
AppModule::instance(); the header counts as a folder of its own, so the hub
may include the ground beneath it but nothing that includes the hub, and no
other file of the roof is included from below. `--list` prints the
exceptions with the folders that use them, and the program's floors from the
bottom up.

  scripts/includegraph.py [--list] [CHECKOUT]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = ('.h', '.hpp', '.c', '.cpp')

FOUNDATION = ('baseutility', 'timer', 'platform_dependence')

PROGRAM = ('app', 'platform', 'library', 'projector', 'views', 'player', 'annotation', 'web', 'mediainfo',
           'plugins')

# Files that stand as a folder of their own, and why they may be included
# from below the folder that holds them.
EXCEPTIONS = {
    os.path.join('app', 'appmodule.h'): 'the services hub, reached by every subsystem',
}

CMAKE_INCLUDE_DIRS = re.compile(r'target_include_directories\s*\(([^)]*)\)', re.S)
CMAKE_DIR = re.compile(r'\$\{(CMAKE_SOURCE_DIR|CMAKE_CURRENT_SOURCE_DIR|CMAKE_CURRENT_LIST_DIR)\}(/[^\s)"]*)?')


def floor(folder):
    top = folder.split(os.sep)[0]
    return 'foundation' if top in FOUNDATION else folder


def source_files(top):
    for dirpath, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield dirpath, name


def resolve(name, bases):
    for base in bases:
        cand = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(cand):
            return cand
    return None


def quoted_includes(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = INCLUDE.match(line)
            if m:
                yield m.group(1)


def folder_graph(src):
    edges = {}
    for dirpath, name in source_files(src):
        here = os.path.relpath(dirpath, src)
        for inc in quoted_includes(os.path.join(dirpath, name)):
            target = resolve(inc, (dirpath, src))
            if target is None or not target.startswith(os.path.abspath(src) + os.sep):
                continue
            there = os.path.relpath(os.path.dirname(target), src)
            if there != here:
                edges.setdefault(here, set()).add(there)
    return edges


def program_include_dirs(root):
    """The include folders the program's CMakeLists.txt files name, in order."""
    dirs = []
    for top in PROGRAM:
        for dirpath, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()
            if 'CMakeLists.txt' not in files:
                continue
            with open(os.path.join(dirpath, 'CMakeLists.txt'), encoding='utf-8', errors='replace') as f:
                text = f.read()
            for call in CMAKE_INCLUDE_DIRS.finditer(text):
                for var, rest in CMAKE_DIR.findall(call.group(1)):
                    base = root if var == 'CMAKE_SOURCE_DIR' else dirpath
                    d = os.path.normpath(base + (rest or ''))
                    if os.path.isdir(d) and d not in dirs:
                        dirs.append(d)
    return dirs


def program_node(path, root):
    rel = os.path.relpath(path, root)
    return rel if rel in EXCEPTIONS else os.path.dirname(rel)


def program_graph(root):
    """Edges between the program's folders, and who includes each exception."""
    root = os.path.abspath(root)
    include_dirs = program_include_dirs(root)
    edges, users = {}, {}
    for top in PROGRAM:
        for dirpath, name in source_files(os.path.join(root, top)):
            path = os.path.join(dirpath, name)
            here = program_node(path, root)
            for inc in quoted_includes(path):
                target = resolve(inc, [dirpath] + include_dirs)
                if target is None or not target.startswith(root + os.sep):
                    continue
                there = program_node(target, root)
                if there in EXCEPTIONS:
                    users.setdefault(there, set()).add(here)
                if there != here:
                    edges.setdefault(here, set()).add(there)
    return edges, users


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


def floors_bottom_up(edges):
    """Each folder's floor: one above the highest folder it includes."""
    level = {}

    def visit(v):
        if v not in level:
            level[v] = 0
            level[v] = 1 + max((visit(w) for w in edges.get(v, ())), default=-1)
        return level[v]

    nodes = set(edges) | {t for ts in edges.values() for t in ts}
    for v in sorted(nodes):
        visit(v)
    out = {}
    for v, n in level.items():
        out.setdefault(n, []).append(v)
    return [sorted(out[n]) for n in sorted(out)]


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
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..'))
    listing = '--list' in argv

    edges = folder_graph(os.path.join(root, 'src'))
    if listing:
        for a, b in two_way_pairs(edges):
            print(f'two-way between folders: {a} <-> {b}')
        for g in circles(edges):
            print('folders in a circle: ' + ' <-> '.join(g))
    stack_groups = circles(floor_graph(edges))
    for g in stack_groups:
        print('circle between folders: ' + ' <-> '.join(g))
    print(f'includegraph: the stack: {len(stack_groups)} circle(s) between folders')

    edges, users = program_graph(root)
    program_groups = circles(edges)
    if listing:
        for f, why in sorted(EXCEPTIONS.items()):
            print(f'exception: {f} ({why}), included from: ' + ', '.join(sorted(users.get(f, ()))))
        if not program_groups:
            for n, group in enumerate(floors_bottom_up(edges)):
                print(f'floor {n}: ' + ' '.join(group))
    for g in program_groups:
        print('circle between folders: ' + ' <-> '.join(g))
    print(f'includegraph: the program: {len(program_groups)} circle(s) between folders')

    total = len(stack_groups) + len(program_groups)
    print(f'includegraph: {total} circle(s) between folders')
    return 1 if total else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
