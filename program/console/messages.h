// The message catalogue: every text the tool shows, stored ready for Display String (code page
// 437, CR LF line breaks, '$' terminator; the texts themselves are in catalogue.h), and the three
// operations on it.
//
// The texts are writable: the drive letter and a status are changed in place before a text is
// printed, so printing never builds anything.
#pragma once

#include <stdint.h>

namespace console {

// The banner is drawn in the source and stored as code page 437 at compile time, so it lives in a
// record of its own; MsgBanner is its text like any other message.
inline constexpr unsigned long BannerBytes = 981;  // checked against the text in messages.cpp
struct Banner {
    char text[BannerBytes];
};
extern Banner BannerStorage;
inline constexpr char* MsgBanner = BannerStorage.text;

extern char MsgNotFound[];
extern char MsgReadError[];
extern char MsgWriteError[];
extern char MsgNoImage[];
extern char MsgInsert360[];
extern char MsgInsert720[];
extern char MsgInsert144[];
extern char MsgInsertTail[];
extern char MsgSizeError[];
extern char MsgWrongType[];
extern char MsgSeekError[];
extern char MsgAborted[];
extern char MsgTypeError[];
extern char MsgWriteProtected[];
extern char MsgReformat[];
extern char MsgNoTrailer[];
extern char MsgNoMemory[];
extern char MsgWriting[];
extern char MsgNormalEnd[];

// Writes the message's current text, every byte before its '$', to standard output.
void printMessage(const char* message);

// Writes `status` as four upper-case hexadecimal digits over the "xxxx" of the message's
// "(AX=xxxxh)" placeholder.
void formatStatus(char* message, uint16_t status);

// Drive B is the target: the banner and the prompt tail name drive B, and the banner loses its
// last line, the hint on the option B:.
void adaptTextsForDriveB();

#ifdef MERVOK_HOSTED
// Host build only: puts every text back into its stored form, so that one process can run the
// program many times.
void restoreStoredTexts();
#endif

}  // namespace console
