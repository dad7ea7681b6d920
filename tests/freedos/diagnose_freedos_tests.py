"""DIAGNOSE.COM on FreeDOS in QEMU, beside the boot start on the same made-up PC.

On FreeDOS (the runner freedos.py beside this file) DIAGNOSE.COM runs from drive C: with its standard
output to COM1: it must write the whole report there as plain lines and end with exit code 0.
The diagnosis diskette is then booted on a PC that QEMU makes exactly alike (the runner's machine,
memory and hard disk), and the processor and memory lines of both starts must agree; only the
memory test's range may differ, since DOS gives the program its own memory block.

Usage: diagnose_freedos_tests.py DIAGNOSIS_IMAGE MERVOK
  DIAGNOSIS_IMAGE  build/diagnosis-disk/DIAG720.IMG; DIAGNOSE.COM is taken from it
  MERVOK           build/bin/mervok, whose `boot` starts the PC from the diskette
The FreeDOS boot diskettes come from $MERVOK_FREEDOS_DIR (default ../shared/peers/freedos beside
the project). Without them the test is skipped (status 77), or fails when CI=true.
Exit status: 0 when every check passed, 1 when one failed, 77 when skipped, 2 for a bad call.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

PROJECT_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import freedos  # noqa: E402

SKIPPED = 77
END_LINE = "Einde van het DIAGNOSE-rapport."
# The lines that describe the PC itself, the same whichever way the program was started.
SAME_IN_BOTH = ["Processor", "CPUID", "Rekenprocessor", "Basisgeheugen", "Uitgebreid geheugen",
                "Diskettestations", "Vaste schijf 80h"]


def report_values(text):
    """The report's lines as {label: value}, and its lines in order."""
    lines = [line.rstrip("\r") for line in text.split("\n") if line.rstrip("\r")]
    values = {}
    for line in lines:
        label, separator, value = line.partition(" : ")
        if separator and label.strip() and label.strip() not in values:
            values[label.strip()] = value
    return values, lines


def main(argv):
    if len(argv) != 2 or argv[0] in ("-h", "--help"):
        print(__doc__.split("\n\n", 2)[2].strip())
        return 0 if argv and argv[0] in ("-h", "--help") else 2
    image, mervok = (os.path.abspath(path) for path in argv)
    boot_dir = freedos.boot_dir(PROJECT_ROOT)
    missing = freedos.missing_boot_diskettes(boot_dir)
    if missing:
        message = (f"FreeDOS boot diskettes missing: {', '.join(missing)} (set "
                   f"{freedos.BOOT_DIR_VARIABLE} to the folder with boot-1440.img and boot-360.img)")
        if os.environ.get("CI") == "true":
            print("FAIL: " + message)
            return 1
        print("SKIP: " + message)
        return SKIPPED

    work = tempfile.mkdtemp(prefix="mervok-diagnose-freedos.", dir=os.environ.get("TMPDIR"))
    failures = []

    def check(name, passed, detail=""):
        print(("ok      " if passed else "FAILED  ") + name + ("" if passed else ": " + detail))
        if not passed:
            failures.append(name)

    try:
        program = os.path.join(work, "DIAGNOSE.COM")
        environment = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="1")
        subprocess.run(["mcopy", "-i", image, "::DIAGNOSE.COM", program], check=True, env=environment)

        result = freedos.run(freedos.Machine(
            work_dir=os.path.join(work, "freedos"), boot_dir=boot_dir,
            files={"DIAGNOSE.COM": program}, command="DIAGNOSE.COM", seconds=90))
        check("FreeDOS: the run finishes", result.failure is None, str(result.failure))
        check("FreeDOS: exit code 0", result.exit_code == 0, f"exit code {result.exit_code}")
        dos_text = result.output.decode("cp437")
        dos, dos_lines = report_values(dos_text)
        check("FreeDOS: the whole report, from the title to the end line",
              dos_lines[:1] == ["DIAGNOSE 1.0 - systeemoverzicht, gestart onder DOS"]
              and dos_lines[-1:] == [END_LINE], dos_text)

        # The same PC: the runner's QEMU machine, memory and hard disk; the diagnosis diskette
        # in drive A: instead of FreeDOS's.
        hard_disk = os.path.join(work, "freedos", "c.img")
        booted = subprocess.run(
            [mervok, "boot", "--seconds", "60", image, "--",
             "-nodefaults", "-vga", "std", "-m", "16", "-machine", "pc",
             "-drive", f"file={hard_disk},if=ide,index=0,format=raw,snapshot=on"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        boot_text = booted.stdout.decode("utf-8")
        boot, boot_lines = report_values(boot_text)
        check("boot start: the whole report", booted.returncode == 0 and boot_lines[-1:] == [END_LINE],
              boot_text)
        # The processor's clock is measured anew by each run (and FreeDOS's QEMU counts
        # instructions for its clock): the class must agree, not the MHz.
        for values in (dos, boot):
            if "Processor" in values:
                values["Processor"] = re.sub(r", [0-9]+ MHz$", "", values["Processor"])
        for label in SAME_IN_BOTH:
            check(f"'{label}' agrees", label in dos and dos.get(label) == boot.get(label),
                  f"FreeDOS '{dos.get(label)}', boot start '{boot.get(label)}'")
    except (freedos.RunnerError, subprocess.CalledProcessError, OSError) as error:
        check("set-up", False, str(error))

    if failures:
        print(f"{len(failures)} failed; the runs' files are in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
