# Sourced, not run. make_exec_dir NAME: makes a private folder NAME.XXXXXX where programs may run,
# and prints its path; or prints nothing and returns 1 where no candidate allows it.
#
# Some hosts mount /tmp (or TMPDIR) noexec: a program copied there and started fails with
# "Permission denied", which must not read as "this host cannot run it". Each candidate is tried
# by starting a copy of a native program in it; the last is the project's build folder, where
# the build's own programs run anyway.
make_exec_dir() {
  local name=$1 base dir
  for base in "${TMPDIR:-}" /tmp /var/tmp /dev/shm \
    "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build"; do
    [ -n "$base" ] || continue
    mkdir -p "$base" 2>/dev/null || continue
    dir=$(mktemp -d "$base/$name.XXXXXX" 2>/dev/null) || continue
    if cp "$(type -P true)" "$dir/.exec-check" 2>/dev/null && "$dir/.exec-check" 2>/dev/null; then
      rm -f "$dir/.exec-check"
      echo "$dir"
      return 0
    fi
    rm -rf "$dir"
  done
  return 1
}
