"""mervok write on a terminal, onto a device as slow as a real diskette drive.

The target is a loop device throttled by the cgroup v1 blkio controller to 40 KiB/s (a real
floppy's speed) for the one process of mervok, which runs on a pseudo-terminal of 60 or 120
columns. Proven here: the progress bar fits the terminal's width and is redrawn in place (never
wrapped), says KiB/s, and is never ahead of what has reached the device (after the write's 100%
the read-back begins within one chunk's time); Ctrl+C (typed on the terminal), SIGTERM and SIGHUP
end each phase (and extract's read of a drive, which then leaves no image) within one chunk's
time, with exit status 130, 143 or 129, the phase named and the target's state told truly; a
target that holds files, and a loop device (no diskette drive), is written over only after a y
on the terminal.

Usage: terminal_tests.py MERVOK SELF-FILE
  MERVOK     the built mervok
  SELF-FILE  a self-file (the 5.25-inch 360 KB one keeps the runs short)
Needs root, loop devices and /sys/fs/cgroup/blkio; without them the tests are skipped (status
77), or fail when CI=true. Exit status: 0 when every case passed, 1 when one failed.
"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Tuple, Union

SKIPPED = 77
# The tests' one maker of blank diskettes besides `mervok format`.
STANDARD_DISKETTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                                 "standard_diskette.sh")
BLKIO = "/sys/fs/cgroup/blkio"
CHUNK_BYTES = 18 * 512
SLOW_BYTES_PER_SECOND = 40 * 1024
CHUNK_SECONDS = CHUNK_BYTES / SLOW_BYTES_PER_SECOND  # 0.225 s
# What a loaded machine may add to one chunk's time before a process answers.
SLACK_SECONDS = 0.3
RUN_SECONDS = 60
BAR = re.compile(r"(writing|reading back|reading) .* (\d+)% ")
ERASE_LINE = "\x1b[K"
ECHOED_CTRL_C = "^C"  # the terminal's own echo of the key, behind the bar


@dataclass
class Run:
    status: int = -1
    output: bytes = b""
    pieces: List[Tuple[float, bytes]] = field(default_factory=list)  # when each piece arrived
    acted_at: Optional[float] = None  # when the action (a key typed) was taken
    ended_at: float = 0.0

    def text(self) -> str:
        return self.output.decode(errors="replace")

    def frames(self) -> List[Tuple[float, str]]:
        """The bar's drawings, each with the time its last character arrived (a drawing ends only
        where the next begins, with its carriage return)."""
        frames, line, last = [], "", 0.0
        for moment, piece in self.pieces:
            for character in piece.decode(errors="replace"):
                if character not in "\r\n":
                    line, last = line + character, moment
                    continue
                line = line.replace(ERASE_LINE, "").replace(ECHOED_CTRL_C, "")
                if BAR.match(line):
                    frames.append((last, line))
                line = ""
        return frames


def in_terminal(arguments: List[str], columns: int, cgroup: Optional[str] = None,
                act: Optional[Callable[[str], Union[bytes, int, None]]] = None) -> Run:
    """Runs ARGUMENTS on a new pseudo-terminal of COLUMNS columns (in CGROUP, if given). ACT sees
    the output so far after each piece; the first time it returns bytes they are typed, a number
    is a signal sent to the command."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
            if cgroup:
                with open(os.path.join(cgroup, "cgroup.procs"), "w") as procs:
                    procs.write(str(os.getpid()))
            os.execv(arguments[0], arguments)
        finally:
            os._exit(127)
    run = Run()
    deadline = time.monotonic() + RUN_SECONDS
    while time.monotonic() < deadline:
        if not select.select([terminal], [], [], deadline - time.monotonic())[0]:
            break
        try:
            piece = os.read(terminal, 65536)
        except OSError:  # EIO: the command has closed the terminal
            break
        if not piece:
            break
        run.pieces.append((time.monotonic(), piece))
        run.output += piece
        if act and run.acted_at is None:
            keys = act(run.text())
            if isinstance(keys, int):
                os.kill(pid, keys)
                run.acted_at = time.monotonic()
            elif keys:
                os.write(terminal, keys)
                run.acted_at = time.monotonic()
    else:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    run.ended_at = time.monotonic()
    os.close(terminal)
    run.status = os.waitstatus_to_exitcode(status)
    return run


