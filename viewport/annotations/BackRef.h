#pragma once
// Back pointers that scripts can set to any object of the tree: a child's pointer to its parent
// holds no count (the parent owns the child), yet it must never lead to a parent that is gone.
// A target carries a Lifeline; a BackRef to it reads as null once the target is destroyed.
#include <memory>

namespace annotations {

class Lifeline {
public:
    Lifeline() : token_(std::make_shared<char>(0)) {}
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    std::weak_ptr<const char> watch() const noexcept { return token_; }

private:
    std::shared_ptr<const char> token_;
};

// T has `const Lifeline& lifeline() const`.
template <class T>
class BackRef {
public:
    void set(T* target) noexcept
    {
        target_ = target;
        alive_ = target ? target->lifeline().watch() : std::weak_ptr<const char>();
    }
    void reset() noexcept { set(nullptr); }
    T* get() const noexcept { return target_ && !alive_.expired() ? target_ : nullptr; }

private:
    T* target_ = nullptr;
    std::weak_ptr<const char> alive_;
};

} // namespace annotations
