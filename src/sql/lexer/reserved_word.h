// The keyword vocabulary of the SQL dialect. The enumerator order is the keyword's code,
// which the parsers compare; rwNone means no keyword in a token and any keyword in a test.
#pragma once

#include <cstdint>
#include <string_view>

namespace vz {

// clang-format off
enum class TReservedWord : uint16_t {
  // Each enumerator's value is its position, counted from 0 at rwABSOLUTE. kKeywords in
  // reserved_word.cpp spells the words in the same order: ReservedWordText indexes that table with
  // the code, and FindReservedWord casts a table index back to a code. A word added or moved here
  // must be added or moved there at the same place, or every later code gets the wrong text.
  rwABSOLUTE, rwACTION, rwADD, rwALL, rwALLOCATE, rwALTER,
  rwAND, rwANY, rwARE, rwAS, rwASC, rwASSERTION,
  rwAT, rwAUTHORIZATION, rwAVG, rwBEGIN, rwBETWEEN, rwBIT,
  rwBIT_LENGTH, rwBOTH, rwBY, rwCASCADE, rwCASCADED, rwCASE,
  rwCAST, rwCATALOG, rwCHAR, rwCHARACTER, rwCHAR_LENGTH, rwCHARACTER_LENGTH,
  rwCHECK, rwCLOSE, rwCOALESCE, rwCOLLATE, rwCOLLATION, rwCOLUMN,
  rwCOMMIT, rwCONNECT, rwCONNECTION, rwCONSTRAINT, rwCONSTRAINTS, rwCONTINUE,
  rwCONVERT, rwCORRESPONDING, rwCOUNT, rwCREATE, rwCROSS, rwCURRENT,
  rwCURRENT_DATE, rwCURRENT_TIME, rwCURRENT_TIMESTAMP, rwCURRENT_USER, rwCURSOR, rwDATE,
  rwDAY, rwDEALLOCATE, rwDEC, rwDECIMAL, rwDECLARE, rwDEFAULT,
  rwDEFERRABLE, rwDEFERRED, rwDELETE, rwDESC, rwDESCRIBE, rwDESCRIPTOR,
  rwDIAGNOSTICS, rwDISCONNECT, rwDISTINCT, rwDOMAIN, rwDOUBLE, rwDROP,
  // rwEND_EXEC stands for the text "END-EXEC", since an enumerator cannot hold a hyphen;
  // FindReservedWord matches the text, not this name.
  rwELSE, rwEND, rwEND_EXEC, rwESCAPE, rwEXCEPT, rwEXCEPTION,
  rwEXEC, rwEXECUTE, rwEXISTS, rwEXTERNAL, rwEXTRACT, rwFALSE,
  rwFETCH, rwFIRST, rwFLOAT, rwFOR, rwFOREIGN, rwFOUND,
  rwFROM, rwFULL, rwGET, rwGLOBAL, rwGO, rwGOTO,
  rwGRANT, rwGROUP, rwHAVING, rwHOUR, rwIDENTITY, rwIMMEDIATE,
  rwIN, rwINDICATOR, rwINITIALLY, rwINNER, rwINPUT, rwINSENSITIVE,
  rwINSERT, rwINT, rwINTEGER, rwINTERSECT, rwINTERVAL, rwINTO,
  rwIS, rwISOLATION, rwJOIN, rwKEY, rwLANGUAGE, rwLAST,
  rwLEADING, rwLEFT, rwLEVEL, rwLIKE, rwLOCAL, rwLOWER,
  rwMATCH, rwMAX, rwMEMORY, rwMIN, rwMINUS, rwMINUTE,
  rwMODULE, rwMONTH, rwNAMES, rwNATIONAL, rwNATURAL, rwNCHAR,
  rwNEXT, rwNO, rwNOT, rwNULL, rwNULLIF, rwNUMERIC,
  rwOCTET_LENGTH, rwOF, rwON, rwONLY, rwOPEN, rwOPTION,
  rwOR, rwORDER, rwOUTER, rwOUTPUT, rwOVERLAPS, rwPAD,
  rwPARTIAL, rwPOSITION, rwPRECISION, rwPREPARE, rwPRESERVE, rwPRIMARY,
  rwPRIOR, rwPRIVILEGES, rwPROCEDURE, rwPUBLIC, rwREAD, rwREAL,
  rwREFERENCES, rwRELATIVE, rwRESTRICT, rwREVOKE, rwRIGHT, rwROLLBACK,
  rwROWS, rwSCHEMA, rwSCROLL, rwSECOND, rwSECTION, rwSELECT,
  rwSESSION, rwSESSION_USER, rwSET, rwSIZE, rwSMALLINT, rwSOME,
  rwSPACE, rwSQL, rwSQLCODE, rwSQLERROR, rwSQLSTATE, rwSUBSTRING,
  rwSUM, rwSYSTEM_USER, rwTABLE, rwTEMPORARY, rwTHEN, rwTIME,
  rwTIMESTAMP, rwTIMEZONE_HOUR, rwTIMEZONE_MINUTE, rwTO, rwTOP, rwTRAILING,
  rwTRANSACTION, rwTRANSLATE, rwTRANSLATION, rwTRIM, rwTRUE, rwUNION,
  rwUNIQUE, rwUNKNOWN, rwUPDATE, rwUPPER, rwUSAGE, rwUSER,
  rwUSING, rwVALUE, rwVALUES, rwVARCHAR, rwVARYING, rwVIEW,
  rwWHEN, rwWHENEVER, rwWHERE, rwWITH, rwWORK, rwWRITE,
  // The words from here on follow rwZONE rather than the alphabet; lookup goes through the sorted
  // copy in reserved_word.cpp, so the code order need not be alphabetical.
  rwYEAR, rwZONE, rwPASSWORD, rwBLOBBLOCKSIZE, rwBLOBCOMPRESSIONMODE, rwBLOBCOMPRESSIONALGORITHM,
  // rwLAST_AUTOINC is spelled "LASTAUTOINC" in SQL; the underscore appears only in the enumerator.
  rwLAST_AUTOINC, rwMODIFY, rwNEW, rwINDEX, rwNOCASE, rwLTRIM,
  rwRTRIM, rwPOS, rwLENGTH, rwSYSDATE, rwNOW, rwTODATE,
  rwTOSTRING, rwAUTOINDEXES, rwNOAUTOINDEXES, rwINCREMENT, rwLASTVALUE, rwMAXVALUE,
  rwMINVALUE, rwCYCLED, rwNOMAXVALUE, rwNOMINVALUE, rwNOCYCLED, rwINITIALVALUE,
  rwSTARTVALUE, rwRENAME, rwSTART, rwFLUSH, rwAUTOINC, rwMIMETOBIN,
  rwROWNUM, rwIF, rwTRUNCATE, rwVOR, rwACOS, rwASIN,
  rwATAN, rwCEIL, rwCOS, rwEXP, rwFLOOR, rwLOG,
  rwPOWER, rwRAND, rwROUND, rwSIGN, rwSIN, rwSQR,
  rwSQRT, rwHALFEVEN, rwHALFPOS, rwHALFNEG, rwHALFDOWN, rwHALFUP,
  rwRNDNEG, rwRNDPOS, rwRNDDOWN, rwRNDUP,
  // rwNone stays last: its value is the number of keywords, which kReservedWordCount takes as the
  // size of the text table, and ReservedWordText answers an empty view for it because that index
  // is past the table. New keywords go before it.
  rwNone,
};
// clang-format on

constexpr int kReservedWordCount = static_cast<int>(TReservedWord::rwNone);

// The keyword as written in SQL ("END-EXEC", "LASTAUTOINC"); empty for rwNone.
std::string_view ReservedWordText(TReservedWord word);
// The keyword spelled by the word, ignoring ASCII case; rwNone when it is none.
TReservedWord FindReservedWord(std::u16string_view word);

}  // namespace vz
