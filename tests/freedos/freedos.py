"""Runs one DOS program on FreeDOS in QEMU, headless and bounded in time.

A real DOS kernel for the peer tests: the program's INT 21h and INT 26h go through FreeDOS and the
BIOS to QEMU's emulated floppy controller, so a diskette image given as drive A: or B: really
changes. Only Python's standard library is used; the machine needs qemu-system-x86 (QEMU is run
as /usr/libexec/qemu-system-i386, not the /usr/bin shell wrapper, so that a time-out ends QEMU
itself), mtools and dosfstools.

How one run works:
  - drive C: is a small partitioned hard disk image (MBR, one FAT16 partition, CHS 16 heads x 63
    sectors) made for the run: the files given, FreeDOS's COMMAND.COM (from the boot diskette),
    RUN.BAT and QUIT.COM in C:\\FDRUN;
  - a copy of the boot diskette is drive A:, its CONFIG.SYS changed so that the shell is
    C:\\FDRUN\\COMMAND.COM with C:\\FDRUN\\RUN.BAT as its start-up batch file: once booted, the boot
    diskette can be taken out;
  - RUN.BAT changes to the directory given and runs the command line with standard output to COM1
    (captured by `-serial file:`) and, if asked, standard input from a file on C:; QUIT.COM then
    powers QEMU off through the isa-debug-exit device with the ERRORLEVEL, which is also written
    to C:\\FDRUN\\RC.TXT (exact for all 256 codes);
  - steps act on the running machine through QEMU's monitor on a unix socket: each waits until a
    text appears on COM1 or on the screen, then issues monitor commands (`change floppy0 IMG raw`,
    `eject -f floppy0`, `sendkey ret`, ...);
  - the guest's clock counts its instructions (-icount), so that its timing does not depend on
    the host's load; a step may pause for a user's few seconds between a diskette change and a key;
  - a run that does not end within its bound is killed, and the screen is saved (screendump, as
    PNG) next to the run's other files, together with the screen's text.

Usage from Python (tests/freedos/ on sys.path):

    import freedos
    result = freedos.run(freedos.Machine(
        work_dir="out/case", boot_dir=freedos.boot_dir(project_root),
        files={"MERVOK.EXE": "build/dos/MERVOK.EXE", "KEYS.TXT": b"\\r"},
        command="MERVOK.EXE B:", stdin="KEYS.TXT",
        floppy_b="target.img"))
    result.exit_code   # the program's exit code, or None when the run did not finish
    result.output      # the bytes the program wrote to standard output
    result.failure     # None, or one line that says why the run did not finish
    freedos.read_hard_disk_file("out/case/c.img", "REPORT.TXT")  # a file the program left on C:

Every file of a run stays in its work folder: boot.img, c.img (drive C:), com1.out, qemu.log,
runner.log (what the runner did when), and on a time-out screen.png and screen.txt.

Usage from a shell (see --help): python3 tests/freedos/freedos.py --file PROGRAM.EXE ...
"""

import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple, Union

PROJECT_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(PROJECT_ROOT, "scripts"))
from screen_text import lines as screen_lines  # noqa: E402

QEMU = "/usr/libexec/qemu-system-i386"
# The diskettes come from outside the project; see README.md of that folder.
BOOT_DIR_VARIABLE = "MERVOK_FREEDOS_DIR"
BOOT_DIR_DEFAULT = os.path.join("..", "shared", "peers", "freedos")
BOOT_IMAGES = {"1440": "boot-1440.img", "360": "boot-360.img"}

# The hard disk: 20 cylinders of 16 heads x 63 sectors (about 10 MB), one FAT16 partition from
# sector 63 to the end, as FreeDOS expects of a disk that QEMU presents with that geometry.
HEADS = 16
SECTORS_PER_TRACK = 63
CYLINDERS = 20
SECTOR_BYTES = 512
PARTITION_START = SECTORS_PER_TRACK
DISK_SECTORS = CYLINDERS * HEADS * SECTORS_PER_TRACK
PARTITION_SECTORS = DISK_SECTORS - PARTITION_START
PARTITION_OFFSET = PARTITION_START * SECTOR_BYTES

RUNNER_FOLDER = "FDRUN"
# QUIT.COM: reads a decimal number from its command tail and writes it to port F4h (QEMU's
# isa-debug-exit powers off with exit status (value << 1) | 1); without that device it ends with
# the number as its own exit code.
#   mov si,81h / xor bx,bx / next: lodsb / cmp al,' ' / je next / sub al,'0' / cmp al,9 / ja done
#   mov ah,0 / xchg ax,bx / mov cx,10 / mul cx / add bx,ax / jmp next
#   done: mov al,bl / out 0F4h,al / mov ah,4Ch / int 21h
QUIT_COM = bytes.fromhex("be810031dbac3c2074fb2c303c09770cb40093b90a00f7e101c3ebe988d8"
                         "e6f4b44ccd21")

