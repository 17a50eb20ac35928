#pragma once
// Late binding: one static table per class maps DISPIDs and names to the class's own C++
// members. A class declares its table once:
//
//   const com::DispatchTable& CRegions::dispatchTable() const {
//       static const com::DispatchTable table("IRegions", {
//           com::propGet<&CRegions::Item>(1, "Item"),      // Result<Ptr<CRegion>> Item(int32_t) const
//           com::propPut<&CRegions::setItem>(1, "Item"),   // HResult setItem(int32_t, CRegion*)
//           com::method<&CRegions::AddNew>(2, "AddNew"),   // Result<Ptr<CRegion>> AddNew()
//           com::propGet<&CRegions::Count>(3, "Count"),    // int32_t Count() const
//       });
//       return table;
//   }
//
// and direct C++ callers simply call the members. How a member's signature maps to the call:
//  - parameters taken by value or const reference are input arguments, converted from the
//    caller's QVariant with the automation rules of Variant.h (a failure is DISP_E_TYPEMISMATCH
//    or DISP_E_OVERFLOW and the member does not run);
//  - parameters taken by non-const reference (double& x) are by-reference arguments: after a
//    successful call their values are written back into the caller's QVariant slots;
//  - trailing std::optional<T> parameters may be left out by the caller;
//  - the result is the return value: void, HResult (status only), Result<T> (status and value,
//    e.g. S_FALSE with no object) or any other T (S_OK and the value);
//  - a property put takes the index arguments (if any) followed by the new value.
// Supported argument types: bool, int16_t, int32_t, uint32_t, float, double, enums (as 32-bit),
// QString, QVariant, objects (Ptr<T>, T* or DispatchPtr with T an IDispatchable) and any other
// type stored as itself in the QVariant. A member may also be a free function or a captureless
// lambda whose first parameter is the object: com::propGet<[](const C& c) { return c.x; }>(...).
// Exceptions never leave a member call: they become E_OUTOFMEMORY or E_FAIL with their text.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <QString>
#include <QVariant>

#include "platform/com/HResult.h"
#include "platform/com/IDispatchable.h"
#include "platform/com/Variant.h"

namespace com {

using DispId = int32_t;
inline constexpr DispId DISPID_VALUE = 0;
inline constexpr DispId DISPID_UNKNOWN = -1;

// The flags of IDispatch::Invoke. A caller may combine Method | PropertyGet (as VB does for
// `x = obj.Member`); PropertyPutRef is served by the put of a property.
enum class InvokeKind : uint16_t { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) noexcept {
    return InvokeKind(uint16_t(a) | uint16_t(b));
}
constexpr bool hasKind(InvokeKind mask, InvokeKind k) noexcept {
    return (uint16_t(mask) & uint16_t(k)) != 0;
}

// Declared type of an argument or result, for callers that describe a member.
enum class VarType : uint8_t { Void, Variant, Bool, Int16, Int32, UInt32, Float, Double, String, Object, Other };

// Runs one member: converts args, calls, writes back by-reference args, stores the result.
// `argError` receives the index of an argument that could not be converted.
using Invoker = HResult (*)(IDispatchable& self, std::span<QVariant> args, QVariant& result, uint32_t& argError);

struct DispatchEntry {
    DispId id = 0;
    InvokeKind kind = InvokeKind::Method;  // exactly one of Method, PropertyGet, PropertyPut
    const char* name = "";                 // static text
    std::vector<const char*> aliases;      // further names of the member (static texts)
    uint8_t minArgs = 0;                   // arguments that must be given
    uint8_t maxArgs = 0;                   // arguments that may be given
    const VarType* argTypes = nullptr;     // maxArgs entries
    uint32_t byRefMask = 0;                // bit i set: argument i is written back
    VarType resultType = VarType::Void;
    Invoker invoke = nullptr;
};

class DispatchTable {
public:
    DispatchTable(const char* interfaceName, std::initializer_list<DispatchEntry> entries);
    DispatchTable(const DispatchTable&) = delete;
    DispatchTable& operator=(const DispatchTable&) = delete;

    const char* interfaceName() const noexcept { return interfaceName_; }
    // Sorted by DISPID, then Method, PropertyGet, PropertyPut.
    std::span<const DispatchEntry> entries() const noexcept { return entries_; }

    // The entry that serves `kind` for `id`, or null with the reason in `why`:
    // DISP_E_MEMBERNOTFOUND, CTL_E_SETNOTSUPPORTED (a put of a read-only property) or
    // CTL_E_GETNOTSUPPORTED (a get of a write-only property).
    const DispatchEntry* find(DispId id, InvokeKind kind, HResult* why = nullptr) const noexcept;
    // The DISPID of a member name or alias, without regard to letter case; DISP_E_UNKNOWNNAME.
    Result<DispId> idOfName(std::string_view name) const noexcept;
    // The (first) name of a DISPID, or null.
    const char* nameOf(DispId id) const noexcept;

