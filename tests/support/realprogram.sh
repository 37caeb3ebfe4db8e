# Shared start of the scripts that run the real zolping inside the test network; sourced:
#
#   source "$here/../support/realprogram.sh" NAME [TOOL...]
#
# Stops (status 2, naming NAME) unless the script runs inside tests/netlab/lab.sh with every
# TOOL installed; then makes $work, a scratch folder in the lab's run folder that any user may
# write (the program may run as nobody), removed at exit, and points XDG_CONFIG_HOME into it.
# shellcheck shell=bash
realprogram_name=$1
shift
[ -n "${ZOLPING_LAB:-}" ] ||
    { echo "$realprogram_name: run inside tests/netlab/lab.sh" >&2; exit 2; }
for realprogram_tool in "$@"; do
    command -v "$realprogram_tool" >/dev/null ||
        { echo "$realprogram_name: $realprogram_tool is missing" >&2; exit 2; }
done
work=$(mktemp -d "$ZOLPING_LAB_RUN/${realprogram_name%.sh}.XXXXXX")
chmod 777 "$work"
# shellcheck disable=SC2064 # $work is fixed from here on
trap "rm -rf '$work'" EXIT
export XDG_CONFIG_HOME="$work/config"