Content = Union[bytes, str]  # the bytes themselves, or the path of a host file


def boot_dir(project_root: str) -> str:
    """The folder with the FreeDOS boot diskettes: $MERVOK_FREEDOS_DIR, else ../shared/peers/freedos
    relative to the project's root."""
    folder = os.environ.get(BOOT_DIR_VARIABLE) or os.path.join(project_root, BOOT_DIR_DEFAULT)
    return os.path.normpath(folder)


def missing_boot_diskettes(folder: str) -> List[str]:
    return [os.path.join(folder, name) for name in BOOT_IMAGES.values()
            if not os.path.isfile(os.path.join(folder, name))]


@dataclass
class Step:
    """Waits until `output` appears in what the program wrote to COM1, or `screen` on the text
    screen (either, or neither: then at once), then `pause` seconds more, then sends each monitor
    command in turn.

    A pause belongs between a diskette change and the key that follows it, as a user takes one:
    DOS takes a drive that it read less than about two seconds ago to hold the same diskette."""
    monitor: List[str]
    output: Optional[bytes] = None
    screen: Optional[str] = None
    pause: float = 0.0


@dataclass
class Machine:
    work_dir: str                       # made if missing; keeps every file of the run
    boot_dir: str                       # the folder with boot-1440.img and boot-360.img
    command: str                        # the DOS command line, e.g. "MERVOK.EXE B:"
    files: Dict[str, Content] = field(default_factory=dict)  # DOS path on C: -> content
    directory: str = "\\"               # current directory on C: for the command
    stdin: Optional[str] = None         # DOS path of a file for standard input, or the keyboard
    boot: str = "1440"                  # which boot diskette: "1440" or "360" (a 5.25-inch A:)
    floppy_b: Optional[str] = None      # host image for drive B:, written in place
    read_only_b: bool = False           # drive B: write-protected (readonly=on)
    write_error_b: Optional[int] = None  # a write error at this sector of drive B: (QEMU's blkdebug)
    steps: List[Step] = field(default_factory=list)
    seconds: float = 60.0               # the bound of the whole run, boot included


@dataclass
class Result:
    exit_code: Optional[int]            # the program's exit code; None if it did not finish
    output: bytes                       # the program's standard output, as captured on COM1
    failure: Optional[str]              # None, or why the run did not finish
    screen_text: str = ""               # the text screen at the end (on failure)
    screen_file: Optional[str] = None   # the screen as PNG on failure
    seconds: float = 0.0


class RunnerError(Exception):
    """A run that could not be set up (a missing tool or file)."""


def _content_bytes(content: Content) -> bytes:
    if isinstance(content, bytes):
        return content
    with open(content, "rb") as handle:
        return handle.read()


def _tool(name: str) -> str:
    path = shutil.which(name) or (os.path.join("/sbin", name) if os.path.exists(
        os.path.join("/sbin", name)) else None)
    if not path:
        raise RunnerError(f"{name} not found (Debian packages mtools, dosfstools, qemu-system-x86)")
    return path


