#pragma once
// Helpers of the language tests: values made in one expression, calls of built-ins by name,
// and the message of the error a call raises.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "classifier/vrx/Environment.h"
#include "classifier/vrx/Function.h"
#include "classifier/vrx/Value.h"
#include "classifier/vrx/VrxException.h"

namespace vrx_test {

using Owned = std::unique_ptr<Vrx::Value>;

inline Owned N(double x) { return std::make_unique<Vrx::NumberValue>(x); }
inline Owned S(const std::string& s) { return std::make_unique<Vrx::StringValue>(s); }
inline Owned U(const std::string& s) { return std::make_unique<Vrx::UnquotedStringValue>(s); }
inline Owned B(bool b) { return std::make_unique<Vrx::BooleanValue>(b); }
template <class... T>
Owned L(T&&... items)
{
    auto list = std::make_unique<Vrx::ListValue>();
    (list->getList().push_back(Owned(std::forward<T>(items)).release()), ...);
    return list;
}

// Arguments owned by the test, handed to apply as borrowed pointers.
struct Args {
    template <class... T>
    explicit Args(T&&... values)
    {
        (owned.push_back(Owned(std::forward<T>(values))), ...);
    }
    std::vector<Vrx::Value*> raw() const
    {
        std::vector<Vrx::Value*> r;
        for (const auto& v : owned)
            r.push_back(v.get());
        return r;
    }
    std::vector<std::string> printedForms() const
    {
        std::vector<std::string> r;
        for (const auto& v : owned)
            r.push_back(Vrx::printed(*v));
        return r;
    }
    std::vector<Owned> owned;
};

inline Owned call(const std::string& name, const Args& args, Vrx::Environment* env = nullptr)
{
    Vrx::Function* f = Vrx::Function::find(name);
    if (!f) {
        ADD_FAILURE() << "no function " << name;
        return nullptr;
    }
    Vrx::Environment local;
    return Owned(f->apply(env ? *env : local, args.raw()));
}

inline std::string text(const Owned& v) { return v ? Vrx::printed(*v) : std::string("<null>"); }

// The message of the one entry of the error the call raises (line 0); the arguments are
// checked to be unchanged.
inline std::string fails(const std::string& name, const Args& args)
{
    const std::vector<std::string> before = args.printedForms();
    std::string message = "no error";
    try {
        call(name, args);
    } catch (const Vrx::VrxException& e) {
        EXPECT_EQ(e.getLines(), std::vector<int32_t>{0});
        message = e.getMessages().at(0);
    }
    EXPECT_EQ(args.printedForms(), before) << name;
    return message;
}

} // namespace vrx_test
