#!/usr/bin/env bash
# Fails when a hook is filled only by the tests.
#
# A hook is a std::function member declared in a header of the program's
# folders. When a test (tests/, testing/, bench/, or a tests/ folder inside
# another) sets a hook and no source of the program ever does, the tests
# pass while the running program calls an empty hook and does nothing there.
#
# A hook that is meant to stay empty in the program, a seam only tests fill
# with a default behaviour when it is empty, says "test seam" on its
# declaration line or the line above it; it is not listed.
#
# A hook is a member of its class: it counts as set where a source writes
# obj.hook = ..., obj->hook = ... with obj of that class (or one derived
# from it), Class{.hook = ...}, or hook = ... at the start of a statement
# (after an optional if (...)) inside a member function of the class; where
# the declaration gives it a value; or where a constructor of the class
# names it in its initialiser list; also std::exchange(obj.hook, ...),
# swap(obj.hook, ...), obj.hook.swap(...), and a reference to the hook
# (auto &h = obj.hook;) that a later line assigns or swaps. A function that
# sets a hook to its own parameter (SetHook(F f) { hook = f; }) sets it
# where it is called, with the argument given there. Only a fill counts for
# the program: a line that empties a hook (= nullptr, = 0, = {}, a
# std::function variable declared empty, hook(nullptr) in the initialiser
# list) sets nothing. A lambda's parameter
# hides a name outside the lambda. The check lists the setters whose
# receiver's class it cannot work out (a parameter or variable declared
# auto, for example): a program's counts for no hook, a test's for the one
# class that declares a hook of its name.
#
# Usage: scripts/check_hooks.sh [source root...]   (default: the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# The system's interpreter: a python3 found first on the PATH may be a
# version manager's wrapper, which costs more than the check to start.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$here/check_hooks.py" "${@:-$here/..}"
