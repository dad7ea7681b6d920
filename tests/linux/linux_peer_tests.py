"""Peer tests: the built `mervok` (drives, format, write, verify, extract) on Linux's own drivers.

Debian's kernel boots in QEMU from an initramfs that holds busybox, the installed mervok (as
`cmake --install` lays it out, so that its share/mervok/ self-files are where an installed mervok
finds them) with the libraries that ldd names, and the floppy and USB storage drivers. Each case
is one boot: a diskette image as /dev/fd0 (QEMU's floppy controller, the kernel's floppy driver)
or as /dev/sda (a USB stick: usb-storage on qemu-xhci), or both with an empty second floppy drive
beside them; the case's mervok calls (drives, format, write, verify, extract, pack, inspect) run
by the machine's /init (tests/linux/init.sh), and their exit status, standard output and standard
error, the SHA-256 of each image they made and the device's come back on the serial console.
Bad sectors are injected by QEMU's blkdebug driver under the raw format: on the floppy controller
only writes can fail, on USB storage reads too. After QEMU has ended, the image file must hold
exactly what the case says: the image that `mervok extract` takes out of a self-file, the diskette
as it was, or, after a bad sector, the sectors written up to it. A case with a storage stack
(tests/linux/stacks.sh: device-mapper and md, with Debian's dmsetup and mdadm) has every object of
the stack hashed before and after its calls, which must each be refused, and must change nothing.

Usage: linux_peer_tests.py CMAKE BUILD_DIR MKFS_FAT WORK_DIR [CASE...]
  CMAKE      the cmake that installs BUILD_DIR into the machine's /usr
  BUILD_DIR  the build tree (build/)
  MKFS_FAT   mkfs.fat, for the blank diskettes (a maker independent of `mervok format`)
  WORK_DIR   a folder of the build tree: the packages, the machine, each case's files
  CASE       only the cases whose names contain one of these words
The packages linux-image-<version>-amd64 (the one linux-image-amd64 depends on) and
busybox-static are fetched with `apt-get download` into $MERVOK_LINUX_PEER_CACHE (default
WORK_DIR/packages), kept there, and unpacked with `dpkg-deb -x`; nothing of them is installed on
the host. When they cannot be fetched the tests are skipped (status 77), or fail when CI=true.
dmsetup, libdevmapper1.02.1 and mdadm likewise, for the stack cases alone: skipped with a line that
says so when they cannot be fetched, a failure when CI=true.
Each case's image, serial log and QEMU log stay in WORK_DIR/runs/CASE.
Exit status: 0 when every case passed, 1 when one failed, 77 when skipped, 2 for a bad call.
"""

import base64
import concurrent.futures
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple

SKIPPED = 77
# The tests' one maker of blank diskettes besides `mervok format` (mkfs.fat, the standard layouts).
STANDARD_DISKETTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "standard_diskette.sh")
QEMU = "/usr/bin/qemu-system-x86_64"
CACHE_VARIABLE = "MERVOK_LINUX_PEER_CACHE"
# A case under TCG takes 8 to 20 s alone; several side by side on a loaded machine take longer.
CASE_SECONDS = 240
DEVICES = {"floppy": "/dev/fd0", "usb": "/dev/sda"}
# The drivers that /init loads; everything they depend on comes along.
MODULES = ("floppy", "xhci-pci", "usb-storage", "sd_mod")
# What tests/linux/stacks.sh loads for its storage stacks: loop devices, device-mapper, md, vfat.
STACK_MODULES = ("loop", "dm-mod", "raid1", "vfat", "nls_cp437", "nls_ascii", "nls_utf8")
# The storage stacks' tools, Debian's (not in busybox), with the library that dmsetup needs.
STACK_PACKAGES = ("dmsetup", "libdevmapper1.02.1", "mdadm")
STACK_TOOLS = ("sbin/dmsetup", "sbin/mdadm")
# The self-files as installed, relative to the machine's /usr/share/mervok.
SELF_FILES = {720: "MERVOK.EXE", 1440: "1440/MERVOK.EXE"}


@dataclass(frozen=True)
class Expect:
    status: int
    says: Tuple[str, ...]  # texts that the call's standard output or standard error holds

    @staticmethod
    def of(status: int, *says: str) -> "Expect":
        return Expect(status, says)


@dataclass(frozen=True)
class Fault:
    """An error injected by QEMU's blkdebug driver at one sector, on every try."""
    iotype: str        # "write" or "read"
    sector: int


@dataclass(frozen=True)
class Case:
    name: str
    drive: str         # "floppy" (/dev/fd0) or "usb" (/dev/sda): the diskette of the case
    diskette: str      # "blank720", "blank1440" (mkfs.fat), "zero720", "zero1440" (a new diskette),
                       # "carried1440" (the 1.44 MB diagnosis diskette), "patterned1440" (blank,
                       # its free sectors a pattern)
    calls: Tuple[Tuple[str, Expect], ...]  # each call's arguments, separated by commas
    after: str         # what the diskette image holds afterwards: a key of Suite.expected_after,
                       # "blank" (as it was), or "" (what a failed format leaves: not compared)
    read_only: bool = False
    fault: Optional[Fault] = None
    # Beside the floppy: an empty second floppy drive (QEMU's default type, 2.88 MB) and a blank
    # 1.44 MB USB stick, which is then the device /init waits for.
    side_by_side: bool = False
    files: Tuple[Tuple[str, str], ...] = ()  # images made in /scratch: name, expected bytes' key
    stick_after: str = ""  # side by side: what the USB stick holds afterwards (its SHA-256 from /init)
    # A storage stack that tests/linux/stacks.sh builds before the calls; each of its objects must
    # hold the same bytes afterwards.
    stack: str = ""


