#!/usr/bin/env python3
"""Lists the hooks that tests set and the program never does (see check_hooks.sh).

A hook is a member (class, name): ctags tells which class declares each
std::function member and which local, parameter, member or function a
setter's receiver names, so a setter counts for the class its receiver is
of, not for every hook of the same name. A program's setter whose receiver's
class cannot be worked out counts for no hook; a test's counts for the one
class that declares a hook of its name. Both are listed on the error output.
Only a fill counts for the program: a setter that empties a hook (nullptr,
{}) does not. Besides assignments, a hook is set through std::exchange, swap
and a reference to it that a later line assigns (auto &h = box.hook; h = ...).
Arguments: the source roots to check (default: the repository).
"""
import json
import os
import re
import shutil
import subprocess
import sys
from collections import defaultdict

HOOK_DECLARATION = re.compile(r'std::function<[^;{]*>\s+(\w+)\s*(?:[;={]|$)')
# A declaration that gives the hook a value of its own: the program sets it.
FILLED_DECLARATION = r'\s*(?:=\s*(?!(?:nullptr|NULL|0)\s*;|\{\s*\}|;)\S|\{\s*[^}\s])'
SETTER = re.compile(r'(?:\.|->)\s*(\w+)\s*=(?!=)|\{\s*\.(\w+)\s*=(?!=)|(?:^|[{;])\s*(?:if\s*\(.*\)\s*)?(\w+)\s*=(?!=)')
NAME = re.compile(r'\w+$')
# A value that leaves a hook empty: nullptr, NULL, 0, {} or {nullptr}, and
# std::function<...> or decltype(...) made of nothing or of one of those.
NOTHING = r'(?:nullptr|NULL|0)'
EMPTY = re.compile(r'\s*(?:' + NOTHING + r'|\{\s*' + NOTHING + r'?\s*\}|(?:std::function\s*<.*>|decltype\s*\(.*\))\s*'
                   r'(?:\(\s*' + NOTHING + r'?\s*\)|\{\s*' + NOTHING + r'?\s*\}))\s*(?:[;,)}]|$)')
# Other setters: std::exchange(hook, value), swap(hook, other), hook.swap(other).
EXCHANGE = re.compile(r'\b(?:std::)?(exchange|swap)\s*\(')
MEMBER_SWAP = re.compile(r'(\w+)\s*\.\s*swap\s*\(')
# A reference to a hook: Type &alias = receiver.hook; (not a const one).
ALIAS = re.compile(r'(?:^|[{;(]|\bfor\s*\()\s*(?!const\b)([\w:]+(?:<.*>)?)\s*&\s*(\w+)\s*(?:=\s*|\{\s*)(.*?)\s*(?:;|\})')
# A value that is a name alone (or moved): a parameter or a variable.
NAMED_VALUE = re.compile(r'\s*(?:std::move\s*\(\s*(\w+)\s*\)|(\w+))\s*(?:[;,)}]|$)')
# A variable's declaration that leaves it empty: name; name{}; name = nullptr; ...
EMPTY_VARIABLE = re.compile(r'\s*(?:;|\{\s*\}|\(\s*\)|=' + EMPTY.pattern + ')')
SMART = re.compile(r'^(?:std::)?(?:unique_ptr|shared_ptr|optional|reference_wrapper|vector|deque|list|array)\s*<')


GLOBAL = '(no class)'


def test_side(path):
    return path.startswith(('tests/', 'testing/', 'bench/')) or '/tests/' in path


def short(name):
    return re.sub(r'<.*', '', name or '').split('::')[-1].strip()



