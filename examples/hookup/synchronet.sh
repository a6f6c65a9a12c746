#!/bin/sh
# Kelvaro under Synchronet, for every node. SCFG Command Line:
#   /bin/sh /srv/kelvaro/hookup/synchronet.sh %f %H    (I/O Method: Socket)
#   /bin/sh /srv/kelvaro/hookup/synchronet.sh %f       (I/O Method: Standard)
# $1 is the node's drop file: DOOR32.SYS (door32.cfg), or DOOR.SYS (door.cfg); $2 the
# caller's socket, raw bytes (Synchronet speaks telnet itself), or nothing: the caller is
# on standard input and output.
board=${KELVARO_BOARD:-/srv/kelvaro}
logs=${KELVARO_LOGS:-/var/log/kelvaro}
line=stdio
case $2 in [0-9]*) line=fd:$2 ;; esac
config=door32.cfg
case $1 in *[Dd][Oo][Oo][Rr].[Ss][Yy][Ss]) config=door.cfg ;; esac
cd "$board" || exit 1
exec "${KELVARO:-/usr/bin/kelvaro}" --com1="$line" --drop="$1" --end-on-hangup \
  --caller=auto --log="$logs/node{node}.log" "$config"
