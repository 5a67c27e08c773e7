#!/usr/bin/env python3
"""Finds three coroutine mistakes in C++ sources and prints them as file:line: what.

1. `co_await` inside a condition (if, while, switch) or a conditional expression (?:): GCC 12
   miscompiles some of these; bind the result to a local first.
2. A reference parameter of a coroutine (a function or lambda that returns a QCoro Task and
   has co_await/co_return in its body): the referred object may be gone when the coroutine
   resumes; take it by value.

3. The answer of a screen's wait dropped (`co_await alive(this, task);`): the screen may have
   gone; the compiler does not warn about a dropped co_await result.
4. Under src/screens, a wait of a member coroutine that does not go through alive(): the object
   may have gone when it resumes. A task that must run to its end whatever happens to the screen
   goes into a free function, which the member then awaits through alive().

Usage: check_coroutines.py FILE...   Exit status 1 when anything was found.
"""
import os
import re
import sys


def blank_out(src):
    """The source with comments, string and character literals replaced by blanks (newlines
    kept), so that positions and line numbers stay those of the file."""
    out = list(src)
    i, n = 0, len(src)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and re.match(r'R"([^(\s]*)\(', src[i:i + 20]) and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == "_") or src[i - 1] in "uUL8"):
            m = re.match(r'R"([^(\s]*)\(', src[i:])
            end = src.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            blank(i + 1, end)
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and src[i - 1].isalnum():  # digit separator: 1'000
                i += 1
                continue
            j = i + 1
            while j < n and src[j] != c and src[j] != "\n":
                j += 2 if src[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def matching(code, start, opening, closing):
    """Index just past the bracket that closes the one at `start`, or -1."""
    depth = 0
    for k in range(start, len(code)):
        if code[k] == opening:
            depth += 1
        elif code[k] == closing:
            depth -= 1
            if depth == 0:
                return k + 1
    return -1


def line_of(code, pos):
    return code.count("\n", 0, pos) + 1


def awaits_in_conditions(code):
    found = []
    for m in re.finditer(r"\b(if|while|switch)\s*(constexpr\s*)?\(", code):
        open_at = m.end() - 1
        close_at = matching(code, open_at, "(", ")")
        if close_at < 0:
            continue
        cond = code[open_at:close_at]
        # An if with an initialiser awaits in its own statement: `if (auto x = co_await f(); x)`
        # is still a condition; the only safe form is a statement before the if.
        if re.search(r"\bco_await\b", cond):
            found.append((line_of(code, m.start()), "co_await inside the condition of '%s'" % m.group(1)))
    # A conditional expression: `?` and `co_await` in one statement (after literals are blanked,
    # a `?` in C++ is only ever the conditional operator).
    for stmt in re.finditer(r"[^;{}]+", code):
        text = stmt.group(0)
        if "?" in text and re.search(r"\bco_await\b", text):
            where = stmt.start() + text.index("?")
            found.append((line_of(code, where), "co_await in a conditional expression (?:)"))
    return found


def top_level_params(params):
    """The parameters of a parameter list (without its parentheses), split at top-level commas."""
    parts, depth, cur = [], 0, ""
    for ch in params:
        if ch in "<([{":
            depth += 1
        elif ch in ">)]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur)
    return parts


def strip_nested(param):
    """A parameter with its template arguments and parenthesised parts removed, and its default
    value cut off: what is left says whether the parameter itself is a reference."""
    out, depth = "", 0
    for ch in param:
        if ch in "<([{":
            depth += 1
        elif ch in ">)]}":
            depth -= 1
        elif depth == 0:
            out += ch
    return out.split("=")[0]


def is_coroutine_body(code, brace_at):
    end = matching(code, brace_at, "{", "}")
    body = code[brace_at:end if end > 0 else len(code)]
    return re.search(r"\bco_(await|return|yield)\b", body) is not None


def reference_params(code, params_open, params_close):
    bad = []
    for p in top_level_params(code[params_open + 1:params_close - 1]):
        if "&" in strip_nested(p):
            bad.append(" ".join(p.split()))
    return bad


def coroutine_reference_params(code):
    found = []
    # Functions: Task<...> [qualified::]name(params) [const|noexcept|override|final|&]* {
    for m in re.finditer(r"\bTask\s*<", code):
        after = matching(code, m.end() - 1, "<", ">")
        if after < 0:
            continue
        head = re.compile(r"\s*([A-Za-z_~][\w:~]*)\s*\(").match(code, after)
        if not head or head.group(1) in ("co_await", "co_return"):
            continue
        params_open = head.end() - 1
        params_close = matching(code, params_open, "(", ")")
        if params_close < 0:
            continue
        tail = re.compile(r"(\s*(const|noexcept|override|final|&|&&))*\s*\{").match(code, params_close)
        if not tail or not is_coroutine_body(code, tail.end() - 1):
            continue
        for p in reference_params(code, params_open, params_close):
            found.append((line_of(code, m.start()), "coroutine %s takes a reference: %s" % (head.group(1), p)))
    # Lambdas: [captures](params) [mutable] -> Task<...> {
    for m in re.finditer(r"\]\s*\(", code):
        params_open = m.end() - 1
        params_close = matching(code, params_open, "(", ")")
        if params_close < 0:
            continue
        ret = re.compile(r"\s*(mutable\s*)?->\s*(QCoro::)?Task\s*<").match(code, params_close)
        if not ret:
            continue
        after = matching(code, ret.end() - 1, "<", ">")
        brace = re.compile(r"\s*\{").match(code, after) if after > 0 else None
        if not brace or not is_coroutine_body(code, brace.end() - 1):
            continue
        for p in reference_params(code, params_open, params_close):
            found.append((line_of(code, m.start()), "coroutine lambda takes a reference: %s" % p))
    return found


def dropped_answers(code):
    return [(line_of(code, m.start(1)), "the answer of alive() is dropped: check it before going on")
            for m in re.finditer(r"(?:^|[;{}])\s*(co_await\s+alive\s*\()", code)]


def unguarded_waits(code):
    found = []
    # Member coroutines: Task<...> Class::name(params) [qualifiers] {
    for m in re.finditer(r"\bTask\s*<", code):
        after = matching(code, m.end() - 1, "<", ">")
        if after < 0:
            continue
        head = re.compile(r"\s*([A-Za-z_]\w*(?:::[A-Za-z_~]\w*)+)\s*\(").match(code, after)
        if not head:
            continue
        params_close = matching(code, head.end() - 1, "(", ")")
        if params_close < 0:
            continue
        tail = re.compile(r"(\s*(const|noexcept|override|final|&|&&))*\s*\{").match(code, params_close)
        if not tail:
            continue
        brace = tail.end() - 1
        end = matching(code, brace, "{", "}")
        end = end if end > 0 else len(code)
        for w in re.finditer(r"\bco_await\b(?!\s*alive\s*\()", code[brace:end]):
            found.append((line_of(code, brace + w.start()),
                          "%s waits without alive(): the object may have gone when it resumes" % head.group(1)))
    return found


def check(path, screens=None):
    """The mistakes in one file; `screens` (default: the path is under src/screens) adds rule 4."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = blank_out(f.read())
    found = awaits_in_conditions(code) + coroutine_reference_params(code) + dropped_answers(code)
    if screens if screens is not None else "src/screens/" in path.replace(os.sep, "/"):
        found += unguarded_waits(code)
    return sorted(set(found))


def main(paths):
    bad = 0
    for path in paths:
        for line, what in check(path):
            print("%s:%d: %s" % (path, line, what))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
