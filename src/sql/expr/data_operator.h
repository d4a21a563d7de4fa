// The operators an expression node computes, and the small enumerations of the grammar.
#pragma once

#include <cstdint>
#include <string>

namespace vz {

// clang-format off
enum class TVZDataOperator : uint8_t {
  doUNDEFINED, doEQ, doNE, doGT, doLT, doGE, doLE, doNOT, doAND, doOR,
  doIN, doNOTIN, doEXISTS, doBETWEEN, doNOTBETWEEN, doLIKE, doNOTLIKE, doISNULL, doISNOTNULL, doTRUE,
  doFALSE, doADD, doSUB, doMUL, doDIV, doCONCAT, doUPPER, doLOWER, doTRIM, doLTRIM,
  doRTRIM, doLENGTH, doPOS, doSUBSTRING, doSUM, doAVG, doMIN, doMAX, doCOUNT, doCOUNTALL,
  doSYSDATE, doCURRENT_DATE, doCURRENT_TIME, doTODATE, doTOSTRING, doEXTRACT, doCAST, doLASTAUTOINC, doMIMETOBIN, doROWNUM,
  doABS, doACOS, doASIN, doATAN, doCEIL, doCOS, doEXP, doFLOOR, doLOG, doPOWER,
  doRAND, doROUND, doSIGN, doSIN, doSQR, doSQRT,
};
// clang-format on

enum class TVZQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

enum class TVZDateTimeExtractField : uint8_t {
  dtefYear,
  dtefMonth,
  dtefDay,
  dtefHour,
  dtefMinute,
  dtefSecond
};

// The operator as SQL writes it ("=", "AND", "SUBSTRING"), for "Unknown operator" messages.
std::string DataOperatorName(TVZDataOperator op);

bool IsComparisonOperator(TVZDataOperator op);

}  // namespace vz
