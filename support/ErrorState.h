#pragma once

#include <stdexcept>
#include <string>

namespace vok {

// A failure raised by one step of a procedure. Procedures report failures
// through traps: the trap records the failing step's line label together with
// the number and description carried here, then logs them.
class XapError : public std::runtime_error {
 public:
  XapError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int Number() const { return number_; }

 private:
  int number_;
};

// Error numbers raised by the system's own code (socket errors carry the
// platform's numbers instead).
enum ErrorNumber : int {
  kErrorGeneral = 5,         // a step failed for a reason without a number of its own
  kErrorOverflow = 6,        // a number outside the range its type holds
  kErrorOutOfMemory = 7,     // the allocator gave up
  kErrorSubscript = 9,       // an index outside a list
  kErrorPortNotOpen = 13,    // the simulated transmitter's port is not open
  kErrorFileAccess = 75,     // a path or file could not be used
  kErrorNoObject = 91,       // an object that is needed does not exist
  kErrorDuplicateKey = 457,  // a keyed collection already holds the key
};

// The error a trap has caught and not yet reported: the line label of the
// failing step, the error number and the description.
struct PendingError {
  int label = 0;
  int number = 0;
  std::string description;
};

// The "pending error" of the running program. A trap stores what it caught
// here; the reports (the error log and the event-log message) read it and
// clear it.
class ErrorState {
 public:
  void Raise(int label, int number, std::string description);
  // Records the exception being handled; call only inside a catch block.
  void CatchCurrent(int label);
  bool IsPending() const { return pending_; }
  const PendingError& Error() const { return error_; }
  void Clear();

 private:
  bool pending_ = false;
  PendingError error_;
};

}  // namespace vok
