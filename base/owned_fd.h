// A descriptor that closes itself when it goes out of scope, so that no error path leaks one.
#pragma once

#include <unistd.h>

class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int descriptor) : descriptor_(descriptor) {}
    OwnedFd(OwnedFd&& other) noexcept : descriptor_(other.release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }
    int release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }
    void reset(int descriptor = -1) {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = descriptor;
    }

  private:
    int descriptor_ = -1;
};
