# The files on the default diagnosis diskette, in the order they are copied onto it (from files/).
# Read by the build, for its dependencies, and by make_image.cmake, which copies them.
set(MERVOK_DISKETTE_FILES LEESMIJ.TXT INHOUD.TXT)
# The report's file: its text until the first boot, padded to the size that DIAGNOSE writes over
# (SavedReportBytes in diagnose/report/report_file.h).
set(MERVOK_SAVED_REPORT_FILE OPSTART.TXT)
