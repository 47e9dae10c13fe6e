#!/bin/sh
# Runs a compile command as a check only: the compiler parses the source and
# writes its dependency file (-fsyntax-only), and an empty object file
# stands for the result, so that the build repeats the check only after the
# source or a header it includes changed.
object=
previous=
for arg in "$@"; do
  [ "$previous" = "-o" ] && object=$arg
  previous=$arg
done
"$@" -fsyntax-only || exit
[ -z "$object" ] || : >"$object"
