// The subcommands of the host command `mervok`. Each takes its own argument vector: argv[0] is the
// subcommand's name, the rest its options and operands. Each returns the process's exit status.
#pragma once

int drivesCommand(int argc, char** argv);   // cli/drives: the drives that can hold a diskette
int runCommand(int argc, char** argv);      // cli/run: run a DOS program in the DOS machine
int packCommand(int argc, char** argv);     // cli/pack: diskette image + bare executable -> self-file
int inspectCommand(int argc, char** argv);  // cli/inspect: what the DOS program will decide of a file
int extractCommand(int argc, char** argv);  // cli/extract: the carried image out of a self-file
int writeCommand(int argc, char** argv);    // cli/write: the image onto a diskette drive, verified
int formatCommand(int argc, char** argv);   // cli/format: a blank formatted diskette
int verifyCommand(int argc, char** argv);   // cli/verify: a diskette drive against the image
int bootCommand(int argc, char** argv);     // cli/boot: a PC in QEMU started from a diskette
