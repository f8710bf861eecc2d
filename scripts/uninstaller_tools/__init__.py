"""The Python shared by the tests, the demo, the benchmarks and the release: reading the built exe
(pe), its footprint rules (footprint), simulated installations under Wine (wine_fixture) and the
release itself (release).

Run with Debian's python3, which has Debian's python3-pefile, and with this folder's parent
(scripts/) on PYTHONPATH: CTest sets it for the tests, scripts/release.sh and scripts/bench.sh for
theirs; scripts/demo.py sits beside it.
"""
