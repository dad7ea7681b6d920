"""Peer tests: the real MERVOK.EXE on FreeDOS in QEMU, and the same cases in the project's DOS
machine beside it.

FreeDOS's INT 26h reaches QEMU's floppy controller, so these tests prove the sector write itself:
every format ends byte-identical to the carried image, and every refusal leaves the diskette as it
was. They also cover what the DOS kernel does around the tool: a diskette swapped into drive A:
at the prompt, a 360 KB diskette in a 5.25-inch drive, the self-file found through the environment
under another name and in another folder (DOS 7.10), write protection (FreeDOS's status 8100h)
and DOS's critical-error prompt for an empty drive, answered with Fail, Retry and Abort. Each case
also runs in `mervok run` with the matching options: exit code, standard output (less the
machine's critical-error prompt) and the diskette must be the same as on FreeDOS.

Usage: freedos_peer_tests.py SELF_FILE BARE_EXECUTABLE MERVOK [CASE...]
  SELF_FILE        build/dos/MERVOK.EXE, run byte for byte
  BARE_EXECUTABLE  build/dos/bare/MERVOK.EXE, for the other formats and the broken cases
  MERVOK           build/bin/mervok (pack, extract, run)
  CASE             only the cases whose names contain one of these words
The boot diskettes come from $MERVOK_FREEDOS_DIR (default ../shared/peers/freedos beside the
project). Without them the tests are skipped (status 77), or fail when CI=true. Every run keeps
its files, and on a time-out its screen, under $MERVOK_FREEDOS_OUT (default: a folder in TMPDIR,
removed when all passed).
Exit status: 0 when every case passed, 1 when one failed, 77 when skipped, 2 for a bad call.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import freedos  # noqa: E402

SKIPPED = 77
# The tests' one maker of blank diskettes besides `mervok format` (mkfs.fat, the standard layouts).
STANDARD_DISKETTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "standard_diskette.sh")
PROMPT_END = b"(of ESC om te stoppen).\r\n"
# The machine's critical-error prompt, as `mervok run --help` describes it; removed before its
# output is compared with FreeDOS's, whose prompt goes to the screen and not to COM1.
QUESTION = rb"Abort, Retry, Ignore, Fail \(A/R/I/F\)\? "
MACHINE_CRITICAL_PROMPT = re.compile(
    rb"\r\nNo diskette in drive [AB]:\r\n" + QUESTION + rb"(?:\r\n" + QUESTION + rb")*[ARIF]\r\n")
WRITE_PROTECTED = b"De diskette is beschermd tegen schrijven.\r\n"
REFORMAT = b"Formatteer de diskette voordat u deze opnieuw gebruikt.\r\n"


@dataclass
class Case:
    name: str
    program: str                     # which self-file: "self720", "self360", "self1440", ...
    diskette: int                    # the target: a freshly formatted diskette of this many KB
    drive: str                       # "a" (swapped in at the prompt) or "b" (there from the start)
    exit_code: int
    written: Optional[bool]          # True: the carried image, False: the diskette as it was,
                                     # None: not compared (a failed write leaves its chunk undefined)
    keys: str = "\r"                 # typed at the prompt
    boot: str = "1440"
    command: str = "MERVOK.EXE"      # on C:, started from `directory`
    dos_path: str = "MERVOK.EXE"
    directory: str = "\\"
    read_only: bool = False
    empty_answer: Optional[str] = None  # drive A: empty after Enter; the critical error's answer
    output_has: List[bytes] = field(default_factory=list)
    machine: List[str] = field(default_factory=list)  # the machine's options for the same case
    # A write error at this sector of drive B: on FreeDOS; the diskette then holds the carried
    # image's first `chunks_before` chunks and the diskette's own bytes after the failing one.
    write_error: Optional[int] = None
    chunks_before: Optional[int] = None


CASES = [
    # The three formats: the built self-file (720 KB) byte for byte, the others packed.
    Case("720-drive-b", "self720", 720, "b", 0, True, command="MERVOK.EXE B:"),
    Case("720-drive-a-swapped", "self720", 720, "a", 0, True),
    Case("1440-drive-b", "self1440", 1440, "b", 0, True, command="MERVOK B:"),
    Case("360-drive-a-5.25-inch", "self360", 360, "a", 0, True, boot="360"),
    # Another name, another folder: found through the environment (FreeDOS is DOS 7.10).
    Case("renamed-in-other-folder", "self720", 720, "b", 0, True, command="\\TOOLS\\MAAK.EXE b:",
         dos_path="TOOLS\\MAAK.EXE", directory="\\WERK", machine=["--dos-version", "7.10"]),
    # Refusals: the diskette stays as it was.
    Case("esc", "self720", 720, "b", 18, False, keys="\x1b", command="MERVOK.EXE B:"),
    Case("wrong-format", "self720", 1440, "b", 16, False, command="MERVOK.EXE B:"),
    Case("no-image", "bare", 720, "b", 3, False, command="MERVOK.EXE B:"),
    Case("broken-trailer", "broken-trailer", 720, "b", 22, False, command="MERVOK.EXE B:"),
    # Write protection as FreeDOS reports it.
    Case("write-protected", "self720", 720, "b", 3, False, command="MERVOK.EXE B:", read_only=True,
         output_has=[b"(AX=8100h)", WRITE_PROTECTED], machine=["--write-protect", "b=8100h"]),
    # Any other write failure asks to format the diskette: a 360 KB diskette in a 3.5-inch drive
    # fails on FreeDOS in QEMU with 810Ch (the emulated controller's answer).
    Case("360-in-3.5-inch-drive", "self360", 360, "a", 3, None, output_has=[b"(AX=810Ch)", REFORMAT],
         machine=["--fail", "write#1=810Ch"]),
    # A bad sector inside the 6th chunk (sectors 90 to 107): the write fails there, the reformat
    # advice follows; on the machine the 6th write fails, as its fault plan says.
    Case("write-error-sector-100", "self720", 720, "b", 3, None, command="MERVOK.EXE B:",
         output_has=[b"Fout tijdens schrijven naar diskette (AX=810Ch).", REFORMAT],
         machine=["--fail", "write#6=810Ch"], write_error=100, chunks_before=5),
    # Drive A: empty after Enter: DOS's critical error, answered with each of its keys.
    Case("empty-drive-fail", "self720", 720, "a", 19, False, empty_answer="f",
         machine=["--empty", "a"]),
    Case("empty-drive-retry", "self720", 720, "a", 0, True, empty_answer="r",
         machine=["--empty", "a", "--insert", "a=2"]),
    Case("empty-drive-abort", "self720", 720, "a", 0, False, empty_answer="a",
         machine=["--empty", "a"]),
]

# How long a user takes between changing a diskette and pressing the key: longer than the two
# seconds within which DOS takes a drive to hold the diskette it read last.
USER_SECONDS = 2.5
SENDKEY = {"\r": "ret", "\x1b": "esc"}
CHUNK_BYTES = 18 * 512


def sendkey(key: str) -> str:
    return "sendkey " + SENDKEY.get(key, key)


class Suite:
    def __init__(self, self_file: str, bare: str, mervok: str, out: str, boot_dir: str):
        self.mervok, self.out, self.boot_dir = mervok, out, boot_dir
        self.images = os.path.join(out, "images")
        os.makedirs(self.images, exist_ok=True)
        self.programs = {"self720": self_file, "bare": bare}
        for kb in (360, 720, 1440):
            self.blank(kb)
        for kb in (360, 1440):
            carried = os.path.join(self.images, f"carried{kb}.img")
            self.format(carried, kb, "1995CAFE", "CARRIED")
            packed = os.path.join(self.images, f"self{kb}.exe")
            self.check([mervok, "pack", carried, "-o", packed, "--exe", bare])
            self.programs[f"self{kb}"] = packed
        # The last byte of the trailer changed: the trailer in front of the image is broken.
        broken = bytearray(self.read(self_file))
        broken[self.size(bare) - 1] ^= 0x01
        self.programs["broken-trailer"] = self.write(os.path.join(self.images, "broken.exe"), bytes(broken))
        self.carried = {}
        for name, path in self.programs.items():
            if name.startswith("self"):
                image = os.path.join(self.images, name + ".img")
                self.check([mervok, "extract", path, "-o", image])
                self.carried[name] = self.read(image)

    @staticmethod
    def check(arguments: List[str]) -> None:
        done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(arguments)}: {done.stdout.decode(errors='replace')}")

    def format(self, path: str, kb: int, serial: str = "0D15C0DE", label: str = "FLOPPY") -> None:
        if os.path.exists(path):
            os.remove(path)
        self.check(["bash", STANDARD_DISKETTE, path, str(kb), "-i", serial, "-n", label])

    def blank(self, kb: int) -> str:
        path = os.path.join(self.images, f"blank{kb}.img")
        if not os.path.exists(path):
            self.format(path, kb)
        return path

    def starting_diskette(self, case: Case) -> str:
        """The target as the case begins: a blank diskette; for a write error, one whose free
        sectors hold a pattern, so that every sector written shows, and every one not written."""
        if case.write_error is None:
            return self.blank(case.diskette)
        path = os.path.join(self.images, f"patterned{case.diskette}.img")
        if not os.path.exists(path):
            blank = bytearray(self.read(self.blank(case.diskette)))
            system = 14 if case.diskette == 720 else 33 if case.diskette == 1440 else 12
            for sector in range(system, len(blank) // 512):
                blank[sector * 512:(sector + 1) * 512] = bytes([sector % 251 + 1]) * 512
            self.write(path, bytes(blank))
        return path

    @staticmethod
    def read(path: str) -> bytes:
        with open(path, "rb") as handle:
            return handle.read()

    @staticmethod
    def write(path: str, content: bytes) -> str:
        with open(path, "wb") as handle:
            handle.write(content)
        return path

    @staticmethod
    def size(path: str) -> int:
        return os.path.getsize(path)

    def diskette_verdict(self, case: Case, path: str) -> Optional[str]:
        now = self.read(path)
        if case.chunks_before is not None:
            # What the failing chunk holds is the drive's affair; the chunks before it are written,
            # and nothing after it.
            written, after = case.chunks_before * CHUNK_BYTES, (case.chunks_before + 1) * CHUNK_BYTES
            if now[:written] != self.carried[case.program][:written]:
                return f"the diskette does not hold the carried image's first {case.chunks_before} chunks"
            if now[after:] != self.read(self.starting_diskette(case))[after:]:
                return "the diskette changed after the failing chunk"
            return None
        if case.written is None:
            return None
        if case.written:
            if now != self.carried[case.program]:
                return "the diskette is not byte-identical to the carried image"
        elif now != self.read(self.blank(case.diskette)):
            return "the diskette changed although the run was refused"
        return None

    def output_verdict(self, case: Case, output: bytes, code: Optional[int]) -> Optional[str]:
        if code != case.exit_code:
            return f"exit code {code}, expected {case.exit_code}; output ends {output[-160:]!r}"
        if PROMPT_END not in output and case.program != "bare" and case.program != "broken-trailer":
            return f"no prompt in the output: {output[-160:]!r}"
        for text in case.output_has:
            if text not in output:
                return f"{text!r} missing from the output: {output[-200:]!r}"
        return None

    def on_freedos(self, case: Case) -> Tuple[Optional[str], bytes]:
        work = os.path.join(self.out, case.name, "freedos")
        os.makedirs(work, exist_ok=True)
        target = os.path.join(work, "target.img")
        shutil.copyfile(self.starting_diskette(case), target)
        files = {case.dos_path: self.programs[case.program]}
        steps, stdin = [], None
        if case.empty_answer:
            # The user takes the boot diskette out at the prompt and presses Enter; at DOS's
            # critical-error prompt, for Retry, puts the target in first.
            steps.append(freedos.Step(output=PROMPT_END, monitor=["eject -f floppy0"]))
            steps.append(freedos.Step(pause=USER_SECONDS, monitor=[sendkey(k) for k in case.keys]))
            if case.empty_answer == "r":
                steps.append(freedos.Step(screen="(F)ail?", monitor=[f"change floppy0 {target} raw"]))
                steps.append(freedos.Step(pause=USER_SECONDS, monitor=[sendkey("r")]))
            else:
                # A user's time to read the prompt first: a key sent the moment it showed was
                # lost once on a busy machine, and the prompt waited on.
                steps.append(freedos.Step(screen="(F)ail?", pause=USER_SECONDS, monitor=[sendkey(case.empty_answer)]))
        elif case.drive == "a":
            # The user swaps the boot diskette for the target at the prompt and presses the keys.
            steps.append(freedos.Step(output=PROMPT_END, monitor=[f"change floppy0 {target} raw"]))
            steps.append(freedos.Step(pause=USER_SECONDS, monitor=[sendkey(k) for k in case.keys]))
        else:
            files["KEYS.TXT"] = case.keys.encode()
            stdin = "KEYS.TXT"
        result = freedos.run(freedos.Machine(
            work_dir=work, boot_dir=self.boot_dir, command=case.command, files=files,
            directory=case.directory, stdin=stdin, boot=case.boot,
            floppy_b=target if case.drive == "b" else None, read_only_b=case.read_only,
            write_error_b=case.write_error,
            steps=steps, seconds=60))
        if result.failure:
            return f"FreeDOS: {result.failure}; screen in {result.screen_file}", result.output
        verdict = self.output_verdict(case, result.output, result.exit_code) or \
            self.diskette_verdict(case, target)
        return (f"FreeDOS: {verdict}" if verdict else None), result.output

    def in_machine(self, case: Case, freedos_output: bytes) -> Optional[str]:
        work = os.path.join(self.out, case.name, "machine")
        folder = os.path.join(work, "c")
        program = os.path.join(folder, *case.dos_path.split("\\"))
        os.makedirs(os.path.dirname(program), exist_ok=True)
        os.makedirs(os.path.join(folder, *[p for p in case.directory.split("\\") if p]), exist_ok=True)
        shutil.copyfile(self.programs[case.program], program)
        target = os.path.join(work, "target.img")
        shutil.copyfile(self.starting_diskette(case), target)
        keys = case.keys + (case.empty_answer or "")
        arguments = [self.mervok, "run", "--raw", "--dir", folder, "--cwd", case.directory,
                     f"--drive-{case.drive}", target, "--keys", keys.replace("\x1b", "\\e").replace("\r", "\\r")]
        arguments += case.machine + [program] + case.command.split()[1:]
        done = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        output = done.stdout
        if case.empty_answer and not MACHINE_CRITICAL_PROMPT.search(output):
            return f"machine: no critical-error prompt in {output[-200:]!r}"
        output = MACHINE_CRITICAL_PROMPT.sub(b"", output)
        verdict = self.output_verdict(case, output, done.returncode) or self.diskette_verdict(case, target)
        if verdict:
            return f"machine: {verdict} ({done.stderr.decode(errors='replace').strip()})"
        if output != freedos_output:
            return f"machine and FreeDOS differ in their output:\n  machine {output[-200:]!r}\n  FreeDOS {freedos_output[-200:]!r}"
        return None

    def time_out(self) -> Tuple[str, Optional[str], float]:
        """The runner itself: a run that waits for a key that never comes fails within its bound,
        QEMU is gone, and the screen is kept as PNG and as text. The bound leaves a busy machine
        time to boot FreeDOS to its shell (measured: more than 10 s in a full parallel test run)."""
        started = time.monotonic()
        work = os.path.join(self.out, "runner-time-out")
        name = "runner-time-out-keeps-the-screen"
        try:
            result = freedos.run(freedos.Machine(work_dir=work, boot_dir=self.boot_dir, command="MERVOK.EXE",
                                                 files={"MERVOK.EXE": self.programs["self720"]}, seconds=20))
        except freedos.RunnerError as error:
            return name, f"the run could not be set up: {error}", time.monotonic() - started
        verdict = None
        if result.failure is None or "did not finish within 20 s" not in result.failure:
            verdict = f"the run ended with {result.failure or result.exit_code!r}, not with its time-out"
        elif not result.screen_file or self.read(result.screen_file)[:8] != b"\x89PNG\r\n\x1a\n":
            verdict = f"no PNG screen kept: {result.screen_file}"
        elif "FreeCom" not in result.screen_text:
            verdict = f"the screen's text is not the shell's: {result.screen_text[:200]!r}"
        elif result.seconds > 30:
            verdict = f"the time-out took {result.seconds:.1f} s"
        return name, verdict, time.monotonic() - started

    def run_case(self, case: Case) -> Tuple[str, Optional[str], float]:
        started = time.monotonic()
        # A run that cannot be set up, or a machine that does not end, fails this case only.
        try:
            verdict, output = self.on_freedos(case)
            if verdict is None:
                verdict = self.in_machine(case, output)
        except freedos.RunnerError as error:
            verdict = f"FreeDOS: the run could not be set up: {error}"
        except subprocess.TimeoutExpired as error:
            verdict = f"machine: no end within {error.timeout:g} s"
        return case.name, verdict, time.monotonic() - started


def main(argv: List[str]) -> int:
    if len(argv) < 3 or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n", 2)[2].strip())
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    self_file, bare, mervok = argv[:3]
    chosen = [case for case in CASES if not argv[3:] or any(word in case.name for word in argv[3:])]
    project_root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    boot_dir = freedos.boot_dir(project_root)
    missing = freedos.missing_boot_diskettes(boot_dir)
    if missing:
        message = (f"FreeDOS boot diskettes missing: {', '.join(missing)}: put boot-1440.img and boot-360.img"
                   " (FreeDOS boot diskettes of 1.44 MB and 360 KB: kernel and FreeCOM) into"
                   f" {freedos.BOOT_DIR_DEFAULT} (relative to the project's root), or set {freedos.BOOT_DIR_VARIABLE}"
                   " to their folder")
        if os.environ.get("CI") == "true":
            print("FAIL: " + message)
            return 1
        print("SKIP: " + message)
        return SKIPPED
    for path in (self_file, bare, mervok):
        if not os.path.isfile(path):
            print(f"SKIP: {path} is not built yet")
            return SKIPPED
    for tool in ("mkfs.fat", "mcopy"):
        if not (shutil.which(tool) or os.path.exists("/sbin/" + tool)):
            print(f"FAIL: {tool} not found (Debian packages dosfstools, mtools)")
            return 1
    if not os.access(freedos.QEMU, os.X_OK):
        print(f"FAIL: {freedos.QEMU} not found (Debian package qemu-system-x86)")
        return 1

    keep = os.environ.get("MERVOK_FREEDOS_OUT")
    out = os.path.abspath(keep) if keep else tempfile.mkdtemp(prefix="mervok-freedos.",
                                                              dir=os.environ.get("TMPDIR"))
    started = time.monotonic()
    suite = Suite(self_file, bare, mervok, out, boot_dir)
    failed = 0
    workers = max(1, min(len(chosen) + 1, os.cpu_count() or 1, 8))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        # The time-out check first: it takes longest.
        runs = [pool.submit(suite.time_out)] if not argv[3:] or any(word in "runner-time-out" for word in argv[3:]) else []
        runs += [pool.submit(suite.run_case, case) for case in chosen]
        for run in runs:
            name, verdict, seconds = run.result()
            if verdict:
                failed += 1
                print(f"FAILED  {name}: {verdict}")
            else:
                print(f"ok      {name} ({seconds:.1f} s)")
    print(f"freedos: {len(runs) - failed} passed, {failed} failed, {time.monotonic() - started:.1f} s"
          f" with {workers} at a time")
    if failed:
        print(f"the runs' files (screens of time-outs included) are kept in {out}")
    elif not keep:
        shutil.rmtree(out, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
