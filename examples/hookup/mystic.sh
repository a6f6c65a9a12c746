#!/bin/sh
# Kelvaro under Mystic, for every node: menu command D3, data
#   /bin/sh /srv/kelvaro/hookup/mystic.sh %P
# $1 is the node's directory, which holds DOOR32.SYS with the caller's telnet socket.
board=${KELVARO_BOARD:-/srv/kelvaro}
logs=${KELVARO_LOGS:-/var/log/kelvaro}
cd "$board" || exit 1
exec "${KELVARO:-/usr/bin/kelvaro}" --drop="$1" --end-on-hangup --caller=auto \
  --log="$logs/node{node}.log" door32.cfg
