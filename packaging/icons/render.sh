#!/usr/bin/env bash
# Renders the PNG sizes of the program icon from orvanel.svg. The PNGs are
# committed; run this after changing the drawing (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" orvanel.svg -o "orvanel-$size.png"
done
