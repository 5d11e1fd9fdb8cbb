#!/usr/bin/env python3
"""The page's size report: each file of the built page as it is and gzipped (level 9, as served), the program
(wasm and its glue), the page's scripts and the whole, written to OUT and printed.

usage: page_sizes.py SITE_DIR OUT
"""
import gzip
import os
import sys


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    site, out = sys.argv[1], sys.argv[2]
    rows, parts = [], {'wasm': 0, 'glue (rebote.js)': 0, 'page scripts': 0, 'other files': 0}
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), 'rb') as file:
            data = file.read()
        packed = len(gzip.compress(data, 9))
        rows.append('%-24s %9d %9d' % (name, len(data), packed))
        part = ('wasm' if name.endswith('.wasm') else 'glue (rebote.js)' if name == 'rebote.js'
                else 'page scripts' if name.endswith('.js') and name != 'service-worker.js' else 'other files')
        parts[part] += packed
    lines = ['%-24s %9s %9s' % ('file', 'bytes', 'gzipped')] + rows + ['']
    lines += ['%-24s %9d gzipped' % (part, size) for part, size in parts.items()]
    program = parts['wasm'] + parts['glue (rebote.js)'] + parts['page scripts']
    lines.append('%-24s %9d gzipped' % ('wasm + scripts', program))
    text = '\n'.join(lines) + '\n'
    with open(out, 'w', encoding='utf-8') as file:
        file.write(text)
    print(text, end='')
    return 0


if __name__ == '__main__':
    sys.exit(main())
