# Sourced by the userland scripts: the cache, its keys and its lock.
#
# Every build result lives in $USERLAND_CACHE/KEY/, KEY being a hash of
# all that went into it, so a clean clone or a second build tree reuses it.
# A result is built in a scratch folder beside it and renamed into place
# whole, under a lock, so concurrent runs wait for one another and never
# see half a result.

USERLAND_CACHE=${USERLAND_CACHE:-/var/cache/router-install/userland}
USERLAND_DIR=$(cd "$(dirname "$0")" && pwd)
SOURCES_DIR=$(cd "$USERLAND_DIR/../../sources" && pwd)
mkdir -p "$USERLAND_CACHE"

# Prints the cache key of standard input.
cache_key() {
    sha256sum | cut -c1-24
}

# cached KEY BUILDER: runs "BUILDER OUT" unless $USERLAND_CACHE/KEY exists,
# then prints that folder. BUILDER writes its results into OUT.
cached() {
    key=$1 builder=$2
    result=$USERLAND_CACHE/$key
    exec 9>"$USERLAND_CACHE/$key.lock"
    flock 9
    if [ ! -d "$result" ]; then
        scratch=$USERLAND_CACHE/$key.partial
        rm -rf "$scratch"
        mkdir -p "$scratch"
        "$builder" "$scratch" >&2
        mv "$scratch" "$result"
    fi
    exec 9>&-
    echo "$result"
}

# The version and archive hash of a Debian package, without fetching it.
package_identity() {
    apt-cache show --no-all-versions "$1" | grep -E '^(Package|Architecture|Version|SHA256):'
}

# The Debian source package and version ("NAME VERSION") of a .deb file,
# and of the installed package that holds a file.
source_of_deb() {
    dpkg-deb -f "$1" Package Source Version |
        awk -F': ' '{ f[$1] = $2 } END { s = f["Source"] != "" ? f["Source"] : f["Package"]; v = f["Version"]
                                        if (s ~ / \(/) { v = s; sub(/^[^(]*\(/, "", v); sub(/\).*/, "", v); sub(/ .*/, "", s) }
                                        print s, v }'
}
source_of_file() {
    package=$(dpkg -S "$(readlink -f "$1")" | cut -d: -f1 | head -1)
    dpkg-query -W -f='${source:Package} ${source:Version}\n' "$package"
}