WRITTEN = Expect.of(0, "verified: all")
EQUAL = Expect.of(0, "Equal: all")
SELF_720 = "/usr/share/mervok/MERVOK.EXE"
SELF_1440 = "/usr/share/mervok/1440/MERVOK.EXE"
SECTOR_100 = "sector 100 (cylinder 2, head 1, sector 11)"
# Inside DIAGNOSE.COM: a sector that is not zeros in the carried image, so that the zeros that stand
# for it in an extracted image show.
SECTOR_60 = "sector 60 (cylinder 1, head 1, sector 7)"


def write_verify(source: str, device: str, write: Expect, verify: Expect) -> Tuple[Tuple[str, Expect], ...]:
    return ((f"write,{source}{device}", write), (f"verify,{source}{device}", verify))


# Every expected word of every case is here, one row per case.
CASES = [
    Case("fd0-720", "floppy", "blank720", write_verify(SELF_720 + ",", "/dev/fd0", WRITTEN, EQUAL), "carried720"),
    Case("fd0-1440", "floppy", "blank1440", write_verify(SELF_1440 + ",", "/dev/fd0", WRITTEN, EQUAL), "carried1440"),
    Case("fd0-write-protected", "floppy", "blank720",
         write_verify(SELF_720 + ",", "/dev/fd0", Expect.of(1, "the diskette is write-protected"),
                      Expect.of(4, "Different")), "blank", read_only=True),
    Case("fd0-1440-diskette-720-image", "floppy", "blank1440",
         write_verify(SELF_720 + ",", "/dev/fd0",
                      Expect.of(1, "the self-file for it is '/usr/share/mervok/1440/MERVOK.EXE'"),
                      Expect.of(1, "the self-file for it is '/usr/share/mervok/1440/MERVOK.EXE'")), "blank"),
    Case("fd0-1440-one-argument", "floppy", "blank1440",
         write_verify("", "/dev/fd0",
                      Expect.of(0, "/dev/fd0: 3.5-inch 1.44 MB drive on the floppy controller, 1.44 MB diskette, "
                                   "holds a blank FAT file system labelled 'BLANK'\n",
                                "Source: the 3.5-inch 1.44 MB diagnosis diskette '/usr/share/mervok/1440/MERVOK.EXE'"),
                      Expect.of(0, "/dev/fd0: 3.5-inch 1.44 MB drive on the floppy controller, 1.44 MB diskette, "
                                   "holds the diagnosis diskette 'DIAGNOSE' (4 files)\n",
                                "Source: the 3.5-inch 1.44 MB diagnosis diskette '/usr/share/mervok/1440/MERVOK.EXE', "
                                "chosen by the size of '/dev/fd0'")), "carried1440"),
    # QEMU's USB stick is a disk of a diskette's size, no diskette drive: written after --yes.
    Case("sda-usb-stick-1440", "usb", "blank1440",
         (("write," + SELF_1440 + ",/dev/sda", Expect.of(1, "'/dev/sda' is a disk QEMU QEMU HARDDISK, not a diskette "
                                                            "drive; --yes writes over it")),
          ("write,--yes," + SELF_1440 + ",/dev/sda", WRITTEN),
          ("verify," + SELF_1440 + ",/dev/sda", EQUAL)), "carried1440"),
    # Side by side: a floppy drive with a diskette, an empty second floppy drive, a USB stick.
    Case("drives", "floppy", "carried1440",
         (("drives", Expect.of(0, "/dev/fd0: 3.5-inch 1.44 MB drive on the floppy controller, 1.44 MB diskette, "
                                  "holds the diagnosis diskette 'DIAGNOSE' (4 files), not in use\n",
                               "/dev/fd1: 3.5-inch 2.88 MB drive on the floppy controller, no diskette, not in use\n",
                               "/dev/sda: disk QEMU QEMU HARDDISK, not a diskette drive, 1.44 MB diskette, holds a "
                               "blank FAT file system labelled 'BLANK', not in use\n")),
          ("drives,--json", Expect.of(0, '"device": "/dev/fd1"', '"diskette": false', '"kind": "floppy-controller"',
                                      '"drive_type": "3.5-inch 2.88 MB drive"', '"holds": "diagnosis"',
                                      '"kind": "disk"', '"model": "QEMU HARDDISK"', '"holds": "blank"')),
          # A diskette copied onto another drive: the source read whole first.
          ("write,/dev/fd0,/dev/fd0", Expect.of(1, "'/dev/fd0' is both SOURCE and TARGET; with one drive, read the "
                                                   "diskette first ('mervok extract /dev/fd0 -o copy.img'), then put "
                                                   "in the other one and write it ('mervok write copy.img /dev/fd0')")),
          ("write,--yes,/dev/fd0,/dev/sda", WRITTEN)),
         "carried1440", side_by_side=True, stick_after="carried1440"),
    # An empty drive: the driver reads no diskette, as in a drive with a new, unformatted one, so
    # the format opens it without that look and finds that no track formats.
    Case("fd1-format-empty", "floppy", "carried1440",
         (("format,/dev/fd1", Expect.of(3, "/dev/fd1: 3.5-inch 2.88 MB drive on the floppy controller, in which the "
                                           "driver reads no diskette (a new, unformatted one, or none)",
                                        "is there a diskette in the drive")),
          ("write,--format,/dev/fd1", Expect.of(3, "is there a diskette in the drive")),
          ("write,/dev/fd1", Expect.of(1, "there is no diskette in '/dev/fd1'"))),
         "carried1440", side_by_side=True, stick_after="blank1440"),
    # An all-zero image stands in for a new diskette: QEMU cannot emulate an unformatted one (every
    # sector reads), so the format's own read-back is what fails on a real one.
    Case("fd0-format-1440", "floppy", "zero1440",
         (("format,/dev/fd0,360", Expect.of(1, "'/dev/fd0' is a 3.5-inch 1.44 MB drive, which cannot format a "
                                               "5.25-inch 360 KB diskette")),
          ("format,/dev/fd0,1440", Expect.of(0, "/dev/fd0: 160 tracks formatted and read back",
                                             "/dev/fd0: a blank 3.5-inch 1.44 MB diskette, volume serial")),
          ("write,/dev/fd0", WRITTEN)), "carried1440"),
    Case("fd0-format-720", "floppy", "zero720",
         (("format,/dev/fd0,720", Expect.of(0, "/dev/fd0: 160 tracks formatted and read back",
                                            "/dev/fd0: a blank 3.5-inch 720 KB diskette, volume serial")),
          ("write,/dev/fd0", WRITTEN)), "carried720"),
    # A 720 KB format on a 1.44 MB diskette formats every track without an error, and no track
    # reads back: the read-back is what finds it.
    Case("fd0-format-720-on-1440", "floppy", "zero1440",
         (("format,/dev/fd0,720", Expect.of(3, "/dev/fd0: 3.5-inch 1.44 MB drive on the floppy controller",
                                            "cylinder 0, head 0 does not read back after formatting",
                                            "the diskette is not usable",
                                            "(the drive took the diskette for a 3.5-inch 1.44 MB one, which a "
                                            "3.5-inch 720 KB format may not suit: format it as 1440")),),
         ""),
    # SIGTERM while the floppy driver formats: after the track in progress, with what that leaves.
    # Sent halfway through the format's 5 s, well behind its checks (at 1.5 s it once came before
    # the command took the signal, in a full parallel test run).
    Case("fd0-format-sigterm", "floppy", "zero1440",
         (("term@2.5,format,/dev/fd0,1440", Expect.of(143, "mervok format: stopped by SIGTERM after ",
                                                       "tracks: '/dev/fd0' holds no usable file system until it is "
                                                       "formatted again")),),
         ""),
    Case("fd0-write-format", "floppy", "zero1440",
         (("write,/dev/fd0", Expect.of(1, "'mervok format /dev/fd0' formats it")),
          ("write,--format,/dev/fd0", Expect.of(0, "160 tracks formatted and read back", "verified: all")),
          ("verify,/dev/fd0", EQUAL)), "carried1440"),
    Case("fd0-write-error-100", "floppy", "patterned1440",
         (("write," + SELF_1440 + ",/dev/fd0",
           Expect.of(3, "cannot write " + SECTOR_100 + " of '/dev/fd0': the diskette has bad sectors",
                     "the target holds the image's first 90 of 2,880 sectors (5 of 160 chunks)",
                     "cannot become a working diagnosis diskette")),),
         "written-but-100", fault=Fault("write", 100)),
    Case("sda-read-error-60", "usb", "blank1440",
         (("write,--yes," + SELF_1440 + ",/dev/sda",
           Expect.of(3, "cannot read back " + SECTOR_60 + " of '/dev/sda' (1 of 2,880 sectors unreadable)")),
          ("verify," + SELF_1440 + ",/dev/sda", Expect.of(3, "Unreadable: 1 of 2,880 sectors, " + SECTOR_60)),
          ("extract,/dev/sda,-o,/scratch/copy.img",
           Expect.of(3, "'/dev/sda' has 1 unreadable of 2,880 sectors: " + SECTOR_60,
                     "they are zeros in '/scratch/copy.img', which is kept"))),
         "carried1440", fault=Fault("read", 60), files=(("copy.img", "carried1440-zero-60"),)),
    # pack and inspect only read: a self-file carries a true image, inspect names what it lacks.
    Case("sda-read-error-60-pack-inspect", "usb", "carried1440",
         (("pack,/dev/sda,-o,/scratch/self.exe", Expect.of(3, "'/dev/sda' has 1 unreadable of 2,880 sectors: "
                                                              + SECTOR_60, "nothing written")),
          ("inspect,/dev/sda", Expect.of(3, "Unreadable          " + SECTOR_60 + " (zeros here)")),
          ("verify,/dev/sda", Expect.of(3, "Unreadable: 1 of 2,880 sectors"))),
         "carried1440", fault=Fault("read", 60)),
    # Device-mapper and md (tests/linux/stacks.sh dm-md): every object of each stack written, each
    # refused naming the user, and every object's bytes the same afterwards. 'alias' is a linear
    # device over /dev/loop1, whose file /dev/loop2 also reaches, mounted: seen only when the
    # device-mapper device is followed down to its slaves' bytes; so are 'held', whose slave a
    # process holds open for writing, and 'part', over a partition of a disk that a process holds.
    Case("dm-md-stacks", "floppy", "blank1440",
         tuple((f"write,--force,--yes,{SELF_1440},{target}", Expect.of(1, *says)) for target, says in (
             ("/dev/loop0", ("held by the device-mapper device /dev/mapper/flat (dm-0)",)),
             ("/scratch/flat.img", ("loop device /dev/loop0, which is held by the device-mapper device "
                                    "/dev/mapper/flat (dm-0)",)),
             ("/dev/mapper/flat", ("mounted on /mnt/flat",)),
             ("/dev/loop1", ("held by the device-mapper device /dev/mapper/alias (dm-1)",)),
             ("/dev/mapper/alias", ("mounted on /mnt/alias through /dev/loop2",)),
             ("/dev/loop2", ("mounted on /mnt/alias",)),
             ("/dev/loop3", ("held by the md array /dev/md0 (raid1)",)),
             ("/dev/mapper/held", ("held open for writing by busybox, process",)),
             ("/dev/loop6p1", ("held by the device-mapper device /dev/mapper/part (dm-3)",)),
             ("/dev/mapper/part", ("held open for writing by busybox, process",)),
             ("/scratch/member1.img", ("loop device /dev/loop4, which is held by the md array /dev/md0 (raid1)",)))) +
         # The readers' rule: nothing may be writing what verify reads, through the same stacks.
         (("verify," + SELF_1440 + ",/dev/mapper/alias", Expect.of(1, "mounted read-write on /mnt/alias through "
                                                                     "/dev/loop2")),),
         "blank", stack="dm-md"),
]


