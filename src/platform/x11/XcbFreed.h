#pragma once

#include <cstdlib>

// An xcb reply (or error) owned for the scope it lives in: xcb hands out malloc'ed memory the caller frees.
template <typename T> struct Freed {
    T *reply;
    ~Freed() { std::free(reply); }
    T *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};
