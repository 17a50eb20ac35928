// Calls by DISPID serve annotation layers of 100000 regions, so the dispatcher itself must not
// allocate: this test counts every heap allocation made during a series of calls.
#include <array>
#include <cstddef>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/com/tests/SampleObject.h"

#if defined(__SANITIZE_ADDRESS__)
#define COM_COUNT_ALLOCATIONS 0 // the sanitizer owns malloc
#else
#define COM_COUNT_ALLOCATIONS 1
#endif

#if COM_COUNT_ALLOCATIONS
// The C library's own allocator entry points; malloc below counts and forwards to them, so
// operator new, Qt's containers and everything else are counted alike.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
}

namespace {
thread_local bool tCounting = false;
thread_local size_t tAllocations = 0;
} // namespace

extern "C" void* malloc(size_t size) noexcept {
    if (tCounting)
        ++tAllocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept {
    if (tCounting)
        ++tAllocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) noexcept {
    if (tCounting)
        ++tAllocations;
    return __libc_realloc(p, size);
}
extern "C" void free(void* p) noexcept {
    __libc_free(p);
}
#endif

using namespace com;
using namespace sample;

namespace {

class AllocationCount {
public:
#if COM_COUNT_ALLOCATIONS
    AllocationCount() {
        tAllocations = 0;
        tCounting = true;
    }
    ~AllocationCount() { tCounting = false; }
    size_t count() const { return tAllocations; }
#else
    size_t count() const { return 0; }
#endif
};

} // namespace

TEST(DispatchAllocation, CallsByDispIdAllocateNothing) {
#if !COM_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are not counted under the address sanitizer";
#endif
    Ptr<Sample> obj = make<Sample>(1000);
    obj->setName(QStringLiteral("a region name long enough to live on the heap"));
    std::array<QVariant, 1> level{QVariant(2)};
    std::array<QVariant, 2> top{QVariant(1), QVariant(5)};
    std::array<QVariant, 2> point{QVariant(1.5), QVariant(2.0)};
    std::array<QVariant, 1> index{QVariant(3)};
    std::array<QVariant, 1> zoom{QVariant(0.5)};

    auto calls = [&] {
        size_t failures = 0;
        failures += FAILED(invoke(*obj, kZoom, InvokeKind::PropertyGet).hr);
        failures += FAILED(invoke(*obj, kZoom, InvokeKind::PropertyPut, zoom).hr);
        failures += FAILED(invoke(*obj, kLevelWidth, InvokeKind::PropertyGet, level).hr);
        failures += FAILED(invoke(*obj, kOverlayTop, InvokeKind::PropertyPut, top).hr);
        failures += FAILED(invoke(*obj, kTransformPoint, InvokeKind::Method, point).hr);
        failures += FAILED(invoke(*obj, kName, InvokeKind::PropertyGet).hr);
        failures += FAILED(invoke(*obj, kItem, InvokeKind::PropertyGet, index).hr); // S_FALSE
        return failures;
    };
    ASSERT_EQ(calls(), 0u); // builds the table and the thread's state

    AllocationCount count;
    size_t failures = 0;
    for (int i = 0; i < 100; ++i)
        failures += calls();
    EXPECT_EQ(count.count(), 0u);
    EXPECT_EQ(failures, 0u);
}
