#!/usr/bin/env python3
"""Lengths of the functions in C and C++ sources, from the line of the
function's opening brace's head to its closing brace.

  function_lengths.py [--longest N] [--over LINES] FILE_OR_DIR...

--longest N   prints the N longest functions, longest first
--over LINES  prints every function longer than LINES and exits 1 if any

A reading of the text, not a compiler's: strings, characters and comments
are blanked, then every brace that opens a body at namespace or class level
after a parenthesised head is a function (lambdas and local classes count
towards the function they stand in).
"""
import os
import re
import sys

SOURCE = ('.c', '.cc', '.cpp', '.h', '.hpp')
NOT_FUNCTIONS = re.compile(r'\b(namespace|class|struct|union|enum)\b[^()]*$|extern\s+"C"\s*$|=\s*$')


def blank(text):
    """The text with comments, strings and character literals as spaces,
    line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ')' + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(' ' * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def functions(path):
    """(name, first line, last line) of every function in the file."""
    text = blank(open(path, encoding='utf-8', errors='replace').read())
    text = re.sub(r'^\s*#.*$', '', text, flags=re.M)  # preprocessor lines
    found = []
    # Each open brace: whether it is a scope that may hold functions.
    stack = []
    head_start = 0
    line = 1
    for i, c in enumerate(text):
        if c == '\n':
            line += 1
        elif c == '{':
            in_function = any(kind == 'function' for kind, *_ in stack)
            head = text[head_start:i]
            kind = 'block'
            if not in_function:
                flat = ' '.join(head.split())
                if NOT_FUNCTIONS.search(flat.split(')')[0] if ')' not in flat else flat):
                    kind = 'scope'
                elif re.search(r'\)', flat) and not re.match(r'(if|for|while|switch|catch)\b', flat):
                    kind = 'function'
                else:
                    kind = 'scope'
            first = line - head.strip('\n').count('\n') if kind == 'function' else line
            name = ''
            if kind == 'function':
                m = re.search(r'([~\w:]+(?:operator\s*\S+)?)\s*\(', ' '.join(head.split()))
                name = m.group(1) if m else '?'
                first = line - head.lstrip().count('\n')
            stack.append((kind, name, first))
            head_start = i + 1
        elif c == '}':
            if stack:
                kind, name, first = stack.pop()
                if kind == 'function':
                    found.append((name, first, line))
            head_start = i + 1
        elif c == ';':
            head_start = i + 1
    return found


def sources(args):
    for a in args:
        if os.path.isdir(a):
            for root, _, files in os.walk(a):
                for f in sorted(files):
                    if f.endswith(SOURCE):
                        yield os.path.join(root, f)
        else:
            yield a


def main(argv):
    longest, over, paths = None, None, []
    it = iter(argv)
    for a in it:
        if a == '--longest':
            longest = int(next(it))
        elif a == '--over':
            over = int(next(it))
        else:
            paths.append(a)
    rows = []
    for path in sources(paths):
        for name, first, last in functions(path):
            rows.append((last - first + 1, path, first, name))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    if longest is not None:
        for length, path, first, name in rows[:longest]:
            print(f'{length:5d}  {path}:{first}  {name}')
    if over is not None:
        long = [r for r in rows if r[0] > over]
        for length, path, first, name in long:
            print(f'{path}:{first}: {name} has {length} lines, more than {over}')
        return 1 if long else 0
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
