#!/usr/bin/env python3
"""The layer check: every product #include and every product library's link line goes down.

usage: check-layers.py [ROOT] [--inject FILE=HEADER]... [--inject-link LIBRARY=LIBRARY]... [--list]

The layer table is the Layout table of ROOT/README.md: one row per layer, bottom first,
with the row number, the row's folders in backticks, its library in backticks and what it
holds. A product file (a .h or .cpp below a folder of the table, or below any top-level
folder that is not one of tests/, bench/, tools/, scripts/, cmake/, data/, build*) may
include
  - a file of its own folder,
  - a file of a folder in a lower row,
  - a file below data/ (the compiled built-in data: a leaf every layer may use).
Two folders of one row never include each other. A product file outside every folder of
the table fails, so a new folder needs its row first.

Every library of the table may link, in any CMakeLists.txt of ROOT, only libraries of
lower rows, the libraries data/CMakeLists.txt makes and the non-product libraries (JUCE,
FFTW, ...), whose names do not start with "qelta_".

--inject FILE=HEADER pretends that FILE (a path below ROOT) also includes HEADER, and
--inject-link LIBRARY=OTHER that LIBRARY links OTHER: the tests use them to show that the
check fails on such a change. --list prints the table as the check reads it.

Exit status 0 when everything goes down, 1 on a violation, 2 when the table cannot be read.
"""

import os
import re
import sys

NON_PRODUCT = {'tests', 'bench', 'tools', 'scripts', 'cmake', 'data', 'docs', '.git', '.ci'}
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
TABLE_ROW = re.compile(r'^\|\s*(\d+)\s*\|(.*?)\|(.*?)\|(.*)\|\s*$')
BACKTICKED = re.compile(r'`([^`]+)`')


class TableError (Exception):
    pass


def read_table (root):
    """[(row number, [folder, ...], library)] from the README's Layout section."""
    path = os.path.join (root, 'README.md')

    try:
        text = open (path, encoding='utf-8').read()
    except OSError as error:
        raise TableError (f'cannot read {path}: {error}')

    section = re.search (r'^## Layout\s*$(.*?)(?=^## |\Z)', text, re.M | re.S)

    if not section:
        raise TableError (f'{path}: no "## Layout" section')

    rows = []

    for line in section.group (1).splitlines():
        match = TABLE_ROW.match (line.strip())

        if not match:
            continue

        number = int (match.group (1))
        folders = [f.strip ('/') for f in BACKTICKED.findall (match.group (2))]
        libraries = BACKTICKED.findall (match.group (3))

        if not folders or len (libraries) != 1:
            raise TableError (f'{path}: row {number} needs its folders and one library in backticks')

        rows.append ((number, folders, libraries[0]))

    if not rows:
        raise TableError (f'{path}: the Layout section holds no layer table')

    numbers = [r[0] for r in rows]

    if numbers != list (range (1, len (rows) + 1)):
        raise TableError (f'{path}: the layer rows must be numbered 1, 2, 3 ... from the bottom')

    seen = {}

    for number, folders, _ in rows:
        for folder in folders:
            if folder in seen:
                raise TableError (f'{path}: folder {folder}/ is in rows {seen[folder]} and {number}')
            seen[folder] = number

    return rows


def folder_of (relative, folders):
    """The longest table folder that holds the file, or None."""
    best = None

    for folder in folders:
        if relative == folder or relative.startswith (folder + '/'):
            if best is None or len (folder) > len (best):
                best = folder

    return best


def product_files (root):
    files = []

    for directory, subdirectories, names in os.walk (root):
        relative_dir = os.path.relpath (directory, root)
        top = relative_dir.split (os.sep)[0]

        if relative_dir != '.' and (top in NON_PRODUCT or top.startswith ('build') or top.startswith ('.')):
            subdirectories[:] = []
            continue

        subdirectories.sort()

        for name in sorted (names):
            if name.endswith (SOURCE_SUFFIXES) and relative_dir != '.':
                files.append (os.path.normpath (os.path.join (relative_dir, name)).replace (os.sep, '/'))

    return files


def resolve (root, including, header):
    """The repository path of an included file: from the root first, then beside the includer."""
    if os.path.isfile (os.path.join (root, header)):
        return os.path.normpath (header).replace (os.sep, '/')

    beside = os.path.normpath (os.path.join (os.path.dirname (including), header))

    if os.path.isfile (os.path.join (root, beside)):
        return beside.replace (os.sep, '/')

    return None


