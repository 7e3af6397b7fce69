#!/usr/bin/env bash
# Bounded libFuzzer run over the property-list readers and the settings loaders: scripts/fuzz.sh plist.
# Usage: scripts/fuzz-plist.sh [seconds=10] [build-folder=build/fuzz]
exec "$(dirname "$0")/fuzz.sh" plist "$@"
