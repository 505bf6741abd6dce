#!/usr/bin/env bash
# What the counters cost: the speed table with Orvanel counting and with
# ORVANEL_COUNTING=0, in turns in the same run, beside the echo ceiling,
# and the table of both figures and their ratio. The other servers, the
# cache comparison and the every-size-at-once table are left out.
#
#   bench/counting_bench.sh [path/to/orvanel]
#
# BENCH_SIZES defaults to 100000 names here; every other setting of
# bench/dns_bench.sh applies (BENCH_SECONDS, BENCH_ROUNDS, ...). Short runs
# are noisy: a ratio within a few per cent of 1.00 says little below
# several rounds of 10 s.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BENCH_SIZES=${BENCH_SIZES:-100000} \
BENCH_SKIP="dnsmasq dnsmasq-log unbound orvanel-log orvanel-cache unbound-cache ${BENCH_SKIP:-}" \
BENCH_CACHE=0 BENCH_SIDE_BY_SIDE=0 \
  exec "$here/dns_bench.sh" "$@"
