#pragma once
// A small late-bound automation layer of our own, the stand-in for COM's IDispatch.
//
// An automation object is created by its ProgID from a registry of servers. Every call names its
// member anew and is a method call, a property get or a property put; arguments and results are
// strings, 32-bit integers, Booleans or objects, carried by Variant. A Variant that holds an
// object owns exactly one reference to it and releases it when it is given another value or
// destroyed. A failed call raises AutomationError, whose message is the server's own description
// of the fault (or, for a failure that carries only a status, the system's text for that status);
// AutomationError is a kalibr::core::Error, so the window's error box shows it.

#include "core/errors.h"

#include <QString>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <vector>

namespace kalibr::office::automation {

enum class CallKind { Method, PropertyGet, PropertyPut };

QString callKindName(CallKind kind); // "method", "get", "put"

// Failures that carry only a status code; statusText gives the system's text for each.
enum class Status {
    InvalidClassString, // no server is registered under the ProgID
    UnknownName,        // the object has no member of that name
    MemberNotFound,     // the member exists but not for this kind of call
    BadParamCount,      // wrong number of arguments
    TypeMismatch,       // an argument of the wrong type
    NotAnObject,        // a call on a Variant that holds no object
    ServerExecFailure,  // the server could not be started
};

QString statusText(Status status);

class AutomationError : public core::Error {
public:
    using core::Error::Error;
    explicit AutomationError(Status status) : core::Error(statusText(status)) {}
};

class Variant;

// An object of a server. Reference counted: a new object starts with no references; every Variant
// (or Ref) that holds it owns one. The object deletes itself when the last one is released.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void addRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept;
    int refCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

    // Answers one call. The member is named anew on every call; arguments come in call order.
    // Failures are thrown as AutomationError with the server's description.
    virtual Variant invoke(const QString& member, CallKind kind, const std::vector<Variant>& args) = 0;

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    std::atomic<int> refs_{0};
};

// An owning reference to a server object, for the servers' own use.
template <class T> class Ref {
public:
    Ref() = default;
    Ref(T* object) : object_(object) { // NOLINT: implicit on purpose
        if (object_)
            object_->addRef();
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_)
            object_->release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

class Variant {
public:
    enum class Type { Empty, String, Int, Bool, Object };

    Variant() = default;
    Variant(const QString& value);  // NOLINT: implicit on purpose
    Variant(const char* utf8);      // NOLINT
    Variant(const char16_t* value); // NOLINT
    Variant(qint32 value);          // NOLINT
    Variant(bool value);            // NOLINT
    Variant(Object* object);        // NOLINT: takes a reference of its own
    template <class T>
    Variant(const Ref<T>& object) : Variant(static_cast<Object*>(object.get())) {} // NOLINT

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    // Releases what the Variant holds and leaves it empty.
    void clear();

    Type type() const { return type_; }
    bool isEmpty() const { return type_ == Type::Empty; }
    bool isObject() const { return type_ == Type::Object; }

    // The value as the given type; a Variant of another type raises a type-mismatch error.
    QString toString() const;
    qint32 toInt() const;
    bool toBool() const;
    Object* object() const; // nullptr unless an object is held

    // A readable form for tests and messages: "text" in quotes, numbers, true/false, <object>.
    QString describe() const;

    // Late-bound calls on the object held.
    Variant call(const QString& member, std::initializer_list<Variant> args = {}) const;
    Variant get(const QString& member, std::initializer_list<Variant> args = {}) const;
    void put(const QString& member, const Variant& value) const;
    Variant invoke(const QString& member, CallKind kind, const std::vector<Variant>& args) const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    Type type_ = Type::Empty;
    QString string_;
    qint32 int_ = 0;
    bool bool_ = false;
    Object* object_ = nullptr;
};

// ---- the registry of servers ----

// Makes a new object of the server. Throws AutomationError when the server cannot be started.
using ServerFactory = std::function<Variant()>;

// Registers (or, with an empty factory, removes) the server of a ProgID; ProgIDs are compared
// without regard to case. Returns the factory that was registered before.
ServerFactory registerServer(const QString& progId, ServerFactory factory);
bool isRegistered(const QString& progId);

// What a server does to be ready sooner, e.g. start the program behind it while the technician is
// still typing, before the first object is asked for. It must not block the caller, and it reports
// nothing: a failed warm-up is seen at the next createObject as an ordinary failure.
using ServerWarmUp = std::function<void()>;
// Sets the warm-up of a registered server (an empty one removes it). Registering a server anew
// removes the warm-up of the one before.
void setServerWarmUp(const QString& progId, ServerWarmUp warmUp);
// Runs the warm-up of the ProgID's server; false when it has none.
bool warmUpServer(const QString& progId);

// Puts a server in place for the life of the object and restores the previous one (with its
// warm-up) after; an empty factory hides the ProgID's server.
class ScopedServer {
public:
    ScopedServer(const QString& progId, ServerFactory factory);
    ~ScopedServer();
    ScopedServer(const ScopedServer&) = delete;
    ScopedServer& operator=(const ScopedServer&) = delete;

private:
    QString progId_;
    ServerFactory previous_;
    ServerWarmUp previousWarmUp_;
};

// Whether the program has asked the servers' long waits to end: Ctrl+C on the command line, say. A
// server that waits for the program behind it to start looks at it at every step of that wait and
// gives up at once; a call under way is not cut off. Set by the program; nothing asks by default.
using StopCheck = std::function<bool()>;
void setStopCheck(StopCheck check);
bool stopRequested();

// Creates a new object of the ProgID's server. A ProgID without a server, or a server that cannot
// be started, fails with the description followed by ", ProgID: " and the ProgID in quotes.
Variant createObject(const QString& progId);

} // namespace kalibr::office::automation
