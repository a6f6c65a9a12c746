#!/usr/bin/env python3
"""Lists the include circles of the tree: groups of modules (a header and its source file
count as one module) that reach each other through their #include "..." lines.

  scripts/include_cycles.py [ROOT]      (ROOT: the source tree, the current folder if none)

Prints each circle's modules, one circle a line, then the count. A circle is what a reader
cannot take in one piece at a time: a module that needs another which needs it back."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
folders = ("viewer", "door", "platform", "tests", "bench", "fuzz")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

def module(path):
    return os.path.splitext(path)[0]

edges = {}
for top in folders:
    for base, _, names in os.walk(os.path.join(root, top)):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(base, name), root)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            src = module(path)
            for target in include.findall(text):
                if os.path.exists(os.path.join(root, target)):
                    dst = module(target)
                    if dst != src:
                        edges.setdefault(src, set()).add(dst)
            edges.setdefault(src, set())

# Tarjan's strongly connected components, iteratively.
index, low, on_stack, stack, circles = {}, {}, set(), [], []
counter = 0
for start in sorted(edges):
    if start in index:
        continue
    work = [(start, iter(sorted(edges[start])))]
    index[start] = low[start] = counter; counter += 1
    stack.append(start); on_stack.add(start)
    while work:
        node, children = work[-1]
        advanced = False
        for child in children:
            if child not in index:
                index[child] = low[child] = counter; counter += 1
                stack.append(child); on_stack.add(child)
                work.append((child, iter(sorted(edges.get(child, ())))))
                advanced = True
                break
            if child in on_stack:
                low[node] = min(low[node], index[child])
        if advanced:
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[node])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop(); on_stack.discard(member); group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                circles.append(sorted(group))

for group in sorted(circles):
    print(" <-> ".join(group))
print(f"{len(circles)} include circle(s)")
