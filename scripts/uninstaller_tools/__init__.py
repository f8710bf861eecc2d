"""The Python shared by the tests, the demo, the benchmarks, the coverage report and the release:
reading the built exe (pe), its footprint rules and reviewed imports (footprint), where a build put
its programs (artefacts), simulated installations under Wine (wine_fixture), what the end-to-end
test programs share (e2e), the coverage table (coverage_report) and the release itself (release).

Run with Debian's python3, which has Debian's python3-pefile, and with this folder's parent
(scripts/) on PYTHONPATH: CTest sets it for the tests, scripts/release.sh, scripts/bench.sh and
scripts/coverage.sh for theirs; scripts/demo.py sits beside it.
"""
