#!/usr/bin/env bash
# Lays out the terminal's program folder from a build: the program with the
# libraries it binds or loads by name beside it (not the test stand-ins),
# the trading plug-in with its libraries, the account report's files and
# the frame's skins.
#
#   scripts/install_program.sh <build folder> <program folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
program=$2
mkdir -p "$program"
# The program and its own libraries; the drawing library (loaded by name)
# gives screen capture its picture formats beyond BMP.
for file in kivon libplatform.so libclasslib.so libmsimg32.so libkivoweb.so libgdipwrap.so; do
  cp -f "$build/bin/$file" "$program/"
done
# The trading plug-in with the broker library, the logger and the library
# that must load before it.
for lib in Tradebridge KSInterB2C ksPortalAPI kvlogger tradekernel; do
  cp -f "$build/bin/lib$lib.so" "$program/"
done
# The account report's stylesheet and chart template.
mkdir -p "$program/images"
cp -f trading/reportfiles/style.css "$program/"
cp -f trading/reportfiles/images/Sample.bmp "$program/images/"
# The frame's own skins for both tool-bar layouts.
python3 scripts/make_skins.py "$program"