class Unavailable(Exception):
    """The packages cannot be fetched: the tests are skipped, or fail in CI."""


def run(arguments: List[str], **options) -> subprocess.CompletedProcess:
    return subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **options)


def checked(arguments: List[str], **options) -> str:
    done = run(arguments, **options)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(arguments)} ended with {done.returncode}: "
                           f"{done.stdout.decode(errors='replace').strip()}")
    return done.stdout.decode(errors="replace")


def read(path: str) -> bytes:
    with open(path, "rb") as handle:
        return handle.read()


# --- The packages ---------------------------------------------------------------------------

def kernel_package() -> str:
    """The versioned kernel package that linux-image-amd64 depends on, from apt's lists."""
    done = run(["apt-cache", "depends", "linux-image-amd64"])
    found = re.search(rb"Depends: (linux-image-[0-9][^\s]*-amd64)\s", done.stdout)
    if done.returncode != 0 or not found:
        raise Unavailable("apt-cache depends linux-image-amd64 names no kernel package: "
                          + done.stdout.decode(errors="replace").strip()[-200:])
    return found.group(1).decode()


def fetched(package: str, cache: str) -> str:
    """The package's .deb in the cache, downloaded unless the very file that apt names, with its
    SHA-256, is there."""
    done = run(["apt-get", "download", "--print-uris", package])
    found = re.search(rb"^'[^']*' (\S+\.deb) \d+ SHA256:([0-9a-f]{64})", done.stdout, re.MULTILINE)
    if done.returncode != 0 or not found:
        raise Unavailable(f"apt knows no package {package}: "
                          + done.stdout.decode(errors="replace").strip()[-200:])
    path = os.path.join(cache, found.group(1).decode())
    sha256 = found.group(2).decode()
    if os.path.isfile(path) and hashlib.sha256(read(path)).hexdigest() == sha256:
        return path
    done = run(["apt-get", "download", "-q", package], cwd=cache)
    if done.returncode != 0 or not os.path.isfile(path) or hashlib.sha256(read(path)).hexdigest() != sha256:
        raise Unavailable(f"apt-get download {package} failed: "
                          + done.stdout.decode(errors="replace").strip()[-300:])
    return path


