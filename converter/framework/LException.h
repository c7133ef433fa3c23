#pragma once
// The converter's exception: an error number and a message. Thrown only when an object it cannot
// work without fails to be made ('nilP'), and inside the toolkit wrappers.
#include <cstdint>
#include <exception>
#include <string>

class LException : public std::exception {
 public:
  explicit LException(std::int32_t error, std::string message = {});
  ~LException() override;
  const char* what() const noexcept override;
  std::int32_t GetErrorCode() const { return mError; }

  [[noreturn]] static void Throw(std::int32_t error, const char* message = nullptr);

 private:
  std::int32_t mError;
  std::string mMessage;
};

// Failures of the string, number and data owners.
class cf_bad_create : public std::exception {
 public:
  const char* what() const noexcept override { return "object cannot be made"; }
};
class cf_bad_change : public std::exception {
 public:
  const char* what() const noexcept override { return "object cannot change"; }
};
class cf_bad_type : public std::exception {
 public:
  const char* what() const noexcept override { return "object of the wrong type"; }
};
