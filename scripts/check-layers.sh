#!/usr/bin/env bash
# Fails when an engine file includes a header of a layer above its own. The layers, lowest
# first: base, os, record, page, tree, table, entry. The engine may include the runtime's core
# (below every layer) and nothing of the window runtime, the application or the tools.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
layers=(base os record page tree table entry)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
for layer in "${layers[@]}"; do
    for file in "$root"/tps/"$layer"/*.h "$root"/tps/"$layer"/*.cpp; do
        [ -e "$file" ] || continue
        while IFS= read -r line; do
            target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
            case "$target" in
            tps/*/*)
                to=${target#tps/}
                to=${to%%/*}
                if [ -z "${rank[$to]+x}" ]; then
                    echo "${file#$root/}: includes $target, which is in no layer"
                    status=1
                elif [ "${rank[$to]}" -gt "${rank[$layer]}" ]; then
                    echo "${file#$root/}: layer $layer includes $target of the higher layer $to"
                    status=1
                fi
                ;;
            tps/*)
                echo "${file#$root/}: includes $target, which is in no layer"
                status=1
                ;;
            runtime/qt/* | runtime/watchdog/* | app/* | tools/*)
                echo "${file#$root/}: the engine includes $target"
                status=1
                ;;
            esac
        done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    done
done
for stray in "$root"/tps/*.h "$root"/tps/*.cpp; do
    [ -e "$stray" ] || continue
    echo "${stray#$root/}: engine file outside the layer folders"
    status=1
done
exit $status
