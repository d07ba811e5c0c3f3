"""The power cut in the middle of an upgrade, in the virtual PC.

A router's disk holds a package; pkgunpack upgrades it inside the virtual
PC and the machine is stopped dead (QEMU quits: whatever the guest had not
written yet is lost, as at a power cut) at fixed pseudo-random instants of
the upgrade. Each time the machine is started again, mounts the disk (the
journal is replayed) and runs the same upgrade once more; the disk must
then pass e2fsck -fn and hold exactly what an uninterrupted upgrade
leaves: every file, link, node and directory with its contents, type,
mode and owner, and the package database.

The package is made like a router's base system: seven modules of 1 MiB,
a 300 KB program, a set-user-ID su, a secret etc/shadow, links, device
nodes, a FIFO and a hundred small files; the upgrade (pkgpack --since)
changes 36 entries, removes 20 and adds 20.
"""

import os
import random
import shutil
import stat
import subprocess

CUTS = 6                 # instants of the upgrade at which the power fails
# Modules of 1 MiB that the upgrade replaces: with 8 MiB of data that does
# not compress, the upgrade flushes several times on its way, so that most
# instants find part of it on the disk (before the first flush the disk
# still holds the old version whole, whatever pkgunpack does).
MODULES = 6
SEED = 20261217          # the instants are the same at every run
BUILD_TIME = 1027324608

# The guest's part, run instead of setup from the CD-ROM that carries the
# two package streams: mount the disk, install or upgrade, unmount.
GUEST = """\
set -u
mkdir -p /mnt
mount -t ext4 /dev/sda /mnt || { echo "power-cut: the disk does not mount"; exit 1; }
uptime() { cut -d' ' -f1 /proc/uptime; }
case "$1" in
install) pkgunpack -r /mnt /floppy/v1.tpk ;;
upgrade) echo "power-cut: upgrading at $(uptime)"; pkgunpack -r /mnt /floppy/v2.tpk ;;
esac
status=$?
echo "power-cut: pkgunpack ended with $status at $(uptime)"
umount /mnt
sync
"""


def command(step):
    """The guest command line (no commas: it travels on the kernel's)."""
    return ("while ! mount -t iso9660 -o ro /dev/sr0 /floppy; do sleep 0.2; done; "
            "sh /floppy/guest.sh " + step)


def write(path, data, mode=0o644, owner=(0, 0), mtime=BUILD_TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chown(path, *owner)
    os.chmod(path, mode)
    os.utime(path, (mtime, mtime))


def pattern(seed, size):
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(size))


