# A fresh Debian system in a folder, made with debootstrap, for checks that
# must run where nothing of this machine's own is installed. Sourced by
# .ci/in-debian and .ci/debian-checks; needs root and debootstrap.

# The first Debian archive (not the security one) this machine's apt uses:
# no archive host is written into the project.
debian_mirror() {
    local uri
    uri="$(awk '
        /^[[:space:]]*$/ { if (uri != "" && !security) { print uri; exit } uri = ""; security = 0 }
        /^URIs:/ { uri = $2 }
        /^Suites:/ && /-security/ { security = 1 }
        END { if (uri != "" && !security) print uri }' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        head -n 1)"
    if [ -z "$uri" ]; then
        uri="$(awk '$1 == "deb" && $3 !~ /-security/ { print ($2 ~ /^\[/ ? $3 : $2); exit }' \
            /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1)"
    fi
    [ -n "$uri" ] || { echo "no Debian archive found in /etc/apt/sources.list*" >&2; return 1; }
    echo "$uri"
}

# The apt settings of this machine's own that a system made from the same
# archive needs too: a frozen snapshot's testing Release files are past
# their Valid-Until, and only this machine's configuration may say that this
# is to be accepted.
debian_apt_checks() {
    apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' || true
}

# debian_system_create DIR RELEASE [PACKAGE,...]: debootstrap (minbase) into
# DIR, then /proc, /sys and /dev inside. DIR must exist and be empty. The
# caller's EXIT trap must call debian_system_remove DIR.
debian_system_create() {
    local dir="$1" release="$2" include="${3:-}" archive log script=()
    archive="$(debian_mirror)"
    log="$(mktemp)"
    # An older debootstrap has no script for a newer release (Debian 12's
    # knows no forky); every release since then is made as sid is.
    if [ ! -e "/usr/share/debootstrap/scripts/$release" ]; then
        script=(/usr/share/debootstrap/scripts/sid)
    fi
    echo "== debootstrap $release from $archive into $dir${script:+ (with the sid script)}"
    # In the background and in a process group of its own, so that a signal
    # is acted on at once and the removal can end debootstrap with all it
    # started.
    setsid debootstrap --variant=minbase ${include:+--include="$include"} \
        "$release" "$dir" "$archive" "${script[@]}" >"$log" 2>&1 &
    debian_system_debootstrap=$!
    if ! wait "$debian_system_debootstrap"; then
        tail -n 20 "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
    debian_system_debootstrap=
    debian_apt_checks >"$dir/etc/apt/apt.conf.d/50checks-of-this-machine"
    [ -s "$dir/etc/apt/apt.conf.d/50checks-of-this-machine" ] ||
        rm -f "$dir/etc/apt/apt.conf.d/50checks-of-this-machine"
    mount -t proc proc "$dir/proc"
    mount --rbind /sys "$dir/sys" && mount --make-rslave "$dir/sys"
    mount --rbind /dev "$dir/dev" && mount --make-rslave "$dir/dev"
}

# debian_system_run DIR COMMAND...: as root inside, with a clean environment.
debian_system_run() {
    local dir="$1"
    shift
    chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# debian_system_remove DIR: ends what still runs inside (a server left
# running keeps /dev busy), unmounts what is mounted below DIR, deepest
# first, and removes DIR only once nothing is mounted there, never crossing
# into another file system (with /dev still bound, a plain rm -rf would
# delete this machine's device nodes). Fails if something stays mounted.
debian_system_remove() {
    # Whatever the caller's errexit: every step must be tried.
    case $- in *e*) set +e; debian_system_remove "$@"; local status=$?; set -e; return $status ;; esac
    local dir="$1" pid mounts
    if [ -n "${debian_system_debootstrap:-}" ]; then
        kill -TERM -- "-$debian_system_debootstrap" 2>/dev/null
        for _ in $(seq 50); do
            kill -0 -- "-$debian_system_debootstrap" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$debian_system_debootstrap" 2>/dev/null
        wait "$debian_system_debootstrap" 2>/dev/null
        debian_system_debootstrap=
    fi
    for pid in /proc/[0-9]*; do
        if [ "$(readlink "$pid/root" 2>/dev/null)" = "$dir" ]; then
            kill -KILL "${pid#/proc/}" 2>/dev/null
        fi
    done
    sleep 0.2
    mounts="$(findmnt -rn -o TARGET | grep -E "^$dir(/|$)" | sort -r)"
    [ -z "$mounts" ] || umount $mounts 2>/dev/null
    mounts="$(findmnt -rn -o TARGET | grep -E "^$dir(/|$)" | sort -r)"
    [ -z "$mounts" ] || umount -l $mounts
    if findmnt -rn -o TARGET | grep -qE "^$dir(/|$)"; then
        echo "still mounted below $dir; left in place" >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}
