#pragma once
// Guards that undo a temporary change when a scope ends, whether it ends by a return, at its
// closing brace or by an exception: the undoing is written once, beside the change.
#include <utility>

namespace vor {

// Gives a variable a value for the length of a scope, then puts back the value it had: a flag
// that marks work in progress, or a nesting level one deeper.
template <class T> class TRestore {
  public:
    TRestore(T& target, T value)
        : FTarget(target), FSaved(std::exchange(target, std::move(value))) {}
    ~TRestore() { FTarget = std::move(FSaved); }
    TRestore(const TRestore&) = delete;
    TRestore& operator=(const TRestore&) = delete;

  private:
    T& FTarget;
    T FSaved;
};

// Runs a call when the scope ends: for an undoing that is a call rather than a saved value.
template <class F> class TScopeExit {
  public:
    explicit TScopeExit(F atExit) : FAtExit(std::move(atExit)) {}
    ~TScopeExit() { FAtExit(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

  private:
    F FAtExit;
};

} // namespace vor
