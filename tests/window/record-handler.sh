#!/bin/sh
# Stands in for the desktop's browser: records each address it is asked to open.
printf '%s\n' "$1" >>"$DRUVANTA_TEST_OPENED"
