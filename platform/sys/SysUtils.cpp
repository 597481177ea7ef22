/*
 * Builds the platform's exception messages. Each named constructor wraps the offending text or
 * path in a fixed English template. Exception::what converts Message to UTF-8 when it is asked
 * for.
 */
#include "platform/sys/SysUtils.h"

#include <system_error>

namespace vor {

Exception::Exception(String message) : Message(std::move(message)) {}

const char* Exception::what() const noexcept {
    try {
        // The conversion is redone on every call into what_, so the pointer returned stays valid
        // until the next what() call or destruction. If the allocation throws inside this noexcept
        // function, the catch returns a static literal instead.
        what_ = ToUtf8(Message);
    } catch (...) {
        return "out of memory";
    }
    return what_.c_str();
}

EConvertError EConvertError::InvalidFloat(const String& text) {
    return EConvertError(u"'" + text + u"' is not a valid floating point value");
}

EConvertError EConvertError::InvalidInteger(const String& text) {
    return EConvertError(u"'" + text + u"' is not a valid integer value");
}

EInvalidArgument::EInvalidArgument() : Exception(u"Invalid argument") {}

EIniFileException EIniFileException::UnableToWrite(const String& path) {
    return EIniFileException(u"Unable to write to " + path);
}

EFCreateError EFCreateError::FromErrno(const String& path, int errno_value) {
    // std::error_code's message is the system's strerror text, taken thread-safely.
    const std::string reason = std::error_code(errno_value, std::generic_category()).message();
    // FromUtf8 widens the system's UTF-8 reason into UTF-16.
    return EFCreateError(u"Cannot create file \"" + path + u"\". " + FromUtf8(reason));
}

} // namespace vor
