// The message catalogue's texts in their stored form, for every build: the DOS program keeps each
// in a writable array of its own (program/console/messages.h), and the host tools that tell what
// the program would print take their lines from here, so that each text has one source. (The
// banner, which only the DOS program shows, is drawn in messages.cpp.)
//
// Code page 437, CR LF line breaks, '$' at the end. Texts that report a failure or the user's
// stop begin with CR LF and BEL; the two follow-ups of a write failure begin with neither.
#pragma once

#include <stdint.h>

#define MERVOK_INSERT_TAIL_TEXT " in drive A: en toets\r\nENTER om verder te gaan (of ESC om te stoppen).\r\n$"

#define MERVOK_STORED_TEXTS(X)                                                                                         \
    X(MsgNotFound, "\r\n\aBestand MERVOK.EXE niet gevonden in de huidige directory.\r\n$")                             \
    X(MsgReadError, "\r\n\aFout tijdens lezen bestand MERVOK.EXE (AX=xxxxh).\r\n$")                                    \
    X(MsgWriteError, "\r\n\aFout tijdens schrijven naar diskette (AX=xxxxh).\r\n$")                                    \
    X(MsgNoImage, "\r\n\aDe inhoud van bestand MERVOK.EXE is ongeldig;\r\n"                                            \
                  "de DIAGNOSE-software ontbreekt.\r\n$")                                                              \
    X(MsgInsert360, "\r\nStop een geformatteerde 5,25 inch diskette van 360 KB$")                                      \
    X(MsgInsert720, "\r\nStop een geformatteerde 3,5 inch diskette van 720 KB$")                                       \
    X(MsgInsert144, "\r\nStop een geformatteerde 3,5 inch diskette van 1,44 MB$")                                      \
    X(MsgInsertTail, MERVOK_INSERT_TAIL_TEXT)                                                                          \
    X(MsgSizeError, "\r\n\aGrootte van invoerbestand MERVOK.EXE kan niet bepaald worden "                              \
                    "(AX=xxxxh).\r\n$")                                                                                \
    X(MsgWrongType, "\r\n\aOnjuist type diskette.\r\n$")                                                               \
    X(MsgSeekError, "\r\n\aDOS-funktie 42H \"reset file pointer\" mislukt (AX=xxxxh).\r\n$")                           \
    X(MsgAborted, "\r\n\aProgramma op uw verzoek afgebroken.\r\n$")                                                    \
    X(MsgTypeError, "\r\n\aFout bij bepalen type diskette.\r\n$")                                                      \
    X(MsgWriteProtected, "De diskette is beschermd tegen schrijven.\r\n$")                                             \
    X(MsgReformat, "Formatteer de diskette voordat u deze opnieuw gebruikt.\r\n$")                                     \
    X(MsgNoTrailer, "\r\n\aDe inhoud van bestand MERVOK.EXE is ongeldig,\r\n"                                          \
                    "het begin van de DIAGNOSE-software is niet gevonden.\r\n$")                                       \
    X(MsgNoMemory, "\r\n\aDOS-funktie 48H \"allocate memory\" mislukt (AX=xxxxh).\r\n"                                 \
                   "Dit programma vereist ca.100 kilobytes vrij geheugen.\r\n$")                                       \
    X(MsgWriting, "\r\nDe DIAGNOSE-diskette wordt nu gemaakt.\r\n$")                                                   \
    X(MsgNormalEnd, "\r\nNormaal einde programma.\r\n$")

namespace console {

// Each text as a constant, by its message's name: console::stored::MsgNoImage.
namespace stored {
#define MERVOK_STORED_CONSTANT(name, text) inline constexpr char name[] = text;
MERVOK_STORED_TEXTS(MERVOK_STORED_CONSTANT)
#undef MERVOK_STORED_CONSTANT
}  // namespace stored

template <unsigned long N>
struct Line {
    char text[N];
};

// The first line of a stored text as a person reads it: without the CR LF and BEL in front and
// without its own line break, the status placeholder's "xxxx" showing `status` in the four
// upper-case digits that formatStatus writes.
template <unsigned long N>
constexpr Line<N> firstLineOf(const char (&text)[N], uint16_t status = 0) {
    Line<N> line{};
    unsigned long from = 0;
    while (text[from] == '\r' || text[from] == '\n' || text[from] == '\a') ++from;
    unsigned long length = 0;
    for (unsigned long at = from; text[at] != '\r' && text[at] != '$'; ++at) {
        if (text[at] == 'x' && text[at + 1] == 'x' && text[at + 2] == 'x' && text[at + 3] == 'x') {
            for (int shift = 12; shift >= 0; shift -= 4) {
                const int digit = status >> shift & 0xF;
                line.text[length++] = char(digit < 10 ? '0' + digit : 'A' + digit - 10);
            }
            at += 3;
        } else {
            line.text[length++] = text[at];
        }
    }
    return line;
}

}  // namespace console
