#!/bin/sh
# Kelvaro for each connection inetd (or xinetd) hands over on standard input and output:
#   2323 stream tcp nowait kelvaro /bin/sh sh /srv/kelvaro/hookup/inetd.sh
# Every caller is the guest of guest/DOOR.SYS, spoken to as telnet (telnet:0).
board=${KELVARO_BOARD:-/srv/kelvaro}
logs=${KELVARO_LOGS:-/var/log/kelvaro}
cd "$board" || exit 1
exec "${KELVARO:-/usr/bin/kelvaro}" --com1=telnet:0 --drop="$board/guest/DOOR.SYS" \
  --end-on-hangup --caller=auto --log="$logs/door.log" door.cfg
