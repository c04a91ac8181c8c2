#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace vok {

// Collects text pieces in order and gives them back joined. (The name is the
// one the composing code has always used; it is a plain string builder.) Pieces go straight
// into one growing buffer, so composing a message never re-copies what is
// already there and reading the value costs nothing.
class FastString {
 public:
  void Add(std::string_view piece) { text_.append(piece); }
  void Add(char piece) { text_.push_back(piece); }
  void Add(const char* piece) { text_.append(piece); }
  void Add(const std::string& piece) { text_.append(piece); }
  template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) void Add(Number piece) {
    text_.append(std::to_string(piece));
  }

  const std::string& Value() const { return text_; }
  void Reset();

 private:
  std::string text_;
};

}  // namespace vok
