#!/bin/sh
# udhcpc event script: appends what udhcpc learned to $ORV_EVENTS, one block
# per event, and puts the address on the interface so renewals and releases
# can be sent from it.
{
    echo "event=$1"
    for v in interface ip subnet router dns lease hostname domain serverid; do
        eval "echo $v=\${$v}"
    done
    echo "--"
} >> "$ORV_EVENTS"
case "$1" in
    bound|renew)
        ip addr flush dev "$interface"
        ip addr add "$ip/$subnet" dev "$interface"
        ;;
    deconfig)
        ip addr flush dev "$interface"
        ;;
esac
exit 0
