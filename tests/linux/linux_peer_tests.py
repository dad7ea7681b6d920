"""Peer tests: the built `mervok write` and `mervok verify` on Linux's own drivers.

Debian's kernel boots in QEMU from an initramfs that holds busybox, the installed mervok (as
`cmake --install` lays it out, so that its share/mervok/ self-files are where an installed mervok
finds them) with the libraries that ldd names, and the floppy and USB storage drivers. Each case
is one boot: a blank FAT diskette image as /dev/fd0 (QEMU's floppy controller, the kernel's
floppy driver) or as /dev/sda (a USB stick: usb-storage on qemu-xhci), the case's mervok calls
run by the machine's /init (tests/linux/init.sh), and their exit status, standard output and
standard error, and the device's SHA-256 come back on the serial console. After QEMU has ended,
the image file must hold exactly the image that `mervok extract` takes out of the self-file, or,
for a refused write, the blank diskette as it was.

Usage: linux_peer_tests.py CMAKE BUILD_DIR MKFS_FAT WORK_DIR [CASE...]
  CMAKE      the cmake that installs BUILD_DIR into the machine's /usr
  BUILD_DIR  the build tree (build/)
  MKFS_FAT   mkfs.fat, for the blank diskettes
  WORK_DIR   a folder of the build tree: the packages, the machine, each case's files
  CASE       only the cases whose names contain one of these words
The packages linux-image-<version>-amd64 (the one linux-image-amd64 depends on) and
busybox-static are fetched with `apt-get download` into $MERVOK_LINUX_PEER_CACHE (default
WORK_DIR/packages), kept there, and unpacked with `dpkg-deb -x`; nothing of them is installed on
the host. When they cannot be fetched the tests are skipped (status 77), or fail when CI=true.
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
QEMU = "/usr/bin/qemu-system-x86_64"
CACHE_VARIABLE = "MERVOK_LINUX_PEER_CACHE"
# A case under TCG takes 8 to 20 s alone; several side by side on a loaded machine take longer.
CASE_SECONDS = 240
DEVICES = {"floppy": "/dev/fd0", "usb": "/dev/sda"}
# The drivers that /init loads; everything they depend on comes along.
MODULES = ("floppy", "xhci-pci", "usb-storage", "sd_mod")
# The self-files as installed, relative to the machine's /usr/share/mervok.
SELF_FILES = {720: "MERVOK.EXE", 1440: "1440/MERVOK.EXE"}


@dataclass(frozen=True)
class Expect:
    status: int
    says: str          # a text that the call's standard output or standard error holds


@dataclass(frozen=True)
class Case:
    name: str
    drive: str         # "floppy" (/dev/fd0) or "usb" (/dev/sda)
    diskette_kb: int   # a blank FAT diskette of this size
    image_kb: int      # the self-file whose image is written: SELF_FILES
    write: Expect
    verify: Expect
    written: bool      # afterwards the carried image; otherwise the blank diskette as it was
    read_only: bool = False
    one_argument: bool = False  # mervok write DEVICE: the self-file chosen by the device's size


WRITTEN = Expect(0, "verified: all")
EQUAL = Expect(0, "Equal: all")

# Every expected word of every case is here, one row per case.
CASES = [
    Case("fd0-720", "floppy", 720, 720, WRITTEN, EQUAL, True),
    Case("fd0-1440", "floppy", 1440, 1440, WRITTEN, EQUAL, True),
    Case("fd0-write-protected", "floppy", 720, 720, Expect(1, "the diskette is write-protected"),
         Expect(4, "Different"), False, read_only=True),
    Case("fd0-1440-diskette-720-image", "floppy", 1440, 720,
         Expect(1, "the self-file for it is '/usr/share/mervok/1440/MERVOK.EXE'"),
         Expect(1, "the self-file for it is '/usr/share/mervok/1440/MERVOK.EXE'"), False),
    Case("fd0-1440-one-argument", "floppy", 1440, 1440,
         Expect(0, "Source: the 3.5-inch 1.44 MB diagnosis diskette '/usr/share/mervok/1440/MERVOK.EXE'"),
         Expect(0, "Source: the 3.5-inch 1.44 MB diagnosis diskette '/usr/share/mervok/1440/MERVOK.EXE', "
                   "chosen by the size of '/dev/fd0'"), True,
         one_argument=True),
    Case("sda-usb-stick-1440", "usb", 1440, 1440, WRITTEN, EQUAL, True),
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
    if os.path.exists(done_mark):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    unpacked = folder + ".unpacked"
    shutil.rmtree(unpacked, ignore_errors=True)
    checked(["dpkg-deb", "-x", kernel_deb, unpacked])
    modules = os.path.join("lib", "modules", version)
    checked([busybox, "depmod", "-b", unpacked, version])
    for path in module_closure(os.path.join(unpacked, modules, "modules.dep"), MODULES):
        os.makedirs(os.path.dirname(os.path.join(folder, modules, path)), exist_ok=True)
        shutil.copy2(os.path.join(unpacked, modules, path), os.path.join(folder, modules, path))
    for name in ("modules.order", "modules.builtin", "modules.builtin.modinfo"):
        shutil.copy2(os.path.join(unpacked, modules, name), os.path.join(folder, modules, name))
    shutil.copy2(os.path.join(unpacked, "boot", f"vmlinuz-{version}"), os.path.join(folder, "vmlinuz"))
    shutil.rmtree(unpacked)
    open(done_mark, "w").close()
    return folder


def copy_libraries(binary: str, root: str) -> None:
    """The shared libraries that ldd names for BINARY, at the same paths under ROOT."""
    for line in checked(["ldd", binary]).splitlines():
        found = re.search(r"(/\S+) \(0x", line)
        if found:
            library = found.group(1)
            destination = root + library
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copyfile(library, destination)
            shutil.copymode(library, destination)


def make_initramfs(work: str, cmake: str, build: str, kernel: str, busybox: str, version: str) -> str:
    """WORK/initramfs.cpio.gz, made anew from the build on every run."""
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
    init = os.path.join(root, "init")
    shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "init.sh"), init)
    os.chmod(init, 0o755)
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


def parse_report(console: bytes, case: str) -> Report:
    """The lines that /init wrote: "MERVOK begin CASE", "device ...", "call N ...", "status N CODE
    in SECONDS s", "stdout N BASE64", "stderr N BASE64", "sha256 HASH", "end CASE"."""
    report = Report(calls={})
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
        self.blanks: Dict[int, bytes] = {}
        for kb in (720, 1440):
            blank = os.path.join(self.images, f"blank{kb}.img")
            checked([mkfs_fat, "-C", "-i", "0D15C0DE", "-n", "BLANK", blank, str(kb)])
            self.blanks[kb] = read(blank)

    def qemu_arguments(self, case: Case, image: str, serial: str) -> List[str]:
        device = DEVICES[case.drive]
        source = "" if case.one_argument else "/usr/share/mervok/" + SELF_FILES[case.image_kb] + ","
        command_line = ["console=ttyS0", "quiet", "panic=-1", f"mervok.case={case.name}",
                        f"mervok.device={device}",
                        f"mervok.call=write,{source}{device}", f"mervok.call=verify,{source}{device}"]
        file = image.replace(",", ",,")  # QEMU's option syntax: a comma in a value is doubled
        if case.drive == "floppy":
            drives = ["-drive", f"file={file},if=floppy,format=raw,index=0" + (",readonly=on" if case.read_only else "")]
        else:
            drives = ["-device", "qemu-xhci", "-drive", f"file={file},if=none,id=stick,format=raw"
                      + (",readonly=on" if case.read_only else ""), "-device", "usb-storage,drive=stick"]
        return [QEMU, "-accel", "tcg", "-m", "512", "-smp", "1", "-display", "none", "-vga", "none",
                "-nic", "none", "-monitor", "none", "-serial", "file:" + serial.replace(",", ",,"),
                "-no-reboot", "-kernel", self.vmlinuz, "-initrd", self.initramfs,
                "-append", " ".join(command_line)] + drives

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
            handle.write(self.blanks[case.diskette_kb])
        serial = os.path.join(folder, "serial.log")
        with open(os.path.join(folder, "qemu.log"), "wb") as log:
            qemu = subprocess.Popen(self.qemu_arguments(case, image, serial), stdin=subprocess.DEVNULL,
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
        size = case.diskette_kb * 1024
        if not report.device.startswith(f"{DEVICES[case.drive]} {size} bytes"):
            problems.append(f"the device: {report.device or 'not reported'}, expected {size} bytes")
        for number, (command, expected) in enumerate((("write", case.write), ("verify", case.verify)), 1):
            call = report.calls.get(number)
            if call is None or call.status is None:
                problems.append(f"mervok {command} did not report")
                continue
            said = (call.stdout + call.stderr).decode(errors="replace")
            if call.status != expected.status or expected.says not in said:
                problems.append(f"mervok {command} ended with {call.status} (expected {expected.status}"
                                f" and {expected.says!r}): {said.strip()!r}")
        expected_bytes = self.carried[case.image_kb] if case.written else self.blanks[case.diskette_kb]
        if after != expected_bytes:
            problems.append("the image file is not the carried image" if case.written
                            else "the image file changed although the write was refused")
        if report.ended and report.sha256 != hashlib.sha256(expected_bytes).hexdigest():
            problems.append(f"the driver reads back SHA-256 {report.sha256 or 'none'}, not that of the expected bytes")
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
    try:
        busybox_folder = os.path.join(work, "busybox")
        shutil.rmtree(busybox_folder, ignore_errors=True)
        checked(["dpkg-deb", "-x", busybox_deb, busybox_folder])
        busybox = os.path.join(busybox_folder, "bin", "busybox")
        kernel = prepare_kernel(work, kernel_deb, busybox, version)
        initramfs = make_initramfs(work, cmake, build, kernel, busybox, version)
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