class Machine:
    """Loop devices and blkio cgroups of one test run, removed at its end."""

    def __init__(self, work: str):
        self.work = work
        self.devices: List[str] = []
        self.cgroups: List[str] = []

    def loop(self, image: str) -> str:
        device = subprocess.run(["losetup", "-f", "--show", image], check=True, capture_output=True,
                                text=True).stdout.strip()
        self.devices.append(device)
        return device

    def throttled(self, device: str, write: bool, read: bool) -> str:
        number = os.stat(device).st_rdev
        cgroup = os.path.join(BLKIO, f"mervok-terminal-{os.getpid()}-{len(self.cgroups)}")
        os.mkdir(cgroup)
        self.cgroups.append(cgroup)
        for kind, wanted in (("write", write), ("read", read)):
            if wanted:
                with open(os.path.join(cgroup, f"blkio.throttle.{kind}_bps_device"), "w") as limit:
                    limit.write(f"{os.major(number)}:{os.minor(number)} {SLOW_BYTES_PER_SECOND}")
        return cgroup

    def close(self) -> None:
        for cgroup in self.cgroups:
            os.rmdir(cgroup)
        for device in self.devices:
            subprocess.run(["losetup", "-d", device])


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, name: str, passed: bool, detail: str = "") -> None:
        print(f"ok: {name}" if passed else f"FAIL: {name}: {detail}")
        self.failures += 0 if passed else 1

    def bars_fit(self, name: str, run: Run, columns: int) -> None:
        frames = run.frames()
        widest = max((len(line) for _, line in frames), default=0)
        self.check(f"{name}: the bar is drawn", len(frames) > 0, run.text()[-300:])
        self.check(f"{name}: every bar fits {columns} columns", widest <= columns - 1, f"a bar of {widest}")
        # Redrawn in place: from the first bar to the summary no line ends.
        text = run.text()
        first = text.find("writing ")
        summary = max(text.rfind(": 5.25-inch"), text.rfind("mervok write: "))
        self.check(f"{name}: the bar is never wrapped", first >= 0 and "\n" not in text[first:summary], repr(text[first:summary][:200]))
        self.check(f"{name}: the rate in binary units", all("KiB/s" in line or "MiB/s" in line for _, line in frames)
                   and "MB/s" not in text and "KB/s" not in text)


