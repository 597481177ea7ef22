#include "panel/NumericFields.h"

namespace vor {

double RoundedValue(const String& Text, std::int32_t Decimals, double Default,
                    const TFormatSettings& FS) {
    double value = 0;
    if (!TryStrToFloat(Text, value, FS)) return Default;
    // The position goes to the rounding as a signed byte. A negative count (an engine that
    // reports negative digits) rounds to whole numbers, as the fixed form then writes them;
    // a count that does not fit the byte is refused like one from 21 on, never wrapped.
    if (Decimals < 0) Decimals = 0;
    if (Decimals > 127) throw EInvalidArgument();
    return RoundTo(value, std::int8_t(-Decimals));
}

String FixedText(double Value, std::int32_t Decimals, const TFormatSettings& FS) {
    return FloatToStrF(Value, TFloatFormat::ffFixed, 15, Decimals, FS);
}

String CommittedText(const String& Text, std::int32_t Decimals, double Lo, double Hi,
                     const TFormatSettings& FS) {
    // Rounding comes before bounding: a lot of 0.004 rounds to 0 and is raised to 0.01.
    double value = RoundedValue(Text, Decimals, Lo, FS);
    if (Lo > value) value = Lo;
    if (value > Hi) value = Hi;
    return FixedText(value, Decimals, FS);
}

} // namespace vor
