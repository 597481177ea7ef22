#pragma once
// The rule of the panel's lot and price fields: how a field's text is read, rounded, bounded
// and written back. The main form applies it with its own format settings; it stands apart
// from the form so that the rule itself can be checked with either decimal separator.
#include "platform/sys/Strings.h"
#include "platform/sys/SysUtils.h"

#include <cstdint>

namespace vor {

// Text read under FS and rounded to Decimals decimals; Default when the text does not read as
// a number. A count from 21 to 127 raises the rounding's EInvalidArgument.
double RoundedValue(const String& Text, std::int32_t Decimals, double Default,
                    const TFormatSettings& FS);

// Value in fixed form with Decimals decimals and the separator of FS.
String FixedText(double Value, std::int32_t Decimals, const TFormatSettings& FS);

// What a commit writes into a lot or price field that holds Text: the value rounded to
// Decimals (Lo when unreadable), raised to Lo, lowered to Hi, in fixed form.
String CommittedText(const String& Text, std::int32_t Decimals, double Lo, double Hi,
                     const TFormatSettings& FS);

} // namespace vor
