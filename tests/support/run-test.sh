#!/bin/sh
# Runs a test of the test program (ctest calls it for every test, and for the test list).
#
# The GUI looks tests move the X pointer, open menus and type into value boxes: they need the
# keyboard focus for their own window. On a display shared with other tests running at the same
# time, focus follows the pointer to whichever window lies under it, and a menu or a text box
# that loses the focus closes. Those tests get an X server of their own; every other test runs
# as it is, on the display it was given.

case "$*" in
    *--gtest_filter=GuiLooks.*) ;;
    *) exec "$@" ;;
esac

command -v Xvfb > /dev/null 2>&1 || exec "$@"

dir=$(mktemp -d "${TMPDIR:-/tmp}/qelta-display.XXXXXX") || exec "$@"

# The server picks a free display itself and writes its number once it accepts clients. The
# file is made first: the shell opens it for the server only once the server's process runs.
: > "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$dir/display" 2> "$dir/log" &
server=$!

stop_server()
{
    kill "$server" 2> /dev/null
    wait "$server" 2> /dev/null
    rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

tries=0
while ! grep -q '^[0-9][0-9]*$' "$dir/display" && [ "$tries" -lt 300 ] && kill -0 "$server" 2> /dev/null; do
    sleep 0.1
    tries=$((tries + 1))
done

number=$(grep '^[0-9][0-9]*$' "$dir/display" | head -n 1)

if [ -n "$number" ]; then
    DISPLAY=":$number"
    export DISPLAY
else
    echo "run-test: no X server of its own (see below); the test runs on $DISPLAY" >&2
    cat "$dir/log" >&2
fi

"$@"