def check(root, tags, every_source):
    """The hooks that tests set and the program never does, and the setters
    whose receiver's class is not known, of the tree at root: tags are
    ctags' entries of its sources, every_source their paths (relative to root)."""
    lines = {}


    def source(path):
        if path not in lines:
            try:
                with open(f'{root}/{path}', encoding='utf-8', errors='replace') as f:
                    lines[path] = f.read().splitlines()
            except OSError:
                lines[path] = []
        return lines[path]


    members = defaultdict(dict)    # class -> member name -> type
    methods = defaultdict(dict)    # class -> function name -> return type
    bases = defaultdict(list)      # class -> base classes
    template_bases = defaultdict(list)  # class -> base classes as written, with their template arguments
    parameters = {}                # class or function template -> its template parameters
    free_functions = {}            # name -> return type
    globals_ = defaultdict(list)   # name -> [(path, type, file-local)]
    functions = defaultdict(list)  # path -> [(first, last, full name, class or None, return type)]
    scoped = defaultdict(list)     # (path, name) -> [(line, scope, type)] of locals and parameters
    parameter_scopes = defaultdict(set)  # (path, name) -> the functions it is a parameter of
    signatures = defaultdict(list)  # function name -> its parameters' names, as written, of each declaration
    declared_at = defaultdict(set)  # function name -> (path, line) of its declarations and definitions
    hooks = defaultdict(list)      # name -> [(class, place, seam)]
    filled = set()                 # (class, name) the program sets: a value in the declaration or a constructor's list
    constructors = []              # (path, first, last, class)


    def template_arguments(text):
        """The arguments of the outermost <...> of a type or call, split at their top-level commas."""
        if '<' not in text or not text.rstrip().endswith('>'):
            return []
        inner = text[text.index('<') + 1:text.rstrip().rindex('>')]
        args, depth, start = [], 0, 0
        for i, c in enumerate(inner):
            depth += c in '<(['
            depth -= c in '>)]'
            if c == ',' and depth == 0:
                args.append(inner[start:i].strip())
                start = i + 1
        args.append(inner[start:].strip())
        return args


    def template_parameters(text):
        return [re.sub(r'=.*', '', p).split()[-1].strip('.') for p in template_arguments(text or '') if p.split()]


    for t in tags:
        kind, name, path = t.get('kind'), t.get('name'), t.get('path', '')
        scope, scope_kind, typeref = t.get('scope', ''), t.get('scopeKind', ''), t.get('typeref', '')
        kind_of_type = typeref.split(':', 1)[1] if ':' in typeref else typeref
        owner = short(scope) if scope_kind in ('class', 'struct', 'union') else None
        if kind in ('class', 'struct') and t.get('template'):
            parameters[name] = template_parameters(t['template'])
        if kind in ('class', 'struct') and t.get('inherits'):
            written = [re.sub(r'^(?:(?:public|protected|private|virtual)\s+)*', '', b.strip())
                       for b in re.split(r',\s*(?![^<]*>)', t['inherits']) if b.strip()]
            bases[name] += [short(b) for b in written]
            template_bases[name] += written
        elif kind == 'member' and owner or kind == 'variable' and not owner and scope_kind != 'function':
            # A declaration outside any class stands for a hook of its own.
            owner = owner or GLOBAL
            members[owner][name] = kind_of_type
            if 'std::function<' in kind_of_type and path.endswith(('.h', '.hpp')) and not test_side(path):
                text = source(path)
                line = text[t['line'] - 1] if t['line'] <= len(text) else ''
                above = text[t['line'] - 2] if t['line'] >= 2 else ''
                found = [m for m in HOOK_DECLARATION.finditer(line) if m.group(1) == name]
                if found:
                    hooks[name].append((owner, f"{path}:{t['line']}", 'test seam' in line or 'test seam' in above))
                    if re.match(FILLED_DECLARATION, line[found[0].end(1):]):
                        filled.add((owner, name))
        elif kind in ('function', 'prototype'):
            declared_at[name].add((path, t['line']))
            if t.get('signature', '').startswith('('):
                written = template_arguments(f"<{t['signature'][1:t['signature'].rindex(')')]}>")
                signatures[name].append([re.sub(r'\s*=.*', '', w).split()[-1].lstrip('*&') if w.split() else ''
                                         for w in written])
            if t.get('template') and not owner:
                parameters.setdefault(name, template_parameters(t['template']))
            if owner:
                methods[owner].setdefault(name, kind_of_type)
            elif scope_kind != 'function':
                free_functions.setdefault(name, kind_of_type)
            if kind == 'function' and owner and name == owner:
                constructors.append((path, t['line'], t.get('end', t['line']), owner))
            if kind == 'function':
                full = f'{scope}::{name}' if scope else name
                member_of = owner if scope_kind != 'function' else None
                functions[path].append((t['line'], t.get('end', t['line']), full, member_of, kind_of_type))
        elif kind in ('local', 'parameter'):
            scoped[(path, name)].append((t['line'], scope, kind_of_type))
            if kind == 'parameter':
                parameter_scopes[(path, name)].add(scope)
        if kind == 'variable':
            file_local = bool(t.get('file')) or scope.startswith('__anon') or '::__anon' in scope
            globals_[name].append((path, kind_of_type, file_local))

    # A class template whose base is one of its parameters (a mixin such as
    # Flat<Base> : Base) derives, for a class written Derived : Flat<Control>,
    # from Control too.
    for cls, written in template_bases.items():
        for base in written:
            template = short(base)
            args = template_arguments(base)
            for inner in list(bases.get(template, [])):
                if inner in parameters.get(template, []):
                    at = parameters[template].index(inner)
                    if at < len(args):
                        bases[cls].append(short(args[at].replace('*', '').strip()))


    def enclosing(path, line):
        """The functions around a line, outermost first, and the class the outermost is a member of."""
        around = sorted((f for f in functions[path] if f[0] <= line <= f[1]), key=lambda f: (f[0], -f[1]))
        owner = None
        for f in around:
            if f[3]:
                owner = f[3]
                break
        if around and not owner:
            # A test's body is a member of its fixture.
            head = source(path)[around[0][0] - 1] if around[0][0] <= len(source(path)) else ''
            fixture = re.match(r'\s*TEST_[FP]\s*\(\s*(\w+)', head)
            owner = fixture.group(1) if fixture else None
        return {f[2] for f in around}, owner


    def lookup_member(cls, name, seen=None):
        seen = seen or set()
        if not cls or cls in seen:
            return None, None
        seen.add(cls)
        if name in members[cls]:
            return cls, members[cls][name]
        for base in bases[cls]:
            found = lookup_member(base, name, seen)
            if found[0]:
                return found
        return None, None


    def lookup_method(cls, name, seen=None):
        seen = seen or set()
        if not cls or cls in seen:
            return None
        seen.add(cls)
        if name in methods[cls]:
            return methods[cls][name]
        for base in bases[cls]:
            found = lookup_method(base, name, seen)
            if found:
                return found
        return None


    def class_of(type_text, path, line, depth):
        """The class a declared type names (pointers, references and owning wrappers taken off)."""
        t = re.sub(r'\b(const|volatile|struct|class|typename|mutable|static|inline)\b', '', type_text or '').strip()
        t = re.sub(r'\[[^\]]*\]$', '', t).replace('*', '').replace('&', '').strip()
        while SMART.match(t):
            t = t[t.index('<') + 1:t.rindex('>')].split(',')[0].strip().replace('*', '').strip()
        if t == 'auto':
            return None
        return short(t) or None


    NOT_TYPES = {'return', 'auto', 'else', 'case', 'new', 'delete', 'typename', 'const', 'throw', 'do', 'goto'}


    def written_declaration(path, line, name):
        """The class a name is declared with in the function's text above the line
        (range-for variables, lambda parameters): Type &name, Type *name, Type name."""
        around = [f for f in functions[path] if f[0] <= line <= f[1]]
        if not around:
            return None
        first = min(f[0] for f in around)
        text = source(path)[first - 1:line]
        # Type name, Type &name, Type const *name, Type* name; not a && name, a * name.
        pattern = re.compile(r'([A-Za-z_][\w:]*(?:<[^;()]*>)?)(?:\s+(?:const\s+)?[*&]*|[*&]+\s*)\b' +
                             name + r'\b\s*(?=[:=;,){\[]|$)')
        for row in reversed(text):
            found = [m for m in pattern.finditer(row) if m.group(1) not in NOT_TYPES]
            if found:
                return short(found[-1].group(1))
        return None


    LAMBDA = re.compile(r'\[[^\[\]]*\]\s*(?:<[^<>]*>\s*)?\(')


    def closing(text, at, pairs='()'):
        """The index just past the bracket that closes the one at text[at], or None."""
        depth = 0
        for i in range(at, len(text)):
            depth += text[i] == pairs[0]
            depth -= text[i] == pairs[1]
            if depth == 0:
                return i + 1
        return None


    def lambda_parameter(path, line, name, column):
        """The type written for a parameter of that name of the innermost lambda
        whose body holds the place (line, column), or None when no lambda there
        has one: such a parameter hides a variable of the same name outside."""
        around = [f for f in functions[path] if f[0] <= line <= f[1]]
        first = min(f[0] for f in around) if around else max(1, line - 40)
        rows = source(path)[first - 1:line]
        if not rows:
            return None
        if column is not None:
            rows[-1] = rows[-1][:column]
        text = '\n'.join(re.sub(r'//.*', '', row) for row in rows)
        found = None
        for m in LAMBDA.finditer(text):
            end = closing(text, m.end() - 1)
            if end is None:
                continue
            body = re.match(r'\s*(?:(?:mutable|constexpr|noexcept)\s*)*(?:->\s*[^{;]*?)?\{', text[end:])
            if not body or closing(text, end + body.end() - 1, '{}') is not None:
                continue  # no body, or one that closed before the place
            for parameter in template_arguments(f'<{text[m.end():end - 1]}>'):
                written = re.match(r'(.*?)\b' + name + r'\s*(?:=.*)?$', parameter.strip(), re.S)
                if written and written.group(1).strip():
                    found = written.group(1).strip()
        return found


    def declared_class(path, line, name, depth, column=None):
        """The class of a name that a setter's receiver starts with, seen from a line."""
        parameter = lambda_parameter(path, line, name, column)
        if parameter is not None:
            return class_of(parameter, path, line, depth)  # auto: not known
        chain, owner = enclosing(path, line)
        best = None
        for at, scope, typ in scoped.get((path, name), []):
            if scope in chain and at <= line and (best is None or at > best[0]):
                best = (at, typ)
        if best:
            if best[1].strip() == 'auto' or best[1].strip().startswith('auto'):
                text = source(path)
                decl = text[best[0] - 1] if best[0] <= len(text) else ''
                ranged = re.search(r'\bfor\s*\(\s*(?:const\s+)?auto\s*[*&]*\s*' + name +
                                   r'\s*:\s*([^()]*(?:\([^()]*\))?)\)', decl)
                if ranged:  # for (auto &name : container): the container's element
                    return expression_class(ranged.group(1), path, best[0], depth + 1)
                m = re.search(r'\b' + name + r'\s*=\s*(.*?);?\s*$', decl)
                if not m:
                    return None
                init = m.group(1)
                made = re.match(r'(?:new\s+|std::make_(?:unique|shared)<|(?:dynamic|static|reinterpret|const)_cast<)\s*'
                                r'(?:const\s+)?([\w:]+)', init)
                if made:
                    return short(made.group(1))
                return expression_class(init.lstrip('*&'), path, best[0], depth + 1)
            return class_of(best[1], path, line, depth)
        written = written_declaration(path, line, name)
        if written:
            return written
        if owner:
            cls, typ = lookup_member(owner, name)
            if cls:
                return class_of(typ, path, line, depth)
        candidates = globals_.get(name, [])
        same = [typ for p, typ, _ in candidates if p == path] or [typ for _, typ, local in candidates if not local]
        if same:
            return class_of(same[0], path, line, depth)
        return None


    def split_receiver(text):
        """The steps of a receiver written before a '.' or '->': names, calls and
        indexes, each as (kind, name, explicit template arguments of a call)."""
        steps, i = [], len(text)
        while i > 0:
            while i > 0 and text[i - 1] in ' \t':
                i -= 1
            if i > 0 and text[i - 1] in ')]':
                close, open_ = text[i - 1], '(' if text[i - 1] == ')' else '['
                depth, j = 0, i - 1
                while j >= 0:
                    depth += text[j] == close
                    depth -= text[j] == open_
                    if depth == 0:
                        break
                    j -= 1
                if j < 0:
                    return None
                inner = text[j + 1:i - 1]
                i = j
                targs = ''
                if close == ')' and text[:i].rstrip().endswith('>'):  # Make<Type>(...)
                    k, depth = len(text[:i].rstrip()) - 1, 0
                    while k >= 0:
                        depth += text[k] == '>'
                        depth -= text[k] == '<'
                        if depth == 0:
                            break
                        k -= 1
                    if k < 0:
                        return None
                    targs = text[k:len(text[:i].rstrip())]
                    i = k
                m = NAME.search(text[:i])
                if close == ')' and not m:  # (expression) around the receiver
                    steps.append(('group', inner, ''))
                    continue
                if close == ']':
                    steps.append(('index', '', ''))
                    continue
                steps.append(('call', m.group(0), targs))
                i = m.start()
            else:
                m = NAME.search(text[:i])
                if not m:
                    return None
                steps.append(('name', m.group(0), ''))
                i = m.start()
            while i > 0 and text[i - 1] in ' \t':
                i -= 1
            if text[:i].endswith('->'):
                i -= 2
            elif text[:i].endswith('.') or text[:i].endswith('::'):
                i -= 1 if text[:i].endswith('.') else 2
            else:
                break
        if i > 0 and text[i - 1] == '*':
            i -= 1
        return list(reversed(steps))


    def expression_class(text, path, line, depth=0, column=None):
        if depth > 4:
            return None
        steps = split_receiver(text.strip())
        if not steps:
            return None
        cls = None
        for n, (kind, name, targs) in enumerate(steps):
            if n == 0:
                if kind == 'group':
                    cls = expression_class(name.lstrip('*&'), path, line, depth + 1, column)
                elif kind == 'name' and name == 'this':
                    cls = enclosing(path, line)[1]
                elif kind == 'name':
                    cls = declared_class(path, line, name, depth, column)
                elif kind == 'call':
                    owner = enclosing(path, line)[1]
                    typ = lookup_method(owner, name) or free_functions.get(name)
                    cls = class_of(typ, path, line, depth) if typ else None
                    # A function template that returns its parameter: the argument written.
                    args = template_arguments(targs)
                    if cls in parameters.get(name, []) and parameters[name].index(cls) < len(args):
                        cls = class_of(args[parameters[name].index(cls)], path, line, depth)
                else:
                    return None
            elif kind == 'name':
                cls = class_of(lookup_member(cls, name)[1], path, line, depth)
            elif kind == 'call':
                typ = lookup_method(cls, name)
                cls = class_of(typ, path, line, depth) if typ else None
            elif kind == 'index':
                pass  # the element's class: the container's own was taken off with its wrapper
            if not cls:
                return None
        return cls


    def local_in_scope(path, line, name):
        chain = enclosing(path, line)[0]
        return any(scope in chain and at <= line for at, scope, _ in scoped.get((path, name), []))


    def initialised_class(text, path, line):
        """The class of a braced initialiser: Type name{.hook = ...} or Type{.hook = ...}."""
        m = re.search(r'([\w:<>]+)\s*&?\s*(\w+)?\s*[({=]?\s*\{\s*\.\w+\s*=(?!=)[^{]*$', text)
        if not m:
            return None
        if m.group(1) == 'return':
            return returned_class(path, line)
        return short(m.group(1)) if m.group(1) != 'auto' else None


    def returned_class(path, line):
        """The class the innermost function around a line returns (a lambda's is unknown)."""
        around = [f for f in functions[path] if f[0] <= line <= f[1]]
        if not around:
            return None
        innermost = max(around, key=lambda f: (f[0], -f[1]))
        return class_of(innermost[4], path, line, 0) if innermost[4] else None


    def code_above(path, number):
        """The lines of code above a line, nearest first, without their comments."""
        for row in reversed(source(path)[max(0, number - 12):number - 1]):
            row = re.sub(r'//.*', '', row).rstrip()
            if row.strip():
                yield row


    def continued_receiver(path, number):
        """A setter that starts its line continues the line above: the receiver
        written there (box\n.hook = or box.\nhook =) or the braced initialiser
        it opens (Box box{\n.hook =, also after other designators)."""
        for row in code_above(path, number):
            if row.strip().startswith('.') and row.endswith(','):
                continue  # another designator of the same initialiser
            if row.endswith('{'):
                return 'initialiser', row
            return 'receiver', row
        return None, ''


    def initialised_members(path, first, last):
        """The members a constructor's initialiser list gives a value: Class(...) : a(x), b{y} {;
        not one it leaves empty (a(), b{}, c(nullptr))."""
        text = '\n'.join(source(path)[first - 1:last])
        start = text.find('(')
        if start < 0:
            return []
        i, depth = start, 0
        while i < len(text):
            depth += text[i] == '('
            depth -= text[i] == ')'
            i += 1
            if depth == 0:
                break
        m = re.match(r'\s*(?:noexcept\b\s*)?:(?!:)', text[i:])
        if not m:
            return []
        i += m.end()
        names = []
        while True:
            m = re.match(r'\s*(\w+)\s*([({])', text[i:])
            if not m:
                return names
            name = m.group(1)
            i += m.end() - 1
            start, depth = i, 0
            while i < len(text):
                depth += text[i] in '({'
                depth -= text[i] in ')}'
                i += 1
                if depth == 0:
                    break
            if not EMPTY.match(text[start + 1:i - 1] + ';') and text[start + 1:i - 1].strip():
                names.append(name)
            m = re.match(r'\s*,', text[i:])
            if not m:
                return names
            i += m.end()


    for path, first, last, owner in constructors:
        if not test_side(path):
            for name in initialised_members(path, first, last):
                filled.add((owner, name))

    def variable_class(path, name):
        """GLOBAL for a variable outside any class that a name means, '' for a
        variable of the file's own (static or in an unnamed namespace), None for none."""
        candidates = globals_.get(name, [])
        found = [local for p, _, local in candidates if p == path] or [local for _, _, local in candidates if not local]
        if not found:
            return None
        return '' if found[0] else GLOBAL


    hook_classes = {name: {c for c, _, _ in places} for name, places in hooks.items()}
    program, tests = defaultdict(set), defaultdict(list)  # (class, name) -> setters
    unplaced = []  # setters whose receiver's class is not known


    def arguments(text, at):
        """The arguments of the call whose '(' is at text[at], up to the line's end
        when the call goes on below."""
        end = closing(text, at) or len(text) + 1
        return template_arguments(f'<{text[at + 1:end - 1]}>')


    def count(path, number, name, cls, owner=None, value='', column=None):
        """Counts a setter of a hook's name: for the hook of the receiver's class,
        for the program only when its value fills the hook."""
        owner = owner or (lookup_member(cls, name)[0] if cls else None)
        if owner and owner not in hook_classes[name]:
            return  # a member of that name that is no hook
        if not test_side(path) and EMPTY.match(value):
            return  # the program empties the hook; that fills nothing
        if not test_side(path) and owner and passed_on(path, number, (owner, name), value, column):
            return  # the callers of the function fill the hook, or not
        if not owner:
            # Not knowing the receiver, the check does not let a program's
            # setter fill a hook; a test's counts for the one class that
            # declares a hook of its name, so that the hook is still listed
            # when the program leaves it empty.
            if not test_side(path) or len(hook_classes[name]) > 1:
                unplaced.append(f'{path}:{number}: {name}  (counts for no class)')
                return
            owner = next(iter(hook_classes[name]))
            shown = name if owner == GLOBAL else f'{owner}::{name}'
            unplaced.append(f'{path}:{number}: {name}  (a test\'s: counts for {shown})')
        key = (owner, name)
        if test_side(path):
            if path not in tests[key]:
                tests[key].append(path)
        else:
            program[key].add(path)


    forwarded = defaultdict(set)  # function name -> (hook, parameter) it sets the hook to

    def passed_on(path, number, key, value, column=None):
        """Whether a program's value leaves the filling to someone else: a
        parameter of the function around (its callers give the value, see
        forwarded), or a variable of std::function declared empty and not
        given a value before the setter (which starts at column of its line:
        the line's text before it counts too)."""
        m = NAMED_VALUE.match(value)
        if not m:
            return False
        named = m.group(1) or m.group(2)
        chain = enclosing(path, number)[0]
        functions_of = [scope for scope in parameter_scopes.get((path, named), ()) if scope in chain]
        if functions_of:
            for scope in functions_of:
                forwarded[short(scope)].add((key, named))
            return True
        declared = [(at, typ) for at, scope, typ in scoped.get((path, named), []) if scope in chain and at <= number]
        if declared:
            at, typ = max(declared)
        else:
            declared = [typ for p, typ, _ in globals_.get(named, []) if p == path]
            if not declared:
                return False
            at, typ = None, declared[0]
        if 'std::function' not in typ:
            return False
        text = list(source(path)[:number])
        text[-1] = text[-1][:column] if column is not None else ''  # the line up to the setter
        rows = range(at, number + 1) if at else range(1, number + 1)
        declaration = re.compile(r'std::function\s*<[^;]*>\s*' + named + r'\b')
        head = [n for n in rows if declaration.search(text[n - 1])]
        if not head:
            return False
        first = head[-1]
        line = text[first - 1]
        found = list(declaration.finditer(line))[-1]
        if not EMPTY_VARIABLE.match(line[found.end():]):
            return False
        # Given a value between its declaration and the setter: no longer known empty.
        later = '\n'.join([line[found.end():].split(';', 1)[-1]] + text[first:number])
        return not re.search(r'(?<![\w.>])' + named + r'\s*(?:=(?!=)|\.\s*swap\b)|\b(?:exchange|swap)\s*\(', later)

    def hook_named(path, number, written, column):
        """The hook an expression names (receiver.hook, receiver->hook, or a bare
        hook in a member function), as (name, class, owner), or None when it
        names no hook (or a local variable); column: where the line holds it."""
        written = written.rstrip()
        m = re.search(r'(\w+)$', written)
        if not m or m.group(1) not in hook_classes:
            return None
        name, before = m.group(1), written[:m.start()].rstrip()
        if before.endswith(('.', '->')):
            receiver = before[:-2] if before.endswith('->') else before[:-1]
            return name, expression_class(receiver, path, number, column=column), None
        if local_in_scope(path, number, name):
            return None
        cls = enclosing(path, number)[1]
        owner = lookup_member(cls, name)[0] if cls else None
        if not owner:
            cls = variable_class(path, name)
            if cls == '':
                return None  # a variable of the file's own, no hook
        return name, cls, owner


    def written_through(path, number, column, alias):
        """The values an alias of a hook is given after its declaration (which ends
        at the column), up to the end of the braces it is declared in: alias = value,
        alias.swap(other), exchange(alias, value), swap(alias, other)."""
        around = [f for f in functions[path] if f[0] <= number <= f[1]]
        last = max(f[1] for f in around) if around else number
        rows = source(path)[number - 1:last]
        rows[0] = rows[0][column:]
        text = '\n'.join(re.sub(r'//.*', '', row) for row in rows)
        depth, stop = 0, len(text)
        for i, c in enumerate(text):
            depth += c == '{'
            depth -= c == '}'
            if depth < 0:
                stop = i
                break
        text = text[:stop]
        values = []
        for m in re.finditer(r'(?<![\w.>])' + alias + r'\s*=(?!=)\s*(.*)', text):
            values.append(m.group(1))
        for m in re.finditer(r'(?<![\w.>])' + alias + r'\s*\.\s*swap\s*\(', text):
            values.append('other')
        for m in EXCHANGE.finditer(text):
            args = arguments(text, m.end() - 1)
            if args and args[0] == alias:
                values.append(args[1] if m.group(1) == 'exchange' and len(args) > 1 else 'other')
            elif m.group(1) == 'swap' and len(args) > 1 and args[1] == alias:
                values.append('other')
        return values


    for path in every_source:
        rows = source(path)
        for number, text in enumerate(rows, 1):
            if number < len(rows) and re.match(r'\s*=(?!=)', rows[number]) and re.search(r'\w\s*$', text):
                text = f'{text} {rows[number].strip()}'  # receiver.hook\n    = value;
            for m in SETTER.finditer(text):
                name = m.group(1) or m.group(2) or m.group(3)
                if name not in hook_classes:
                    continue
                owner = None
                value = text[m.end():]
                if m.group(1) and not text[:m.start()].strip():
                    shape, row = continued_receiver(path, number)
                    if shape == 'initialiser':
                        cls = initialised_class(f'{row} .{name} =', path, number)
                    else:
                        cls = expression_class(row, path, number, column=0)
                elif m.group(1):
                    cls = expression_class(text[:m.start()], path, number, column=m.start())
                elif m.group(2):
                    cls = initialised_class(text[:m.end()], path, number)
                elif not text[:m.start(3)].strip() and continued_receiver(path, number)[1].endswith(('.', '->')):
                    row = continued_receiver(path, number)[1]
                    cls = expression_class(row[:-2] if row.endswith('->') else row[:-1], path, number, column=0)
                elif local_in_scope(path, number, name):
                    continue  # a local variable or parameter of that name
                else:
                    cls = enclosing(path, number)[1]
                    owner = lookup_member(cls, name)[0] if cls else None
                    if not owner:
                        cls = variable_class(path, name)
                        if cls == '':
                            continue  # a variable of the file's own, no hook
                count(path, number, name, cls, owner, value, m.start())
            if 'swap' not in text and 'exchange' not in text and '&' not in text:
                continue
            code = re.sub(r'//.*', '', text)
            # std::exchange(receiver.hook, value), swap(receiver.hook, other) or
            # swap(other, receiver.hook).
            for m in EXCHANGE.finditer(code):
                args = arguments(code, m.end() - 1)
                for n, arg in enumerate(args[:2]):
                    if n == 1 and m.group(1) == 'exchange':
                        break
                    named = hook_named(path, number, arg, m.start())
                    if named:
                        other = args[1 - n] if len(args) > 1 else ''
                        count(path, number, *named, other, m.start())
            # receiver.hook.swap(other)
            for m in MEMBER_SWAP.finditer(code):
                named = hook_named(path, number, code[:m.end(1)], m.end(1))
                if named:
                    given = arguments(code, m.end() - 1)
                    count(path, number, *named, given[0] if given and given[0] else 'other', m.start())
            # Type &alias = receiver.hook; then alias = value (or a swap or an exchange) below.
            for m in ALIAS.finditer(code):
                named = hook_named(path, number, m.group(3), m.start(3))
                if named:
                    for value in written_through(path, number, m.end(), m.group(2)):
                        count(path, number, *named, value)

    # A function that sets a hook to its parameter: its callers are the hook's
    # setters, with the argument they give as the value.
    done = set()
    while set(forwarded) - done:
        function = sorted(set(forwarded) - done)[0]
        done.add(function)
        call = re.compile(r'(?<![\w:~])' + function + r'\s*\(')
        for path in every_source:
            for number, text in enumerate(source(path), 1):
                if (path, number) in declared_at[function]:
                    continue  # its declaration or definition
                code = re.sub(r'//.*', '', text)
                for m in call.finditer(code):
                    given = arguments(code, m.end() - 1)
                    for key, parameter in sorted(forwarded[function]):
                        at = [names.index(parameter) for names in signatures[function] if parameter in names]
                        value = given[at[0]] if at and at[0] < len(given) else ''
                        count(path, number, key[1], None, key[0], value or '{}')

    listed = []
    for name, places in hooks.items():
        for owner, place, seam in places:
            key = (owner, name)
            if not seam and tests.get(key) and key not in program and key not in filled:
                shown = name if owner == GLOBAL else f'{owner}::{name}'
                listed.append(f'{shown}  (declared {place}; set only in {", ".join(tests[key][:3])})')
    return sorted(listed), unplaced