def check_includes (root, rows, injected):
    row_of = {folder: number for number, folders, _ in rows for folder in folders}
    folders = list (row_of)
    problems = []

    for relative in product_files (root):
        own = folder_of (relative, folders)

        if own is None:
            problems.append (f'{relative}: its folder is in no row of the layer table (README.md, Layout)')
            continue

        text = open (os.path.join (root, relative), encoding='utf-8', errors='replace').read()
        headers = INCLUDE.findall (text) + injected.get (relative, [])

        for header in headers:
            target = resolve (root, relative, header)

            if target is None or target.startswith ('data/'):
                continue

            other = folder_of (target, folders)

            if other is None or other == own:
                continue

            if row_of[other] > row_of[own]:
                problems.append (f'{relative}: upward include of {target} '
                                 f'({own}/ is row {row_of[own]}, {other}/ is row {row_of[other]})')
            elif row_of[other] == row_of[own]:
                problems.append (f'{relative}: includes {target}, of {other}/, which shares row {row_of[own]} with {own}/')

    return problems


LINK_CALL = re.compile (r'\b(qelta_add_folder_library|qelta_add_library|target_link_libraries)\s*\(([^)]*)\)', re.S)
KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'DEPENDS', 'SOURCES', 'FOLDERS'}


def link_lines (root):
    """({library: [(linked library, where)]}, libraries data/ makes, libraries made anywhere)
    from every CMakeLists.txt and .cmake file of the tree."""
    links = {}
    data_libraries = set()
    defined = set()

    for directory, subdirectories, names in os.walk (root):
        relative_dir = os.path.relpath (directory, root)
        top = relative_dir.split (os.sep)[0]

        if top.startswith ('build') or top.startswith ('.') and relative_dir != '.':
            subdirectories[:] = []
            continue

        for name in names:
            if name != 'CMakeLists.txt' and not name.endswith ('.cmake'):
                continue

            path = os.path.join (directory, name)
            where = os.path.relpath (path, root).replace (os.sep, '/')
            text = re.sub (r'#[^\n]*', '', open (path, encoding='utf-8').read())

            if where == 'data/CMakeLists.txt':
                data_libraries.update (re.findall (r'add_library\s*\(\s*(qelta_\w+)', text))

            for call, arguments in LINK_CALL.findall (text):
                words = arguments.split()

                if not words:
                    continue

                library, rest = words[0], words[1:]

                if call != 'target_link_libraries':
                    defined.add (library)

                if call != 'target_link_libraries' and 'DEPENDS' in rest:
                    rest = rest[rest.index ('DEPENDS') + 1:]
                    rest = [w for w in rest if w not in KEYWORDS]
                elif call != 'target_link_libraries':
                    rest = []

                for word in rest:
                    if word not in KEYWORDS:
                        links.setdefault (library, []).append ((word, where))

    return links, data_libraries, defined


def check_links (root, rows, injected):
    row_of = {library: number for number, _, library in rows}
    links, data_libraries, defined = link_lines (root)

    for library, other in injected:
        links.setdefault (library, []).append ((other, '--inject-link'))

    problems = [f'README.md: row {number} names {library}, which no CMakeLists.txt makes'
                for number, _, library in rows if library not in defined]

    for library, linked in sorted (links.items()):
        if library not in row_of:
            continue

        for other, where in linked:
            if not other.startswith ('qelta_') or other in data_libraries or other == 'qelta_juce':
                continue

            if other not in row_of:
                problems.append (f'{where}: {library} links {other}, which is in no row of the layer table')
            elif row_of[other] >= row_of[library]:
                problems.append (f'{where}: {library} (row {row_of[library]}) links {other} (row {row_of[other]}): '
                                 'a library links only libraries below it')

    return problems


def main (arguments):
    root = '.'
    injected_includes, injected_links = {}, []
    listing = False
    i = 0

    while i < len (arguments):
        argument = arguments[i]

        if argument in ('--inject', '--inject-link') and i + 1 < len (arguments):
            left, _, right = arguments[i + 1].partition ('=')

            if argument == '--inject':
                injected_includes.setdefault (left, []).append (right)
            else:
                injected_links.append ((left, right))

            i += 2
            continue

        if argument == '--list':
            listing = True
        elif argument.startswith ('-'):
            print (__doc__, file=sys.stderr)
            return 2
        else:
            root = argument

        i += 1

    try:
        rows = read_table (root)
    except TableError as error:
        print (f'layer check: {error}', file=sys.stderr)
        return 2

    if listing:
        for number, folders, library in rows:
            print (f'{number:2}  {library:22} ' + ' '.join (f + '/' for f in folders))
        return 0

    problems = check_includes (root, rows, injected_includes) + check_links (root, rows, injected_links)

    for problem in problems:
        print (problem)

    if problems:
        print (f'layer check: {len (problems)} violation(s) of the layer table in README.md (Layout)')
        return 1

    print (f'layer check: {len (rows)} layers, every include and link goes down')
    return 0


if __name__ == '__main__':
    sys.exit (main (sys.argv[1:]))
