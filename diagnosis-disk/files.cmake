# The files on the default diagnosis diskette, in the order they are copied onto it (from files/).
# Read by the build, for its dependencies, and by make_image.cmake, which copies them.
set(MERVOK_DISKETTE_FILES LEESMIJ.TXT INHOUD.TXT)
