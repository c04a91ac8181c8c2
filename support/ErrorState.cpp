/*
 * Holds the one error a trap has caught and a report has not yet cleared; each Raise overwrites
 * whatever error was still pending.
 */
#include "support/ErrorState.h"

#include <exception>
#include <new>

namespace vok {

void ErrorState::Raise(int label, int number, std::string description) {
  pending_ = true;
  error_ = {label, number, std::move(description)};
}

void ErrorState::CatchCurrent(int label) {
  try {
    // Rethrowing the exception being handled lets the typed handlers below choose the number;
    // outside a catch block this calls std::terminate.
    throw;
  } catch (const XapError& error) {
    Raise(label, error.Number(), error.what());
  } catch (const std::bad_alloc&) {
    Raise(label, kErrorOutOfMemory, "Out of memory");
  } catch (const std::out_of_range& error) {
    Raise(label, kErrorSubscript, error.what());
  } catch (const std::exception& error) {
    Raise(label, kErrorGeneral, error.what());
  } catch (...) {
    Raise(label, kErrorGeneral, "Unknown failure");
  }
}

void ErrorState::Clear() {
  pending_ = false;
  error_ = {};
}

}  // namespace vok
