// An output stream that writes everything to two others: the window's key record to its file and to memory.
#pragma once

#include <ostream>
#include <streambuf>

namespace rebote {

class TeeBuffer final : public std::streambuf {
 public:
  TeeBuffer(std::streambuf* first, std::streambuf* second) : first_(first), second_(second) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const std::streamsize first = first_ == nullptr ? count : first_->sputn(bytes, count);
    const std::streamsize second = second_ == nullptr ? count : second_->sputn(bytes, count);
    return first == count && second == count ? count : 0;
  }
  int sync() override {
    const int first = first_ == nullptr ? 0 : first_->pubsync();
    const int second = second_ == nullptr ? 0 : second_->pubsync();
    return first == 0 && second == 0 ? 0 : -1;
  }

 private:
  std::streambuf* first_;
  std::streambuf* second_;
};

// The stream over a TeeBuffer; either side may be null.
class TeeStream final : public std::ostream {
 public:
  TeeStream(std::ostream* first, std::ostream* second)
      : std::ostream(nullptr), buffer_(first ? first->rdbuf() : nullptr, second ? second->rdbuf() : nullptr) {
    rdbuf(&buffer_);
  }

 private:
  TeeBuffer buffer_;
};

}  // namespace rebote
