# shellcheck shell=bash disable=SC2034
# Reads the test network's table (labhosts.txt beside this file) into the associative array
# `lab`: ${lab[Fast]} is Fast's address. Sourced by lab.sh, the bench scripts and the
# screenshots script; a name missing from the table stops a script under `set -u`.
declare -gA lab=()
while read -r name value _; do
    case $name in '' | '#'*) continue ;; esac
    lab[$name]=$value
done <"$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/labhosts.txt"
unset name value