def fetch(cache: str) -> Tuple[str, str, str]:
    """The kernel's and busybox's .deb files and the kernel's version. Stale package lists name
    files the mirror no longer has: as root, the lists are updated once and the fetch tried again."""
    os.makedirs(cache, exist_ok=True)
    for attempt in (1, 2):
        try:
            package = kernel_package()
            return fetched(package, cache), fetched("busybox-static", cache), package[len("linux-image-"):]
        except Unavailable:
            if attempt == 2 or os.geteuid() != 0:
                raise
            run(["apt-get", "update", "-qq"])
    raise AssertionError("unreachable")


def fetch_stack_tools(cache: str) -> List[str]:
    """The .deb files of the storage stacks' tools (STACK_PACKAGES)."""
    return [fetched(package, cache) for package in STACK_PACKAGES]


# --- The machine: kernel and initramfs ------------------------------------------------------

def module_closure(modules_dep: str, wanted: Tuple[str, ...]) -> List[str]:
    """The module files (relative to the modules folder) of the wanted modules and of everything
    they depend on, from a modules.dep."""
    depends: Dict[str, List[str]] = {}
    for line in open(modules_dep, encoding="utf-8"):
        module, _, rest = line.partition(":")
        depends[module.strip()] = rest.split()
    by_name = {os.path.basename(path)[:-3].replace("-", "_"): path for path in depends}
    missing = [name for name in wanted if name.replace("-", "_") not in by_name]
    if missing:
        raise RuntimeError(f"the kernel has no module {', '.join(missing)}")
    chosen: List[str] = []
    pending = [by_name[name.replace("-", "_")] for name in wanted]
    while pending:
        path = pending.pop()
        if path not in chosen:
            chosen.append(path)
            pending.extend(depends.get(path, []))
    return chosen


