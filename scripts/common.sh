# Shared by the set-up scripts: paths, logging and root rights.
ORV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ORV_DEPS="$ORV_ROOT/.deps"
ORV_BUILD="${ORVELLINE_BUILD_DIR:-$ORV_ROOT/build}"

orv_log() { printf '[orvelline] %s\n' "$*" >&2; }
orv_die() { printf '[orvelline] error: %s\n' "$*" >&2; exit 1; }

# Runs a command as root: directly when we are root, else through sudo.
orv_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else orv_die "need root rights for: $*"
  fi
}
