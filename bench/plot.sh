#!/usr/bin/env bash
# Draws docs/scaling.png: run time against the bound for abelian-sets, the
# reference pipeline and the floor, on log scales, and below it the size of
# the report, from the measurements of bench/compare.py. Installs gnuplot
# from Debian when it is missing.
#
#   bench/plot.sh [BUILD_DIR] [CSV]
#
# Without CSV it runs the sweep first (a quarter of an hour) and keeps its
# CSV in docs/scaling.csv; with CSV it only draws.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
csv=${2:-}

if ! command -v gnuplot >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q gnuplot-nox
fi

if [ -z "$csv" ]; then
    csv=docs/scaling.csv
    python3 bench/compare.py --build "$build" --runs "${RUNS:-5}" --sweep "$csv" \
        --bounds 1000,2000,4000,8000,16000,32000,64000,128000,256000,512000,1000000 --reference-limit 16000
fi

gnuplot <<GNUPLOT
set terminal pngcairo size 900,900 font "sans,11"
set output "docs/scaling.png"
set datafile separator ","
set multiplot layout 2,1 title "abelian-sets: the classic run against the bound (every order from 2 to N, a write per line)"
set logscale xy
set xrange [600:1600000]
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set format x "%.0s%c"
set key top left Left reverse box opaque
set ylabel "wall time, seconds (median, output to /dev/null)"
plot "$csv" using 1:4 skip 1 with linespoints lw 2 pt 7 lc rgb "#c0392b" title "reference pipeline (co-order table, scan per selector)", \\
     "$csv" using 1:2 skip 1 with linespoints lw 2 pt 5 lc rgb "#2471a3" title "abelian-sets", \\
     "$csv" using 1:3 skip 1 with linespoints lw 2 pt 9 lc rgb "#1e8449" title "floor (its report replayed, one write per line)"
set xlabel "bound N"
set ylabel "size of the report, bytes"
set format y "%.0s %cB"
plot "$csv" using 1:5 skip 1 with linespoints lw 2 pt 7 lc rgb "#7d3c98" title "report of 2 ... N"
unset multiplot
GNUPLOT
echo "wrote docs/scaling.png from $csv"
