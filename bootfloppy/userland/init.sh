#!/bin/sh
# /sbin/init and /sbin/telinit of the boot RAM disk.
#
# As the first process it follows /etc/inittab, lines "id:levels:action:
# process" (an empty levels field is every level): "initdefault" names the
# run level to start, "sysinit" lines run first and are waited for, then
# for each run level entered the "once" lines whose levels take it start
# in the background and the "wait" lines run one after the other, each
# with the console as its controlling terminal (Ctrl-C reaches setup).
# "once" lines start before "wait" lines: update is to flush the buffers
# while setup works, not after it.
#
# The lines run in sh with the environment that the kernel gives init:
# the boot loader's CD-ROM choice puts installer=-cdrom on the kernel's
# command line, which the kernel hands on as a variable, and the inittab
# passes it to setup.
#
# Started by anyone else, "init N" or "telinit N" asks the first process
# for run level N; it enters it as soon as the line it waits for ends.
# Only the shell's builtins and the RAM disk's few programs are at hand.
set -u
export PATH=/sbin:/bin
request=/tmp/.init-level

if [ $$ != 1 ]; then
    case ${1:-} in
        [0-6]) echo "$1" >"$request" ;;
        *) echo "usage: init 0-6" >&2; exit 1 ;;
    esac
    exit 0
fi

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null
console=/dev/console
if read -r consoles </sys/class/tty/console/active; then
    console=/dev/${consoles##* }
fi

# bind NODE TARGET: NODE becomes another name of TARGET (busybox has no ln
# here; a bind mount over an empty file does the same).
bind() {
    [ -e "$1" ] || : >"$1"
    mount -o bind "$2" "$1"
}

# The installers log to /dev/tty9, and setup's commands fail if it cannot
# be opened. On a serial console the other serial port is the log console
# where one answers; a kernel without virtual terminals has no tty9, and
# then /dev/null stands in for it.
case $console in
    /dev/ttyS0) other=/dev/ttyS1 ;;
    /dev/ttyS1) other=/dev/ttyS0 ;;
    *) other= ;;
esac
# The kernel makes both ports' nodes: the port answers when a UART is
# there (type 0 is none). read is an ordinary builtin: a failed
# redirection does not end the shell, as it would on ":".
if [ -n "$other" ] && read -r uart 2>/dev/null </sys/class/tty/"${other#/dev/}"/type &&
   [ "$uart" != 0 ]; then
    bind /dev/tty9 "$other"
elif [ ! -e /dev/tty9 ]; then
    bind /dev/tty9 /dev/null
fi

# The installer knows the CD-ROM drives by the old IDE names hdb to hdd;
# the kernel names them sr0 on.
n=0
for name in hdb hdc hdd; do
    [ -b /dev/sr$n ] || break
    bind /dev/$name /dev/sr$n
    n=$((n + 1))
done

# takes LEVELS LEVEL: whether a levels field takes run level LEVEL.
takes() {
    case $1 in ''|*"$2"*) return 0 ;; *) return 1 ;; esac
}

# run ACTION LEVEL OLD: runs the lines of ACTION that take LEVEL and did
# not take the OLD level (none at start).
run() {
    while IFS=: read -r id levels action process <&3; do
        case $id in ''|'#'*) continue ;; esac
        [ "$action" = "$1" ] && takes "$levels" "$2" || continue
        [ -n "$3" ] && takes "$levels" "$3" && continue
        case $1 in
            once) setsid sh -c "$process" <"$console" >"$console" 2>&1 & ;;
            *) setsid -c sh -c "$process" <>"$console" >&0 2>&1 ;;
        esac
    done 3</etc/inittab
}

level=1
while IFS=: read -r id levels action process; do
    [ "$action" = initdefault ] && level=$levels
done </etc/inittab
run sysinit '' ''
old=
while :; do
    run once "$level" "$old"
    run wait "$level" "$old"
    old=$level
    until [ -s "$request" ]; do sleep 1; done
    read -r level <"$request"
    : >"$request"
done