def main(argv: List[str]) -> int:
    if len(argv) != 2 or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n", 2)[2].strip())
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    mervok, self_file = (os.path.abspath(argument) for argument in argv)
    missing = ("not root" if os.geteuid() != 0 else "no blkio controller at " + BLKIO if not os.path.isdir(BLKIO)
               else "no loop devices" if subprocess.run(["losetup", "-f"], capture_output=True).returncode != 0
               else "")
    if missing:
        print(("FAIL: " if os.environ.get("CI") == "true" else "SKIP: ") + f"{missing}: a slow device cannot be made")
        return 1 if os.environ.get("CI") == "true" else SKIPPED

    checks = Checks()
    work = tempfile.mkdtemp()
    machine = Machine(work)
    try:
        carried = os.path.join(work, "carried.img")
        subprocess.run([mervok, "extract", self_file, "-o", carried], check=True, capture_output=True)
        image = open(carried, "rb").read()
        chunks = len(image) // CHUNK_BYTES
        blank = os.path.join(work, "blank.img")
        subprocess.run(["bash", STANDARD_DISKETTE, blank, str(len(image) // 1024), "-n", "BLANK"], check=True,
                       capture_output=True)
        former = open(blank, "rb").read()

        def target(name: str, contents: bytes) -> Tuple[str, str]:
            path = os.path.join(work, name)
            with open(path, "wb") as handle:
                handle.write(contents)
            return path, machine.loop(path)

        # How each stop is made, its name in the statement and its exit status.
        stops = {"Ctrl+C": (b"\x03", 130), "SIGTERM": (signal.SIGTERM, 143), "SIGHUP": (signal.SIGHUP, 129)}

        def stopped(phase: str, name: str, write: bool, read: bool, stop: str = "Ctrl+C") -> Tuple[str, Run]:
            """A write onto a new target NAME, 120 columns, its writes or reads throttled, with
            Ctrl+C typed (or a signal sent) once the bar of PHASE shows chunk 4: it must end with
            the stop's exit status within one chunk's time."""
            path, device = target(name, former)
            action, expected = stops[stop]
            run = in_terminal([mervok, "write", "--yes", self_file, device], 120,
                              machine.throttled(device, write=write, read=read),
                              act=lambda text: action if re.search(phase + r" .* 4/", text) else None)
            answer = (run.ended_at - run.acted_at) if run.acted_at else float("inf")
            checks.check(f"{stop} while {phase}: exit status {expected} within one chunk's time ({answer:.2f} s)",
                         run.status == expected and answer <= CHUNK_SECONDS + SLACK_SECONDS,
                         f"{run.status}: {run.text()[-300:]}")
            # The key's echo lands behind the bar; the bar goes at once, echo and all, and is not
            # drawn again: the message stands on a line of its own. A signal has no echo: the bar
            # goes all the same.
            text = run.text()
            if stop == "Ctrl+C":
                after = text[text.rfind(ECHOED_CTRL_C) + len(ECHOED_CTRL_C):] if ECHOED_CTRL_C in text else ""
            else:
                after = text[text.rfind("\r" + ERASE_LINE, 0, text.rfind("mervok write: ")):]
            message = after.find("mervok write: ")
            checks.check(f"{stop} while {phase}: the bar is erased and not drawn again",
                         after.startswith("\r" + ERASE_LINE) and message >= 0 and not BAR.search(after[:message]),
                         repr(after[:160]))
            return path, run

        # A whole write, 60 columns, the writes throttled.
        path, device = target("whole.img", former)
        run = in_terminal([mervok, "write", "--yes", self_file, device], 60, machine.throttled(device, write=True, read=False))
        checks.check("whole write: exit status 0", run.status == 0, run.text()[-300:])
        checks.check("whole write: the target is the carried image", open(path, "rb").read() == image)
        checks.check("whole write: the summary says how the read-back was read",
                     "read back equal, from the diskette itself, past every cache" in run.text(), run.text()[-300:])
        checks.bars_fit("whole write, 60 columns", run, 60)
        checks.check("whole write: the throttled bar says KiB/s",
                     all("KiB/s" in line for _, line in run.frames() if line.startswith("writing")))
        writing = [(moment, line) for moment, line in run.frames() if line.startswith("writing")]
        reading = [(moment, line) for moment, line in run.frames() if line.startswith("reading back")]
        if writing and reading:
            paced = writing[-1][0] - writing[0][0]
            checks.check("whole write: the bar moves at the device's pace", paced >= 0.7 * (chunks - 1) * CHUNK_SECONDS,
                         f"{chunks} chunks shown in {paced:.2f} s")
            gap = reading[0][0] - writing[-1][0]
            checks.check(f"whole write: after 100% the read-back begins within one chunk's time ({gap:.2f} s)",
                         "100%" in writing[-1][1] and gap <= CHUNK_SECONDS + SLACK_SECONDS, writing[-1][1])
        else:
            checks.check("whole write: both phases have a bar", False, run.text()[-300:])

        # Ctrl+C, SIGTERM and SIGHUP while writing, 120 columns: the same statement of what the
        # target holds.
        for stop in ("Ctrl+C", "SIGTERM", "SIGHUP"):
            path, run = stopped("writing", f"stopped-writing-{stop.replace('+', '')}.img", write=True, read=False, stop=stop)
            said = re.search(r"stopped by " + re.escape(stop) + r" after (\d+) of \d+ chunks while writing: the target "
                             r"holds the image's first ([\d,]+) of", run.text())
            written = int(said.group(1)) if said else -1
            after = open(path, "rb").read()
            checks.check(f"{stop} while writing: the phase and the target's state are told, truly",
                         said is not None and 4 <= written < chunks
                         and after[:written * CHUNK_BYTES] == image[:written * CHUNK_BYTES]
                         and after[written * CHUNK_BYTES:] == former[written * CHUNK_BYTES:], run.text()[-300:])
            if stop == "Ctrl+C":
                checks.bars_fit("Ctrl+C while writing, 120 columns", run, 120)
                checks.check("120 columns: the bar uses the width", max(len(line) for _, line in run.frames()) > 100)

        # Ctrl+C and SIGTERM while reading back, 120 columns, the reads throttled.
        for stop in ("Ctrl+C", "SIGTERM"):
            path, run = stopped("reading back", f"stopped-reading-{stop.replace('+', '')}.img", write=False, read=True, stop=stop)
            checks.check(f"{stop} while reading back: the phase is named, the whole image written",
                         re.search(r"stopped by " + re.escape(stop) + r" after reading back \d+ of \d+ chunks; all \d+ "
                                   r"chunks were written", run.text()) is not None
                         and open(path, "rb").read() == image, run.text()[-300:])
            if stop == "Ctrl+C":
                checks.bars_fit("Ctrl+C while reading back, 120 columns", run, 120)

        # extract reading a drive, its reads throttled: SIGTERM ends it within one chunk, and no
        # image is left behind.
        path, device = target("extracted-from.img", image)
        output = os.path.join(work, "extracted.img")
        run = in_terminal([mervok, "extract", device, "-o", output], 120, machine.throttled(device, write=False, read=True),
                          act=lambda text: signal.SIGTERM if re.search(r"reading .* 4/", text) else None)
        answer = (run.ended_at - run.acted_at) if run.acted_at else float("inf")
        checks.check(f"SIGTERM while extract reads: exit status 143 within one chunk's time ({answer:.2f} s), no image",
                     run.status == 143 and answer <= CHUNK_SECONDS + SLACK_SECONDS and not os.path.exists(output)
                     and "stopped by SIGTERM while reading" in run.text(), f"{run.status}: {run.text()[-300:]}")

        # A loop device is no diskette drive: without --yes the terminal asks, Enter is No.
        path, device = target("asked.img", former)
        run = in_terminal([mervok, "write", self_file, device], 80, act=lambda text: b"\r" if "[y/N] " in text else None)
        checks.check("a loop device without --yes: asked, Enter keeps it",
                     "is a loop device of" in run.text() and "not a diskette drive. Write over it? [y/N]" in run.text()
                     and run.status == 1 and open(path, "rb").read() == former, run.text()[-300:])

        # A target that holds files (the diagnosis diskette) gets the blank's bytes only after a y
        # typed on the terminal; Enter alone is No, and so is Ctrl+D (after which a line break is
        # written: the terminal echoes none). The question is asked on the terminal itself, also
        # with standard error redirected to a file.
        errors = os.path.join(work, "errors")
        for key, status, spoken, redirected in ((b"n\r", 1, "n", False), (b"\r", 1, "Enter", False),
                                                (b"\x04", 1, "Ctrl+D", False), (b"y\r", 0, "y", False),
                                                (b"y\r", 0, "y, standard error in a file", True)):
            path = os.path.join(work, "holding.img")
            with open(path, "wb") as handle:
                handle.write(image)
            command = [mervok, "write", blank, path]
            if redirected:
                command = ["/bin/sh", "-c", 'exec "$0" write "$1" "$2" 2>"$3"', mervok, blank, path, errors]
            run = in_terminal(command, 80, act=lambda text: key if "[y/N] " in text else None)
            name = f"a target that holds files, answered {spoken}"
            checks.check(f"{name}: the question names what it holds", "holds files: DIAGNOSE.COM" in run.text(), run.text())
            checks.check(f"{name}: exit status {status}", run.status == status, run.text()[-300:])
            checks.check(f"{name}: the target is {'written' if status == 0 else 'unchanged'}",
                         open(path, "rb").read() == (former if status == 0 else image))
            if key == b"\x04":
                checks.check(f"{name}: a line break follows the question", "[y/N] \r\n" in run.text(), repr(run.text()[-200:]))

        # Standard input a terminal, but no controlling terminal to ask on (a new session): refused
        # as without a terminal, at once.
        path = os.path.join(work, "holding.img")
        with open(path, "wb") as handle:
            handle.write(image)
        master, slave = os.openpty()
        try:
            done = subprocess.run([mervok, "write", blank, path], stdin=slave, capture_output=True, text=True,
                                  start_new_session=True, timeout=RUN_SECONDS)
            checks.check("no controlling terminal: refused, not asked", done.returncode == 1
                         and "; --yes writes over it" in done.stderr and "[y/N]" not in done.stderr, done.stderr)
        except subprocess.TimeoutExpired:
            checks.check("no controlling terminal: refused, not asked", False, "it waited")
        finally:
            os.close(master)
            os.close(slave)
        checks.check("no controlling terminal: the target is unchanged", open(path, "rb").read() == image)
    finally:
        machine.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
