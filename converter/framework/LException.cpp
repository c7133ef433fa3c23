#include "LException.h"

#include "MavTypes.h"

LException::LException(std::int32_t error, std::string message)
    : mError(error), mMessage(std::move(message)) {
  if (mMessage.empty()) {
    // A four-character error ('nilP') reads as its characters, others as a number.
    const std::string code = FourCCString(OSType(error));
    bool printable = true;
    for (char c : code) printable = printable && c >= 0x20 && c < 0x7F;
    mMessage = "LException " + (printable && error > 0xFFFF ? "'" + code + "'" : std::to_string(error));
  }
}

LException::~LException() = default;

const char* LException::what() const noexcept { return mMessage.c_str(); }

void LException::Throw(std::int32_t error, const char* message) {
  throw LException(error, message ? message : "");
}
