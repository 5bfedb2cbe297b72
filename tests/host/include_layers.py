#!/usr/bin/env python3
"""Holds every #include of the host's sources (src/) to the layers docs/architecture.md draws:
a folder includes its own headers and those of lower layers, never a higher layer's nor another
folder of its own layer. Every folder of src/ (and src/main.cpp) must be placed in a layer.

usage: include_layers.py REPO"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE = {'.h', '.hpp', '.cpp', '.cc', '.in'}


def layers(doc: str) -> list[list[str]]:
    """The line after "Host layers" that draws them: names in backticks, lower ← higher."""
    lines = doc.splitlines()
    for i, line in enumerate(lines):
        if line.lstrip('- ').startswith('Host layers'):
            for drawn in lines[i + 1:i + 4]:
                if '←' in drawn:
                    return [re.findall(r'`([^`]+)`', part) for part in drawn.split('←')]
    sys.exit('docs/architecture.md draws no host layers (a "Host layers" item with a line of `a` ← `b`)')


def unit_of(path: Path, src: Path) -> str:
    rel = path.relative_to(src)
    return rel.parts[0] if len(rel.parts) > 1 else rel.name


def included_unit(target: str, including: Path, src: Path, tops: set[str]) -> str | None:
    first = target.split('/')[0]
    if '/' in target and first in tops:
        return first
    beside = (including.parent / target).resolve()
    if beside.exists() and src.resolve() in beside.parents:
        return unit_of(beside, src.resolve())
    generated = src / 'config' / (target + '.in')  # build_config.h is made from config/
    if generated.exists():
        return 'config'
    return None  # a library's header


def main() -> int:
    repo = Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    src = repo / 'src'
    drawn = layers((repo / 'docs' / 'architecture.md').read_text(encoding='utf-8'))
    rank = {name: i for i, layer in enumerate(drawn) for name in layer}
    tops = {p.name for p in src.iterdir() if p.is_dir()}
    faults = [f'src/{t}/ is in no layer of docs/architecture.md' for t in sorted(tops) if t not in rank]
    if (src / 'main.cpp').exists() and 'main.cpp' not in rank:
        faults.append('src/main.cpp is in no layer of docs/architecture.md')
    for path in sorted(src.rglob('*')):
        if path.suffix not in SOURCE or not path.is_file():
            continue
        mine = unit_of(path, src)
        for target in INCLUDE.findall(path.read_text(encoding='utf-8', errors='replace')):
            theirs = included_unit(target, path, src, tops)
            if theirs is None or theirs == mine or mine not in rank or theirs not in rank:
                continue
            if rank[theirs] >= rank[mine]:
                way = 'up' if rank[theirs] > rank[mine] else 'across its layer'
                faults.append(f'{path.relative_to(repo)} includes "{target}": {mine} -> {theirs} runs {way}')
    for f in faults:
        print(f)
    if faults:
        return 1
    print(f'every include of src/ runs down the {len(drawn)} layers')
    return 0


if __name__ == '__main__':
    sys.exit(main())
