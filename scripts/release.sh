#!/usr/bin/env bash
# The release command (docs/releasing.md): builds the shipped exe from the commit checked out and
# writes the release folder. Its logic is scripts/uninstaller_tools/release.py, run by Debian's
# python3, which has Debian's python3-pefile.
#
#   scripts/release.sh [--dist FOLDER]      default: dist/ at the top of the source tree
#
# Nothing here starts a process before python3: the environment may hold the signing password,
# which the release takes out of its own environment first thing.
set -euo pipefail
case $0 in
  */*) scripts=${0%/*} ;;
  *) scripts=. ;;
esac
if [ ! -x /usr/bin/python3 ]; then
  echo "release: /usr/bin/python3 is not installed; scripts/install-deps.sh (as root) installs it" >&2
  exit 1
fi
PYTHONPATH=$scripts${PYTHONPATH:+:$PYTHONPATH} exec /usr/bin/python3 -m uninstaller_tools.release "$@"
