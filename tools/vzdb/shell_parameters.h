// The values `.parameter set NAME VALUE` binds to ":NAME" in later statements. VALUE is
// written as in SQL: 'text' (a doubled quote inside stands for itself), a whole or decimal
// number, NULL, TRUE or FALSE; any other text is taken as text.
#pragma once

#include <string>

#include "sql_executor.h"

namespace vz {

TVzdbValue ParameterValue(const std::string& text);
// The value as `.parameter list` writes it: as it would be set.
std::string ParameterLiteral(const TVzdbValue& value);

}  // namespace vz