def _mtools(args: List[str]) -> None:
    environment = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
    done = subprocess.run(args, env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RunnerError(f"{os.path.basename(args[0])} failed: {done.stdout.decode(errors='replace').strip()}")


def _chs(sector: int) -> bytes:
    cylinder, rest = divmod(sector, HEADS * SECTORS_PER_TRACK)
    head, index = divmod(rest, SECTORS_PER_TRACK)
    return bytes([head, ((cylinder >> 2) & 0xC0) | (index + 1), cylinder & 0xFF])


def make_hard_disk(path: str, files: Dict[str, Content]) -> None:
    """A partitioned FAT16 hard disk image at `path` holding `files` (DOS paths, backslashes)."""
    with open(path, "wb") as image:
        image.truncate(DISK_SECTORS * SECTOR_BYTES)
        entry = (bytes([0x00]) + _chs(PARTITION_START) + bytes([0x04])  # FAT16, below 32 MB
                 + _chs(DISK_SECTORS - 1) + struct.pack("<II", PARTITION_START, PARTITION_SECTORS))
        image.seek(446)
        image.write(entry + bytes(48) + b"\x55\xaa")
    blocks = PARTITION_SECTORS // 2
    done = subprocess.run([_tool("mkfs.fat"), "-F", "16", "--offset", str(PARTITION_START),
                           "-h", str(PARTITION_START), "-g", f"{HEADS}/{SECTORS_PER_TRACK}",
                           "-n", "FDRUN", path, str(blocks)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RunnerError("mkfs.fat failed: " + done.stdout.decode(errors="replace").strip())
    target = f"{path}@@{PARTITION_OFFSET}"
    folders = set()
    staging = path + ".files"
    os.makedirs(staging, exist_ok=True)
    for number, (dos_path, content) in enumerate(sorted(files.items())):
        parts = [part for part in dos_path.replace("/", "\\").split("\\") if part]
        for depth in range(1, len(parts)):
            folder = "/".join(parts[:depth])
            if folder not in folders:
                _mtools([_tool("mmd"), "-i", target, "::" + folder])
                folders.add(folder)
        host = os.path.join(staging, str(number))
        with open(host, "wb") as handle:
            handle.write(_content_bytes(content))
        _mtools([_tool("mcopy"), "-o", "-i", target, host, "::" + "/".join(parts)])
    shutil.rmtree(staging, ignore_errors=True)


def read_hard_disk_file(path: str, dos_path: str) -> Optional[bytes]:
    """A file of the run's drive C: after the run, or None if it is not there."""
    environment = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    done = subprocess.run([_tool("mtype"), "-i", f"{path}@@{PARTITION_OFFSET}",
                           "::" + dos_path.replace("\\", "/").lstrip("/")],
                          env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.stdout if done.returncode == 0 else None


def _boot_diskette(machine: Machine, path: str) -> bytes:
    """Copies the boot diskette to `path` with a CONFIG.SYS whose shell lives on C:, and returns
    the diskette's COMMAND.COM."""
    source = os.path.join(machine.boot_dir, BOOT_IMAGES[machine.boot])
    if not os.path.isfile(source):
        raise RunnerError(f"the FreeDOS boot diskette {source} is missing")
    shutil.copyfile(source, path)
    os.chmod(path, 0o644)
    shell = path + ".COMMAND.COM"
    _mtools([_tool("mcopy"), "-o", "-i", path, "::COMMAND.COM", shell])
    config = path + ".CONFIG.SYS"
    with open(config, "wb") as handle:
        handle.write(("FILES=20\r\nBUFFERS=20\r\n"
                      f"SHELL=C:\\{RUNNER_FOLDER}\\COMMAND.COM C:\\{RUNNER_FOLDER} /E:1024 "
                      f"/P=C:\\{RUNNER_FOLDER}\\RUN.BAT\r\n").encode())
    _mtools([_tool("mcopy"), "-o", "-i", path, config, "::CONFIG.SYS"])
    content = _content_bytes(shell)
    os.remove(shell)
    os.remove(config)
    return content


def _run_batch(machine: Machine) -> bytes:
    folder = machine.directory if machine.directory.startswith("\\") else "\\" + machine.directory
    redirect = f" < {machine.stdin}" if machine.stdin else ""
    lines = ["@ECHO OFF", "C:", f"CD {folder}", f"{machine.command}{redirect} > COM1",
             f"ECHO %ERRORLEVEL%> C:\\{RUNNER_FOLDER}\\RC.TXT",
             f"C:\\{RUNNER_FOLDER}\\QUIT.COM %ERRORLEVEL%"]
    return ("\r\n".join(lines) + "\r\n").encode()


class Monitor:
    """QEMU's human monitor on a unix socket: one command at a time, its answer as text."""

    def __init__(self, path: str, deadline: float, process: subprocess.Popen):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self.socket.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if time.monotonic() > deadline or process.poll() is not None:
                    raise
                time.sleep(0.02)
        self.socket.settimeout(10)
        self._read_prompt()

    def _read_prompt(self) -> str:
        answer = b""
        while not answer.endswith(b"(qemu) "):
            chunk = self.socket.recv(65536)
            if not chunk:
                raise ConnectionError("QEMU closed its monitor")
            answer += chunk
        return answer[:-len(b"(qemu) ")].decode(errors="replace")

    def command(self, text: str) -> str:
        self.socket.sendall(text.encode() + b"\n")
        answer = self._read_prompt()
        # The monitor echoes the command with terminal control sequences first.
        return answer.split("\r\n", 1)[1] if "\r\n" in answer else ""

    def screen_text(self) -> str:
        """The 80 x 25 text screen (video memory at B8000h), one line per row."""
        answer = self.command("xp /2000xh 0xb8000")
        memory = b""
        for line in answer.splitlines():
            if ":" in line:
                memory += b"".join(struct.pack("<H", int(word, 16)) for word in line.split(":", 1)[1].split())
        return "\n".join(screen_lines(memory))

    def close(self) -> None:
        self.socket.close()


def _save_screen(monitor: Optional[Monitor], work_dir: str) -> Tuple[str, Optional[str]]:
    if monitor is None:
        return "", None
    try:
        text = monitor.screen_text()
        with open(os.path.join(work_dir, "screen.txt"), "w", encoding="utf-8") as handle:
            handle.write(text + "\n")
        # QEMU writes the PNG picture itself; the monitor takes the name as a quoted string.
        png = os.path.join(work_dir, "screen.png")
        quoted = png.replace("\\", "\\\\").replace('"', '\\"')
        monitor.command(f'screendump "{quoted}" -f png')
        return text, png if os.path.isfile(png) else None
    except (OSError, ValueError):
        return "", None


def run(machine: Machine) -> Result:
    """Boots FreeDOS, runs the command, and returns what it did. Raises RunnerError when the run
    cannot be set up; a run that does not finish is a Result with `failure` set."""
    started = time.monotonic()
    deadline = started + machine.seconds
    work = os.path.abspath(machine.work_dir)
    os.makedirs(work, exist_ok=True)
    boot = os.path.join(work, "boot.img")
    disk = os.path.join(work, "c.img")
    serial = os.path.join(work, "com1.out")
    if os.path.exists(serial):
        os.remove(serial)

    shell = _boot_diskette(machine, boot)
    files = dict(machine.files)
    files[f"{RUNNER_FOLDER}\\COMMAND.COM"] = shell
    files[f"{RUNNER_FOLDER}\\RUN.BAT"] = _run_batch(machine)
    files[f"{RUNNER_FOLDER}\\QUIT.COM"] = QUIT_COM
    make_hard_disk(disk, files)

    if not os.access(QEMU, os.X_OK):
        raise RunnerError(f"{QEMU} not found (Debian package qemu-system-x86)")
    # A unix socket's path has room for about 100 bytes: the monitor's lives in a folder of
    # its own in the temporary folder, not in the (perhaps deep) work folder.
    monitor_folder = tempfile.mkdtemp(prefix="fdrun.")
    monitor_path = os.path.join(monitor_folder, "monitor")
    arguments = [QEMU, "-nodefaults", "-display", "none", "-vga", "std", "-m", "16",
                 "-machine", "pc", "-boot", "a", "-no-reboot",
                 "-drive", f"file={boot},if=floppy,index=0,format=raw",
                 "-drive", f"file={disk},if=ide,index=0,format=raw",
                 "-serial", f"file:{serial}",
                 "-monitor", f"unix:{monitor_path},server=on,wait=off",
                 "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                 # The guest's clock counts its instructions and skips its idle time: the BIOS's
                 # time-outs and DOS's diskette-change window do not depend on the host's load
                 # (in real time, parallel runs stalled for half a minute in the kernel's disk
                 # set-up now and then).
                 "-icount", "shift=auto,sleep=off"]
    if machine.floppy_b:
        readonly = ",readonly=on" if machine.read_only_b else ""
        image = os.path.abspath(machine.floppy_b).replace(",", ",,")
        if machine.write_error_b is None:
            medium = f"file={image},format=raw"
        else:
            # blkdebug under the raw format, so that the raw driver's writes reach it: every write
            # that holds the sector fails with EIO, which the floppy controller reports to DOS.
            rules = os.path.join(work, "blkdebug.conf")
            with open(rules, "w", encoding="utf-8") as handle:
                handle.write('[inject-error]\nevent = "write_aio"\niotype = "write"\nerrno = "5"\n'
                             f'sector = "{machine.write_error_b}"\nonce = "off"\n')
            medium = (f"driver=raw,file.driver=blkdebug,file.config={rules.replace(',', ',,')},"
                      f"file.image.filename={image}")
        arguments += ["-drive", f"{medium},if=floppy,index=1{readonly}"]
    events = open(os.path.join(work, "runner.log"), "w", encoding="utf-8")

    def event(text: str) -> None:
        events.write(f"{time.monotonic() - started:7.2f} s  {text}\n")
        events.flush()

    monitor = None
    failure = None
    process = None
    screen_text, screen_file = "", None
    # Whatever happens from here on (a step that fails, an interrupt), QEMU is ended, the
    # monitor's folder removed and the log closed.
    try:
        with open(os.path.join(work, "qemu.log"), "wb") as log:
            process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        event("QEMU started: " + " ".join(arguments))
        try:
            monitor = Monitor(monitor_path, deadline, process)
            event("monitor connected")
            pending = list(machine.steps)
            while process.poll() is None:
                if time.monotonic() > deadline:
                    failure = f"the run did not finish within {machine.seconds:g} s"
                    if pending:
                        waited = pending[0].output or pending[0].screen
                        failure += f" (still waiting for {waited!r})"
                    break
                if pending:
                    step = pending[0]
                    ready = True
                    if step.output is not None:
                        ready = step.output in _read(serial)
                    if ready and step.screen is not None:
                        ready = step.screen in monitor.screen_text()
                    if ready:
                        if step.pause:
                            time.sleep(step.pause)
                        for command in step.monitor:
                            answer = monitor.command(command).strip()
                            event(f"monitor: {command}" + (f" -> {answer}" if answer else ""))
                        pending.pop(0)
                        continue
                time.sleep(0.05)
        except (OSError, ConnectionError) as error:
            if process.poll() is None:
                failure = f"the QEMU monitor failed: {error}"
        if failure is not None:
            screen_text, screen_file = _save_screen(monitor, work)
    finally:
        if monitor is not None:
            monitor.close()
        if process is not None:
            if process.poll() is None:
                process.kill()
            status = process.wait()
            event(f"QEMU ended with status {status}" + (f": {failure}" if failure else ""))
        shutil.rmtree(monitor_folder, ignore_errors=True)
        events.close()
    output = _read(serial)
    exit_code = None
    if failure is None:
        recorded = read_hard_disk_file(disk, f"{RUNNER_FOLDER}\\RC.TXT")
        digits = recorded.decode(errors="replace").strip() if recorded else ""
        if status & 1 and digits.isdigit() and (int(digits) << 1 | 1) & 0xFF == status:
            exit_code = int(digits)
        else:
            failure = (f"QEMU ended with status {status} and ERRORLEVEL '{digits}': the batch file "
                       "did not power the machine off")
            log = _read(os.path.join(work, "qemu.log")).decode(errors="replace").strip()
            if log:
                failure += f" (QEMU: {log.splitlines()[-1]})"
    return Result(exit_code, output, failure, screen_text, screen_file, time.monotonic() - started)


def _read(path: str) -> bytes:
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return b""


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(
        description="Runs a DOS program on FreeDOS in QEMU: the files on a fresh drive C:, "
                    "standard output from COM1 to this standard output.",
        epilog="Exit status: the program's exit code; 125 when the run did not finish (the "
               "screen is then saved in the work folder); 2 for a bad command line.")
    parser.add_argument("--work", required=True, help="folder for the run's files (made if missing)")
    parser.add_argument("--file", action="append", default=[], metavar="[DOSPATH=]HOSTFILE",
                        help="a file for drive C: (repeatable); without DOSPATH, its name in C:\\")
    parser.add_argument("--cwd", default="\\", help="current directory on C: (default \\)")
    parser.add_argument("--stdin", help="DOS path of the file for standard input (default: the keyboard)")
    parser.add_argument("--boot", choices=sorted(BOOT_IMAGES), default="1440",
                        help="the boot diskette, which fixes the type of drive A: (default 1440)")
    parser.add_argument("--drive-b", help="diskette image for drive B:, written in place")
    parser.add_argument("--write-protect-b", action="store_true", help="drive B: write-protected")
    parser.add_argument("--after", nargs=2, action="append", default=[], metavar=("TEXT", "COMMAND"),
                        help="once TEXT is on COM1, send the monitor COMMAND (repeatable, in order)")
    parser.add_argument("--seconds", type=float, default=60.0, help="bound of the run (default 60)")
    parser.add_argument("command", help="the DOS command line, e.g. 'MERVOK.EXE B:'")
    options = parser.parse_args(argv)
    files = {}
    for item in options.file:
        dos_path, _, host = item.rpartition("=")
        files[dos_path or os.path.basename(host).upper()] = host
    machine = Machine(work_dir=options.work, boot_dir=boot_dir(PROJECT_ROOT), command=options.command,
                      files=files, directory=options.cwd, stdin=options.stdin, boot=options.boot,
                      floppy_b=options.drive_b, read_only_b=options.write_protect_b,
                      steps=[Step(monitor=[command], output=text.encode()) for text, command in options.after],
                      seconds=options.seconds)
    try:
        result = run(machine)
    except RunnerError as error:
        print(f"freedos: {error}", file=sys.stderr)
        return 125
    sys.stdout.buffer.write(result.output)
    if result.failure:
        print(f"freedos: {result.failure}; screen: {result.screen_file}", file=sys.stderr)
        return 125
    return result.exit_code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
