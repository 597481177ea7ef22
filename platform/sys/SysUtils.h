#pragma once
// Errors, locale number formats and the text <-> number conversions every field and the
// settings file go through.
#include "platform/sys/Strings.h"

#include <cstdint>
#include <exception>
#include <string>

namespace vor {

// The root of every error the platform raises. Message is the text the default error report
// shows; what() gives the same text in UTF-8.
class Exception : public std::exception {
  public:
    explicit Exception(String message);
    const char* what() const noexcept override;

    String Message;

  private:
    mutable std::string what_; // UTF-8 copy of Message, refreshed by what()
};

// A text that is not a number.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
    // "'<text>' is not a valid floating point value"
    static EConvertError InvalidFloat(const String& text);
    // "'<text>' is not a valid integer value"
    static EConvertError InvalidInteger(const String& text);
};

// "Invalid argument": a rounding position outside -20..20.
class EInvalidArgument : public Exception {
  public:
    EInvalidArgument();
    using Exception::Exception;
};

// "Unable to write to <path>": a settings write that did not reach the disk.
class EIniFileException : public Exception {
  public:
    using Exception::Exception;
    static EIniFileException UnableToWrite(const String& path);
};

// "Cannot create file "<path>". <reason>"
class EFCreateError : public Exception {
  public:
    using Exception::Exception;
    // The reason is the system's own text for errno_value (strerror).
    static EFCreateError FromErrno(const String& path, int errno_value);
};

// The number format of a locale. Only the decimal separator matters to the panel: no
// thousands separators are read or written.
struct TFormatSettings {
    Char DecimalSeparator = u'.';

    // The user's locale: LC_ALL, else LC_NUMERIC, else LANG from the environment.
    static TFormatSettings Create();
    // A named locale ("ru_RU.UTF-8", "C", ...). A locale that is not installed falls back to
    // a built-in table of languages that write ",".
    static TFormatSettings Create(const std::string& locale_name);
    // Always ".", whatever the user's locale.
    static TFormatSettings Invariant();
};

// The process-wide format settings, taken from the user's locale at start. The settings file
// reads and writes reals with them.
extern TFormatSettings FormatSettings;
// Re-takes FormatSettings from the environment (tests change LANG and call this).
void GetFormatSettings();

// ---- text to double --------------------------------------------------------------------------

// Blanks, an optional sign, digits, optionally the separator and digits, optionally E/e with
// an optional sign and digits, blanks. Either run of mantissa digits may be empty but not both
// with no separator. Fails on anything else and on values beyond the range of a double; the
// result is the double nearest the decimal value.
bool TryStrToFloat(const String& text, double& value, const TFormatSettings& fs);
bool TryStrToFloat(const String& text, double& value); // with FormatSettings
double StrToFloat(const String& text, const TFormatSettings& fs);
double StrToFloat(const String& text);

// ---- rounding ------------------------------------------------------------------------------

// Rounds to the decimal position `digit` (-2 gives two decimals): half to even, judged on
// value * 10^-digit as a double. Raises EInvalidArgument outside -20..20. Runs with the
// processor's rounding mode set to nearest and restores the caller's mode.
double RoundTo(double value, std::int8_t digit);

// ---- double to text ------------------------------------------------------------------------

enum class TFloatFormat { ffGeneral, ffFixed };

// ffFixed: the value rounded to `digits` decimals (at most 17) and to `precision` significant
// digits (1 to 18, taken from the 18-digit expansion), half away from zero, written with every
// integer digit.
// ffGeneral: the shortest text holding `precision` significant digits, exponent form below
// 0.0001 and from 10^precision on.
String FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                   const TFormatSettings& fs);
String FloatToStrF(double value, TFloatFormat format, int precision, int digits);
// The general form with 15 significant digits.
String FloatToStr(double value, const TFormatSettings& fs);
String FloatToStr(double value);

// ---- integers ------------------------------------------------------------------------------

String IntToStr(std::int64_t value);
// A decimal integer with an optional sign, or a hexadecimal one after "0x"/"0X"/"$" (after the
// sign, if any), within the signed 32-bit range. No blanks.
bool TryStrToInt(const String& text, std::int32_t& value);
std::int32_t StrToInt(const String& text); // raises EConvertError
std::int32_t StrToIntDef(const String& text, std::int32_t default_value);

} // namespace vor
