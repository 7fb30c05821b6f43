#!/usr/bin/env bash
# Stands in for a host that serves the pipe protocol, and misbehaves in the
# way its first argument names, so that the client's handling of each shows.
mode=$1
hello='{"ok":true,"ready":true,"gauges":["Fake"]}'
# The number a request carries, which its answer echoes.
id_of() { [[ $1 =~ \"id\":([0-9]+) ]] && echo "${BASH_REMATCH[1]}"; }
case $mode in
echo) # answers every request with the request's length
    echo "$hello"
    while IFS= read -r line; do echo "{\"ok\":true,\"id\":$(id_of "$line"),\"length\":${#line}}"; done
    ;;
mute) # says hello, then never answers
    echo "$hello"
    exec sleep 600
    ;;
silent) # never says hello
    exec sleep 600 ;;
exits) # ends with status 3 at the first request, with a last word
    echo "$hello"
    read -r line
    echo "something broke" >&2
    exit 3
    ;;
crashes) # killed by a signal at the first request
    echo "$hello"
    read -r line
    kill -SEGV $$
    ;;
garbage) # answers with something that is not an answer
    echo "$hello"
    read -r line
    echo "hello there"
    ;;
refuses) # cannot load its module
    echo '{"ok":false,"error":"module x.dll cannot be loaded"}'
    exit 1
    ;;
endless) # an answer line without end
    echo "$hello"
    read -r line
    exec cat /dev/zero
    ;;
bad_frame) # a frame header whose size does not add up
    echo "$hello"
    read -r line
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"width\":4294967296,\"height\":4294967296,\"bytes\":0}"
    ;;
short_frame) # a frame cut short
    echo "$hello"
    read -r line
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"width\":2,\"height\":2,\"bytes\":16}"
    printf 'abc'
    exit 0
    ;;
bad_changes) # a changed rectangle that reaches past the picture
    echo "$hello"
    read -r line
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"width\":2,\"height\":2,\"version\":5,\"x\":1,\"y\":0,\"w\":2,\"h\":1,\"bytes\":8}"
    ;;
huge_changes) # sizes whose product wraps round
    echo "$hello"
    read -r line
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"width\":4611686018427387904,\"height\":4,\"version\":5,\"x\":0,\"y\":0,\"w\":4611686018427387904,\"h\":4,\"bytes\":0}"
    ;;
foreign_changes) # changes to a picture the client was never sent
    echo "$hello"
    read -r line
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"width\":2,\"height\":2,\"version\":5,\"since\":4,\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"bytes\":4}"
    printf 'abcd'
    exec sleep 600
    ;;
unwhole_changes) # a whole picture that covers only part of it
    echo "$hello"
    read -r line
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"width\":2,\"height\":2,\"version\":5,\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"bytes\":4}"
    printf 'abcd'
    exec sleep 600
    ;;
wordless | empty_column | empty_row) # a whole picture, then an answer that says little
    echo "$hello"
    read -r line
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"width\":2,\"height\":2,\"version\":5,\"x\":0,\"y\":0,\"w\":2,\"h\":2,\"bytes\":16}"
    printf 'abcdefghijklmnop'
    read -r line
    id=$(id_of "$line")
    case $mode in
    wordless) # a refusal without words
        echo "{\"ok\":false,\"id\":$id,\"error\":\"\"}" ;;
    empty_column) # nothing changed, said as a rectangle of no width on the right edge
        echo "{\"ok\":true,\"id\":$id,\"width\":2,\"height\":2,\"version\":6,\"since\":5,\"x\":2,\"y\":1,\"w\":0,\"h\":1,\"bytes\":0}" ;;
    empty_row) # the same, a rectangle of no height on the bottom edge
        echo "{\"ok\":true,\"id\":$id,\"width\":2,\"height\":2,\"version\":6,\"since\":5,\"x\":0,\"y\":2,\"w\":2,\"h\":0,\"bytes\":0}" ;;
    esac
    while IFS= read -r line; do :; done
    ;;
forks) # leaves a process of its own behind, and says its number
    sleep 600 &
    echo "{\"ok\":true,\"ready\":true,\"gauges\":[\"Fake\"],\"left\":$!}"
    while IFS= read -r line; do echo "{\"ok\":true,\"id\":$(id_of "$line")}"; done
    ;;
limits) # says the data limit it runs under, in KiB
    echo "{\"ok\":true,\"ready\":true,\"gauges\":[\"Fake\"],\"data_kib\":\"$(ulimit -d)\"}"
    while IFS= read -r line; do :; done
    ;;
chatty) # a module that prints a line of its own into the answers
    echo "$hello"
    read -r line
    echo '{"ok":true,"trace":[]}'
    echo "{\"ok\":true,\"id\":$(id_of "$line"),\"trace\":[]}"
    exec sleep 600
    ;;
esac
