#!/usr/bin/env bash
# Starts the local Firebird 3 server without systemd, sets the administrator
# password and waits until it listens on loopback. Run as root.
# FB_ADMIN_PASSWORD overrides the password (default: the one the restore
# settings file next to the executable carries).
set -euo pipefail

password=${FB_ADMIN_PASSWORD:-plonwarik}
security_db=/var/lib/firebird/3.0/system/security3.fdb

if ! pgrep -x firebird >/dev/null; then
    install -d -o firebird -g firebird /run/firebird3.0
    # Embedded access to the security database works while the server is down.
    echo "alter user SYSDBA password '${password}'; commit;" |
        isql-fb -q -user SYSDBA "$security_db" >/dev/null
    su -s /bin/sh firebird -c '/usr/sbin/fbguard -daemon -forever -pidfile /run/firebird3.0/fbguard.pid'
fi

for _ in $(seq 1 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
        echo "Firebird server listening on 127.0.0.1:3050"
        exit 0
    fi
    sleep 0.2
done
echo "Firebird server did not start listening on 127.0.0.1:3050" >&2
exit 1
