#!/usr/bin/env bash
# Records in read-only memory fail under the Windows host, as they would in
# the simulator: the host stores into the fields it owns (a mouse rectangle's
# api_data among them) before it uses a record. Two modules that differ only
# in their mouse list: the writable one must run, the read-only one must end
# in a page fault on a write.
#
#   readonly_records.sh PREFIX WORKDIR WINDOWS_SIM WRITABLE_DLL READONLY_DLL
set -euo pipefail
[[ $# -eq 5 ]] || {
    sed -n '2,8s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
export WINEPREFIX=$1 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
work=$2 sim=$3 writable=$4 readonly=$5

rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo '{"gauges": ["WritableMouseList"], "steps": [{"update": 2}]}' >writable.json
echo '{"gauges": ["ReadOnlyMouseList"], "steps": [{"update": 2}]}' >readonly.json

status=0
code=0
wine "$sim" --module "$writable" trace writable.json </dev/null >writable.out 2>writable.err || code=$?
if [[ $code -ne 0 ]] || ! grep -q '"gauge":"WritableMouseList"' writable.out; then
    echo "readonly_records: the module with a writable mouse list failed (exit $code):" >&2
    tail -n 20 writable.err >&2
    status=1
fi

# Once, on a machine under heavy load, Wine ran the read-only list without
# the fault; the fault is what this looks for, so a run that ends well is
# tried again, three times in all.
for attempt in 1 2 3; do
    code=0
    wine "$sim" --module "$readonly" trace readonly.json </dev/null >readonly.out 2>readonly.err || code=$?
    [[ $code -eq 0 ]] || break
    echo "readonly_records: attempt $attempt ran the read-only mouse list to its end" >&2
done
if [[ $code -eq 0 ]]; then
    echo "readonly_records: the module with a read-only mouse list ran to its end;" \
        "the host must store into a rectangle's api_data before it uses the list" >&2
    status=1
elif ! grep -qi "page fault on write access" readonly.err; then
    echo "readonly_records: the module with a read-only mouse list failed (exit $code), but not with a" \
        "write fault:" >&2
    tail -n 20 readonly.err >&2
    status=1
fi
[[ $status -eq 0 ]] && echo "writable mouse list ran; read-only one faulted on a write (exit $code)"
exit $status
