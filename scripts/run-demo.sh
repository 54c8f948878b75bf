#!/usr/bin/env bash
# The main job. Builds everything; the scale-service demo is added here once
# the scale service exists.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "The scale service and the kiosk are not built yet: nothing to run."
