#!/usr/bin/env bash
# The README's commands as a new user meets them: a fresh minimal Debian 12 root
# (debootstrap --variant=minbase bookworm) with only git added, a clone of this repository's
# current commit in it, and the whole ./test.sh run there. Then the package that
# scripts/package.sh builds in that root is installed into a second bare root, which must get a
# Japanese font through the package's dependencies alone. Reports what install-deps had to
# install, what the package pulled in and how each stage ended; exits non-zero if one failed.
#   fresh-root-test.sh [WORK_DIR]
# WORK_DIR (default: a new folder under /var/tmp) keeps the roots and the logs. Needs root and
# the Debian archive as apt reaches it here (its configured mirror, overridden by
# PELMORA_DEBIAN_MIRROR). PELMORA_FRESH_JOBS cores (default 6) build and test in the root.
# Only committed work is tested: the clone is of HEAD.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=${1:-$(mktemp -d /var/tmp/pelmora-fresh.XXXXXX)}
jobs=${PELMORA_FRESH_JOBS:-6}
suite=bookworm

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root-test: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
log=$work/fresh-root.log
summary=$work/summary.txt
: >"$summary"
say() { echo "fresh-root-test: $*" | tee -a "$summary"; }

if ! command -v debootstrap >/dev/null 2>&1; then
  echo "fresh-root-test: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

# The archive entries this machine's apt uses for the suite, its updates and its security
# fixes: "URI RELEASE" lines. Some machines reach the archive only through these.
# shellcheck disable=SC2016 # apt's own format fields
apt_entries() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
    awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' | sort -u
}
mirror=${PELMORA_DEBIAN_MIRROR:-$(apt_entries | awk -v s="$suite" '$2 == s {print $1; exit}')}
if [ -z "$mirror" ]; then
  echo "fresh-root-test: apt knows no mirror for $suite; set PELMORA_DEBIAN_MIRROR" >&2
  exit 1
fi

mounted=()
mount_in() {  # root, then mount's arguments less the target; the last argument is the target
  local root=$1 target=${*: -1}
  mkdir -p "$root$target"
  mount "${@:2:$#-2}" "$root$target"
  mounted+=("$root$target")
}
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true
  done
  mounted=()
}
trap unmount_all EXIT

mount_system() {  # root
  mount_in "$1" -t proc proc /proc
  mount_in "$1" -t sysfs sysfs /sys
  mount_in "$1" --bind /dev /dev
  mount_in "$1" -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts
  mount_in "$1" -t tmpfs -o mode=1777 shm /dev/shm
  mount_in "$1" -t tmpfs -o mode=1777 tmp /tmp
}

# A bare root as debootstrap leaves it, plus apt set up as the host's (the same entries and the
# host's checks of the archive's dates, which a snapshot mirror needs) and its name lookup.
make_root() {  # root
  local root=$1
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >>"$log" 2>&1
  if [ -z "${PELMORA_DEBIAN_MIRROR:-}" ]; then
    apt_entries | awk '{print "deb " $1 " " $2 " main"}' >"$root/etc/apt/sources.list"
  fi
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' \
    >"$root/etc/apt/apt.conf.d/90host-archive" || true
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

in_root() {  # root, command...
  local root=$1; shift
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"
}

# shellcheck disable=SC2016 # dpkg-query's own format field
installed() { in_root "$1" dpkg-query -W -f '${Package}\n' | sort; }

status=0
start=$(date +%s)
say "work folder $work, mirror $mirror, commit $(git -C "$repo" rev-parse --short HEAD)"
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  say "note: uncommitted changes in $repo are not part of the test"

root=$work/root
echo "== debootstrap $suite into $root" | tee -a "$log"
make_root "$root"
# The second root starts as bare as the first; a copy spares a second download.
cp -a "$root" "$work/bare-root"
mount_system "$root"
installed "$root" >"$work/packages-minbase.txt"
in_root "$root" apt-get update -qq >>"$log" 2>&1
# Recommends left out: they would bring in more than git (xauth among them).
in_root "$root" apt-get install -y -qq --no-install-recommends git >>"$log" 2>&1
installed "$root" >"$work/packages-git.txt"
git clone -q --no-hardlinks "$repo" "$root/root/pelmora"
say "minimal root: $(wc -l <"$work/packages-minbase.txt") packages, git added $(comm -13 \
  "$work/packages-minbase.txt" "$work/packages-git.txt" | wc -l)"

echo "== ./test.sh in the root on $jobs cores" | tee -a "$log"
test_start=$(date +%s)
# nproc follows the CPU affinity, so the suite sizes its builds to these cores.
cpus=0-$((jobs - 1))
if taskset -c "$cpus" true 2>/dev/null; then pin=(taskset -c "$cpus"); else pin=(); fi
if "${pin[@]}" chroot "$root" /usr/bin/env -i HOME=/root \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
  bash -c 'cd /root/pelmora && ./test.sh' >>"$log" 2>&1; then
  say "./test.sh passed in $(($(date +%s) - test_start)) s"
else
  rc=$?
  status=1
  say "./test.sh FAILED (exit $rc) after $(($(date +%s) - test_start)) s; the end of its log:"
  tail -n 40 "$log" | tee -a "$summary"
fi
installed "$root" >"$work/packages-after-test.txt"
grep '^install-deps: installing' "$log" | tee -a "$summary" || say "install-deps installed nothing"
say "install-deps added $(comm -13 "$work/packages-git.txt" "$work/packages-after-test.txt" |
  wc -l) packages with their dependencies"