def prepare_kernel(work: str, kernel_deb: str, busybox: str, version: str) -> str:
    """WORK/kernel-VERSION: the kernel image and the modules that MODULES need, made once."""
    folder = os.path.join(work, f"kernel-{version}")
    done_mark = os.path.join(folder, "complete")
    wanted = MODULES + STACK_MODULES
    if os.path.exists(done_mark) and open(done_mark, encoding="utf-8").read() == " ".join(wanted):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    unpacked = folder + ".unpacked"
    shutil.rmtree(unpacked, ignore_errors=True)
    checked(["dpkg-deb", "-x", kernel_deb, unpacked])
    modules = os.path.join("lib", "modules", version)
    checked([busybox, "depmod", "-b", unpacked, version])
    for path in module_closure(os.path.join(unpacked, modules, "modules.dep"), wanted):
        os.makedirs(os.path.dirname(os.path.join(folder, modules, path)), exist_ok=True)
        shutil.copy2(os.path.join(unpacked, modules, path), os.path.join(folder, modules, path))
    for name in ("modules.order", "modules.builtin", "modules.builtin.modinfo"):
        shutil.copy2(os.path.join(unpacked, modules, name), os.path.join(folder, modules, name))
    shutil.copy2(os.path.join(unpacked, "boot", f"vmlinuz-{version}"), os.path.join(folder, "vmlinuz"))
    shutil.rmtree(unpacked)
    with open(done_mark, "w", encoding="utf-8") as mark:
        mark.write(" ".join(wanted))
    return folder


def copy_libraries(binary: str, root: str, unpacked: str = "") -> None:
    """The shared libraries that ldd names for BINARY, at the same paths under ROOT; those of the
    folder UNPACKED (packages unpacked with dpkg-deb -x) first, at their paths in the package."""
    environment = dict(os.environ)
    if unpacked:
        environment["LD_LIBRARY_PATH"] = os.path.join(unpacked, "lib", "x86_64-linux-gnu")
    for line in checked(["ldd", binary], env=environment).splitlines():
        if "not found" in line:
            raise RuntimeError(f"ldd {binary}: {line.strip()}")
        found = re.search(r"(/\S+) \(0x", line)
        if found:
            library = found.group(1)
            inside = unpacked and library.startswith(unpacked.rstrip("/") + "/")
            destination = root + (library[len(unpacked.rstrip("/")):] if inside else library)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copyfile(library, destination)
            shutil.copymode(library, destination)


