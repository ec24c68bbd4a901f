#!/usr/bin/env bash
# Runs one file of the stand-in's own checks with node's test runner; skips (77) when the stand-in cannot run here.
set -euo pipefail
source "$(dirname "$0")/../common/standin.sh"
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }
exec node --test "$1"
