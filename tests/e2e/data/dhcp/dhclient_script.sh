#!/bin/sh
# dhclient event script: appends what dhclient learned to $ORV_EVENTS in the
# same blocks as udhcpc_script.sh, and puts the address on the interface.
{
    echo "event=$reason"
    echo "interface=$interface"
    echo "ip=$new_ip_address"
    echo "subnet=$new_subnet_mask"
    echo "router=$new_routers"
    echo "dns=$new_domain_name_servers"
    echo "lease=$new_dhcp_lease_time"
    echo "hostname=$new_host_name"
    echo "domain=$new_domain_name"
    echo "serverid=$new_dhcp_server_identifier"
    echo "--"
} >> "$ORV_EVENTS"
case "$reason" in
    BOUND|RENEW|REBIND|REBOOT)
        ip addr flush dev "$interface"
        ip addr add "$new_ip_address/$new_subnet_mask" dev "$interface"
        ;;
    RELEASE|EXPIRE|STOP)
        ip addr flush dev "$interface"
        ;;
esac
exit 0