def make_initramfs(work: str, cmake: str, build: str, kernel: str, busybox: str, version: str,
                   stack_debs: List[str]) -> str:
    """WORK/initramfs.cpio.gz, made anew from the build on every run; with the storage stacks'
    tools (in /sbin) and tests/linux/stacks.sh when STACK_DEBS are given."""
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    for folder in ("bin", "proc", "sys", "dev", "scratch"):  # scratch: the calls' outputs
        os.makedirs(os.path.join(root, folder))
    shutil.copy2(busybox, os.path.join(root, "bin", "busybox"))
    # busybox --list names busybox itself: linked, it would be a link to itself and the kernel
    # could not start /init (ELOOP).
    for applet in checked([busybox, "--list"]).split():
        if applet != "busybox":
            os.symlink("busybox", os.path.join(root, "bin", applet))
    checked([cmake, "--install", build, "--prefix", os.path.join(root, "usr")])
    copy_libraries(os.path.join(root, "usr", "bin", "mervok"), root)
    shutil.copytree(os.path.join(kernel, "lib"), os.path.join(root, "lib"), dirs_exist_ok=True)
    checked([busybox, "depmod", "-b", root, version])
    here = os.path.dirname(os.path.abspath(__file__))
    init = os.path.join(root, "init")
    shutil.copyfile(os.path.join(here, "init.sh"), init)
    os.chmod(init, 0o755)
    if stack_debs:
        unpacked = os.path.join(work, "stack-tools")
        shutil.rmtree(unpacked, ignore_errors=True)
        for deb in stack_debs:
            checked(["dpkg-deb", "-x", deb, unpacked])
        os.makedirs(os.path.join(root, "sbin"))
        for tool in STACK_TOOLS:
            shutil.copy2(os.path.join(unpacked, tool), os.path.join(root, tool))
            copy_libraries(os.path.join(unpacked, tool), root, unpacked)
        shutil.copyfile(os.path.join(here, "stacks.sh"), os.path.join(root, "stacks.sh"))
    names = sorted(os.path.relpath(os.path.join(top, name), root)
                   for top, folders, files in os.walk(root) for name in folders + files)
    archive = subprocess.run([busybox, "cpio", "-o", "-H", "newc"], cwd=root, input="\n".join(names).encode(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
    initramfs = os.path.join(work, "initramfs.cpio.gz")
    with gzip.open(initramfs, "wb", compresslevel=1) as handle:
        handle.write(archive)
    return initramfs


# --- One case -------------------------------------------------------------------------------

@dataclass
class Call:
    arguments: str
    status: Optional[int] = None
    seconds: float = 0.0
    stdout: bytes = b""
    stderr: bytes = b""


@dataclass
class Report:
    begun: bool = False
    ended: bool = False
    device: str = ""
    sha256: str = ""
    calls: Optional[Dict[int, Call]] = None
    files: Optional[Dict[str, str]] = None  # the images made in /scratch: name, SHA-256
    stack: str = ""  # "built", or why the stack could not be built
    objects: Optional[Dict[str, Dict[str, str]]] = None  # each object of the stack: before/after, SHA-256


def parse_report(console: bytes, case: str) -> Report:
    """The lines that /init wrote: "MERVOK begin CASE", "device ...", "call N ...", "status N CODE
    in SECONDS s", "stdout N BASE64", "stderr N BASE64", "sha256 HASH", "end CASE"; for a stack
    "stack NAME built" or "stack-failed WHY", and "object before|after PATH HASH"."""
    report = Report(calls={}, files={}, objects={})
    encoded: Dict[Tuple[str, int], List[bytes]] = {}
    for raw in console.split(b"\n"):
        line = raw.rstrip(b"\r").decode(errors="replace")
        if not line.startswith("MERVOK "):
            continue
        words = line.split(" ", 3)[1:]
        kind = words[0]
        if kind == "begin":
            report.begun = words[1:] == [case]
        elif kind == "end":
            report.ended = words[1:] == [case]
        elif kind == "device":
            report.device = line[len("MERVOK device "):]
        elif kind == "file" and len(words) > 2:
            report.files[words[1]] = words[2]
        elif kind == "stack":
            report.stack = "built"
        elif kind == "stack-failed":
            report.stack = line[len("MERVOK stack-failed "):]
        elif kind == "object" and len(words) > 2 and len(words[2].split()) == 2:
            path, sha256 = words[2].split()
            report.objects.setdefault(path, {})[words[1]] = sha256
        elif kind == "sha256" and len(words) > 1:
            report.sha256 = words[1]
        elif kind == "call" and len(words) > 2:
            report.calls[int(words[1])] = Call(words[2])
        elif kind == "status" and len(words) > 2 and int(words[1]) in report.calls:
            found = re.fullmatch(r"(\d+) in ([\d.]+) s", words[2])
            if found:
                report.calls[int(words[1])].status = int(found.group(1))
                report.calls[int(words[1])].seconds = float(found.group(2))
        elif kind in ("stdout", "stderr") and len(words) > 2:
            encoded.setdefault((kind, int(words[1])), []).append(words[2].encode())
    for (kind, number), lines in encoded.items():
        if number in report.calls:
            setattr(report.calls[number], kind, base64.b64decode(b"".join(lines)))
    return report


class Suite:
    def __init__(self, work: str, mkfs_fat: str, kernel: str, initramfs: str, root: str):
        self.work, self.mkfs_fat, self.initramfs = work, mkfs_fat, initramfs
        self.vmlinuz = os.path.join(kernel, "vmlinuz")
        self.images = os.path.join(work, "images")
        shutil.rmtree(self.images, ignore_errors=True)
        os.makedirs(self.images)
        # What each self-file carries, as the installed mervok takes it out on the host.
        self.carried: Dict[int, bytes] = {}
        mervok = os.path.join(root, "usr", "bin", "mervok")
        for kb, name in SELF_FILES.items():
            image = os.path.join(self.images, f"carried{kb}.img")
            checked([mervok, "extract", os.path.join(root, "usr", "share", "mervok", name), "-o", image])
            self.carried[kb] = read(image)
        self.blanks: Dict[str, bytes] = {}
        for kb in (720, 1440):
            blank = os.path.join(self.images, f"blank{kb}.img")
            checked(["bash", STANDARD_DISKETTE, blank, str(kb), "-i", "0D15C0DE", "-n", "BLANK"],
                    env=dict(os.environ, MKFS_FAT=mkfs_fat))
            self.blanks[f"blank{kb}"] = read(blank)
            self.blanks[f"zero{kb}"] = bytes(kb * 1024)
        self.blanks["carried1440"] = self.carried[1440]
        # A blank diskette whose free sectors hold a pattern: every sector written shows.
        patterned = bytearray(self.blanks["blank1440"])
        for sector in range(33, 2880):
            patterned[sector * 512:(sector + 1) * 512] = bytes([sector % 251 + 1]) * 512
        self.blanks["patterned1440"] = bytes(patterned)

    def qemu_arguments(self, case: Case, image: str, serial: str, rules: str) -> List[str]:
        device = "/dev/sda" if case.drive == "usb" or case.side_by_side else "/dev/fd0"
        command_line = ["console=ttyS0", "quiet", "panic=-1", f"mervok.case={case.name}",
                        f"mervok.device={device}"] + [f"mervok.call={call}" for call, _ in case.calls]
        if case.stack:
            command_line.append(f"mervok.stack={case.stack}")
        file = image.replace(",", ",,")  # QEMU's option syntax: a comma in a value is doubled
        readonly = ",readonly=on" if case.read_only else ""
        if case.fault:
            # blkdebug under the raw format, so that the raw driver's reads and writes reach it.
            medium = (f"driver=raw,file.driver=blkdebug,file.config={rules.replace(',', ',,')},"
                      f"file.image.filename={file}")
        else:
            medium = f"file={file},format=raw"
        if case.drive == "floppy":
            drives = ["-drive", f"{medium},if=floppy,index=0{readonly}"]
        else:
            drives = ["-device", "qemu-xhci", "-drive", f"{medium},if=none,id=stick,rerror=report,werror=report"
                      + readonly, "-device", "usb-storage,drive=stick"]
        if case.side_by_side:
            stick = os.path.join(os.path.dirname(image), "stick.img").replace(",", ",,")
            drives += ["-drive", "if=floppy,index=1", "-device", "qemu-xhci",
                       "-drive", f"file={stick},if=none,id=stick,format=raw", "-device", "usb-storage,drive=stick"]
        return [QEMU, "-accel", "tcg", "-m", "512", "-smp", "1", "-display", "none", "-vga", "none",
                "-nic", "none", "-monitor", "none", "-serial", "file:" + serial.replace(",", ",,"),
                "-no-reboot", "-kernel", self.vmlinuz, "-initrd", self.initramfs,
                "-append", " ".join(command_line)] + drives

    def expected_after(self, key: str) -> bytes:
        """The bytes a diskette (or a made image) must hold afterwards."""
        if key == "written-but-100":
            # The five chunks before the failing one, and of the sixth what was written sector by
            # sector (all but sector 100); the blank diskette's bytes everywhere else.
            carried, blank = self.carried[1440], self.blanks["patterned1440"]
            return carried[:100 * 512] + blank[100 * 512:101 * 512] + carried[101 * 512:108 * 512] + blank[108 * 512:]
        if key == "carried1440-zero-60":
            carried = self.carried[1440]
            assert any(carried[60 * 512:61 * 512]), "sector 60 of the carried image is not zeros"
            return carried[:60 * 512] + bytes(512) + carried[61 * 512:]
        if key in self.blanks:
            return self.blanks[key]
        if key.startswith("carried"):
            return self.carried[int(key[len("carried"):])]
        raise KeyError(key)

    def run_case(self, case: Case) -> Tuple[str, List[str], str]:
        """The case's name, its problems (none when it passed), and its times."""
        started = time.monotonic()
        # A case that cannot be set up fails alone.
        try:
            problems, calls = self.boot(case)
        except (RuntimeError, OSError) as error:
            problems, calls = [f"the case cannot be run: {error}"], {}
        times = [f"{time.monotonic() - started:.1f} s"]
        times += [f"{call.arguments.split()[1]} {call.seconds:.1f} s" for call in calls.values()]
        return case.name, problems, ", ".join(times)

    def boot(self, case: Case) -> Tuple[List[str], Dict[int, Call]]:
        folder = os.path.join(self.work, "runs", case.name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        image = os.path.join(folder, "diskette.img")
        with open(image, "wb") as handle:
            handle.write(self.blanks[case.diskette])
        if case.side_by_side:
            with open(os.path.join(folder, "stick.img"), "wb") as handle:
                handle.write(self.blanks["blank1440"])
        rules = os.path.join(folder, "blkdebug.conf")
        if case.fault:
            with open(rules, "w") as handle:
                handle.write(f'[inject-error]\nevent = "{case.fault.iotype}_aio"\niotype = "{case.fault.iotype}"\n'
                             f'errno = "5"\nsector = "{case.fault.sector}"\nonce = "off"\n')
        serial = os.path.join(folder, "serial.log")
        with open(os.path.join(folder, "qemu.log"), "wb") as log:
            qemu = subprocess.Popen(self.qemu_arguments(case, image, serial, rules), stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT)
            try:
                status = qemu.wait(timeout=CASE_SECONDS)
            except subprocess.TimeoutExpired:
                qemu.kill()
                qemu.wait()
                status = None
        problems = []
        if status is None:
            problems.append(f"QEMU did not end within {CASE_SECONDS} s")
        elif status != 0:
            problems.append(f"QEMU ended with {status}: {read(os.path.join(folder, 'qemu.log'))[-200:]!r}")
        console = read(serial) if os.path.exists(serial) else b""
        report = parse_report(console, case.name)
        problems += self.verdict(case, report, read(image))
        if problems and not report.ended:
            problems.append(f"the console ends {console[-300:]!r}")
        return problems, report.calls

    def verdict(self, case: Case, report: Report, after: bytes) -> List[str]:
        problems = []
        if not report.begun:
            return ["/init did not start the case"]
        if not report.ended:
            problems.append("/init did not reach the case's end")
        size = len(self.blanks["blank1440" if case.side_by_side else case.diskette])
        device = "/dev/sda" if case.drive == "usb" or case.side_by_side else "/dev/fd0"
        if not report.device.startswith(f"{device} {size} bytes"):
            problems.append(f"the device: {report.device or 'not reported'}, expected {size} bytes")
        for number, (arguments, expected) in enumerate(case.calls, 1):
            call = report.calls.get(number)
            shown = "mervok " + (arguments.split(",", 1)[1] if arguments.startswith("term@") else arguments).replace(",", " ")
            if call is None or call.status is None:
                problems.append(f"{shown} did not report")
                continue
            said = (call.stdout + call.stderr).decode(errors="replace")
            missing = [text for text in expected.says if text not in said]
            if call.status != expected.status or missing:
                problems.append(f"{shown} ended with {call.status} (expected {expected.status}"
                                f" and {missing!r}): {said.strip()!r}")
        if case.stack:
            if report.stack != "built":
                problems.append(f"the stack {case.stack} was not built: {report.stack or 'no word of it'}")
            elif not report.objects:
                problems.append(f"the stack {case.stack} reported no objects")
            for path, hashes in sorted(report.objects.items()):
                if hashes.get("before") is None or hashes.get("before") != hashes.get("after"):
                    problems.append(f"{path} changed: SHA-256 {hashes.get('before')} before the calls,"
                                    f" {hashes.get('after')} after")
        if not case.after:
            return problems
        expected_bytes = self.blanks[case.diskette] if case.after == "blank" else self.expected_after(case.after)
        if after != expected_bytes:
            differing = [sector for sector in range(len(expected_bytes) // 512)
                         if after[sector * 512:(sector + 1) * 512] != expected_bytes[sector * 512:(sector + 1) * 512]]
            problems.append(f"the image file is not {case.after}: sectors {differing[:10]} differ"
                            f" ({len(differing)} in all)")
        if report.ended and not case.side_by_side and report.sha256 != hashlib.sha256(expected_bytes).hexdigest():
            if not (case.fault and case.fault.iotype == "read"):  # the driver cannot read it whole
                problems.append(f"the driver reads back SHA-256 {report.sha256 or 'none'}, not that of the expected bytes")
        if case.stick_after and report.sha256 != hashlib.sha256(self.expected_after(case.stick_after)).hexdigest():
            problems.append(f"the USB stick reads SHA-256 {report.sha256 or 'none'}, not that of {case.stick_after}")
        for name, key in case.files:
            wanted = hashlib.sha256(self.expected_after(key)).hexdigest()
            if report.files.get(name) != wanted:
                problems.append(f"/scratch/{name} has SHA-256 {report.files.get(name) or 'none'}, not that of {key}")
        return problems


def main(argv: List[str]) -> int:
    if len(argv) < 4 or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n", 2)[2].strip())
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    cmake, build, mkfs_fat, work = argv[:4]
    work = os.path.abspath(work)
    chosen = [case for case in CASES if not argv[4:] or any(word in case.name for word in argv[4:])]
    if not os.access(QEMU, os.X_OK):
        print(f"FAIL: {QEMU} not found (Debian package qemu-system-x86)")
        return 1
    started = time.monotonic()
    os.makedirs(work, exist_ok=True)
    cache = os.path.abspath(os.environ.get(CACHE_VARIABLE) or os.path.join(work, "packages"))
    try:
        kernel_deb, busybox_deb, version = fetch(cache)
    except Unavailable as error:
        message = f"Debian's kernel and busybox-static cannot be fetched: {error}"
        if os.environ.get("CI") == "true":
            print("FAIL: " + message)
            return 1
        print("SKIP: " + message)
        return SKIPPED
    # Device-mapper and md: their cases skipped alone when Debian's tools cannot be fetched.
    stack_debs: List[str] = []
    if any(case.stack for case in chosen):
        try:
            stack_debs = fetch_stack_tools(cache)
        except Unavailable as error:
            message = f"{', '.join(STACK_PACKAGES)} cannot be fetched ({error}): the device-mapper and md cases"
            if os.environ.get("CI") == "true":
                print("FAIL: " + message + " cannot run")
                return 1
            print("SKIP: " + message + " are not run: "
                  + ", ".join(case.name for case in chosen if case.stack))
            chosen = [case for case in chosen if not case.stack]
            if not chosen:
                return SKIPPED
    try:
        busybox_folder = os.path.join(work, "busybox")
        shutil.rmtree(busybox_folder, ignore_errors=True)
        checked(["dpkg-deb", "-x", busybox_deb, busybox_folder])
        busybox = os.path.join(busybox_folder, "bin", "busybox")
        kernel = prepare_kernel(work, kernel_deb, busybox, version)
        initramfs = make_initramfs(work, cmake, build, kernel, busybox, version, stack_debs)
        suite = Suite(work, mkfs_fat, kernel, initramfs, os.path.join(work, "root"))
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        print(f"FAIL: the test machine cannot be made: {error}")
        return 1
    prepared = time.monotonic() - started
    print(f"machine: Debian's kernel {version}, initramfs {os.path.getsize(initramfs):,} bytes,"
          f" made in {prepared:.1f} s")

    failed = 0
    workers = max(1, min(len(chosen), os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for name, problems, times in pool.map(suite.run_case, chosen):
            if problems:
                failed += 1
                print(f"FAILED  {name}: {'; '.join(problems)}")
            else:
                print(f"ok      {name} ({times})")
    print(f"linux: {len(chosen) - failed} passed, {failed} failed, {time.monotonic() - started:.1f} s"
          f" with {workers} at a time")
    if failed:
        print(f"each case's image, serial log and QEMU log are kept in {os.path.join(work, 'runs')}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
