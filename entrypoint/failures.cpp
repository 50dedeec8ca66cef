// The locator's failed steps and its fatal end.
#include <cstring>

#include "console/video.h"
#include "entrypoint/entrypoint.h"
#include "platform/dos.h"

// Constant records for the steps that can fail while an entry point is located, and the routine
// that reports one and ends the program. The format rules answer with a pointer to one of these
// records, so the records must outlive every result.
const EntryFailure kComRead = {"GETCOMep", "READ",
                               "\nm\xA2"
                               "dulo GETCOMep -> READ"};
// The literal is split after \xA2 because a hex escape takes in every hex digit that follows, and
// the d of "dulo" is one.
const EntryFailure kComTurnedExe = {"GETCOMep", "TURNED2BEXE",
                                    "\nm\xA2"
                                    "dulo GETCOMep -> TURNED2BEXE"};
const EntryFailure kComSeekNear = {"GETCOMep", "LSEEK",
                                   "\nm\xA2"
                                   "dulo GETCOMep -> LSEEK"};
// Module and step equal those of kComSeekNear; only the message, with its "Error: ", tells the two
// apart in the output.
const EntryFailure kComSeekShort = {"GETCOMep", "LSEEK",
                                    "\nError: m\xA2"
                                    "dulo GETCOMep -> LSEEK"};
const EntryFailure kExeRead = {"GETEXEep", "READ",
                               "\nm\xA2"
                               "dulo GETEXEep -> READ"};
const EntryFailure kExeTurnedCom = {"GETEXEep", "TURNED2BCOM",
                                    "\nm\xA2"
                                    "dulo GETEXEep -> TURNED2BCOM"};
// Belongs to the seek made when the header's CS is FFF0h: a header of 2 paragraphs leads to offset
// 32, with IP left out.
const EntryFailure kExePklite = {"GETEXEep", "PKLITE_EP",
                                 "\nm\xA2"
                                 "dulo GETEXEep -> PKLITE_EP"};
const EntryFailure kExeSeekEntry = {"GETEXEep", "GOEXE_EP",
                                    "\nm\xA2"
                                    "dulo GETEXEep -> GOEXE_EP"};
const EntryFailure kSysRead = {"GetSYSep", "READ",
                               "\nm\xA2"
                               "dulo GetSYSep -> READ"};
const EntryFailure kSysTurnedExe = {"GetSYSep", "TURNED2BEXE",
                                    "\nm\xA2"
                                    "dulo GetSYSep -> TURNED2BEXE"};
const EntryFailure kSysTurnedCom = {"GetSYSep", "TURNED3BCOM",
                                    "\nm\xA2"
                                    "dulo GetSYSep -> TURNED3BCOM"};
const EntryFailure kSysSeek = {"GetSYSep", "SEEK",
                               "\nm\xA2"
                               "dulo GetSYSep -> SEEK"};
const EntryFailure kObjReadField = {"GetOBJep", "READFIELD",
                                    "\nm\xA2"
                                    "dulo GetOBJep -> READFIELD"};
// Also covers the last seek to just behind the 8Ah header.
const EntryFailure kObjSkipField = {"GetOBJep", "LSEEKOFAFIELD",
                                    "\nm\xA2"
                                    "dulo GetOBJep -> LSEEKOFAFIELD"};
const EntryFailure kObjSeekData = {"GetOBJep", "LSEEK",
                                   "\nm\xA2"
                                   "dulo GetOBJep -> LSEEK"};

namespace {

// The length goes out as 16 bits, so a text must stay below 65536 bytes.
void WriteText(int handle, const char* text) {
  dos::Write(handle, text, static_cast<uint16_t>(strlen(text)));
}

}  // namespace

// The error number comes in as an argument, so the calls made here cannot disturb it.
[[noreturn]] void EntryPointFatal(const EntryFailure* failure, int error, int fd) {
  // The screen closes first: the message must land on the plain console, and no vector may
  // still point into the program once it has ended.
  ScreenEmergencyClose();
  WriteText(dos::kStderr, failure->message);
  WriteText(dos::kStderr, ": ");
  // A read that came back short, or a skip that landed elsewhere, had no system error: the
  // file ended first.
  WriteText(dos::kStderr, error != 0 ? dos::ErrorText(error) : "unexpected end of file");
  WriteText(dos::kStderr, "\n");
  WriteText(dos::kStdout, "\a");
  // 0 is a valid handle; only a negative fd means there is none to close.
  if (fd >= 0) dos::Close(fd);
  dos::Terminate(1);
}