FOLDERS = ('platform', 'classlib', 'core', 'market', 'formula', 'views', 'charts', 'trading', 'shell', 'plugin',
           'standins', 'testing', 'tests', 'bench')
# A macro written alone on a line of a class body, without a semicolon
# (NAME(Class)), would hide the member after it from ctags: ctags reads
# every such macro as empty.
LINE_MACRO = re.compile(r'^\s+([A-Z][A-Z0-9_]*)\([^;]*\)\s*(//.*)?$')


def tree_sources(root):
    found = []
    for folder in FOLDERS:
        for here, _, files in os.walk(os.path.join(root, folder)):
            found += [os.path.relpath(os.path.join(here, f), root) for f in files if f.endswith(('.h', '.hpp', '.cpp'))]
    return sorted(found)


def check_tree(root):
    """The check of one source tree: its exit status (0, 1, or 2 when ctags
    is missing) and what it says on the error output."""
    every_source = tree_sources(root)
    if not every_source:
        return 0, []
    ctags = shutil.which('ctags')
    if not ctags:
        return 2, ['hook check: ctags (universal-ctags) is missing; scripts/setup.sh installs it']
    macros = set()
    for path in every_source:
        if path.endswith(('.h', '.hpp')):
            with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
                macros.update(m.group(1) for m in map(LINE_MACRO.match, f.read().splitlines()) if m)
    # ctags tells which class declares each hook and of which class the
    # receiver of each setter is (its locals, parameters, members and function
    # results), so a setter counts for its own class's hook and not for every
    # hook of that name.
    command = [ctags, '--kinds-C++=+lzp', '--fields=+nKSte+i', '--fields-C++=+{template}']
    for macro in sorted(macros):
        command += ['-D', f'{macro}(...)=']
    command += ['--output-format=json', '-f', '-', '-L', '-']
    made = subprocess.run(command, cwd=root, input='\n'.join(every_source) + '\n', capture_output=True, text=True,
                          check=True)
    tags = [json.loads(line) for line in made.stdout.splitlines() if line.startswith('{')]
    listed, unplaced = check(root, tags, every_source)
    said = []
    if unplaced:
        said.append(f'hook check: {len(unplaced)} setter(s) of a hook\'s name whose receiver\'s class it cannot work out'
                    ' (write the receiver\'s type where one matters):')
        said += [f'  {u}' for u in unplaced]
    if not listed:
        return 0, said
    said.append(f'{len(listed)} hook(s) that tests set and the program never does:')
    said += [f'  {line}' for line in listed]
    said.append('hook check failed: set each hook where the program builds its owner, or, when it only lets tests in and'
                ' has a default, say "test seam" and the default on its declaration line or the line above')
    return 1, said


def main(roots):
    """Checks each tree. With several, each one's messages follow a line
    "== <exit status> <root>" on the error output."""
    worst = 0
    for root in roots:
        status, said = check_tree(root)
        if len(roots) > 1:
            said.insert(0, f'== {status} {root}')
        if said:
            print('\n'.join(said), file=sys.stderr)
        worst = max(worst, status)
    return worst


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:] or [os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')]))