echo "== scripts/package.sh and lintian in the root" | tee -a "$log"
if "${pin[@]}" chroot "$root" /usr/bin/env -i HOME=/root \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
  bash -c 'cd /root/pelmora && ./scripts/package.sh' >>"$log" 2>&1; then
  deb=$(cd "$root/root/pelmora/build-package" && ls pelmora_*.deb | head -n 1)
  say "package built: $deb"
  if lintian_out=$(in_root "$root" lintian --fail-on error,warning \
    "/root/pelmora/build-package/$deb" 2>/dev/null); then
    say "lintian: ${lintian_out:-no tags}"
  else
    status=1
    say "lintian FAILED: $lintian_out"
  fi
else
  status=1
  deb=
  say "scripts/package.sh FAILED; the end of its log:"
  tail -n 20 "$log" | tee -a "$summary"
fi
unmount_all

if [ -n "$deb" ]; then
  echo "== the package in a second bare root" | tee -a "$log"
  bare=$work/bare-root
  mount_system "$bare"
  cp "$root/root/pelmora/build-package/$deb" "$bare/tmp/"
  installed "$bare" >"$work/packages-bare.txt"
  in_root "$bare" apt-get update -qq >>"$log" 2>&1
  # Recommends left out: the font has to come through Depends.
  if in_root "$bare" apt-get install -y -qq --no-install-recommends "/tmp/$deb" >>"$log" 2>&1; then
    installed "$bare" >"$work/packages-with-deb.txt"
    say "the package pulled in $(comm -13 "$work/packages-bare.txt" \
      "$work/packages-with-deb.txt" | wc -l) packages"
    fonts=$(comm -13 "$work/packages-bare.txt" "$work/packages-with-deb.txt" |
      grep -E '^fonts-(ipafont-gothic|noto-cjk|vlgothic)$' | tr '\n' ' ' || true)
    japanese=$(in_root "$bare" fc-list :lang=ja family 2>/dev/null | head -n 3 | tr '\n' ' ' || true)
    if [ -n "$fonts" ] && [ -n "$japanese" ]; then
      say "Japanese font installed: $fonts(fontconfig: $japanese)"
    else
      status=1
      say "no Japanese font came with the package (packages: '$fonts', fontconfig: '$japanese')"
    fi
    version=$(in_root "$bare" pelmora-tool --version 2>&1) || {
      status=1
      version="FAILED: $version"
    }
    say "the installed pelmora-tool --version: $version"
  else
    status=1
    say "apt-get could not install $deb into the bare root; the end of its log:"
    tail -n 20 "$log" | tee -a "$summary"
  fi
  unmount_all
fi

say "$([ "$status" -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - start)) s (log: $log)"
exit "$status"
