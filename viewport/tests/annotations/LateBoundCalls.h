/*
 * Drives one object through a list of late-bound calls and then compares the pairs of id and kind
 * that were used with the object's dispatch table. All calls act on the same object in the order
 * given, so each one sees the effects of those before it, and the effect of a call happens twice.
 * Callers have to choose arguments and expected values that hold for both runs.
 */
#pragma once
// Table-driven late-bound checks: every call of the table is made by DISPID and by name (in
// another letter case), and every member of the class's dispatch table must be among them.
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QVariant>
#include <QVariantList>
#include <gtest/gtest.h>

#include "platform/com/DispatchTable.h"

namespace annotations::fakes {

struct LateBoundCall {
    com::DispId id;
    const char* name;
    com::InvokeKind kind;
    QVariantList args = {};
    // Checks the result of each of the two calls.
    std::function<void(const QVariant&)> check = {};
};

// Turns "dbId" into "DBiD", which is found only if the lookup ignores case. Characters other than
// ASCII letters stay as they are.
inline std::string swapCase(const char* name)
{
    std::string s(name);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

inline void runLateBoundCalls(com::IDispatchable& obj, const std::vector<LateBoundCall>& calls)
{
    const com::DispatchTable& table = obj.dispatchTable();
    EXPECT_EQ(table.problems(), "");
    std::set<std::pair<com::DispId, com::InvokeKind>> covered;
    for (const LateBoundCall& call : calls) {
        SCOPED_TRACE(call.name);
        const com::Result<com::DispId> id = com::getIDsOfNames(obj, swapCase(call.name));
        // A fatal failure leaves only this function; the calling test goes on after it.
        ASSERT_EQ(id.hr, com::S_OK);
        EXPECT_EQ(id.value, call.id);

        // invoke takes a writable span, so each of the two calls gets its own copy of the
        // arguments.
        QVariantList byId = call.args;
        const com::Result<QVariant> r1 = com::invoke(obj, call.id, call.kind, std::span<QVariant>(byId.data(), size_t(byId.size())));
        EXPECT_TRUE(com::SUCCEEDED(r1.hr)) << com::formatHResult(r1.hr) << " " << com::errorText().toStdString();
        if (call.check)
            call.check(r1.value);

        QVariantList byName = call.args;
        const com::Result<QVariant> r2 = com::invoke(obj, call.name, call.kind, std::span<QVariant>(byName.data(), size_t(byName.size())));
        EXPECT_TRUE(com::SUCCEEDED(r2.hr)) << com::formatHResult(r2.hr);
        if (call.check)
            call.check(r2.value);
        // Get and put of a property share an id, so the kind is needed to tell them apart.
        covered.insert({call.id, call.kind});
    }
    for (const com::DispatchEntry& e : table.entries())
        EXPECT_TRUE(covered.count({e.id, e.kind})) << "not called: " << e.name << " kind " << int(e.kind);
}

// Holds the expected value by copy, so the check can outlive the argument.
inline std::function<void(const QVariant&)> equals(const QVariant& expected)
{
    return [expected](const QVariant& v) { EXPECT_EQ(v, expected) << v.toString().toStdString(); };
}

} // namespace annotations::fakes
