#!/usr/bin/env bash
# Bounded libFuzzer run over the property-list readers: scripts/fuzz.sh with the plist target.
# Usage: scripts/fuzz-plist.sh [seconds=10] [build-folder=build/fuzz]
exec "$(dirname "$0")/fuzz.sh" plist "$@"