def make_v1(root):
    shutil.rmtree(root, ignore_errors=True)
    for directory in ("bin", "etc", "lib/modules", "dev", "usr/share/doc", "var/log"):
        os.makedirs(os.path.join(root, directory))
    # Large files whose loss or truncation shows: random bytes do not
    # compress, so each spans several of the upgrade's flush batches.
    write(os.path.join(root, "lib/modules/net.ko"), pattern(1, 1 << 20))
    for n in range(MODULES):
        write(os.path.join(root, "lib/modules/mod%d.ko" % n), pattern(100 + n, 1 << 20))
    write(os.path.join(root, "bin/busybox"), pattern(2, 300000), 0o755)
    write(os.path.join(root, "bin/su"), pattern(3, 40000), 0o4755)
    write(os.path.join(root, "etc/shadow"), b"root:$6$salt$hash:19000:0:99999:7:::\n", 0o600)
    write(os.path.join(root, "etc/hostname"), b"router\n")
    for n in range(100):
        write(os.path.join(root, "usr/share/doc/note%03d" % n), b"note %d\n" % n * (n + 1), 0o644, (n % 3, n % 5))
    for applet in ("sh", "cat", "ls"):
        os.symlink("busybox", os.path.join(root, "bin", applet))
    os.mknod(os.path.join(root, "dev/null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    os.mknod(os.path.join(root, "dev/hda1"), 0o660 | stat.S_IFBLK, os.makedev(3, 1))
    os.mkfifo(os.path.join(root, "dev/initctl"), 0o600)


def make_v2(v1, root):
    """v1 with 30 entries changed, 20 removed and 20 added."""
    shutil.rmtree(root, ignore_errors=True)
    # cp -a: device nodes and the FIFO are copied as what they are.
    subprocess.run(["cp", "-a", v1, root], check=True)
    later = BUILD_TIME + 86400
    write(os.path.join(root, "lib/modules/net.ko"), pattern(11, 1 << 20), mtime=later)
    for n in range(MODULES):
        write(os.path.join(root, "lib/modules/mod%d.ko" % n), pattern(200 + n, 1 << 20), mtime=later)
    write(os.path.join(root, "bin/busybox"), pattern(12, 310000), 0o755, mtime=later)
    write(os.path.join(root, "bin/su"), pattern(13, 41000), 0o4755, mtime=later)
    write(os.path.join(root, "etc/shadow"), b"root:$6$salt$newhash:19500:0:99999:7:::\n", 0o600, mtime=later)
    for n in range(26):
        write(os.path.join(root, "usr/share/doc/note%03d" % n), b"changed %d\n" % n * (n + 2), mtime=later)
    for n in range(80, 100):
        os.unlink(os.path.join(root, "usr/share/doc/note%03d" % n))
    for n in range(20):
        write(os.path.join(root, "usr/share/doc/new%03d" % n), b"new %d\n" % n * (n + 1), mtime=later)


class PowerCut:
    """Runs the case; check and FileSystem are the e2e script's."""

    def __init__(self, work, pkgpack, virtual_pc, check, filesystem):
        self.work, self.pkgpack, self.virtual_pc = work, pkgpack, virtual_pc
        self.check, self.FileSystem = check, filesystem
        self.seconds = 0.0

    def run(self, argv):
        out = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True)
        self.check(out.returncode == 0, "%s failed: %s" % (argv[0], out.stderr.decode(errors="replace")))
        return out

    def prepare(self):
        v1, v2 = os.path.join(self.work, "v1"), os.path.join(self.work, "v2")
        make_v1(v1)
        make_v2(v1, v2)
        media = os.path.join(self.work, "media")
        shutil.rmtree(media, ignore_errors=True)
        os.makedirs(media)
        first = os.path.join(media, "v1.tpk")
        self.run([self.pkgpack, "create", "-o", first, "--name", "base", "--version", "2.5.11",
                  "--build", str(BUILD_TIME), v1])
        self.run([self.pkgpack, "create", "-o", os.path.join(media, "v2.tpk"), "--name", "base",
                  "--version", "2.5.12", "--build", str(BUILD_TIME + 86400), "--since", first, v2])
        with open(os.path.join(media, "guest.sh"), "w") as f:
            f.write(GUEST)
        self.iso = os.path.join(self.work, "media.iso")
        if os.path.exists(self.iso):
            os.unlink(self.iso)
        self.run(["xorriso", "-as", "mkisofs", "-quiet", "-R", "-o", self.iso, media])

    def boot(self, name, disk, step, cut=None):
        """One run of the virtual PC; its console text."""
        log = os.path.join(self.work, name)
        argv = [self.virtual_pc, "--disk", disk, "--cdrom", self.iso, "--log", log, "--quiet",
                "--timeout", "240", "--run", command(step)]
        if cut is not None:
            argv += ["--power-cut", "power-cut: upgrading", "%.3f" % cut]
        out = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True)
        # A machine quicker than the reference run's may have finished and
        # powered off before the instant: as good as a cut after the end.
        ended_first = cut is not None and b"the run ended before the power cut" in out.stderr
        self.check(out.returncode == 0 or ended_first, "virtual-pc (%s) exited with %d:\n%s" % (
            name, out.returncode, out.stderr.decode(errors="replace")))
        return open(os.path.join(log, "console.txt"), errors="replace").read()

    def upgrade_seconds(self, console):
        """From the guest's clock: the upgrade's start and end lines."""
        try:
            start = float(console.split("power-cut: upgrading at ", 1)[1].split()[0])
            end = float(console.split("power-cut: pkgunpack ended with 0 at ", 1)[1].split()[0])
        except (IndexError, ValueError):
            self.check(False, "the upgrade's times are not on the console:\n" + console)
        self.check(end > start, "the upgrade ended before it began")
        return end - start

    def fresh_disk(self, name):
        disk = os.path.join(self.work, name + ".img")
        if os.path.exists(disk):
            os.unlink(disk)
        self.run(["mke2fs", "-q", "-F", "-t", "ext3", disk, "64M"])
        return disk

    def state(self, disk):
        """What the disk holds, after e2fsck -fn finds it clean."""
        fs = self.FileSystem(disk, 0)
        fs.fsck()
        tree = fs.manifest()
        database = {name: fs.read("var/pdb/base/" + name) for name in ("version", "files", "deps")}
        return tree, database

    def case(self):
        self.prepare()
        installed = self.fresh_disk("installed")
        console = self.boot("install", installed, "install")
        self.check("power-cut: pkgunpack ended with 0" in console, "the first installation failed:\n" + console)

        reference = os.path.join(self.work, "reference.img")
        shutil.copyfile(installed, reference)
        console = self.boot("reference", reference, "upgrade")
        self.check("power-cut: pkgunpack ended with 0" in console, "the upgrade failed:\n" + console)
        expected = self.state(reference)
        self.check(expected[1]["version"].split()[1] == str(BUILD_TIME + 86400).encode(),
                   "the uninterrupted upgrade did not record version 2.5.12")

        # The instants are spread over the uninterrupted upgrade's length
        # in the guest. On a machine less busy than that run's, a cut can
        # come after the upgrade's end: the upgrade run again then finds
        # the package installed, as it must.
        length = self.upgrade_seconds(console)
        draw = random.Random(SEED)
        instants = sorted(draw.uniform(0.0, length) for _ in range(CUTS))
        during = 0
        for i, instant in enumerate(instants):
            disk = os.path.join(self.work, "cut%d.img" % i)
            shutil.copyfile(installed, disk)
            console = self.boot("cut%d" % i, disk, "upgrade", cut=instant)
            finished = "power-cut: pkgunpack ended with 0" in console
            during += not finished
            console = self.boot("again%d" % i, disk, "upgrade")
            log = open(os.path.join(self.work, "again%d" % i, "tty9.txt"), errors="replace").read()
            if finished:
                self.check("power-cut: pkgunpack ended with 1" in console and "already installed" in log,
                           "an upgrade finished before the cut was not found installed:\n" + log)
            else:
                self.check("power-cut: pkgunpack ended with 0" in console,
                           "the upgrade after the cut at %.3f s failed:\n%s\n%s" % (instant, console, log))
            got = self.state(disk)
            for name in sorted(n for n in expected[1] if got[1][n] != expected[1][n]):
                self.check(False, "after the cut at %.3f s var/pdb/base/%s differs: %d bytes %r..., expected %d "
                           "bytes %r..." % (instant, name, len(got[1][name]), got[1][name][:60],
                                            len(expected[1][name]), expected[1][name][:60]))
            differ = sorted(p for p in set(got[0]) | set(expected[0]) if got[0].get(p) != expected[0].get(p))
            self.check(not differ, "after the cut at %.3f s these paths differ from the upgrade's: %s"
                       % (instant, differ[:10]))
        self.summary = ("the upgrade takes %.2f s; cuts at %s s, %d of them during pkgunpack; every disk clean "
                        "and upgraded after" % (length, ", ".join("%.2f" % t for t in instants), during))
