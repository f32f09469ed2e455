#!/bin/sh
# Stands in for the commands through which scripts/setup reads and changes
# the machine, in setup_check.py's copy of it: dpkg-query, dpkg, apt-get,
# apt-config, sudo, id, useradd, usermod, getent, update-rc.d, systemctl,
# locale, locale-gen and mkdir, each a link to this file. It plays a machine
# whose state is the folder KS_STAND_IN_STATE:
#   status          "<package> <status> <version> [reinstreq]" lines (dpkg's
#                   database; reinstreq: marked to be reinstalled); a package
#                   it does not name counts as installed
#   files/<package> the files of a package (dpkg-query -L)
#   plan            what apt-get install -s prints
#   history.log     apt's history: apt-get install adds its run's record (its
#                   command line, the plan's packages that it installs anew)
#                   before it changes anything; beside it, setup reads the
#                   files that a rotation moved aside (history.log.1.gz …)
#   install-leaves  status lines that apt-get install leaves (a cut-off
#                   installation); without it, the plan's packages end installed
#   also-installed  status lines that another apt run adds while
#                   apt-get install waits for dpkg's lock
#   uid             what id -u prints
#   users           the accounts that exist
#   fails           calls that fail: a command's name, or the start of a call
#                   ("systemctl disable --quiet ssh.socket"); apt-get install
#                   fails (status 100) after it did its work
#   kill-at         "<signal> <call>": once that call is done, the signal goes
#                   to setup's whole process group (KILL: as a machine that
#                   goes down; INT: as Ctrl-C in its terminal)
# Every call but the question whether a package is installed is written to
# its "log": the command, whether setup's policy file (KS_SETUP_POLICY) is
# there, and, for the commands that change the machine, the descriptors it
# inherited beyond standard input, output and error.
state=$KS_STAND_IN_STATE
caller_path=$PATH
PATH=/usr/sbin:/usr/bin:/sbin:/bin
name=${0##*/}
call="$name $*"

# Whether a package is installed, asked for each package of setup's set, is
# answered first: it changes nothing and is not written to the log.
if [ "$name" = dpkg-query ] && [ "$1" = -W ] && [ $# -ge 3 ]; then
  exec awk -v p="$3" '$1 == p { s = $2 } END { print s ? s : "installed" }' "$state/status"
fi

if [ -e "$KS_SETUP_POLICY" ]; then policy=present; else policy=absent; fi
fds=""
case $name in
  apt-get|dpkg|sudo|systemctl|update-rc.d|useradd)
    # Lists this shell's descriptors and, first, the listing's own output
    # (a pipe of this shell's, which is not inherited).
    listing=$(find /proc/self/fd/1 "/proc/$$/fd" -mindepth 0 -type l -printf '%p>%l\n' 2>/dev/null)
    fds=$(printf '%s\n' "$listing" |
            awk -F'>' -v self="$(readlink -f "$0")" -v dir="/proc/$$/fd/" '
              NR == 1 { own = $2; next }
              index($1, dir) == 1 {
                n = substr($1, length(dir) + 1)
                if (n + 0 > 2 && $2 != self && $2 != own) printf "%s>%s ", n, $2
              }') ;;
esac
printf '%s | policy %s | fds %s\n' "$(printf '%s' "$call" | tr '\n' ' ')" "$policy" "${fds:-none}" >>"$state/log"

# Sets the status lines read on standard input into dpkg's database.
set_status() {
  awk 'FILENAME == "-" { new[$1] = $0; next } !($1 in new) { print } END { for (p in new) print new[p] }' \
    - "$state/status" >"$state/status.new"
  mv "$state/status.new" "$state/status"
}

fails() {
  [ -f "$state/fails" ] || return 1
  while IFS= read -r failing; do
    case $call in "$failing"|"$failing "*) return 0 ;; esac
  done <"$state/fails"
  return 1
}

rc=0
case $name in
  dpkg-query)
    case $1 in
      -L) cat "$state/files/$2" 2>/dev/null || rc=1 ;;
      -W)
        # The fields of -f's format that setup asks for, filled in per line.
        awk -v format="${2#-f=}" '
          function put(name, value,  at) {
            while ((at = index(out, name)) > 0)
              out = substr(out, 1, at - 1) value substr(out, at + length(name))
          }
          { out = format; put("${Package}", $1); put("${db:Status-Status}", $2)
            put("${db:Status-Eflag}", $4 == "reinstreq" ? "reinstreq" : "ok"); printf "%s", out }' \
          "$state/status" ;;
    esac ;;
  dpkg)
    case $1 in
      --audit)
        awk '$2 ~ /^(half-installed|unpacked|half-configured|triggers-awaited|triggers-pending)$/ || $4 == "reinstreq" {
               if (!n++) print "The following packages are not configured:"
               print " " $1 " (" $2 ")" }' "$state/status" ;;
      --compare-versions) exec /usr/bin/dpkg "$@" ;;
      --configure)
        # A half-installed package, or one marked to be reinstalled, stays:
        # only a reinstall finishes it.
        awk '$2 ~ /^(unpacked|half-configured|triggers-awaited|triggers-pending)$/ && $4 != "reinstreq" {
               print $1, "installed", $3 }' "$state/status" | set_status ;;
    esac ;;
  apt-get)
    case " $* " in
      *" update "*) ;;
      *" -s "*) cat "$state/plan" ;;
      *" install "*)
        # Another run, while this one waits for dpkg's lock.
        if [ -f "$state/also-installed" ]; then set_status <"$state/also-installed"; fi
        # The run's record: of the plan's packages, those not installed now
        # (those not named on the command line as dependencies, automatic).
        awk -v args=" $* " '
          FILENAME == ARGV[1] { status[$1] = $2; next }
          $1 == "Inst" && $3 ~ /^\(/ && ($2 in status) && status[$2] != "installed" {
            new = new sep $2 ":amd64 (" substr($3, 2) (index(args, " " $2 " ") ? "" : ", automatic") ")"
            sep = ", "
          }
          END {
            print ""; print "Start-Date: 2026-12-17  04:13:45"; print "Commandline: apt-get" args
            if (new != "") print "Install: " new
          }' "$state/status" "$state/plan" >>"$state/history.log"
        if [ -f "$state/install-leaves" ]; then
          set_status <"$state/install-leaves"
        else
          sed -nE 's/^Inst ([^ ]+) (\[[^]]*\] )?\(([^ ]+) .*/\1 installed \3/p' "$state/plan" | set_status
        fi
        if fails; then echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2; rc=100; fi ;;
    esac ;;
  apt-config)
    if [ "$1" = shell ]; then printf "%s='%s'\n" "$2" "$state/history.log"; fi ;;
  sudo) PATH=$caller_path exec "$@" ;;
  id)
    case $1 in
      -u) cat "$state/uid" ;;
      *) grep -qx "$1" "$state/users" 2>/dev/null || rc=1 ;;
    esac ;;
  getent)
    if grep -qx "$2" "$state/users" 2>/dev/null; then echo "$2:x:999:999::/home/$2:/usr/sbin/nologin"; else rc=2; fi ;;
  useradd)
    if fails; then echo "useradd: cannot lock /etc/passwd; try again later." >&2; rc=1
    else
      for account; do :; done  # the last argument
      printf '%s\n' "$account" >>"$state/users"
    fi ;;
  locale) printf '%s\n' C C.utf8 POSIX de_DE.utf8 en_GB.utf8 en_US.utf8 fr_FR.utf8 ;;
  *) if fails; then echo "$name: failed" >&2; rc=1; fi ;;
esac

if read -r kill_signal kill_at 2>/dev/null <"$state/kill-at"; then
  case $call in "$kill_at"*) kill -s "$kill_signal" 0 ;; esac
fi
exit "$rc"