    // Mistakes in the table's declaration (a (DISPID, kind) pair twice, one name for two
    // DISPIDs, a put without a value argument), one per line; empty when there are none.
    // Each class's tests check that this is empty.
    std::string problems() const;

    // Moves the error information out of the copy of this layer that built the table (the
    // module that implements the class), so a caller in another module can read it.
    detail::TakeErrorInfoFn errorSource() const noexcept { return takeErrorInfo_; }

private:
    struct NameRef {
        const char* name;
        DispId id;
    };
    const char* interfaceName_;
    std::vector<DispatchEntry> entries_;
    std::vector<NameRef> names_; // sorted without regard to case
    std::string problems_;
    detail::TakeErrorInfoFn takeErrorInfo_;
};

// IDispatch::GetIDsOfNames for one name.
Result<DispId> getIDsOfNames(const IDispatchable& obj, std::string_view name);

// IDispatch::Invoke: calls the member `id` of `obj` with `args` in declaration order (for a
// put: index arguments, then the value). Returns the member's HResult and result, or the
// dispatcher's refusal: DISP_E_MEMBERNOTFOUND, CTL_E_SETNOTSUPPORTED, CTL_E_GETNOTSUPPORTED,
// DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW (with `argError` set to the
// index of the argument). The error information of the thread is cleared first and holds the
// member's (or the dispatcher's) description after a failure.
Result<QVariant> invoke(IDispatchable& obj, DispId id, InvokeKind kind, std::span<QVariant> args = {},
                        uint32_t* argError = nullptr);
// The same by member name (case-insensitive, aliases too); DISP_E_UNKNOWNNAME when unknown.
Result<QVariant> invoke(IDispatchable& obj, std::string_view name, InvokeKind kind, std::span<QVariant> args = {},
                        uint32_t* argError = nullptr);

// ---------------------------------------------------------------------------------------------
// How members are bound (the details behind com::method, com::propGet and com::propPut).

namespace detail {

template <class T>
using Bare = std::remove_cvref_t<T>;

// The HResult for the exception being handled, with its text as error information.
HResult currentExceptionResult() noexcept;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

template <class T>
inline constexpr bool isDispatchable = std::is_base_of_v<IDispatchable, std::remove_const_t<T>>;

// Conversion of one C++ type from and to a QVariant.
template <class T, class = void>
struct Arg {
    // Any other type travels as itself; an empty variant gives its default value.
    static constexpr VarType type = VarType::Other;
    static HResult from(const QVariant& v, T& out) {
        if (!v.isValid()) {
            out = T{};
            return S_OK;
        }
        if (v.metaType() != QMetaType::fromType<T>())
            return DISP_E_TYPEMISMATCH;
        out = v.value<T>();
        return S_OK;
    }
    static QVariant to(const T& v) { return QVariant::fromValue(v); }
};

template <class T, auto Convert, VarType Type>
struct ConvertedArg {
    static constexpr VarType type = Type;
    static HResult from(const QVariant& v, T& out) {
        const Result<T> r = Convert(v);
        if (r.failed())
            return r.hr;
        out = r.value;
        return S_OK;
    }
};

template <>
struct Arg<bool> : ConvertedArg<bool, &toBool, VarType::Bool> {
    static QVariant to(bool v) { return QVariant(v); }
};
template <>
struct Arg<int16_t> : ConvertedArg<int16_t, &toInt16, VarType::Int16> {
    static QVariant to(int16_t v) { return QVariant::fromValue<short>(v); }
};
template <>
struct Arg<int32_t> : ConvertedArg<int32_t, &toInt32, VarType::Int32> {
    static QVariant to(int32_t v) { return QVariant(v); }
};
template <>
struct Arg<uint32_t> : ConvertedArg<uint32_t, &toUInt32, VarType::UInt32> {
    static QVariant to(uint32_t v) { return QVariant(v); }
};
template <>
struct Arg<float> : ConvertedArg<float, &toFloat, VarType::Float> {
    static QVariant to(float v) { return QVariant(v); }
};
template <>
struct Arg<double> : ConvertedArg<double, &toDouble, VarType::Double> {
    static QVariant to(double v) { return QVariant(v); }
};
template <>
struct Arg<QString> : ConvertedArg<QString, &toString, VarType::String> {
    static QVariant to(const QString& v) { return QVariant(v); }
};
template <>
struct Arg<QVariant> {
    static constexpr VarType type = VarType::Variant;
    static HResult from(const QVariant& v, QVariant& out) {
        out = v;
        return S_OK;
    }
    static QVariant to(const QVariant& v) { return v; }
};

// Automation enumerations are 32-bit integers.
template <class E>
struct Arg<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr VarType type = VarType::Int32;
    static HResult from(const QVariant& v, E& out) {
        const Result<int32_t> r = toInt32(v);
        if (r.failed())
            return r.hr;
        out = static_cast<E>(r.value);
        return S_OK;
    }
    static QVariant to(E v) { return QVariant(static_cast<int32_t>(v)); }
};

// The object of a variant as a T*, checked.
template <class T>
HResult objectFrom(const QVariant& v, DispatchPtr& holder, T*& out) {
    bool ok = true;
    holder = toObject(v, &ok);
    if (!ok)
        return DISP_E_TYPEMISMATCH;
    if constexpr (std::is_same_v<std::remove_const_t<T>, IDispatchable>) {
        out = holder.get();
    } else {
        out = holder ? dynamic_cast<T*>(holder.get()) : nullptr;
        if (holder && !out)
            return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

template <class T>
struct Arg<Ptr<T>, std::enable_if_t<isDispatchable<T>>> {
    static constexpr VarType type = VarType::Object;
    static HResult from(const QVariant& v, Ptr<T>& out) {
        DispatchPtr holder;
        T* p = nullptr;
        const HResult hr = objectFrom<T>(v, holder, p);
        if (FAILED(hr))
            return hr;
        out = Ptr<T>(p);
        return S_OK;
    }
    static QVariant to(const Ptr<T>& v) {
        return toVariant(DispatchPtr(const_cast<IDispatchable*>(static_cast<const IDispatchable*>(v.get()))));
    }
};

// A borrowed object argument: the caller's variant keeps it alive during the call.
template <class T>
struct Arg<T*, std::enable_if_t<isDispatchable<T>>> {
    static constexpr VarType type = VarType::Object;
    static HResult from(const QVariant& v, T*& out) {
        DispatchPtr holder;
        return objectFrom<T>(v, holder, out);
    }
    static QVariant to(T* v) {
        return toVariant(DispatchPtr(const_cast<IDispatchable*>(static_cast<const IDispatchable*>(v))));
    }
};

template <class T>
struct Arg<std::optional<T>> {
    static constexpr VarType type = Arg<T>::type;
    static HResult from(const QVariant& v, std::optional<T>& out) { return Arg<T>::from(v, out.emplace()); }
    static QVariant to(const std::optional<T>& v) { return v ? Arg<T>::to(*v) : QVariant(); }
};

template <class R>
constexpr VarType resultTypeOf() {
    if constexpr (std::is_void_v<R> || std::is_same_v<R, HResult>)
        return VarType::Void;
    else if constexpr (IsResult<R>::value)
        return Arg<Bare<decltype(std::declval<R>().value)>>::type;
    else
        return Arg<Bare<R>>::type;
}

// What a bound callable looks like: the object type it needs, its result and parameters.
template <class F>
struct Callable;

#define LUCIVUE_COM_CALLABLE(CV, NX)                                   \
    template <class C, class R, class... P>                            \
    struct Callable<R (C::*)(P...) CV NX> {                            \
        using Object = CV C;                                           \
        using Return = R;                                              \
        using Params = std::tuple<P...>;                               \
    };                                                                 \
    template <class C, class R, class... P>                            \
    struct Callable<R (*)(CV C&, P...) NX> {                           \
        using Object = CV C;                                           \
        using Return = R;                                              \
        using Params = std::tuple<P...>;                               \
    };
LUCIVUE_COM_CALLABLE(, )
LUCIVUE_COM_CALLABLE(const, )
LUCIVUE_COM_CALLABLE(, noexcept)
LUCIVUE_COM_CALLABLE(const, noexcept)
#undef LUCIVUE_COM_CALLABLE

// A captureless lambda whose first parameter is the object.
template <class Op>
struct ClosureCallable;
template <class L, class R, class Self, class... P>
struct ClosureCallable<R (L::*)(Self&, P...) const> {
    using Object = Self;
    using Return = R;
    using Params = std::tuple<P...>;
};
template <class L, class R, class Self, class... P>
struct ClosureCallable<R (L::*)(Self&, P...) const noexcept> : ClosureCallable<R (L::*)(Self&, P...) const> {};
template <class F>
    requires std::is_class_v<F> && requires { &F::operator(); }
struct Callable<F> : ClosureCallable<decltype(&F::operator())> {};

template <auto F, class Obj, class R, class Params>
struct Thunk;

template <auto F, class Obj, class R, class... P>
struct Thunk<F, Obj, R, std::tuple<P...>> {
    static constexpr size_t arity = sizeof...(P);
    static_assert(arity <= 32, "a dispatch member takes at most 32 arguments");
    static_assert(std::is_base_of_v<IDispatchable, std::remove_const_t<Obj>>,
                  "the class of a dispatch member must derive from com::IDispatchable");

    template <class T>
    static constexpr bool isByRef = std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>;

    static constexpr std::array<VarType, arity> types{Arg<Bare<P>>::type...};
    static constexpr std::array<bool, arity> optionalArgs{IsOptional<Bare<P>>::value...};
    static constexpr uint32_t byRefMask = [] {
        constexpr std::array<bool, arity> byRef{isByRef<P>...};
        uint32_t m = 0;
        for (size_t i = 0; i < arity; ++i)
            if (byRef[i])
                m |= 1u << i;
        return m;
    }();
    static constexpr uint8_t minArgs = [] {
        size_t n = arity;
        while (n > 0 && optionalArgs[n - 1])
            --n;
        return static_cast<uint8_t>(n);
    }();

    static HResult invoke(IDispatchable& self, std::span<QVariant> args, QVariant& result, uint32_t& argError) {
        try {
            return call(static_cast<Obj&>(self), args, result, argError, std::index_sequence_for<P...>{});
        } catch (...) {
            return currentExceptionResult();
        }
    }

    template <size_t... I>
    static HResult call(Obj& self, std::span<QVariant> args, QVariant& result, uint32_t& argError,
                        std::index_sequence<I...>) {
        std::tuple<Bare<P>...> values;
        HResult hr = S_OK;
        // Convert in order and stop at the first argument that does not convert; an optional
        // argument the caller left out stays empty.
        const bool converted =
            ((I >= args.size() ||
              (SUCCEEDED(hr = Arg<Bare<P>>::from(args[I], std::get<I>(values)))) ||
              (argError = static_cast<uint32_t>(I), false)) &&
             ...);
        if (!converted)
            return hr;

        if constexpr (std::is_void_v<R>) {
            std::invoke(F, self, std::get<I>(values)...);
            hr = S_OK;
        } else if constexpr (std::is_same_v<R, HResult>) {
            hr = std::invoke(F, self, std::get<I>(values)...);
        } else if constexpr (IsResult<R>::value) {
            auto r = std::invoke(F, self, std::get<I>(values)...);
            hr = r.hr;
            if (SUCCEEDED(hr))
                result = Arg<Bare<decltype(r.value)>>::to(r.value);
        } else {
            result = Arg<Bare<R>>::to(std::invoke(F, self, std::get<I>(values)...));
            hr = S_OK;
        }
        if (SUCCEEDED(hr))
            ((isByRef<P> && I < args.size() ? void(args[I] = Arg<Bare<P>>::to(std::get<I>(values))) : void()), ...);
        return hr;
    }
};

template <auto F>
using ThunkFor = Thunk<F, typename Callable<decltype(F)>::Object, typename Callable<decltype(F)>::Return,
                       typename Callable<decltype(F)>::Params>;

template <auto F>
DispatchEntry makeEntry(DispId id, InvokeKind kind, const char* name, std::initializer_list<const char*> aliases) {
    using T = ThunkFor<F>;
    DispatchEntry e;
    e.id = id;
    e.kind = kind;
    e.name = name;
    e.aliases.assign(aliases.begin(), aliases.end());
    e.minArgs = T::minArgs;
    e.maxArgs = static_cast<uint8_t>(T::arity);
    e.argTypes = T::types.data();
    e.byRefMask = T::byRefMask;
    e.resultType = resultTypeOf<typename Callable<decltype(F)>::Return>();
    e.invoke = &T::invoke;
    return e;
}

} // namespace detail

template <auto F>
DispatchEntry method(DispId id, const char* name, std::initializer_list<const char*> aliases = {}) {
    return detail::makeEntry<F>(id, InvokeKind::Method, name, aliases);
}

template <auto F>
DispatchEntry propGet(DispId id, const char* name, std::initializer_list<const char*> aliases = {}) {
    using R = typename detail::Callable<decltype(F)>::Return;
    static_assert(!std::is_void_v<R> && !std::is_same_v<R, HResult>, "a property get returns a value");
    return detail::makeEntry<F>(id, InvokeKind::PropertyGet, name, aliases);
}

template <auto F>
DispatchEntry propPut(DispId id, const char* name, std::initializer_list<const char*> aliases = {}) {
    static_assert(detail::ThunkFor<F>::arity >= 1, "a property put takes the new value as its last argument");
    return detail::makeEntry<F>(id, InvokeKind::PropertyPut, name, aliases);
}

} // namespace com
