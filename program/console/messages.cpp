#include "program/console/messages.h"

#include "program/console/catalogue.h"
#include "program/dos/dos.h"

namespace console {
namespace {

// The logo is drawn here with '#' for the medium shade (0xB1) that forms the strokes and '@' for
// the full block (0xDB) that closes each run of shade on its right; drawLogo turns the drawing
// into code page 437 at compile time. No other banner text holds '#' or '@'.
#define MERVOK_BANNER_TEXT                                                                                             \
    "\r\n\r\n\r\n\r\n\r\n\r\n"                                                                                         \
    "     ##################################################################@\r\n"                                     \
    "             #@     #@  ######@  ######@   #@     #@   #####@   #@    #@\r\n"                                     \
    "             ##@   ##@  #@       #@    #@  #@     #@  #@    #@  #@   #@\r\n"                                      \
    "             #@#@ #@#@  #@       #@    #@  #@     #@  #@    #@  #@  #@\r\n"                                       \
    "             #@ ##@ #@  #####@   ######@    #@   #@   #@    #@  ####@\r\n"                                        \
    "             #@     #@  #@       #@  #@     #@   #@   #@    #@  #@  #@\r\n"                                       \
    "             #@     #@  #@       #@   #@     #@ #@    #@    #@  #@   #@\r\n"                                      \
    "             #@     #@  ######@  #@    #@     ##@      #####@   #@    #@\r\n"                                     \
    "             ##########################################################@\r\n"                                     \
    "             ##@ DIAGNOSE   ##@ DISKETTE   ##@ SNEL EN BETROUWBAAR\r\n"                                           \
    "\r\n"                                                                                                             \
    "MERVOK - Diagnose-diskette maken - versie 1.0 - 15/05/1995\r\n"                                                   \
    "\r\n"                                                                                                             \
    "Dit programma maakt van een geformatteerde, lege diskette in station A:\r\n"                                      \
    "een kant-en-klare DIAGNOSE-diskette.\r\n"                                                                         \
    "Geef de optie B: mee, als u de diskette in station B: wilt maken.\r\n"                                            \
    "$"

static_assert(BannerBytes == sizeof(MERVOK_BANNER_TEXT), "BannerBytes in messages.h is out of date");

constexpr Banner drawLogo(const char (&drawing)[BannerBytes]) {
    Banner banner{};
    for (unsigned long i = 0; i < BannerBytes; ++i) {
        char c = drawing[i];
        banner.text[i] = c == '#' ? '\xB1' : c == '@' ? '\xDB' : c;
    }
    return banner;
}

// Where a needle stands in a text, found at compile time.
template <unsigned long N, unsigned long M>
constexpr unsigned long positionOf(const char (&text)[N], const char (&needle)[M]) {
    for (unsigned long at = 0; at + M - 1 <= N; ++at) {
        unsigned long i = 0;
        while (i + 1 < M && text[at + i] == needle[i]) ++i;
        if (i + 1 == M) return at;
    }
    return N;  // not found: fails the static_asserts below
}

// "station A:" at the end of the first explanatory line, and the first character of the option
// hint, which becomes the terminator for drive B.
constexpr unsigned long BannerDriveLetter = positionOf(MERVOK_BANNER_TEXT, "A:\r\neen kant-en-klare");
constexpr unsigned long BannerOptionHint = positionOf(MERVOK_BANNER_TEXT, "Geef de optie B:");
constexpr unsigned long TailDriveLetter = positionOf(MERVOK_INSERT_TAIL_TEXT, "A: en toets");
static_assert(BannerDriveLetter < BannerBytes && BannerOptionHint < BannerBytes);
static_assert(TailDriveLetter == 10);

}  // namespace

Banner BannerStorage = drawLogo(MERVOK_BANNER_TEXT);

#define MERVOK_DEFINE_TEXT(name, text) char name[] = text;
MERVOK_STORED_TEXTS(MERVOK_DEFINE_TEXT)
#undef MERVOK_DEFINE_TEXT

void printMessage(const char* message) { dos::displayString(message); }

void formatStatus(char* message, uint16_t status) {
    char* digit = message;
    while (*digit != 'x') ++digit;  // the first 'x' of the five texts is their placeholder's
    for (uint8_t count = 4; count != 0; --count) {
        status = static_cast<uint16_t>(status << 4 | status >> 12);  // the next digit, lowest
        uint8_t value = (status & 0xF) + '0';
        if (value > '9') value += 'A' - '9' - 1;
        *digit++ = static_cast<char>(value);
    }
}

void adaptTextsForDriveB() {
    MsgBanner[BannerDriveLetter] = 'B';
    MsgBanner[BannerOptionHint] = '$';
    MsgInsertTail[TailDriveLetter] = 'B';
}

#ifdef MERVOK_HOSTED
void restoreStoredTexts() {
    BannerStorage = drawLogo(MERVOK_BANNER_TEXT);
#define MERVOK_RESTORE_TEXT(name, text)                                                                                \
    for (unsigned long i = 0; i < sizeof(name); ++i) (name)[i] = (text)[i];
    MERVOK_STORED_TEXTS(MERVOK_RESTORE_TEXT)
#undef MERVOK_RESTORE_TEXT
}
#endif

}  // namespace console
