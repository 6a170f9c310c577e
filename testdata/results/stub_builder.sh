#!/bin/sh
# Stand-in builder for Distort: "<this> <param> -" keeps its standard input
# in $STUB_BUILDER_OUT, its words in $STUB_BUILDER_OUT.args, and talks on
# standard output (more than a pipe holds) as a builder may.
printf '%s\n' "$@" > "$STUB_BUILDER_OUT.args"
cat > "$STUB_BUILDER_OUT.tmp"
awk 'BEGIN { for (i = 0; i < 20000; i++) print "builder diagnostic line", i }'
mv "$STUB_BUILDER_OUT.tmp" "$STUB_BUILDER_OUT"
